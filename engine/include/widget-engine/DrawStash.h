#pragma once

// What a draw changes besides pixels (dirty areas, redraw flags, the places a layout gives,
// scroll steps, what the last draw measured), taken before a repaint that must leave no trace
// and put back after it. One walk serves both ways: keep() saves while taking and restores
// while putting back, so each class names its drawn state once and the two cannot disagree.

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace Engine {

class DrawStash {
public:
    // Empties the stash; the following keeps save.
    void take()
    {
        m_putting = false;
        m_size = 0;
        m_textCount = 0;
    }
    // The following keeps restore, in the order they saved.
    void putBack()
    {
        m_putting = true;
        m_read = 0;
        m_textRead = 0;
    }

    template <typename T>
    void keep(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!m_putting) {
            // The buffer only grows: a stash taken every frame allocates once.
            if (m_size + sizeof value > m_bytes.size())
                m_bytes.resize(std::max(2 * m_bytes.size(), m_size + sizeof value + 4096));
            std::memcpy(m_bytes.data() + m_size, &value, sizeof value);
            m_size += sizeof value;
        } else {
            std::memcpy(&value, m_bytes.data() + m_read, sizeof value);
            m_read += sizeof value;
        }
    }
    void keep(std::string& text)
    {
        if (!m_putting) {
            if (m_textCount == m_texts.size())
                m_texts.emplace_back();
            m_texts[m_textCount++].assign(text);
        } else {
            text.assign(m_texts[m_textRead++]);
        }
    }
    template <typename T>
    void keep(std::vector<T>& values)
    {
        size_t count = values.size();
        keep(count);
        values.resize(count);
        for (T& v : values)
            keep(v);
    }

private:
    bool m_putting { false };
    std::vector<unsigned char> m_bytes;
    size_t m_size { 0 };
    size_t m_read { 0 };
    std::vector<std::string> m_texts;
    size_t m_textCount { 0 };
    size_t m_textRead { 0 };
};

} // namespace Engine
