/*
 * Collects the packets of one answer in a sorted list without duplicates, which lets a single pass
 * find the first gap. A second packet 0 is not dropped as a duplicate: it empties the collection
 * and begins again.
 */
#include "ClipPackets.h"

#include <algorithm>

void ClipPackets::add(std::span<const uint8_t> frame)
{
    if (frame.empty())
        return;
    const uint8_t index = frame[0];
    if (index == 0)
        m_packets.clear();
    const auto at = std::lower_bound(m_packets.begin(), m_packets.end(), index,
                                     [](const Packet& packet, uint8_t value) { return packet.index < value; });
    if (at != m_packets.end() && at->index == index)
        return;
    m_packets.insert(at, Packet { index, { frame.begin() + 1, frame.end() } });
}

int ClipPackets::firstMissing() const
{
    int expected = 0;
    for (const Packet& packet : m_packets) {
        if (packet.index != expected)
            return expected;
        ++expected;
    }
    return expected;
}

bool ClipPackets::complete() const
{
    // Indices 0, 1 and 3 are three packets with the first gap at 2, so not complete; 0, 1 and 2
    // pass if packet 2 is empty.
    return !m_packets.empty() && firstMissing() == int(m_packets.size()) && m_packets.back().data.empty();
}

std::vector<uint8_t> ClipPackets::joined() const
{
    std::vector<uint8_t> bytes;
    for (const Packet& packet : m_packets)
        bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
    return bytes;
}
