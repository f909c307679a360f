// The published depth of field, filter range and display-unit conversion.

#include "LensState.h"

#include "Publishing.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Calculations;
using calculationstest::fillTable;
using calculationstest::Publishing;
using calculationstest::sameFloat;
using Ids = std::vector<uint32_t>;

namespace {

// A value no case publishes, so a case that publishes nothing leaves it.
constexpr float untouched = 0.123f;
// One encoder count of the depth-of-field focus table: the stop comes from exp2, which the C
// library may round a unit in the last place away from the reference, and that can move a
// limit across half a count.
constexpr float oneCount = 1.0f / 60000.0f;

class CalcDepthOfField : public Publishing {
protected:
    void SetUp() override
    {
        Publishing::SetUp();
        // The limits read back as distances: position p is 1 - 500 / (distance in mm).
        fillTable(mem<gen::MemLens>().LensTableFocusMeter, reference::tables[reference::dofFocusTable]);
        mem<gen::MemPersistent>().DisplayUnit = gen::DisplayUnit::Meter;
    }

    template <typename Case>
    void setUpCase(const Case& c)
    {
        mem<gen::MemDynamic>() = {};
        mem<gen::MemDynamic>().AxialEffFocalLength = c.axialEffFocalLength;
        mem<gen::MemDynamic>().EntrancePupil = c.entrancePupil;
        mem<gen::MemDynamic>().FocusTargetValue = c.focusTarget;
        mem<gen::MemDynamic>().LensActIris = c.lensActIris;
        mem<gen::MemDynamic>().DofNearValue = untouched;
        mem<gen::MemDynamic>().DofFarValue = untouched;
        mem<gen::MemGuiLocal>().ManualFocalLength = c.manualFocalLength;
        mem<gen::MemGuiLocal>().FocusTableInverted_GuiLocal = c.tableInverted;
        mem<gen::MemPersistent>().CircleofConfusion = c.circleOfConfusion;
        mem<gen::MemPersistent>().KnobReverse = c.knobReverse;
        mem<gen::MemCamera>().CamFocusDistanceMeter = c.camFocusDistanceMeter;
        mem<gen::MemMotors>().FocusMotor.ActPosValid = c.focusMotorValid;
        mem<gen::MemLensProgramming>().LensProgrammingActive = c.lensProgramming;
    }
};

} // namespace

TEST_F(CalcDepthOfField, LimitsAsFocusPositions)
{
    for (const auto& c : reference::depthOfField) {
        SCOPED_TRACE(c.name);
        setUpCase(c);
        EXPECT_EQ(calc.updateDepthOfField(), c.result);

        Ids expected;
        if (c.nearPublished)
            expected.push_back(gen::VarDofNearValueChanged);
        if (c.farPublished)
            expected.push_back(gen::VarDofFarValueChanged);
        EXPECT_EQ(publishedIds(), expected);
        if (c.nearPublished)
            EXPECT_NEAR(mem<gen::MemDynamic>().DofNearValue, c.near, oneCount);
        else
            EXPECT_EQ(mem<gen::MemDynamic>().DofNearValue, untouched);
        if (c.farPublished)
            EXPECT_NEAR(mem<gen::MemDynamic>().DofFarValue, c.far, oneCount);
        else
            EXPECT_EQ(mem<gen::MemDynamic>().DofFarValue, untouched);

        EXPECT_EQ(calc.updateDepthOfField(), c.result);
        EXPECT_EQ(publishedIds(), Ids {}) << "nothing changed, nothing posted";
    }
}

// Worked by hand: 50 mm at iris value 5000 (T4.07, a twentieth of a stop above T4), circle of
// confusion 0.03 mm, focus at 1 m: hyperfocal distance 2500 / 4.0699 / 0.03 = 20475.6 mm,
// near limit 1000 * 20475.6 / (1000 + 20475.6 - 50) = 955.7 mm, far limit
// 1000 * 20475.6 / (20475.6 - 950) = 1048.7 mm.
TEST_F(CalcDepthOfField, WorkedExample)
{
    setUpCase(reference::depthOfField[0]);
    ASSERT_STREQ(reference::depthOfField[0].name, "focus at 1 m");
    ASSERT_TRUE(calc.updateDepthOfField());
    EXPECT_NEAR(mem<gen::MemDynamic>().DofNearValue, 1.0f - 500.0f / 955.7f, 1e-4f);
    EXPECT_NEAR(mem<gen::MemDynamic>().DofFarValue, 1.0f - 500.0f / 1048.7f, 1e-4f);
}

// The camera's distance is in metres: 1 m from the camera gives the limits of 1 m on the table.
TEST_F(CalcDepthOfField, CameraDistanceCountsInMetres)
{
    setUpCase(reference::depthOfField[0]);
    ASSERT_TRUE(calc.updateDepthOfField());
    const float near = mem<gen::MemDynamic>().DofNearValue;
    const float far = mem<gen::MemDynamic>().DofFarValue;

    mem<gen::MemMotors>().FocusMotor.ActPosValid = false;
    mem<gen::MemCamera>().CamFocusDistanceMeter = 1.0f;
    ASSERT_TRUE(calc.updateDepthOfField());
    EXPECT_TRUE(sameFloat(mem<gen::MemDynamic>().DofNearValue, near));
    EXPECT_TRUE(sameFloat(mem<gen::MemDynamic>().DofFarValue, far));
}

TEST_F(CalcDepthOfField, ClosedIrisPublishesNothing)
{
    setUpCase(reference::depthOfField[0]);
    // The iris motor on a table whose open end reads -2: T 0, no finite hyperfocal distance.
    gen::LensTable& iris = mem<gen::MemLens>().LensTableIris;
    iris.TableActive = true;
    iris.LensTableValueListSize = 2;
    iris.LensTableLowerBound = 0;
    iris.LensTableUpperBound = 1000;
    iris.LensTableValueList[0] = { 4, 0, 0.0f, {}, {}, {}, -2.0f };
    iris.LensTableValueList[1] = { 4, 1000, 0.0f, {}, {}, {}, 11000.0f };
    mem<gen::MemMotors>().IrisMotor.ActPosValid = true;
    mem<gen::MemDynamic>().IrisActPosNorm = 0.0f;
    EXPECT_FALSE(calc.updateDepthOfField());
    EXPECT_EQ(publishedIds(), Ids {});
    EXPECT_EQ(mem<gen::MemDynamic>().DofNearValue, untouched);
}

namespace {

class CalcFilterRange : public Publishing {
protected:
    void SetUp() override
    {
        Publishing::SetUp();
        // Encoder value equals iris value: the positions read back as iris values / 20000.
        fillTable(mem<gen::MemLens>().LensTableIris, reference::tables[reference::irisLinearTable]);
    }
};

} // namespace

TEST_F(CalcFilterRange, PositionsOnTheIrisTable)
{
    for (const auto& c : reference::cinefadeRange) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code << (c.safeArea ? ", safe area" : ""));
        mem<gen::MemExternalDevices>().CinefadeSafeArea = c.safeArea;
        EXPECT_TRUE(calc.updateCinefadeRange(c.code, true));
        publishedIds();
        EXPECT_TRUE(sameFloat(mem<gen::MemExternalDevices>().CinefadeStart, c.start));
        EXPECT_TRUE(sameFloat(mem<gen::MemExternalDevices>().CinefadeEnd, c.end));
    }
}

// Half a stop above T1.0 is iris value 1500 exactly; the logarithm gives 1499.9999, which a
// cut would make 1499.
TEST_F(CalcFilterRange, SyncReferenceIsRoundedToItsIrisValue)
{
    EXPECT_TRUE(calc.updateCinefadeRange(0x0800, false));
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeStart, 1500.0f / 20000.0f);
}

TEST_F(CalcFilterRange, SameCodeAgainIsIgnoredUnlessForced)
{
    EXPECT_TRUE(calc.updateCinefadeRange(0xB000, false));
    EXPECT_EQ(publishedIds(), (Ids { gen::VarCinefadeStartChanged, gen::VarCinefadeEndChanged }));
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeStart, 12000.0f / 20000.0f);
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeEnd, 4000.0f / 20000.0f) << "8 stops";

    EXPECT_FALSE(calc.updateCinefadeRange(0xB000, false));
    mem<gen::MemExternalDevices>().CinefadeSafeArea = true;
    EXPECT_FALSE(calc.updateCinefadeRange(0xB000, false)) << "the code decides, not the safe area";
    EXPECT_EQ(publishedIds(), Ids {});

    EXPECT_TRUE(calc.updateCinefadeRange(0xB000, true));
    EXPECT_EQ(publishedIds(), Ids { gen::VarCinefadeEndChanged }) << "only the end moved";
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeEnd, 7000.0f / 20000.0f) << "5 stops";

    EXPECT_TRUE(calc.updateCinefadeRange(0x2000, false));
    EXPECT_EQ(publishedIds(), (Ids { gen::VarCinefadeStartChanged, gen::VarCinefadeEndChanged }));
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeEnd, 0.0f) << "never below iris value 0";
}

TEST_F(CalcFilterRange, InactiveIrisTableGivesZero)
{
    mem<gen::MemExternalDevices>().CinefadeStart = 0.5f;
    mem<gen::MemExternalDevices>().CinefadeEnd = 0.5f;
    mem<gen::MemLens>().LensTableIris.TableActive = false;
    EXPECT_TRUE(calc.updateCinefadeRange(0x4000, false));
    EXPECT_EQ(publishedIds(), (Ids { gen::VarCinefadeStartChanged, gen::VarCinefadeEndChanged }));
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeStart, 0.0f);
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeEnd, 0.0f);
}

namespace {

class CalcDisplayUnit : public Publishing {
};

} // namespace

TEST_F(CalcDisplayUnit, Conversion)
{
    struct Case {
        gen::DisplayUnit display;
        gen::LenUnit camera;
        gen::DisplayUnitConversion conversion;
    };
    const Case cases[] = {
        { gen::DisplayUnit::Feet, gen::LenUnit::Meter, gen::DisplayUnitConversion::M2Ft },
        { gen::DisplayUnit::Feet, gen::LenUnit::Feet, gen::DisplayUnitConversion::None },
        { gen::DisplayUnit::Meter, gen::LenUnit::Feet, gen::DisplayUnitConversion::Ft2M },
        { gen::DisplayUnit::Meter, gen::LenUnit::Meter, gen::DisplayUnitConversion::None },
        { gen::DisplayUnit::Default, gen::LenUnit::Feet, gen::DisplayUnitConversion::None },
        { gen::DisplayUnit::Default, gen::LenUnit::Meter, gen::DisplayUnitConversion::None },
    };
    gen::DisplayUnitConversion before = mem<gen::MemDynamic>().DisplayUnitConversion;
    for (const Case& c : cases) {
        mem<gen::MemPersistent>().DisplayUnit = c.display;
        mem<gen::MemCamera>().CamUnit = c.camera;
        calc.updateDisplayUnitConversion();
        EXPECT_EQ(mem<gen::MemDynamic>().DisplayUnitConversion, c.conversion) << int(c.display) << ", " << int(c.camera);
        EXPECT_EQ(publishedIds(), c.conversion != before ? Ids { gen::VarDisplayUnitConversionChanged } : Ids {});
        before = c.conversion;
    }
}
