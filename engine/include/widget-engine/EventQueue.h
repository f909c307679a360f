#pragma once

// A fixed-capacity ring, allocated once: the GUI manager's event ids and matched reactions.

#include <cstdint>
#include <vector>

namespace Engine {

template <typename T>
class EventQueue {
public:
    explicit EventQueue(uint32_t capacity)
        : m_items(capacity)
    {
    }

    // False when full; the item is dropped.
    bool push(const T& item)
    {
        if (m_count == capacity())
            return false;
        m_items[m_write] = item;
        m_write = next(m_write);
        ++m_count;
        return true;
    }

    bool pop(T& item)
    {
        if (m_count == 0)
            return false;
        item = m_items[m_read];
        m_read = next(m_read);
        --m_count;
        return true;
    }

    void clear() { m_write = m_read = m_count = 0; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return uint32_t(m_items.size()); }
    bool empty() const { return m_count == 0; }

private:
    uint32_t next(uint32_t index) const { return index + 1 == capacity() ? 0 : index + 1; }

    std::vector<T> m_items;
    uint32_t m_write { 0 };
    uint32_t m_read { 0 };
    uint32_t m_count { 0 };
};

} // namespace Engine
