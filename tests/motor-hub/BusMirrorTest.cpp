// The bus devices and motors of the real CAN manager object mirrored into the real blocks,
// seen by a recorder on the real broker. The devices are scripted peers that speak the motor
// bus's frames (announces, device information, motor reports) with their own arithmetic; they
// talk to the object's bus manager, whose clock is the monotonic one, so the tests wait
// (bounded) for the bus's own 200 ms cycles instead of counting them.

#include "MotorHubWorld.h"
#include "MotorPeer.h"
#include "ScriptedBus.h"
#include "vlinkmotor.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using mhtest::MotorHubWorld;

// The rows of every case table carry their name, for the test names and gtest's messages.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}
constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

class BusMirrorTest : public MotorHubWorld {
protected:
    void SetUp() override
    {
        MotorHubWorld::SetUp();
        start();
        VLinkManager& bus = state().busManager;
        // A fresh core for every test: its tables are the process's.
        static const std::string name = "Hand unit";
        bus.init("500", 134, "3.1.7", &name);
        bus.resetTimers();
        // What the program's start wires; a test that comes first in the build wires the rest.
        if (!bus.cycleHook)
            bus.cycleHook = [this] { communication->mirrorBusDevices(); };
        if (!bus.axisEnabledHook)
            bus.axisEnabledHook = [](VLinkDataTypes::Axis) { return true; };
        if (!bus.axisInputHook)
            bus.axisInputHook = [](VLinkDataTypes::Axis, float&, float&) {};
        if (!bus.motorRemovedHook)
            bus.motorRemovedHook = [](VLinkDataTypes::Axis) {};
    }

    VLinkManager& bus() { return state().busManager; }

    void deliver(const CanFrame& frame) { mhtest::ScriptedBus::deliver(bus(), frame); }

    // Every frame the object sent goes to the peers on the bus; their answers come back.
    void exchange()
    {
        mhtest::ScriptedBus::answer(bus(), onBus, takeSent());
    }

    std::vector<CanWireFrame> takeSent()
    {
        peer->drain();
        std::vector<CanWireFrame> sent;
        sent.swap(peer->received);
        return sent;
    }

    // One loop step: the peers announce on their own period and report their motors.
    void tick()
    {
        scripted.tick(bus(), onBus, [this] { return takeSent(); });
    }

    // Steps the loop until the condition holds (bounded).
    bool stepUntil(const std::function<bool()>& condition)
    {
        return mhtest::eventually([&] {
            tick();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        });
    }

    gen::MemExternalDevices& external() { return mem<gen::MemExternalDevices>(); }
    gen::MemMotors& motors() { return mem<gen::MemMotors>(); }

    int listSize() { return external().VLinkDeviceListSize; }

    static bool isZero(const gen::VlinkDevice& element)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&element);
        for (size_t i = 0; i < sizeof element; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }

    int countElementEvents(const std::vector<Notify>& records, int slot)
    {
        int count = 0;
        for (const Notify& record : records)
            count += record == Notify { gen::VarVLinkDeviceListChanged, 1, slot } ? 1 : 0;
        return count;
    }

    std::vector<peer::Motor*> onBus;
    mhtest::ScriptedBus scripted;
};

// A device that is no motor: a type of its own, no capabilities, no motor users.
peer::Motor plainDevice(uint8_t lowVersionBits)
{
    peer::Motor device;
    device.identity = { 30, 0x42, 0x0321, 2, 5, 33, lowVersionBits, 0, 0, false };
    device.capabilities = 0;
    return device;
}

struct VersionCase {
    const char* name;
    uint8_t lowBits;
    const char* text;
};

class DeviceVersionTest : public BusMirrorTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(DeviceVersionTest, AnAnnouncedDeviceIsListedWithItsIdentityAndVersions)
{
    peer::Motor device = plainDevice(GetParam().lowBits);
    device.deviceInfo = peer::Motor::DeviceInfo { 0x8C, 0x00, 1, 4, 9 };
    onBus = { &device };
    ASSERT_TRUE(stepUntil([&] { return listSize() == 1; }));
    deliver(device.deviceInfoFrame());
    ASSERT_TRUE(stepUntil([&] { return std::string(external().VLinkDeviceList[0].VLinkBootSwBootVersion) == "1.4.9"; }));

    const gen::VlinkDevice& element = external().VLinkDeviceList[0];
    EXPECT_EQ(element.VLinkDeviceConnected, 1);
    EXPECT_EQ(element.VLinkId, 0x42);
    EXPECT_EQ(element.VLinkSerNumber, 0x0321);
    // Its capabilities answer offers no device string.
    EXPECT_STREQ(element.VLinkDeviceName, "Not available");
    EXPECT_STREQ(element.VLinkMainSwVersion, GetParam().text);
    EXPECT_STREQ(element.VLinkTelxSwVersion, "0.0.0");
    for (int slot = 1; slot < 16; ++slot)
        EXPECT_TRUE(isZero(external().VLinkDeviceList[slot])) << "slot " << slot;
    const std::vector<Notify> records = published();
    EXPECT_GE(countElementEvents(records, 0), 1);
    for (int slot = 1; slot < 16; ++slot)
        EXPECT_EQ(countElementEvents(records, slot), 0) << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P(Versions, DeviceVersionTest,
    testing::Values(VersionCase { "Release", 0, "2.5.33" }, VersionCase { "ReleaseCandidate", 5, "2.5.33rc5" }),
    caseName);

TEST_F(BusMirrorTest, AMirrorWithoutChangesPostsNothing)
{
    peer::Motor device = plainDevice(0);
    onBus = { &device };
    ASSERT_TRUE(stepUntil([&] { return listSize() == 1; }));
    communication->mirrorBusDevices();
    published();
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&external()),
        reinterpret_cast<const uint8_t*>(&external()) + sizeof(gen::MemExternalDevices));
    communication->mirrorBusDevices();
    communication->mirrorBusDevices();
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(std::memcmp(before.data(), &external(), before.size()), 0);
}

TEST_F(BusMirrorTest, ADeviceLeavingTheBusTurnsItsElementToZerosOnce)
{
    peer::Motor device = plainDevice(0);
    onBus = { &device };
    // Listed first, its version follows on the device's next cycle.
    ASSERT_TRUE(stepUntil([&] { return std::string(external().VLinkDeviceList[0].VLinkMainSwVersion) == "2.5.33"; }));
    published();

    onBus.clear();  // it stops announcing and is dropped after its silence
    ASSERT_TRUE(stepUntil([&] { return listSize() == 0; }));
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(isZero(external().VLinkDeviceList[0]));
    const std::vector<Notify> records = published();
    EXPECT_EQ(countElementEvents(records, 0), 1);
    int sizeEvents = 0;
    for (const Notify& record : records)
        sizeEvents += record.id == gen::VarVLinkDeviceListSizeChanged ? 1 : 0;
    EXPECT_EQ(sizeEvents, 1);
}

// A lens motor with one motor user, as a bus motor announces and reports itself.
peer::Motor lensMotor(uint8_t address, uint16_t serial, unsigned functionKey)
{
    peer::Motor motor;
    motor.identity = { address, 142, serial, 2, 5, 33, 0, 0, 1, false };
    motor.functionKey = functionKey;
    return motor;
}

TEST_F(BusMirrorTest, ANewCableMotorTakesItsTorqueAndTheStartRequestMadeBeforeIt)
{
    motors().FocusStartCalibSet = 1;
    peer::Motor focus = lensMotor(20, 0x1234, VLinkKeyFocus);
    focus.settingS = 2;  // the motor's torque setting 2 is the lightest torque, 1
    onBus = { &focus };
    ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.ConnectState == gen::MotorConnection::ConnectedToCable; }));

    EXPECT_EQ(mem<gen::MemPersistent>().FocusTorque, 1);
    EXPECT_EQ(motors().FocusStartCalibSet, 0);
    const gen::Motor& record = motors().FocusMotor;
    EXPECT_EQ(record.MotorAxis, gen::Axis::Focus);
    EXPECT_EQ(record.ManualCalibrationPossible, 1);
    EXPECT_EQ(record.ActPosValid, 1);
    EXPECT_EQ(motors().IrisMotor.ConnectState, gen::MotorConnection::NotConnected);
    const std::vector<uint32_t> ids = publishedIds();
    for (uint32_t id : { gen::VarFocusTorqueChanged, gen::VarFocusStartCalibSetChanged, gen::VarFocusMotorChanged })
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;

    // Once known, the motor leaves the user's torque and a new start request alone.
    mem<gen::MemPersistent>().FocusTorque = 4;
    motors().FocusStartCalibSet = 1;
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(mem<gen::MemPersistent>().FocusTorque, 4);
    if (!state().busManager.isCalibrationActive(VLinkDataTypes::Focus)) {
        EXPECT_EQ(motors().FocusStartCalibSet, 1);
    }
}

TEST_F(BusMirrorTest, ACableMotorsTeethAreItsDrivesGearingAsTheUserChoosesThem)
{
    // The motor's own gearing follows its type: 60 teeth for the larger family (142), else 40.
    struct Case {
        const char* name;
        uint8_t type;
        int own;
    };
    for (const Case c : { Case { "larger family", 142, 60 }, Case { "smaller family", 7, 40 } }) {
        SCOPED_TRACE(c.name);
        peer::Motor focus = lensMotor(20, 0x1234, VLinkKeyFocus);
        focus.identity.type = c.type;
        onBus = { &focus };
        ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.ConnectState == gen::MotorConnection::ConnectedToCable; }));
        const gen::Motor& record = motors().FocusMotor;
        EXPECT_TRUE(record.GearTeethAuto);
        EXPECT_EQ(record.GearTeethAct, c.own);

        // The teeth step's choice: 50 by hand, then automatic again.
        struct Choice {
            uint8_t automatic;
            int teeth;
            bool shownAuto;
            int shown;
        };
        for (const Choice choice : { Choice { 0, 50, false, 50 }, Choice { 1, 50, true, c.own } }) {
            SCOPED_TRACE(choice.automatic ? "automatic" : "50 teeth");
            published();
            motors().FocusGearTeethAutoSet = choice.automatic;
            communication->handleEvent(Notify { gen::VarFocusGearTeethAutoSetChanged, 0, 0 });
            motors().FocusGearTeethSet = choice.teeth;
            communication->handleEvent(Notify { gen::VarFocusGearTeethSetChanged, 0, 0 });
            EXPECT_EQ(bool(record.GearTeethAuto), choice.shownAuto);
            EXPECT_EQ(record.GearTeethAct, choice.shown);
            EXPECT_EQ(bus().getConversionByte(int(gen::Axis::Focus)), choice.shown);
            const std::vector<uint32_t> ids = publishedIds();
            EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(gen::VarFocusMotorChanged)), ids.end());
            // The bus cycles keep what the drive holds.
            for (int i = 0; i < 20; ++i)
                tick();
            EXPECT_EQ(bool(record.GearTeethAuto), choice.shownAuto);
            EXPECT_EQ(record.GearTeethAct, choice.shown);
        }
        // A motor plugged again finds its own gear.
        motors().FocusGearTeethAutoSet = 0;
        communication->handleEvent(Notify { gen::VarFocusGearTeethAutoSetChanged, 0, 0 });
        ASSERT_FALSE(record.GearTeethAuto);
        onBus = {};
        ASSERT_TRUE(stepUntil([&] { return record.ConnectState == gen::MotorConnection::NotConnected; }));
        onBus = { &focus };
        ASSERT_TRUE(stepUntil([&] { return record.ConnectState == gen::MotorConnection::ConnectedToCable; }));
        EXPECT_TRUE(record.GearTeethAuto);
        EXPECT_EQ(record.GearTeethAct, c.own);
        onBus = {};
        ASSERT_TRUE(stepUntil([&] { return record.ConnectState == gen::MotorConnection::NotConnected; }));
    }
}

// The user's side may be written at any moment of a cycle, also after the drives took the wanted
// sides and before the mirror: the mirror keeps it, and the drive takes it at the next cycle.
TEST_F(BusMirrorTest, ASideAskedForBetweenTheDrivesAndTheMirrorIsKept)
{
    peer::Motor focus = lensMotor(20, 0x1234, VLinkKeyFocus);
    onBus = { &focus };
    ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.ConnectState == gen::MotorConnection::ConnectedToCable; }));
    const gen::MotorSide side = motors().FocusMotor.Side;
    const gen::MotorSide other = side == gen::MotorSide::Left ? gen::MotorSide::Right : gen::MotorSide::Left;
    EXPECT_EQ(motors().FocusSideSet, side);

    motors().FocusSideSet = other;
    bus().cycleHook();
    EXPECT_EQ(motors().FocusSideSet, other);
    ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.Side == other; }));
    EXPECT_EQ(motors().FocusSideSet, other);

    // A side no drive could take keeps the drive's own, which the wanted side shows again.
    motors().FocusSideSet = gen::MotorSide(7);
    tick();
    EXPECT_EQ(motors().FocusSideSet, other);
    EXPECT_EQ(motors().FocusMotor.Side, other);
}

TEST_F(BusMirrorTest, TheFilterMotorMirrorsItsModeIntoTheFilterState)
{
    peer::Motor filter = lensMotor(22, 0x3456, VLinkKeyFilter);
    onBus = { &filter };
    // Status 15 with the mode in bits 7-5: 1, the variable ND filter.
    const CanFrame mode = peer::frame(peer::frameId(1, 15, 22, 127, false, false), { 0x20, 0, 0, 0, 0 });
    ASSERT_TRUE(stepUntil([&] {
        deliver(mode);
        return motors().CinefadeMotor.ConnectState == gen::MotorConnection::ConnectedToCable
            && external().CinefadeMode == gen::CinefadeMode::VariND;
    }));
    EXPECT_EQ(mem<gen::MemGuiLocal>().CinefadeSafeAreaToggleEnabled, 1);
    // The filter's record is not a lens axis's: no axis, no manual calibration.
    EXPECT_EQ(motors().CinefadeMotor.MotorAxis, gen::Axis::Off);
    EXPECT_EQ(motors().CinefadeMotor.ManualCalibrationPossible, 0);
    EXPECT_EQ(motors().FocusMotor.ConnectState, gen::MotorConnection::NotConnected);
}

struct ZoomCase {
    const char* name;
    uint16_t reported;  // the motor's position report
    bool programming;   // a lens is being programmed
    int actPosition;
    float normalised;
};

class ZoomMirrorTest : public BusMirrorTest, public testing::WithParamInterface<ZoomCase> {};

// The zoom motor reports a range of 896 counts: its limits convert to 105 and 1000 and a
// position p, kept + 1000, to (896 x (p + 1000)) / 65536 + 105, from 118 to 1014 between the
// motor's ends. Its record counts down from the converted upper limit, 1105 - that: 91..987.
TEST_P(ZoomMirrorTest, TheZoomRecordCountsFromItsUpperEnd)
{
    const ZoomCase& c = GetParam();
    motors().ZoomSideSet = gen::MotorSide::Right;
    mem<gen::MemLensProgramming>().LensProgrammingActive = c.programming ? 1 : 0;
    peer::Motor zoom = lensMotor(23, 0x4567, VLinkKeyZoom);
    zoom.settingValue1 = 1896;
    zoom.position = c.reported;
    onBus = { &zoom };
    ASSERT_TRUE(stepUntil([&] { return motors().ZoomMotor.ConnectState == gen::MotorConnection::ConnectedToCable; }));
    bus().skipCalibration(VLinkDataTypes::Zoom);
    ASSERT_TRUE(stepUntil([&] { return motors().ZoomMotor.BndUpper == 1105 - 118; }));
    for (int i = 0; i < 5; ++i)
        tick();

    const gen::Motor& record = motors().ZoomMotor;
    EXPECT_EQ(record.BndLower, 1105 - 1014);
    EXPECT_EQ(record.ActPosition, c.actPosition);
    EXPECT_EQ(record.MotorAxis, gen::Axis::Zoom);
    EXPECT_NEAR(mem<gen::MemDynamic>().ZoomActPosNorm, c.normalised, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Positions, ZoomMirrorTest,
    testing::Values(ZoomCase { "AtTheLowerEnd", 0, false, 1105 - 118, 0.0f },
        ZoomCase { "InTheMiddle", 32768, false, 1105 - (461 + 105), 32768.0f / 65535.0f },
        ZoomCase { "AtTheUpperEnd", 65535, false, 1105 - 1014, 1.0f },
        ZoomCase { "WhileALensIsProgrammed", 65535, true, 1105 - 1014, 0.0f }),
    caseName);

TEST_F(BusMirrorTest, AMotorReachedThroughTheModemKeepsItsRecordAndOnlyOffersManualCalibration)
{
    motors().FocusMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    motors().FocusStartCalibSet = 1;
    peer::Motor focus = lensMotor(20, 0x1234, VLinkKeyFocus);
    focus.settingS = 2;
    onBus = { &focus };
    ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.ManualCalibrationPossible == 1; }));
    for (int i = 0; i < 10; ++i)
        tick();
    const gen::Motor& record = motors().FocusMotor;
    EXPECT_EQ(record.ConnectState, gen::MotorConnection::ConnectedToModem);
    EXPECT_EQ(record.ActPosValid, 0);
    EXPECT_EQ(record.MotorAxis, gen::Axis::Off);
    EXPECT_EQ(mem<gen::MemPersistent>().FocusTorque, 0);
    EXPECT_EQ(motors().FocusStartCalibSet, 1);
}

struct ManualCalibrationCase {
    const char* name;
    bool flag;  // a manual calibration was asked for
    gen::Axis after;
    int events;
};

class ManualCalibrationEndTest : public BusMirrorTest, public testing::WithParamInterface<ManualCalibrationCase> {};

// No bus motor runs a manual calibration: an axis the GUI chose for one is given back.
TEST_P(ManualCalibrationEndTest, TheAxisIsGivenBackOnlyAfterARequest)
{
    const ManualCalibrationCase& c = GetParam();
    motors().ManualCalibrationAxis = gen::Axis::Focus;
    state().manualCalibration = c.flag;
    communication->mirrorBusDevices();
    communication->mirrorBusDevices();
    EXPECT_EQ(motors().ManualCalibrationAxis, c.after);
    EXPECT_EQ(countPublished(gen::VarManualCalibrationAxisChanged), c.events);
}

INSTANTIATE_TEST_SUITE_P(Requests, ManualCalibrationEndTest,
    testing::Values(ManualCalibrationCase { "Asked", true, gen::Axis::Off, 1 },
        ManualCalibrationCase { "NotAsked", false, gen::Axis::Focus, 0 }),
    caseName);

struct ManualCalibrationRunCase {
    const char* name;
    bool leavesAfterFirst;   // the motor leaves the bus after the first limit
    bool stillUncalibrated;  // after the second limit it still reports that it needs a calibration
    bool finished;
    const char* logged;
};

class ManualCalibrationRunTest : public BusMirrorTest, public testing::WithParamInterface<ManualCalibrationRunCase> {
protected:
    void request(uint8_t gen::MemMotors::*flag, uint32_t event)
    {
        motors().*flag = 1;
        communication->handleEvent(Notify { event, 0, 0 });
    }
};

// The GUI's requests of a manual calibration reach a motor on the cable; only a motor that took
// both limits and reports its range afterwards finishes it, every other end gives the axis back
// without the finish flag, which the GUI would show as a success.
TEST_P(ManualCalibrationRunTest, OnlyAMotorThatTookBothLimitsAndHasItsRangeFinishesIt)
{
    const ManualCalibrationRunCase& c = GetParam();
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::VLink;
    peer::Motor focus = lensMotor(20, 0x1234, VLinkKeyFocus);
    onBus = { &focus };
    ASSERT_TRUE(stepUntil([&] { return motors().FocusMotor.ConnectState == gen::MotorConnection::ConnectedToCable; }));

    motors().ManualCalibrationAxis = gen::Axis::Focus;
    communication->handleEvent(Notify { gen::VarManualCalibrationAxisChanged, 0, 0 });
    ASSERT_TRUE(bus().isManualCalibrationRunning(VLinkDataTypes::Focus));
    focus.special = true;  // the motor in its manual mode
    for (int i = 0; i < 5; ++i)
        tick();
    request(&gen::MemMotors::ManualCalibrationFirstBnd, gen::VarManualCalibrationFirstBndChanged);
    for (int i = 0; i < 5; ++i)
        tick();
    newLog();
    if (c.leavesAfterFirst) {
        onBus = {};
        ASSERT_TRUE(stepUntil([&] { return !bus().isManualCalibrationRunning(VLinkDataTypes::Focus); }));
    }
    focus.special = false;
    focus.stateC = c.stillUncalibrated;
    request(&gen::MemMotors::ManualCalibrationSecondBnd, gen::VarManualCalibrationSecondBndChanged);
    ASSERT_TRUE(stepUntil([&] { return motors().ManualCalibrationAxis == gen::Axis::Off; }));
    for (int i = 0; i < 5; ++i)
        tick();

    EXPECT_EQ(motors().ManualCalibrationFinished, c.finished ? 1 : 0);
    EXPECT_EQ(motors().ManualCalibrationSecondBnd, 0) << "the request is consumed";
    const std::string log = newLog();
    if (*c.logged) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("Manual calibration"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ManualCalibrationRunTest,
    testing::Values(ManualCalibrationRunCase { "Calibrated", false, false, true, "" },
        ManualCalibrationRunCase { "StillUncalibrated", false, true, false, "Manual calibration of the Focus motor failed" },
        ManualCalibrationRunCase { "GoneBeforeTheSecondLimit", true, false, false,
                                   "Manual calibration of the Focus motor ended before its second limit" }),
    caseName);

struct RemovalCase {
    const char* name;
    bool master;        // a lens-control master is on the bus
    bool focusMotor;    // its motor status reports a focus motor
    gen::Axis axis;
    bool reset;
};

class RemovalTest : public BusMirrorTest, public testing::WithParamInterface<RemovalCase> {};

// A cable motor's record whose drive is not on the bus is reset, except on the axes a
// lens-control master serves.
TEST_P(RemovalTest, AnAbsentCableMotorIsResetUnlessAMasterServesIt)
{
    const RemovalCase& c = GetParam();
    if (c.master) {
        // A master announces itself in its period.
        const uint8_t announce[8] {};
        for (int i = 0; i < 2; ++i)
            state().qmt.receive(QmtProtocol::announceMessage << 5, announce, sizeof announce, false);
        ASSERT_TRUE(state().qmt.isMasterDetected());
        // Zoom, focus and iris, two bytes each: bit 7 of the second a motor present.
        const uint8_t status[6] { 0, 0, 0, uint8_t(c.focusMotor ? 0x80 : 0), 0, 0 };
        state().qmt.receive(QmtProtocol::motorStatusMessage << 5, status, sizeof status, false);
    }
    gen::Motor& record = c.axis == gen::Axis::Focus ? motors().FocusMotor : motors().AUXMotor;
    record.ConnectState = gen::MotorConnection::ConnectedToCable;
    record.ActPosValid = 1;
    communication->mirrorBusDevices();
    EXPECT_EQ(record.ConnectState,
        c.reset ? gen::MotorConnection::NotConnected : gen::MotorConnection::ConnectedToCable);
}

INSTANTIATE_TEST_SUITE_P(Masters, RemovalTest,
    testing::Values(RemovalCase { "FocusAlone", false, false, gen::Axis::Focus, true },
        RemovalCase { "FocusUnderAMaster", true, true, gen::Axis::Focus, false },
        RemovalCase { "FocusUnderAMasterWithoutAFocusMotor", true, false, gen::Axis::Focus, true },
        RemovalCase { "AuxUnderAMasterNotProvidedByTheCamera", true, true, gen::Axis::AUX, true }),
    caseName);

} // namespace
