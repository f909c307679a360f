/*
 * Tests block transfers in both directions, and big files, which are split into blocks of up to
 * 240 bytes. For sending, a start puts a frame on the bus, exchange lets the simulated receiver
 * hear it and the data frames, and a delivered bitmap of missing frames either ends the block or
 * has frames sent again. For receiving, the roles are swapped and vlink_transfer_step asks for
 * what is missing. The engine's waiting is counted in calls of that step function. Progress codes,
 * finished blocks and sent frames collect in lists that the tests compare.
 */
#include "TransferPeer.h"
#include "VLinkBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>

namespace {

using peer::frameId;

// The upper 16 bits are the content number the hooks get, 0x0301; the lower 16 stay 0 here.
constexpr uint32_t DeviceText = 0x0301u << 16;

class VLinkTransfers : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        join(motor);
        forget();
    }

    static std::vector<uint8_t> pattern(size_t length)
    {
        // The values count up from 1 and wrap at 256, so byte 480 of a longer pattern is 481 - 256
        // = 225.
        std::vector<uint8_t> data(length);
        std::iota(data.begin(), data.end(), uint8_t(1));
        return data;
    }

    // Runs engine steps, the receiver hearing what the unit sends; stops when the engine is
    // idle. Returns the steps taken.
    int stepUntilIdle(int limit = 500)
    {
        for (int step = 1; step <= limit; ++step) {
            // The exchange comes before the busy check so that frames sent in the very last step
            // are still heard. A result of -1 means the engine was still busy after the limit.
            const int busy = vlink_transfer_step();
            exchange(receiver);
            if (!busy)
                return step;
        }
        return -1;
    }

    std::vector<uint8_t> codes() const
    {
        std::vector<uint8_t> out;
        for (const Progress& p : progress)
            out.push_back(p.code);
        return out;
    }

    std::vector<peer::Heard> transferFrames(unsigned subkind) const
    {
        std::vector<peer::Heard> out;
        for (const peer::Heard& h : sentOfKind(7)) {
            // Subkind 0 is the start, 1 to 30 are data frames and 31 is the bitmap of missing
            // frames.
            if (h.subkind == subkind)
                out.push_back(h);
        }
        return out;
    }

    uint8_t announcedByte4()
    {
        // Bit 0x04 of this byte is set while a transfer runs, so other knots can see it in the
        // announce.
        vlink_announce();
        return peer::hear(sent.back()).data[4];
    }

    peer::Motor motor;
    peer::BlockReceiver receiver;
};

class VLinkDeviceString : public VLinkTransfers {
protected:
    // Set in the constructor because googletest runs it before SetUp, so the string is there when
    // the unit is initialised.
    VLinkDeviceString() { deviceString = "A device string of exactly forty letters"; }
};

TEST_F(VLinkDeviceString, TravelsAsOneBlockOfSixFramesAfterTheRequest)
{
    ASSERT_EQ(std::strlen(deviceString), 40u);
    deliver(peer::command(20, 0, 0x802, 0, 9));
    // The request is answered as accepted; the start frame goes out at once.
    const auto replies = sentOfKind(8);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data[0], 0);
    const auto starts = transferFrames(0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].responseRequested);
    // 41 is the length with the terminating zero, followed by the identifier 0x03000000, lowest
    // byte first.
    EXPECT_EQ(starts[0].data, (std::vector<uint8_t> { 41, 0, 0, 0, 0x03 }));
    EXPECT_TRUE(logged("start transfer: 3000000\r\n"));
    EXPECT_EQ(announcedByte4() & 0x04, 0x04);  // busy while it runs
    EXPECT_EQ(vlink_cmd_resend(), 1);           // the request waits for the transfer

    exchange(receiver);
    // 41 bytes in frames of 8 make 6 frames; the sixth holds the one byte left over.
    EXPECT_EQ(receiver.framesHeard, (std::vector<unsigned> { 1, 2, 3, 4, 5, 6 }));
    ASSERT_EQ(transferFrames(5).size(), 1u);
    EXPECT_EQ(transferFrames(5)[0].data, (std::vector<uint8_t> { ' ', 'l', 'e', 't', 't', 'e', 'r', 's' }));
    // The last frame carries the terminating zero, padded with zeros.
    ASSERT_EQ(transferFrames(6).size(), 1u);
    EXPECT_EQ(transferFrames(6)[0].data, std::vector<uint8_t>(8, 0));

    // An empty bitmap says that nothing is missing. It completes the sending, and the request that
    // waited for the transfer is finished with it.
    deliver(receiver.bitmap(0));
    EXPECT_EQ(progress, (std::vector<Progress> { { 0x300, VLinkTransferSent, 0x03000000 } }));
    EXPECT_TRUE(logged("Send done\r\n"));
    const std::vector<uint8_t> text(deviceString, deviceString + 41);
    EXPECT_EQ(receiver.received(), text);
    EXPECT_EQ(announcedByte4() & 0x04, 0);
    EXPECT_EQ(vlink_cmd_resend(), 0);
}

TEST_F(VLinkTransfers, FramesLostOnTheWayAreSentAgainFromTheReceiversBitmap)
{
    receiver.lose = { 2, 5 };
    const auto data = pattern(48);
    ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 48), VLinkStarted);
    exchange(receiver);
    const uint32_t missing = receiver.transfers.back().missing;
    // Frame n is bit n - 1: frames 2 and 5 give 0x02 + 0x10 = 0x12.
    EXPECT_EQ(missing, 0x12u);

    deliver(receiver.bitmap(0));
    exchange(receiver);
    EXPECT_EQ(receiver.framesHeard, (std::vector<unsigned> { 1, 2, 3, 4, 5, 6, 2, 5 }));
    EXPECT_TRUE(progress.empty());
    deliver(receiver.bitmap(0));
    EXPECT_EQ(receiver.received(), data);
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkTransferSent });
    EXPECT_EQ(vlink_transfer_busy(), 0);
}

TEST_F(VLinkTransfers, TheUnitAsksForTheFramesItMissedAndDeliversTheBlock)
{
    const auto data = pattern(45);
    deliver(peer::transferStart(20, 0, 45, DeviceText));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(peer::hear(sent[0]).data, std::vector<uint8_t> { VLinkTransferAccept });
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkTransferReceptionStarted });

    const auto frames = peer::dataFrames(20, 0, data);
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i != 1 && i != 4)
            deliver(frames[i]);
    }
    forget();
    // Four steps only count; the fifth asks for frames 2 and 5.
    for (int step = 0; step < 4; ++step)
        EXPECT_EQ(vlink_transfer_step(), 1);
    EXPECT_TRUE(sent.empty());
    vlink_transfer_step();
    ASSERT_EQ(sent.size(), 1u);
    const peer::Heard bitmap = peer::hear(sent[0]);
    EXPECT_EQ(bitmap.subkind, 31u);
    EXPECT_EQ(bitmap.destination, 20u);
    EXPECT_EQ(peer::littleEndian(bitmap.data, 0), 0x12u);

    deliver(frames[1]);
    deliver(frames[4]);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].content, 0x301);
    // The last frame holds 45 - 40 = 5 bytes of data; the length from the start frame cuts off the
    // padding.
    EXPECT_EQ(blocks[0].data, data);
    EXPECT_EQ(blocks[0].partner, 20);
    // The unit closes the reception with an empty bitmap, which tells the sender that it may stop.
    EXPECT_EQ(peer::littleEndian(peer::hear(sent.back()).data, 0), 0u);
    EXPECT_EQ(codes(), (std::vector<uint8_t> { VLinkTransferReceptionStarted, VLinkTransferReceived }));
    EXPECT_EQ(vlink_transfer_step(), 0);
}

TEST_F(VLinkTransfers, ASilentReceiverEndsTheTransferWithATimeout)
{
    receiver.silent = true;
    const auto data = pattern(10);
    ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 10), VLinkStarted);
    // Nothing answers, so these steps use up the 14 resends and then end the transfer.
    EXPECT_EQ(stepUntilIdle(), 15);
    EXPECT_EQ(receiver.startsHeard, 15);  // the first send and 14 resends
    // The timeout reaches the host as the code VLinkBusy.
    EXPECT_EQ(progress, (std::vector<Progress> { { 0x301, VLinkBusy, DeviceText } }));
    EXPECT_TRUE(logged("Transfer aborted, communication timeout\r\n"));
    EXPECT_EQ(vlink_transfer_busy(), 0);
    EXPECT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 10), VLinkStarted);
}

TEST_F(VLinkTransfers, AReceiverThatNeverAnswersWithItsBitmapGetsTheBlockSixTimes)
{
    const auto data = pattern(20);
    ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 20), VLinkStarted);
    exchange(receiver);
    EXPECT_GT(stepUntilIdle(), 0);
    EXPECT_EQ(receiver.startsHeard, 6);
    // 20 bytes are 3 frames, and 6 rounds of them make 18.
    EXPECT_EQ(receiver.framesHeard.size(), 18u);
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkBusy });
}

TEST_F(VLinkTransfers, ASilentSenderIsAskedFourteenTimesAndThenForgotten)
{
    deliver(peer::transferStart(20, 0, 20, DeviceText));
    deliver(peer::dataFrames(20, 0, pattern(20))[0]);
    forget();
    // The first 4 steps only count and the other 14 send a bitmap each: 4 + 14 = 18. The step
    // after them gives up.
    for (int step = 0; step < 18; ++step)
        EXPECT_EQ(vlink_transfer_step(), 1);
    EXPECT_EQ(transferFrames(31).size(), 14u);
    EXPECT_EQ(vlink_transfer_step(), 0);
    EXPECT_TRUE(blocks.empty());
    // Giving up on a reception brings no progress code, unlike a timeout when sending.
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkTransferReceptionStarted });

    forget();
    deliver(peer::transferStart(20, 0, 8, DeviceText));
    EXPECT_EQ(peer::hear(sent[0]).data, std::vector<uint8_t> { VLinkTransferAccept });
}

TEST_F(VLinkTransfers, RefusalsOfTheReceiverEndTheTransferWithTheirResult)
{
    struct Case {
        uint8_t accept;
        uint8_t result;
    };
    const Case cases[] = { { VLinkBusy, VLinkTransferRefusedBusy }, { VLinkTransferBigFileNotPrepared, VLinkTransferPartnerRemoved },
        { VLinkSenderUnknown, VLinkBadSubkind } };
    const auto data = pattern(16);
    for (const Case& c : cases) {
        progress.clear();
        receiver.acceptStatus = c.accept;
        ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 16), VLinkStarted);
        exchange(receiver);
        EXPECT_EQ(codes(), std::vector<uint8_t> { c.result }) << int(c.accept);
        EXPECT_EQ(vlink_transfer_busy(), 0);
    }
    EXPECT_TRUE(logged("Transfer aborted, destination busy\r\n"));
    // No data frame leaves before the receiver has accepted the start.
    EXPECT_TRUE(receiver.framesHeard.empty());
}

TEST_F(VLinkTransfers, StartsThatCannotRunAreRefused)
{
    const auto data = pattern(241);
    // One block takes at most 240 bytes, which is 30 frames of 8.
    EXPECT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 0), VLinkBadLength);
    EXPECT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 241), VLinkBadLength);
    // The buffer behind the pointer has just 241 bytes, so the size has to be refused before the
    // data is read. The limit equals 65533 blocks of 240 bytes.
    EXPECT_EQ(vlink_bigfile_start(1, data.data(), 20, VLinkBigFileMaxSize + 1), VLinkBadLength);
    EXPECT_EQ(VLinkBigFileMaxSize, 15727920u);
    ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 240), VLinkStarted);
    EXPECT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 1), VLinkBusy);
    vlink_set_transfer_hooks({});
    EXPECT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 1), VLinkTransferHooksMissing);
}

TEST_F(VLinkTransfers, ARepeatedStartDoesNotRestartTheReception)
{
    const auto data = pattern(16);
    const auto frames = peer::dataFrames(20, 0, data);
    deliver(peer::transferStart(20, 0, 16, DeviceText));
    deliver(frames[0]);
    deliver(peer::transferStart(20, 0, 16, DeviceText));
    // A different identifier from the same partner is no repeat and gets VLinkSenderUnknown, while
    // a start from another knot gets VLinkBusy.
    deliver(peer::transferStart(20, 0, 16, DeviceText + 1));
    peer::Motor other;
    other.identity = { 36, 9, 77 };
    deliver(other.announce());
    deliver(peer::transferStart(36, 0, 16, DeviceText));
    std::vector<uint8_t> answers;
    for (const peer::Heard& h : transferFrames(0))
        answers.push_back(h.data[0]);
    EXPECT_EQ(answers, (std::vector<uint8_t> { VLinkTransferAccept, VLinkTransferAccept, VLinkSenderUnknown, VLinkBusy }));
    EXPECT_TRUE(logged("vlink transfer busy, wrong bSrcAddr: transfer: 3010000 dest 77\r\n"));

    // This second frame is enough to finish the block, because the first one, received before the
    // repeated start, was kept.
    deliver(frames[1]);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].data, data);
}

TEST_F(VLinkTransfers, APartnerThatLeavesEndsTheTransfer)
{
    receiver.silent = true;
    const auto data = pattern(8);
    ASSERT_EQ(vlink_transfer_start(DeviceText, data.data(), 20, 8), VLinkStarted);
    // The partner does not announce itself in these cycles and is removed; the transfer ends with
    // a code of its own and not with the timeout's VLinkBusy.
    cycles(11);
    EXPECT_EQ(removed, std::vector<uint8_t> { 20 });
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkTransferPartnerRemoved });
    EXPECT_EQ(vlink_transfer_busy(), 0);
}

// --- Big files ----------------------------------------------------------------------------

TEST_F(VLinkTransfers, ABigFileGoesOutAsAHeaderAndNumberedBlocks)
{
    const auto file = pattern(481);
    ASSERT_EQ(vlink_bigfile_start(0x42, file.data(), 20, 481), VLinkStarted);
    EXPECT_EQ(vlink_bigfile_start(0x43, file.data(), 20, 10), VLinkBusy);
    // Each round settles one block: exchange carries the start and the data, and the empty bitmap
    // brings the next start. The header and three blocks take four rounds; ten bound the loop.
    for (int round = 0; round < 10 && (progress.empty() || progress.back().code != VLinkTransferSent); ++round) {
        exchange(receiver);
        deliver(receiver.bitmap(0));
    }
    ASSERT_EQ(receiver.transfers.size(), 4u);
    // The file number is in the upper half; the lower half is 0xFFFF for the header, then block
    // numbers from 1. 481 bytes split into 240 + 240 + 1.
    const uint32_t ids[] = { 0x0042FFFF, 0x00420001, 0x00420002, 0x00420003 };
    const uint8_t lengths[] = { 6, 240, 240, 1 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(receiver.transfers[i].id, ids[i]) << i;
        EXPECT_EQ(receiver.transfers[i].length, lengths[i]) << i;
    }
    // The header holds the block count 3 in two bytes and the size in four, lowest byte first:
    // 0x1E1 = 481. The comparison stops after these 6 bytes, since a frame has room for 8.
    EXPECT_EQ(std::vector<uint8_t>(receiver.transfers[0].data.begin(), receiver.transfers[0].data.begin() + 6),
        (std::vector<uint8_t> { 3, 0, 0xE1, 1, 0, 0 }));
    EXPECT_EQ(receiver.transfers[3].data[0], file[480]);
    EXPECT_EQ(std::vector<uint8_t>(receiver.transfers[2].data.begin(), receiver.transfers[2].data.end()),
        std::vector<uint8_t>(file.begin() + 240, file.begin() + 480));
    // One code for the header and for each block, then the one for the whole file.
    EXPECT_EQ(codes(), (std::vector<uint8_t> { 227, 227, 227, 227, VLinkTransferSent }));
    EXPECT_EQ(vlink_transfer_busy(), 0);
    EXPECT_EQ(vlink_bigfile_progress(), 0);
}

class VLinkBigFileReception : public VLinkTransfers {
protected:
    void SetUp() override
    {
        VLinkTransfers::SetUp();
        VLinkTransferHooks hooks;
        hooks.progress = [this](uint16_t content, uint8_t code, uint32_t id) { progress.push_back({ content, code, id }); };
        hooks.blockReceived = [this](uint16_t content, uint8_t length, const uint8_t* data, uint8_t partner) {
            blocks.push_back({ content, std::vector<uint8_t>(data, data + length), partner });
        };
        hooks.bigFileBuffer = [this](uint16_t, uint32_t size) -> uint8_t* {
            asked.push_back(size);
            // Filled with 0xEE so that a stretch the engine did not write shows up in the
            // comparison.
            buffer.assign(size, 0xEE);
            return buffer.data();
        };
        hooks.bigFileReceived = [this](uint16_t fileId, uint32_t size, uint8_t* data, uint8_t partner) {
            // The engine hands back the host's own buffer, so the vector must not change its size
            // while a file is coming in.
            EXPECT_EQ(data, buffer.data());
            received.push_back({ fileId, std::vector<uint8_t>(data, data + size), partner });
        };
        vlink_set_transfer_hooks(hooks);
    }

    // The peer sends one block completely; the unit's answer to the start is returned.
    uint8_t sendBlock(uint32_t id, const std::vector<uint8_t>& block)
    {
        // After this the unit's answer to the start is the first frame in the list.
        forget();
        deliver(peer::transferStart(20, 0, uint8_t(block.size()), id));
        const uint8_t answer = peer::hear(sent[0]).data[0];
        if (answer == VLinkTransferAccept) {
            for (const CanFrame& f : peer::dataFrames(20, 0, block))
                deliver(f);
        }
        return answer;
    }

    std::vector<uint8_t> buffer;
    std::vector<uint32_t> asked;
    std::vector<Block> received;
};

TEST_F(VLinkBigFileReception, BlocksAreGatheredIntoTheHostsBuffer)
{
    const auto file = pattern(300);
    EXPECT_EQ(sendBlock(0x00070001, { 1, 2 }), VLinkTransferBigFileNotPrepared);
    EXPECT_TRUE(logged("missing bigfile init\r\n"));

    // The header names 2 blocks and a size of 44 + 1 * 256 = 300 bytes, which makes 240 + 60.
    EXPECT_EQ(sendBlock(0x0007FFFF, { 2, 0, 44, 1, 0, 0 }), VLinkTransferAccept);
    EXPECT_EQ(asked, std::vector<uint32_t> { 300 });
    EXPECT_EQ(vlink_transfer_state(), VLinkTransferBetweenBlocks);
    EXPECT_EQ(sendBlock(0x00070001, std::vector<uint8_t>(file.begin(), file.begin() + 240)), VLinkTransferAccept);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(sendBlock(0x00070002, std::vector<uint8_t>(file.begin() + 240, file.end())), VLinkTransferAccept);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].content, 7);
    EXPECT_EQ(received[0].data, file);
    EXPECT_EQ(received[0].partner, 20);
    // Blocks of a big file do not reach the blockReceived hook.
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(vlink_transfer_busy(), 0);
    EXPECT_EQ(progress.back().code, VLinkTransferReceived);
}

TEST_F(VLinkBigFileReception, AHeaderWhoseBlockCountDoesNotFitItsSizeIsRefused)
{
    // Three blocks of 240 bytes would not fit a buffer of 300 bytes.
    EXPECT_EQ(sendBlock(0x0007FFFF, { 3, 0, 44, 1, 0, 0 }), VLinkTransferAccept);
    // 300 bytes need 2 blocks, but the header says 3. Its start was still accepted, because the
    // content is known only once the data frame arrives; the refusal shows in the buffer not being
    // asked for.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(vlink_transfer_busy(), 0);
    EXPECT_EQ(sendBlock(0x00070001, { 1 }), VLinkTransferBigFileNotPrepared);
}

TEST_F(VLinkBigFileReception, SilenceBetweenBlocksEndsTheFile)
{
    EXPECT_EQ(sendBlock(0x0007FFFF, { 1, 0, 10, 0, 0, 0 }), VLinkTransferAccept);
    progress.clear();
    // Between blocks the engine waits much longer than for an unanswered start: 103 steps here
    // against 15 there.
    EXPECT_EQ(stepUntilIdle(), 103);
    EXPECT_EQ(codes(), std::vector<uint8_t> { VLinkBusy });
    // The file is forgotten together with its header, so a late block is refused.
    EXPECT_EQ(sendBlock(0x00070001, { 1 }), VLinkTransferBigFileNotPrepared);
}

} // namespace
