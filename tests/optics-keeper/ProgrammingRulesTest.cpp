// The small rules of the axis programmers and the controller, on the blocks of the test world:
// the divider, where the motor stands between points, the rounding of zoom values, the grid
// steps and random serial numbers from a given source.

#include "FocusProgramming.h"
#include "IrisProgramming.h"
#include "LensProgramming.h"
#include "SharedText.h"
#include "World.h"
#include "ZoomProgramming.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

namespace {

class Rules : public testsupport::WorldTest {
protected:
    // Points at the encoder values, between bounds 100 and 4000.
    void table(gen::LensTable& t, std::initializer_list<int> encoders)
    {
        t = {};
        int i = 0;
        t.LensTableValueList[i++].EncoderValue = 100;
        for (const int e : encoders)
            t.LensTableValueList[i++].EncoderValue = e;
        t.LensTableValueList[i++].EncoderValue = 4001;
        t.LensTableValueListSize = i;
        t.TableActive = 1;
    }

    ProgrammingBlocks blocks { World::blocks() };
    gen::MemMotors& motors { mem<gen::MemMotors>() };
    gen::MemLens& lens { mem<gen::MemLens>() };
};

TEST_F(Rules, TheDividerKeepsPositionsBelowTheTopTwoBits)
{
    IrisProgramming iris(blocks);
    const gen::LensTable none {};
    const struct {
        int upper;
        int divider;
    // Every bit from 0x4000 up counts (a whole 16-bit motor's bound passes 16 bits); a bound
    // that is no range (negative) divides nothing.
    } cases[] = { { 20000, 2 }, { 40000, 4 }, { 10000, 1 }, { 0xFFFF, 4 }, { 65623, 8 }, { 0x7FFFFFFF, 1 << 17 },
                  { -1, 1 }, { 0, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        iris.updateDivider(c.upper, none);
        EXPECT_EQ(iris.divider(), c.divider);
    }
    // A loaded table keeps the divider it was made with while it is edited, whatever its lower
    // bound (this unit's motors begin their range above 105); one whose record did not say is
    // counted by its motor's range.
    mem<gen::MemLensProgramming>().LensEditingActive = 1;
    gen::LensTable loaded {};
    loaded.TableActive = 1;
    for (const auto& [known, divider] : { std::pair { 4, 4 }, { 2, 2 }, { 1, 1 }, { TableDividers::fromMotorRange, 4 } }) {
        blocks.dividers.set(loaded, known);
        loaded.LensTableLowerBound = 205 / divider;
        iris.updateDivider(40000, loaded);
        EXPECT_EQ(iris.divider(), divider) << known;
    }
}

TEST_F(Rules, TheNearestPointAndAPositionOnAPoint)
{
    motors.IrisMotor.BndLower = 100;
    motors.IrisMotor.BndUpper = 4000;
    motors.FocusMotor = motors.IrisMotor;
    table(lens.LensTableIris, { 1000, 1100 });
    lens.LensTableFocusMeter = lens.LensTableIris;
    IrisProgramming iris(blocks);
    FocusProgramming focus(blocks);
    const struct {
        int position;
        int nearest;
    } nearest[] = { { 1040, 1 }, { 1050, 2 }, { 1060, 2 }, { 500, 1 }, { 3000, 3 } };
    for (const auto& n : nearest) {
        SCOPED_TRACE(n.position);
        motors.IrisMotor.ActPosition = n.position;
        EXPECT_EQ(iris.nearestPointIndex(), n.nearest);
    }
    // On a point: above it for the base rule, below it for focus.
    int upper = 0;
    int lower = 0;
    motors.IrisMotor.ActPosition = 1000;
    iris.locatePosition(upper, lower);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);
    motors.FocusMotor.ActPosition = 1000;
    focus.locatePosition(upper, lower);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
}

TEST_F(Rules, ZoomValuesKeepTwoSignificantDigits)
{
    const struct {
        float value;
        float rounded;
    } cases[] = { { 37.4f, 37.0f }, { 123.4f, 120.0f }, { 0.734f, 0.73f }, { 5.0f, 5.0f }, { 0.0f, 0.0f },
                  { -3.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ZoomProgramming::roundTwoDigits(c.value), c.rounded) << c.value;
}

TEST_F(Rules, IrisStepsOnTheFullStopSeries)
{
    IrisProgramming iris(blocks);
    const struct {
        int from;
        bool fine;
        int up;
        int down;
    } cases[] = { { 4500, false, 5600, 2800 }, { 4000, false, 5600, 2800 }, { 700, false, 1000, 0 },
                  { 128000, false, 128001, 64000 }, { 2000, true, 2100, 1900 }, { 700, true, 800, 0 },
                  { 128000, true, 128000, 127900 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.fine ? " fine" : ""));
        EXPECT_EQ(iris.stepUp(c.from, c.fine), c.up);
        EXPECT_EQ(iris.stepDown(c.from, c.fine), c.down);
    }
}

TEST_F(Rules, ARandomSerialComesFromTheGivenSource)
{
    gen::MemLensProgramming& vars = mem<gen::MemLensProgramming>();
    for (const auto& [drawn, serial] : { std::pair { 65533, "65534R" }, { 65534, "1R" }, { 41, "42R" } }) {
        LensProgramming programming(World::blocks(), [n = drawn] { return n; });
        vars.LensProgrammingSerialNumberSetRandom = 1;
        EXPECT_TRUE(programming.handleEvent(Notify { gen::VarLensProgrammingSerialNumberSetRandomChanged, 0, 0 }));
        EXPECT_EQ(sharedtext::read(vars.LensProgrammingSerialNumber), serial);
        EXPECT_FALSE(vars.LensProgrammingSerialNumberSetRandom);
    }
}

} // namespace
