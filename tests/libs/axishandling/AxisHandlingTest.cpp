// The axis handling on its real sensors, blocks and broker: the knob turned on the sensor
// simulator becomes the focus demand; assignments swap, locks hold, mirrors invert, marking
// rings and lens tables reshape the demand; the other axes and the motor-record reset.

#include "AxisWorld.h"
#include "IioTree.h"
#include "ShownMessages.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

using axistest::AxisWorld;
using axistest::knobHigh;
using axistest::knobLow;
using axistest::linearTable;
using sensortest::LogMark;
using testing::Contains;
using testing::Not;

namespace {

// Parameters print as their names.
template <typename Case>
    requires requires(const Case& c) { c.name; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the same namespace
// as the case structs. Without it a failing case would be reported as a dump of its bytes. The
// constraint leaves out case types that carry no name, such as TStopCase.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Factor from the knob's travel to a ring's own scale: a knob at x reads x * 1.0510328 on the
// ring. The ring's end is therefore reached at 1 / 1.0510328, about 0.951 of the travel, and the
// ring tests divide by this factor to put the knob at a chosen ring reading.
constexpr float ringSpan = 1.0510328f;

// Where an angle lies on the calibrated travel, as evenly spread points map it.
float travelAt(int angle)
{
    // Both differences are cast before the division, since an integer division would give 0
    // everywhere below knobHigh. The tests expect 0.5 at 30500 and 0.75 at 45250, which matches a
    // travel of 1000 to 60000: 29500 / 59000 = 0.5.
    return float(angle - knobLow) / float(knobHigh - knobLow);
}

class AxisHandlingTest : public AxisWorld {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so that the two values below stand over whatever it puts
        // into the memory blocks.
        AxisWorld::SetUp();
        // No pre-marked iris ring unless a test fits one.
        dynamic.PreMarkedIrisOpen = -1;
        // Default for the tests here: the knob drives focus. A test that needs another axis on the
        // knob overwrites this before start(), because start() is where the stored assignments are
        // taken over into the axis handling.
        persistent.KnobAssignment = gen::Axis::Focus;
    }
};

// ---- The knob drives the focus demand --------------------------------------------------------

struct MirrorCase {
    const char* name;
    bool knobReversed;
    bool guiRotate;
    bool tableInverse;
    // Expected direction of the sweep. Each of the three mirrors above flips it once, so one
    // mirror gives true and two cancel out: a reversed knob on a rotated unit sweeps upwards
    // again, as in the ReversedAndRotated row.
    bool inverted;
};

class KnobFocusTest : public AxisHandlingTest, public testing::WithParamInterface<MirrorCase> {};

TEST_P(KnobFocusTest, TurningTheKnobSweepsTheFocusDemandFromOneEndToTheOther)
{
    const MirrorCase& c = GetParam();
    if (c.tableInverse) {
        // The table's scale covers 0 to 60000 counts and its values run from 0 to 0.004 over the
        // same counts, so table and knob travel match one to one and the inverse flag is the one
        // thing that changes the result.
        linearTable(lens.LensTableFocusMeter, 0, 60000, 0, 0.0f, 60000, 0.004f);
        lens.LensTableFocusMeter.LensTableInverse = 1;
    }
    persistent.GuiRotate = c.guiRotate;
    start();
    // The knob's direction is a property of the live sensor object, so it is set after start();
    // GuiRotate and the lens table are memory values and are in place before it.
    axes->knob.reversed = c.knobReversed;

    std::vector<float> demands;
    // The step has to divide the travel. With a travel of 59000 counts, 2950 is a twentieth of it,
    // which gives 21 readings with the last exactly on knobHigh. A step that missed the end would
    // break the exact check of the last demand further down.
    for (int angle = knobLow; angle <= knobHigh; angle += 2950) {
        turnKnob(angle);
        ask(gen::Axis::Focus);
        const float expected = c.inverted ? 1.0f - travelAt(angle) : travelAt(angle);
        EXPECT_NEAR(dynamic.FocusTargetValue, expected, 1e-3f) << "angle " << angle;
        demands.push_back(dynamic.FocusTargetValue);
    }
    // The ends are compared exactly, not within the 1e-3 of the sweep: the knob at its stops must
    // give a demand of 0 and 1, with no remainder that would keep the lens short of its end.
    EXPECT_FLOAT_EQ(demands.front(), c.inverted ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(demands.back(), c.inverted ? 0.0f : 1.0f);
    if (c.inverted)
        EXPECT_TRUE(std::is_sorted(demands.rbegin(), demands.rend()));
    else
        EXPECT_TRUE(std::is_sorted(demands.begin(), demands.end()));
    // Reading the published ids also empties them. The second check below depends on that: it sees
    // just what the repeated reading at the same angle posted, not the events of the sweep.
    EXPECT_THAT(publishedIds(), Contains(gen::VarFocusTargetValueChanged));

    // A knob that stands still posts nothing more.
    ask(gen::Axis::Focus);
    // The demand is posted on a change of value, not on each reading; otherwise every control
    // cycle would wake the listeners although nothing moved.
    EXPECT_THAT(publishedIds(), Not(Contains(gen::VarFocusTargetValueChanged)));
}

INSTANTIATE_TEST_SUITE_P(Mirrors, KnobFocusTest,
                         testing::Values(MirrorCase { "Plain", false, false, false, false },
                                         MirrorCase { "KnobReversed", true, false, false, true },
                                         MirrorCase { "UnitRotated", false, true, false, true },
                                         MirrorCase { "ScaleInverse", false, false, true, true },
                                         MirrorCase { "ReversedAndRotated", true, true, false, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxisHandlingTest, TheKnobCopyInMemDynamicFollowsUnlessServiceModeReadsIt)
{
    start();
    turnKnob(30500);
    ask(gen::Axis::Focus);
    EXPECT_NEAR(dynamic.Knob, 0.5f, 1e-3f);

    // Service mode stops the copy into dynamic.Knob but not the demand. After the turn to 45250
    // the copy still shows the 0.5 of the earlier reading, while the focus demand has moved on to
    // 0.75.
    mem<gen::MemServiceMode>().ServiceModeEnabled = 1;
    turnKnob(45250);
    ask(gen::Axis::Focus);
    EXPECT_NEAR(dynamic.Knob, 0.5f, 1e-3f);
    EXPECT_NEAR(dynamic.FocusTargetValue, 0.75f, 1e-3f);
}

// ---- Locks -----------------------------------------------------------------------------------

TEST_F(AxisHandlingTest, ALockedFocusHoldsItsDemandWhileTheKnobTurns)
{
    start();
    turnKnob(30500);
    ask(gen::Axis::Focus);
    const float held = dynamic.FocusTargetValue;
    // Throws away the events of the first reading, so that the checks below see what the lock and
    // the locked readings post.
    published();

    LogMark mark;
    axes->setLock(gen::Axis::Focus, true);
    // Locking stores the current demand as the last known value and posts it. That stored value is
    // what a locked focus holds after a restart, as ALockStoredAtStartHoldsTheLastKnownValue
    // checks.
    EXPECT_FLOAT_EQ(persistent.LastKnownFocusValue, held);
    EXPECT_THAT(publishedIds(), Contains(gen::VarLastKnownFocusValueChanged));
    EXPECT_EQ(mark.count("Lock Focus assigned to knob"), 1);

    // The angles lie on both sides of the held demand of about 0.5, at roughly 0.75, 0.02 and 0.98
    // of the travel, so a lock that merely limited the demand in one direction would show.
    for (int angle : { 45000, 2000, 59000 }) {
        turnKnob(angle);
        ask(gen::Axis::Focus);
        EXPECT_FLOAT_EQ(dynamic.FocusTargetValue, held) << angle;
    }
    EXPECT_THAT(publishedIds(), Not(Contains(gen::VarFocusTargetValueChanged)));

    axes->setLock(gen::Axis::Focus, false);
    EXPECT_EQ(mark.count("Unlock focus"), 1);
    ask(gen::Axis::Focus);
    // Unlocking does not wait for the knob to move again. The first reading afterwards jumps from
    // the held 0.5 to where the knob stands now: (59000 - 1000) / 59000, about 0.983.
    EXPECT_NEAR(dynamic.FocusTargetValue, travelAt(59000), 1e-3f);
}

TEST_F(AxisHandlingTest, ALockStoredAtStartHoldsTheLastKnownValue)
{
    // Lock flag and value are both stored before start(), as they would be found after a restart.
    // The demand must come from the stored 0.25, since there is no earlier reading in this run
    // that could be held.
    persistent.KnobLock = 1;
    persistent.LastKnownFocusValue = 0.25f;
    // The mark is set before start(), because the line about the locked axis is logged while the
    // axis handling starts.
    LogMark mark;
    start();
    EXPECT_EQ(mark.count("Focus, assigned to knob, is locked"), 1);
    for (int angle : { 10000, 50000 }) {
        turnKnob(angle);
        ask(gen::Axis::Focus);
        EXPECT_FLOAT_EQ(dynamic.FocusTargetValue, 0.25f) << angle;
    }
}

// ---- Assignments -----------------------------------------------------------------------------

struct SwapCase {
    const char* name;
    gen::Axis knob, slider, pad;                // before
    // A pointer to member, so that one test body can set the knob's, the slider's or the force
    // pad's assignment. The event has to be the one that belongs to the same variable.
    gen::Axis gen::MemPersistent::*changed;     // the variable the user sets
    uint32_t event;
    gen::Axis to;
    // The rule behind the expected columns: the sensor that held the wanted axis gets the old axis
    // of the sensor being changed. With Focus, Iris, Zoom and the knob set to Zoom, the pad gets
    // Focus. If no sensor held the axis, the others stay as they were. ManualTStop,
    // ManualFocalLength and ZVJ are not handed on; the sensor that loses its axis to them goes to
    // Off.
    gen::Axis knobAfter, sliderAfter, padAfter; // once the events are served
};

using enum gen::Axis;

class AssignmentTest : public AxisHandlingTest, public testing::WithParamInterface<SwapCase> {};

TEST_P(AssignmentTest, TheSensorThatHadTheAxisTakesTheOldOne)
{
    const SwapCase& c = GetParam();
    persistent.KnobAssignment = c.knob;
    persistent.SliderAssignment = c.slider;
    persistent.ForcePadAssignment = c.pad;
    // The manual displays are filled in every row, including those without a manual axis, so that
    // the checks below also catch a value cleared when no manual display was given up.
    guiLocal.ManualTStop = 3500.0f;
    std::strcpy(guiLocal.ManualTStopString, "2.8 ⁰/₁₀");
    std::strcpy(guiLocal.ManualTStopFull, "2.8");
    guiLocal.ManualTStopPart = 1;
    guiLocal.ManualFocalLength = 50.0f;
    start();

    // Writes the user's choice into the shared variable together with its event. The axis handling
    // takes it over when the events are served, which is why the live axes are compared after
    // serveAssignmentEvents().
    setAndPost(persistent.*c.changed, Notify { c.event, 0, 0 }, c.to);
    serveAssignmentEvents();

    EXPECT_EQ(axes->knobAxis, c.knobAfter);
    EXPECT_EQ(axes->sliderAxis, c.sliderAfter);
    EXPECT_EQ(axes->forcePadAxis, c.padAfter);
    // The swap must reach the stored assignments as well as the live ones. If the two differed,
    // the next start would bring back an axis on two sensors or on none.
    EXPECT_EQ(persistent.KnobAssignment, c.knobAfter);
    EXPECT_EQ(persistent.SliderAssignment, c.sliderAfter);
    EXPECT_EQ(persistent.ForcePadAssignment, c.padAfter);
    // A manual display loses its value with the sensor that drove it.
    const auto had = [&](gen::Axis axis) { return c.knob == axis || c.slider == axis || c.pad == axis; };
    const auto has = [&](gen::Axis axis) { return c.knobAfter == axis || c.sliderAfter == axis || c.padAfter == axis; };
    // True when a sensor had the manual T-stop before and none has it afterwards. That holds for
    // FromManualTStop and ManualTStopBackToIris; in the other rows the seeded 3500 and its texts
    // must survive.
    const bool tStopLost = had(ManualTStop) && !has(ManualTStop);
    EXPECT_EQ(guiLocal.ManualTStop, tStopLost ? 0.0f : 3500.0f);
    // Its texts go with the value: a text without a value shows a T-stop that nothing drives.
    EXPECT_STREQ(guiLocal.ManualTStopString, tStopLost ? "" : "2.8 ⁰/₁₀");
    EXPECT_STREQ(guiLocal.ManualTStopFull, tStopLost ? "" : "2.8");
    EXPECT_EQ(guiLocal.ManualTStopPart, tStopLost ? 0 : 1);
    // The same rule for the focal length. The conditional binds last, so it reads: lost gives 0,
    // otherwise the seeded 50 stays. FromManualFocalLength is the row that loses it.
    EXPECT_EQ(guiLocal.ManualFocalLength, had(ManualFocalLength) && !has(ManualFocalLength) ? 0.0f : 50.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, AssignmentTest,
    testing::Values(
        SwapCase { "SliderTakesFocus", Focus, Iris, Zoom, &gen::MemPersistent::SliderAssignment, gen::VarSliderAssignmentChanged, Focus, Iris, Focus, Zoom },
        SwapCase { "KnobTakesZoom", Focus, Iris, Zoom, &gen::MemPersistent::KnobAssignment, gen::VarKnobAssignmentChanged, Zoom, Zoom, Iris, Focus },
        SwapCase { "PadTakesFocus", Focus, Off, Zoom, &gen::MemPersistent::ForcePadAssignment, gen::VarForcePadAssignmentChanged, Focus, Zoom, Off, Focus },
        SwapCase { "FreeAxis", Focus, Iris, Zoom, &gen::MemPersistent::KnobAssignment, gen::VarKnobAssignmentChanged, AUX, AUX, Iris, Zoom },
        SwapCase { "KnobOff", Focus, Iris, Zoom, &gen::MemPersistent::KnobAssignment, gen::VarKnobAssignmentChanged, Off, Off, Iris, Zoom },
        SwapCase { "FromManualTStop", Focus, ManualTStop, Off, &gen::MemPersistent::SliderAssignment, gen::VarSliderAssignmentChanged, Focus, Off, Focus,
                   Off },
        SwapCase { "ManualTStopBackToIris", Focus, ManualTStop, Off, &gen::MemPersistent::SliderAssignment, gen::VarSliderAssignmentChanged, Iris, Focus,
                   Iris, Off },
        SwapCase { "FromManualFocalLength", Zoom, Off, ManualFocalLength, &gen::MemPersistent::ForcePadAssignment, gen::VarForcePadAssignmentChanged, Zoom,
                   Off, Off, Zoom },
        SwapCase { "FromZvj", Focus, ZVJ, Off, &gen::MemPersistent::SliderAssignment, gen::VarSliderAssignmentChanged, Focus, Off, Focus, Off }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxisHandlingTest, AfterASwapTheKnobMovesTheOtherAxis)
{
    persistent.SliderAssignment = Iris;
    start();
    turnKnob(30500);
    ask(Focus);
    EXPECT_NEAR(dynamic.FocusTargetValue, 0.5f, 1e-3f);

    setAndPost(persistent.SliderAssignment, Notify { gen::VarSliderAssignmentChanged, 0, 0 }, Focus);
    serveAssignmentEvents();
    // Stops the test if the swap failed: the readings below ask for Iris on the knob and would
    // otherwise report a wrong demand instead of the missing swap.
    ASSERT_EQ(axes->knobAxis, Iris);

    turnKnob(45250);
    ask(Iris);
    EXPECT_NEAR(dynamic.IrisTargetValue, 0.75f, 1e-3f);
    // sensorInputFor() answers the reverse question, from axis to sensor. It must follow the swap
    // too, and give SensorNone for an axis that no sensor holds.
    EXPECT_EQ(axes->sensorInputFor(Iris), AxisHandling::SensorKnob);
    EXPECT_EQ(axes->sensorInputFor(Focus), AxisHandling::SensorSlider);
    EXPECT_EQ(axes->sensorInputFor(Zoom), AxisHandling::SensorNone);
}

TEST_F(AxisHandlingTest, AnAssignmentOutsideTheAxesIsRefusedAndLogged)
{
    // A stored number that is no axis. At start there is no earlier valid axis to fall back on, so
    // the slider ends up Off; the knob further down has a valid one and keeps it.
    persistent.SliderAssignment = gen::Axis(42);
    LogMark mark;
    start();
    EXPECT_EQ(axes->sliderAxis, Off);
    EXPECT_EQ(mark.count("SliderAssignment holds 42, which is no axis; refused"), 1);

    // Another program stores nonsense while the knob drives focus: the knob keeps focus.
    persistent.KnobAssignment = gen::Axis(0x80000001u);
    axes->setKnobAssignment();
    EXPECT_EQ(axes->knobAxis, Focus);
    // 0x80000001 is logged as 2147483649: the value is printed unsigned, so a number with the top
    // bit set appears as it was stored and not as a negative one.
    EXPECT_EQ(mark.count("KnobAssignment holds 2147483649, which is no axis; refused"), 1);
    // A refused assignment posts nothing, so listeners do not take over the bad value as a new
    // assignment.
    EXPECT_TRUE(publishedIds().empty());
}

TEST_F(AxisHandlingTest, AskingForNoAxisOrAnUnknownOneIsAnError)
{
    start();
    // Off is a valid assignment but no axis that can be read, so asking for it fails in the same
    // way as asking for a number outside the enumeration.
    for (gen::Axis axis : { Off, gen::Axis(9), gen::Axis(0xFFFFFFFFu) }) {
        float p = 0.0f;
        float s = 0.0f;
        EXPECT_THROW(axes->getSensorInput(axis, p, s), std::runtime_error) << uint32_t(axis);
    }
}

// ---- The demand through the lens table and the motor's limits --------------------------------

struct DemandCase {
    const char* name;
    std::function<void(gen::Motor&)> motor;
    // Expected demands with the knob at 0.2 and at 0.5. The knob covers the motor's usable range,
    // and the resulting count is then placed on the table's scale. For Calibrated: 0.2 * 60000 =
    // 12000 counts, and (12000 - 10000) / 40000 = 0.05.
    float at02;
    float at05;
};

class MotorDemandTest : public AxisHandlingTest, public testing::WithParamInterface<DemandCase> {};

// A motor calibrated over 0..60000 on a scale of 10000..50000, soft limits at 20000 and 40000.
TEST_P(MotorDemandTest, FocusDemandFollowsTheTableAndTheSoftLimits)
{
    const DemandCase& c = GetParam();
    linearTable(lens.LensTableFocusMeter, 10000, 50000, 0, 0.0f, 60000, 0.004f);
    gen::Motor& motor = motors.FocusMotor;
    motor.BndLower = 0;
    motor.BndUpper = 60000;
    motor.SoftBndLower = 20000;
    motor.SoftBndUpper = 40000;
    // The case's own changes come after the common limits, so a row states just what differs. The
    // soft limits are stored in every row but count only once SoftBndActive is set.
    c.motor(motor);
    start();
    for (const auto& [x, expected] : { std::pair { 0.2f, c.at02 }, std::pair { 0.5f, c.at05 } }) {
        holdKnobAt(x);
        ask(Focus);
        EXPECT_NEAR(dynamic.FocusTargetValue, expected, 1e-4f) << "knob at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Motors, MotorDemandTest,
    testing::Values(DemandCase { "NoPosition", [](gen::Motor&) {}, 0.2f, 0.5f },
                    DemandCase { "Calibrated", [](gen::Motor& m) { m.ActPosValid = 1; }, 0.05f, 0.5f },
                    DemandCase { "SoftLimits",
                                 [](gen::Motor& m) {
                                     m.ActPosValid = 1;
                                     // With active soft limits the knob spreads over 20000 to
                                     // 40000: 0.2 gives 24000 counts, and (24000 - 10000) / 40000
                                     // = 0.35. The middle is 30000 counts with or without them, so
                                     // 0.5 stays 0.5.
                                     m.SoftBndActive = 1;
                                 },
                                 0.35f, 0.5f },
                    DemandCase { "MotorGone",
                                 [](gen::Motor& m) {
                                     m.ActPosValid = 1;
                                     m.State = gen::MotorStatus::Absent;
                                     // Without a motor to drive, the focus demand stays at the
                                     // last position, whatever the knob says: (40000 - 10000) /
                                     // 40000 = 0.75 at both knob positions.
                                     m.ActPosition = 40000;
                                 },
                                 0.75f, 0.75f }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxisHandlingTest, AnIrisDemandHoldsItsOwnWayWhenTheMotorIsGone)
{
    persistent.KnobAssignment = Iris;
    linearTable(lens.LensTableIris, 10000, 50000, 0, 1000.0f, 60000, 9000.0f);
    gen::Motor& motor = motors.IrisMotor;
    motor.BndUpper = 60000;
    motor.ActPosValid = 1;
    // Iris differs from focus here: a motor that is gone does not pin the demand to its last
    // position. The focus rule would give (40000 - 10000) / 40000 = 0.75, while iris keeps
    // following the knob at 0.5.
    motor.State = gen::MotorStatus::Unavailable;
    motor.ActPosition = 40000;
    start();
    holdKnobAt(0.5f);
    ask(Iris);
    EXPECT_NEAR(dynamic.IrisTargetValue, 0.5f, 1e-4f);
}

// ---- Marking rings ---------------------------------------------------------------------------

struct RingCase {
    const char* name;
    gen::LenUnit cameraUnit;
    float metres;
    int feet;
    float inches;
    bool inverse;
    // When this is set, the demand comes from the ring and the table's inverse flag has no effect,
    // so HalfMetreInverse expects the same numbers as HalfMetre. Without a ring the flag mirrors
    // the knob.
    float closest; // the ring's closest mark in metres; 0: no ring
};

class PreMarkedRingTest : public AxisHandlingTest, public testing::WithParamInterface<RingCase> {};

// The scale runs from infinity at 0 to 250 mm at 60000 counts, linear in the reciprocal.
TEST_P(PreMarkedRingTest, TheRingSpreadsTheKnobFromInfinityToItsClosestMark)
{
    const RingCase& c = GetParam();
    // Both tables get the same contents, so the expected values hold whichever of them is read for
    // the camera's unit.
    for (gen::LensTable* table : { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial }) {
        linearTable(*table, 0, 60000, 0, 0.0f, 60000, 0.004f);
        table->LensTableInverse = c.inverse;
    }
    camera.CamUnit = c.cameraUnit;
    dynamic.PreMarkedRingMeter = c.metres;
    dynamic.PreMarkedRingFeet = c.feet;
    dynamic.PreMarkedRingInch = c.inches;
    start();
    for (float x : { 0.0f, 0.2f, 0.6f, 0.95f }) {
        holdKnobAt(x);
        ask(Focus);
        // Without a ring the knob is the table's position, mirrored on an inverse scale.
        const float plain = c.inverse ? 1.0f - x : x;
        // The knob's ring reading divided by the closest mark is a reciprocal distance; times the
        // lens's own closest 0.25 m it becomes a position on the scale. For the half metre ring at
        // 0.2: 0.2 * 1.0510328 / 0.5 * 0.25 = 0.105. The limit of 1 stands for the end of the lens
        // scale.
        const float expected = c.closest > 0 ? std::min(1.0f, x * ringSpan / c.closest * 0.25f) : plain;
        EXPECT_NEAR(dynamic.FocusTargetValue, expected, 1e-4f) << "knob at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, PreMarkedRingTest,
                         testing::Values(RingCase { "NoRing", gen::LenUnit::Meter, 0.0f, 0, 0.0f, false, 0.0f },
                                         RingCase { "NoRingInverse", gen::LenUnit::Meter, 0.0f, 0, 0.0f, true, 0.0f },
                                         RingCase { "HalfMetre", gen::LenUnit::Meter, 0.5f, 0, 0.0f, false, 0.5f },
                                         RingCase { "HalfMetreInverse", gen::LenUnit::Meter, 0.5f, 0, 0.0f, true, 0.5f },
                                         RingCase { "OneMetre", gen::LenUnit::Meter, 1.0f, 0, 0.0f, false, 1.0f },
                                         // 1 ft 7.6 in: the inches are cut to tenths.
                                         RingCase { "FeetAndInches", gen::LenUnit::Feet, 0.5f, 1, 7.68f, false,
                                                    (7.6f + 12.0f) * 0.0254f }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxisHandlingTest, ACustomRingInterpolatesBetweenItsPoints)
{
    linearTable(lens.LensTableFocusMeter, 0, 60000, 0, 0.0f, 60000, 0.004f);
    motors.FocusMotor.SoftBndUpper = 60000;
    scalePlanner.CustomRingActive = 1;
    scalePlanner.RingProgrammingAxis = Focus;
    scalePlanner.RingTableValueListSize = 3;
    // Ring positions in counts and their values in thousandths of the scale's reciprocal.
    const int positions[3] = { 0, 26214, 65535 };
    const float values[3] = { 0.0f, 2.0f, 4.0f };
    for (int i = 0; i < 3; ++i) {
        scalePlanner.RingTableValueList[i].EncoderValue = positions[i];
        scalePlanner.RingTableValueList[i].InterpolEngravedVal = values[i];
    }
    start();
    struct Point {
        float knob;
        float demand;
    };
    // 0.4 of the ring's travel is its middle point; the scale's position is a quarter of the value.
    for (const Point& point : { Point { 0.0f, 0.0f }, Point { 0.2f / ringSpan, 0.25f }, Point { 0.4f / ringSpan, 0.5f },
                                Point { 0.7f / ringSpan, 0.75f } }) {
        // A ring reading of 0.7 lies half way between the points at 0.4 and 1.0, so its value is
        // half way between 2 and 4. That gives 3, and 3 / 4 = 0.75 on the scale.
        holdKnobAt(point.knob);
        ask(Focus);
        EXPECT_NEAR(dynamic.FocusTargetValue, point.demand, 1e-3f) << "knob at " << point.knob;
    }

    // A size beyond the ring's five points reads no further than them.
    scalePlanner.RingTableValueListSize = 1000000;
    holdKnobAt(0.7f / ringSpan);
    ask(Focus);
    EXPECT_NEAR(dynamic.FocusTargetValue, 0.75f, 1e-3f);
}

struct IrisRingCase {
    const char* name;
    bool hasClose;
    float x;      // the knob's reading on the ring's scale (the knob times 1.0510328)
    float demand; // on an iris scale of T1 at 0 counts to T16 at 60000
};

// As a plain function this is preferred over the constrained template above, which would also
// match, so the call is not ambiguous.
void PrintTo(const IrisRingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreMarkedIrisRingTest : public AxisHandlingTest, public testing::WithParamInterface<IrisRingCase> {};

// A ring marked from T1.4 to T8: the marks spread over the whole ring, or, with a closed mark,
// over five sixths of it and the rest runs to the lens's closed end.
TEST_P(PreMarkedIrisRingTest, TheRingSpreadsItsStopsOverTheKnob)
{
    const IrisRingCase& c = GetParam();
    persistent.KnobAssignment = Iris;
    linearTable(lens.LensTableIris, 0, 60000, 0, 1000.0f, 60000, 9000.0f);
    motors.IrisMotor.SoftBndUpper = 60000;
    // Iris values count a thousand per stop, starting at 1000 for T1. T1.4 is thus 2000 and T8 is
    // 7000, and the open mark lies at (2000 - 1000) / 8000 = 0.125 of the lens scale.
    dynamic.PreMarkedIrisOpen = 2000;
    dynamic.PreMarkedIrisEnd = 7000;
    // With a closed mark the stops end at five sixths of the ring. A reading of 0.5 is then 0.6 of
    // the marked part: 2000 + 0.6 * 5000 = 5000, which is 0.5 on the lens scale. Without it the
    // same reading gives 4500 and 0.4375.
    dynamic.PreMarkedIrisHasClose = c.hasClose;
    start();
    holdKnobAt(c.x / ringSpan);
    const float position = ask(Iris);
    EXPECT_NEAR(dynamic.IrisTargetValue, c.demand, 5e-4f);
    // The position left is the demand on the motor's soft limits.
    EXPECT_NEAR(position, c.demand, 5e-4f);
}

INSTANTIATE_TEST_SUITE_P(Rings, PreMarkedIrisRingTest,
                         testing::Values(IrisRingCase { "OpenEnd", false, 0.0f, 0.125f },
                                         // T 4500 of 1000..9000
                                         IrisRingCase { "Middle", false, 0.5f, 0.4375f },
                                         IrisRingCase { "LastMark", false, 1.0f, 0.75f },
                                         IrisRingCase { "MiddleWithClose", true, 0.5f, 0.5f },
                                         // Half way from the last mark to the closed end.
                                         IrisRingCase { "PastTheLastMark", true, 11.0f / 12.0f, 0.875f },
                                         IrisRingCase { "Closed", true, 1.0f, 1.0f }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The other axes --------------------------------------------------------------------------

class OtherAxesTest;

struct AxisCase {
    const char* name;
    gen::Axis axis;
    // Each axis needs different memory prepared and leaves its result in a different place, so a
    // case brings its own two functions. They get the fixture itself, and the check also gets the
    // position that the reading returned.
    std::function<void(OtherAxesTest&)> prepare;
    std::function<void(OtherAxesTest&, float position)> check;
};

class OtherAxesTest : public AxisHandlingTest, public testing::WithParamInterface<AxisCase> {
public:
    // Public accessors, because the case functions are lambdas outside the class and need a way to
    // the fixture's memory blocks.
    gen::MemDynamic& dyn() { return dynamic; }
    gen::MemDistanceMeasure& dist() { return distance; }
    gen::MemLens& lenses() { return lens; }
    gen::MemCamera& cam() { return camera; }
    gen::MemLensProgramming& programming() { return lensProgramming; }
};

// The knob held at 0.3 on the case's axis.
TEST_P(OtherAxesTest, TheKnobOnTheAxis)
{
    const AxisCase& c = GetParam();
    persistent.KnobAssignment = c.axis;
    // A value that the knob at 0.3 cannot produce. The rows for a self-reporting lens and for lens
    // programming check that it is still there, which shows that no demand was written.
    dynamic.FocusTargetValue = 0.9f;
    c.prepare(*this);
    start();
    holdKnobAt(0.3f);
    const float position = ask(c.axis);
    c.check(*this, position);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, OtherAxesTest,
    testing::Values(
        AxisCase { "Aux", AUX, [](auto&) {},
                   [](auto& t, float) {
                       EXPECT_FLOAT_EQ(t.dyn().AuxTargetValue, 0.3f);
                       EXPECT_FLOAT_EQ(t.dyn().AuxDisplayValue, 30.0f);
                   } },
        AxisCase { "Zvj", ZVJ, [](auto&) {}, [](auto& t, float) { EXPECT_FLOAT_EQ(t.dist().ZvjTargetValue, 0.3f); } },
        AxisCase { "Zoom", Zoom, [](auto&) {}, [](auto& t, float) { EXPECT_FLOAT_EQ(t.dyn().ZoomTargetValue, 0.3f); } },
        AxisCase { "ZoomInverse", Zoom,
                   [](auto& t) {
                       linearTable(t.lenses().LensTableZoom, 0, 60000, 0, 10000.0f, 60000, 100000.0f);
                       // The inverse flag mirrors the knob on zoom as it does on focus: 1 - 0.3 =
                       // 0.7.
                       t.lenses().LensTableZoom.LensTableInverse = 1;
                   },
                   [](auto& t, float) { EXPECT_FLOAT_EQ(t.dyn().ZoomTargetValue, 0.7f); } },
        AxisCase { "FilterTurnsTheOtherWay", Filter, [](auto&) {},
                   [](auto&, float position) { EXPECT_FLOAT_EQ(position, 0.7f); } },
        // A lens that reports itself takes no demand, but the depth of field is still done.
        AxisCase { "SelfReportingLens", Focus, [](auto& t) { t.cam().CamLensType = gen::LensType::ENG; },
                   [](auto& t, float) {
                       EXPECT_FLOAT_EQ(t.dyn().FocusTargetValue, 0.9f);
                       EXPECT_FLOAT_EQ(t.dyn().DofNearValue, -1.0f);
                       EXPECT_FLOAT_EQ(t.dyn().DofFarValue, -1.0f);
                   } },
        AxisCase { "LensProgramming", Focus, [](auto& t) { t.programming().LensProgrammingActive = 1; },
                   [](auto& t, float) { EXPECT_FLOAT_EQ(t.dyn().FocusTargetValue, 0.9f); } }),
    [](const auto& info) { return std::string(info.param.name); });

struct TStopCase {
    float knob;
    // The iris value at that knob position, a thousand per stop. At 0.3 it is 1000 + 0.3 * 8000 =
    // 3400, two whole stops above T1 plus 0.4 of one. In thirds of a stop that shows as T2 and one
    // part.
    float value;
    const char* stop;
    int part;
};

TEST_F(AxisHandlingTest, ManualTStopReadsTheIrisScale)
{
    persistent.KnobAssignment = ManualTStop;
    // T1 at 0 counts to T16 at 60000 counts, in thirds of a stop.
    linearTable(lens.LensTableIris, 0, 60000, 0, 1000.0f, 60000, 9000.0f);
    camera.CamTStopPrecision = 3;
    start();
    for (const TStopCase& c : { TStopCase { 0.5f, 5000.0f, "4", 0 }, TStopCase { 0.3f, 3400.0f, "2", 1 },
                                TStopCase { 0.0f, 1000.0f, "1", 0 } }) {
        holdKnobAt(c.knob);
        ask(ManualTStop);
        EXPECT_NEAR(guiLocal.ManualTStop, c.value, 0.01f) << c.knob;
        EXPECT_STREQ(guiLocal.ManualTStopFull, c.stop) << c.knob;
        EXPECT_EQ(guiLocal.ManualTStopPart, c.part) << c.knob;
        // rfind with position 0 tests whether the text begins with the stop. The added space keeps
        // a stop of "1" from matching a text such as "1.4".
        EXPECT_EQ(std::string(guiLocal.ManualTStopString).rfind(std::string(c.stop) + " ", 0), 0u)
            << guiLocal.ManualTStopString;
    }
}

// The virtual T-stop page's Deactivate empties the value and its text, then gives the slider back
// to the iris; a control cycle that runs before the assignment reaches the axis handling writes
// the text again, and handing the axis back must take it away for good.
TEST_F(AxisHandlingTest, TheVirtualTStopHandedBackLeavesNoTextEvenAfterACycleInBetween)
{
    persistent.SliderAssignment = ManualTStop;
    linearTable(lens.LensTableIris, 0, 60000, 0, 1000.0f, 60000, 9000.0f);
    camera.CamTStopPrecision = 10;
    start();
    ask(ManualTStop);
    ASSERT_STRNE(guiLocal.ManualTStopString, "");

    // Only the value and its main text are emptied here, as the page does. The full stop and the
    // part are left for the axis handling to clear, and the last checks cover them as well.
    guiLocal.ManualTStop = 0.0f;
    guiLocal.ManualTStopString[0] = '\0';
    ask(ManualTStop);
    ASSERT_STRNE(guiLocal.ManualTStopString, "");
    // The assignment is changed after the cycle above has written the text again. Clearing
    // therefore has to happen when the axis is handed back; what the page emptied earlier is
    // already overwritten.
    setAndPost(persistent.SliderAssignment, Notify { gen::VarSliderAssignmentChanged, 0, 0 }, Iris);
    serveAssignmentEvents();

    EXPECT_EQ(axes->sliderAxis, Iris);
    EXPECT_EQ(guiLocal.ManualTStop, 0.0f);
    EXPECT_STREQ(guiLocal.ManualTStopString, "");
    EXPECT_STREQ(guiLocal.ManualTStopFull, "");
    EXPECT_EQ(guiLocal.ManualTStopPart, 0);
}

struct FocalLengthCase {
    float stored;  // ManualFocalLength before
    // The unrounded length is kept apart from the shown one. 35.7 shows as 36 and 123 as 120,
    // while 15.3 shows as 15.5, a step of a half. 500 is cut to the lens's 300, and a stored 0
    // starts at 20 whatever this field holds.
    float stepped; // the axis handling's own focal length before
    float shown;
};

TEST_F(AxisHandlingTest, ManualFocalLengthIsShownWithTwoSignificantDigits)
{
    persistent.ForcePadAssignment = ManualFocalLength;
    persistent.KnobAssignment = Off;
    lens.LensZoomMinValue = 10.0f;
    lens.LensZoomMaxValue = 300.0f;
    start();
    for (const FocalLengthCase& c : { FocalLengthCase { 50.0f, 35.7f, 36.0f }, FocalLengthCase { 50.0f, 123.0f, 120.0f },
                                      FocalLengthCase { 50.0f, 15.3f, 15.5f },
                                      // The first use starts at 20 mm.
                                      FocalLengthCase { 0.0f, 77.0f, 20.0f },
                                      FocalLengthCase { 50.0f, 500.0f, 300.0f } }) {
        guiLocal.ManualFocalLength = c.stored;
        axes->manualFocalLength = c.stepped;
        ask(ManualFocalLength);
        EXPECT_FLOAT_EQ(guiLocal.ManualFocalLength, c.shown) << c.stepped;
    }
}

// ---- The force pad ---------------------------------------------------------------------------

struct PadCase {
    const char* name;
    int raw;
    std::function<void(gen::MemPersistent&, gen::MemDynamic&)> prepare;
    // Offset from the rest reading of 2048 as a part of 2048, times ForcePadSpeed in percent: 100
    // / 2048 * 0.5, about 0.024. An offset of 41 counts still gives 0, and beyond the dead band
    // the full offset counts, without the band being taken off.
    float speed;
    bool ignored { false }; // the position stays as the caller gave it
};

class ForcePadTest : public AxisHandlingTest, public testing::WithParamInterface<PadCase> {};

TEST_P(ForcePadTest, ThePadGivesASpeedAndMovesThePositionByIt)
{
    const PadCase& c = GetParam();
    persistent.KnobAssignment = Off;
    persistent.ForcePadAssignment = AUX;
    persistent.ForcePadSpeed = 50;
    c.prepare(persistent, dynamic);
    start();
    iiotree::setRaw(2, std::to_string(c.raw) + "\n");

    // AUX keeps the motor's own position; the speed does the driving.
    dynamic.AUXActPosNorm = 0.4f;
    float p = 0.9f;
    // An impossible speed, so that the check for 0 proves the call wrote it, also in the rows
    // where the pad is at rest, disabled or driving the GUI.
    float s = 99.0f;
    axes->getSensorInput(AUX, p, s);
    EXPECT_NEAR(s, c.speed, 1e-6f);
    EXPECT_FLOAT_EQ(p, c.ignored ? 0.9f : 0.4f);

    // Iris integrates the speed into the position.
    axes->forcePadAxis = Iris;
    p = 0.4f;
    axes->getSensorInput(Iris, p, s);
    // The setting of 50 enters again here, on top of its part in the speed. For Pushed that is 50
    // * 0.0244 * 0.000625, a step of about 0.00076 per reading.
    EXPECT_NEAR(p, 0.4f + 50.0f * c.speed * 0.000625f, 1e-6f);
    EXPECT_NEAR(dynamic.IrisTargetValue, p, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Pad, ForcePadTest,
    testing::Values(PadCase { "AtRest", 2048, [](auto&, auto&) {}, 0.0f },
                    PadCase { "InsideTheDeadBand", 2089, [](auto&, auto&) {}, 0.0f },
                    PadCase { "Pushed", 2148, [](auto&, auto&) {}, 100.0f / 2048.0f * 0.5f },
                    PadCase { "PushedOnARotatedUnit", 2148, [](auto& p, auto&) { p.GuiRotate = 1; },
                              -100.0f / 2048.0f * 0.5f },
                    PadCase { "Disabled", 2148, [](auto& p, auto&) { p.DisableForcePad = 1; }, 0.0f },
                    PadCase { "DrivingTheGui", 2148, [](auto&, auto& d) { d.JoystickControlsGui = 1; }, 0.0f, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AxisHandlingTest, ThePadOnZoomGivesTheMotorsPositionUnmirrored)
{
    persistent.KnobAssignment = Off;
    persistent.ForcePadAssignment = Zoom;
    persistent.ForcePadSpeed = 40;
    linearTable(lens.LensTableZoom, 0, 60000, 0, 10000.0f, 60000, 100000.0f);
    lens.LensTableZoom.LensTableInverse = 1;
    start();
    // Half of the travel below the rest reading: (1024 - 2048) / 2048 = -0.5, and with a setting
    // of 40 the speed is -0.2.
    iiotree::setRaw(2, "1024\n");
    dynamic.ZoomActPosNorm = 0.6f;
    float p = 0.0f;
    float s = 0.0f;
    axes->getSensorInput(Zoom, p, s);
    EXPECT_NEAR(s, -0.5f * 40.0f * 0.01f, 1e-6f);
    // The motor's position already lies on the lens scale, so the inverse flag must not be applied
    // to it; mirroring it would give 0.4 and send the motor to the other side.
    EXPECT_FLOAT_EQ(dynamic.ZoomTargetValue, 0.6f);
}

TEST_F(AxisHandlingTest, ExternalZoomSteeringMovesThePositionAndPostsNothing)
{
    persistent.ForcePadAssignment = Zoom;
    persistent.ForcePadSpeed = 40;
    dynamic.ExternalZoomSteering = 1;
    dynamic.ExternalZoomValue = 0.5f;
    dynamic.ZoomTargetValue = 0.3f;
    start();
    float p = 0.2f;
    float s = 0.0f;
    axes->getSensorInput(Zoom, p, s);
    EXPECT_FLOAT_EQ(s, 0.5f);
    // The external value takes the place of the pad's speed and comes back unscaled. The position
    // moves by 40 * 0.5 * 0.000625 = 0.0125 to 0.2125, while the stored zoom demand keeps its 0.3.
    EXPECT_FLOAT_EQ(p, 0.2f + 40.0f * 0.5f * 0.000625f);
    EXPECT_FLOAT_EQ(dynamic.ZoomTargetValue, 0.3f);
}

// ---- Calibration and housekeeping ------------------------------------------------------------

TEST_F(AxisHandlingTest, CalibrationSamplesTheRawReadings)
{
    start();
    turnKnob(12345);
    axes->sampleBoundary(AxisHandling::SensorKnob, 0);
    EXPECT_EQ(axes->knob.boundaries[0], 12345);
    LogMark mark;
    turnKnob(23456);
    axes->sampleLinearizationPoint(AxisHandling::SensorKnob, 3);
    EXPECT_EQ(axes->getLinearization(AxisHandling::SensorKnob)[3], 23456);
    EXPECT_EQ(mark.count("Knob: linearization position 3 set to 23456"), 1);
    axes->saveCalibration(AxisHandling::SensorKnob);
    // Boundary 0 of the knob is stored as its minimum. Sampling alone changes just the live
    // sensor; the value is looked up in the store after saveCalibration().
    EXPECT_EQ(sensortest::storedNumber("knob_position_min"), 12345u);

    iiotree::setRaw(3, "2100\n");
    iiotree::setRaw(2, "1900\n");
    // The force pad uses its two boundaries for the rest readings of its two directions: boundary
    // 0 comes from channel 3 and boundary 1 from channel 2. The different raw values would reveal
    // swapped channels.
    axes->sampleBoundary(AxisHandling::SensorForcePad, 0);
    axes->sampleBoundary(AxisHandling::SensorForcePad, 1);
    EXPECT_EQ(axes->forcePad.boundaries, (std::vector<int32_t> { 2100, 1900 }));
    axes->saveCalibration(AxisHandling::SensorForcePad);
    EXPECT_EQ(sensortest::storedNumber("zoom_zero_pos_x"), 2100u);

    axes->loadCalibration(AxisHandling::SensorForcePad);
    EXPECT_EQ(mark.count("Load forcepad calibration"), 1);
    EXPECT_TRUE(axes->forcePad.isCalibrated());
}

TEST_F(AxisHandlingTest, CalibrationRefusesWhatTheSensorDoesNotHave)
{
    start();
    // A known sensor asked for a point or boundary it does not have throws. The slider and the
    // force pad have no linearization, and the knob refuses the positions 18 and -1 and a third
    // boundary. An unknown sensor number, as at the end, is passed over without an exception.
    const std::function<void()> refused[] = {
        [&] { axes->sampleLinearizationPoint(AxisHandling::SensorSlider, 0); },
        [&] { axes->getLinearization(AxisHandling::SensorForcePad); },
        [&] { axes->sampleLinearizationPoint(AxisHandling::SensorKnob, 18); },
        [&] { axes->sampleLinearizationPoint(AxisHandling::SensorKnob, -1); },
        [&] { axes->sampleBoundary(AxisHandling::SensorKnob, 2); },
    };
    for (const auto& call : refused)
        EXPECT_THROW(call(), std::runtime_error);
    // Sensors that do not exist are left alone.
    axes->sampleBoundary(7, 0);
    axes->saveCalibration(7);
}

TEST_F(AxisHandlingTest, ThePerformanceTestLogsEveryKnobReading)
{
    // The readings are logged to a file below the test's own root, so its directory has to exist
    // before the first reading opens it.
    std::filesystem::create_directories(sensortest::root() + "/tmp");
    const std::string path = sensortest::root() + "/tmp/knob";
    start();
    mem<gen::MemDebug>().MotorPerformanceTestMode = 1;
    turnKnob(30500);
    ask(Focus);
    ask(Focus);
    mem<gen::MemDebug>().MotorPerformanceTestMode = 0;
    // With the mode off again these readings must add no line, and the file has to be closed, so
    // the text holds just the two lines from before.
    ask(Focus);
    ask(Focus);
    const std::string text = iiotree::readFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_FALSE(axes->knob.isDebugFileOpen());
}

TEST_F(AxisHandlingTest, TheSliderKeepsItsDirectionOnZvj)
{
    persistent.SliderAssignment = Iris;
    persistent.SliderReverse = 1;
    start();
    // Takes SliderReverse over into the live slider while it drives iris. On ZVJ the setting is
    // not applied, so the same stored 1 leaves the slider unreversed after the assignment changes.
    axes->updateSliderAssignment();
    EXPECT_TRUE(axes->slider.reversed);
    setAndPost(persistent.SliderAssignment, Notify { gen::VarSliderAssignmentChanged, 0, 0 }, ZVJ);
    serveAssignmentEvents();
    EXPECT_FALSE(axes->slider.reversed);
}

TEST_F(AxisHandlingTest, SensorTemperaturesAreLoggedOnlyWhenEveryChipIsFresh)
{
    start();
    const float celsius[3] = { 20.0f, 30.0f, 25.0f };
    for (int k = 0; k < 3; ++k) {
        // The inverse of the conversion from reading to degrees, reading / 45.2 - 998.1. For 20
        // degrees it gives 46018; rounding to a whole count costs about 0.01 degrees at most, too
        // little to change the one decimal in the log.
        axes->slider.chips[size_t(k)].temperature = uint32_t(std::lround((celsius[k] + 998.1f) * 45.2f));
        axes->slider.chips[size_t(k)].temperatureFresh = true;
    }
    LogMark mark;
    axes->logSensorTemperatures();
    EXPECT_EQ(mark.count("Sensor temperature is 25.0°C [20.0-30.0]"), 1);
    // Logging uses up the fresh marks. With only the first chip marked again the second call must
    // stay silent, so the count remains 1 from the first.
    axes->slider.chips[0].temperatureFresh = true;
    axes->logSensorTemperatures();
    EXPECT_EQ(mark.count("Sensor temperature is"), 1);
}

// ---- Motor records ---------------------------------------------------------------------------

struct ResetCase {
    gen::Axis axis;
    // Pointers to members let one loop run over the four motor axes. The fields of a row have to
    // belong to the same axis, because the torque and side are checked against what that axis's
    // own record and setting held.
    gen::Motor gen::MemMotors::*record;
    gen::MotorSide gen::MemMotors::*sideSet;
    int32_t gen::MemMotors::*torqueSet;
    int32_t gen::MemPersistent::*torque;
    uint32_t recordEvent;
};

TEST_F(AxisHandlingTest, ResettingAMotorAxisClearsItsRecordButKeepsTheSide)
{
    start();
    const ResetCase cases[] = {
        { Focus, &gen::MemMotors::FocusMotor, &gen::MemMotors::FocusSideSet, &gen::MemMotors::FocusTorqueSet,
          &gen::MemPersistent::FocusTorque, gen::VarFocusMotorChanged },
        { Iris, &gen::MemMotors::IrisMotor, &gen::MemMotors::IrisSideSet, &gen::MemMotors::IrisTorqueSet,
          &gen::MemPersistent::IrisTorque, gen::VarIrisMotorChanged },
        { Zoom, &gen::MemMotors::ZoomMotor, &gen::MemMotors::ZoomSideSet, &gen::MemMotors::ZoomTorqueSet,
          &gen::MemPersistent::ZoomTorque, gen::VarZoomMotorChanged },
        { AUX, &gen::MemMotors::AUXMotor, &gen::MemMotors::AUXSideSet, &gen::MemMotors::AUXTorqueSet,
          &gen::MemPersistent::AUXTorque, gen::VarAUXMotorChanged },
    };
    for (const ResetCase& c : cases) {
        gen::Motor& record = motors.*c.record;
        // Fills every byte with a pattern, so that a field the reset leaves alone still shows it
        // in the byte comparison below. The side is set after the fill, because it is the one
        // field that must survive.
        std::memset(&record, 0x5A, sizeof record);
        record.Side = gen::MotorSide::Right;
        persistent.*c.torque = 77;
        published();

        axes->resetMotorAxis(c.axis);
        gen::Motor expected {};
        expected.Side = gen::MotorSide::Right;
        // These fields do not restart at zero. The two normalized limits of 2 and -1 lie outside
        // the 0 to 1 that the demands run over. A field added to the record with a non-zero start
        // value has to be added here too.
        expected.GearTeethAuto = 1;
        expected.SoftBndUpperNorm = 2.0f;
        expected.SoftBndLowerNorm = -1.0f;
        expected.SkipCalib = gen::SkipCalibration::None;
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0) << uint32_t(c.axis);
        EXPECT_EQ(motors.*c.sideSet, gen::MotorSide::Right);
        // The torque is not part of the cleared record: the reset takes the stored 77 from the
        // persistent setting and requests it again for the motor.
        EXPECT_EQ(motors.*c.torqueSet, 77);
        EXPECT_THAT(publishedIds(), Contains(c.recordEvent)) << uint32_t(c.axis);
    }
    EXPECT_EQ(motors.FocusSkipCalibSet, gen::SkipCalibration::None);
    EXPECT_EQ(motors.FocusGearTeethAutoSet, 1);

    externalDevices.CinefadeAvailable = 1;
    motors.CinefadeConnectNewSet = 1;
    motors.CinefadeMotor.ActPosValid = 1;
    // The filter axis has its record in CinefadeMotor, and its reset also withdraws the device's
    // availability and a pending connect request.
    axes->resetMotorAxis(Filter);
    EXPECT_EQ(externalDevices.CinefadeAvailable, 0);
    EXPECT_EQ(motors.CinefadeConnectNewSet, 0);
    EXPECT_EQ(motors.CinefadeMotor.ActPosValid, 0);
    EXPECT_FLOAT_EQ(motors.CinefadeMotor.SoftBndUpperNorm, 2.0f);
    published();

    LogMark mark;
    motors.ZVJMotor.ActPosValid = 1;
    axes->resetMotorAxis(ZVJ);
    // ZVJ and an unknown axis are logged but change and post nothing. An axis without a name
    // appears in the log as its number.
    axes->resetMotorAxis(gen::Axis(99));
    EXPECT_EQ(motors.ZVJMotor.ActPosValid, 1);
    EXPECT_TRUE(publishedIds().empty());
    EXPECT_EQ(mark.count("reset motor axis: ZVJ"), 1);
    EXPECT_EQ(mark.count("reset motor axis: 99"), 1);
}

} // namespace

namespace {

// A knob sensor out for 0.6 s of every second, for two minutes of the handling's clock: the box
// is raised once and stays, and is taken back once the sensor has answered steadily.
TEST_F(AxisHandlingTest, AKnobSensorThatComesAndGoesRaisesTheBoxOnce)
{
    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::now() };
    // The handling reads its time from here, so two minutes pass without waiting and the intervals
    // are exact. Time stands still except where the test moves it on.
    axes->m_clock = [&] { return now; };
    int raised = 0;
    int withdrawn = 0;
    const auto reading = [&](bool answers) {
        const gen::Message before = guiLocal.MessageShow;
        axes->knob.sensorAnswers = answers;
        axes->sayWhenKnobStops();
        // The message stays in memory between readings, so only a change is counted. Counting each
        // reading that finds the message there would count one box many times.
        if (guiLocal.MessageShow != before) {
            raised += guiLocal.MessageShow == gen::Message::KnobSensorFailed;
            withdrawn += guiLocal.MessageShow == withdrawnMessage(gen::Message::KnobSensorFailed);
        }
        // Each reading stands for 20 ms: 30 failed ones make 0.6 s and 20 answered ones 0.4 s,
        // together one second of the loop below.
        now += std::chrono::milliseconds(20);
    };
    for (int second = 0; second < 120; ++second) {
        for (int read = 0; read < 30; ++read)
            reading(false);
        for (int read = 0; read < 20; ++read)
            reading(true);
    }
    EXPECT_EQ(raised, 1);
    // The 0.4 s of answers in each second are too short to count as steady, so the box stays up
    // through all the gaps. Taking it back in a gap would raise it again a moment later.
    EXPECT_EQ(withdrawn, 0);
    // Steady answers after one more failed read: taken back once they have lasted, not before.
    reading(false);
    // The clock has already moved past the failed read, so this is the time of the first good one.
    // The failed read starts the steady time afresh, whatever good reads came before it.
    const auto steadySince = now;
    // Stops 40 ms short of the steady time, so the check that follows falls just before the box
    // may go. The four reads after it cover 80 ms and carry the clock across the limit.
    while (now - steadySince < AxisHandling::knobSteady - std::chrono::milliseconds(40))
        reading(true);
    EXPECT_EQ(withdrawn, 0);
    for (int read = 0; read < 4; ++read)
        reading(true);
    EXPECT_EQ(withdrawn, 1);
    EXPECT_EQ(raised, 1);
}

} // namespace
