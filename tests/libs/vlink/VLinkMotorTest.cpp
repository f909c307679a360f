/*
 * Runs the motor code from both ends on a simulated bus. In the first part the unit is the master:
 * a demand call puts a frame on the bus, exchange lets the simulated motor hear it, and deliver
 * brings the motor's reports back into the user slots that the tests read. In the last part the
 * unit plays the motor, and the masters' frames drive its hooks, which log into a list. State
 * carries over from call to call, so a first demand asks for control and a later one, after the
 * motor's report, drives.
 */
#include "VLinkBus.h"
#include "vlinkmotor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using peer::frameId;

// A smaller number is the better priority: a master with 1 takes the motor from the unit at 4.
constexpr uint8_t Priority = 4;

class VLinkMotors : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        // The motor must be known and have reported its function key before a test starts, since a
        // demand finds its slot by that key.
        joinReported(motor);
    }

    // One control cycle of the focus motor class; the motor answers and reports its status.
    MotorUserSlot* tick(uint8_t& request, uint16_t speed, uint16_t target, uint8_t priority = Priority)
    {
        // request goes in as the wish to drive and comes back as 0 while control is not yet held,
        // so callers set it to 1 again before the next tick. The status is delivered after the
        // exchange so that it already shows what the motor took from the frame.
        MotorUserSlot* slot = vlink_motor_demand(VLinkKeyFocus, speed, target, request, priority);
        exchange(motor);
        deliver(motor.status());
        return slot;
    }

    peer::Motor motor;
};

TEST_F(VLinkMotors, TheUnitTakesControlAndThenSendsADemandEveryTickWhileItOwnsTheMotor)
{
    uint8_t request = 1;
    MotorUserSlot* slot = vlink_motor_demand(VLinkKeyFocus, 65535, 30000, request, Priority);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(request, 0);  // asked, not yet granted

    // The settings frame asks for control, with the unit's priority and the per-cycle flag.
    const auto requests = motorFrames(2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination, 20u);
    EXPECT_TRUE(requests[0].responseRequested);
    const peer::SettingsWord w = peer::settingsWord(requests[0].data);
    EXPECT_TRUE(w.controlRequest);
    EXPECT_TRUE(w.flag);
    EXPECT_EQ(w.priority, Priority);
    EXPECT_EQ(w.index, 0u);
    EXPECT_EQ(w.functionKey, 0u);
    EXPECT_TRUE(motorFrames(3).empty());

    // The motor grants it, acknowledges and reports the unit as its controlling master.
    exchange(motor);
    EXPECT_EQ(motor.master, 0u);
    deliver(motor.status());
    EXPECT_EQ(slot->controllingMaster, 0);
    EXPECT_TRUE(vlink_motor_owned(*slot));

    for (uint16_t target : { 30000, 30100, 30200 }) {
        request = 1;
        tick(request, 65535, target);
        EXPECT_EQ(request, 1);
    }
    ASSERT_EQ(motor.demands.size(), 3u);
    EXPECT_EQ(motor.demands[0].value1, 65535);
    EXPECT_EQ(motor.demands[2].value2, 30200);
    EXPECT_EQ(motor.demands[2].index, 0u);
    // The slot keeps the demand with an offset of 1000, the same as for reported positions: 30200
    // + 1000 = 31200.
    EXPECT_EQ(slot->lastDemand, 31200u);
    EXPECT_EQ(slot->lastValue1, 65535);
    EXPECT_EQ(motorFrames(2).size(), 1u);  // control taken once

    // A master with a better priority takes the motor over: the unit sends nothing more.
    motor.master = 1;
    motor.masterPriority = 1;
    deliver(motor.control());
    forget();
    for (int i = 0; i < 3; ++i) {
        request = 1;
        vlink_motor_demand(VLinkKeyFocus, 65535, 30300, request, Priority);
        EXPECT_EQ(request, 0);
    }
    EXPECT_TRUE(sentOfKind(1).empty());
    EXPECT_EQ(motor.demands.size(), 3u);
}

TEST_F(VLinkMotors, ARequestThatStopsReleasesTheMotorOnce)
{
    uint8_t request = 1;
    tick(request, 65535, 1000);
    request = 1;
    tick(request, 65535, 1000);
    ASSERT_EQ(motor.master, 0u);
    forget();

    request = 0;
    tick(request, 65535, 1000);
    const auto released = motorFrames(2);
    ASSERT_EQ(released.size(), 1u);
    // A release is a settings frame with the control request cleared; the motor then holds 127 as
    // its master, which means nobody.
    EXPECT_FALSE(peer::settingsWord(released[0].data).controlRequest);
    EXPECT_EQ(motor.master, 127u);
    EXPECT_TRUE(motorFrames(3).empty());

    // The report has shown the motor as free, so a second tick without a request has nothing to
    // release and the count stays at 1.
    request = 0;
    tick(request, 65535, 1000);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(motorFrames(2).size(), 1u);
}

TEST_F(VLinkMotors, PrioritiesDecideWhoTakesAMotorFromAnotherMaster)
{
    struct Case {
        unsigned ownerPriority;
        uint8_t ourPriority;
        bool asks;
    };
    // The comparison is strict: 1 beats 4 and 6 beats 7, while an equal 4 against 4 leaves the
    // motor with its owner.
    const Case cases[] = { { 4, 1, true }, { 1, 4, false }, { 4, 4, false }, { 7, 6, true } };
    for (const Case& c : cases) {
        // Every round puts master 2 back in charge, because a successful round before it left the
        // unit as the owner.
        motor.master = 2;
        motor.masterPriority = c.ownerPriority;
        deliver(motor.control());
        forget();
        uint8_t request = 1;
        vlink_motor_demand(VLinkKeyFocus, 100, 200, request, c.ourPriority);
        EXPECT_EQ(request, 0);
        EXPECT_EQ(motorFrames(2).size(), c.asks ? 1u : 0u) << c.ownerPriority << " vs " << int(c.ourPriority);
        EXPECT_TRUE(motorFrames(3).empty());
        exchange(motor);
        EXPECT_EQ(motor.master, c.asks ? 0u : 2u);
    }
}

TEST_F(VLinkMotors, TheTargetIsMirroredWhenTheSideDiffersFromTheMotorsReferenceSide)
{
    // The motor class takes its reference side from the option bit the motor reports and runs
    // inverted when the lens side differs; the core carries the option bit and the demand.
    auto target = [](const MotorUserSlot& slot, int side, uint16_t demand) {
        // A set option bit gives reference side 0, a clear one side 1. With the bit set and side 1
        // the target is mirrored: 65535 - 10000 = 55535. With the bit clear, side 1 is the
        // reference and 10000 passes unchanged.
        const int reference = 1 - ((slot.pending & VLinkOptionBit) ? 1 : 0);
        return side != reference ? uint16_t(0 + 65535 - demand) : demand;
    };
    struct Case {
        bool optionBit;
        int side;
        uint16_t sent;
    };
    const Case cases[] = { { true, 1, 55535 }, { false, 1, 10000 }, { true, 0, 10000 }, { false, 0, 55535 } };
    for (const Case& c : cases) {
        motor.optionBit = c.optionBit;
        deliver(motor.status());
        MotorUserSlot* slot = vlink_motor_by_key(VLinkKeyFocus);
        ASSERT_NE(slot, nullptr);
        uint8_t request = 1;
        tick(request, 65535, target(*slot, c.side, 10000));
        request = 1;
        // In the first round the first tick goes into asking for control; the second one carries a
        // demand.
        tick(request, 65535, target(*slot, c.side, 10000));
        ASSERT_FALSE(motor.demands.empty());
        EXPECT_EQ(motor.demands.back().value2, c.sent) << c.optionBit << " " << c.side;
    }
}

TEST_F(VLinkMotors, PositionAndStateComeBackIntoTheSlot)
{
    int changes = 0;
    VLinkUserHooks hooks;
    // Not in use until vlink_init further down installs it, so the reports of the table do not add
    // to changes.
    hooks.motorChanged = [&](MotorUserSlot&) { ++changes; };
    MotorUserSlot* slot = vlink_motor_by_key(VLinkKeyFocus);
    ASSERT_NE(slot, nullptr);

    struct Case {
        const char* what;
        CanFrame report;
        uint32_t position;
        uint8_t stateFlags;
        uint8_t specialCode;
    };
    // The rows run in order on one slot and build on each other. A position is stored as the
    // reported value plus 1000, which keeps 0 free for an unknown position: 1234 becomes 2234. A
    // special state leaves a known position as it is and turns an unknown one into 1000.
    const Case cases[] = {
        { "position 0", peer::positionReport(20, 0, 0), 1000, 0, 0 },
        { "top position, state A and C", peer::positionReport(20, 0, 65535, true, true), 66535,
            VLinkStateA | VLinkStateC, 0 },
        { "special state keeps the position", peer::shortStatus(20, 0, 0, 1, 9), 66535,
            VLinkStateA | VLinkStateC | VLinkStateSpecial, 9 },
        { "no position", peer::shortStatus(20, 0, 0, 0, 0), 0, 0, 0 },
        { "special state without position", peer::shortStatus(20, 0, 0, 1, 4), 1000, VLinkStateSpecial, 4 },
        { "position clears the special state", peer::positionReport(20, 0, 1234, false, true), 2234, VLinkStateC, 0 },
    };
    for (const Case& c : cases) {
        deliver(c.report);
        EXPECT_EQ(slot->position, c.position) << c.what;
        EXPECT_EQ(slot->stateFlags, c.stateFlags) << c.what;
        EXPECT_EQ(slot->specialCode, c.specialCode) << c.what;
    }
    EXPECT_EQ(slot->upperEnd, 66535u);

    // The full status with valid ranges: both 20-bit values as they come.
    peer::FullStatus s;
    s.rangesValid = true;
    s.first = 0x54321;
    s.second = 0xABCDE;
    s.optionBit = true;
    s.stateB = true;
    s.settingS = 2;
    s.settingT = 3;
    s.master = 0x55;
    deliver(peer::fullStatus(20, s));
    EXPECT_EQ(slot->position, 0x54321u);
    EXPECT_EQ(slot->upperEnd, 0xABCDEu);
    EXPECT_EQ(slot->stateFlags, VLinkStateA | VLinkStateB);
    EXPECT_EQ(slot->settingS, 2);
    EXPECT_EQ(slot->settingT, 3);
    EXPECT_EQ(slot->controllingMaster, 0x55);
    EXPECT_TRUE(slot->pending & VLinkOptionBit);

    // Reports reach the motor-changed hook of the host.
    vlink_init(OwnSerial, OwnType, OwnVersion, "Hand unit", hooks, {}, {});
    const VLinkCommandHandlers none;
    vlink_cmd_init(&none, OwnCapabilities);
    deliver(motor.announce());
    deliver(peer::positionReport(20, 0, 5));
    deliver(peer::positionReport(20, 0, 5, true));
    EXPECT_EQ(changes, 1);  // the position alone moved nothing the hook hears of
}

TEST_F(VLinkMotors, ASettingCountsAsTakenWhenTheMotorsReportShowsIt)
{
    MotorUserSlot* slot = vlink_motor_by_key(VLinkKeyFocus);
    const auto settingsFrames = [this] { return motorFrames(2).size(); };
    // To change a setting, the new value goes into the slot and its pending bit is set; the next
    // demand call then sends the frame, even with request 0.
    slot->settingT = 2;
    slot->pending |= VLinkPendingSettingT;
    uint8_t request = 0;

    // The frame is lost; an acknowledgement comes all the same (a late one of another frame: it
    // names no motor), and the motor's report still shows its old setting T 0.
    vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
    ASSERT_EQ(settingsFrames(), 1u);
    // exchange hands the motor the frames from cursor on; moving it past the end makes this frame
    // vanish before the motor hears it.
    cursor = sent.size();
    deliver(peer::frame(frameId(1, 2, 20, 0, true, false), { 0 }));
    deliver(motor.control());
    // The report shows 0, but the pending bit keeps the wanted 2 from being overwritten; without
    // that the setting would be lost together with the frame.
    EXPECT_EQ(slot->pending & VLinkPendingSettingT, VLinkPendingSettingT);
    EXPECT_EQ(slot->settingT, 2);

    // Sent again; the motor takes it, and its report ends the sending.
    vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
    exchange(motor);
    ASSERT_EQ(motor.settings.size(), 1u);
    EXPECT_EQ(motor.settings[0].settingT, 2u);
    deliver(motor.control());
    EXPECT_EQ(slot->pending & VLinkPendingSettingT, 0);
    EXPECT_EQ(slot->settingT, 2);
    vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
    EXPECT_EQ(settingsFrames(), 2u);
    EXPECT_FALSE(slot->settingsRefused);
}

TEST_F(VLinkMotors, ASettingTheMotorsReportsNeverShowIsGivenUpAfterBoundedSending)
{
    MotorUserSlot* slot = vlink_motor_by_key(VLinkKeyFocus);
    slot->settingS = 2;
    slot->pending |= VLinkPendingSettingS;
    uint8_t request = 0;
    // Every frame is acknowledged and lost to the motor, whose reports keep setting S 0.
    for (int cycle = 0; cycle < 3 * VLinkSettingSendLimit && (slot->pending & VLinkPendingSettingS); ++cycle) {
        vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
        cursor = sent.size();
        deliver(peer::frame(frameId(1, 2, 20, 0, true, false), { 0 }));
        deliver(motor.status());
    }
    EXPECT_EQ(motorFrames(2).size(), size_t(VLinkSettingSendLimit));
    EXPECT_EQ(slot->pending & VLinkPendingSettingS, 0);
    EXPECT_EQ(slot->settingS, 0);  // the motor's own
    EXPECT_TRUE(slot->settingsRefused);
    vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
    EXPECT_EQ(motorFrames(2).size(), size_t(VLinkSettingSendLimit));
}

TEST_F(VLinkMotors, AMotorTheUnitDrivesGetsItsDemandEveryOtherCycleWhileItsSettingsGoOutAgain)
{
    uint8_t request = 1;
    MotorUserSlot* slot = tick(request, 65535, 30000);
    request = 1;
    tick(request, 65535, 30000);
    ASSERT_TRUE(vlink_motor_owned(*slot));
    forget();

    // The motor acknowledges every settings frame and keeps reporting setting S 0.
    slot->settingS = 2;
    slot->pending |= VLinkPendingSettingS;
    std::string cycles;  // one letter a cycle: s a settings frame, d a demand
    // If settings frames and demands alternate, each resend takes two cycles, so the limit is
    // reached after about two thirds of the loop, and the rest shows that demands alone follow.
    for (int cycle = 0; cycle < 3 * VLinkSettingSendLimit; ++cycle) {
        const size_t settings = motorFrames(2).size();
        const size_t demands = motorFrames(3).size();
        request = 1;
        vlink_motor_demand(VLinkKeyFocus, 65535, uint16_t(30000 + cycle), request, Priority);
        const size_t newSettings = motorFrames(2).size() - settings;
        const size_t newDemands = motorFrames(3).size() - demands;
        ASSERT_EQ(newSettings + newDemands, 1u) << "one frame a motor and cycle, cycle " << cycle;
        cycles += newSettings ? 's' : 'd';
        cursor = sent.size();
        deliver(peer::frame(frameId(1, 2, 20, 0, true, false), { 0 }));
        deliver(motor.status());
    }
    // Two settings frames in a row would leave a driven motor without a fresh target for two
    // cycles.
    EXPECT_EQ(cycles.find("ss"), std::string::npos) << cycles;
    EXPECT_EQ(std::count(cycles.begin(), cycles.end(), 's'), VLinkSettingSendLimit) << cycles;
    EXPECT_TRUE(slot->settingsRefused);
    EXPECT_EQ(request, 1);
}

TEST_F(VLinkMotors, AReportFromAMotorWithoutSlotIsAnsweredWithSenderUnknown)
{
    // The index sits above the low four bits of the first byte: 0x32 >> 4 = 3. Knot 20 is known
    // but has no such motor, while knot 44 has not announced itself. Both frames ask for a
    // response, so the refusal can be seen on the bus.
    deliver(peer::frame(frameId(1, 0, 20, 0, false, true), { 0x32, 1, 2 }));  // motor index 3
    deliver(peer::frame(frameId(1, 0, 44, 0, false, true), { 0x02, 1, 2 }));  // no such knot
    ASSERT_EQ(sent.size(), 2u);
    for (const CanFrame& f : sent)
        EXPECT_EQ(peer::hear(f).data, std::vector<uint8_t> { VLinkSenderUnknown });
}

class VLinkMotorSlots : public VLinkBus {};

TEST_F(VLinkMotorSlots, AnnouncedMotorCountsAllocateAndFreeSlots)
{
    peer::Motor triple;
    triple.identity.motors = 3;
    join(triple);
    vlink_cycle(0);
    EXPECT_EQ(vlink_motor_count(), 3);
    EXPECT_EQ(vlink_motor_count_of(0x1234, 142), 3);
    for (int index = 0; index < 3; ++index) {
        const MotorUserSlot* slot = vlink_motor_slot_of(0x1234, 142, index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->motorIndex, index);
        EXPECT_EQ(slot->controllingMaster, VLinkNobody);
        EXPECT_EQ(slot->functionKey, VLinkKeyNoMotor);  // until the motor reports it
    }
    // The flag allows a free slot as the answer: motor 3 has none of its own, so false gives
    // VLinkNoSlot and true gives 3, the first slot after the three in use.
    EXPECT_EQ(vlink_motor_find(20, false, 2), 2);
    EXPECT_EQ(vlink_motor_find(20, false, 3), VLinkNoSlot);
    EXPECT_EQ(vlink_motor_find(20, true, 3), 3);

    triple.identity.motors = 1;
    deliver(triple.announce());
    vlink_cycle(0);
    EXPECT_EQ(vlink_motor_count(), 1);
    EXPECT_NE(vlink_motor_slot_of(0x1234, 142, 0), nullptr);
    EXPECT_EQ(vlink_motor_slot_of(0x1234, 142, 1), nullptr);

    // Nine motors on two knots: the eighth slot is the last.
    peer::Motor big;
    big.identity = { 36, 9, 77 };
    big.identity.motors = 8;
    deliver(big.announce());
    // The first knot still holds one slot, so of the eight motors announced here seven find room:
    // 8 - 1 = 7.
    EXPECT_EQ(vlink_motor_count_of(77, 9), 7);
    // Neither knot announces itself during these cycles; both are dropped and their slots become
    // free.
    cycles(11);
    EXPECT_EQ(vlink_motor_count(), 0);
    EXPECT_EQ(vlink_motor_slot_of(0x1234, 142, 0), nullptr);
}

TEST_F(VLinkMotorSlots, AMultiMotorKnotHasOneSettingsFrameInFlight)
{
    peer::Motor twin;
    twin.identity.motors = 2;
    twin.acknowledge = false;
    join(twin);
    // The control reports give the slots their function keys; before that a demand by key would
    // find no slot. Master 127 says that nobody holds the motor, so the unit may ask for it.
    deliver(peer::controlState(20, 0, VLinkKeyFocus, 127, 7));
    deliver(peer::controlState(20, 1, VLinkKeyIris, 127, 7));
    forget();

    uint8_t request = 1;
    vlink_motor_demand(VLinkKeyFocus, 0, 0, request, Priority);
    request = 1;
    vlink_motor_demand(VLinkKeyIris, 0, 0, request, Priority);
    exchange(twin);
    // An acknowledgement carries a status but no motor index, so the answers to two open frames on
    // one knot could not be told apart. Motor 1 therefore has to wait.
    ASSERT_EQ(twin.settings.size(), 1u);
    EXPECT_EQ(twin.settings[0].index, 0u);

    // The acknowledgement of motor 0 lets motor 1's request go.
    deliver(peer::frame(frameId(1, 2, 20, 0, true, false), { 0 }));
    request = 1;
    vlink_motor_demand(VLinkKeyIris, 0, 0, request, Priority);
    exchange(twin);
    ASSERT_EQ(twin.settings.size(), 2u);
    EXPECT_EQ(twin.settings[1].index, 1u);
    EXPECT_EQ(twin.settings[1].functionKey, unsigned(VLinkKeyIris));
}

TEST_F(VLinkMotorSlots, CommandsToMotorKnotsGoOncePerMotorUser)
{
    peer::Motor twin;
    twin.identity.motors = 2;
    join(twin);
    peer::Motor device;
    device.identity = { 36, 9, 77 };
    device.identity.motors = 0;
    join(device);
    forget();
    // Two commands for the two motors on one knot; the knot without motors gets none.
    EXPECT_EQ(vlink_cmd_send_all(0x507, 1, VLinkMotorKnots), 2);
    std::vector<unsigned> destinations;
    for (const peer::Heard& h : sentOfKind(8))
        destinations.push_back(h.destination);
    EXPECT_EQ(destinations, std::vector<unsigned> { 20 });  // the second one waits in the queue
}

TEST_F(VLinkMotorSlots, ThePollWaitsForEveryUsedSlot)
{
    peer::Motor twin;
    twin.identity.motors = 2;
    join(twin);
    EXPECT_EQ(vlink_motor_all_answered(), 1);
    vlink_motor_poll();
    const peer::Heard poll = peer::hear(sent.back());
    EXPECT_EQ(poll.kind, 1u);
    EXPECT_EQ(poll.subkind, 11u);
    EXPECT_EQ(poll.destination, 127u);
    // Polling marks the used slots as unanswered. A position report settles index 0 and a full
    // status index 1, so either kind of report counts, and the result turns to 1 with the last
    // slot.
    EXPECT_EQ(vlink_motor_all_answered(), 0);
    deliver(peer::positionReport(20, 0, 1));
    EXPECT_EQ(vlink_motor_all_answered(), 0);
    deliver(peer::fullStatus(20, { .index = 1 }));
    EXPECT_EQ(vlink_motor_all_answered(), 1);
}

// --- The unit as a motor ------------------------------------------------------------------

class VLinkMotorSide : public VLinkBus {
protected:
    void SetUp() override
    {
        // The base SetUp is not called; this vlink_init takes its place with hooks that log their
        // calls as text, in the order they come.
        VLinkUserHooks hooks;
        hooks.optionBit = [this](uint8_t, uint8_t bit) -> uint8_t {
            calls.push_back("option " + std::to_string(bit));
            return 0;
        };
        hooks.settingS = [this](uint8_t index, uint8_t v) -> uint8_t {
            calls.push_back("S " + std::to_string(index) + " " + std::to_string(v));
            return 9;
        };
        hooks.settingValues = [this](uint8_t, uint16_t a, uint16_t b) {
            calls.push_back("values " + std::to_string(a) + " " + std::to_string(b));
        };
        hooks.cycle = [this] { calls.push_back("cycle"); };
        hooks.positionDemand = [this](uint16_t a, uint16_t b) {
            calls.push_back("demand " + std::to_string(a) + " " + std::to_string(b));
        };
        VLinkHostIo io;
        io.sendChannel0 = [this](const CanFrame& f) { sent.push_back(f); };
        vlink_init(OwnSerial, OwnType, OwnVersion, "Motor", hooks, io, {});
        const VLinkCommandHandlers none;
        vlink_cmd_init(&none, 0);
        // Three masters with smaller identities: the unit moves to address 3.
        for (uint8_t master : { 0, 1, 2 })
            deliver(peer::announce({ master, uint8_t(100 + master), master }));
        // The masters' announcements have just moved the unit, so its address is read after them
        // and serves as the destination of the frames below.
        own = vlink_own_address(0);
    }

    // changed: word bits 0-3 and 5-6; setting S is 2.
    CanFrame settingsFrame(uint8_t master, bool control, unsigned priority, unsigned changed = 0)
    {
        // Bit 4 is the control request, setting S starts at bit 8, the priority at bit 21 and the
        // motor index at bit 24. Control with priority 4 gives 0x10 + 0x200 + 0x800000 = 0x800210,
        // sent lowest byte first as 10 02 80 00. The trailing 7 and 8 are two 16-bit setting
        // values.
        const uint32_t word = changed + (control ? 16 : 0) + 0x200 + priority * 0x200000;
        return peer::frame(frameId(1, 2, master, own, false, true),
            { uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24), 7, 0, 8, 0 });
    }

    std::vector<std::string> calls;
    uint8_t own { 0 };
};

TEST_F(VLinkMotorSide, ControlGoesToTheMasterWithTheBetterPriority)
{
    struct Step {
        uint8_t master;
        bool control;
        unsigned priority;
        uint8_t owner;
    };
    // Each step starts from the owner the step before left behind; 255 in the last column means
    // nobody.
    const Step steps[] = {
        { 0, true, 4, 0 },     // nobody controls: taken
        { 1, true, 1, 1 },     // better priority takes it over
        { 2, true, 4, 1 },     // worse priority does not
        { 2, false, 4, 1 },    // a release from a master that does not hold it changes nothing
        { 1, false, 1, 255 },  // the holder releases it
    };
    for (const Step& s : steps) {
        deliver(settingsFrame(s.master, s.control, s.priority));
        EXPECT_EQ(vlink_motor_owner(0).master, s.owner) << int(s.master);
    }

    // Demands count only from the master that holds the motor.
    ASSERT_EQ(own, 3);
    deliver(settingsFrame(0, true, 4));
    calls.clear();
    deliver(peer::frame(frameId(1, 3, 0, own, false, false), { 1, 0, 2, 0, 0 }));
    deliver(peer::frame(frameId(1, 3, 2, own, false, false), { 3, 0, 4, 0, 0 }));
    // Master 2 sent 3 and 4 but does not hold the motor, so its demand leaves no entry.
    EXPECT_EQ(calls, std::vector<std::string> { "demand 1 2" });
}

TEST_F(VLinkMotorSide, SettingsFramesCallTheHooksOfTheChangedFields)
{
    // Bits 0, 2 and 6 mark the option bit, setting S and the two values as changed. The hooks run
    // in that order, with the cycle hook last.
    deliver(settingsFrame(1, false, 4, 0x1 | 0x4 | 0x40));
    EXPECT_EQ(calls, (std::vector<std::string> { "option 0", "S 0 2", "values 7 8", "cycle" }));
    // The acknowledgement carries the status of the last setting hook.
    ASSERT_FALSE(sent.empty());
    const peer::Heard ack = peer::hear(sent.back());
    EXPECT_TRUE(ack.response);
    EXPECT_EQ(ack.subkind, 2u);
    EXPECT_EQ(ack.data, std::vector<uint8_t> { 9 });

    // Motor index 8 does not exist; an unknown master is refused; frames to others are not mine.
    sent.clear();
    CanFrame tooHigh = settingsFrame(1, true, 4);
    tooHigh.data[3] = 8;
    deliver(tooHigh);
    deliver(settingsFrame(60, true, 4));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(peer::hear(sent[0]).data, std::vector<uint8_t> { VLinkBadSubkind });
    EXPECT_EQ(peer::hear(sent[1]).data, std::vector<uint8_t> { VLinkSenderUnknown });
    // Both refused frames asked for control, and neither changed the owner.
    EXPECT_EQ(vlink_motor_owner(0).master, 255);
}

} // namespace
