// The lens state read from the shared blocks: the focus table in use, positions of distances
// and of motor positions, and the sources of focal length, focus distance and stop.

#include "LensState.h"
#include "LensTable.h"
#include "UnitConversions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Calculations;
using calculationstest::fillTable;
using calculationstest::sameFloat;
using calculationstest::TestBlocks;

namespace {

class CalcLensState : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTable(blocks.lens->LensTableFocusMeter, reference::tables[reference::focusTable]);
        fillTable(blocks.lens->LensTableFocusImperial, reference::tables[reference::focusImperialTable]);
        fillTable(blocks.lens->LensTableIris, reference::tables[reference::irisTable]);
    }

    TestBlocks blocks;
    LensState calc { blocks.set };
};

} // namespace

TEST_F(CalcLensState, FocusTableByDisplayAndCameraUnit)
{
    struct Case {
        gen::DisplayUnit display;
        gen::LenUnit camera;
        bool metric;
    };
    const Case cases[] = {
        { gen::DisplayUnit::Default, gen::LenUnit::Meter, true }, { gen::DisplayUnit::Default, gen::LenUnit::Feet, false },
        { gen::DisplayUnit::Meter, gen::LenUnit::Meter, true },   { gen::DisplayUnit::Meter, gen::LenUnit::Feet, true },
        { gen::DisplayUnit::Feet, gen::LenUnit::Meter, false },   { gen::DisplayUnit::Feet, gen::LenUnit::Feet, false },
    };
    for (const Case& c : cases) {
        blocks.persistent->DisplayUnit = c.display;
        blocks.camera->CamUnit = c.camera;
        EXPECT_EQ(calc.isMeterFocusTable(), c.metric) << int(c.display) << ", " << int(c.camera);
        EXPECT_EQ(&calc.getFocusLensTable(),
                  c.metric ? &blocks.lens->LensTableFocusMeter : &blocks.lens->LensTableFocusImperial);
    }
}

TEST_F(CalcLensState, PositionsOfDistancesPreferTheMetricTable)
{
    // The display unit has no say here.
    blocks.persistent->DisplayUnit = gen::DisplayUnit::Feet;
    for (const auto& c : reference::focusDistanceToPosition) {
        blocks.lens->LensTableFocusMeter.TableActive = c.meterActive;
        blocks.lens->LensTableFocusImperial.TableActive = c.imperialActive;
        EXPECT_TRUE(sameFloat(calc.focusDistanceToPosition(c.metres), c.position))
            << c.metres << " m, metric table " << (c.meterActive ? "on" : "off") << ", imperial table "
            << (c.imperialActive ? "on" : "off");
    }
}

TEST_F(CalcLensState, MotorPositionsOnTheTable)
{
    gen::Motor motor {};
    motor.BndLower = 5000;
    motor.BndUpper = 45000;
    for (const auto& c : reference::motorToTablePosition) {
        blocks.camera->CamLensType = gen::LensType(c.lensType);
        EXPECT_TRUE(sameFloat(calc.motorToTablePosition(motor, blocks.lens->LensTableFocusMeter, c.x), c.position))
            << "lens type " << c.lensType << ", x " << c.x;
    }
    blocks.lens->LensTableFocusMeter.TableActive = false;
    EXPECT_EQ(calc.motorToTablePosition(motor, blocks.lens->LensTableFocusMeter, 0.3f), 0.3f);
}

TEST_F(CalcLensState, FocalLengthFromTheFirstSourceThatHasOne)
{
    unsigned focal = 7;
    EXPECT_FALSE(calc.getFocalLength(focal));
    EXPECT_EQ(focal, 7u) << "untouched";

    blocks.guiLocal->ManualFocalLength = 85.5f;
    ASSERT_TRUE(calc.getFocalLength(focal));
    EXPECT_EQ(focal, 85500u);

    blocks.dynamic->FocalLength = 50000;
    ASSERT_TRUE(calc.getFocalLength(focal));
    EXPECT_EQ(focal, 50000u);

    // The zoom motor on the zoom table: 24 mm at encoder 0 to 70 mm at 46000.
    gen::LensTable& zoom = blocks.lens->LensTableZoom;
    zoom.TableActive = true;
    zoom.LensTableValueListSize = 2;
    zoom.LensTableValueList[0] = { 4, 0, 0.0f, {}, {}, {}, 24000.0f };
    zoom.LensTableValueList[1] = { 4, 46000, 0.0f, {}, {}, {}, 70000.0f };
    blocks.motors->ZoomMotor.ActPosition = 23000;
    ASSERT_TRUE(calc.getFocalLength(focal)) << "without a valid position the lens's value holds";
    EXPECT_EQ(focal, 50000u);
    blocks.motors->ZoomMotor.ActPosValid = true;
    ASSERT_TRUE(calc.getFocalLength(focal));
    EXPECT_EQ(focal, 47000u);

    // A broken table extrapolating below 0 gives 0, not an undefined conversion.
    blocks.motors->ZoomMotor.ActPosition = -100000;
    ASSERT_TRUE(calc.getFocalLength(focal));
    EXPECT_EQ(focal, 0u);
}

TEST_F(CalcLensState, FocusDistanceInMillimetres)
{
    const gen::LensTable& table = blocks.lens->LensTableFocusMeter;
    float distance = 7.0f;
    EXPECT_FALSE(calc.getFocusDistance(distance, table));
    EXPECT_EQ(distance, 7.0f);

    // The camera counts in metres; the result is millimetres like the table's.
    blocks.camera->CamFocusDistanceMeter = 2.5f;
    ASSERT_TRUE(calc.getFocusDistance(distance, table));
    EXPECT_EQ(distance, 2500.0f);

    // Encoder 10000 on the metric table is 500 mm: FocusTargetValue 9000 / 59000 of the range.
    blocks.motors->FocusMotor.ActPosValid = true;
    blocks.dynamic->FocusTargetValue = 9000.5f / 59000.0f;
    ASSERT_TRUE(calc.getFocusDistance(distance, table));
    EXPECT_FLOAT_EQ(distance, 500.0f);

    blocks.dynamic->FocusTargetValue = 1.0f;
    ASSERT_TRUE(calc.getFocusDistance(distance, table));
    EXPECT_EQ(distance, -1.0f) << "infinity";
}

TEST_F(CalcLensState, StopFromTheFirstSourceThatHasOne)
{
    float stop = 7.0f;
    EXPECT_FALSE(calc.getTStop(stop));
    EXPECT_EQ(stop, 7.0f);

    blocks.guiLocal->ManualTStop = 4000.9f;
    ASSERT_TRUE(calc.getTStop(stop));
    EXPECT_EQ(stop, irisValueToTStop(4000));

    blocks.dynamic->LensActIris = 5000;
    ASSERT_TRUE(calc.getTStop(stop));
    EXPECT_EQ(stop, irisValueToTStop(5000));

    // Iris table: encoder 20000 is iris value 3000, 44000 / 63500 of the way from the lower
    // bound 64000 down to the upper bound 500 (half a count more, so the cut lands on it).
    blocks.motors->IrisMotor.ActPosValid = true;
    blocks.dynamic->IrisActPosNorm = 43999.5f / 63500.0f;
    ASSERT_TRUE(calc.getTStop(stop));
    EXPECT_EQ(stop, irisValueToTStop(3000));

    // Beyond the open end the table extrapolates below 0: a closed iris has T 0.
    blocks.lens->LensTableIris.LensTableValueList[0].InterpolEngravedVal = -2.0f;
    blocks.dynamic->IrisActPosNorm = 1.0f;
    ASSERT_TRUE(calc.getTStop(stop));
    EXPECT_EQ(stop, 0.0f);
}

TEST(CalcSharedBlocks, MissingBlockIsAnErrorNamingIt)
{
    const gen::BlockSet none;
    const LensState calc(none);
    try {
        calc.isMeterFocusTable();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("MemPersistent"), std::string::npos) << e.what();
    }
}
