// Error frames as the controller reports them, and the conversion between the socket's
// record and the protocol code's frame.

#include "CanErrorFrame.h"
#include "CanWireFrame.h"
#include "RepeatedFailure.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Builds a report of the given classes, with the length always 8 however few bytes are passed. The
// bytes not passed keep what CanWireFrame initialises them to, so a case lists only the leading
// bytes it needs. The data must not be longer than frame.data.
CanWireFrame errorFrame(uint32_t classes, std::vector<uint8_t> data = {})
{
    CanWireFrame frame;
    frame.id = CanWireFrame::ErrorFlag | classes;
    frame.length = 8;
    for (size_t i = 0; i < data.size(); ++i)
        frame.data[i] = data[i];
    return frame;
}

std::vector<std::string> texts(const std::vector<CanErrorLine>& lines)
{
    std::vector<std::string> result;
    for (const CanErrorLine& line : lines)
        result.push_back(line.text);
    return result;
}

} // namespace

TEST(CanErrorFrame, EachClassGivesItsLineInTheControllersOrder)
{
    struct Case {
        uint32_t classes;
        std::vector<uint8_t> data;
        std::vector<std::string> lines;
    };
    // Each row holds the class bits, the leading data bytes and the exact lines expected. Bits in
    // one byte are joined with commas: 0x05 in byte 1 is 0x01 and 0x04, so both the overflow and
    // the RX warning appear in one line. A protocol violation gives two lines, its type from byte
    // 2 and its place from byte 3. The row with 0x1FF sets nine classes at once and so fixes the
    // order of the lines.
    const Case cases[] = {
        { 0x001, {}, { "TX timeout (by netdevice driver)" } },
        { 0x002, {}, { "lost arbitration" } },
        { 0x004, { 0, 0x05 }, { "controller problems: RX buffer overflow, reached warning level for RX errors" } },
        { 0x004, { 0, 0x20 }, { "controller problems: reached error passive status TX" } },
        { 0x004, { 0, 0x10 }, { "controller problems: reached error passive status RX" } },
        { 0x004, { 0, 0x40 }, { "controller problems: recovered to error active state" } },
        // Bit 7 of the controller byte has no name.
        { 0x004, { 0, 0x80 }, { "controller problems: " } },
        { 0x008, { 0, 0, 0, 0x0A }, { "protocol violations - type: ", "protocol violations - location: data[3]: 0x0a" } },
        { 0x008, { 0, 0, 0x81, 0x19 },
          { "protocol violations - type: single bit erro, error occurred on transmission",
            "protocol violations - location: data[3]: 0x19" } },
        { 0x010, {}, { "transceiver status" } },
        { 0x020, {}, { "received no ACK on transmission" } },
        { 0x040, {}, { "bus off" } },
        { 0x080, {}, { "bus error (may flood!)" } },
        { 0x100, {}, { "controller restarted" } },
        // The counters class has no line of its own.
        { 0x200 | 0x040, { 0, 0, 0, 0, 0, 0, 255, 3 }, { "bus off" } },
        { 0x1FF, { 0, 0x01, 0x02, 0x03 },
          { "TX timeout (by netdevice driver)", "lost arbitration", "controller problems: RX buffer overflow",
            "protocol violations - type: frame format error", "protocol violations - location: data[3]: 0x03",
            "transceiver status", "received no ACK on transmission", "bus off", "bus error (may flood!)",
            "controller restarted" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(describeErrorFrame(errorFrame(c.classes, c.data))), c.lines) << std::hex << c.classes;
}

TEST(CanErrorFrame, LevelsFollowTheClass)
{
    // Two classes in one frame give two lines, and the level belongs to the line, not to the
    // frame.
    const std::vector<CanErrorLine> lines = describeErrorFrame(errorFrame(0x004 | 0x040, { 0, 0x20 }));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLight); // controller problems are expected on a busy bus
    EXPECT_EQ(lines[1].level, Warn);
}

// A bus in trouble reports at every frame: each kind of line is one while it repeats (the
// violation's place varying from frame to frame among them), a controller's change of state
// is news at once, and a quiet spell of good frames ends each with its count.
TEST(CanErrorLog, EveryKindRepeatedIsOneLineAndEndsWhenTheBusIsQuiet)
{
    // The log reads its time through the lambda, which captures this variable by reference.
    // Advancing it moves the clock without any real waiting.
    std::chrono::steady_clock::time_point now {};
    CanErrorLog errors([&now] { return now; });
    testsupport::LogMark log;
    struct Case {
        uint32_t classes;
        std::vector<uint8_t> data;
        const char* line;
    };
    // Class 0x008 has two rows because one such frame writes two lines, so that frame is logged
    // twice per round. The place expected is 0x00, the one of round 0.
    const Case cases[] = {
        { 0x001, {}, "TX timeout (by netdevice driver)" },
        { 0x002, {}, "lost arbitration" },
        { 0x010, {}, "transceiver status" },
        { 0x020, {}, "received no ACK on transmission" },
        { 0x040, {}, "bus off" },
        { 0x080, {}, "bus error (may flood!)" },
        { 0x100, {}, "controller restarted" },
        { 0x008, { 0, 0, 0x04, 0x08 }, "protocol violations - type: bit stuffing error" },
        { 0x008, { 0, 0, 0x04, 0x08 }, "protocol violations - location: data[3]: 0x00" },
        { 0x004, { 0, 0x08 }, "controller problems: reached warning level for TX errors" },
    };
    // The rounds are 2 ms apart on the test's clock. The first report of each kind is written and
    // the later ones are only counted.
    for (int i = 0; i < 1000; ++i) {
        for (const Case& c : cases) {
            std::vector<uint8_t> data = c.data;
            // The cast wraps, so place 0x00 returns in rounds 256, 512 and 768. The count of 1
            // below therefore also shows that a place seen before is not written anew.
            if (c.classes == 0x008)
                data[3] = uint8_t(i); // another place each time
            errors.log(errorFrame(c.classes, data));
        }
        // Reports have just come in at this moment, so this call must not end any of the kinds. An
        // ending line would repeat the text and raise the counts below to 2.
        errors.settled();
        now += std::chrono::milliseconds(2);
    }
    for (const Case& c : cases)
        EXPECT_EQ(log.count(c.line), 1) << c.line << "\n" << log.text();
    // The clock has moved only 2 ms since the last round, so it is the new state, not a quiet
    // spell, that ends the warning line. Its 1000 reports are one written line and 999 repeats.
    errors.log(errorFrame(0x004, { 0, 0x20 }));
    EXPECT_EQ(log.count("controller problems: reached error passive status TX"), 1) << log.text();
    EXPECT_EQ(log.count("controller problems: reached warning level for TX errors (999 times more, then it ended)"), 1)
        << log.text();
    now += RepeatedFailure::quiet;
    errors.settled();
    EXPECT_EQ(log.count("bus off (999 times more, then it ended)"), 1) << log.text();
    // Ten endings are the seven classes with one plain line, the two violation lines and the
    // controller warning. The error passive report came only once, so it has no repeats to count
    // and adds no ending.
    EXPECT_EQ(log.count("then it ended"), 10) << log.text();
}

TEST(CanErrorFrame, DataFramesAreNoReports)
{
    // Only the error flag makes a frame a report. The class bits alone are ordinary identifier
    // bits.
    CanWireFrame frame;
    frame.id = 0x040; // the bus-off bit, but as a standard identifier
    EXPECT_TRUE(describeErrorFrame(frame).empty());
    frame.id = 0x040 | CanWireFrame::ExtendedFlag;
    EXPECT_TRUE(describeErrorFrame(frame).empty());
}

TEST(CanWireFrame, ProtocolFramesRoundTripAndReportsStayOnTheSocketSide)
{
    CanFrame extended;
    extended.id = 0x1ABCDEF0;
    extended.extended = true;
    extended.dlc = 3;
    extended.data = { 1, 2, 3 };
    // The extended flag is the top bit of the wire identifier: 0x1ABCDEF0 with 0x80000000 gives
    // 0x9ABCDEF0. The way back must strip it again, or back->id would differ from the original.
    const CanWireFrame wire = toWireFrame(extended);
    EXPECT_EQ(wire.id, 0x9ABCDEF0u);
    EXPECT_EQ(wire.length, 3);
    const std::optional<CanFrame> back = toCanFrame(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, extended.id);
    EXPECT_TRUE(back->extended);
    EXPECT_EQ(back->dlc, 3);
    EXPECT_EQ(back->data, extended.data);

    // A standard identifier keeps its 11 bits only; a too long length is cut to 8.
    CanWireFrame standard;
    standard.id = 0x552;
    standard.length = 12;
    // The last byte shows that cutting the length from 12 to 8 still copies all eight bytes.
    standard.data[7] = 0x77;
    const std::optional<CanFrame> frame = toCanFrame(standard);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->id, 0x552u);
    EXPECT_FALSE(frame->extended);
    EXPECT_EQ(frame->dlc, 8);
    EXPECT_EQ(frame->data[7], 0x77);

    // Error reports and remote requests have no counterpart in CanFrame, so the conversion returns
    // nothing for them.
    EXPECT_FALSE(toCanFrame(errorFrame(0x040)));
    CanWireFrame remote;
    remote.id = 0x123 | CanWireFrame::RemoteFlag;
    EXPECT_FALSE(toCanFrame(remote));
}
