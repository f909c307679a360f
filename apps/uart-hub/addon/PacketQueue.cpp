/*
 * Keeps view packets in a vector arranged by the standard heap functions, which must all use the
 * same ordering for the top to be right.
 */
#include "PacketQueue.h"

#include <algorithm>

bool PacketQueue::below(const QueuedPacket& a, const QueuedPacket& b)
{
    return a.priority < b.priority || (a.priority == b.priority && a.sequence > b.sequence);
}

void PacketQueue::push(QueuedPacket entry)
{
    m_entries.push_back(std::move(entry));
    std::push_heap(m_entries.begin(), m_entries.end(), below);
}

QueuedPacket PacketQueue::pop()
{
    // pop_heap moves the top entry to the back, so the queue must not be empty.
    std::pop_heap(m_entries.begin(), m_entries.end(), below);
    QueuedPacket entry = std::move(m_entries.back());
    m_entries.pop_back();
    return entry;
}

QueuedPacket* PacketQueue::find(uint32_t key)
{
    if (key == 0)
        return nullptr;
    for (QueuedPacket& entry : m_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

void PacketQueue::age()
{
    for (QueuedPacket& entry : m_entries)
        ++entry.priority;
}
