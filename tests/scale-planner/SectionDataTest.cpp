// The rounding walker of focus ring sections, on its own.

#include "SectionData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A Log section from the near distance (position 0) out to infinity (position 1).
SectionData fromDistance(float metres, bool feet = false)
{
    SectionData s;
    s.init(false, 1.0f, 0.0f, 0.0f, 1.0f / metres, feet);
    return s;
}

TEST(SectionData, FirstIncrementIsANiceOnePercentOfTheStart)
{
    struct Case {
        float start;
        float increment;
    };
    for (const Case c : { Case { 0.5f, 0.005f }, Case { 1.0f, 0.01f }, Case { 2.0f, 0.05f }, Case { 30.0f, 0.5f } }) {
        const SectionData s = fromDistance(c.start);
        EXPECT_NEAR(1.0f / s.step, c.increment, c.increment * 1e-4f) << c.start;
        // The nearer end is the start whichever way round the ends come.
        EXPECT_FLOAT_EQ(s.startPos, 0.0f);
        EXPECT_FLOAT_EQ(s.endValue, 0.0f);
    }
    // Feet: 1% of 10 ft is 0.1 ft.
    EXPECT_NEAR(1.0f / fromDistance(10.0f / 3.28084f, true).step * 3.28084f, 0.1f, 1e-4f);
}

TEST(SectionData, RoundingMetresKeepsTwoDigits)
{
    EXPECT_NEAR(1.0f / roundSectionValue(1.0f / 1.23f, 1.0f / 0.05f, false), 1.3f, 1e-5f);
    EXPECT_NEAR(1.0f / roundSectionValue(1.0f / 0.5f, 1.0f / 0.005f, false), 0.51f, 1e-5f);
    EXPECT_NEAR(1.0f / roundSectionValue(1.0f / 14.0f, 0.0f, false), 14.0f, 1e-4f);
    // Infinity stays infinity.
    EXPECT_EQ(roundSectionValue(0.0f, 1.0f, false), 0.0f);
}

TEST(SectionData, RoundingFeetUsesTheInchBands)
{
    struct Case {
        float inches;
        float rounded;
    };
    // 12 inches from 180, 6 from 120, 3 from 60, whole inches below.
    for (const Case c : { Case { 200.0f, 204.0f }, Case { 181.0f, 180.0f }, Case { 130.0f, 132.0f },
                          Case { 121.0f, 120.0f }, Case { 70.0f, 69.0f }, Case { 61.0f, 60.0f },
                          Case { 40.4f, 40.0f }, Case { 8.6f, 9.0f } }) {
        const float value = roundSectionValue(1.0f / (c.inches * 0.0254f), 0.0f, true);
        EXPECT_NEAR(1.0f / value / 0.0254f, c.rounded, 1e-3f) << c.inches;
    }
}

TEST(SectionData, ClassifiesTheLeadingDigits)
{
    struct Case {
        float metres;
        bool veryRound;
        bool five;
        bool oneDigit;
        bool fifty;
    };
    for (const Case c : { Case { 1.0f, true, false, true, true }, Case { 5.0f, true, true, true, true },
                          Case { 0.5f, true, true, true, true }, Case { 2.0f, false, false, true, true },
                          Case { 1.5f, false, false, false, true }, Case { 1.25f, false, false, false, false },
                          Case { 0.01f, true, false, true, true }, Case { 250.0f, false, false, false, true } }) {
        SectionData s = fromDistance(2.0f);
        s.value = 1.0f / c.metres;
        s.classify();
        EXPECT_EQ(bool(s.veryRound), c.veryRound) << c.metres;
        EXPECT_EQ(bool(s.five), c.five) << c.metres;
        EXPECT_EQ(bool(s.oneDigit), c.oneDigit) << c.metres;
        EXPECT_EQ(bool(s.fifty), c.fifty) << c.metres;
    }
    // Infinity has no digits.
    SectionData s = fromDistance(2.0f);
    s.value = 0.0f;
    s.classify();
    EXPECT_FALSE(s.veryRound || s.oneDigit || s.fifty);
}

TEST(SectionData, AdjustStepCoarsensUntilTheMarksAreApart)
{
    // From 1 m the position of distance x is 1 - 1/x: half the travel needs 1 m more.
    SectionData s = fromDistance(1.0f);
    ASSERT_TRUE(s.adjustStep(0.5f, 0.01f));
    EXPECT_NEAR(1.0f / s.step, 1.0f, 1e-4f);
    // The walker stays where it was; the next mark is at 2 m.
    EXPECT_FLOAT_EQ(s.pos, 0.0f);
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    s.advance();
    EXPECT_NEAR(1.0f / s.value, 2.0f, 1e-5f);
    EXPECT_NEAR(s.pos, 0.5f, 1e-5f);

    // No increment up to 0.5 m gets that far: false, the walker moved on.
    SectionData capped = fromDistance(1.0f);
    EXPECT_FALSE(capped.adjustStep(0.5f, 2.0f));
    EXPECT_GT(capped.pos, 0.0f);
    EXPECT_LT(capped.step, 2.0f);
}

TEST(SectionData, AdjustStepMovesASmallDistanceToTheFirstMultiple)
{
    // From 2 cm, marks 0.9 of the travel apart need an increment far above the distance: the
    // current mark goes to the first rounded multiple of the increment.
    SectionData s = fromDistance(0.02f);
    ASSERT_TRUE(s.adjustStep(0.9f, 0.01f));
    const float increment = 1.0f / s.step;
    EXPECT_GT(increment, 0.02f);
    EXPECT_NEAR(1.0f / s.value, increment, increment * 0.1f);
    EXPECT_FLOAT_EQ(s.prevValue, 50.0f);
    EXPECT_FLOAT_EQ(s.prevPos, 0.0f);
}

TEST(SectionData, FormatsPointsForTheLog)
{
    const SectionData metric = fromDistance(0.5f);
    EXPECT_EQ(formatSectionPoint(metric, 0), "@0.000:   0.50");
    EXPECT_EQ(formatSectionPoint(metric, 2), "@1.000:    inf");
    EXPECT_EQ(formatSectionPoint(metric, 7), "@0.000:    inf");
    const SectionData feet = fromDistance(1.0f, true);
    EXPECT_EQ(formatSectionPoint(feet, 0), "@0.000:   3.28( 3\")");
}

} // namespace
