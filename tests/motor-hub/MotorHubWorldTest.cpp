// The world itself: what a test of the CAN manager stands on must hold before anything else.

#include "MotorHubWorld.h"

#include "Event.h"

#include <poll.h>

#include "gen/EventIds.h"

namespace mhtest {
namespace {

using MotorHubWorldTest = MotorHubWorld;

TEST_F(MotorHubWorldTest, TheObjectSharesTheTestsBlocksBrokerAndBus)
{
    mem<gen::MemDynamic>().FocusTargetValue = 0.25f;
    start();

    // The object mapped the blocks the test created.
    EXPECT_FLOAT_EQ(state().blocks.get<gen::MemDynamic>().FocusTargetValue, 0.25f);
    state().blocks.get<gen::MemStatic>().SimulateMotors = true;
    EXPECT_TRUE(mem<gen::MemStatic>().SimulateMotors);

    // What it posts reaches the recorder, in order, and nothing else is left behind.
    published();
    post(gen::VarFocusMotorChanged, 1, 2);
    post(gen::VarIrisMotorChanged, 3, 4);
    const std::vector<Notify> records = published();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Notify { gen::VarFocusMotorChanged, 1, 2 }));
    EXPECT_EQ(records[1], (Notify { gen::VarIrisMotorChanged, 3, 4 }));
    EXPECT_TRUE(published().empty());

    // Its frames reach the peer, in order, and the peer's frames reach it.
    const uint8_t bytes[] = { 1, 2, 3 };
    ASSERT_TRUE(state().can->write(standardFrame(0x123, { 1, 2, 3 })));
    ASSERT_TRUE(state().can->write(extendedFrame(0x1234567, {})));
    const std::vector<CanWireFrame> frames = sentFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, 0x123u);
    EXPECT_EQ(dataOf(frames[0]), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    EXPECT_EQ(frames[1].id, CanWireFrame::ExtendedFlag | 0x1234567u);
    EXPECT_TRUE(sentFrames().empty());

    peer->send(standardFrame(0x321, { 9 }));
    pollfd entry { state().can->fd(), POLLIN, 0 };
    ASSERT_GT(::poll(&entry, 1, 20000), 0);
    CanWireFrame in;
    ASSERT_TRUE(state().can->read(in));
    EXPECT_EQ(in.id, 0x321u);
    EXPECT_EQ(dataOf(in), std::vector<uint8_t> { 9 });
}

TEST_F(MotorHubWorldTest, TheObjectCanBeBuiltAgainOnFreshBlocks)
{
    // Every test creates the blocks afresh; a second object must map the new ones, not
    // keep the first mapping.
    build();
    state().blocks.get<gen::MemDynamic>().FocusTargetValue = 0.5f;
    destroy();
    clearBlocks();
    build();
    EXPECT_FLOAT_EQ(state().blocks.get<gen::MemDynamic>().FocusTargetValue, 0.0f);
    mem<gen::MemDynamic>().FocusTargetValue = 0.75f;
    EXPECT_FLOAT_EQ(state().blocks.get<gen::MemDynamic>().FocusTargetValue, 0.75f);
}

} // namespace
} // namespace mhtest
