#pragma once

// Big-endian fields of received camera-link and lens-control messages. Each reader takes the
// cursor by reference and moves it past the field; the caller checks the length beforehand.

#include <cstdint>

inline int8_t readByte(const uint8_t*& cursor)
{
    return int8_t(*cursor++);
}

inline int16_t readBigEndian16(const uint8_t*& cursor)
{
    const uint16_t value = uint16_t(cursor[0] << 8 | cursor[1]);
    cursor += 2;
    return int16_t(value);
}

// With isSigned, bit 23 is the sign.
inline int32_t readBigEndian24(const uint8_t*& cursor, bool isSigned)
{
    int32_t value = int32_t(cursor[0]) << 16 | int32_t(cursor[1]) << 8 | int32_t(cursor[2]);
    if (isSigned && (cursor[0] & 0x80))
        value -= 0x1000000;
    cursor += 3;
    return value;
}

inline uint32_t readBigEndian32(const uint8_t*& cursor)
{
    const uint32_t value = uint32_t(cursor[0]) << 24 | uint32_t(cursor[1]) << 16 | uint32_t(cursor[2]) << 8 |
                           uint32_t(cursor[3]);
    cursor += 4;
    return value;
}
