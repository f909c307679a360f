#pragma once

// The packets of one clip-list answer (list information or one clip line) as they come in:
// byte 0 of each frame is the packet's index, the rest its data. Packet 0 begins a new
// answer; the packets are kept in index order and a repeated index is dropped. An answer is
// complete when its indices run 0, 1, 2, ... without a gap and its last packet carries no
// data; otherwise the first missing index is what to ask for again.

#include <cstdint>
#include <span>
#include <vector>

class ClipPackets {
public:
    // A frame without its index byte is ignored.
    void add(std::span<const uint8_t> frame);
    void clear() { m_packets.clear(); }

    bool empty() const { return m_packets.empty(); }
    bool complete() const;
    // The first index not held: the first gap, or the one after the last packet.
    int firstMissing() const;
    // The data of all packets in index order.
    std::vector<uint8_t> joined() const;

private:
    struct Packet {
        uint8_t index;
        std::vector<uint8_t> data;
    };
    std::vector<Packet> m_packets;
};
