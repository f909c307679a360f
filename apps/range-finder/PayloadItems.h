#pragma once

// The items of a payload from the distance-measuring device. An item is a 16-bit big-endian
// header (message id in bits 15..5, data length 0..31 in bits 4..0) and its data bytes; a
// received payload still ends with its frame's CRC byte, which belongs to no item.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PayloadItem {
    uint16_t header;     // with the length bits
    const uint8_t* data; // the byte after the header; never read beyond length
    uint8_t length;
};

// Walks the items in order and calls onItem(const PayloadItem&) for each whole one. An item
// whose header or data would reach the CRC byte ends the walk: it and the rest are dropped,
// so nothing beyond the payload is read. Returns false when that happened.
template <typename OnItem>
bool forEachItem(const std::vector<uint8_t>& received, OnItem&& onItem);

// The item of one message as it is sent: header, then data; false (nothing appended) for
// more data than the 5 length bits hold.
bool appendItem(unsigned id, const uint8_t* data, uint8_t length, std::vector<uint8_t>& out);

namespace payloaditems {
constexpr unsigned lengthBits = 0x1F;
constexpr unsigned maxItemData = lengthBits;
constexpr unsigned headerSize = 2;
} // namespace payloaditems

template <typename OnItem>
bool forEachItem(const std::vector<uint8_t>& received, OnItem&& onItem)
{
    using namespace payloaditems;
    if (received.empty())
        return true;
    const size_t end = received.size() - 1; // the CRC byte
    for (size_t at = 0; at < end;) {
        if (end - at < headerSize)
            return false;
        const PayloadItem item { uint16_t(received[at] << 8 | received[at + 1]), received.data() + at + headerSize,
                                 uint8_t(received[at + 1] & lengthBits) };
        if (end - at - headerSize < item.length)
            return false;
        onItem(item);
        at += headerSize + item.length;
    }
    return true;
}
