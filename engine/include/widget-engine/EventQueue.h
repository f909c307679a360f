#pragma once

// A ring of the GUI manager's event ids and matched reactions. It starts at its capacity and
// grows when full: a key press or a touch that comes while a flood of events waits is handled
// after them, never dropped.

#include <cstdint>
#include <vector>

namespace Engine {

template <typename T>
class EventQueue {
public:
    explicit EventQueue(uint32_t capacity)
        : m_items(capacity > 0 ? capacity : 1)
    {
    }

    // False when the ring was full and had to grow first (the item is queued all the same).
    bool push(const T& item)
    {
        const bool room = m_count < capacity();
        if (!room)
            grow();
        m_items[m_write] = item;
        m_write = next(m_write);
        ++m_count;
        return room;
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

    // Twice the room, the waiting items first in their order.
    void grow()
    {
        std::vector<T> items(m_items.size() * 2);
        for (uint32_t i = 0; i < m_count; ++i)
            items[i] = m_items[(m_read + i) % m_items.size()];
        m_items.swap(items);
        m_read = 0;
        m_write = m_count;
    }

    std::vector<T> m_items;
    uint32_t m_write { 0 };
    uint32_t m_read { 0 };
    uint32_t m_count { 0 };
};

} // namespace Engine
