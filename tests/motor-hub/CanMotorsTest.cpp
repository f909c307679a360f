// The CAN manager's motor and axis operations inside the real object on real blocks and the
// real broker: which axis demands are taken and how they are turned, the Filter overlay flags,
// the camera-side paths taken while no bus motor serves an axis, the lens-control link's
// effect on the radio, the force pad handed to a manually calibrated axis, and the distance
// device's step of the tick.

#include "MotorHubWorld.h"

#include "vlinkchannel.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using mhtest::MotorHubWorld;
using Ids = std::vector<uint32_t>;
using namespace std::chrono_literals;

// The motor record of a lens axis (Focus .. Filter).
gen::Motor& motorRecord(gen::MemMotors& m, gen::Axis axis)
{
    gen::Motor* records[] = { &m.FocusMotor, &m.IrisMotor, &m.ZoomMotor, &m.AUXMotor, &m.ZVJMotor, &m.CinefadeMotor };
    return *records[int(axis) - 1];
}

class CanMotorsTest : public MotorHubWorld {
protected:
    void SetUp() override
    {
        withHub = false;
        MotorHubWorld::SetUp();
        build();
        published();
        newLog();
    }

    CanCommunication& can() { return *communication; }

    gen::Motor& record(gen::Axis axis) { return motorRecord(mem<gen::MemMotors>(), axis); }
    void connect(gen::Axis axis, gen::MotorConnection state) { record(axis).ConnectState = state; }

    struct Demand {
        float position;
        float speed;
    };
    Demand demand(gen::Axis axis, float position = 0.3f, float speed = 0.7f)
    {
        can().computeAxisDemand(axis, position, speed);
        return { position, speed };
    }
};

// ---- Demands --------------------------------------------------------------------------------

struct DemandCase {
    const char* name;
    gen::Axis axis;
    gen::MotorConnection connection;
    std::function<void(MotorHubWorld&)> setUp;
    bool taken;        // the input was read: the values may move and the axis's event is posted
    uint32_t event;    // posted when the input is read (0: none to look for)
};

TEST_F(CanMotorsTest, OnlyAxesWhoseMotorIsOnTheCableTakeADemand)
{
    using C = gen::MotorConnection;
    const DemandCase cases[] = {
        { "focus on the modem", gen::Axis::Focus, C::ConnectedToModem, {}, false, gen::VarFocusTargetValueChanged },
        { "focus not connected", gen::Axis::Focus, C::NotConnected, {}, false, gen::VarFocusTargetValueChanged },
        { "focus on the cable", gen::Axis::Focus, C::ConnectedToCable, {}, true, gen::VarFocusTargetValueChanged },
        { "iris on the modem", gen::Axis::Iris, C::ConnectedToModem, {}, false, gen::VarIrisTargetValueChanged },
        { "iris on the cable", gen::Axis::Iris, C::ConnectedToCable, {}, true, gen::VarIrisTargetValueChanged },
        { "zoom on the modem", gen::Axis::Zoom, C::ConnectedToModem, {}, false, gen::VarZoomTargetValueChanged },
        { "zoom on the cable", gen::Axis::Zoom, C::ConnectedToCable, {}, true, gen::VarZoomTargetValueChanged },
        { "AUX on the modem", gen::Axis::AUX, C::ConnectedToModem, {}, false, gen::VarAuxTargetValueChanged },
        { "AUX on the cable", gen::Axis::AUX, C::ConnectedToCable, {}, true, gen::VarAuxTargetValueChanged },
        { "ZVJ without a motor", gen::Axis::ZVJ, C::NotConnected, {}, true, gen::VarZvjTargetValueChanged },
        { "manual stop is no motor axis", gen::Axis::ManualTStop, C::ConnectedToCable, {}, false, 0 },
    };
    for (const DemandCase& c : cases) {
        clearBlocks();
        if (int(c.axis) <= 6)
            connect(c.axis, c.connection);
        const Demand d = demand(c.axis);
        const Ids ids = publishedIds();
        const bool posted = c.event && std::find(ids.begin(), ids.end(), c.event) != ids.end();
        EXPECT_EQ(posted, c.taken) << c.name;
        if (!c.taken) {
            // Nothing read: the values handed in stay as they were.
            EXPECT_EQ(d.position, 0.3f) << c.name;
            EXPECT_EQ(d.speed, 0.7f) << c.name;
        }
    }
}

TEST_F(CanMotorsTest, ZoomIsTurnedOnceMoreWhenAHandInputDrivesIt)
{
    connect(gen::Axis::Zoom, gen::MotorConnection::ConnectedToCable);
    // The sensors held where the test puts them.
    state().axisHandling.knob.overrideActive = true;
    state().axisHandling.knob.overrideValue = 0.2f;
    state().axisHandling.slider.overrideActive = true;
    state().axisHandling.slider.overrideValue = 0.6f;

    // No sensor drives zoom: the demand passes through as it came.
    EXPECT_FLOAT_EQ(demand(gen::Axis::Zoom, 0.3f).position, 0.3f);

    // The knob or the slider on zoom turns it once more.
    state().axisHandling.knobAxis = gen::Axis::Zoom;
    EXPECT_FLOAT_EQ(demand(gen::Axis::Zoom, 0.3f).position, 0.8f);
    state().axisHandling.knobAxis = gen::Axis::Off;
    state().axisHandling.sliderAxis = gen::Axis::Zoom;
    EXPECT_FLOAT_EQ(demand(gen::Axis::Zoom, 0.3f).position, 0.4f);

    // While a lens is programmed only a motor on the bus turns it; there is none here.
    state().axisHandling.sliderAxis = gen::Axis::Off;
    state().axisHandling.knobAxis = gen::Axis::Zoom;
    mem<gen::MemLensProgramming>().LensProgrammingActive = 1;
    EXPECT_FLOAT_EQ(demand(gen::Axis::Zoom, 0.3f).position, 0.2f);
}

TEST_F(CanMotorsTest, TheFilterDemandKeepsTheOverlayAwakeWhileItMoves)
{
    mem<gen::MemDistanceMeasure>().CtmState = gen::CtmStates::Reading;
    mem<gen::MemExternalDevices>().CinefadeAvailable = 1;
    state().filterActivity = CanCommunication::Clock::now() - 5s;

    // Off the cable the filter takes no demand and leaves the stamp alone.
    demand(gen::Axis::Filter, 0.4f, 0.5f);
    can().updateCinefadeGui();
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, 0);

    // On the cable a moving demand stamps the activity; a still one does not.
    connect(gen::Axis::Filter, gen::MotorConnection::ConnectedToCable);
    demand(gen::Axis::Filter, 0.4f, 0.0f);
    can().updateCinefadeGui();
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, 0);
    demand(gen::Axis::Filter, 0.4f, 0.5f);
    can().updateCinefadeGui();
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, 1);
    EXPECT_EQ(publishedIds(), Ids { gen::VarCinefadeShowGuiChanged });
}

// ---- The Filter overlay ---------------------------------------------------------------------

struct OverlayCase {
    const char* name;
    gen::CtmStates distance;
    gen::CinefadeDisplayMode mode;
    bool idle;          // no Filter activity for more than 2 s
    uint8_t available;  // CinefadeAvailable
    uint8_t before;     // CinefadeShowGui before
    uint8_t shown;      // and after
    bool pending;       // the step-pending flag after (it starts cleared here)
};

TEST_F(CanMotorsTest, TheFilterOverlayShowsByDistanceStateModeAndActivity)
{
    using D = gen::CinefadeDisplayMode;
    using S = gen::CtmStates;
    const OverlayCase cases[] = {
        { "no distance: as available", S::NotAvailable, D::Distance, false, 1, 0, 1, false },
        { "no distance, not available", S::OutOfRange, D::Filter, true, 0, 1, 0, false },
        { "filter mode", S::Reading, D::Filter, true, 0, 0, 1, false },
        { "distance mode", S::Reading, D::Distance, false, 1, 1, 0, false },
        { "default, idle", S::Reading, D::Default, true, 1, 1, 0, true },
        { "default, active", S::Reading, D::Default, false, 1, 0, 1, false },
        { "default, active, not available", S::Reading, D::Default, false, 0, 1, 1, false },
    };
    for (const OverlayCase& c : cases) {
        mem<gen::MemDistanceMeasure>().CtmState = c.distance;
        mem<gen::MemPersistent>().CinefadeDisplayModeValue = c.mode;
        mem<gen::MemExternalDevices>().CinefadeAvailable = c.available;
        mem<gen::MemExternalDevices>().CinefadeShowGui = c.before;
        state().cinefadeStepPending = false;
        state().filterActivity = CanCommunication::Clock::now() - (c.idle ? 3s : 0s);
        can().updateCinefadeGui();
        EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, c.shown) << c.name;
        EXPECT_EQ(state().cinefadeStepPending, c.pending) << c.name;
        EXPECT_EQ(countPublished(gen::VarCinefadeShowGuiChanged), c.before != c.shown ? 1 : 0) << c.name;
    }

    // Without a distance reading the pending flag is cleared.
    mem<gen::MemDistanceMeasure>().CtmState = S::NotAvailable;
    state().cinefadeStepPending = true;
    can().updateCinefadeGui();
    EXPECT_FALSE(state().cinefadeStepPending);
}

TEST_F(CanMotorsTest, WithoutAFilterMotorAStepPressChangesNothing)
{
    connect(gen::Axis::Filter, gen::MotorConnection::ConnectedToCable);
    state().filterActivity = CanCommunication::Clock::now() - 5s;
    can().stepCinefade(false);
    EXPECT_TRUE(state().cinefadeStepPending);
    mem<gen::MemDistanceMeasure>().CtmState = gen::CtmStates::Reading;
    can().updateCinefadeGui();
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, 0);
}

struct AreaCase {
    bool inverted;
    float start;
    float end;
    float target;
    bool valid;
};

TEST_F(CanMotorsTest, TheFilterAreaIsValidBetweenItsEndsInTheIrisTablesDirection)
{
    const AreaCase cases[] = {
        { false, 0.8f, 0.2f, 0.5f, true },  { false, 0.8f, 0.2f, 0.8f, true },  { false, 0.8f, 0.2f, 0.2f, true },
        { false, 0.8f, 0.2f, 0.9f, false }, { false, 0.2f, 0.8f, 0.5f, false }, { true, 0.2f, 0.8f, 0.5f, true },
        { true, 0.2f, 0.8f, 0.1f, false },  { true, 0.8f, 0.2f, 0.5f, false },
    };
    gen::MemExternalDevices& devices = mem<gen::MemExternalDevices>();
    devices.CinefadeSet = 1;
    for (const AreaCase& c : cases) {
        mem<gen::MemLens>().LensTableIris.LensTableInverse = c.inverted;
        devices.CinefadeStart = c.start;
        devices.CinefadeEnd = c.end;
        mem<gen::MemDynamic>().IrisTargetValue = c.target;
        const uint8_t before = devices.CinefadeValidArea;
        can().updateCinefadeValidArea();
        EXPECT_EQ(devices.CinefadeValidArea, c.valid ? 1 : 0) << c.inverted << " " << c.start << " " << c.target;
        EXPECT_EQ(countPublished(gen::VarCinefadeValidAreaChanged), before != devices.CinefadeValidArea ? 1 : 0);
    }

    // Without the filter set the flag stays as it is.
    devices.CinefadeSet = 0;
    mem<gen::MemDynamic>().IrisTargetValue = 5.0f;
    const uint8_t kept = devices.CinefadeValidArea;
    can().updateCinefadeValidArea();
    EXPECT_EQ(devices.CinefadeValidArea, kept);
}

// ---- No bus motor: the camera side and the lens-control protocol serve the request -------------

TEST_F(CanMotorsTest, WithoutABusMotorRequestsGoToTheCameraSide)
{
    EXPECT_EQ(can().getControlledVLinkMotor(gen::Axis::Focus), nullptr);
    EXPECT_EQ(can().getConnectedVLinkMotor(gen::Axis::Iris), nullptr);
    EXPECT_EQ(can().getConnectedVLinkMotor(gen::Axis::Off), nullptr);

    // A soft-limit release asks the camera side for the limits again; a capture does not.
    can().handleMotorSoftLimitSetting(true, gen::Axis::Focus);
    EXPECT_EQ(state().unified.requestFlags() & (1u << 5), 0u);
    can().handleMotorSoftLimitSetting(false, gen::Axis::Focus);
    EXPECT_NE(state().unified.requestFlags() & (1u << 5), 0u);

    // An AUX calibration goes to the AUX part of the camera link (item 2); another axis's
    // calibration has nowhere to go.
    SharedRadioParts& parts = state().unified.radioParts();
    const int auxPart = SharedRadioParts::partOfAxis(int(gen::Axis::AUX));
    can().startCalibration(gen::Axis::Focus);
    EXPECT_FALSE(parts.testPartItem(auxPart, 3));
    can().startCalibration(gen::Axis::AUX);
    EXPECT_TRUE(parts.testPartItem(auxPart, 3));
    EXPECT_EQ(newLog().find("Calibrating"), std::string::npos);

    // AUX torque goes to the AUX part too (item 4).
    can().setTorque(gen::Axis::AUX, 3);
    EXPECT_TRUE(parts.testPartItem(auxPart, 5));
}

// ---- Manual calibration from the camera side: the force pad drives the calibrated axis ----------

TEST_F(CanMotorsTest, AManualCalibrationHandsTheForcePadToItsAxisAndBack)
{
    struct Case {
        const char* name;
        gen::Axis calibrated;
        gen::Axis knob;  // the knob's axis after the calibration
    };
    const Case cases[] = {
        { "an axis the knob drives", gen::Axis::Focus, gen::Axis::Focus },
        { "an axis no element drives", gen::Axis::Iris, gen::Axis::Focus },
    };
    gen::MemPersistent& settings = mem<gen::MemPersistent>();
    ManualCalibration& calibration = state().unified.radioParts().manualCalibration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.KnobAssignment = gen::Axis::Focus;
        settings.SliderAssignment = gen::Axis::Off;
        settings.ForcePadAssignment = gen::Axis::Zoom;
        state().axisHandling.init();
        published();

        state().unified.radioParts().startManualCalibration(int(c.calibrated));
        EXPECT_EQ(settings.ForcePadAssignment, c.calibrated);
        EXPECT_EQ(countPublished(gen::VarForcePadAssignmentChanged), 1);
        // The CAN manager's own axis handling takes the new assignment from the broker.
        EXPECT_TRUE(mhtest::eventually([&] {
            pump();
            return state().axisHandling.forcePadAxis == c.calibrated;
        }));

        calibration.stop();
        EXPECT_TRUE(mhtest::eventually([&] {
            pump();
            return state().axisHandling.forcePadAxis == gen::Axis::Zoom;
        }));
        EXPECT_EQ(settings.ForcePadAssignment, gen::Axis::Zoom);
        EXPECT_EQ(settings.KnobAssignment, c.knob);
        EXPECT_EQ(settings.SliderAssignment, gen::Axis::Off);
    }
}

// ---- Motor side and removal -----------------------------------------------------------------

TEST_F(CanMotorsTest, TheMotorSideOfAnAxisIsItsSideSetting)
{
    gen::MemMotors& m = mem<gen::MemMotors>();
    m.FocusSideSet = gen::MotorSide::Left;
    m.IrisSideSet = gen::MotorSide::Right;
    m.ZoomSideSet = gen::MotorSide::Left;
    m.AUXSideSet = gen::MotorSide::Left;
    m.CinefadeSideSet = gen::MotorSide::Left;
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::Focus), VLinkDataTypes::Left);
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::Iris), VLinkDataTypes::Right);
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::Zoom), VLinkDataTypes::Left);
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::AUX), VLinkDataTypes::Left);
    // The other axes have no side of their own.
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::Filter), VLinkDataTypes::Right);
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::ZVJ), VLinkDataTypes::Right);
    EXPECT_EQ(can().motorSideOf(VLinkDataTypes::None), VLinkDataTypes::Right);
}

struct RemovalCase {
    VLinkDataTypes::Axis axis;
    gen::MotorConnection connection;
    bool reset;
};

TEST_F(CanMotorsTest, AMotorLeavingTheBusResetsItsAxisOnlyWhenItWasOnTheCable)
{
    using C = gen::MotorConnection;
    const uint32_t recordEvents[] = { 0, gen::VarFocusMotorChanged, gen::VarIrisMotorChanged, gen::VarZoomMotorChanged,
                                      gen::VarAUXMotorChanged, gen::VarZVJMotorChanged, gen::VarCinefadeMotorChanged };
    const RemovalCase cases[] = {
        { VLinkDataTypes::Focus, C::ConnectedToCable, true }, { VLinkDataTypes::Focus, C::ConnectedToModem, false },
        { VLinkDataTypes::Iris, C::ConnectedToCable, true },  { VLinkDataTypes::Iris, C::NotConnected, false },
        { VLinkDataTypes::Zoom, C::ConnectedToCable, true },  { VLinkDataTypes::AUX, C::ConnectedToModem, false },
        { VLinkDataTypes::Filter, C::ConnectedToCable, true }, { VLinkDataTypes::Filter, C::ConnectedToModem, false },
        { VLinkDataTypes::ZVJ, C::ConnectedToModem, true },
    };
    for (const RemovalCase& c : cases) {
        const gen::Axis axis = gen::Axis(int(c.axis));
        connect(axis, c.connection);
        record(axis).ActPosition = 1234;
        state().filterRange = 0x55;
        newLog();
        can().resetAxisOnRemoval(c.axis);
        const bool reset = newLog().find("reset motor axis") != std::string::npos;
        EXPECT_EQ(reset, c.reset) << int(c.axis) << " " << int(c.connection);
        // The lens motors' records are cleared with their events; ZVJ keeps no record of its own.
        if (c.axis != VLinkDataTypes::ZVJ) {
            EXPECT_EQ(record(axis).ActPosition, c.reset ? 0 : 1234) << int(c.axis);
            EXPECT_EQ(countPublished(recordEvents[int(c.axis)]), c.reset ? 1 : 0) << int(c.axis);
        }
        published();
        // Iris and Filter share the filter's range word, which goes with either.
        const bool rangeCleared = c.reset && (c.axis == VLinkDataTypes::Iris || c.axis == VLinkDataTypes::Filter);
        EXPECT_EQ(state().filterRange, rangeCleared ? 0 : 0x55) << int(c.axis);
    }
    can().resetAxisOnRemoval(VLinkDataTypes::None);
    EXPECT_EQ(publishedIds(), Ids {});
}

// ---- The lens-control link and the radio ----------------------------------------------------

TEST_F(CanMotorsTest, ACableLinkSwitchesTheRadioOffWhileALensMotorIsOnTheModem)
{
    mem<gen::MemStatic>().EnableRadioPower = 1;
    record(gen::Axis::AUX).ActPosition = 77;
    mem<gen::MemExternalDevices>().CinefadeAvailable = 1;

    // No motor on the modem: the radio stays.
    can().disableRadioForCable();
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 1);
    EXPECT_EQ(publishedIds(), Ids {});

    connect(gen::Axis::Iris, gen::MotorConnection::ConnectedToModem);
    can().disableRadioForCable();
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 0);
    EXPECT_NE(newLog().find("Cable connected -> disable Radio"), std::string::npos);
    // AUX and the filter lose their radio motors, as the camera link does not provide them.
    EXPECT_EQ(record(gen::Axis::AUX).ActPosition, 0);
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeAvailable, 0);
    EXPECT_EQ(countPublished(gen::VarEnableRadioPowerChanged), 1);

    // Already off: nothing is logged or posted again.
    can().disableRadioForCable();
    EXPECT_EQ(newLog().find("disable Radio"), std::string::npos);
    EXPECT_EQ(publishedIds(), Ids {});
}

TEST_F(CanMotorsTest, AMasterOnTheLensControlLinkMakesTheUnitItsSlave)
{
    can().onQmtLinkState();
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::Unknown);

    mem<gen::MemStatic>().EnableRadioPower = 1;
    connect(gen::Axis::Focus, gen::MotorConnection::ConnectedToModem);
    // A master announces itself in its period.
    const uint8_t announce[8] {};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(state().qmt.receive(531u << 5, announce, sizeof announce, false));
    ASSERT_TRUE(state().qmt.isMasterDetected());
    published();
    can().onQmtLinkState();
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::QmtSlave);
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 0);
    EXPECT_EQ(countPublished(gen::VarCanConnectStateChanged), 1);

    // Heard again: nothing changes.
    can().onQmtLinkState();
    EXPECT_EQ(publishedIds(), Ids {});
}

// ---- The slider's own axis ------------------------------------------------------------------

TEST_F(CanMotorsTest, TheSliderOnIrisIsReadUnlessTheRadioServesIris)
{
    struct Case {
        const char* name;
        gen::MotorConnection iris;
        uint8_t radioPower;
        gen::ModemType modem;
        bool read;
    };
    const Case cases[] = {
        { "iris on the cable", gen::MotorConnection::ConnectedToCable, 0, gen::ModemType::Unknown, true },
        { "radio on without a modem", gen::MotorConnection::NotConnected, 1, gen::ModemType::Unknown, true },
        { "iris on the modem", gen::MotorConnection::ConnectedToModem, 0, gen::ModemType::Unknown, false },
        { "radio on with a modem", gen::MotorConnection::NotConnected, 1, gen::ModemType::Telx, false },
    };
    state().axisHandling.slider.overrideActive = true;
    state().axisHandling.slider.overrideValue = 0.5f;
    state().axisHandling.sliderAxis = gen::Axis::Iris;
    for (const Case& c : cases) {
        connect(gen::Axis::Iris, c.iris);
        mem<gen::MemPersistent>().RadioPower = c.radioPower;
        mem<gen::MemStatic>().ModemType = c.modem;
        mem<gen::MemDynamic>().IrisTargetValue = -1.0f;
        can().refreshSliderAxisInput();
        EXPECT_EQ(mem<gen::MemDynamic>().IrisTargetValue != -1.0f, c.read) << c.name;
        published();
    }
}

// ---- The distance device's step of the tick -------------------------------------------------

TEST_F(CanMotorsTest, TheTickFeedsTheZvjChannelAndPollsTheDeviceEvery200Ms)
{
    static const std::string name = "Hand unit";
    state().busManager.init("500", 134, "3.1.7", &name);
    AxisHandling& axes = state().axisHandling;
    axes.slider.overrideActive = true;
    axes.slider.overrideValue = 0.25f;
    axes.sliderAxis = gen::Axis::ZVJ;
    const auto stale = CanCommunication::Clock::now() - std::chrono::seconds(1);

    // Without a channel the slider is not read for ZVJ.
    state().focusbugCycle = CanCommunication::Clock::now();
    can().focusbugTick();
    EXPECT_EQ(countPublished(gen::VarZvjTargetValueChanged), 0);

    const uint8_t channel = vlink_chan_add(49, 33);
    ASSERT_NE(channel, VLinkNoChannel);
    state().focusbug.channelA = channel;
    can().focusbugTick();
    EXPECT_FLOAT_EQ(mem<gen::MemDistanceMeasure>().ZvjTargetValue, 0.25f);
    EXPECT_EQ(vlink_chan(channel)->lastValue, 49151);  // (1 - 0.25) * 65535

    // In service mode the channel keeps its value and the slider is left alone.
    mem<gen::MemServiceMode>().ServiceModeEnabled = 1;
    axes.slider.overrideValue = 0.5f;
    can().focusbugTick();
    EXPECT_FLOAT_EQ(mem<gen::MemDistanceMeasure>().ZvjTargetValue, 0.25f);
    EXPECT_EQ(vlink_chan(channel)->lastValue, 49151);
    mem<gen::MemServiceMode>().ServiceModeEnabled = 0;

    // The device is polled once the last poll is 200 ms old: here it finds no device, takes
    // the channel away and clears the distance state; right after, it is not polled again.
    mem<gen::MemDistanceMeasure>().ZvjSource = gen::ZvjSources::VLink;
    state().focusbugCycle = stale;
    can().focusbugTick();
    EXPECT_EQ(mem<gen::MemDistanceMeasure>().ZvjSource, gen::ZvjSources::None);
    EXPECT_EQ(state().focusbug.channelA, -1);
    EXPECT_EQ(vlink_chan(channel), nullptr);
    mem<gen::MemDistanceMeasure>().ZvjSource = gen::ZvjSources::VLink;
    can().focusbugTick();
    EXPECT_EQ(mem<gen::MemDistanceMeasure>().ZvjSource, gen::ZvjSources::VLink);
}

} // namespace
