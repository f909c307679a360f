// The CAN manager's answers to the events other programs post: each test stores a variable in
// shared memory and posts its event through the real broker as the GUI would, then checks what
// the CAN manager's object made of it: shared variables, the events it posted, its sensors,
// the bus wrapper and the camera protocol's state, the frames on the bus.

#include "MotorHubWorld.h"

#include "Host.h"
#include "StartupContext.h"
#include "UpdateFileWriter.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <set>
#include <string>
#include <vector>

using namespace gen;

namespace {

// The GUI's records carry this in b, so that a test can tell them from the object's own.
constexpr int32_t guiTag = 0x677569;
// The test's own marks through the object's connection carry this and above in b.
constexpr int32_t settleBase = 0x5e7700;

// Each test plays both ends of one conversation: recorderConnection() sends as another program
// would, and the object's own connection delivers what the broker passes on. A test writes the
// variable first, then posts with gui(), and only then reads the results, because the object looks
// at shared memory when the event reaches it. Values left in memory or posts left uncollected
// carry over into the next step of the same test.
class CanEventsTest : public mhtest::MotorHubWorld {
protected:
    void SetUp() override
    {
        MotorHubWorld::SetUp();
        // A fatal assertion in the base SetUp ends only that function, not this one. Without the
        // check the rest would run on a world that was not set up.
        if (HasFatalFailure())
            return;
        build();
        // The target has to be set before the relay becomes the handler, since handleEvent() calls
        // through it without looking for null.
        relay.target = communication.get();
        getServerConnection()->handler = &relay;
        // Both results are dropped on purpose: they take away what building the object posted and
        // logged, so that the first ownPosts() or newLog() of a test shows only the test's own
        // effects.
        published();
        newLog();
    }

    // Everything the object's broker connection hands over, passed on to the object.
    struct Relay final : ServerConnection::EventHandler {
        // Not owned: SetUp points it at the object held by the fixture's communication pointer.
        CanCommunication* target { nullptr };
        // Grows for the whole test and is not emptied, because relayTaken is an index into it and
        // settle() compares its size before and after a round.
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override
        {
            // The record is kept and then handled within the same call. awaitRecord() searches the
            // list only between two waits, so when it finds a record the object has already
            // finished with it.
            records.push_back(record);
            target->handleEvent(record);
        }
    };

    // Posts the event as another program would and runs the object's loop until it has had it.
    void gui(uint32_t id)
    {
        // The variable the event speaks of must be stored before this call. The event must also be
        // one the object subscribes to; any other is not handed over, and the wait below ends in a
        // failure.
        recorderConnection().send(Notify { id, 0, guiTag });
        awaitRecord(Notify { id, 0, guiTag });
    }

    // Runs the loop until the object's connection has handed over the record (bounded).
    void awaitRecord(const Notify& record)
    {
        // The list is searched before each wait, so a record that came in during an earlier call
        // is found without running the loop again. The bound turns an event that does not arrive
        // into a test failure instead of a hang.
        for (int round = 0; round < 400; ++round) {
            // Equal records are common, since every gui() call for one id sends the same three
            // values. Starting the search behind the last match makes each call need a fresh
            // arrival: a match at index 7 sets relayTaken to 8, and the next call looks from index
            // 8 on. It also means that records passed over, say at index 5, can no longer be
            // awaited, so waits must follow the order of arrival.
            const auto at = std::find(relay.records.begin() + long(relayTaken), relay.records.end(), record);
            if (at != relay.records.end()) {
                relayTaken = size_t(at - relay.records.begin()) + 1;
                return;
            }
            getEventPoll()->wait(50, true);
        }
        ADD_FAILURE() << "the object never received event " << record.id;
    }

    // The object's own change event coming back to it through the broker.
    void awaitOwn(uint32_t id) { awaitRecord(Notify { id, 0, 0 }); }

    // Runs the loop until the object's own events have all come back and caused nothing more:
    // a record of no effect sent through its own connection reaches it after everything it
    // posted before, so a round in which only that record arrives ends the chain.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            const size_t before = relay.records.size();
            // The number makes each mark unique, the first being settleBase + 1, so an earlier
            // mark cannot be taken for this one. The filter's limit event serves because it is
            // subscribed, and therefore delivered, but the object does not act on it.
            const Notify mark { VarSetMotorLimitFilterChanged, 0, settleBase + ++settleMarks };
            getServerConnection()->send(mark);
            awaitRecord(mark);
            // With 12 records before the round, 13 afterwards means that only the mark came in. At
            // 14 one of the object's own events came with it and may have led to further posts, so
            // another round has to follow.
            if (relay.records.size() == before + 1)
                return;
        }
        ADD_FAILURE() << "the object's events never came to rest";
    }

    // The events the object posted since the last call, without the GUI's.
    std::vector<uint32_t> ownPosts()
    {
        // Reading the posts also uses them up, so a test that checks several things about one step
        // must keep the returned list. Several tests call this only to discard what a preparation
        // step posted. The object's own events carry 0 in b, which is below both of the test's
        // marks.
        std::vector<uint32_t> ids;
        for (const Notify& record : published())
            if (record.b != guiTag && record.b < settleBase)
                ids.push_back(record.id);
        return ids;
    }

    static int count(const std::vector<uint32_t>& ids, uint32_t id) { return int(std::count(ids.begin(), ids.end(), id)); }

    // These give references to the shared records themselves, not copies: an assignment through
    // them is what the object reads at the next event, and a check through them sees what the
    // object wrote.
    MemPersistent& persistent() { return mem<MemPersistent>(); }
    MemDynamic& dynamic() { return mem<MemDynamic>(); }
    MemMotors& motors() { return mem<MemMotors>(); }
    MemCamera& camera() { return mem<MemCamera>(); }
    MemExternalDevices& devices() { return mem<MemExternalDevices>(); }

    CanCommunication& object() { return *communication; }

    Relay relay;
    // Index of the first entry in relay.records that no awaitRecord() call has matched or passed
    // over yet.
    size_t relayTaken { 0 };
    int32_t settleMarks { 0 };
};

// ---- Subscriptions ---------------------------------------------------------------------------

TEST_F(CanEventsTest, TheBrokerHandsOverExactlyTheListedEventsInTheirOrder)
{
    const std::vector<uint32_t>& listed = CanCommunication::subscribedEvents();
    // Fatal, because front(), the second entry and back() are read below and would be undefined on
    // a list that is too short. The exact number makes every addition to or removal from the
    // subscriptions show up here.
    ASSERT_EQ(listed.size(), 151u);
    EXPECT_EQ(std::set<uint32_t>(listed.begin(), listed.end()).size(), listed.size()) << "an event listed twice";
    EXPECT_EQ(listed.front(), VarVLinkUpdateStartChanged);
    EXPECT_EQ(listed[1], VarVLinkUpdateFileNameChanged);
    EXPECT_EQ(listed.back(), VarCinefadeSafeAreaToggleChanged);

    // Every id once, in descending order, so that the order the object sees is not the list's
    // by accident. With every variable zero no row changes anything; the sensor calibrations
    // count as running, so that none is read back from the hardware information.
    MemServiceMode& service = mem<MemServiceMode>();
    service.ServiceModeCalibKnob = service.ServiceModeCalibKnobLin = 1;
    service.ServiceModeCalibSlider = service.ServiceModeCalibForcePad = 1;
    // Differs from the 0 of the object's own events, so anything the object posts during the sweep
    // is kept out of the comparison.
    const int32_t tag = 0x5ab;
    // Ids up to and including CalibAllMotor are not posted. As the complete list is expected back,
    // the test also fails if a subscribed id lies in that range.
    for (uint32_t id = Notify::idCount - 1; id > CalibAllMotor; --id)
        recorderConnection().send(Notify { id, 0, tag });
    // This closing record travels the same connection behind the whole sweep, so its arrival means
    // that each earlier one was either delivered or held back by the broker. It uses a subscribed
    // id, as it would not arrive otherwise, and tag + 1 keeps it out of the collected ids.
    recorderConnection().send(Notify { VarVLinkUpdateStartChanged, 0, tag + 1 });
    awaitRecord(Notify { VarVLinkUpdateStartChanged, 0, tag + 1 });

    std::vector<uint32_t> received;
    for (const Notify& record : relay.records)
        if (record.b == tag)
            received.push_back(record.id);
    std::vector<uint32_t> expected = listed;
    // Sorting through reverse iterators gives descending order, the order in which the ids were
    // sent.
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(received, expected);
}

// ---- Sensors ---------------------------------------------------------------------------------

TEST_F(CanEventsTest, AReverseSettingTurnsItsSensorAndTheLensTableInversion)
{
    // Pointers to members let one loop body serve all three sensors: reverse and inverted select
    // fields of the persistent record, flag a field of the sensor. A row pairs each sensor with
    // the lens table that has to turn with it: knob with focus, slider with iris, force pad with
    // zoom.
    struct Case {
        const char* name;
        uint8_t MemPersistent::*reverse;
        uint32_t event;
        uint8_t MemPersistent::*inverted;
        uint32_t invertedEvent;
        bool SensorIFace::*flag;
        SensorIFace* sensor;
    };
    AxisHandling& axes = state().axisHandling;
    const Case cases[] = {
        { "knob", &MemPersistent::KnobReverse, VarKnobReverseChanged, &MemPersistent::FocusTableInverted,
          VarFocusTableInvertedChanged, &SensorIFace::reversed, &axes.knob },
        { "slider", &MemPersistent::SliderReverse, VarSliderReverseChanged, &MemPersistent::IrisTableInverted,
          VarIrisTableInvertedChanged, &SensorIFace::reversed, &axes.slider },
        { "force pad", &MemPersistent::ForcePadReverse, VarForcePadReverseChanged, &MemPersistent::ZoomTableInverted,
          VarZoomTableInvertedChanged, &SensorIFace::reversed, &axes.forcePad },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        persistent().*c.reverse = 1;
        gui(c.event);
        EXPECT_TRUE(c.sensor->*c.flag);
        EXPECT_EQ(persistent().*c.inverted, 1);
        // The whole list is compared, so the inversion of the lens table is the one change
        // announced; turning the sensor itself posts nothing.
        EXPECT_EQ(ownPosts(), std::vector<uint32_t> { c.invertedEvent });

        // The same setting again changes nothing and posts nothing.
        gui(c.event);
        EXPECT_TRUE(ownPosts().empty());

        // The way back is checked as well, because an implementation that toggled on each event,
        // or only ever set the flag, would pass the first half.
        persistent().*c.reverse = 0;
        gui(c.event);
        EXPECT_FALSE(c.sensor->*c.flag);
        EXPECT_EQ(persistent().*c.inverted, 0);
        EXPECT_EQ(ownPosts(), std::vector<uint32_t> { c.invertedEvent });
    }
}

TEST_F(CanEventsTest, TheSliderOnZvjKeepsItsDirectionWhileTheIrisTableFollowsTheSetting)
{
    persistent().SliderAssignment = Axis::ZVJ;
    gui(VarSliderAssignmentChanged);
    ASSERT_EQ(state().axisHandling.sliderAxis, Axis::ZVJ);
    // Discards what the new assignment posted, so that the count at the end of the test covers the
    // reverse setting alone.
    ownPosts();

    persistent().SliderReverse = 1;
    gui(VarSliderReverseChanged);
    // The setting is 1 and yet the sensor stays unreversed, while the iris table is inverted as
    // for any other assignment. The two effects of one event therefore have to be decided
    // separately.
    EXPECT_FALSE(state().axisHandling.slider.reversed);
    EXPECT_EQ(persistent().IrisTableInverted, 1);
    EXPECT_EQ(count(ownPosts(), VarIrisTableInvertedChanged), 1);
}

TEST_F(CanEventsTest, LocksHoldTheSensorOfTheirAxisAndTheButtonLockHoldsAll)
{
    // Each sensor gets an axis of its own, so a lock that shows up on the wrong sensor cannot be
    // hidden by two sensors sharing an axis.
    persistent().KnobAssignment = Axis::Focus;
    persistent().SliderAssignment = Axis::Iris;
    persistent().ForcePadAssignment = Axis::Zoom;
    gui(VarKnobAssignmentChanged);
    gui(VarSliderAssignmentChanged);
    gui(VarForcePadAssignmentChanged);
    AxisHandling& axes = state().axisHandling;
    ASSERT_EQ(axes.knobAxis, Axis::Focus);
    ASSERT_EQ(axes.sliderAxis, Axis::Iris);
    ASSERT_EQ(axes.forcePadAxis, Axis::Zoom);

    struct Case {
        const char* name;
        uint8_t knobLock, sliderLock, forcePadLock, buttonsLocked;
        uint32_t event;
        bool knob, slider, forcePad;
    };
    // The rows build on each other and are not reset in between: the second releases what the
    // first locked. The last one has ButtonsLocked back at 0 with only the slider's lock set, and
    // expects knob and force pad to come free. The button lock's event must thus work out all
    // three sensors again from their single locks and not just release them all.
    const Case cases[] = {
        { "knob lock", 1, 0, 0, 0, VarKnobLockChanged, true, false, false },
        { "knob unlocked", 0, 0, 0, 0, VarKnobLockChanged, false, false, false },
        { "slider lock", 0, 1, 0, 0, VarSliderLockChanged, false, true, false },
        { "force pad lock", 0, 1, 1, 0, VarForcePadLockChanged, false, true, true },
        { "buttons locked", 0, 0, 0, 1, VarButtonsLockedChanged, true, true, true },
        { "buttons free, slider lock kept", 0, 1, 0, 0, VarButtonsLockedChanged, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        persistent().KnobLock = c.knobLock;
        persistent().SliderLock = c.sliderLock;
        persistent().ForcePadLock = c.forcePadLock;
        persistent().ButtonsLocked = c.buttonsLocked;
        gui(c.event);
        EXPECT_EQ(axes.knob.locked, c.knob);
        EXPECT_EQ(axes.slider.locked, c.slider);
        EXPECT_EQ(axes.forcePad.locked, c.forcePad);
    }
}

TEST_F(CanEventsTest, TestAutomationOverridesTheSensorReadings)
{
    MemTestautomation& manual = mem<MemTestautomation>();
    AxisHandling& axes = state().axisHandling;

    manual.ManualKnobValue = 0.25f;
    gui(VarManualKnobValueChanged);
    // The value alone does not override; it waits in shared memory. When the enable event comes
    // next, the object picks up the 0.25 stored here although no new value event was posted.
    EXPECT_FALSE(axes.knob.overrideActive);
    manual.ManualKnobEnable = 1;
    gui(VarManualKnobEnableChanged);
    EXPECT_TRUE(axes.knob.overrideActive);
    EXPECT_FLOAT_EQ(axes.knob.overrideValue, 0.25f);

    manual.ManualSliderEnable = 1;
    manual.ManualSliderValue = 0.75f;
    // This time the enable flag is written without its own event, and the value's event has to
    // bring both into effect. Either event therefore makes the object read the pair.
    gui(VarManualSliderValueChanged);
    EXPECT_TRUE(axes.slider.overrideActive);
    EXPECT_FLOAT_EQ(axes.slider.overrideValue, 0.75f);

    manual.ManualJoystickEnable = 1;
    manual.ManualJoystickXValue = -0.5f;
    manual.ManualJoystickYValue = 0.125f;
    // The event for Y alone also carries X and the enable flag over, so the three joystick
    // variables are read together.
    gui(VarManualJoystickYValueChanged);
    EXPECT_TRUE(axes.forcePad.overrideActive);
    EXPECT_FLOAT_EQ(axes.forcePad.overrideX, -0.5f);
    EXPECT_FLOAT_EQ(axes.forcePad.overrideY, 0.125f);

    manual.ManualKnobEnable = 0;
    gui(VarManualKnobEnableChanged);
    EXPECT_FALSE(axes.knob.overrideActive);
    EXPECT_TRUE(ownPosts().empty());
}

TEST_F(CanEventsTest, ASensorCalibrationThatEndedIsReadBackFromTheHardwareInformation)
{
    // The hardware information's two devices, blank (sparse files; the eMMC one of 4 GiB).
    const std::pair<const char*, uintmax_t> devicesOfRecord[] = { { "/dev/mem", 0x020CD000 },
                                                                  { "/dev/mmcblk1", 0x100000000ull } };
    for (const auto& [fixedPath, size] : devicesOfRecord) {
        // The file is created empty because resize_file() works only on an existing one. Extending
        // it then gives a file that reads as zeros without that many bytes being written. This has
        // to come before saveCalibration() below, which stores the bounds in the hardware
        // information.
        writeFile(fixedPath, "");
        std::filesystem::resize_file(host::path(fixedPath), size);
    }

    AxisHandling& axes = state().axisHandling;
    struct Case {
        const char* name;
        uint8_t MemServiceMode::*running;
        uint32_t event;
        SensorIFace* sensor;
        int sensorInput;
    };
    const Case cases[] = {
        { "knob", &MemServiceMode::ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, &axes.knob,
          AxisHandling::SensorKnob },
        { "knob linearization", &MemServiceMode::ServiceModeCalibKnobLin, VarServiceModeCalibKnobLinChanged,
          &axes.knob, AxisHandling::SensorKnob },
        { "slider", &MemServiceMode::ServiceModeCalibSlider, VarServiceModeCalibSliderChanged, &axes.slider,
          AxisHandling::SensorSlider },
        { "force pad", &MemServiceMode::ServiceModeCalibForcePad, VarServiceModeCalibForcePadChanged,
          &axes.forcePad, AxisHandling::SensorForcePad },
    };
    MemServiceMode& service = mem<MemServiceMode>();
    // Goes up by 100 per row, giving 1100 and 1107, then 1200 and 1207, and so on. The first two
    // rows use the same knob sensor, and with equal numbers the second could pass on what the
    // first had stored.
    int32_t stored = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t>& bounds = c.sensor->boundaries;
        ASSERT_GE(bounds.size(), 2u);
        stored += 100;
        bounds[0] = stored;
        bounds[1] = stored + 7;
        axes.saveCalibration(c.sensorInput);
        // Zeroed after saving, so a value other than 0 can only have come from the stored
        // calibration. The same zeros show in the next step that nothing is read back while the
        // calibration runs.
        bounds[0] = bounds[1] = 0;

        service.*c.running = 1;
        gui(c.event);
        EXPECT_EQ(bounds[0], 0) << "read back while the calibration runs";

        service.*c.running = 0;
        gui(c.event);
        EXPECT_EQ(bounds[0], stored);
        EXPECT_EQ(bounds[1], stored + 7);
    }
}

// ---- Motor settings --------------------------------------------------------------------------

struct AxisVariables {
    // More than a label for failure messages: it is also the start of the expected calibration log
    // line and is compared with "AUX" to pick out the axis that behaves differently.
    const char* name;
    Motor MemMotors::*record;
    uint8_t MemMotors::*startCalib;
    SkipCalibration MemMotors::*skipCalib;
    // The id of the axis's calibration request is taken as this one minus 1, so the table depends
    // on the two ids being neighbours in the generated list.
    uint32_t skipEvent;
    const char* skipText;
};

const AxisVariables lensAxes[] = {
    { "Focus", &MemMotors::FocusMotor, &MemMotors::FocusStartCalibSet, &MemMotors::FocusSkipCalibSet,
      VarFocusSkipCalibSetChanged, "Skip calibration focus" },
    { "Iris", &MemMotors::IrisMotor, &MemMotors::IrisStartCalibSet, &MemMotors::IrisSkipCalibSet,
      VarIrisSkipCalibSetChanged, "Skip calibration iris" },
    { "Zoom", &MemMotors::ZoomMotor, &MemMotors::ZoomStartCalibSet, &MemMotors::ZoomSkipCalibSet,
      VarZoomSkipCalibSetChanged, "Skip calibration zoom" },
    { "AUX", &MemMotors::AUXMotor, &MemMotors::AUXStartCalibSet, &MemMotors::AUXSkipCalibSet,
      VarAUXSkipCalibSetChanged, "Skip calibration AUX" },
};

TEST_F(CanEventsTest, ASkipRequestIsTakenOnlyFromASkippableCableMotorNotAskedToCalibrate)
{
    struct Case {
        const char* name;
        MotorConnection connection;
        uint8_t skippable;
        uint8_t startCalib;
        SkipCalibration request;
        bool taken;
    };
    // Each row after the first changes a single condition of the row that is taken, so a refusal
    // can be put down to that condition: a calibration request already set, a motor that is not
    // skippable, a motor on the modem, or a variable that does not ask for a skip.
    const Case cases[] = {
        { "skippable on cable", MotorConnection::ConnectedToCable, 1, 0, SkipCalibration::Skip, true },
        { "calibration asked for", MotorConnection::ConnectedToCable, 1, 1, SkipCalibration::Skip, false },
        { "not skippable", MotorConnection::ConnectedToCable, 0, 0, SkipCalibration::Skip, false },
        { "on the modem", MotorConnection::ConnectedToModem, 1, 0, SkipCalibration::Skip, false },
        { "no request", MotorConnection::ConnectedToCable, 1, 0, SkipCalibration::StartCalibration, false },
    };
    for (const AxisVariables& axis : lensAxes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(axis.name) + ": " + c.name);
            Motor& record = motors().*axis.record;
            record.ConnectState = c.connection;
            record.CalSkippable = c.skippable;
            motors().*axis.startCalib = c.startCalib;
            motors().*axis.skipCalib = c.request;
            gui(axis.skipEvent);
            // A request that is taken goes to None and its event is posted once, so other programs
            // see it was used. A refused one keeps its value and causes no event and no log line.
            EXPECT_EQ(motors().*axis.skipCalib, c.taken ? SkipCalibration::None : c.request);
            EXPECT_EQ(ownPosts(), c.taken ? std::vector<uint32_t> { axis.skipEvent } : std::vector<uint32_t> {});
            EXPECT_EQ(newLog().find(axis.skipText) != std::string::npos, c.taken);
            motors().*axis.startCalib = 0;
            // Puts every field of the motor back to its default, including the cable connection,
            // so the next row or axis does not inherit it.
            record = Motor {};
        }
    }
}

TEST_F(CanEventsTest, ACalibrationRequestOfACableMotorIsLoggedAndOnlyAuxConsumesIt)
{
    for (const AxisVariables& axis : lensAxes) {
        SCOPED_TRACE(axis.name);
        // The calibration request's id directly precedes the skip request's. For Focus, the id
        // before VarFocusSkipCalibSetChanged is the one to post here.
        const uint32_t event = axis.skipEvent - 1;
        const std::string text = std::string(axis.name) + " motor CAL button pressed.";
        motors().*axis.startCalib = 1;

        gui(event);
        EXPECT_EQ(motors().*axis.startCalib, 1) << "a motor not on cable takes nothing";
        EXPECT_EQ(newLog().find(text), std::string::npos);

        (motors().*axis.record).ConnectState = MotorConnection::ConnectedToCable;
        // Request and event are the same as in the first attempt; only the connection has changed,
        // so the different result must come from it. The first newLog() has already used up the
        // earlier log lines.
        gui(event);
        const bool aux = std::string(axis.name) == "AUX";
        // For Focus, Iris and Zoom the request stays at 1 and nothing is posted; the log line is
        // the only effect checked. AUX alone is set back to 0 and announces it.
        EXPECT_EQ(motors().*axis.startCalib, aux ? 0 : 1);
        EXPECT_EQ(ownPosts(), aux ? std::vector<uint32_t> { event } : std::vector<uint32_t> {});
        EXPECT_NE(newLog().find(text), std::string::npos);
    }
}

TEST_F(CanEventsTest, ANewCableMotorIsTakenAsPresentAndFocusResendsThePremarkedRing)
{
    struct Case {
        const char* name;
        Motor MemMotors::*record;
        uint8_t MemMotors::*request;
        uint32_t event;
        uint32_t recordEvent;
        bool premarked;
    };
    const Case cases[] = {
        { "Focus", &MemMotors::FocusMotor, &MemMotors::FocusConnectNewSet, VarFocusConnectNewSetChanged,
          VarFocusMotorChanged, true },
        { "Zoom", &MemMotors::ZoomMotor, &MemMotors::ZoomConnectNewSet, VarZoomConnectNewSetChanged,
          VarZoomMotorChanged, false },
        { "Filter", &MemMotors::CinefadeMotor, &MemMotors::CinefadeConnectNewSet, VarCinefadeConnectNewSetChanged,
          VarCinefadeMotorChanged, false },
    };
    // Set once for all rows: the value is there for Zoom and Filter too, so the absence of its
    // event in those rows is due to the axis and not to an empty value.
    dynamic().PreMarkedRingMeter = 1.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Motor& record = motors().*c.record;
        record.State = MotorStatus::NewConnected;
        motors().*c.request = 1;
        // The motor is already marked NewConnected and the request is set, but its connection is
        // still the default one. The request has to survive this, since the second event below
        // relies on finding it.
        gui(c.event);
        EXPECT_EQ(motors().*c.request, 1) << "only a cable motor is taken";
        EXPECT_TRUE(ownPosts().empty());

        record.ConnectState = MotorConnection::ConnectedToCable;
        gui(c.event);
        EXPECT_EQ(motors().*c.request, 0);
        EXPECT_EQ(record.State, MotorStatus::Present);
        // Kept in a variable because three counts are taken from it and a second call would return
        // an empty list. Counting leaves the order open and lets other events come along.
        const std::vector<uint32_t> posts = ownPosts();
        EXPECT_EQ(count(posts, c.event), 1);
        EXPECT_EQ(count(posts, c.recordEvent), 1);
        EXPECT_EQ(count(posts, VarPreMarkedRingMeterChanged), c.premarked ? 1 : 0);
    }
}

TEST_F(CanEventsTest, TorqueGearTeethAndSideFollowTheirSettings)
{
    Motor& focus = motors().FocusMotor;

    motors().FocusTorqueSet = 3;
    gui(VarFocusTorqueSetChanged);
    EXPECT_EQ(persistent().FocusTorque, 3);
    // The setting and the stored value are separate variables with separate events: the object
    // copies the one into the other and posts the event of the stored value only, leaving the
    // setting as it is.
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarFocusTorqueChanged });
    motors().AUXTorqueSet = 2;
    gui(VarAUXTorqueSetChanged);
    EXPECT_EQ(persistent().AUXTorque, 2);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarAUXTorqueChanged });

    // The gear teeth go to the camera side 20 times, armed again only once those are sent.
    UnifiedProtocol& unified = state().unified;
    // Actual and wanted teeth are both 80, so the first event arms nothing. The auto flag then
    // counts as a difference by itself and arms 20 sendings with the teeth still equal.
    focus.GearTeethAct = 80;
    motors().FocusGearTeethSet = 80;
    gui(VarFocusGearTeethSetChanged);
    EXPECT_EQ(unified.gearTeethCount(), 0) << "nothing differs";
    motors().FocusGearTeethAutoSet = 1;
    gui(VarFocusGearTeethAutoSetChanged);
    EXPECT_EQ(unified.gearTeethCount(), 20);
    // Stands for 15 of the 20 sendings done. Going from 80 to 64 teeth is a real difference, but
    // with 5 still to send the counter must stay at 5 and not jump back to 20.
    unified.setGearTeethCount(5);
    motors().FocusGearTeethSet = 64;
    gui(VarFocusGearTeethSetChanged);
    EXPECT_EQ(unified.gearTeethCount(), 5);

    focus.Side = MotorSide::Left;
    motors().FocusSideSet = MotorSide::Left;
    gui(VarFocusSideSetChanged);
    EXPECT_EQ(newLog().find("Set motor side"), std::string::npos);
    motors().FocusSideSet = MotorSide::Right;
    gui(VarFocusSideSetChanged);
    EXPECT_NE(newLog().find("Set motor side: Right"), std::string::npos);
    EXPECT_TRUE(ownPosts().empty());
}

// ---- Limits and calibration requests --------------------------------------------------------

TEST_F(CanEventsTest, ASecondLimitRequestStopsTheSettingAndTheStopClearsEveryRequest)
{
    // Three requests are stored but only the iris event is posted. The object must find the other
    // two by looking at the variables, not by remembering events.
    motors().SetMotorLimitFocus = 1;
    motors().SetMotorLimitIris = 1;
    motors().SetKnobLimit = 1;
    gui(VarSetMotorLimitIrisChanged);
    EXPECT_EQ(motors().StopSettingLimit, 1);
    // At this point only the stop has been raised. The requests are cleared in a second step, when
    // the stop event has gone through the broker and returned to the object.
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarStopSettingLimitChanged });

    // The stop comes back to the object, which takes it and every limit request.
    awaitOwn(VarStopSettingLimitChanged);
    EXPECT_EQ(motors().StopSettingLimit, 0);
    EXPECT_EQ(motors().SetMotorLimitFocus, 0);
    EXPECT_EQ(motors().SetMotorLimitIris, 0);
    EXPECT_EQ(motors().SetKnobLimit, 0);
    // The abort mark of the knob limit is what the test can see of the reset of the drives, which
    // has to go along with clearing the variables.
    EXPECT_TRUE(state().busManager.knobLimit().abort) << "the drives were not reset";
    const std::vector<uint32_t> posts = ownPosts();
    EXPECT_EQ(count(posts, VarStopSettingLimitChanged), 1);
    EXPECT_EQ(count(posts, VarSetMotorLimitFocusChanged), 1);
    EXPECT_EQ(count(posts, VarSetMotorLimitIrisChanged), 1);
    EXPECT_EQ(count(posts, VarSetKnobLimitChanged), 1);
    EXPECT_EQ(count(posts, VarSetMotorLimitZoomChanged), 0) << "a request that was not set is not posted";
}

TEST_F(CanEventsTest, WhichRequestsCompeteWithTheOneJustSet)
{
    struct Case {
        const char* name;
        uint8_t MemMotors::*other;
        uint8_t MemMotors::*request;
        uint32_t event;
        bool stops;
    };
    // The relation is not the same for every pair: the filter's request stops a new zoom request
    // but not a new knob request, and a new filter request stops nothing even with focus set.
    const Case cases[] = {
        { "zoom while the filter's is set", &MemMotors::SetMotorLimitFilter, &MemMotors::SetMotorLimitZoom,
          VarSetMotorLimitZoomChanged, true },
        { "focus while the knob's is set", &MemMotors::SetKnobLimit, &MemMotors::SetMotorLimitFocus,
          VarSetMotorLimitFocusChanged, true },
        { "knob while zoom's is set", &MemMotors::SetMotorLimitZoom, &MemMotors::SetKnobLimit,
          VarSetKnobLimitChanged, true },
        { "knob while the filter's is set", &MemMotors::SetMotorLimitFilter, &MemMotors::SetKnobLimit,
          VarSetKnobLimitChanged, false },
        { "filter, never acted on", &MemMotors::SetMotorLimitFocus, &MemMotors::SetMotorLimitFilter,
          VarSetMotorLimitFilterChanged, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only stored, without its event, so that the event posted for the request is the one that
        // discovers the conflict.
        motors().*c.other = 1;
        motors().*c.request = 1;
        gui(c.event);
        EXPECT_EQ(motors().StopSettingLimit, c.stops ? 1 : 0);
        EXPECT_EQ(ownPosts(), c.stops ? std::vector<uint32_t> { VarStopSettingLimitChanged } : std::vector<uint32_t> {});
        // A stop comes back through the broker and makes the object clear requests and post again.
        // Resetting the variables before that chain has ended would let late events act on the
        // next row's values.
        settle();
        motors().*c.other = 0;
        motors().*c.request = 0;
        motors().StopSettingLimit = 0;
        ownPosts();
    }
}

TEST_F(CanEventsTest, ManualCalibrationPointsAreTakenOnlyWithAKnownLink)
{
    motors().ManualCalibrationAxis = Axis::Iris;
    gui(VarManualCalibrationAxisChanged);
    EXPECT_FALSE(state().manualCalibration);
    motors().ManualCalibrationFirstBnd = 1;
    gui(VarManualCalibrationFirstBndChanged);
    // Without a known link the point is neither taken nor cleared. It stays at 1 and is the same
    // request that is consumed further down, once the link is there.
    EXPECT_EQ(motors().ManualCalibrationFirstBnd, 1);
    EXPECT_TRUE(ownPosts().empty());

    dynamic().CanConnectState = CanConnectState::VLink;
    // Writing the connection state posts nothing by itself, so the axis event has to be sent again
    // before the object starts the manual calibration.
    gui(VarManualCalibrationAxisChanged);
    EXPECT_TRUE(state().manualCalibration);
    gui(VarManualCalibrationFirstBndChanged);
    EXPECT_EQ(motors().ManualCalibrationFirstBnd, 0);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarManualCalibrationFirstBndChanged });

    // No motor on the bus took the limit: the request is consumed, nothing is finished.
    motors().ManualCalibrationSecondBnd = 1;
    gui(VarManualCalibrationSecondBndChanged);
    EXPECT_EQ(motors().ManualCalibrationSecondBnd, 0);
    EXPECT_EQ(motors().ManualCalibrationFinished, 0);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarManualCalibrationSecondBndChanged });

    motors().ManualCalibrationAxis = Axis::Off;
    gui(VarManualCalibrationAxisChanged);
    EXPECT_FALSE(state().manualCalibration);
}

// ---- Requests consumed once ------------------------------------------------------------------

TEST_F(CanEventsTest, ARequestTakenIsSetBackWithOneEventAndARefusedOneStays)
{
    // The request is a plain pointer into shared memory here, because the three requests lie in
    // different records and no single member pointer type covers them.
    struct Case {
        const char* name;
        uint8_t* request;
        uint32_t event;
        RadioStates radio;
        bool taken;
    };
    const Case cases[] = {
        { "nudge", &dynamic().NudgeStateSet, VarNudgeStateSetChanged, RadioStates::Listening, true },
        { "nudge under radio", &dynamic().NudgeStateSet, VarNudgeStateSetChanged, RadioStates::Operating, false },
        { "diopter", &camera().CamDiopterStateToggle, VarCamDiopterStateToggleChanged, RadioStates::Unknown, true },
        { "diopter under radio", &camera().CamDiopterStateToggle, VarCamDiopterStateToggleChanged,
          RadioStates::Operating, false },
        { "all motors", &motors().AllStartCalibSet, VarAllStartCalibSetChanged, RadioStates::Searching, true },
        { "all motors under radio", &motors().AllStartCalibSet, VarAllStartCalibSetChanged, RadioStates::Operating,
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only Operating makes the object refuse. The accepted rows use three other states,
        // Listening, Unknown and Searching, to show that the radio need not be in one particular
        // state.
        dynamic().RadioState = c.radio;
        *c.request = 1;
        gui(c.event);
        EXPECT_EQ(*c.request, c.taken ? 0 : 1);
        EXPECT_EQ(ownPosts(), c.taken ? std::vector<uint32_t> { c.event } : std::vector<uint32_t> {});
        // The object's own event, back through the broker, takes nothing more.
        if (c.taken) {
            // Taking a request posts the very event that asks for it, and the object receives that
            // too. With the variable already 0 it must do nothing, or it would answer itself
            // without end.
            awaitOwn(c.event);
            EXPECT_TRUE(ownPosts().empty());
        }
        *c.request = 0;
    }
}

TEST_F(CanEventsTest, TheFilterTogglesActOnlyOnACableFilterMotor)
{
    MemExternalDevices& filter = devices();
    filter.CinefadeMode = CinefadeMode::VariND;
    filter.CinefadeModeEdit = CinefadeMode::VariND;
    filter.CinefadeSetToggle = 1;
    gui(VarCinefadeSetToggleChanged);
    // The filter motor is not on cable yet, so the toggle stays set. The next event finds the same
    // toggle and acts on it.
    EXPECT_EQ(filter.CinefadeSetToggle, 1);
    EXPECT_TRUE(ownPosts().empty());

    // Outside the Cinefade mode the toggle asks for that mode; the commit it sets is taken in turn.
    motors().CinefadeMotor.ConnectState = MotorConnection::ConnectedToCable;
    gui(VarCinefadeSetToggleChanged);
    EXPECT_EQ(filter.CinefadeSetToggle, 0);
    EXPECT_EQ(filter.CinefadeModeEdit, CinefadeMode::Cinefade);
    // Two waits for equal records: the first is the commit raised by the toggle, the second is the
    // event the object posts after taking that commit. Only after the second is the chain complete
    // and the list of posts below final.
    awaitOwn(VarCinefadeModeCommitChanged);
    awaitOwn(VarCinefadeModeCommitChanged);
    EXPECT_EQ(filter.CinefadeModeCommit, 0);
    // The order matters to readers of the variables: the wanted mode is announced before the
    // commit that refers to it, then the toggle is given back, and the last commit event reports
    // the commit as taken.
    EXPECT_EQ(ownPosts(), (std::vector<uint32_t> { VarCinefadeModeEditChanged, VarCinefadeModeCommitChanged,
                                                   VarCinefadeSetToggleChanged, VarCinefadeModeCommitChanged }));

    // In the Cinefade mode the toggle goes to the device and is taken.
    filter.CinefadeMode = CinefadeMode::Cinefade;
    filter.CinefadeSetToggle = 1;
    gui(VarCinefadeSetToggleChanged);
    EXPECT_EQ(filter.CinefadeSetToggle, 0);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarCinefadeSetToggleChanged });

    filter.CinefadeSafeAreaToggle = 1;
    gui(VarCinefadeSafeAreaToggleChanged);
    EXPECT_EQ(filter.CinefadeSafeAreaToggle, 0);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarCinefadeSafeAreaToggleChanged });

    // A mode that no device knows is refused, the commit still taken.
    filter.CinefadeModeEdit = CinefadeMode(7);
    filter.CinefadeModeCommit = 1;
    gui(VarCinefadeModeCommitChanged);
    EXPECT_EQ(filter.CinefadeModeCommit, 0);
    EXPECT_NE(newLog().find("Filter mode 7 refused"), std::string::npos);
}

// ---- Camera-link requests ---------------------------------------------------------------------

struct ZoomCase {
    const char* name;
    uint8_t MemDynamic::*request;
    uint32_t event;
    // The flag that says whether the camera can serve the request. Several requests share one
    // flag, such as the three tracking zooms, so the name of a request alone does not tell which
    // flag belongs to it.
    uint8_t MemCamera::*support;
};

const ZoomCase zoomCases[] = {
    { "VF zoom", &MemDynamic::VFZoomActive, VarVFZoomActiveChanged, &MemCamera::CamVFZoomEnabled },
    { "VF zoom position", &MemDynamic::VFZoomPositionActive, VarVFZoomPositionActiveChanged,
      &MemCamera::CamVFZoomEnabled },
    { "SDI1 zoom", &MemDynamic::SDI1ZoomActive, VarSDI1ZoomActiveChanged, &MemCamera::CamSDI1ZoomEnabled },
    { "SDI1 zoom position", &MemDynamic::SDI1ZoomPositionActive, VarSDI1ZoomPositionActiveChanged,
      &MemCamera::CamSDI1ZoomEnabled },
    { "SDI1 smart zoom", &MemDynamic::SDI1ZoomSmartActive, VarSDI1ZoomSmartActiveChanged,
      &MemCamera::CamSDI1ZoomEnabled },
    { "SDI2 zoom", &MemDynamic::SDI2ZoomActive, VarSDI2ZoomActiveChanged, &MemCamera::CamSDI2ZoomEnabled },
    { "SDI2 zoom position", &MemDynamic::SDI2ZoomPositionActive, VarSDI2ZoomPositionActiveChanged,
      &MemCamera::CamSDI2ZoomEnabled },
    { "SDI2 smart zoom", &MemDynamic::SDI2ZoomSmartActive, VarSDI2ZoomSmartActiveChanged,
      &MemCamera::CamSDI2ZoomEnabled },
    { "VF tracking zoom", &MemDynamic::VFTrackingZoomActive, VarVFTrackingZoomActiveChanged,
      &MemCamera::CamTrackingZoomEnabled },
    { "SDI1 tracking zoom", &MemDynamic::SDI1TrackingZoomActive, VarSDI1TrackingZoomActiveChanged,
      &MemCamera::CamTrackingZoomEnabled },
    { "SDI2 tracking zoom", &MemDynamic::SDI2TrackingZoomActive, VarSDI2TrackingZoomActiveChanged,
      &MemCamera::CamTrackingZoomEnabled },
};

TEST_F(CanEventsTest, AZoomRequestTheCameraCannotServeIsRefusedAndTurnedOff)
{
    for (const ZoomCase& c : zoomCases) {
        SCOPED_TRACE(c.name);
        // The notice is cleared for each row, since one left by the row before would hide a
        // refusal that failed to set it. The support flags stay at 0 throughout this test.
        camera().CamZoomUserButtonNotSupported = 0;
        dynamic().*c.request = 1;
        gui(c.event);
        EXPECT_EQ(dynamic().*c.request, 0);
        EXPECT_EQ(camera().CamZoomUserButtonNotSupported, 1);
        // The notice goes out before the request is reported as turned off. Both are set by the
        // time the event has been handled.
        EXPECT_EQ(ownPosts(), (std::vector<uint32_t> { VarCamZoomUserButtonNotSupportedChanged, c.event }));

        // Turning it off again is no request to refuse.
        awaitOwn(c.event);
        // Cleared only after the object has had its own event back, so a notice raised by that
        // event would not be wiped out here unnoticed. The request is 0 by now, and the event must
        // not count as a refusal.
        camera().CamZoomUserButtonNotSupported = 0;
        gui(c.event);
        EXPECT_EQ(camera().CamZoomUserButtonNotSupported, 0);
        EXPECT_TRUE(ownPosts().empty());
    }
}

TEST_F(CanEventsTest, AZoomRequestTheCameraSupportsGoesToTheCameraLink)
{
    for (const ZoomCase& c : zoomCases) {
        SCOPED_TRACE(c.name);
        camera().*c.support = 1;
        dynamic().*c.request = 1;
        // Starting from 0 makes the full number of repeats proof that this event armed the
        // sending; a counter left over from the previous row would look the same.
        state().unified.setCommandCounter(0);
        gui(c.event);
        EXPECT_EQ(dynamic().*c.request, 1);
        EXPECT_EQ(camera().CamZoomUserButtonNotSupported, 0);
        EXPECT_EQ(state().unified.commandCounter(), UnifiedProtocol::commandRepeats);
        EXPECT_TRUE(ownPosts().empty());
        // Taken away again so that each row runs with its own support flag alone. A request tied
        // to the wrong flag would then be refused.
        camera().*c.support = 0;
        dynamic().*c.request = 0;
    }
}

TEST_F(CanEventsTest, UnitAndLensDataSourceGoToTheCameraLinkWithTheirLogLines)
{
    struct Case {
        const char* name;
        DisplayUnit unit;
        DataSources source, sourceSet;
        uint32_t event;
        const char* line;  // null: none, and nothing for the camera link
    };
    // The first four rows expect a log line and a command. In the last, the wanted source equals
    // the one in force, so the same event as in the row before has to leave both log and counter
    // alone.
    const Case cases[] = {
        { "unit feet", DisplayUnit::Feet, DataSources::Controller, DataSources::Controller, VarGlobalUnitChanged,
          "Global unit set to: Feet" },
        { "unit default", DisplayUnit::Default, DataSources::Controller, DataSources::Controller,
          VarGlobalUnitChanged, "Global unit set to: Default" },
        { "unit meter", DisplayUnit::Meter, DataSources::Controller, DataSources::Controller, VarGlobalUnitChanged,
          "Global unit set to: Meter" },
        { "source camera", DisplayUnit::Meter, DataSources::Controller, DataSources::Camera,
          VarDataSourceSetChanged, "Lens data source set to: Camera" },
        { "source already in force", DisplayUnit::Meter, DataSources::Camera, DataSources::Camera,
          VarDataSourceSetChanged, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dynamic().GlobalUnit = c.unit;
        dynamic().DataSource = c.source;
        dynamic().DataSourceSet = c.sourceSet;
        state().unified.setCommandCounter(0);
        gui(c.event);
        // Read once into a variable, because the call returns only the lines added since the last
        // one. The "set to" looked for in the other branch is common to all expected lines, so
        // none of them can slip through.
        const std::string log = newLog();
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos);
            EXPECT_EQ(state().unified.commandCounter(), UnifiedProtocol::commandRepeats);
        } else {
            EXPECT_EQ(log.find("set to"), std::string::npos);
            EXPECT_EQ(state().unified.commandCounter(), 0);
        }
    }
    EXPECT_TRUE(ownPosts().empty());
}

TEST_F(CanEventsTest, LensProgrammingAndEditingNeedACableLensMotor)
{
    MemLensProgramming& programming = mem<MemLensProgramming>();
    programming.LensEditingActive = 1;
    gui(VarLensEditingActiveChanged);
    EXPECT_FALSE(state().lensEditing);

    // One of the lens motors on cable is enough. The editing flag in shared memory is still 1 from
    // above, and the event is posted again to make the object look at it under the new condition.
    motors().ZoomMotor.ConnectState = MotorConnection::ConnectedToCable;
    gui(VarLensEditingActiveChanged);
    EXPECT_TRUE(state().lensEditing);

    state().unified.setCommandCounter(0);
    programming.LensProgrammingActive = 1;
    gui(VarLensProgrammingActiveChanged);
    // Programming ends the editing state although LensEditingActive is still 1 in shared memory,
    // so the state inside the object and the variable may differ.
    EXPECT_FALSE(state().lensEditing);
    EXPECT_EQ(state().unified.commandCounter(), UnifiedProtocol::commandRepeats);
}

TEST_F(CanEventsTest, ACameraSettingWithoutALensControlMasterOrDistanceDeviceDoesNothing)
{
    // The bus has to be running for the check on frames to mean anything; what starting it sent is
    // dropped by the next line.
    ASSERT_TRUE(object().startCommunication());
    sentFrames();
    MemCamera& cam = camera();
    cam.CamSpeedSet = 3;
    cam.CamSpeedCustomSet = 25.0f;
    // Copied after the two settings are stored, so these do not count as a difference. Comparing
    // the records as a whole catches a change in any field, not just in those the events are
    // about.
    const MemCamera before = cam;
    const MemDynamic dynamicBefore = dynamic();
    gui(VarCamSpeedSetChanged);
    gui(VarCamSpeedCustomSetChanged);
    EXPECT_TRUE(ownPosts().empty());
    EXPECT_TRUE(sentFrames().empty());
    EXPECT_EQ(std::memcmp(&before, &cam, sizeof cam), 0);
    EXPECT_EQ(std::memcmp(&dynamicBefore, &dynamic(), sizeof dynamicBefore), 0);
}

TEST_F(CanEventsTest, AnEventWithoutARowGoesToTheDistanceDeviceOnlyWhileItIsOnTheBus)
{
    MemDistanceMeasure& distance = mem<MemDistanceMeasure>();
    distance.ZvjSource = ZvjSources::Radio;
    distance.FocusBugMarkerClearIndex = 3;
    gui(VarFocusBugMarkerClearIndexChanged);
    // With a radio source the object leaves the index for another program to use, so clearing it
    // here would lose the request.
    EXPECT_EQ(distance.FocusBugMarkerClearIndex, 3) << "a distance device over the radio is not the bridge's";
    EXPECT_TRUE(ownPosts().empty());

    distance.ZvjSource = ZvjSources::VLink;
    gui(VarFocusBugMarkerClearIndexChanged);
    // The resting value of this index is -1 and not 0, unlike the on/off requests.
    EXPECT_EQ(distance.FocusBugMarkerClearIndex, -1);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarFocusBugMarkerClearIndexChanged });
}

// With no distance device at all, a one-shot request is taken back unsent, so that the next one
// is a change the GUI can post again; one over the radio stays for the radio.
TEST_F(CanEventsTest, ARequestToAnAbsentDistanceDeviceIsTakenBackUnsent)
{
    ASSERT_TRUE(object().startCommunication());
    sentFrames();
    MemDistanceMeasure& distance = mem<MemDistanceMeasure>();
    struct Case {
        const char* name;
        uint8_t MemDistanceMeasure::*request;
        uint32_t event;
    };
    const Case cases[] = {
        { "commit limits", &MemDistanceMeasure::FocusBugCommitLimits, VarFocusBugCommitLimitsChanged },
        { "clear limits", &MemDistanceMeasure::FocusBugClearLimits, VarFocusBugClearLimitsChanged },
        { "commit lockouts", &MemDistanceMeasure::FocusBugCommitLockouts, VarFocusBugCommitLockoutsChanged },
        { "clear lockout", &MemDistanceMeasure::FocusBugClearLockout, VarFocusBugClearLockoutChanged },
        { "clear all markers", &MemDistanceMeasure::FocusBugMarkerClearAllValue, VarFocusBugMarkerClearAllValueChanged },
    };
    // The same five requests run under both sources: without a device each is set back to 0 and
    // posted once, and over the radio each stays at 1 with nothing posted.
    for (const ZvjSources source : { ZvjSources::None, ZvjSources::Radio }) {
        distance.ZvjSource = source;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (source == ZvjSources::None ? ", no device" : ", over the radio"));
            distance.*c.request = 1;
            distance.FocusBugLowerLimitSet = 2.5f;
            gui(c.event);
            const bool absent = source == ZvjSources::None;
            EXPECT_EQ(distance.*c.request, absent ? 0 : 1);
            EXPECT_EQ(ownPosts(), absent ? std::vector<uint32_t> { c.event } : std::vector<uint32_t> {});
            EXPECT_FLOAT_EQ(distance.FocusBugLowerLimitSet, 2.5f) << "the settings stay";
            // Its own event back does nothing more.
            gui(c.event);
            EXPECT_TRUE(ownPosts().empty());
            distance.*c.request = 0;
        }
    }
    distance.ZvjSource = ZvjSources::None;
    distance.FocusBugMarkerClearIndex = 5;
    gui(VarFocusBugMarkerClearIndexChanged);
    EXPECT_EQ(distance.FocusBugMarkerClearIndex, -1);
    EXPECT_EQ(ownPosts(), std::vector<uint32_t> { VarFocusBugMarkerClearIndexChanged });
    // Checked once at the end, so it covers every request of both sources and the marker index as
    // well.
    EXPECT_TRUE(sentFrames().empty()) << "nothing reaches the bus";
}

// ---- Bus-device update -------------------------------------------------------------------------

class CanUpdateEventsTest : public CanEventsTest {
protected:
    // Builds the smallest file these tests need, a single section with a few lines. The same
    // content serves at every place, so a different result comes from the path and not from the
    // content.
    static std::string validFile()
    {
        updatefile::Section main;
        main.id = 0x31;
        main.name = "Motor";
        main.lines = updatefile::lines(2, 9);
        return updatefile::build({ main });
    }
    void chooseFile(const std::string& name)
    {
        // snprintf() keeps the name within the shared field and terminates it, cutting a longer
        // one short. Passing the name through "%s" keeps any percent sign in it from being read as
        // a format.
        std::snprintf(devices().VLinkUpdateFileName, sizeof devices().VLinkUpdateFileName, "%s", name.c_str());
        gui(VarVLinkUpdateFileNameChanged);
    }
    int updateStatus() { return state().busManager.updateStatus(); }
};

TEST_F(CanUpdateEventsTest, TheFileIsLookedForOnTheStickFirstThenUnderItsOwnName)
{
    // The double slash is part of the expected text, because the path is compared as a string. For
    // the file system it means the same folder as the single slash used when the files are
    // written.
    const std::string usb = host::path("/media/usb/KOVA//ZRM/motor.xjq");

    // Neither on the stick nor under its own name.
    chooseFile("motor.xjq");
    // The path under the stick is kept even though nothing was found there, so a non-empty path
    // does not mean that a file is ready; the status tells that.
    EXPECT_EQ(state().updateFilePath, usb);
    EXPECT_NE(newLog().find("Could not find the XJQ update file"), std::string::npos);
    EXPECT_EQ(updateStatus(), int(UpdateState::FileNotFound));

    // On the stick.
    writeFile("/media/usb/KOVA/ZRM/motor.xjq", validFile());
    chooseFile("motor.xjq");
    EXPECT_EQ(newLog().find("Could not find"), std::string::npos);
    EXPECT_EQ(updateStatus(), int(UpdateState::FileValid));

    // Under its own name: a fixed path, under the root as every fixed path.
    writeFile("/update/client.xjq", validFile());
    chooseFile("/update/client.xjq");
    EXPECT_EQ(newLog().find("Could not find"), std::string::npos);
    EXPECT_EQ(updateStatus(), int(UpdateState::FileValid));

    // A broken file on the stick is no update file either.
    writeFile("/media/usb/KOVA/ZRM/broken.xjq", "no update file");
    chooseFile("broken.xjq");
    EXPECT_NE(newLog().find("Could not find the XJQ update file"), std::string::npos);

    // No name: the file is forgotten.
    chooseFile("");
    EXPECT_TRUE(state().updateFilePath.empty());
    EXPECT_EQ(updateStatus(), int(UpdateState::FileNotFound));
    EXPECT_TRUE(ownPosts().empty());
}

TEST_F(CanUpdateEventsTest, AStickFileIsOpenedOnceAndOnlyWhereTheStickHoldsIt)
{
    // A valid update file outside the stick, and names on the stick that lead there.
    writeFile("/home/root/outside.xjq", validFile());
    // The links can only be created in an existing folder, and so far only the file outside the
    // stick has been written.
    std::filesystem::create_directories(host::path("/media/usb/KOVA/ZRM"));
    std::filesystem::create_symlink(host::path("/home/root/outside.xjq"), host::path("/media/usb/KOVA/ZRM/link.xjq"));
    std::filesystem::create_directory_symlink(host::path("/home/root"), host::path("/media/usb/KOVA/ZRM/folder"));
    // Three ways to the same valid file: a link to the file, a link to its folder, and a climb of
    // four levels that takes ZRM, KOVA, usb and media off the path and arrives at the root. As the
    // target is valid, only its place can be the reason for the refusal.
    for (const char* name : { "link.xjq", "folder/outside.xjq", "../../../../home/root/outside.xjq" }) {
        SCOPED_TRACE(name);
        chooseFile(name);
        EXPECT_NE(newLog().find("Could not find the XJQ update file"), std::string::npos);
        EXPECT_EQ(updateStatus(), int(UpdateState::FileNotFound));
    }
    // A link that stays on the stick is followed.
    writeFile("/media/usb/KOVA/ZRM/motor.xjq", validFile());
    // The relative target is looked up in the link's own folder, so it leads to the motor.xjq
    // written just before.
    std::filesystem::create_symlink("motor.xjq", host::path("/media/usb/KOVA/ZRM/same.xjq"));
    chooseFile("same.xjq");
    EXPECT_EQ(updateStatus(), int(UpdateState::FileValid));
    // What was chosen is what is read: the name given to another file since changes nothing.
    std::filesystem::remove(host::path("/media/usb/KOVA/ZRM/same.xjq"));
    std::filesystem::create_symlink(host::path("/home/root/outside.xjq"), host::path("/media/usb/KOVA/ZRM/same.xjq"));
    // Fatal, because equivalent() throws on a path that does not exist. That function compares the
    // files themselves and not the text of the paths, so it does not matter how the object spells
    // the path it kept.
    ASSERT_TRUE(std::filesystem::exists(state().updateFilePath)) << state().updateFilePath;
    EXPECT_FALSE(std::filesystem::equivalent(state().updateFilePath, host::path("/home/root/outside.xjq")));
    EXPECT_TRUE(std::filesystem::equivalent(state().updateFilePath, host::path("/media/usb/KOVA/ZRM/motor.xjq")));
}

// A name set over the network: one name of the stick's folder, or the web service's upload
// path itself; any other path, however it climbs, opens nothing of the unit's.
TEST_F(CanUpdateEventsTest, ANameIsOneNameOfTheSticksFolderOrTheUploadPathItself)
{
    writeFile("/home/root/outside.xjq", validFile());
    writeFile("/media/usb/KOVA/ZRM/sub/outside.xjq", validFile());
    // Lies exactly where the stick's folder joined with "/update/client.xjq" would lead. If the
    // upload path were looked up on the stick too, this file would be found and the later check
    // for FileNotFound would fail.
    writeFile("/media/usb/KOVA/ZRM/update/client.xjq", validFile());
    writeFile("/media/usb/KOVA/ZRM/motor.xjq", validFile());
    for (const char* name : { "/home/root/outside.xjq", "/update/../home/root/outside.xjq", "//home/root/outside.xjq",
                              "/update/client.xjq/", "/update//client.xjq", "../../../../home/root/outside.xjq",
                              "sub/outside.xjq", "./sub/outside.xjq", "..", "." }) {
        SCOPED_TRACE(name);
        // A good file is chosen before each name, so the status starts at FileValid. FileNotFound
        // afterwards must then come from this name and cannot be left over from the one before.
        chooseFile("motor.xjq");
        ASSERT_EQ(updateStatus(), int(UpdateState::FileValid));
        chooseFile(name);
        EXPECT_NE(newLog().find("Could not find the XJQ update file"), std::string::npos);
        EXPECT_EQ(updateStatus(), int(UpdateState::FileNotFound));
    }
    // The upload path is the web service's own file, never one of the stick's.
    chooseFile("/update/client.xjq");
    // Nothing has been written at the upload path yet, and the valid copy in the stick's update
    // folder must not stand in for it. The same name is accepted as soon as the real file exists.
    EXPECT_EQ(updateStatus(), int(UpdateState::FileNotFound));
    writeFile("/update/client.xjq", validFile());
    chooseFile("/update/client.xjq");
    EXPECT_EQ(updateStatus(), int(UpdateState::FileValid));
    EXPECT_TRUE(ownPosts().empty());
}

TEST_F(CanUpdateEventsTest, AnUpdateOfADeviceNotOnTheBusDoesNotStart)
{
    writeFile("/media/usb/KOVA/ZRM/motor.xjq", validFile());
    chooseFile("motor.xjq");
    std::snprintf(devices().VLinkUpdateDeviceName, sizeof devices().VLinkUpdateDeviceName, "%s", "Motor");
    // No device with this name and serial is on the test's bus. The file itself is valid, so the
    // device is the only reason left for the update not to start.
    devices().VLinkUpdateDeviceSerial = 0x4321;
    newLog();

    devices().VLinkUpdateStart = 0;
    // Posts the start event with the variable at 0. The event alone is no request, so not even a
    // refusal may be logged.
    gui(VarVLinkUpdateStartChanged);
    EXPECT_EQ(newLog().find("VLink update did not start"), std::string::npos) << "no start asked for";

    devices().VLinkUpdateStart = 1;
    gui(VarVLinkUpdateStartChanged);
    EXPECT_NE(newLog().find("VLink update did not start"), std::string::npos);
    EXPECT_FALSE(state().busManager.isUpdateRunning());
    // Unlike the one-shot requests above, the start request is not set back when it is refused, so
    // it remains visible as 1 after the failed start.
    EXPECT_EQ(devices().VLinkUpdateStart, 1) << "the start request is the update's to clear";
}

} // namespace
