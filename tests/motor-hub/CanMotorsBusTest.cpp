// The CAN manager's motor operations with the bus: a scripted motor on the real can-hub talks
// to the object's bus manager (the motor's frames with its own arithmetic), and the
// lens-control protocol sends on the same bus. A bus motor on an axis takes the requests
// itself; the Filter motor's first step press only wakes the overlay; torque without a bus
// motor asks the lens-control link for an update.

#include "MotorHubWorld.h"

#include "MotorPeer.h"
#include "ScriptedBus.h"
#include "vlinkmotor.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using mhtest::MotorHubWorld;

class CanMotorsBusTest : public MotorHubWorld {
protected:
    void SetUp() override
    {
        MotorHubWorld::SetUp();
        start();
        // A fresh core for every test: its tables are the process's.
        static const std::string name = "Hand unit";
        bus().init("500", 134, "3.1.7", &name);
        bus().resetTimers();
        if (!bus().axisEnabledHook)
            bus().axisEnabledHook = [](VLinkDataTypes::Axis) { return true; };
        if (!bus().axisInputHook)
            bus().axisInputHook = [](VLinkDataTypes::Axis, float&, float&) {};
        sentFrames();
        published();
    }

    CanCommunication& can() { return *communication; }
    VLinkManager& bus() { return state().busManager; }

    void deliver(const CanFrame& frame) { mhtest::ScriptedBus::deliver(bus(), frame); }

    // Every frame the object sent goes to the motor, its answers back; the frames are kept.
    void exchange() { mhtest::ScriptedBus::answer(bus(), { &motor }, takeSent()); }

    std::vector<CanWireFrame> takeSent()
    {
        std::vector<CanWireFrame> sent = sentFrames();
        heard.insert(heard.end(), sent.begin(), sent.end());
        return sent;
    }

    // One loop step: the motor announces on its period and reports its state.
    void tick()
    {
        scripted.tick(bus(), { &motor }, [this] { return takeSent(); });
    }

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

    // The commands of a code the motor executed since the last call.
    std::vector<uint32_t> executed(uint16_t code)
    {
        exchange();
        std::vector<uint32_t> values;
        for (const auto& e : motor.executed)
            if (e.code == code)
                values.push_back(e.value);
        motor.executed.clear();
        return values;
    }

    // Lens-control messages (standard identifiers) the object sent since the last call.
    std::vector<std::vector<uint8_t>> lensControlFrames(uint32_t number)
    {
        exchange();
        std::vector<std::vector<uint8_t>> out;
        for (const CanWireFrame& f : heard)
            if (f.id == number)
                out.push_back(mhtest::dataOf(f));
        heard.clear();
        return out;
    }

    peer::Motor motor;
    std::vector<CanWireFrame> heard;
    mhtest::ScriptedBus scripted;
};

TEST_F(CanMotorsBusTest, TheFirstFilterPressOnlyWakesTheOverlayTheNextOneSteps)
{
    constexpr uint16_t FilterStep = 0x408;
    motor.identity = { 30, 142, 0x0777 };
    motor.functionKey = VLinkKeyFilter;
    ASSERT_TRUE(stepUntil([&] { return can().getConnectedVLinkMotor(gen::Axis::Filter) != nullptr; }));
    executed(FilterStep);

    // Off the cable the presses do nothing at all.
    mem<gen::MemMotors>().CinefadeMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    can().stepCinefade(false);
    EXPECT_TRUE(state().cinefadeStepPending);
    EXPECT_EQ(executed(FilterStep), std::vector<uint32_t> {});

    mem<gen::MemMotors>().CinefadeMotor.ConnectState = gen::MotorConnection::ConnectedToCable;
    ASSERT_TRUE(state().cinefadeStepPending);
    state().filterActivity = CanCommunication::Clock::now() - std::chrono::seconds(5);
    can().stepCinefade(false);
    EXPECT_FALSE(state().cinefadeStepPending);
    EXPECT_EQ(executed(FilterStep), std::vector<uint32_t> {});
    // The press counts as activity: the overlay stays up in its default mode.
    mem<gen::MemDistanceMeasure>().CtmState = gen::CtmStates::Reading;
    mem<gen::MemExternalDevices>().CinefadeAvailable = 1;
    can().updateCinefadeGui();
    EXPECT_EQ(mem<gen::MemExternalDevices>().CinefadeShowGui, 1);

    // The step's size goes with the kind of filter the motor reports; a decrement is its negative.
    can().stepCinefade(false);
    const std::vector<uint32_t> up = executed(FilterStep);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_TRUE(up[0] == 100 || up[0] == 500) << up[0];
    can().stepCinefade(true);
    EXPECT_EQ(executed(FilterStep), std::vector<uint32_t> { uint32_t(uint16_t(-int16_t(up[0]))) });
}

TEST_F(CanMotorsBusTest, TorqueWithoutABusMotorAsksTheLensControlLinkForAnUpdate)
{
    mem<gen::MemMotors>().IrisTorqueSet = 3;
    // A master announces itself in its period.
    const uint8_t announce[8] {};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(state().qmt.receive(531u << 5, announce, sizeof announce, false));
    state().qmt.tick(true);
    EXPECT_TRUE(lensControlFrames(278).empty());

    // AUX torque goes to the camera link alone.
    can().setTorque(gen::Axis::AUX, 2);
    state().qmt.tick(true);
    EXPECT_TRUE(lensControlFrames(278).empty());

    can().setTorque(gen::Axis::Iris, 3);
    state().qmt.tick(true);
    const auto torque = lensControlFrames(278);
    ASSERT_EQ(torque.size(), 1u);
    ASSERT_EQ(torque[0].size(), 3u);
    EXPECT_EQ(torque[0][2], 3);  // zoom, focus, iris
    state().qmt.tick(true);
    EXPECT_TRUE(lensControlFrames(278).empty());
}

TEST_F(CanMotorsBusTest, ABusMotorOnTheAxisTakesTheRequestsItself)
{
    motor.identity = { 21, 142, 0x0456 };
    motor.functionKey = VLinkKeyFocus;
    ASSERT_TRUE(stepUntil([&] { return can().getControlledVLinkMotor(gen::Axis::Focus) != nullptr; }));
    EXPECT_EQ(can().getConnectedVLinkMotor(gen::Axis::Focus), can().getControlledVLinkMotor(gen::Axis::Focus));
    EXPECT_EQ(can().getConnectedVLinkMotor(gen::Axis::Iris), nullptr);
    newLog();

    // Calibration: the bus motor's own, logged with the axis's name.
    can().startCalibration(gen::Axis::Focus);
    EXPECT_NE(newLog().find("Calibrating Focus motor"), std::string::npos);

    // Torque and side go to the drive.
    can().setTorque(gen::Axis::Focus, 1);
    EXPECT_EQ(bus().drive(0).torque(), 1);
    can().setMotorSide(gen::Axis::Focus, gen::MotorSide::Left);
    EXPECT_EQ(bus().getMotorSide(int(gen::Axis::Focus)), int(VLinkDataTypes::Left));

    // A soft-limit release with a bus motor leaves the camera side alone.
    can().handleMotorSoftLimitSetting(false, gen::Axis::Focus);
    EXPECT_EQ(state().unified.requestFlags() & (1u << 5), 0u);

    // Manual calibration: the axis is remembered until it is deselected.
    can().selectManualCalibrationAxis(gen::Axis::Focus);
    EXPECT_EQ(state().manualCalibrationAxis, gen::Axis::Focus);
    can().selectManualCalibrationAxis(gen::Axis::Off);
    EXPECT_EQ(state().manualCalibrationAxis, gen::Axis::Off);
}

} // namespace

// The camera link that ends resets the records of the motors it served; those of motors on the
// unit's own bus stay as the bus mirrors them, and the log names only what changed.
TEST_F(CanMotorsBusTest, TheEndOfTheCameraLinkLeavesTheRecordsOfTheBusMotors)
{
    motor.identity = { 20, 142, 0x1234 };
    motor.functionKey = VLinkKeyFocus;
    ASSERT_TRUE(stepUntil([&] { return can().getConnectedVLinkMotor(gen::Axis::Focus) != nullptr
                                       && mem<gen::MemMotors>().FocusMotor.ConnectState
                                              == gen::MotorConnection::ConnectedToCable; }));
    gen::MemMotors& motors = mem<gen::MemMotors>();
    // The iris motor the camera link served.
    motors.IrisMotor.State = gen::MotorStatus::Present;
    motors.IrisMotor.ConnectState = gen::MotorConnection::ConnectedToCable;
    const gen::Motor focus = motors.FocusMotor;
    newLog();

    state().linkLost = false;
    can().checkLensControlLink();
    EXPECT_EQ(motors.FocusMotor.State, focus.State);
    EXPECT_EQ(motors.FocusMotor.ConnectState, gen::MotorConnection::ConnectedToCable);
    EXPECT_EQ(motors.IrisMotor.State, gen::MotorStatus::Unknown);
    EXPECT_EQ(motors.IrisMotor.ConnectState, gen::MotorConnection::NotConnected);
    const std::string log = newLog();
    EXPECT_EQ(log.find("Focus motor"), std::string::npos) << log;
    EXPECT_NE(log.find("Iris motor is: Unknown"), std::string::npos) << log;
}
