// The serial port on a pty whose master the distance-device peer holds: the line settings as
// the peer reads them back from the slave, bytes both ways, speed changes in place, hang-up.
// A pty has no parity bits, no line timing and no break, and its driver clears PARENB: parity
// shows in INPCK and PARODD only. Partial writes and a driver that runs another speed than
// asked cannot be made on a pty.

#include "DistanceDevicePeer.h"
#include "TestRoot.h"
#include "LogCapture.h"
#include "SerialPort.h"
#include "SerialProtocol.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace serialtest;

namespace {

// A bound for a broken line, not a claim about speed.
constexpr int readBoundMs = 10'000;

// The port's writes block; a line stopped by a received XOFF would hold the test for good.
// While this lives, a write still blocked after the bound is cut short and fails.
class WriteBound {
public:
    WriteBound()
    {
        struct sigaction cut {};
        cut.sa_handler = [](int) {};
        sigaction(SIGALRM, &cut, &m_before); // no SA_RESTART
        alarm(readBoundMs / 1000);
    }
    ~WriteBound()
    {
        alarm(0);
        sigaction(SIGALRM, &m_before, nullptr);
    }

private:
    struct sigaction m_before {};
};

Bytes everyByteValue()
{
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

class SerialLine : public testing::Test {
protected:
    SerialLine()
    {
        mkdir((root.folder() + "/dev").c_str(), 0755);
    }

    const testsupport::TestRoot root { "serialtest" };
    const std::string node = root.folder() + "/dev/ttymxc1";

    // Reads as a loop client would, one read per readable report, until `count` bytes came.
    static Bytes readFromPort(SerialPort& port, size_t count)
    {
        Bytes all;
        std::vector<uint8_t> buffer(128);
        while (all.size() < count) {
            pollfd ready { port.getFd(), POLLIN, 0 };
            if (poll(&ready, 1, readBoundMs) <= 0)
                break;
            const int got = port.read(buffer);
            if (got <= 0)
                break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        }
        return all;
    }
};

TEST_F(SerialLine, SettingsAsThePeerSeesThem)
{
    struct Case {
        const char* what;
        int baudrate;
        uint8_t stopBits;
        bool parity;
        bool oddParity;
        int stopBitsSeen;
        int parityChecked;
        int oddSeen;
    };
    const Case cases[] = {
        { "the distance device: 8E1", 115200, 1, true, false, 1, 1, 0 },
        { "the display add-on: 8N1", 115200, 1, false, false, 1, 0, 0 },
        { "odd parity", 115200, 1, true, true, 1, 1, 1 },
        { "odd without parity leaves PARODD as read", 115200, 1, false, true, 1, 0, 0 },
        { "stop bits 0", 115200, 0, false, false, 1, 0, 0 },
        { "stop bits 2", 115200, 2, false, false, 2, 0, 0 },
        { "stop bits 3", 115200, 3, false, false, 1, 0, 0 },
        { "230400", 230400, 1, false, false, 1, 0, 0 },
        { "288000", 288000, 1, false, false, 1, 0, 0 },
        { "2000000", 2000000, 2, true, false, 2, 1, 0 },
        { "12345", 12345, 1, false, false, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DistanceDevicePeer peer(node);
        SerialPort port(node.c_str(), c.baudrate, c.stopBits, c.parity, c.oddParity);
        ASSERT_TRUE(port.tryOpen());
        EXPECT_EQ(port.getBaudrate(), c.baudrate) << "read back exactly";
        EXPECT_EQ(peer.command("settings"),
                  "speed=" + std::to_string(c.baudrate) + " stopbits=" + std::to_string(c.stopBitsSeen)
                      + " cs8=1 parodd=" + std::to_string(c.oddSeen) + " inpck=" + std::to_string(c.parityChecked)
                      + " ixon=0 ixoff=0 ixany=0 icanon=0 echo=0 isig=0 opost=0");
    }
}

TEST_F(SerialLine, EveryByteValuePassesBothWays)
{
    DistanceDevicePeer peer(node);
    SerialPort port(node.c_str(), 115200, 1, true, false);
    ASSERT_TRUE(port.waitOpen());
    // A fresh tty has software flow control on, which would take 0x11 and 0x13 off the line
    // and stop our transmitter at the 0x13.
    WriteBound bound;
    peer.send(everyByteValue());
    EXPECT_EQ(readFromPort(port, 256), everyByteValue());
    EXPECT_TRUE(port.write(everyByteValue()));
    EXPECT_EQ(peer.received(256), everyByteValue());
    const Bytes flowControl { 0xA4, 0x11, 0x13, 0x42, 0xAB };
    peer.send(flowControl);
    EXPECT_EQ(readFromPort(port, 5), flowControl);
    EXPECT_EQ(port.writeRaw(flowControl.data(), 5), 5);
    EXPECT_EQ(peer.received(5), flowControl);
}

// The framing on the line, as the depth measurement uses it: noise, a broken frame and a good
// one in one write give the receiver's errors, then the good frame; ours reach the peer whole.
TEST_F(SerialLine, FramesBothWays)
{
    DistanceDevicePeer peer(node);
    SerialPort port(node.c_str(), 115200, 1, true, false);
    ASSERT_TRUE(port.waitOpen());

    const Bytes good { 0x8D, 0x62, 0x05, 0x11 };
    Bytes wire { 0x13, 0x00, 0xA4, 0x03, 0x01, 0x03, 0x17, 0xAB }; // noise, then a CRC error
    ASSERT_TRUE(SerialProtocol::encode(good.data(), uint8_t(good.size()), wire));
    peer.send(wire);
    SerialProtocol receiver;
    std::vector<int> errors;
    std::vector<Bytes> frames;
    for (uint8_t byte : readFromPort(port, wire.size())) {
        const int result = receiver.decode(byte, false);
        if (result < 0)
            errors.push_back(result);
        if (result == SerialProtocol::FrameComplete) {
            Bytes frame;
            receiver.readFrame(frame);
            frame.pop_back();
            frames.push_back(frame);
        }
    }
    EXPECT_EQ(errors, std::vector<int> { SerialProtocol::CrcError });
    EXPECT_EQ(frames, std::vector<Bytes> { good });

    std::string expected;
    for (const Bytes& payload : { Bytes { 0x6D, 0x41, 0x80 }, Bytes { 0xA4, 0xAB, 0xD0, 0x11, 0x13 }, Bytes(126, 0xD0) }) {
        Bytes frame;
        ASSERT_TRUE(SerialProtocol::encode(payload.data(), uint8_t(payload.size()), frame));
        EXPECT_TRUE(port.write(frame));
        expected += (expected.empty() ? "" : " ") + hex(payload);
    }
    EXPECT_EQ(peer.command("frames 3"), expected);
}

TEST_F(SerialLine, SetBaudrateKeepsTheDescriptor)
{
    DistanceDevicePeer peer(node);
    LogCapture log;
    SerialPort port(node.c_str(), 115200, 1, false, false);
    ASSERT_TRUE(port.waitOpen());
    const int fd = port.getFd();
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    port.setBaudrate(2000000);
    EXPECT_EQ(port.getFd(), fd);
    struct stat after {};
    ASSERT_EQ(fstat(fd, &after), 0);
    EXPECT_EQ(after.st_rdev, before.st_rdev) << "still the same line";
    EXPECT_EQ(port.getBaudrate(), 2000000);
    EXPECT_EQ(peer.setting("speed"), 2000000);
    peer.send({ 0x01, 0x02 });
    EXPECT_EQ(readFromPort(port, 2), (Bytes { 0x01, 0x02 }));
    EXPECT_EQ(log.count("Warn", ""), 0);
}

TEST_F(SerialLine, RateSetWhileClosedIsAppliedByTheOpen)
{
    DistanceDevicePeer peer(node);
    SerialPort port(node.c_str(), 115200, 1, false, false);
    EXPECT_THROW(port.setBaudrate(230400), std::runtime_error);
    ASSERT_TRUE(port.waitOpen());
    EXPECT_EQ(peer.setting("speed"), 230400);
}

TEST_F(SerialLine, OpenPortOnAnOpenPort)
{
    DistanceDevicePeer peer(node);
    LogCapture log;
    SerialPort port(node.c_str(), 115200, 1, true, false);
    ASSERT_TRUE(port.waitOpen());
    const int fd = port.getFd();
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "not inherited by programs we start";
    EXPECT_THROW(port.openPort(), std::runtime_error);
    EXPECT_EQ(port.getFd(), fd);
    EXPECT_EQ(log.count("Error", "Serial port is already open"), 1);
    peer.send({ 0x33 });
    EXPECT_EQ(readFromPort(port, 1), Bytes { 0x33 });
}

TEST_F(SerialLine, CloseKeepsTheOpenerStateUntilRestart)
{
    DistanceDevicePeer peer(node);
    SerialPort port(node.c_str(), 115200, 1, true, false);
    ASSERT_TRUE(port.waitOpen());
    EXPECT_EQ(port.close(), 0);
    EXPECT_EQ(port.getFd(), -1);
    EXPECT_EQ(port.state(), DelayedOpen::Open);
    EXPECT_TRUE(port.tryOpen()) << "the opener still reports the device open";
    EXPECT_EQ(port.getFd(), -1);
    port.restart();
    ASSERT_TRUE(port.tryOpen());
    EXPECT_GE(port.getFd(), 0);
    peer.send({ 0x44 });
    EXPECT_EQ(readFromPort(port, 1), Bytes { 0x44 });
}

TEST_F(SerialLine, HangUpAndComeBack)
{
    DistanceDevicePeer peer(node);
    SerialPort port(node.c_str(), 115200, 1, true, false);
    ASSERT_TRUE(port.waitOpen());
    peer.hangUp();

    pollfd ready { port.getFd(), POLLIN, 0 };
    ASSERT_EQ(poll(&ready, 1, readBoundMs), 1);
    EXPECT_NE(ready.revents & POLLHUP, 0);
    std::vector<uint8_t> buffer(128);
    EXPECT_LE(port.read(buffer), 0) << "reported, not thrown";
    EXPECT_FALSE(port.write({ 0x01 }));

    // What a user does on a hang-up: close, and open again through a new window.
    port.close();
    port.restart();
    port.setRetryDuration(0.3f);
    EXPECT_FALSE(port.tryOpen()) << "no device while the peer is away";
    peer.comeBack();
    ASSERT_TRUE(port.waitOpen());
    peer.send({ 0x11, 0x13 });
    EXPECT_EQ(readFromPort(port, 2), (Bytes { 0x11, 0x13 }));
    EXPECT_TRUE(port.write({ 0xA4, 0xAB }));
    EXPECT_EQ(peer.received(2), (Bytes { 0xA4, 0xAB }));
}

} // namespace
