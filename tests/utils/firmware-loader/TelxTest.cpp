// The radio driver in-process: its receive ring and frame extraction, the data-mode frames it
// writes, the radio state it reports, the link on a pty and the command set and bring-up
// against the radio module peer in command mode.

#include "LoaderWorld.h"
#include "Log.h"
#include "telx.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <unistd.h>

namespace fltest {
namespace {

// Owns what a driver borrows: the two GPIO chips, the requested enable line and the master end of
// the pty. The driver gets raw pointers to the first three, so it has to be gone before the
// fixture is, which a local unique_ptr in the test body ensures.
class TelxTest : public LoaderWorld {
protected:
    TelxTest()
        : LoaderWorld(false)
    {
        chip0 = openGpioChip("/dev/gpiochip0");
        chip7 = openGpioChip("/dev/gpiochip7");
        moduleEnable = chip7->requestOutput(1, "ModuleEnable", 1, true);
    }
    std::unique_ptr<Telx> driver(const std::string& path)
    {
        return std::make_unique<Telx>(nullptr, blocks(), path.c_str(), LineHandle(chip0.get(), 19),
                                      LineHandle(chip7.get(), 8), moduleEnable.get());
    }
    // A driver whose port is our own pty: the test writes what the module would send.
    std::unique_ptr<Telx> driverOnPty()
    {
        int slave = -1;
        // openpty hands out both ends already open. The slave is needed just for its name: the
        // driver opens that path itself, and the pty stays alive meanwhile through the master.
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        auto telx = driver(::ttyname(slave));
        ::close(slave);
        EXPECT_TRUE(telx->open());
        return telx;
    }
    void feed(Telx& telx, std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> data(bytes);
        ASSERT_EQ(::write(master, data.data(), data.size()), ssize_t(data.size()));
        while (telx.ring().unread() < int(data.size()) + unreadBefore(telx))
            telx.receive();
    }
    static int unreadBefore(const Telx&) { return 0; }
    std::string frame(const std::vector<int8_t>& payload)
    {
        std::string text;
        char byte[4];
        for (int8_t b : payload) {
            // Without the cast a negative int8_t is widened to int: -15 would print as fffffff1,
            // of which the buffer keeps fff. As uint8_t it is 241 and prints as f1, two digits and
            // the terminator.
            std::snprintf(byte, sizeof byte, "%02x", uint8_t(b));
            text += byte;
        }
        return text;
    }
    // Takes what the driver has sent in one read of at most 512 bytes. The master is a blocking
    // descriptor, so call this after a send that succeeded; with nothing sent it waits.
    std::vector<uint8_t> written()
    {
        std::vector<uint8_t> bytes(512);
        const ssize_t n = ::read(master, bytes.data(), bytes.size());
        bytes.resize(size_t(n > 0 ? n : 0));
        return bytes;
    }
    ~TelxTest() override
    {
        if (master >= 0)
            ::close(master);
    }

    std::unique_ptr<GpioChip> chip0;
    std::unique_ptr<GpioChip> chip7;
    std::unique_ptr<GpioLine> moduleEnable;
    int master { -1 };
};

TEST_F(TelxTest, FramesComeOutOfTheRing)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* payload;
        int address; // after the extraction; 99 unchanged
    };
    // 0xF3 0x01 is followed by the peer's address, 0xF0 opens the payload and 0xF1 ends the frame.
    // 0xF2 0x01 stands for the data byte 0xF1, and address 0xFB is read as signed, 251 - 256 = -5.
    // A new 0xF3 discards the 0x10 gathered before it, while a second 0xF0 does not: that case
    // still yields 1020.
    const Case cases[] = {
        { "plain", { 0xF3, 0x01, 0x05, 0xF0, 0x10, 0x20, 0xF1 }, "1020", 5 },
        { "escaped F1", { 0xF3, 0x01, 0xFB, 0xF0, 0xF2, 0x01, 0xF1 }, "f1", -5 },
        { "no header", { 0xF0, 0x10, 0xF1 }, "10", 99 },
        { "end outside the payload", { 0xF3, 0x01, 0x05, 0xF1 }, "", 5 },
        { "restarted frame", { 0xF3, 0x01, 0x05, 0xF0, 0x10, 0xF3, 0x01, 0x06, 0xF0, 0x20, 0xF1 }, "20", 6 },
        { "second F0", { 0xF0, 0x10, 0xF0, 0x20, 0xF1 }, "1020", 99 },
        { "noise first", { 0x33, 0x44, 0xF3, 0x01, 0x05, 0xF0, 0x10, 0xF1 }, "10", 5 },
    };
    for (const Case& c : cases) {
        auto telx = driverOnPty();
        telx->peerAddress = 99;
        ASSERT_EQ(::write(master, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        while (telx->ring().unread() < int(c.bytes.size()))
            telx->receive();
        EXPECT_EQ(frame(telx->receiveFrame()), c.payload) << c.what;
        EXPECT_EQ(telx->peerAddress, c.address) << c.what;
        EXPECT_TRUE(telx->ring().empty()) << c.what;
        EXPECT_EQ(telx->endCount(), 0) << c.what;
        ::close(master);
        master = -1;
    }
}

TEST_F(TelxTest, PartialFramesWaitAndFramesCrossTheWrap)
{
    auto telx = driverOnPty();
    // No end mark yet: the five bytes stay in the ring, and the next feed completes them to the
    // payload 10 20.
    feed(*telx, { 0xF3, 0x01, 0x05, 0xF0, 0x10 });
    EXPECT_EQ(frame(telx->receiveFrame()), "");
    EXPECT_EQ(telx->ring().unread(), 5);
    feed(*telx, { 0x20, 0xF1, 0xF3, 0x01, 0x07, 0xF0, 0x30, 0xF1 });
    EXPECT_EQ(frame(telx->receiveFrame()), "1020");
    EXPECT_EQ(frame(telx->receiveFrame()), "30");
    EXPECT_EQ(telx->peerAddress, 7);
    EXPECT_EQ(frame(telx->receiveFrame()), "");

    // A long frame takes the ring to 1022, then one that wraps from 1024 to 0.
    std::vector<uint8_t> filler(1009, 0x41);
    // The read index stands at 5 + 8 = 13 by now. The filler is 4 bytes of header, 1004 of payload
    // and the end mark, 1009 in total, and moves it to 13 + 1009 = 1022.
    filler[0] = 0xF3;
    filler[1] = 0x01;
    filler[2] = 0x01;
    filler[3] = 0xF0;
    filler.back() = 0xF1;
    ASSERT_EQ(::write(master, filler.data(), filler.size()), ssize_t(filler.size()));
    while (telx->ring().unread() < 1009)
        telx->receive();
    EXPECT_EQ(telx->receiveFrame().size(), 1004u);
    EXPECT_EQ(telx->ring().readIndex, 1022);
    feed(*telx, { 0xF3, 0x01, 0x09, 0xF0, 0x55, 0x66, 0xF1 });
    // The write index has gone round while the read index has not, so the frame lies in two pieces
    // and must still come out as one.
    EXPECT_LT(telx->ring().writeIndex, telx->ring().readIndex);
    EXPECT_EQ(frame(telx->receiveFrame()), "5566");
    EXPECT_EQ(telx->peerAddress, 9);
}

TEST_F(TelxTest, AFullRingDropsNewBytes)
{
    auto telx = driverOnPty();
    newLog();
    std::vector<uint8_t> bytes(1100, 0x41);
    bytes[0] = 0xF0;
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // A fixed number of reads, as waiting for 1100 unread bytes would not end: the ring keeps 1024
    // and the other 76 are dropped.
    for (int reads = 0; reads < 5; ++reads)
        telx->receive();
    EXPECT_EQ(telx->ring().unread(), 1024);
    // The oldest bytes are the ones kept: the read index has not moved and the 0xF0 at the front
    // still counts as a start.
    EXPECT_EQ(telx->ring().readIndex, 0);
    EXPECT_EQ(telx->startCount(), 1);
    // A module that goes on sending into the full ring: one line when it begins, not one a read.
    const std::vector<uint8_t> more(64, 0x41);
    for (int read = 0; read < 200; ++read) {
        ASSERT_EQ(::write(master, more.data(), more.size()), ssize_t(more.size()));
        telx->receive();
    }
    EXPECT_EQ(telx->ring().unread(), 1024);
    const std::string log = newLog();
    EXPECT_EQ(countOf(log, "Receive buffer full"), 1) << log;
}

TEST_F(TelxTest, SendDataEscapesThePayload)
{
    auto telx = driverOnPty();
    struct Case {
        int address;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> frame;
    };
    // Bytes 0xF0 to 0xF3 go out as 0xF2 and their distance from 0xF0, so 0xF3 becomes F2 03; the
    // neighbours 0xEF and 0xF4 pass unchanged. Of the address 0x105 the low byte 05 is sent. An
    // empty payload still makes a frame of five bytes.
    const Case cases[] = {
        { 5, {}, { 0xF3, 0x01, 0x05, 0xF0, 0xF1 } },
        { 5, { 0x10, 0xF1, 0x33 }, { 0xF3, 0x01, 0x05, 0xF0, 0x10, 0xF2, 0x01, 0x33, 0xF1 } },
        { 0x105, { 0xF0, 0xF1, 0xF2, 0xF3, 0xEF, 0xF4 },
          { 0xF3, 0x01, 0x05, 0xF0, 0xF2, 0x00, 0xF2, 0x01, 0xF2, 0x02, 0xF2, 0x03, 0xEF, 0xF4, 0xF1 } },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(telx->sendData(c.address, c.payload.data(), int(c.payload.size())));
        EXPECT_EQ(written(), c.frame);
    }
    // An escaped form beyond 251 bytes would not fit the frame.
    std::vector<uint8_t> large(126, 0xF0);
    // 126 bytes that all need escaping make 252, one over the limit, though the plain length is
    // well below it.
    EXPECT_FALSE(telx->sendData(1, large.data(), int(large.size())));
    std::vector<uint8_t> fits(251, 0x11);
    EXPECT_TRUE(telx->sendData(1, fits.data(), int(fits.size())));
    // 251 bytes plus the five of framing. An exact 256 also shows that the refused call above left
    // nothing in the pty.
    EXPECT_EQ(written().size(), 256u);
}

TEST_F(TelxTest, RadioStateAndLinesOverTheDriversLife)
{
    dynamic.RadioState = gen::RadioStates::Listening;
    published();
    const std::string enableBefore = line(7, 1, true);
    {
        auto telx = driver(root().path("/dev/ttymxc2"));
        EXPECT_EQ(countOf(std::string(), "x"), 0);
        EXPECT_EQ(telx->getVersionCode(), 0);
    }
    // Built with Listening already there: only the destruction posts.
    EXPECT_EQ(publishedIds(), std::vector<uint32_t> { gen::VarRadioStateChanged });
    // The destructor puts the state back to Unknown, and the next constructor sets Listening
    // again.
    EXPECT_EQ(dynamic.RadioState, gen::RadioStates::Unknown);
    {
        auto telx = driver(root().path("/dev/ttymxc2"));
        EXPECT_EQ(dynamic.RadioState, gen::RadioStates::Listening);
    }
    // Never opened: the module is held off all the same.
    EXPECT_EQ(line(7, 1, true), enableBefore + "1\n1\n");
    // Empty handles release nothing.
    {
        Telx telx(nullptr, blocks(), "/nonexistent", LineHandle(), LineHandle(), nullptr);
        EXPECT_FALSE(telx.open());
    }
    EXPECT_EQ(dynamic.RadioState, gen::RadioStates::Unknown);
}

TEST_F(TelxTest, RegionsAndTheirCodes)
{
    auto telx = driver(root().path("/dev/ttymxc2"));
    // The value passed is not the table index: 8 selects index 0, 19 index 4 and 17 index 19. A
    // value without an entry throws and leaves the earlier choice in place.
    telx->selectRegion(8);
    EXPECT_EQ(telx->regionIndex, 0);
    telx->selectRegion(19);
    EXPECT_EQ(telx->regionIndex, 4);
    telx->selectRegion(17);
    EXPECT_EQ(telx->regionIndex, 19);
    EXPECT_THROW(telx->selectRegion(20), std::runtime_error);
    EXPECT_EQ(telx->regionIndex, 19);
    EXPECT_NE(newLog().find("No such region in REGION_TABLE: Select"), std::string::npos);
    EXPECT_EQ(telx->regionFromCode(1), 4u);
    EXPECT_EQ(telx->regionFromCode(20), uint32_t(gen::RadioRegion::Select));
}

TEST_F(TelxTest, CommandSetAgainstTheModule)
{
    auto telx = driver(root().path("/dev/ttymxc2"));
    ASSERT_TRUE(telx->open());
    EXPECT_EQ(peer("speeds"), "");
    int32_t type = 0, major = 0, minor = 0;
    ASSERT_TRUE(telx->getVersion(type, major, minor));
    EXPECT_EQ(type, 400);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 22);
    EXPECT_EQ(peer("speeds"), "288000");

    peer("region 1");
    EXPECT_TRUE(telx->checkRegionCode(1));
    // The module holds code 1, so asking for 1 took a query alone. Asking for 0 takes a query and
    // a write, seen below as cc60ff and cc6000.
    dynamic.RadioRegion = gen::RadioRegion::Japan;
    EXPECT_TRUE(telx->checkRegionCode(0));
    EXPECT_NE(newLog().find("Changed module region to Japan ..."), std::string::npos);

    uint8_t antenna = 0;
    peer("antenna 2");
    ASSERT_TRUE(telx->getAntenna(antenna));
    EXPECT_EQ(antenna, 2);
    EXPECT_TRUE(telx->setAntenna(1));
    for (uint8_t channel = 0; channel < 14; ++channel) {
        ASSERT_TRUE(telx->setChannel(channel));
        EXPECT_EQ(telx->channel, channel);
    }
    // Out-of-range values are refused before a command goes out: neither call appears in the list
    // below.
    EXPECT_FALSE(telx->setChannel(14));
    EXPECT_FALSE(telx->setRegionCode(20));
    // 16000 is 0x3E80 and is sent low byte first, as 80 3e.
    EXPECT_TRUE(telx->setHopStretching(16000));
    uint32_t mac = 0;
    ASSERT_TRUE(telx->getMacAddress(mac));
    EXPECT_EQ(mac, 0x0A0B0Cu);
    std::vector<uint8_t> scan;
    EXPECT_TRUE(telx->performRssiScan(true, scan));
    EXPECT_TRUE(telx->performRssiScan(false, scan));
    // A scan buffer one byte short is refused. The three calls together account for a single cc65
    // in the list.
    scan.pop_back();
    EXPECT_FALSE(telx->performRssiScan(false, scan));
    // Commands in hex, in the order sent. The channel codes do not follow the channel numbers:
    // channels 0 to 3 go out as 01, 02, 05 and 06, and 03 belongs to channel 8.
    EXPECT_EQ(peer("commands"), "cc00 cc60ff cc60ff cc6000 cc61ff cc6101 cc0201 cc0202 cc0205 cc0206 cc0209 cc020a cc020d "
                                "cc020e cc0203 cc0204 cc0207 cc0208 cc020b cc020c cc69803e cc0c83 cc0c84 cc0c85 cc65");
}

TEST_F(TelxTest, BringUpAndModes)
{
    dynamic.RadioRegion = gen::RadioRegion::World;
    dynamic.RadioChannel = 3;
    peer("antenna 2");
    peer("region 0");
    {
        auto telx = driver(root().path("/dev/ttymxc2"));
        ASSERT_TRUE(telx->init());
        // The digits 4, 1 and 22 of type 400 and version 1.22 side by side, read as hex.
        EXPECT_EQ(telx->getVersionCode(), 0x4122);
        EXPECT_EQ(telx->channel, 3);
    }
    const std::string log = newLog();
    EXPECT_NE(log.find("Antenna actual set to Diversity"), std::string::npos);
    EXPECT_NE(log.find("Antenna changed to U.FL"), std::string::npos);
    EXPECT_NE(log.find("MAC is 0a:0b:0c."), std::string::npos);
    EXPECT_TRUE(testsupport::readFile(root().path("/dev/gpiochip7/8.log")).ends_with("0\n1\n"));
    EXPECT_STREQ(mem<gen::MemStatic>().RadioMacAddress, "0a:0b:0c");
    EXPECT_STREQ(mem<gen::MemStatic>().ModemVersionString, "1.22");
    // 24 characters reach into the first MAC query. They fix the order: version, region query,
    // region written as 04 because the module started with 0, then the MAC.
    EXPECT_EQ(peer("commands").substr(0, 24), "cc00 cc60ff cc6004 cc0c8");
    peer("send 07 10f133");
    EXPECT_EQ(peer("frames"), "");
}

TEST_F(TelxTest, TooOldModulesAreReportedOncePerProcess)
{
    peer("telx 4 1 21");
    // A new driver in the second round and still one line in the log, so what remembers the report
    // outlives the Telx object. An earlier test in the same process that provoked it would use up
    // the line expected here.
    for (int round = 0; round < 2; ++round) {
        auto telx = driver(root().path("/dev/ttymxc2"));
        EXPECT_FALSE(telx->init());
    }
    const std::string log = newLog();
    EXPECT_EQ(countOf(log, "TELX version is too old."), 1);
    EXPECT_EQ(countOf(log, "TELX400 with SW v1.21 detected"), 1);
    EXPECT_EQ(mem<gen::MemDeviceState>().WrongModemVersion, 1);
    EXPECT_STREQ(mem<gen::MemStatic>().ModemVersionString, "1.21");
}

TEST_F(TelxTest, SwitchModeWithAMuteModule)
{
    auto telx = driver(root().path("/dev/ttymxc2"));
    ASSERT_TRUE(telx->open());
    peer("mute 1");
    EXPECT_FALSE(telx->switchMode());
    const std::string log = newLog();
    for (int left : { 2, 1, 0 })
        EXPECT_EQ(countOf(log, "Could not read version, retry " + std::to_string(left) + " times"), 1) << log;
    EXPECT_NE(log.find("TELX set data mode failed"), std::string::npos);
    EXPECT_TRUE(telx->setMode(7));
    EXPECT_FALSE(telx->setMode(2));
}

TEST_F(TelxTest, WaitForHopTakesTheEdgeAskedFor)
{
    auto telx = driver(root().path("/dev/ttymxc2"));
    ASSERT_TRUE(telx->open());
    const std::string hop = root().path("/dev/gpiochip0/19");
    newLog();
    // Edges in a row: the rising one is taken.
    testsupport::writeFile(hop, "1\n");
    testsupport::writeFile(hop, "0\n");
    testsupport::writeFile(hop, "1\n");
    EXPECT_TRUE(telx->waitForHop(0, 5000));
    testsupport::writeFile(hop, "0\n");
    EXPECT_TRUE(telx->waitForHop(1, 5000));
    // 0 asks for a rising edge. None has come since the line fell, and the earlier ones are not
    // kept for a later call, so this wait runs out after 20 ms.
    EXPECT_FALSE(telx->waitForHop(0, 20));
    EXPECT_NE(newLog().find("HOP detection: Timeout - no HOP during the last  20 ms"), std::string::npos);
    // The lines are held until the driver goes.
    EXPECT_THROW(telx->open(), std::runtime_error);
}

TEST_F(TelxTest, ReportBadResponseListsAtMostFiftyBytes)
{
    auto telx = driver(root().path("/dev/ttymxc2"));
    newLog();
    std::vector<uint8_t> answer(60, 0xAB);
    // Sixty bytes came where 6 were expected. The pair for index 70 lies past the answer's end and
    // must be passed over rather than read.
    telx->reportBadResponse(answer, 6, "getVersion", { { 0, 0xCC }, { 70, 0x06 } });
    const std::string log = newLog();
    EXPECT_NE(log.find("getVersion - received 60 instead of 6 bytes."), std::string::npos);
    // The count stops at buf[0], as that line names 0xab once more and would make it 51.
    EXPECT_EQ(countOf(log.substr(0, log.find("buf[0]")), "0xab "), 50);
    EXPECT_NE(log.find("getVersion - buf[0] is 0xab instead of 0xcc"), std::string::npos);
    EXPECT_EQ(countOf(log, "buf[70]"), 0);
}

} // namespace
} // namespace fltest
