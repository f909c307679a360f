#pragma once

// Pending view packets: a max-heap by priority, the earlier queued first among equals, whose
// storage can also be scanned in order to find an entry by its coalescing key.

#include <cstdint>
#include <string>
#include <vector>

struct QueuedPacket {
    std::string text;
    uint32_t key = 0; // 0: never merged
    uint32_t priority = 0;
    uint32_t sequence = 0;
};

class PacketQueue {
public:
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const QueuedPacket& top() const { return m_entries.front(); }
    void push(QueuedPacket entry);
    QueuedPacket pop();
    // The entry with this non-zero key, null when none; its text may be replaced in place.
    QueuedPacket* find(uint32_t key);
    // Every entry one step higher; the order among them stays.
    void age();
    void clear() { m_entries.clear(); }
    // In storage order.
    const std::vector<QueuedPacket>& entries() const { return m_entries; }

private:
    static bool below(const QueuedPacket& a, const QueuedPacket& b);
    std::vector<QueuedPacket> m_entries;
};
