#include "VLinkBus.h"

#include <gtest/gtest.h>

namespace {

using peer::frameId;

constexpr uint8_t Other = 21;  // a device that is neither the unit nor the motor

// --- Dispatch -----------------------------------------------------------------------------

struct StatusCase {
    const char* what;
    unsigned kind;
    unsigned subkind;
    unsigned destination;
    bool responseRequested;
    size_t length;
    int status;  // -1: no status response
};

class VLinkDispatch : public VLinkBus {};

TEST_F(VLinkDispatch, StatusResponsesGoOnlyToFramesAddressedToTheUnitThatAskForOne)
{
    const StatusCase cases[] = {
        { "reserved kind", 2, 0, 0, true, 0, 0 },
        { "kind not supported", 4, 0, 0, true, 2, 5 },
        { "kind past the table", 10, 0, 0, true, 0, 5 },
        { "top kind", 31, 3, 0, true, 8, 5 },
        { "announce subkind 15", 0, 15, 0, true, 8, 0 },
        { "unknown announce subkind", 0, 3, 0, true, 8, 5 },
        { "announce too short", 0, 0, 0, true, 7, 5 },
        { "no response asked", 4, 0, 0, false, 0, -1 },
        { "broadcast asking for a response", 2, 0, 127, true, 0, -1 },
        { "addressed to another device", 4, 0, Other, true, 0, -1 },
        { "block transfer to all", 7, 0, 127, true, 5, -1 },
        { "block transfer to another device", 7, 0, Other, true, 5, -1 },
        { "bootloader frame to another device", 5, 1, Other, true, 0, -1 },
        { "command to another device", 8, 5, Other, true, 6, -1 },
    };
    for (const StatusCase& c : cases) {
        forget();
        deliver(peer::frame(frameId(c.kind, c.subkind, 20, c.destination, false, c.responseRequested),
            std::vector<uint8_t>(c.length, 1)));
        if (c.status < 0) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        const peer::Heard h = peer::hear(sent[0]);
        EXPECT_EQ(h.kind, c.kind) << c.what;
        EXPECT_EQ(h.subkind, c.subkind) << c.what;
        EXPECT_EQ(h.source, 0u) << c.what;
        EXPECT_EQ(h.destination, 20u) << c.what;
        EXPECT_TRUE(h.response) << c.what;
        EXPECT_FALSE(h.responseRequested) << c.what;
        EXPECT_TRUE(h.sentMark) << c.what;
        EXPECT_EQ(h.data, std::vector<uint8_t>{ uint8_t(c.status) }) << c.what;
    }
}

TEST_F(VLinkDispatch, ACommandIsAnsweredByItsReplyFrameOnly)
{
    deliver(peer::command(20, 0, 0x507, 9, 1));
    ASSERT_EQ(sent.size(), 1u);
    const peer::Heard h = peer::hear(sent[0]);
    EXPECT_EQ(h.kind, 8u);
    EXPECT_TRUE(h.response);
    EXPECT_EQ(h.data.size(), 6u);
}

TEST_F(VLinkDispatch, FramesOfOtherProtocolsAreLeftAlone)
{
    CanFrame standard = peer::frame(0x2A, { 1, 2 });
    standard.extended = false;
    CanFrame camera = peer::frame(frameId(2, 0, 20, 0, false, true) | 1u << 27, {});
    EXPECT_EQ(vlink_receive(standard), 0);
    EXPECT_EQ(vlink_receive(camera), 0);
    EXPECT_TRUE(sent.empty());

    // Bit 28 is not looked at on receipt.
    deliver(peer::frame(frameId(2, 0, 20, 0, false, true) & ~(1u << 28), {}));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(VLinkDispatch, AnOversizedLengthReadsOnlyTheEightDataBytes)
{
    peer::Motor motor;
    CanFrame frame = motor.announce();
    frame.dlc = 15;
    deliver(frame);
    const Knot* knot = vlink_find_knot(20);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->serial, motor.identity.serial);
}

// --- The own announce ---------------------------------------------------------------------

class VLinkAnnounce : public VLinkBus {};

TEST_F(VLinkAnnounce, CarriesVersionNodeStateMotorsTypeAndSerial)
{
    // Version bits outside major, minor and patch travel unchanged.
    VLinkHostIo io;
    io.sendChannel0 = [this](const CanFrame& f) { sent.push_back(f); };
    const uint32_t version = 0x0A000000 | 0x00500000 | OwnVersion | 0x2B;
    vlink_init(0xBEEF, OwnType, version, "Hand unit", {}, io, {});
    vlink_set_own_motor_count(0x0B);  // bits 0-1 low, bits 3-4 high
    vlink_set_node_state(0x19);       // 4 bits kept; announces at once

    ASSERT_EQ(sent.size(), 1u);
    const peer::Heard h = peer::hear(sent[0]);
    EXPECT_EQ(h.kind, 0u);
    EXPECT_EQ(h.subkind, 0u);
    EXPECT_EQ(h.destination, 127u);
    EXPECT_FALSE(h.responseRequested);
    const std::vector<uint8_t> expected { 0x9A, 0x53, 0x11, 0xEB, 0x03 | 0x10, OwnType, 0xEF, 0xBE };
    EXPECT_EQ(h.data, expected);
}

TEST_F(VLinkAnnounce, EveryCycleAnnouncesAndEverySecondOneRunsTheCycleHook)
{
    std::vector<int> hookAfter;
    for (int cycle = 1; cycle <= 7; ++cycle) {
        const int before = cycleHooks;
        vlink_cycle(0);
        if (cycleHooks != before)
            hookAfter.push_back(cycle);
    }
    EXPECT_EQ(sentOfKind(0).size(), 7u);
    EXPECT_EQ(hookAfter, (std::vector<int> { 3, 5, 7 }));
}

// --- Knots --------------------------------------------------------------------------------

class VLinkKnots : public VLinkBus {
protected:
    peer::Motor motor;
};

TEST_F(VLinkKnots, AFirstAnnounceEntersTheKnotAndTheSecondAsksForItsCapabilities)
{
    motor.identity.nodeState = 6;
    motor.identity.busy = true;
    deliver(motor.announce());
    const Knot* knot = vlink_find_knot(20);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->type, 142);
    EXPECT_EQ(knot->serial, 0x1234);
    EXPECT_EQ(knot->major, 2);
    EXPECT_EQ(knot->minor, 5);
    EXPECT_EQ(knot->patch, 33);
    EXPECT_EQ(knot->lowVersionBits, 5);
    EXPECT_EQ(knot->nodeState, 6);
    EXPECT_EQ(knot->busy, 1);
    EXPECT_EQ(knot->mountState, VLinkSeen);
    EXPECT_EQ(knot->alias, 20);  // an address with bit 2 set is its own alias
    EXPECT_EQ(vlink_knot_count(), 1);
    EXPECT_TRUE(sentOfKind(8).empty());

    deliver(motor.announce());
    const auto commands = sentOfKind(8);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].destination, 20u);
    EXPECT_EQ(commands[0].subkind, 8u);
    EXPECT_EQ(commands[0].data[0], 0x00);
    EXPECT_EQ(peer::littleEndian(commands[0].data, 1), 1u);
    EXPECT_EQ(knot->mountState, VLinkMounting1);

    deliver(motor.announce());
    EXPECT_EQ(sentOfKind(8).size(), 1u);  // asked once
}

TEST_F(VLinkKnots, TheCapabilityReplyMountsTheKnot)
{
    join(motor);
    const Knot* knot = vlink_find_knot(20);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->capabilities, 0x400u);
    EXPECT_EQ(knot->mountState, VLinkMounted);
    EXPECT_EQ(mounted, std::vector<uint8_t> { 20 });
    EXPECT_TRUE(logged("User with func table mounted\r\n"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0x800);

    cycles(5);
    EXPECT_EQ(mounted.size(), 1u);
}

TEST_F(VLinkKnots, ACapabilityRequestThatFindsNoRoomIsAskedOnTheNextAnnounce)
{
    deliver(motor.announce());
    for (int i = 1; i <= 7; ++i)
        ASSERT_GT(vlink_cmd_send(uint16_t(0x500 + i), 0, 20), 0);
    deliver(motor.announce());
    EXPECT_TRUE(logged("vlink cmd 800 to 14 refused: queue full\r\n"));
    EXPECT_EQ(vlink_find_knot(20)->mountState, VLinkSeen);

    exchange(motor);  // the motor works through the queue
    deliver(motor.announce());
    exchange(motor);
    EXPECT_EQ(vlink_find_knot(20)->mountState, VLinkMounted);
    EXPECT_EQ(mounted, std::vector<uint8_t> { 20 });
}

TEST_F(VLinkKnots, AKnotWithoutCapabilityReplyIsMountedAfterThreePasses)
{
    motor.mute = true;
    join(motor);
    cycles(2);
    EXPECT_TRUE(mounted.empty());
    vlink_cycle(0);
    EXPECT_EQ(mounted, std::vector<uint8_t> { 20 });
    EXPECT_EQ(vlink_find_knot(20)->mountState, VLinkMounted);
    EXPECT_TRUE(logged("User without func table mounted \r\n"));
}

TEST_F(VLinkKnots, AKnotThatStopsAnnouncingIsDroppedOnTheEleventhSilentPass)
{
    join(motor);
    cycles(10);
    ASSERT_NE(vlink_find_knot(20), nullptr);
    EXPECT_TRUE(removed.empty());
    vlink_cycle(0);
    EXPECT_EQ(vlink_find_knot(20), nullptr);
    EXPECT_EQ(removed, std::vector<uint8_t> { 20 });
    EXPECT_EQ(vlink_knot_count(), 0);
    EXPECT_TRUE(logged("User unmonted \r\n"));
    cycles(3);
    EXPECT_EQ(removed.size(), 1u);
}

TEST_F(VLinkKnots, OneAnnounceStartsTheSilenceAgain)
{
    join(motor);
    cycles(10);
    deliver(motor.announce());
    cycles(10);
    EXPECT_NE(vlink_find_knot(20), nullptr);
    vlink_cycle(0);
    EXPECT_EQ(vlink_find_knot(20), nullptr);
}

TEST_F(VLinkKnots, ARemovedKnotTakesItsCommandsAlong)
{
    join(motor);
    motor.mute = true;
    ASSERT_GT(vlink_cmd_send(0x507, 1, 20), 0);
    for (int pass = 0; pass < 11; ++pass) {
        vlink_cycle(0);
        vlink_cmd_resend();
    }
    ASSERT_EQ(vlink_find_knot(20), nullptr);
    exchange(motor);
    const size_t heard = motor.commandsHeard.size();
    for (int step = 0; step < 40; ++step)
        EXPECT_EQ(vlink_cmd_resend(), 0);
    exchange(motor);
    EXPECT_EQ(motor.commandsHeard.size(), heard);

    // A new knot in the freed entry starts clean.
    peer::Motor other;
    other.identity = { 36, 9, 77 };
    deliver(other.announce());
    const Knot* knot = vlink_find_knot(36);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->capabilities, 0u);
    EXPECT_EQ(knot->mountState, VLinkSeen);
}

TEST_F(VLinkKnots, AKnotThatMovesKeepsItsEntryAndItsQueuedCommands)
{
    join(motor);
    motor.mute = true;
    ASSERT_GT(vlink_cmd_send(0x507, 0x42, 20), 0);
    exchange(motor);
    const Knot* before = vlink_find_knot(20);

    motor.identity.address = 28;
    deliver(motor.announce());
    EXPECT_EQ(vlink_find_knot(20), nullptr);
    EXPECT_EQ(vlink_find_knot(28), before);
    EXPECT_EQ(vlink_knot_count(), 1);

    vlink_cmd_resend();
    vlink_cmd_resend();
    const auto commands = sentOfKind(8);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().destination, 28u);
    EXPECT_EQ(peer::littleEndian(commands.back().data, 1), 0x42u);
}

TEST_F(VLinkKnots, AnotherDeviceOnATakenAddressIsIgnored)
{
    join(motor);
    peer::Motor impostor;
    impostor.identity = { 20, 9, 77 };
    deliver(impostor.announce());
    EXPECT_EQ(vlink_find_knot(20)->serial, 0x1234);
    EXPECT_EQ(vlink_knot_count(), 1);
    EXPECT_TRUE(logged("Error more than 4 users in one knot"));
}

TEST_F(VLinkKnots, AFullTableIgnoresASeventeenthKnot)
{
    for (uint8_t i = 0; i < 17; ++i) {
        peer::Motor m;
        m.identity = { uint8_t(40 + i), 9, uint16_t(100 + i) };
        deliver(m.announce());
    }
    EXPECT_EQ(vlink_knot_count(), 16);
    EXPECT_NE(vlink_find_knot(55), nullptr);
    EXPECT_EQ(vlink_find_knot(56), nullptr);
}

TEST_F(VLinkKnots, AKnotWithTheOwnIdentityIsReportedAsAClash)
{
    std::vector<std::pair<uint16_t, uint16_t>> clashes;
    VLinkHostIo io;
    io.identityClash = [&](uint16_t serial, uint16_t own) { clashes.emplace_back(serial, own); };
    vlink_init(OwnSerial, OwnType, OwnVersion, "Hand unit", {}, io, {});
    peer::Motor twin;
    twin.identity = { 1, OwnType, OwnSerial };
    deliver(twin.announce());
    EXPECT_EQ(clashes, (std::vector<std::pair<uint16_t, uint16_t>> { { OwnSerial, OwnSerial } }));
}

TEST_F(VLinkKnots, AnnouncesWithoutDeviceTypeAreRefused)
{
    motor.identity.type = 0;
    deliver(motor.announce());
    EXPECT_EQ(vlink_knot_count(), 0);
}

// --- Master addresses ---------------------------------------------------------------------

class VLinkMasters : public VLinkBus {
protected:
    static CanFrame handUnit(uint8_t address, uint8_t type, uint16_t serial)
    {
        return peer::announce({ address, type, serial });
    }
};

TEST_F(VLinkMasters, ASmallerIdentityTakesAddressZeroAndTheUnitMovesUpAtOnce)
{
    deliver(handUnit(0, OwnType, OwnSerial - 1));
    EXPECT_EQ(vlink_own_address(0), 1);
    EXPECT_TRUE(logged("Channel changed "));
    const auto announces = sentOfKind(0);
    ASSERT_EQ(announces.size(), 1u);
    EXPECT_EQ(announces[0].source, 1u);

    // Frames to the old address are no longer the unit's.
    forget();
    deliver(peer::frame(frameId(2, 0, 20, 0, false, true), {}));
    EXPECT_TRUE(sent.empty());
    deliver(peer::frame(frameId(2, 0, 20, 1, false, true), {}));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(VLinkMasters, ALargerIdentityLeavesTheUnitAtZero)
{
    deliver(handUnit(1, OwnType, OwnSerial + 1));
    EXPECT_EQ(vlink_own_address(0), 0);
    EXPECT_TRUE(sentOfKind(0).empty());
    EXPECT_EQ(vlink_master_count(0), 1);
}

TEST_F(VLinkMasters, TheAddressFollowsTheMastersThatComeAndGo)
{
    deliver(handUnit(0, OwnType - 1, 1));
    deliver(handUnit(1, OwnType, 2));
    EXPECT_EQ(vlink_own_address(0), 2);
    // Both stop announcing: the unit becomes the first master again.
    cycles(11);
    EXPECT_EQ(vlink_own_address(0), 0);
    EXPECT_EQ(peer::hear(sent.back()).source, 0u);
}

TEST_F(VLinkMasters, AFourthOtherMasterIsRefused)
{
    deliver(handUnit(1, 200, 1));
    deliver(handUnit(2, 200, 2));
    deliver(handUnit(3, 200, 3));
    EXPECT_EQ(vlink_master_count(0), 3);
    EXPECT_FALSE(logged("Error more than 4 users in one knot"));
    deliver(handUnit(0, 200, 4));
    EXPECT_EQ(vlink_master_count(0), 3);
    EXPECT_EQ(vlink_knot_count(), 3);
    EXPECT_TRUE(logged("Error more than 4 users in one knot"));
}

// --- Gateway ------------------------------------------------------------------------------

class VLinkGateway : public VLinkBus {
protected:
    void SetUp() override { start(true); }
};

TEST_F(VLinkGateway, PassesFramesToTheOtherChannelWithShiftedAddresses)
{
    // Addresses with bit 2 set keep their number; others move up by 8 with one master.
    deliver(peer::frame(frameId(6, 3, 20, 127, false, false), { 1, 2, 3 }));
    deliver(peer::frame(frameId(6, 3, 9, 127, false, false), { 4 }));
    deliver(peer::frame(frameId(1, 0, 20, 29, false, false), { 5 }));
    deliver(peer::frame(frameId(1, 0, 20, 0, false, false), { 6 }));  // the master side: not passed
    ASSERT_EQ(sentChannel1.size(), 3u);
    const peer::Heard a = peer::hear(sentChannel1[0]);
    EXPECT_EQ(a.source, 20u);
    EXPECT_EQ(a.destination, 127u);
    EXPECT_EQ(a.kind, 6u);
    EXPECT_EQ(a.subkind, 3u);
    EXPECT_EQ(a.data, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(peer::hear(sentChannel1[1]).source, 17u);
    EXPECT_EQ(peer::hear(sentChannel1[2]).destination, 29u);

    // And back: a frame from channel 1 goes out on channel 0.
    forget();
    deliver(peer::frame(frameId(6, 3, 13, 127, false, false), { 7 }), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(peer::hear(sent[0]).source, 13u);
}

TEST_F(VLinkGateway, KnotsOfChannelOneCarryBitSeven)
{
    peer::Motor far;
    far.identity = { 20, 9, 77 };
    deliver(far.announce(), 1);
    EXPECT_EQ(vlink_find_knot(20), nullptr);
    ASSERT_NE(vlink_find_knot(0x80 | 20), nullptr);
    EXPECT_EQ(vlink_knot_count(1), 1);
    EXPECT_EQ(vlink_knot_count(0), 0);

    // Commands to it leave on channel 1.
    deliver(far.announce(), 1);
    ASSERT_FALSE(sentChannel1.empty());
    const peer::Heard h = peer::hear(sentChannel1.back());
    EXPECT_EQ(h.kind, 8u);
    EXPECT_EQ(h.destination, 20u);
}

} // namespace
