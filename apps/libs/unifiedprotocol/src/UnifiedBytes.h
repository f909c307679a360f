#pragma once

// Inside the library: big-endian fields of received frames and the camera information's
// white-balance tint bits.

#include <cstddef>
#include <cstdint>
#include <span>

namespace unifiedbytes {

inline uint16_t be16(std::span<const uint8_t> data, size_t at)
{
    return uint16_t((data[at] << 8) | data[at + 1]);
}

inline uint32_t be32(std::span<const uint8_t> data, size_t at)
{
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8)
        | uint32_t(data[at + 3]);
}

// Bits 4..5 of byte 3 of the camera information: non-zero when white balance has a tint.
inline bool hasTint(uint8_t informationByte3)
{
    return ((informationByte3 >> 4) & 3) != 0;
}

inline int tintDivisor(uint8_t informationByte3)
{
    static constexpr int divisors[] = { 1, 10, 100, 1000 };
    return divisors[(informationByte3 >> 4) & 3];
}

} // namespace unifiedbytes
