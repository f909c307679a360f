#include "Crc.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> msbFirstTable(uint8_t polynomial)
{
    std::array<uint8_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t value = uint8_t(i);
        for (int bit = 0; bit < 8; ++bit)
            value = uint8_t((value & 0x80) ? (value << 1) ^ polynomial : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> msbFirstTable16(uint16_t polynomial)
{
    std::array<uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = uint16_t((value & 0x8000) ? (value << 1) ^ polynomial : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> reflectedTable(uint16_t polynomial)
{
    std::array<uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = uint16_t(i);
        for (int bit = 0; bit < 8; ++bit)
            value = uint16_t((value & 1) ? (value >> 1) ^ polynomial : value >> 1);
        table[i] = value;
    }
    return table;
}

constexpr auto crc8Table = msbFirstTable(0x07);
constexpr auto arcTable = reflectedTable(0xA001);
constexpr auto ccittTable = reflectedTable(0x8408);
constexpr auto umtsTable = msbFirstTable16(0x8005);
constexpr auto xmodemTable = msbFirstTable16(0x1021);

static_assert(crc8Table[1] == 0x07);

uint16_t reflectedUpdate(const std::array<uint16_t, 256>& table, uint16_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t(crc >> 8 ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

constexpr uint16_t swapBytes(uint16_t value) { return uint16_t(value << 8 | value >> 8); }

} // namespace

uint8_t crc8Update(uint8_t crc, uint8_t byte) { return crc8Table[crc ^ byte]; }

uint8_t crc8(uint8_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = crc8Table[crc ^ data[i]];
    return crc;
}

void crc16(uint16_t& crc, const void* data, size_t length)
{
    crc = swapBytes(reflectedUpdate(arcTable, swapBytes(crc), static_cast<const uint8_t*>(data), length));
}

uint16_t crc16Ccitt(uint16_t crc, const uint8_t* data, size_t length)
{
    return reflectedUpdate(ccittTable, crc, data, length);
}

uint16_t crc16X25(const uint8_t* data, size_t length) { return uint16_t(~crc16Ccitt(0xFFFF, data, length)); }

uint16_t crc16UmtsUpdate(uint16_t crc, uint8_t byte) { return uint16_t(crc << 8 ^ umtsTable[(crc >> 8 ^ byte) & 0xFF]); }

uint16_t crc16Umts(uint16_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = crc16UmtsUpdate(crc, data[i]);
    return crc;
}

uint16_t crc16Xmodem(uint16_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t(crc << 8 ^ xmodemTable[(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}

uint16_t recordCrc16(const uint8_t* data, size_t length) { return uint16_t(~crc16Umts(0, data, length)); }
