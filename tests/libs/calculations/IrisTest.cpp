// Iris values, T-numbers, f-numbers and the stop codes, against the reference values and over
// the whole 16-bit code range.

#include "IrisStop.h"
#include "UnitConversions.h"

#include "ReferenceCodings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace Calculations;
using calculationstest::nearFloat;
using calculationstest::sameFloat;

TEST(CalcIrisValues, TNumbersFromIrisValuesAndBack)
{
    for (const auto& c : reference::irisValueToTStop)
        EXPECT_TRUE(nearFloat(irisValueToTStop(c.value), c.tStop)) << "iris value " << c.value;
    for (const auto& c : reference::tStopToIrisValue)
        EXPECT_TRUE(nearFloat(tStopToIrisValue(c.tNumber), c.value)) << "T" << c.tNumber;

    // The T-number of an iris value lies a twentieth of a stop above it.
    EXPECT_TRUE(nearFloat(irisValueToTStop(1000), std::exp2(0.025f)));
    // The way back leaves the twentieth out: T1.0 gives exactly 1000, while 1000 gives about
    // T1.017, so the two functions are not exact inverses.
    EXPECT_EQ(tStopToIrisValue(1.0f), 1000.0f);
    EXPECT_EQ(irisValueToTStop(-1), 0.0f);
}

TEST(CalcIrisValues, FNumbersOnTheStopTable)
{
    for (const auto& c : reference::fNumberToStopIndex)
        EXPECT_TRUE(sameFloat(fNumberToStopIndex(c.fNumber), c.stopIndex)) << "f" << c.fNumber;
    for (const auto& c : reference::stopIndexToFNumber)
        EXPECT_TRUE(sameFloat(stopIndexToFNumber(c.stopIndex), c.fNumber)) << "stop index " << c.stopIndex;

    EXPECT_EQ(fNumberToStopIndex(32.0f), 11000.0f);
    // f33 lies past the last entry, f32, and gives a full 12000; an index past 11000 stays at f32,
    // so neither maps back.
    EXPECT_EQ(fNumberToStopIndex(33.0f), 12000.0f);
    EXPECT_EQ(stopIndexToFNumber(11500.0f), 32.0f);
    EXPECT_EQ(stopIndexToFNumber(NAN), 32.0f) << "no cast of NaN to an index";
}

TEST(CalcIrisValues, StopIndexAndFNumberRoundTrip)
{
    // The range ends at 11000 because a larger index gives f32 too and could not come back.
    for (int v = 0; v <= 11000; ++v) {
        const float f = stopIndexToFNumber(float(v));
        ASSERT_NEAR(fNumberToStopIndex(f), float(v), 0.01f) << "stop index " << v << " gave f" << f;
    }
    for (int i = 0; i <= 11; ++i)
        EXPECT_EQ(fNumberToStopIndex(stopIndexToFNumber(float(i * 1000))), float(i * 1000)) << "whole stop " << i;
}

TEST(CalcIrisCodes, EveryCameraIrisCode)
{
    // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop.
    for (unsigned code = 0; code <= 0xFFFF; ++code)
        ASSERT_EQ(irisCodeToValue(code), reference::irisCodeToValue[code]) << "code " << code;

    EXPECT_EQ(irisCodeToValue(0xFFFF), 1000) << "T1.0";
    // The scale runs downward: 4096 codes less is one stop more, which adds 1000 to the iris
    // value.
    EXPECT_EQ(irisCodeToValue(0xFFFF - 4096), 2000) << "one stop down";
    EXPECT_EQ(irisCodeToValue(0x5FFF), 0xFFFD) << "invalid";
    // The lowest valid code is 40959 below 0xFFFF, or 9.9998 stops: 10999.76 is cut to 10999, not
    // rounded up.
    EXPECT_EQ(irisCodeToValue(0x6000), 10999);
}

TEST(CalcIrisCodes, CameraIrisCodesFallWithTheStop)
{
    // Starts where the code below is valid as well. Equality is allowed because 4096 codes share
    // 1000 values, about four to each.
    for (unsigned code = 0x6001; code <= 0xFFFF; ++code)
        ASSERT_LE(irisCodeToValue(code), irisCodeToValue(code - 1)) << "code " << code;
}

TEST(CalcStopCodes, TNumbersOfStopCodes)
{
    for (const auto& c : reference::stopCodeToTNumber)
        EXPECT_TRUE(nearFloat(irisCodeToTNumber(c.code), c.tNumber)) << "code " << std::hex << c.code;

    // The high four bits are 4 and the low twelve are half of 4096: 4.5 stops, and 2 to the power
    // 2.25 is 4.7568.
    EXPECT_NEAR(irisCodeToTNumber(0x4800), 4.7568f, 0.0001f) << "4.5 stops";
    EXPECT_EQ(irisCodeToTNumber(0xF000), 64.0f) << "beyond 12 stops counts as 12";
}

// Each code back through the iris value: full stops (at most 12) and 1/4096 of a stop.
TEST(CalcStopCodes, EveryCodeRoundTripsThroughTheIrisValue)
{
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        // Only the full stops are limited: 0xF800 counts as 12.5 stops and must give 13500.
        const float stops = float(std::min(code >> 12, 12u)) + float(code & 0xFFF) / 4096.0f;
        const float value = tStopToIrisValue(irisCodeToTNumber(uint16_t(code)));
        ASSERT_NEAR(value, 1000.0f + 1000.0f * stops, 0.01f) << "code " << std::hex << code;
    }
}

TEST(CalcStopCodes, RecordsAreNormalised)
{
    for (const auto& c : reference::irisStopNormalise) {
        IrisStop stop { c.tNumber, uint8_t(c.tenths), uint8_t(c.index), c.fraction };
        irisStopNormalise(stop);
        SCOPED_TRACE(testing::Message() << "T" << c.tNumber << " +" << c.tenths << "/10, index " << c.index << " +"
                                        << c.fraction);
        EXPECT_TRUE(sameFloat(stop.tNumber, c.normalTNumber));
        EXPECT_EQ(stop.tenths, c.normalTenths);
        EXPECT_EQ(stop.index, c.normalIndex);
        EXPECT_TRUE(sameFloat(stop.fraction, c.normalFraction));
    }

    // T2.8 is the nominal name of stop 3, so with five tenths it becomes index 3 and fraction 0.5.
    IrisStop stop { 2.8f, 5, 0, 0.0f };
    irisStopNormalise(stop);
    EXPECT_EQ(stop.index, 3);
    EXPECT_FLOAT_EQ(stop.fraction, 0.5f);
}

TEST(CalcStopCodes, RecordIndexIsLimitedToTwelveStops)
{
    // The limit keeps the fraction: 14 + 0.5 becomes 12.5 stops, or 2 to the power 6.25.
    IrisStop stop { 0.0f, 0, 14, 0.5f };
    EXPECT_TRUE(nearFloat(irisStopToTNumber(stop), std::exp2(6.25f)));
    EXPECT_EQ(stop.index, 12) << "stored back";
}
