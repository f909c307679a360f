// The real motor-hub program under the test's root, with the broker, the blocks, the sensors'
// stand-ins and a can-hub: how it starts, what it puts on the bus, how it ends.

#include "MotorHubWorld.h"

#include "MotorPeer.h"

#include "gen/EventIds.h"

#include <csignal>
#include <cstring>

namespace mhtest {
namespace {

class WithoutBus : public MotorHubWorld {
protected:
    WithoutBus() { withHub = false; }
};

TEST_F(WithoutBus, TheProgramGivesUpOnAMissingInterfaceAndEndsWell)
{
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::VLink;
    std::unique_ptr<testsupport::ChildProgram> program = startMotorHub();
    EXPECT_EQ(program->wait(), 0) << program->log();
    // It never got as far as the link state.
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::VLink);
    EXPECT_EQ(countPublished(gen::VarCanConnectStateChanged), 0);
}

// The motor bus's own announcement: kind 0, broadcast, bit 28 set.
bool isAnnouncement(const CanWireFrame& frame)
{
    return frame.isExtended() && (frame.id & 0x10000000u) && (frame.id & 0x08000000u) == 0 &&
           ((frame.id >> 21) & 0x1F) == 0 && ((frame.id >> 1) & 0x7F) == 127;
}

class Program_ : public MotorHubWorld {
protected:
    // Starts the program and waits until its loop runs: the link state set, then the motor
    // bus announced on the interface it opened.
    void run()
    {
        mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::VLink;
        program = startMotorHub();
        ASSERT_TRUE(eventually([&] { return mem<gen::MemDynamic>().CanConnectState == gen::CanConnectState::Unknown; }))
            << program->log();
        const CanWireFrame announce = peer->waitFor(isAnnouncement, "the motor bus announcement");
        ASSERT_EQ(announce.length, 8) << program->log();
    }

    std::unique_ptr<testsupport::ChildProgram> program;
};
using MotorHubProgram = Program_;

TEST_F(MotorHubProgram, ItTakesTheBusAnnouncesItselfAndEndsOnSigterm)
{
    run();
    // It goes on announcing itself.
    peer->waitFor(isAnnouncement, "the next motor bus announcement");
    // The broker saw the link state change.
    EXPECT_GE(countPublished(gen::VarCanConnectStateChanged), 1);
    // With no motor and no master the radio is wanted.
    EXPECT_TRUE(eventually([&] { return mem<gen::MemStatic>().EnableRadioPower == 1; })) << program->log();

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

TEST_F(MotorHubProgram, FramesFromThePeerReachEachProtocol)
{
    run();
    // A camera's white balance, a lens-control master's positions, a bus device announcing
    // itself (dropped in the radio's first second after the start, so it is repeated).
    peer->send(standardFrame(0x401, { 1, 0x15, 0xE0, 0, 0 }));
    EXPECT_TRUE(eventually([&] { return mem<gen::MemCamera>().CamWhiteBalanceAct == 5600; })) << program->log();
    peer->send(standardFrame(533, { 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00 }));
    EXPECT_TRUE(eventually([&] { return mem<gen::MemDynamic>().FocusActPosNorm > 0.99f; })) << program->log();

    // The device is asked about: the program's frames name its address as their destination.
    const peer::Identity device { 0x22, 0x10, 4711 };
    const CanFrame announce = peer::announce(device);
    const CanWireFrame wire = extendedFrame(announce.id, { announce.data.begin(), announce.data.end() });
    bool asked = false;
    ASSERT_TRUE(eventually([&] {
        peer->send(wire);
        peer->drain();
        for (const CanWireFrame& frame : peer->received)
            if (frame.isExtended() && ((frame.id >> 1) & 0x7F) == 0x22 && ((frame.id >> 9) & 0x7F) != 0x22)
                asked = true;
        peer->received.clear();
        return asked;
    })) << program->log();

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

TEST_F(MotorHubProgram, TheDeviceStringIsWrittenAndAnswered)
{
    writeScript("/usr/bin/boardinfo", "#!/bin/sh\necho unit-4711\n");
    writeFile("/etc/hostname", "old-name\n");
    std::strcpy(mem<gen::MemHwControl>().CpuSerial, "1122334455667788");
    run();
    const std::string text = std::string(CanCommunication::deviceArticlePrefix) + "4711";
    for (uint8_t sequence = 0, at = 0; at <= text.size(); ++sequence, at += 7) {
        const std::string piece = text.substr(at, 7);
        std::vector<uint8_t> data(1 + piece.size(), sequence);
        std::copy(piece.begin(), piece.end(), data.begin() + 1);
        peer->send(standardFrame(0x552, data));
        if (data.size() < 8)
            break;
    }
    const CanWireFrame first = peer->waitForId(0x662);
    const CanWireFrame second = peer->waitForId(0x662);
    EXPECT_EQ(dataOf(first), (std::vector<uint8_t> { 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22 }));
    EXPECT_EQ(dataOf(second), (std::vector<uint8_t> { 1, 0x11 }));
    EXPECT_EQ(fileText("/etc/hostname"), "unit-4711\n") << program->log();

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

TEST_F(MotorHubProgram, TheSimulatedFocusMotorFollowsItsTarget)
{
    gen::LensTable& table = mem<gen::MemLens>().LensTableFocusMeter;
    table.TableActive = 1;
    table.LensTableLowerBound = 100;
    table.LensTableUpperBound = 900;
    mem<gen::MemStatic>().SimulateMotors = 1;
    run();
    // The record sits at the target between the table's limits, whatever the sensors made of
    // the target; when the table changes, the record follows without any event from outside.
    const gen::Motor& focus = mem<gen::MemMotors>().FocusMotor;
    const auto atTarget = [&](int32_t lower, int32_t upper) {
        const float target = mem<gen::MemDynamic>().FocusTargetValue;
        return focus.State == gen::MotorStatus::Present && focus.BndLower == lower && focus.BndUpper == upper &&
               focus.ActPosition == lower + int32_t(float(upper - lower) * target);
    };
    EXPECT_TRUE(eventually([&] { return atTarget(100, 900); })) << program->log();
    table.LensTableLowerBound = -500;
    table.LensTableUpperBound = 1500;
    EXPECT_TRUE(eventually([&] { return atTarget(-500, 1500); })) << program->log();

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

// Another program may store any bits in an enumeration: the program refuses a side it cannot
// convert with a log line and goes on with the next event.
TEST_F(MotorHubProgram, ASideItCannotConvertIsRefusedAndTheProgramGoesOn)
{
    mem<gen::MemStatic>().SimulateMotors = 1;
    run();
    gen::MemMotors& motors = mem<gen::MemMotors>();
    const struct {
        gen::MotorSide* side;
        uint32_t event;
    } sides[] = {
        { &motors.FocusSideSet, gen::VarFocusSideSetChanged },
        { &motors.IrisSideSet, gen::VarIrisSideSetChanged },
        { &motors.ZoomSideSet, gen::VarZoomSideSetChanged },
        { &motors.AUXSideSet, gen::VarAUXSideSetChanged },
    };
    for (const auto& row : sides) {
        const uint32_t hostile = 0xFFFFFFFF;
        std::memcpy(row.side, &hostile, sizeof hostile);
        recorderConnection().send(Notify { row.event, 0, 0 });
    }
    // The last refusal is logged after the first three; the program still runs its loop.
    const auto refusals = [&] {
        const std::string log = program->log();
        size_t count = 0;
        for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(eventually([&] { return refusals() >= 4 || !program->running(); })) << program->log();
    EXPECT_GE(refusals(), 4u) << program->log();
    EXPECT_TRUE(program->running()) << program->log();
    peer->waitFor(isAnnouncement, "the next motor bus announcement");

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

// A slider chip's failed transfer is one missed reading: the program goes on driving the
// motors with what it last read, and reads again at the next tick.
TEST_F(MotorHubProgram, AFailedSensorTransferIsAMissedReading)
{
    mem<gen::MemStatic>().SimulateMotors = 1;
    mem<gen::MemPersistent>().KnobAssignment = gen::Axis::Focus; // the knob reads the slider too
    run();
    const auto requests = [&] { return std::stoi(sensors->request("requests spidev2.1").substr(3)); };
    ASSERT_EQ(sensors->request("fail spidev2.1 3"), "ok");
    const int before = requests();
    EXPECT_TRUE(eventually([&] { return requests() > before + 10 || !program->running(); })) << program->log();
    EXPECT_TRUE(program->running()) << program->log();
    peer->waitFor(isAnnouncement, "the next motor bus announcement");

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->log();
}

} // namespace
} // namespace mhtest
