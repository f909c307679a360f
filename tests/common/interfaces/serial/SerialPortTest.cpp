// The serial port where no line is involved: a closed port, a device that is missing, a node
// that is no tty. These run in every build (the cross build's emulator has no termios2).

#include "DistanceDevicePeer.h"
#include "TestRoot.h"
#include "LogCapture.h"
#include "SerialPort.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <stdexcept>

using namespace serialtest;

namespace {

int openDescriptors()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}

TEST(SerialPort, ClosedPortTouchesNothing)
{
    SerialPort port("/nonexistent/ttymxc1", 115200, 1, true, false);
    EXPECT_EQ(port.getFd(), -1);
    std::vector<uint8_t> buffer(16, 0x5A);
    EXPECT_EQ(port.read(buffer), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0x5A));
    EXPECT_FALSE(port.write({ 1, 2, 3 }));
    uint8_t byte = 0;
    EXPECT_EQ(port.readRaw(&byte, 1), -1);
    EXPECT_EQ(port.writeRaw(&byte, 1), -1);
    EXPECT_EQ(port.close(), -1);
    EXPECT_EQ(port.state(), DelayedOpen::Idle);
}

TEST(SerialPort, ConfiguringAClosedPortFails)
{
    LogCapture log;
    SerialPort port("/nonexistent/ttymxc1", 115200, 1, false, false);
    EXPECT_THROW(port.configure(), std::runtime_error);
    EXPECT_THROW(port.setBaudrate(230400), std::runtime_error);
    EXPECT_EQ(port.getBaudrate(), 230400) << "kept for the next open";
    EXPECT_EQ(log.count("Error", "Serial port is not open"), 2);
}

TEST(SerialPort, MissingDeviceFailsOnceAnAttemptWithinTheSpan)
{
    const testsupport::TestRoot root { "serialtest" };
    LogCapture log;
    SerialPort port((root.folder() + "/dev/ttymxc1").c_str(), 115200, 1, true, false);
    port.setRetryDuration(0.3f);
    EXPECT_FALSE(port.waitOpen());
    EXPECT_TRUE(port.isFailed());
    EXPECT_EQ(port.getFd(), -1);
    EXPECT_GE(port.tries(), 2);
    EXPECT_EQ(log.count("Error", "Error opening serial port: No such file or directory"), port.tries());
    EXPECT_EQ(log.count("Error", ""), port.tries()) << "nothing else at Error";
}

TEST(SerialPort, NodeThatIsNoTtyFailsEveryAttemptAfresh)
{
    const testsupport::TestRoot root { "serialtest" };
    const std::string node = root.folder() + "/ttymxc1";
    std::ofstream(node) << "not a tty";
    LogCapture log;
    SerialPort port(node.c_str(), 115200, 1, true, false);
    int descriptorsAfterFirst = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_FALSE(port.tryOpen());
        EXPECT_EQ(port.getFd(), -1) << "attempt " << attempt;
        // The first attempt's line opens the log sink.
        if (attempt == 1)
            descriptorsAfterFirst = openDescriptors();
    }
    EXPECT_EQ(openDescriptors(), descriptorsAfterFirst) << "no descriptor stays open";
    EXPECT_EQ(log.count("Error", "Error in retrieving serial attributes"), 3);
    EXPECT_EQ(log.count("Error", "already open"), 0);
    EXPECT_EQ(port.state(), DelayedOpen::Retrying);
}

} // namespace
