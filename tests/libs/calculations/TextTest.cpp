// Distances rounded, split and written for display, iris values as stop texts, and the
// moving average.

#include "Formatting.h"
#include "MovingAverage.h"
#include "UnitConversions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace Calculations;
using calculationstest::sameFloat;

TEST(CalcDistances, RoundedForDisplay)
{
    // The comparison is bit for bit, so a reordered float operation that shifts only the last bit
    // fails here; the streamed inputs identify the row.
    for (const auto& c : reference::roundDistance)
        EXPECT_TRUE(sameFloat(roundDistance(c.unit, c.scale, c.digits, c.x), c.rounded))
            << "unit " << c.unit << ", scale " << c.scale << ", " << c.digits << " digits, x " << c.x;
}

TEST(CalcDistances, InchStepsRoundToTheNearestStep)
{
    // 59.8 inches are 60, and 61.9 inches 63 in steps of three: half a step is added before
    // cutting, and a step of one inch must round as well.
    EXPECT_EQ(roundDistance(1, 1, 1, 59.8f * 25.4f), 60.0f);
    EXPECT_EQ(roundDistance(1, 1, 1, 61.9f * 25.4f), 63.0f);
    // With half a step of 1.5 added, 61.4 becomes 62.9, which cuts to 60, while 61.9 becomes 63.4
    // and cuts to 63. The two inputs lie on either side of the change at 61.5.
    EXPECT_EQ(roundDistance(1, 1, 1, 61.4f * 25.4f), 60.0f);
}

TEST(CalcDistances, ZeroAndInfinityDoNotReachTheLogarithm)
{
    // log10 of 0 is minus infinity and log10 of infinity is infinity, so neither yields a usable
    // digit count. Zero and NaN must come out as 0, infinity unchanged.
    EXPECT_EQ(roundDistance(0, 1, 1, 0.0f), 0.0f);
    EXPECT_EQ(roundDistance(1, 1, 1, 0.0f), 0.0f);
    EXPECT_EQ(roundDistance(0, 1, 1, NAN), 0.0f);
    EXPECT_EQ(roundDistance(0, 1, 1, INFINITY), INFINITY);
    EXPECT_EQ(roundDistance(1, 1, 1, INFINITY), INFINITY);
}

TEST(CalcDistances, FeetAndInches)
{
    for (const auto& c : reference::meterToFeetInch) {
        const FeetInch split = meterToFeetInch(c.metres);
        EXPECT_TRUE(sameFloat(split.inches, c.inches)) << c.metres << " m";
        EXPECT_EQ(split.feet, c.feet) << c.metres << " m";
    }
    for (const auto& c : reference::inchToFeetInch) {
        // The binding goes by position, so these names rely on inches being declared before feet
        // in the returned struct.
        const auto [inches, feet] = inchToFeetInch(c.inches);
        EXPECT_TRUE(sameFloat(inches, c.rest)) << c.inches << " in";
        EXPECT_EQ(feet, c.feet) << c.inches << " in";
    }
    for (const auto& c : reference::feetInchToMeter)
        EXPECT_TRUE(sameFloat(feetInchToMeter(c.feet, c.inches), c.metres)) << c.feet << "' " << c.inches << "\"";

    // 11.99 / 12 is 0.9992 feet, and the slack of 0.001 lifts it over 1. The rest would then be
    // 11.99 - 12 = -0.01 inches, hence the check for exactly 0 below.
    EXPECT_EQ(inchToFeetInch(11.99f).feet, 1) << "a thousandth of a foot of slack";
    EXPECT_EQ(inchToFeetInch(11.99f).inches, 0.0f) << "never negative";
    // Converting an infinite float to int is undefined behaviour in C++, so the feet must
    // saturate.
    EXPECT_EQ(meterToFeetInch(INFINITY).feet, std::numeric_limits<int>::max()) << "no cast of infinity";
}

TEST(CalcDistances, Texts)
{
    for (const auto& c : reference::formatDistance) {
        const DistanceText text = formatDistance(c.unit, c.metres);
        EXPECT_EQ(text.main, c.main) << "unit " << c.unit << ", " << c.metres << " m";
        EXPECT_EQ(text.suffix, c.suffix) << "unit " << c.unit << ", " << c.metres << " m";
    }

    // The bar shows where main ends and suffix begins, so one comparison covers both the
    // characters and the split.
    auto text = [](int unit, float metres) {
        const DistanceText t = formatDistance(unit, metres);
        return t.main + "|" + t.suffix;
    };
    EXPECT_EQ(text(0, 2.0f), "2|");
    EXPECT_EQ(text(0, 2.5f), "2|.5");
    EXPECT_EQ(text(1, 0.3048f), "1|");
    // Half a foot has no whole feet: the inches move into main and the suffix holds only the inch
    // mark. One metre is 39.37 inches, so 3 feet and 3.37 inches.
    EXPECT_EQ(text(1, 0.1524f), "6|\"");
    EXPECT_EQ(text(1, 1.0f), "3|3.37");
    EXPECT_EQ(text(0, INFINITY), "∞|");
}

TEST(CalcDistances, TrailingZeros)
{
    struct Case {
        const char* text;
        int length;
        const char* trimmed;
    };
    // Zeros go only after a decimal point, so "100" stays whole and "10.00" stops at "10". A
    // length of 0 or below leaves the text as it is.
    const Case cases[] = {
        { "2.50", 4, "2.5" },  { "2.00", 4, "2" },    { "10.00", 5, "10" }, { "0.000", 5, "0" },
        { "12.345", 6, "12.345" }, { "100", 3, "100" }, { "2.50", 0, "2.50" }, { "2.50", -1, "2.50" },
        // A length beyond the text ends at its terminator, as snprintf's count of a cut text does.
        { "3.10", 99, "3.1" },
        // Only the first length characters count: their point is kept when nothing follows it.
        { "7.0", 2, "7" },
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.text);
        trimTrailingZeros(buffer, c.length);
        EXPECT_STREQ(buffer, c.trimmed) << c.text << " (" << c.length << ")";
    }
}

TEST(CalcIrisTexts, StopsAndFractions)
{
    for (const auto& c : reference::formatIrisValue) {
        // The out values are preset so that the checks can tell a written value from one left
        // alone, and replaced text from appended text.
        std::string out = "stale";
        const char* stopText = "untouched";
        int remainder = -999;
        formatIrisValue(out, c.value, c.denominator, c.useSymbols, &stopText, &remainder);
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", 1/" << c.denominator
                                        << (c.useSymbols ? " with symbols" : ""));
        EXPECT_EQ(out, c.text);
        EXPECT_STREQ(stopText, c.stopText);
        EXPECT_EQ(remainder, c.remainder);
        EXPECT_EQ(formatIrisValue(c.value, c.denominator, c.useSymbols), c.text) << "without the out values";
    }

    // A stop spans 1000 units: 2333 is 2000 for 1.4 plus about a third, and 5700 is 5000 for 4
    // plus seven tenths.
    EXPECT_EQ(formatIrisValue(2333, 3, false), "1.4 1/3");
    EXPECT_EQ(formatIrisValue(2333, 3, true), "1.4 ¹/₃");
    EXPECT_EQ(formatIrisValue(5700, 10, true), "4 ⁷/₁₀") << "T4 is iris value 5000";
    EXPECT_EQ(formatIrisValue(12000, 3, false), "CL");
    EXPECT_EQ(formatIrisValue(-3, 3, false), "→CL");
}

TEST(CalcMovingAverages, MeanOfTheSamplesBefore)
{
    std::unique_ptr<MovingAverage> average;
    int sequence = -1;
    for (const auto& step : reference::movingAverage) {
        // Each result depends on the samples added before it, so one object serves a whole
        // sequence. The rows must stay grouped and in order, and no sequence may be numbered -1,
        // or the first add would go through a null pointer.
        if (step.sequence != sequence) {
            sequence = step.sequence;
            average = std::make_unique<MovingAverage>(step.capacity);
        }
        EXPECT_TRUE(sameFloat(average->add(step.n, step.x), step.mean))
            << "sequence " << sequence << ", n " << step.n << ", x " << step.x;
    }
}

TEST(CalcMovingAverages, FirstAddGivesZeroAndAFullBufferDropsTheOldest)
{
    MovingAverage average(2);
    EXPECT_EQ(average.add(1, 5.0f), 0.0f);
    // The mean is taken before the new sample is stored: 5 / 2 = 2.5, then (5 + 7) / 2 = 6, then
    // (7 + 9) / 2 = 8.
    EXPECT_EQ(average.add(2, 7.0f), 2.5f) << "divided by n while fewer samples are stored";
    EXPECT_EQ(average.add(2, 9.0f), 6.0f);
    EXPECT_EQ(average.add(2, 11.0f), 8.0f) << "5 made room for 9";
    EXPECT_EQ(average.count(), 2u);

    MovingAverage none(0);
    EXPECT_EQ(none.add(3, 1.0f), 0.0f);
    EXPECT_EQ(none.add(3, 1.0f), 0.0f) << "a buffer without room keeps nothing";
    // With n at 0 there is nothing to average, and the new sample itself comes back.
    EXPECT_EQ(none.add(0, 4.0f), 4.0f);
}
