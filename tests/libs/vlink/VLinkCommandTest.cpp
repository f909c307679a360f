#include "VLinkBus.h"

#include <gtest/gtest.h>

namespace {

using peer::frameId;

class VLinkCommands : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        join(motor);
        replies.clear();
        logs.clear();
        forget();
    }

    // Resend steps with the motor answering after each.
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            vlink_cmd_resend();
            exchange(motor);
        }
    }

    std::vector<peer::Heard> commandsTo(unsigned address) const
    {
        std::vector<peer::Heard> out;
        for (const peer::Heard& h : sentOfKind(8)) {
            if (!h.response && h.destination == address)
                out.push_back(h);
        }
        return out;
    }

    peer::Motor motor;
};

TEST_F(VLinkCommands, ACommandFrameCarriesNumberValueAndSequence)
{
    EXPECT_EQ(vlink_cmd_send(0x507, 0x11223344, 20), 1);
    ASSERT_EQ(sent.size(), 1u);
    const peer::Heard h = peer::hear(sent[0]);
    EXPECT_EQ(h.kind, 8u);
    EXPECT_EQ(h.subkind, 5u);
    EXPECT_EQ(h.source, 0u);
    EXPECT_EQ(h.destination, 20u);
    EXPECT_TRUE(h.responseRequested);
    EXPECT_FALSE(h.response);
    // The capability request of the join took sequence 1.
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 0x07, 0x44, 0x33, 0x22, 0x11, 2 }));
    EXPECT_TRUE(logged("vlink cmd send 507, data 11223344\r\n"));

    exchange(motor);
    // The value comes back big-endian.
    EXPECT_EQ(replies, (std::vector<Call> { { 0x507, 0x11223344, 20 } }));
}

TEST_F(VLinkCommands, ACommandAcknowledgedOnTheThirdResendIsDoneOnce)
{
    motor.repliesToLose = 3;
    ASSERT_GT(vlink_cmd_send(0x508, 77, 20), 0);
    ASSERT_GT(vlink_cmd_send(0x509, 78, 20), 0);
    exchange(motor);
    // Step 1 only counts; steps 2 to 4 resend.
    steps(3);
    EXPECT_TRUE(replies.empty());
    // The reply sends the next command, which the motor answers at once.
    steps(1);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].code, 0x508);
    EXPECT_EQ(replies[0].value, 77u);
    EXPECT_EQ(replies[1].code, 0x509);

    const auto sends = commandsTo(20);
    ASSERT_GE(sends.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sends[i].data, sends[0].data) << "send " << i;
    EXPECT_EQ(sends[4].data[0], 0x09);  // the next command went out with the reply
    EXPECT_EQ(motor.executed.size(), 3u);  // capabilities, 0x508 once, 0x509

    // A late copy of an earlier reply finds nothing to acknowledge.
    deliver(peer::reply(20, 0, 5, 0, 77, sends[0].data[5]));
    steps(40);
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_EQ(commandsTo(20).size(), 5u);
    EXPECT_EQ(vlink_cmd_resend(), 0);
}

TEST_F(VLinkCommands, ThirtyUnansweredSendsAreReportedAsLost)
{
    motor.mute = true;
    ASSERT_GT(vlink_cmd_send(0x50A, 0xCAFE, 20), 0);
    ASSERT_GT(vlink_cmd_send(0x50B, 5, 20), 0);
    steps(29);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(commandsTo(20).size(), 29u);
    steps(1);
    EXPECT_EQ(commandsTo(20).size(), 31u);  // the 30th send, and the next command
    EXPECT_EQ(lost, (std::vector<Call> { { 0x50A, 0xCAFE, 20 } }));
    EXPECT_TRUE(logged("vlink cmd stop resend => cmd lost\r\n"));
    EXPECT_TRUE(logged("vlink cmd 50a to 14 lost after 30 sends\r\n"));

    // The command behind it gets its own 30 sends.
    const auto sends = commandsTo(20);
    EXPECT_EQ(sends[29].data[0], 0x0A);
    EXPECT_EQ(sends[30].data[0], 0x0B);
    steps(30);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[1].code, 0x50B);
    EXPECT_EQ(commandsTo(20).size(), 60u);
    EXPECT_EQ(vlink_cmd_resend(), 0);
}

TEST_F(VLinkCommands, SevenCommandsFillAQueueAndTheEighthIsRefused)
{
    motor.mute = true;
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(vlink_cmd_send(uint16_t(0x500 + i), 0, 20), i);
    EXPECT_EQ(vlink_cmd_send(0x508, 0, 20), -1);
    EXPECT_TRUE(logged("vlink cmd 508 to 14 refused: queue full\r\n"));
    EXPECT_EQ(commandsTo(20).size(), 1u);

    // The first reply sends the second command at once and makes room again.
    motor.mute = false;
    const auto first = commandsTo(20)[0];
    deliver(peer::reply(20, 0, 5, 0, 0, first.data[5]));
    ASSERT_EQ(commandsTo(20).size(), 2u);
    EXPECT_EQ(commandsTo(20)[1].data[0], 0x02);
    EXPECT_GT(vlink_cmd_send(0x508, 0, 20), 0);

    // The queue runs through its wrap in order.
    exchange(motor);
    std::vector<uint16_t> answered;
    for (const Call& c : replies)
        answered.push_back(c.code);
    EXPECT_EQ(answered, (std::vector<uint16_t> { 0x501, 0x502, 0x503, 0x504, 0x505, 0x506, 0x507, 0x508 }));
}

TEST_F(VLinkCommands, SixteenDestinationsTakeAllQueues)
{
    // The motor's queue is free again after the join; 16 new destinations use all of them.
    for (uint8_t d = 40; d < 56; ++d)
        EXPECT_GT(vlink_cmd_send(0x501, 0, d), 0);
    EXPECT_EQ(vlink_cmd_send(0x501, 0, 56), -1);
    EXPECT_TRUE(logged("vlink cmd 501 to 38 refused: no free queue\r\n"));
    EXPECT_EQ(vlink_cmd_send(0x501, 0, 255), 0);
    EXPECT_EQ(vlink_cmd_send(0x2001, 0, 40), -1);  // group 32 has no subkind
}

TEST_F(VLinkCommands, AReplyWithAnotherSequenceIsIgnored)
{
    motor.mute = true;
    ASSERT_GT(vlink_cmd_send(0x507, 1, 20), 0);
    const uint8_t sequence = commandsTo(20)[0].data[5];
    deliver(peer::reply(20, 0, 5, 0, 1, uint8_t(sequence + 1)));
    EXPECT_TRUE(replies.empty());
    steps(2);
    EXPECT_EQ(commandsTo(20).size(), 2u);
    deliver(peer::reply(20, 0, 5, 0, 1, sequence));
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(VLinkCommands, AnErrorStatusGoesToTheErrorHookAndEndsTheCommand)
{
    motor.mute = true;
    ASSERT_GT(vlink_cmd_send(0x507, 1, 20), 0);
    ASSERT_GT(vlink_cmd_send(0x508, 1, 20), 0);
    deliver(peer::reply(20, 0, 5, 226, 0, commandsTo(20)[0].data[5]));
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(errorReplies, (std::vector<Call> { { 0x507, 226, 20 } }));
    EXPECT_EQ(commandsTo(20).back().data[0], 0x08);

    // A bare status byte ends a command as well.
    deliver(peer::frame(frameId(8, 5, 20, 0, true, false), { 5 }));
    EXPECT_EQ(errorReplies.size(), 2u);
    EXPECT_EQ(vlink_cmd_resend(), 0);
}

TEST_F(VLinkCommands, SequenceNumbersRunFromOneTo255AndStartAgainAtOne)
{
    std::vector<uint8_t> sequences;
    for (int i = 0; i < 256; ++i) {
        ASSERT_GT(vlink_cmd_send(0x507, uint32_t(i), 20), 0);
        sequences.push_back(commandsTo(20).back().data[5]);
        exchange(motor);
    }
    EXPECT_EQ(sequences[0], 2);  // 1 went to the capability request
    EXPECT_EQ(sequences[253], 255);
    EXPECT_EQ(sequences[254], 1);
    EXPECT_EQ(sequences[255], 2);
    EXPECT_EQ(replies.size(), 256u);
}

TEST_F(VLinkCommands, SendAllReachesTheKnotsTheSelectorNames)
{
    peer::Motor other;
    other.identity = { 36, 9, 77 };
    other.capabilities = 0x10;
    join(other);
    exchange(other);
    forget();
    EXPECT_EQ(vlink_cmd_send_all(0x507, 3, VLinkAllKnots), 2);
    EXPECT_EQ(vlink_cmd_send_all(0x508, 3, VLinkCapability4Knots), 1);
    EXPECT_EQ(commandsTo(20).size(), 1u);
    EXPECT_EQ(commandsTo(36).size(), 1u);
}

// --- The unit as receiver -----------------------------------------------------------------

class VLinkRequests : public VLinkCommands {
protected:
    std::vector<peer::Heard> repliesSent() const
    {
        std::vector<peer::Heard> out;
        for (const peer::Heard& h : sentOfKind(8)) {
            if (h.response)
                out.push_back(h);
        }
        return out;
    }
};

TEST_F(VLinkRequests, ARepeatedCommandIsExecutedOnceAndAnsweredFromMemory)
{
    group5Status = 0;
    deliver(peer::command(20, 0, 0x503, 0xABCD, 9));
    deliver(peer::command(20, 0, 0x503, 0xABCD, 9));
    EXPECT_EQ(group5, (std::vector<Call> { { 0x503, 0xABCD, 20 } }));
    EXPECT_TRUE(logged("vlink cmd rec 503 from 14\r\n"));
    EXPECT_TRUE(logged("vlink cmd ignored\r\n"));

    const auto answers = repliesSent();
    ASSERT_EQ(answers.size(), 2u);
    for (const peer::Heard& a : answers) {
        EXPECT_EQ(a.subkind, 5u);
        EXPECT_EQ(a.destination, 20u);
        EXPECT_FALSE(a.responseRequested);
        EXPECT_EQ(a.data, (std::vector<uint8_t> { 0, 0, 0, 0xAB, 0xCD, 9 }));
    }

    // A new sequence number, another sender or another number is a new command.
    deliver(peer::command(20, 0, 0x503, 0xABCD, 10));
    deliver(peer::command(36, 0, 0x503, 0xABCD, 10));
    deliver(peer::command(20, 0, 0x504, 0xABCD, 10));
    EXPECT_EQ(group5.size(), 4u);
}

TEST_F(VLinkRequests, TheHandlersValueAndStatusGoIntoTheReply)
{
    VLinkCommandHandlers handlers;
    handlers.group6 = [](uint16_t, uint32_t& value, uint8_t) -> uint8_t {
        value = value * 2;
        return 225;
    };
    vlink_cmd_init(&handlers, 0x1234);
    deliver(peer::command(20, 0, 0x601, 21, 1));
    deliver(peer::command(20, 0, 0x701, 21, 2));  // no handler for group 7
    deliver(peer::command(20, 0, 0x800, 1, 3));   // capability request
    const auto answers = repliesSent();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].data, (std::vector<uint8_t> { 225, 0, 0, 0, 42, 1 }));
    EXPECT_EQ(answers[1].data, (std::vector<uint8_t> { 5, 0, 0, 0, 21, 2 }));
    EXPECT_EQ(answers[2].data, (std::vector<uint8_t> { 0, 0, 0, 0x12, 0x34, 3 }));
}

TEST_F(VLinkRequests, ABusyCommandIsAnsweredAsAcceptedAndRunAgainLater)
{
    group5Status = VLinkBusy;
    deliver(peer::command(20, 0, 0x505, 1, 4));
    ASSERT_EQ(repliesSent().size(), 1u);
    EXPECT_EQ(repliesSent()[0].data[0], 0);
    ASSERT_EQ(group5.size(), 1u);

    // The delay for requester 20 is (2 + 0 + 20) & 7 = 6 counted steps.
    for (int step = 1; step <= 6; ++step) {
        EXPECT_EQ(vlink_cmd_resend(), 1);
        EXPECT_EQ(group5.size(), 1u) << "step " << step;
    }
    group5Status = 0;
    EXPECT_EQ(vlink_cmd_resend(), 1);
    EXPECT_EQ(group5.size(), 2u);
    EXPECT_EQ(vlink_cmd_resend(), 0);
    EXPECT_EQ(repliesSent().size(), 1u);  // retries send no reply
}

TEST_F(VLinkRequests, CommandsToAllAreExecutedButNotAnswered)
{
    deliver(peer::command(20, 127, 0x503, 1, 4));
    EXPECT_EQ(group5.size(), 1u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(VLinkRequests, AShortCommandIsRefusedWithoutRunning)
{
    deliver(peer::frame(frameId(8, 5, 20, 0, false, true), { 3, 1, 0 }));
    EXPECT_TRUE(group5.empty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(peer::hear(sent[0]).data, std::vector<uint8_t> { VLinkBadLength });
}

TEST_F(VLinkRequests, ACapabilityChangeNoticeRemountsTheKnot)
{
    deliver(peer::command(20, 0, 0x81F, 0x500400, 7));
    const Knot* knot = vlink_find_knot(20);
    EXPECT_EQ(knot->capabilities, 0x500400u);
    EXPECT_EQ(knot->mountState, VLinkCapabilitiesChanged);
    EXPECT_EQ(capabilitiesChanged, (std::vector<std::pair<uint8_t, uint32_t>> { { 20, 0x400 } }));
    EXPECT_EQ(repliesSent().back().data[0], 0);

    // From a device that is not known it changes nothing.
    deliver(peer::command(36, 0, 0x81F, 1, 7));
    EXPECT_EQ(capabilitiesChanged.size(), 1u);
}

TEST_F(VLinkRequests, ADeviceStringRequestFromAnUnknownSenderIsNotRetried)
{
    deliver(peer::command(36, 0, 0x802, 0, 5));
    EXPECT_EQ(repliesSent().back().data[0], VLinkSenderUnknown);
    EXPECT_EQ(vlink_cmd_resend(), 0);
}

} // namespace
