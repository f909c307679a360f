// The packets of a clip-list answer: order, repeats, a new answer, and what is complete or
// still missing.

#include "ClipPackets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The first byte of a frame is its packet number, the rest its data.
struct Case {
    const char* name;
    std::vector<Bytes> frames;
    bool complete;
    // Without a gap this is the number after the last packet, as 3 after packets 0, 1 and 2, even
    // if the answer still lacks its empty end.
    int firstMissing;
    // The data in number order without the number bytes; a gap is simply passed over.
    Bytes joined;
};

// Packet 0 starts a new answer and drops what was collected, so packets that overtake it are lost:
// 1, 2, 0 leaves only 0, and 1 is missing.
const Case cases[] = {
    { "InOrderWithEmptyEnd", { { 0, 'a', 'b' }, { 1, 'c' }, { 2 } }, true, 3, { 'a', 'b', 'c' } },
    { "OutOfOrder", { { 0, 'a', 'b' }, { 2 }, { 1, 'c' } }, true, 3, { 'a', 'b', 'c' } },
    { "LateFirstPacketEmptiesTheRest", { { 1, 'c' }, { 2 }, { 0, 'a', 'b' } }, false, 1, { 'a', 'b' } },
    { "RepeatDropped", { { 0, 'a' }, { 1, 'b' }, { 1, 'x' }, { 2 } }, true, 3, { 'a', 'b' } },
    { "LastPacketHoldsData", { { 0, 'a' }, { 1, 'b' } }, false, 2, { 'a', 'b' } },
    { "Gap", { { 0, 'a' }, { 2, 'c' }, { 3 } }, false, 1, { 'a', 'c' } },
    { "NoFirstPacket", { { 1, 'b' }, { 2 } }, false, 0, { 'b' } },
    { "PacketZeroStartsAgain", { { 0, 'x' }, { 1, 'y' }, { 0, 'a' }, { 1 } }, true, 2, { 'a' } },
    { "EmptyFramesIgnored", { {}, { 0 } }, true, 1, {} },
    { "Nothing", {}, false, 0, {} },
};

TEST(ClipPacketsTest, AnswersAreCompleteOnlyWithoutGapsAndWithAnEmptyLastPacket)
{
    for (const Case& c : cases) {
        ClipPackets packets;
        for (const Bytes& frame : c.frames)
            packets.add(frame);
        EXPECT_EQ(packets.complete(), c.complete) << c.name;
        EXPECT_EQ(packets.firstMissing(), c.firstMissing) << c.name;
        EXPECT_EQ(packets.joined(), c.joined) << c.name;
    }
}

TEST(ClipPacketsTest, AMissingPacketFilledInCompletesTheAnswer)
{
    ClipPackets packets;
    packets.add(Bytes { 0, 'a' });
    packets.add(Bytes { 2, 'c' });
    packets.add(Bytes { 3 });
    ASSERT_EQ(packets.firstMissing(), 1);
    // Arrives after the end packet and still takes its place by number, between 0 and 2.
    packets.add(Bytes { 1, 'b' });
    EXPECT_TRUE(packets.complete());
    EXPECT_EQ(packets.joined(), (Bytes { 'a', 'b', 'c' }));
    packets.clear();
    EXPECT_TRUE(packets.empty());
    // Empty does not count as complete: a complete answer needs at least its closing packet.
    EXPECT_FALSE(packets.complete());
}

} // namespace
