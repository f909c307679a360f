#include "Crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const uint8_t* digits() { return reinterpret_cast<const uint8_t*>("123456789"); }

// Bitwise CRC-8 straight from the polynomial, to check the table against.
uint8_t crc8Bitwise(uint8_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

TEST(Crc8, CheckValuesOfTheVariantsInUse)
{
    EXPECT_EQ(crc8(0x00, digits(), 9), 0xF4);  // ring data and serial framing
    EXPECT_EQ(crc8(0x72, digits(), 9), 0x94);  // bootloader lines
    EXPECT_EQ(crc8Update(0, 0x01), 0x07);
    EXPECT_EQ(crc8(0x72, digits(), 0), 0x72);
}

TEST(Crc8, TableMatchesThePolynomialForEveryStartAndByte)
{
    for (unsigned start = 0; start < 256; ++start) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint8_t b = uint8_t(byte);
            ASSERT_EQ(crc8Update(uint8_t(start), b), crc8Bitwise(uint8_t(start), &b, 1)) << start << " " << byte;
        }
    }
    std::vector<uint8_t> line(64);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = uint8_t(i * 37 + 11);
    EXPECT_EQ(crc8(0x72, line.data(), line.size()), crc8Bitwise(0x72, line.data(), line.size()));
}

TEST(Crc16, RingChecksumKeepsItsBytesSwappedAndRunsOverPieces)
{
    uint16_t whole = 0;
    crc16(whole, digits(), 9);
    EXPECT_EQ(whole, 0x3DBB);

    uint16_t pieces = 0;
    crc16(pieces, digits(), 4);
    crc16(pieces, digits() + 4, 5);
    EXPECT_EQ(pieces, 0x3DBB);

    uint16_t unchanged = 0x1234;
    crc16(unchanged, digits(), 0);
    EXPECT_EQ(unchanged, 0x1234);
}

TEST(Crc16, X25CheckValue)
{
    EXPECT_EQ(crc16X25(digits(), 9), 0x906E);
    // The same polynomial without start and final inversion (CRC-16/KERMIT).
    EXPECT_EQ(crc16Ccitt(0, digits(), 9), 0x2189);
}

TEST(Crc16, LensRecordCheckValuesAndItsRegister)
{
    const auto* abc = reinterpret_cast<const uint8_t*>("abc");
    EXPECT_EQ(recordCrc16(digits(), 9), 0x0117);
    EXPECT_EQ(recordCrc16(abc, 3), 0x3524);
    EXPECT_EQ(recordCrc16(digits(), 0), 0xFFFF);
    EXPECT_EQ(crc16Umts(0, digits(), 9), 0xFEE8);
}

// The one-byte step against the buffer form and against the polynomial bit by bit, from
// every register a running check can hold after a byte.
TEST(Crc16, LensRecordStepMatchesBufferAndPolynomial)
{
    for (unsigned start = 0; start < 0x10000; start += 257) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint8_t b = uint8_t(byte);
            uint16_t bitwise = uint16_t(start ^ b << 8);
            for (int bit = 0; bit < 8; ++bit)
                bitwise = uint16_t((bitwise & 0x8000) ? (bitwise << 1) ^ 0x8005 : bitwise << 1);
            ASSERT_EQ(crc16UmtsUpdate(uint16_t(start), b), bitwise) << start << " " << byte;
            ASSERT_EQ(crc16Umts(uint16_t(start), &b, 1), bitwise);
        }
    }
    uint16_t stepped = 0;
    for (int i = 0; i < 9; ++i)
        stepped = crc16UmtsUpdate(stepped, digits()[i]);
    EXPECT_EQ(stepped, crc16Umts(0, digits(), 9));
    EXPECT_EQ(uint16_t(~stepped), recordCrc16(digits(), 9));
}

// The radio firmware check against the polynomial bit by bit, over pieces, and its check value.
TEST(Crc16, XmodemCheckValueAndBitwiseRegister)
{
    EXPECT_EQ(crc16Xmodem(0, digits(), 9), 0x31C3);
    EXPECT_EQ(crc16Xmodem(0, digits(), 0), 0x0000);
    EXPECT_EQ(crc16Xmodem(crc16Xmodem(0, digits(), 4), digits() + 4, 5), 0x31C3);
    uint16_t bitwise = 0;
    for (int i = 0; i < 9; ++i) {
        bitwise = uint16_t(bitwise ^ digits()[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            bitwise = uint16_t((bitwise & 0x8000) ? (bitwise << 1) ^ 0x1021 : bitwise << 1);
    }
    EXPECT_EQ(bitwise, 0x31C3);
}

} // namespace
