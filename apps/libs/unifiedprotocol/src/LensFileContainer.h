#pragma once

// A lens file as the unit hands it to the camera side: the file's name (the last path
// component with its NUL) followed by the file's bytes, announced by a start item with the
// kind and a check value, then cut into numbered packets. Packet numbers run 1..255 and wrap
// to 1, so a receiver that reports a missing number is answered from the latest packet that
// carried it. Pure data: the transfer's timing and retries live with the camera link.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace gen {
struct MemLens;
}

class LensFileContainer {
public:
    static constexpr uint8_t lensFileKind = 1;
    // Data bytes per packet on a classic CAN link and on the radio link.
    static constexpr size_t canPacketSize = 7;
    static constexpr size_t radioPacketSize = 10;

    // The content of the lens file named by path.
    static std::vector<uint8_t> content(std::string_view path, std::span<const uint8_t> file);
    // The lens file that MemLens holds; a size beyond its buffer is held to the buffer.
    static std::vector<uint8_t> content(const gen::MemLens& lens);
    // The one's complement of the reflected CRC-16 (0x8408) from 0 over the content.
    static uint16_t checkValue(std::span<const uint8_t> content);

    explicit LensFileContainer(std::vector<uint8_t> content, size_t packetSize = canPacketSize);

    // 0, kind, check value high byte first.
    std::vector<uint8_t> startItem() const;
    // Sending from the first byte again, counter reset.
    void restart();
    // The next packet: its number, then up to packetSize content bytes; once everything has
    // gone, the end item: the next number alone. False after the end item.
    bool nextItem(std::vector<uint8_t>& item);
    // Sending resumes at the latest packet sent with this number; false (nothing changes) for
    // a number that no packet sent so far carried.
    bool resumeAt(uint8_t packetNumber);

    bool finished() const { return m_endSent; }
    size_t bytesLeft() const { return m_content.size() - m_position; }
    // Per mille of the content sent.
    int progress() const;
    size_t size() const { return m_content.size(); }

private:
    static uint8_t numberOf(size_t packetIndex) { return uint8_t(packetIndex % 255 + 1); }

    std::vector<uint8_t> m_content;
    size_t m_packetSize;
    size_t m_position { 0 };
    size_t m_packetIndex { 0 };
    bool m_endSent { false };
};
