#pragma once

// Inside the library: reading the bytes the peer sends in bulk, never past their end, with
// the two check sums they carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace radioparts {

// The lens-table check: CRC-16/UMTS from 0 (crc16Umts), the register of the lens table file
// records. A record ends with the complement of the check of what comes before it
// (recordCrc16), so the check over a whole good record is this residue.
uint16_t lensTableCrc(uint16_t crc, std::span<const uint8_t> bytes);
inline constexpr uint16_t lensTableResidue = 0x800D;

// The list check: the reflected CRC-16 of 0x8408 from 0, complement appended low byte first.
uint16_t listCrc(uint16_t crc, std::span<const uint8_t> bytes);
inline constexpr uint16_t listResidue = 0xF0B8;

// A list or text buffer: entries up to the two check bytes, every byte read run through the
// list check.
class ListReader {
public:
    explicit ListReader(std::span<const uint8_t> buffer)
        : m_bytes(buffer)
        , m_limit(buffer.size() >= 2 ? buffer.size() - 2 : 0)
    {
    }

    // At least one entry byte left before the check bytes.
    bool hasEntry() const { return m_position < m_limit; }
    // A big-endian number of n bytes; nothing when it does not fit before the check bytes.
    std::optional<uint32_t> number(size_t n);
    // A text ended by a zero byte, at most keep characters kept; nothing when the check
    // bytes come before its end.
    std::optional<std::string> text(size_t keep);
    // Runs the check bytes through the check and says whether the whole buffer is good.
    bool checked();

private:
    std::span<const uint8_t> m_bytes;
    size_t m_limit;
    size_t m_position { 0 };
    uint16_t m_crc { 0 };
};

// A big-endian number of n bytes at the front of bytes (which holds them).
inline uint32_t bigEndian(std::span<const uint8_t> bytes, size_t n)
{
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value = value << 8 | bytes[i];
    return value;
}

inline void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, size_t n)
{
    for (size_t i = n; i-- > 0;)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace radioparts
