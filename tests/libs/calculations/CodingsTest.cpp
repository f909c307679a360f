// The camera link's 16-bit value codings and the big-endian field readers.

#include "ByteReader.h"
#include "FloatToInt.h"
#include "UnitConversions.h"

#include "ReferenceCodings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Calculations;
using calculationstest::sameFloat;

TEST(CalcExponentCoding, DecodesToTheNearestFloat)
{
    for (const auto& c : reference::decodeExponent16)
        EXPECT_TRUE(sameFloat(decodeExponent16(c.code), c.value)) << "code " << std::hex << c.code;
    EXPECT_EQ(decodeExponent16(0xD3E8), 1.0f) << "1000 x 10^-3";
    EXPECT_EQ(decodeExponent16(0xFFFF), 600000.0f) << "not available";
}

TEST(CalcExponentCoding, Encodes)
{
    for (const auto& c : reference::encodeExponent16)
        EXPECT_EQ(encodeExponent16(c.thousandths, c.fromInchThousandths), c.code)
            << c.thousandths << (c.fromInchThousandths ? " thousandths of an inch" : " thousandths");
    EXPECT_EQ(encodeExponent16(1000000, false), 0x03E8) << "1000 x 10^0";
}

// Every code that the encoder produces from a value it can hold exactly comes back from that
// value in thousandths: exponent -3 with any mantissa, or a higher exponent with a mantissa
// from 410 to 4095 (409 x 10^e is coded as 4090 x 10^(e-1), with one digit more), up to the
// encoder's limit of 10^9 thousandths. 4095 x 10^-1 is 0xFFFF, the code for "not available":
// the format has no other code for 409.5.
TEST(CalcExponentCoding, EveryCanonicalCodeRoundTrips)
{
    int canonical = 0;
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        const int exponent = int(code >> 12) - (code & 0x8000 ? 16 : 0);
        const int mantissa = int(code & 0xFFF);
        if (exponent < -3 || (exponent > -3 && mantissa < 410))
            continue;
        int64_t thousandths = mantissa;
        for (int e = -3; e < exponent; ++e)
            thousandths *= 10;
        if (thousandths > 1000000000)
            continue;
        ASSERT_EQ(encodeExponent16(int(thousandths), false), code) << thousandths << " thousandths";
        ++canonical;
    }
    EXPECT_EQ(canonical, 4096 + 5 * (4096 - 410) + (1000 - 410 + 1));
}

TEST(CalcDecadeCoding, DecodesToTheNearestFloat)
{
    for (const auto& c : reference::decodeDecade16)
        EXPECT_TRUE(sameFloat(decodeDecade16(c.code), c.value)) << "code " << std::hex << c.code;
    EXPECT_EQ(decodeDecade16(0xFFFF), 600000.0f);
}

TEST(CalcDecadeCoding, Encodes)
{
    for (const auto& c : reference::encodeDecade16)
        EXPECT_EQ(encodeDecade16(c.value), c.code) << c.value;
    EXPECT_EQ(encodeDecade16(1.6384f) & 0xC000, 0x4000) << "the second decade";
    EXPECT_EQ(encodeDecade16(-0.5f), 0xFFFF);
    EXPECT_EQ(encodeDecade16(1638.4f), 0xFFFF);
}

// Decoding, encoding and decoding again keeps every value; a code in the finest decade that
// holds its value comes back itself.
TEST(CalcDecadeCoding, EveryCodeRoundTrips)
{
    for (unsigned code = 0; code < 0xFFFF; ++code) {
        const float value = decodeDecade16(int(code));
        const uint16_t again = encodeDecade16(value);
        ASSERT_TRUE(sameFloat(decodeDecade16(again), value)) << "code " << std::hex << code;
        const unsigned decade = code >> 14;
        const unsigned mantissa = code & 0x3FFF;
        const bool finest = decade == 0 || mantissa >= 1639;
        if (finest) {
            ASSERT_EQ(again, code) << "code " << std::hex << code;
        }
    }
}

TEST(CalcByteReaders, BigEndianFieldsAdvanceTheCursor)
{
    const uint8_t buffer[] = { 0x81, 0xFF, 0xFE, 0x80, 0x00, 0x01, 0x7F, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF };
    const uint8_t* cursor = buffer;
    EXPECT_EQ(readByte(cursor), -127);
    EXPECT_EQ(readBigEndian16(cursor), -2);
    EXPECT_EQ(readBigEndian24(cursor, true), -0x7FFFFF);
    EXPECT_EQ(cursor, buffer + 6);
    cursor = buffer + 3;
    EXPECT_EQ(readBigEndian24(cursor, false), 0x800001);
    EXPECT_EQ(readBigEndian24(cursor, true), 0x7FFFFF);
    EXPECT_EQ(readBigEndian32(cursor), 0xDEADBEEFu);
    EXPECT_EQ(cursor, buffer + 13);
}

TEST(CalcFloatToInt, SaturatesWithNaNAsZeroInBothPrecisions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((truncateTo<uint32_t, double>(nan)), 0u);
    EXPECT_EQ((truncateTo<uint32_t, double>(-1.5)), 0u);
    EXPECT_EQ((truncateTo<uint32_t, double>(4294967295.9)), 4294967295u);
    EXPECT_EQ((truncateTo<uint32_t, double>(1e300)), 4294967295u);
    EXPECT_EQ((truncateTo<int32_t, double>(-2147483648.5)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ((truncateTo<int32_t, double>(-249.5)), -249);
    EXPECT_EQ(truncateTo<int>(float(std::nan(""))), 0);
    // A double argument without the second parameter is narrowed to float first, as before.
    EXPECT_EQ(truncateTo<int32_t>(16777217.0), 16777216);
    EXPECT_EQ((truncateTo<int32_t, double>(16777217.0)), 16777217);
    EXPECT_EQ((roundTo<int32_t, double>(2.5)), 3);
}
