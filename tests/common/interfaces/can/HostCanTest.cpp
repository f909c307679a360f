// The host stand-in of the CAN interface against the real can-hub: frames between clients,
// error counters and the error frames of the controller states, restarts, a hub that goes
// away, clients that misbehave, and the candump log.

#include "Can.h"
#include "CanErrorFrame.h"
#include "CallbackFunction.h"
#include "CanHub.h"
#include "ErrorText.h"
#include "EventPoll.h"
#include "HostCan.h"
#include "HubProcess.h"
#include "SocketCan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace cantest;
using ::testing::HasSubstr;
using ::testing::Not;

// Found by argument lookup, so in the frame's own (global) namespace.
bool operator==(const CanWireFrame& a, const CanWireFrame& b)
{
    // Compares all eight data bytes, also those beyond the length, so a frame must come through
    // the hub with its unused bytes unchanged to count as equal.
    return a.id == b.id && a.length == b.length && std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Lets a failed comparison print the frame. The stream is set back to decimal at the end because
// std::hex would otherwise stay in force for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const CanWireFrame& f)
{
    out << std::hex << f.id << " [" << std::dec << int(f.length) << "]";
    for (uint8_t byte : f.data)
        out << ' ' << std::hex << int(byte);
    return out << std::dec;
}

namespace {

// A length of 0xFF means "as many as there are data bytes". Another value is taken as it stands,
// which allows a remote frame of length 4 without data, or a length of 9 that has to be refused.
// The data copied is limited to the array, the length is not.
CanWireFrame frame(uint32_t id, std::vector<uint8_t> data, uint8_t length = 0xFF)
{
    CanWireFrame f;
    f.id = id;
    f.length = length == 0xFF ? uint8_t(data.size()) : length;
    std::copy_n(data.begin(), std::min(data.size(), sizeof f.data), f.data);
    return f;
}

// The next frame; none when nothing came within 20 s (a failure bound, not a timing claim).
std::optional<CanWireFrame> next(Can& can)
{
    // poll also returns 1 when the peer has hung up, even though only POLLIN is asked for. The
    // read then decides whether there really is a frame.
    pollfd ready { can.fd(), POLLIN, 0 };
    if (::poll(&ready, 1, 20000) != 1)
        return std::nullopt;
    CanWireFrame f;
    if (!can.read(f))
        return std::nullopt;
    return f;
}

std::unique_ptr<Can> client()
{
    std::unique_ptr<Can> can = makeCan("can0", 800);
    EXPECT_TRUE(can->waitOpen());
    return can;
}

std::string request(const std::string& text)
{
    // A missing reply becomes a text that matches no expected answer, so the comparison at the
    // caller fails with a readable message.
    return canhub::request("can0", text, 20000).value_or("(no reply)");
}

// What was logged from `offset` on.
std::string logSince(size_t offset)
{
    const std::string log = readFile(TestRoot::process().logFile());
    // substr throws for an offset beyond the end, so that case gives an empty string instead.
    return offset < log.size() ? log.substr(offset) : std::string();
}

// Taken before an action and handed to logSince afterwards, so that lines from earlier steps
// cannot satisfy or spoil a check.
size_t logSize()
{
    return readFile(TestRoot::process().logFile()).size();
}

// A client speaking to the hub's frame socket directly, for records our transport never sends.
int rawClient()
{
    // Returns a connected descriptor that the caller has to close. SOCK_SEQPACKET keeps record
    // boundaries, so each send reaches the hub as one record of exactly that size.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = canhub::socketPath("can0");
    // The extra byte copies the terminating zero. The path must fit into sun_path with it.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return s;
}

// The frame part of a candump log line "(seconds.micros) can0 frame"; the whole line when it
// has another form.
std::string candumpFrameOf(const std::string& line)
{
    const std::string prefix = ") can0 ";
    // The stamp is '(' at 0, ten digits, '.' at 11 and six digits up to 17, so the prefix starts
    // at 18. For "(1234567890.123456) can0 0AB#" the frame starts at 18 + 7 = 25 and is "0AB#".
    const bool stamped = line.size() > 18 + prefix.size() && line[0] == '(' && line[11] == '.' &&
                         line.compare(18, prefix.size(), prefix) == 0 &&
                         std::all_of(line.begin() + 1, line.begin() + 18, [](char c) { return c == '.' || std::isdigit(c); });
    const std::string frame = stamped ? line.substr(18 + prefix.size()) : line;
    // A space within the frame means another form, so the whole line is returned and the
    // comparison shows what was really written.
    return frame.find(' ') == std::string::npos ? frame : line;
}

// The hub is started before the test body runs and destroyed after it, so clients local to a test
// find its socket and are gone before the hub is.
class HostCanHub : public ::testing::Test {
protected:
    HubProcess hub;
};

} // namespace

TEST_F(HostCanHub, TheHubsSocketSelectsTheHostStandIn)
{
    EXPECT_NE(dynamic_cast<HostCan*>(makeCan("can0", 800).get()), nullptr);
    // The hub serves can0 only, so can1 has no hub socket and gets the real socket transport.
    EXPECT_NE(dynamic_cast<SocketCan*>(makeCan("can1", 800).get()), nullptr);
}

TEST_F(HostCanHub, ClientsExchangeStandardAndExtendedFramesWithoutEcho)
{
    auto a = client();
    auto b = client();
    auto c = client();
    const CanWireFrame frames[] = {
        frame(0x123, { 0x11, 0x22, 0x33, 0x44 }),
        frame(0x12345678 | CanWireFrame::ExtendedFlag, { 1, 2, 3, 4, 5, 6, 7, 8 }),
        frame(0x7FF, {}),
        frame(0x552, { 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G' }),
        frame(0x0CFE6CEE | CanWireFrame::ExtendedFlag, { 0xFF }),
        frame(0x321 | CanWireFrame::RemoteFlag, {}, 4),
    };
    // Each frame is read at both receivers before the next one is sent, so a mismatch points at
    // the frame that caused it.
    for (const CanWireFrame& f : frames) {
        ASSERT_TRUE(a->write(f));
        EXPECT_EQ(next(*b), f);
        EXPECT_EQ(next(*c), f);
    }
    // Had the hub echoed a's frames, they would be queued at a before b's reply.
    const CanWireFrame reply = frame(0x7E8, { 0x42 });
    ASSERT_TRUE(b->write(reply));
    EXPECT_EQ(next(*a), reply);
    EXPECT_EQ(next(*c), reply);
    // An echo of b's own reply would be read at b here, ahead of this frame.
    const CanWireFrame last = frame(0x100, { 1 });
    ASSERT_TRUE(c->write(last));
    EXPECT_EQ(next(*a), last);
    EXPECT_EQ(next(*b), last);
}

TEST_F(HostCanHub, AFrameLongerThanEightBytesIsRefusedAtTheSender)
{
    auto a = client();
    auto b = client();
    // The frame carries eight bytes but claims nine. That b receives the good frame first shows
    // that the refused one never left the sender.
    EXPECT_FALSE(a->write(frame(0x123, { 1, 2, 3, 4, 5, 6, 7, 8 }, 9)));
    const CanWireFrame good = frame(0x124, { 9 });
    ASSERT_TRUE(a->write(good));
    EXPECT_EQ(next(*b), good);
}

TEST_F(HostCanHub, CountersReadBackAndControllerStatesArriveAsErrorFrames)
{
    auto unit = client();
    auto peer = client();
    const size_t logStart = logSize();
    unit->setErrorLogging(true);
    struct Step {
        unsigned tx;
        unsigned rx;
        const char* report; // the line the error frame decodes to; null: no frame
    };
    // A report comes only when the controller's state changes, not at every change of the
    // counters. Warning starts at 96, passive at 128 and bus off at a TX count of 256. Going from
    // 128/10 to 200/140 stays passive and so is silent, although RX has now passed 128 as well.
    const Step steps[] = {
        { 50, 10, nullptr },
        { 96, 10, "controller problems: reached warning level for TX errors" },
        { 127, 127, nullptr }, // still warning: passive lies above 127
        { 128, 10, "controller problems: reached error passive status TX" },
        { 200, 140, nullptr },
        { 256, 0, "bus off" },
        { 0, 0, "controller problems: recovered to error active state" },
        { 0, 128, "controller problems: reached error passive status RX" },
        { 255, 255, nullptr }, // passive up to the last count before bus off
        { 300, 255, "bus off" },
    };
    // Starting from 1 shows that the call really writes the zeros.
    unsigned tx = 1;
    unsigned rx = 1;
    unit->getBusErrorCounters(tx, rx);
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(rx, 0u);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "tx " << step.tx << ", rx " << step.rx);
        ASSERT_EQ(request("berr " + std::to_string(step.tx) + " " + std::to_string(step.rx)), "ok");
        unit->getBusErrorCounters(tx, rx);
        EXPECT_EQ(tx, step.tx);
        EXPECT_EQ(rx, step.rx);
        // A marker from the peer comes after any report the step produced.
        const CanWireFrame marker = frame(0x7AA, { uint8_t(step.tx) });
        ASSERT_TRUE(peer->write(marker));
        // This is the report if the step produced one, otherwise already the marker. An unexpected
        // report would thus fail the comparison with the marker at the end of the loop.
        std::optional<CanWireFrame> received = next(*unit);
        ASSERT_TRUE(received);
        if (step.report) {
            ASSERT_TRUE(received->isError()) << *received;
            std::vector<CanErrorLine> lines = describeErrorFrame(*received);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, step.report);
            // The frame has one byte for each counter, so 300 is sent as 255, while the counters
            // read back above still give 300.
            EXPECT_EQ(received->data[6], std::min(step.tx, 255u));
            EXPECT_EQ(received->data[7], std::min(step.rx, 255u));
            received = next(*unit);
        }
        EXPECT_EQ(received, marker);
    }
    // The peer, like every client, hears the controller's reports too.
    std::optional<CanWireFrame> heard = next(*peer);
    ASSERT_TRUE(heard);
    EXPECT_EQ(describeErrorFrame(*heard).at(0).text, "controller problems: reached warning level for TX errors");

    const std::string log = logSince(logStart);
    EXPECT_THAT(log, HasSubstr("Warn        "));
    EXPECT_THAT(log, HasSubstr("bus off\n"));
    EXPECT_THAT(log, HasSubstr("controller problems: reached error passive status RX\n"));
}

TEST_F(HostCanHub, InjectedErrorFramesReachTheOthersAndAreLoggedOnlyWhenAsked)
{
    auto unit = client();
    auto injector = client();
    const CanWireFrame report = frame(CanWireFrame::ErrorFlag | 0x004, { 0, 0x05, 0, 0, 0, 0, 0, 0 });
    const std::string text = "controller problems: RX buffer overflow, reached warning level for RX errors";

    // Logging is still off here. The frame must be delivered all the same, and only the log line
    // must be absent.
    size_t start = logSize();
    ASSERT_TRUE(injector->write(report));
    EXPECT_EQ(next(*unit), report); // returned like any other frame
    EXPECT_THAT(logSince(start), Not(HasSubstr(text)));

    unit->setErrorLogging(true);
    // A fresh offset, so that only what the second frame wrote is searched.
    start = logSize();
    ASSERT_TRUE(injector->write(report));
    EXPECT_EQ(next(*unit), report);
    EXPECT_THAT(logSince(start), HasSubstr("LogLight    "));
    EXPECT_THAT(logSince(start), HasSubstr(text));
}

TEST_F(HostCanHub, StartRestartsTheInterfaceAtTheNewBitRate)
{
    auto unit = client();
    auto peer = client();
    // Gives the restart something to clear: without it, the zero counters checked below would
    // prove nothing.
    ASSERT_EQ(request("berr 200 3"), "ok");
    unit->start(121210);
    // The reply holds the bit rate, the sample point that client() passed, and the number of
    // restarts so far, which the second start raises to 2.
    EXPECT_EQ(request("bitrate"), "bitrate 121210 800 1");
    unsigned tx = 1;
    unsigned rx = 1;
    unit->getBusErrorCounters(tx, rx);
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(rx, 0u);
    ASSERT_GE(unit->fd(), 0);

    // Reopened: frames flow both ways again.
    std::optional<CanWireFrame> stale = next(*peer);
    // The peer stayed connected throughout and still has this report queued. It must be taken out
    // first, or it would be read in place of hello.
    ASSERT_TRUE(stale && stale->isError()); // the passive report of "berr 200 3"
    const CanWireFrame hello = frame(0x101, { 1 });
    ASSERT_TRUE(peer->write(hello));
    EXPECT_EQ(next(*unit), hello);
    ASSERT_TRUE(unit->write(hello));
    EXPECT_EQ(next(*peer), hello);

    unit->start(1000000);
    EXPECT_EQ(request("bitrate"), "bitrate 1000000 800 2");

    // A rate the interface does not take: closed, like a device whose set-up failed halfway.
    EXPECT_THAT(errorOf([&] { unit->start(0); }), HasSubstr("can set bitrate / sample point"));
    EXPECT_EQ(unit->fd(), -1);
}

TEST_F(HostCanHub, OpeningAnOpenInterfaceIsRefusedAndKeepsItOpen)
{
    auto a = client();
    auto b = client();
    const int fd = a->fd();
    EXPECT_THAT(errorOf([&] { a->open(); }), HasSubstr("CAN is already open"));
    // The same descriptor shows that the refused call neither closed nor replaced the connection.
    EXPECT_EQ(a->fd(), fd);
    const CanWireFrame f = frame(0x55, { 5 });
    ASSERT_TRUE(a->write(f));
    EXPECT_EQ(next(*b), f);
}

TEST(HostCanGone, AHubThatDisappearsLooksLikeAnInterfaceThatHasGone)
{
    // Held by pointer rather than by the fixture, so that the test can kill this hub and start
    // another while the unit lives on.
    auto hub = std::make_unique<HubProcess>();
    auto unit = client();
    unit->setRetryDuration(60);
    EventPoll poll;
    std::vector<uint32_t> kinds;
    // Declared before the watch that refers to it, and so destroyed after it.
    EventPoll::CallbackFunction callback([&kinds](uint32_t kind) { kinds.push_back(kind); });
    EventPoll::Watch watch = poll.add(unit->fd(), &callback, EPOLLIN);

    // SIGKILL gives the hub no chance to remove its socket file. That is why the later attempt
    // meets a refused connection and not a missing file.
    hub->signal(SIGKILL);
    hub->wait();
    // The callback runs from within poll.wait, so the condition itself has to keep the poll going.
    ASSERT_TRUE(eventually([&] { poll.wait(100); return !kinds.empty(); }));
    EXPECT_EQ(kinds.front(), EventPoll::HangUp);
    // The watch ends before start() below closes the descriptor it was made for.
    watch.reset();

    CanWireFrame f;
    EXPECT_FALSE(unit->read(f));
    EXPECT_FALSE(unit->write(frame(0x10, { 1 })));
    unsigned tx = 0;
    unsigned rx = 0;
    EXPECT_THAT(errorOf([&] { unit->getBusErrorCounters(tx, rx); }), HasSubstr("get berr"));
    // Stopping is the step that fails, before any bit rate is set, and the interface is left
    // closed.
    EXPECT_THAT(errorOf([&] { unit->start(1000000); }), HasSubstr("can stop"));
    EXPECT_EQ(unit->fd(), -1);

    // The owner retries as for a device that appears late; the hub's left-over socket file
    // refuses the connection quietly.
    const size_t start = logSize();
    unit->restart();
    EXPECT_FALSE(unit->tryOpen());
    const std::string log = logSince(start);
    EXPECT_THAT(log, HasSubstr("LogLight    "));
    EXPECT_THAT(log, HasSubstr("Error connecting to the CAN hub: Connection refused"));
    EXPECT_THAT(log, Not(HasSubstr("Error       ")));

    // The new hub is started before the old object is destroyed, whose process has already been
    // waited for. It has to come up although the killed hub's socket file still lies at the same
    // path.
    hub = std::make_unique<HubProcess>();
    EXPECT_TRUE(unit->tryOpen());
    auto peer = client();
    const CanWireFrame back = frame(0x11, { 2 });
    ASSERT_TRUE(peer->write(back));
    EXPECT_EQ(next(*unit), back);
}

TEST_F(HostCanHub, AFullHubMakesWritesFailInsteadOfBlocking)
{
    auto sender = client();
    auto reader = client();
    // A small queue towards the hub, so that all it held fits the hub's queue to the reader.
    const int small = 4096;
    ASSERT_EQ(setsockopt(sender->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // A stopped hub keeps its sockets open but reads nothing, so the sender's queue fills up and a
    // write must then return false.
    hub.signal(SIGSTOP);
    unsigned accepted = 0;
    // The frame number goes into the first two bytes, low byte first: 300 is sent as 0x2C, 0x01.
    // The loop ends at the first refused write, so accepted is also the number of the first frame
    // that was not taken.
    for (unsigned i = 0; i < 100000 && sender->write(frame(0x200, { uint8_t(i), uint8_t(i >> 8) })); ++i)
        ++accepted;
    EXPECT_LT(accepted, 100000u) << "the hub's queue never filled";
    // The hub must run again before the reads below, since the accepted frames are still waiting
    // in the queue towards it.
    hub.signal(SIGCONT);
    // Everything that was accepted arrives, in order.
    for (unsigned i = 0; i < accepted; ++i) {
        std::optional<CanWireFrame> f = next(*reader);
        ASSERT_TRUE(f) << "frame " << i << " of " << accepted;
        // Two bytes hold the number modulo 65536, hence the mask.
        ASSERT_EQ(f->data[0] | f->data[1] << 8, int(i & 0xFFFF));
    }
}

TEST_F(HostCanHub, AClientThatDoesNotReadMissesFramesWithoutHoldingUpTheOthers)
{
    auto stuck = client();
    auto sender = client();
    auto reader = client();
    // The upper bound ends the loop if the hub never reports the stuck client; the check of the
    // log after it then fails.
    unsigned sent = 0;
    // Batches small enough for the sender's own queue; the reader keeps up, the stuck one not.
    while (hub.log().find("does not keep up") == std::string::npos && sent < 200000) {
        for (int i = 0; i < 50; ++i, ++sent)
            ASSERT_TRUE(sender->write(frame(0x300 | CanWireFrame::ExtendedFlag, { uint8_t(sent), uint8_t(sent >> 8) })));
        // Reading the whole batch before the next one keeps this queue short, so only the queue of
        // the stuck client grows.
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(next(*reader)) << "frame " << sent;
    }
    EXPECT_THAT(hub.log(), HasSubstr("does not keep up and misses frames"));
    // The stuck client gets what fitted, from the start, once it reads.
    std::optional<CanWireFrame> first = next(*stuck);
    ASSERT_TRUE(first);
    // The first frame sent had number 0. Finding it shows that a full queue loses the new frames
    // and keeps the old ones.
    EXPECT_EQ(first->data[0], 0);
    const CanWireFrame f = frame(0x301, { 1 });
    ASSERT_TRUE(sender->write(f));
    EXPECT_EQ(next(*reader), f);
}

TEST_F(HostCanHub, RecordsThatAreNoFramesAreDroppedAndTheirSenderStays)
{
    auto reader = client();
    const int raw = rawClient();
    // Three kinds of bad record follow: too short, of the right size but with a length of 15, and
    // too long. Each send succeeds in full, because it is the hub that drops them, not the socket.
    const char shortRecord[5] = { 1, 2, 3, 4, 5 };
    ASSERT_EQ(::send(raw, shortRecord, sizeof shortRecord, 0), 5);
    const CanWireFrame tooLong = frame(0x123, { 1, 2, 3, 4, 5, 6, 7, 8 }, 15);
    ASSERT_EQ(::send(raw, &tooLong, sizeof tooLong, 0), 16);
    char longRecord[72] {};
    ASSERT_EQ(::send(raw, longRecord, sizeof longRecord, 0), 72);
    // Sent over the same connection, so its arrival as the reader's first frame shows both that
    // the sender was kept and that nothing came through before it.
    const CanWireFrame good = frame(0x124, { 7 });
    ASSERT_EQ(::send(raw, &good, sizeof good, 0), 16);
    EXPECT_EQ(next(*reader), good);
    EXPECT_THAT(hub.log(), HasSubstr("sent a record that is no CAN frame (5 bytes"));
    ::close(raw);
}

TEST_F(HostCanHub, ControlRequestsOutsideTheProtocolAreRefused)
{
    // Covers a wrong number of values, values out of range, values that are no numbers, and
    // unknown words. A bit rate of 1000000 and a sample point of 800 are accepted elsewhere, so in
    // the restart rows only the other value is at fault.
    const char* refused[] = { "berr 1", "berr 70000 0", "berr 1 2 3", "berr x y", "restart 0 800",
                              "restart 1000000 1000", "restart 2000000 800", "bitrate now", "hello" };
    for (const char* text : refused)
        EXPECT_THAT(request(text), testing::StartsWith("error ")) << text;
    // Nothing of that changed the interface.
    EXPECT_EQ(request("berr"), "berr 0 0");
    // The last zero is the number of restarts: a refused request does not count as one.
    EXPECT_EQ(request("bitrate"), "bitrate 0 0 0");
}

TEST(CanHubProcess, LogsEveryFrameInCandumpFormAndLeavesNothingWhenStopped)
{
    const std::string frameLog = TestRoot::process().path("/frames.log");
    HubProcess hub({ "-l", frameLog });
    auto a = client();
    auto b = client();
    // Chosen for the differences in the log's form: identifiers of three or eight digits, no data,
    // a remote frame with and without a length, and an error frame.
    const CanWireFrame frames[] = {
        frame(0x123, { 0x11, 0x22, 0x33, 0x44 }),
        frame(0x12345678 | CanWireFrame::ExtendedFlag, { 1, 2, 3, 4, 5, 6, 7, 8 }),
        frame(0x0AB, {}),
        frame(0x7DF | CanWireFrame::RemoteFlag, {}),
        frame(0x1ABCDEF0 | CanWireFrame::ExtendedFlag | CanWireFrame::RemoteFlag, {}, 4),
        frame(CanWireFrame::ErrorFlag | 0x004, { 0, 0x05, 0, 0, 0, 0, 0, 0 }),
    };
    for (const CanWireFrame& f : frames) {
        ASSERT_TRUE(a->write(f));
        // Reading each frame at b shows that the hub has handled it before the next step.
        ASSERT_TRUE(next(*b));
    }
    ASSERT_EQ(request("berr 256 0"), "ok");
    ASSERT_TRUE(next(*b));

    hub.signal(SIGTERM);
    // The log is read only after the hub has exited, so it is complete by then. An exit status of
    // 0 and the removed sockets show an orderly stop.
    EXPECT_EQ(hub.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(canhub::socketPath("can0")));
    EXPECT_FALSE(std::filesystem::exists(canhub::controlPath("can0")));

    // The last entry is the hub's own report for "berr 256 0": error flag 0x20000000, counters
    // 0x200 and bus off 0x040 give 20000240, and the TX count of 256 is cut to FF in byte 6.
    const std::vector<std::string> expected = {
        "123#11223344",
        "12345678#0102030405060708",
        "0AB#",
        "7DF#R",
        "1ABCDEF0#R4",
        "20000004#0005000000000000",
        "20000240#000000000000FF00",
    };
    std::istringstream lines(readFile(frameLog));
    std::vector<std::string> logged;
    for (std::string line; std::getline(lines, line);)
        logged.push_back(candumpFrameOf(line));
    EXPECT_EQ(logged, expected);
}
