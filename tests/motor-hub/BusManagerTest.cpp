// The CAN manager's bus manager inside the real CAN manager object on real blocks: the knob
// limit taught with two presses and stretched over the whole axis, and the drive modes the
// force pad and a position input on the filter ask for.

#include "MotorHubWorld.h"

#include "axdrive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using mhtest::MotorHubWorld;

// Drive numbers as controlAxis takes them. They are not consecutive: the filter's is 6.
constexpr int FocusDrive = 0;
constexpr int IrisDrive = 1;
constexpr int FilterDrive = 6;

class BusManagerTest : public MotorHubWorld {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that the setting is already in place when the world is
        // prepared.
        withHub = false;
        MotorHubWorld::SetUp();
        build();
        // The sensor behind every axis is a value the test turns.
        bus().axisInputHook = [this](VLinkDataTypes::Axis, float& position, float&) { position = knob; };
        // Both hooks read the same member at the moment of the call, so a taught point and a later
        // demand come from one sensor value.
        bus().knobValueHook = [this] { return knob; };
    }

    VLinkManager& bus() { return state().busManager; }

    // The setting is written first because setKnobAssignment takes no argument and has to find the
    // axis in memory.
    void assignKnob(gen::Axis axis)
    {
        mem<gen::MemPersistent>().KnobAssignment = axis;
        state().axisHandling.setKnobAssignment();
    }

    // Turns the knob to the value and takes it as a limit point; the result is the bus manager's
    // own answer.
    bool press(float value)
    {
        knob = value;
        return bus().setKnobLimitPoint();
    }

    // The demand a drive is handed for a knob at `value`.
    float demandAt(int drive, float value)
    {
        // The knob is set before the call, since controlAxis fetches it through the input hook.
        // The demand starts at zero each time, and the mode that comes back is dropped.
        knob = value;
        float demand = 0.0f;
        int mode = VLinkControlPosition;
        bus().controlAxis(drive, demand, mode);
        return demand;
    }

    float knob { 0.0f };
};

// Two taught points in the order they are pressed, and the demands expected afterwards.
struct KnobLimitCase {
    const char* name;
    float first;
    float second;
    // Knob value to the demand the knob's drive receives.
    std::vector<std::pair<float, float>> demands;
};

void PrintTo(const KnobLimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class KnobLimitTest : public BusManagerTest, public testing::WithParamInterface<KnobLimitCase> {};

TEST_P(KnobLimitTest, TwoPressesSpanTheAxisBetweenThem)
{
    const KnobLimitCase& c = GetParam();
    assignKnob(gen::Axis::Focus);
    EXPECT_TRUE(press(c.first));
    EXPECT_TRUE(bus().knobLimit().firstPointTaken);
    // True means that the press was handled, not that a limit came of it: the pair only 0.005
    // apart passes here too.
    EXPECT_TRUE(press(c.second));
    EXPECT_FALSE(bus().knobLimit().firstPointTaken);
    // Teaching does not switch the limit on, so the test does it by hand.
    bus().knobLimit().active = true;
    for (const auto& [value, expected] : c.demands)
        EXPECT_NEAR(demandAt(FocusDrive, value), expected, 1e-5f) << "knob at " << value;
    // The limit belongs to the knob: the iris, driven by another sensor, keeps its demand.
    EXPECT_NEAR(demandAt(IrisDrive, 0.2f), 0.2f, 1e-6f);
}

// Between the points the demand is (knob - 0.30) / (0.70 - 0.30): 0.40 gives 0.10 / 0.40 = 0.25.
// Values outside them are held at 0 or 1.
const std::vector<std::pair<float, float>> fullRange = {
    { 0.0f, 0.0f }, { 0.29f, 0.0f }, { 0.30f, 0.0f }, { 0.40f, 0.25f }, { 0.50f, 0.5f },
    { 0.70f, 1.0f }, { 0.71f, 1.0f }, { 1.0f, 1.0f },
};

// The first two cases share one table because the order of the presses must not matter: the lower
// point always becomes the zero end.
INSTANTIATE_TEST_SUITE_P(Presses, KnobLimitTest,
    testing::Values(KnobLimitCase { "LowThenHigh", 0.30f, 0.70f, fullRange },
        KnobLimitCase { "HighThenLow", 0.70f, 0.30f, fullRange },
        // Points closer than a hundredth are discarded: the knob keeps its own range.
        KnobLimitCase { "TooClose", 0.500f, 0.505f, { { 0.2f, 0.2f }, { 0.502f, 0.502f }, { 0.9f, 0.9f } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusManagerTest, TheKnobLimitHoldsOnlyWhileActiveAndValid)
{
    assignKnob(gen::Axis::Focus);
    press(0.30f);
    press(0.70f);
    EXPECT_TRUE(bus().knobLimit().valid);
    // The middle maps to itself with or without the limit, (0.5 - 0.3) / 0.4 = 0.5, so only the
    // checks at 0.2 tell the two apart.
    EXPECT_NEAR(demandAt(FocusDrive, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(demandAt(FocusDrive, 0.2f), 0.2f, 1e-6f) << "not active yet";
    bus().knobLimit().active = true;
    // 0.2 lies below the lower point 0.30 and is held at zero.
    EXPECT_NEAR(demandAt(FocusDrive, 0.2f), 0.0f, 1e-6f);
    // A new first press drops the old limit until the second one comes.
    press(0.10f);
    EXPECT_FALSE(bus().knobLimit().valid);
    // The active flag was never taken back by the test; without a valid pair the knob's raw value
    // passes through all the same.
    EXPECT_NEAR(demandAt(FocusDrive, 0.2f), 0.2f, 1e-6f);
}

TEST_F(BusManagerTest, ADriveResetAbortsTheTeachingAndThePressAfterItStartsOver)
{
    assignKnob(gen::Axis::Focus);
    press(0.30f);
    // Comes while the first point is taken and the second is still awaited.
    bus().requestDriveReset();
    EXPECT_TRUE(press(0.90f)) << "the press that meets the abort only clears it";
    EXPECT_FALSE(bus().knobLimit().firstPointTaken);
    EXPECT_FALSE(bus().knobLimit().valid);
    press(0.40f);
    press(0.80f);
    bus().knobLimit().active = true;
    // The new pair alone counts: (0.6 - 0.4) / (0.8 - 0.4) = 0.5.
    EXPECT_NEAR(demandAt(FocusDrive, 0.6f), 0.5f, 1e-5f);
    // Shows that the aborted 0.30 is gone: as the lower end it would give (0.35 - 0.30) / 0.50 =
    // 0.1 here instead of zero.
    EXPECT_NEAR(demandAt(FocusDrive, 0.35f), 0.0f, 1e-6f);
}

TEST_F(BusManagerTest, NoKnobValueNoPress)
{
    // An empty hook is an accepted state for teaching: the press is refused and no point is kept.
    bus().knobValueHook = nullptr;
    EXPECT_FALSE(bus().setKnobLimitPoint());
    EXPECT_FALSE(bus().knobLimit().firstPointTaken);
}

// The axis each of the three inputs is assigned to, the drive asked about, and its mode before and
// after controlAxis.
struct ModeCase {
    const char* name;
    gen::Axis knob;
    gen::Axis slider;
    gen::Axis forcePad;
    int drive;
    int modeIn;
    int modeOut;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DriveModeTest : public BusManagerTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DriveModeTest, TheDriveGetsTheModeOfItsInput)
{
    const ModeCase& c = GetParam();
    gen::MemPersistent& settings = mem<gen::MemPersistent>();
    // All three assignments are written in every case, so none is left at a value the case does
    // not name.
    settings.KnobAssignment = c.knob;
    settings.SliderAssignment = c.slider;
    settings.ForcePadAssignment = c.forcePad;
    knob = 0.25f;
    float demand = 0.0f;
    int mode = c.modeIn;
    bus().controlAxis(c.drive, demand, mode);
    EXPECT_EQ(mode, c.modeOut);
    // The demand started at zero, so 0.25 can only have come through the input hook; the choice of
    // mode does not alter it.
    EXPECT_FLOAT_EQ(demand, 0.25f);
}

constexpr gen::Axis Off = gen::Axis::Off;

// Where the mode must change, the case starts from the opposite one, so a drive left untouched
// would fail. The cases that start and end alike check that an input on another axis has no
// influence.
INSTANTIATE_TEST_SUITE_P(Inputs, DriveModeTest,
    testing::Values(
        ModeCase { "ForcePadOnIrisDrivesBySpeed", Off, Off, gen::Axis::Iris, IrisDrive, VLinkControlPosition,
            VLinkControlSpeed },
        ModeCase { "ForcePadElsewhereLeavesIris", Off, Off, gen::Axis::Focus, IrisDrive, VLinkControlPosition,
            VLinkControlPosition },
        ModeCase { "ForcePadOnFilter", Off, Off, gen::Axis::Filter, FilterDrive, VLinkControlPosition,
            VLinkControlSpeed },
        ModeCase { "SliderOnFilterDrivesByPosition", Off, gen::Axis::Filter, Off, FilterDrive, VLinkControlSpeed,
            VLinkControlPosition },
        ModeCase { "KnobOnFilterDrivesByPosition", gen::Axis::Filter, Off, Off, FilterDrive, VLinkControlSpeed,
            VLinkControlPosition },
        ModeCase { "SliderOnFilterLeavesFocus", Off, gen::Axis::Filter, Off, FocusDrive, VLinkControlSpeed,
            VLinkControlSpeed },
        ModeCase { "NothingOnFilter", gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom, FilterDrive,
            VLinkControlSpeed, VLinkControlSpeed }),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the knob's hook, this one is called without a check, and calling an empty std::function
// throws. A missing sensor source therefore never passes as a demand of zero.
TEST_F(BusManagerTest, AnAxisWithoutItsInputHookIsAnError)
{
    bus().axisInputHook = nullptr;
    float demand = 0.0f;
    int mode = VLinkControlPosition;
    EXPECT_THROW(bus().controlAxis(FocusDrive, demand, mode), std::bad_function_call);
}

} // namespace
