#pragma once

// Byte-level helpers shared by the lens table file, its records and their dumps. Inside a
// record every multi-byte value is big-endian; the file's words are little-endian.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace recordbytes {

inline uint16_t bigEndian16(const uint8_t* bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

inline uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline void appendBigEndian16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

inline void appendLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Zero bytes that pad a record of this length to a multiple of 4.
inline size_t paddingOf(size_t length) { return (4 - length % 4) % 4; }

// The raw bytes of a record in the dumps' layout: two lowercase hex digits and a space per
// byte, another space after every 8th, a line break after every 16th and at the end.
void dump(std::ostream& out, const std::vector<uint8_t>& bytes);

} // namespace recordbytes
