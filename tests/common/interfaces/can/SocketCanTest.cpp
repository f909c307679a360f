// The device's SocketCAN interface on a machine without that interface (this host's kernel
// has no CAN sockets at all): every step fails cleanly with its own message. A name that no
// machine has keeps the test away from a real can0.

#include "Can.h"
#include "ErrorText.h"
#include "SocketCan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/can.h>
#include <sys/socket.h>
#include <unistd.h>

using ::testing::HasSubstr;
using cantest::errorOf;

namespace {

constexpr const char* missing = "hucan404";

// What open() must say here: without CAN sockets the socket itself fails; with them, the
// interface is not found.
std::string expectedOpenError()
{
    const int s = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (s < 0)
        return std::string("Error opening can: ") + std::strerror(errno);
    ::close(s);
    return "Error in retrieving index number: No such device";
}

} // namespace

TEST(SocketCan, OpenFailsWithTheReasonAndLeavesNothingOpen)
{
    SocketCan can(missing, 800);
    EXPECT_THAT(errorOf([&] { can.open(); }), HasSubstr(expectedOpenError()));
    EXPECT_EQ(can.fd(), -1);
    // A second attempt meets the same failure, not "already open".
    EXPECT_THAT(errorOf([&] { can.open(); }), HasSubstr(expectedOpenError()));
}

TEST(SocketCan, TheDelayedOpenGivesUpAfterItsSpan)
{
    SocketCan can(missing, 800);
    can.setRetryDuration(0.25f);
    EXPECT_FALSE(can.waitOpen());
    EXPECT_TRUE(can.isFailed());
    EXPECT_GE(can.tries(), 2);
    EXPECT_EQ(can.fd(), -1);
}

TEST(SocketCan, InterfaceControlFailsCleanlyWithoutTheInterface)
{
    SocketCan can(missing, 800);
    EXPECT_THAT(errorOf([&] { can.start(1000000); }), HasSubstr("can stop"));
    unsigned tx = 7;
    unsigned rx = 7;
    EXPECT_THAT(errorOf([&] { can.getBusErrorCounters(tx, rx); }), HasSubstr("get berr"));
    EXPECT_EQ(tx, 7u);
    CanWireFrame frame;
    EXPECT_FALSE(can.read(frame));
    EXPECT_FALSE(can.write(frame));
    can.close();
    can.close();
}

TEST(SocketCan, OnTheDeviceMakeCanGivesTheKernelInterface)
{
    if (getenv("HU_ROOT"))
        GTEST_SKIP() << "needs device behaviour: HU_ROOT is set";
    EXPECT_NE(dynamic_cast<SocketCan*>(makeCan("can0", 800).get()), nullptr);
}
