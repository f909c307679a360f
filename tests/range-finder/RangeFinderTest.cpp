// The real range-finder on a pty whose master the distance-device peer holds, with the real
// broker and settings manager: what the device's messages make of the Vxj variables, the
// commands as the peer sees them, the self-test's hold on the line, a hang-up, and the dumps.
// A pty has no parity bits and no line timing: the line settings show in the peer's view of
// the slave only.

#include "RangeFinderWorld.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using namespace std::chrono_literals;

namespace rftest {
namespace {

// Far more than an idle loop takes over the 2 s it is watched, far less than a spinning one.
constexpr double idleCpuSeconds = 0.3;
constexpr auto watched = 2s;
// The level column of an Error line.
constexpr const char* errorLevel = "  Error       ";

std::vector<uint32_t> idsAmong(const std::vector<Notify>& records, std::initializer_list<uint32_t> wanted)
{
    std::vector<uint32_t> ids;
    for (const Notify& record : records)
        if (std::find(wanted.begin(), wanted.end(), record.id) != wanted.end())
            ids.push_back(record.id);
    return ids;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class RangeFinderProgram : public RangeFinderWorld {
protected:
    void SetUp() override
    {
        attachDevice();
        startProgram();
    }

    // Waits until the program posted `id` (the records before it stay for the caller).
    std::vector<Notify> recordsThrough(uint32_t id)
    {
        EXPECT_TRUE(awaitRecords([id](const std::vector<Notify>& records) {
            return std::any_of(records.begin(), records.end(), [id](const Notify& r) { return r.id == id; });
        })) << program->log();
        return takeRecords();
    }

    std::string items(const std::string& specs) { return device->command("items " + specs); }
};

// ---- From the device ---------------------------------------------------------------------------

TEST_F(RangeFinderProgram, TheInfoPackageGivesTheIntervalsAndBothEnds)
{
    EXPECT_EQ(items("info:12,500,20000"), "8d46010cf401204e");
    const std::vector<Notify> records = recordsThrough(gen::VarVxjFarDistanceChanged);
    EXPECT_EQ(distance.VxjNrOfIntervals, 12);
    EXPECT_FLOAT_EQ(distance.VxjNearDistance, 0.5f);
    EXPECT_FLOAT_EQ(distance.VxjFarDistance, 20.0f);
    EXPECT_THAT(idsAmong(records, { gen::VarVxjNrOfIntervalsChanged, gen::VarVxjNearDistanceChanged,
                                    gen::VarVxjFarDistanceChanged }),
                ElementsAre(gen::VarVxjNrOfIntervalsChanged, gen::VarVxjNearDistanceChanged,
                            gen::VarVxjFarDistanceChanged));
}

TEST_F(RangeFinderProgram, TwoItemsOfOnePayloadArriveInOrder)
{
    writeFocusTable(true);
    // Eight payload bytes, nine with the CRC byte.
    EXPECT_EQ(items("amplitude:5,17 distance:500"), "8d6205118de2f401");
    const std::vector<Notify> records = recordsThrough(gen::VarVxjMeasuredDistanceChanged);
    EXPECT_EQ(distance.VxjDataPointIndex, 5);
    EXPECT_EQ(distance.VxjDataPointValue, 17);
    EXPECT_NEAR(distance.VxjMeasuredDistance, 0.5f, 1e-4f) << "500 mm lies half way on the scale";
    EXPECT_THAT(idsAmong(records, { gen::VarVxjDataPointIndexChanged, gen::VarVxjDataPointValueChanged,
                                    gen::VarVxjMeasuredDistanceChanged }),
                ElementsAre(gen::VarVxjDataPointIndexChanged, gen::VarVxjDataPointValueChanged,
                            gen::VarVxjMeasuredDistanceChanged));
}

TEST_F(RangeFinderProgram, CoordinatesArePublishedOnceTheNextPacketBegins)
{
    writeFocusTable(true);
    items("coordinates:1,-100,1000,200,2000");
    // A message after it shows that the first packet has been taken, and nothing shown yet.
    items("amplitude:1,1");
    recordsThrough(gen::VarVxjDataPointValueChanged);
    EXPECT_EQ(countPublished(gen::VarVxjCoordinatesListChanged), 0);
    EXPECT_EQ(distance.VxjCoordinatesListSize, 0);

    items("coordinates:2,0,500");
    const std::vector<Notify> records = recordsThrough(gen::VarVxjCoordinatesListChanged);
    EXPECT_THAT(idsAmong(records, { gen::VarVxjCoordinatesListSizeChanged, gen::VarVxjCoordinatesListChanged }),
                ElementsAre(gen::VarVxjCoordinatesListSizeChanged, gen::VarVxjCoordinatesListChanged));
    ASSERT_EQ(distance.VxjCoordinatesListSize, 2);
    const gen::VxjCoordinates& first = distance.VxjCoordinatesList[0];
    const gen::VxjCoordinates& second = distance.VxjCoordinatesList[1];
    EXPECT_EQ(first.VxjValid, 1);
    EXPECT_FLOAT_EQ(first.VxjX, -0.1f);
    EXPECT_FLOAT_EQ(first.VxjY, 1.0f);
    EXPECT_FLOAT_EQ(first.VxjXNormalized, -0.05f);
    EXPECT_NEAR(first.VxjYNormalized, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(second.VxjX, 0.2f);
    EXPECT_NEAR(second.VxjYNormalized, 0.125f, 1e-4f);
}

// Each broken start is logged by the receiver's negative result, and the good frame after it
// in the same write is received. A kind of failure is a line when it first comes; back within
// the minute of that line, it is counted on (a line an outage would be a flood).
TEST_F(RangeFinderProgram, BrokenFramesAreLoggedAndTheNextFrameIsReceived)
{
    struct Case {
        const char* what;
        const char* broken;
        int crcErrors;
        int stuffingErrors;
        int receiveErrors;
    };
    const Case cases[] = {
        { "noise", "1300ff42", 0, 0, 0 },
        { "a changed payload byte", "a403010218ab", 1, 0, 0 },
        { "a bad escape", "a403d041", 0, 1, 0 },
        { "a frame cut short by the next start", "a40301", 0, 0, 1 },
        { "one data byte too many", "a4020102" "03ab", 0, 0, 0 },
        { "an end without a start", "ab", 0, 0, 0 },
    };
    uint8_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        const Bytes good { 0x8D, 0x62, index, 0x33 };
        const std::vector<std::string> frame = serialtest::runCodec("encode", { serialtest::hex(good) });
        testsupport::LogMark log(program->logFile());
        device->send(serialtest::unhex(c.broken + frame.at(0)));
        ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == index; })) << program->log();
        const std::string lines = log.text();
        EXPECT_EQ(count(lines, "CRC Error"), c.crcErrors) << lines;
        EXPECT_EQ(count(lines, "Stuffing Error"), c.stuffingErrors) << lines;
        EXPECT_EQ(count(lines, "Receive Error. Receive Statemachine is restarting"), c.receiveErrors) << lines;
    }
}

// After a length error every byte up to the next start is another receive error: line noise
// is one line when it begins and one with its count when a frame comes through again.
TEST_F(RangeFinderProgram, ARunOfReceiveErrorsIsLoggedWhenItBeginsAndWhenItEnds)
{
    const Bytes good { 0x8D, 0x62, 9, 0x33 };
    const std::vector<std::string> frame = serialtest::runCodec("encode", { serialtest::hex(good) });
    std::string noise;
    for (int i = 0; i < 3000; ++i)
        noise += "03";
    testsupport::LogMark log(program->logFile());
    device->send(serialtest::unhex("a4020102" + noise + frame.at(0)));
    ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == 9; })) << program->log();
    const std::string lines = log.text();
    EXPECT_EQ(count(lines, "Receive Error. Receive Statemachine is restarting"), 2) << lines.substr(0, 2000);
    EXPECT_EQ(count(lines, "Receive Error. Receive Statemachine is restarting (2999 times more, then it ended)"), 1)
        << lines.substr(0, 2000);
}

// A device that sends nothing but broken frames, of each kind and of all kinds in turn, writes
// one line per kind when it begins and one with the count when a frame comes through, not a
// line a frame (the minute's line is the repeated-failure rule's own test).
TEST_F(RangeFinderProgram, ADeviceSendingOnlyBrokenFramesWritesABoundedLog)
{
    struct Case {
        const char* what;
        std::vector<const char*> frames; // sent in turn
    };
    const Case cases[] = {
        { "changed payload bytes", { "a403010218ab" } },
        { "bad escapes", { "a403d041" } },
        { "frames cut short", { "a40301" } },
        { "all in turn", { "a403010218ab", "a403d041", "a40301" } },
    };
    const char* lines[] = { "CRC Error", "Stuffing Error", "Receive Error. Receive Statemachine is restarting" };
    uint8_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        std::string garbage;
        for (int i = 0; i < 1500; ++i)
            garbage += c.frames[size_t(i) % c.frames.size()];
        const Bytes good { 0x8D, 0x62, index, 0x33 };
        const std::vector<std::string> frame = serialtest::runCodec("encode", { serialtest::hex(good) });
        testsupport::LogMark log(program->logFile());
        device->send(serialtest::unhex(garbage + frame.at(0)));
        ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == index; })) << program->log();
        const std::string text = log.text();
        for (const char* line : lines)
            EXPECT_LE(count(text, line), 2) << line << "\n" << text.substr(0, 2000);
        EXPECT_LE(count(text, errorLevel), 6) << text.substr(0, 2000);
    }
}

// An item whose length runs past the payload is dropped with the rest of the payload; what
// came before it counts, and nothing beyond the payload is read (the sanitizers watch).
TEST_F(RangeFinderProgram, AnItemLongerThanItsPayloadIsDropped)
{
    struct Case {
        const char* what;
        const char* payload;
        int index; // of the amplitude item in front
    };
    const Case cases[] = {
        { "info package claiming six bytes with two", "8d6207098d460105", 7 },
        { "a header cut by the CRC byte", "8d6208098d", 8 },
        { "31 bytes claimed", "8d6209098d7f01", 9 },
    };
    const int32_t intervals = distance.VxjNrOfIntervals;
    testsupport::LogMark log(program->logFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->command(std::string("frame ") + c.payload);
        ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == c.index; })) << program->log();
        EXPECT_EQ(distance.VxjNrOfIntervals, intervals);
    }
    // The first is written; the others, within its minute, are counted.
    EXPECT_TRUE(eventually([&] { return log.contains("Item runs past the end of a payload of 8 bytes"); })) << log.text();
    // The program goes on, and the whole payload ends the run of dropped ones.
    items("info:3,100,200");
    EXPECT_TRUE(eventually([&] { return distance.VxjNrOfIntervals == 3; })) << program->log();
    EXPECT_TRUE(eventually([&] { return log.contains("dropped with the rest (2 times more, then it ended)"); }))
        << log.text();
    EXPECT_EQ(count(log.text(), "dropped with the rest"), 2) << log.text();
    EXPECT_TRUE(program->running());
}

// A device whose every payload runs past its end, 1,500 of them: one line when it begins and
// one with the count when a whole payload comes, not a line a frame.
TEST_F(RangeFinderProgram, PayloadsThatAllRunPastTheirEndWriteABoundedLog)
{
    const std::vector<std::string> broken = serialtest::runCodec("encode", { "8d6207098d460105" });
    const std::vector<std::string> good = serialtest::runCodec("encode", { "8d620833" });
    std::string frames;
    for (int i = 0; i < 1500; ++i)
        frames += broken.at(0);
    testsupport::LogMark log(program->logFile());
    device->send(serialtest::unhex(frames + good.at(0)));
    ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == 8; })) << program->log();
    EXPECT_TRUE(eventually([&] { return log.contains("dropped with the rest (1499 times more, then it ended)"); }))
        << log.text().substr(0, 2000);
    EXPECT_EQ(count(log.text(), "dropped with the rest"), 2) << log.text().substr(0, 2000);
}

// ---- To the device -----------------------------------------------------------------------------

// Every change event of the two flags sends one control frame, also when the flag stayed.
// The settings manager starts both flags true; the control byte starts at 0.
TEST_F(RangeFinderProgram, EachFlagEventSendsOneControlFrame)
{
    struct Step {
        const char* what;
        bool addDistance; // else the light-source flag
        bool value;
        bool unchanged;
        const char* frame;
    };
    const Step steps[] = {
        { "add distance, unchanged", true, true, true, "6d4180" },
        { "light source off", false, false, false, "6d4181" },
        { "light source off again", false, false, true, "6d4181" },
        { "light source on", false, true, false, "6d4180" },
        { "add distance off", true, false, false, "6d4100" },
        { "add distance on", true, true, false, "6d4180" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        uint8_t& flag = s.addDistance ? distance.VxjAddDistanceValue : distance.VxjAutoValue;
        ASSERT_EQ(flag == uint8_t(s.value), s.unchanged);
        set(flag, s.addDistance ? gen::VarVxjAddDistanceValueChanged : gen::VarVxjAutoValueChanged, s.value,
            s.unchanged);
        // A second frame of one step would show up in front of the next step's.
        EXPECT_THAT(frames(1), ElementsAre(s.frame)) << program->log();
    }
}

TEST_F(RangeFinderProgram, ARequestSendsTheControlByteOnceAndIsTakenBack)
{
    set(distance.VxjAddDistanceValue, gen::VarVxjAddDistanceValueChanged, true, true);
    EXPECT_THAT(frames(1), ElementsAre("6d4180"));
    published();

    set(distance.VxjRequestPacket, gen::VarVxjRequestPacketChanged, true);
    EXPECT_THAT(frames(1), ElementsAre("6d4180"));
    EXPECT_TRUE(eventually([&] { return distance.VxjRequestPacket == 0; }));
    // The test's event and the program's own, which comes back to it and sends nothing.
    EXPECT_TRUE(awaitRecords([](const std::vector<Notify>& records) {
        return std::count_if(records.begin(), records.end(),
                             [](const Notify& r) { return r.id == gen::VarVxjRequestPacketChanged; })
            == 2;
    }));
    // A request that finds the flag false sends nothing either: the next frame is the next
    // step's.
    set(distance.VxjRequestPacket, gen::VarVxjRequestPacketChanged, false, true);
    set(distance.VxjAutoValue, gen::VarVxjAutoValueChanged, false, true);
    EXPECT_THAT(frames(1), ElementsAre("6d4181"));
    EXPECT_EQ(distance.VxjRequestPacket, 0);
}

TEST_F(RangeFinderProgram, TheFocusRangeGoesOutEveryTickWhileTheMetricScaleIsActive)
{
    // 0.49 of the travel is 510 mm, 0.21 is 1190 mm: far end first, low byte first.
    const std::string range = "6d64a604fe01";
    distance.VxjDisplayMin = 0.5f;
    distance.VxjDisplayMax = 0.2f;
    writeFocusTable(true);
    ASSERT_THAT(frames(1), ElementsAre(range)) << program->log();
    // Every tick, with the range unchanged: about four in two seconds, never more than a
    // tick gives.
    std::this_thread::sleep_for(watched);
    const std::vector<std::string> sent = frames(0);
    EXPECT_GE(sent.size(), 2u);
    EXPECT_LE(sent.size(), 6u);
    EXPECT_THAT(sent, testing::Each(range));

    writeFocusTable(false);
    // A tick under way when the table went may still send one.
    std::this_thread::sleep_for(600ms);
    frames(0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_THAT(frames(0), IsEmpty());
}

// ---- The line ----------------------------------------------------------------------------------

TEST_F(RangeFinderProgram, TheLineIsSetUpForTheDevice)
{
    EXPECT_EQ(device->command("settings"),
              "speed=115200 stopbits=1 cs8=1 parodd=0 inpck=1 ixon=0 ixoff=0 ixany=0 icanon=0 echo=0 isig=0 opost=0");
}

TEST_F(RangeFinderProgram, TheLineIsLeftToTheSelfTestWhileItsFlagIsSet)
{
    auto& serviceMode = mem<gen::MemServiceMode>();
    set(serviceMode.ServiceModeSerialSelfTest, gen::VarServiceModeSerialSelfTestChanged, true);
    const std::string payload = "8d620b2c";
    const size_t frameSize = serialtest::runCodec("encode", { payload }).at(0).size() / 2;
    testsupport::LogMark log(program->logFile());
    device->command("frame " + payload);
    EXPECT_TRUE(eventually([&] { return log.contains("Serial self-test running"); })) << program->log();

    const double before = cpuSeconds();
    std::this_thread::sleep_for(watched);
    EXPECT_LT(cpuSeconds() - before, idleCpuSeconds) << "the unread line wakes the loop";
    EXPECT_EQ(device->command("pending"), std::to_string(frameSize)) << "no byte is read";
    EXPECT_EQ(distance.VxjDataPointIndex, 0);
    EXPECT_EQ(log.count(errorLevel), 0) << log.text();

    set(serviceMode.ServiceModeSerialSelfTest, gen::VarServiceModeSerialSelfTestChanged, false);
    EXPECT_TRUE(eventually([&] { return distance.VxjDataPointIndex == 11; })) << program->log();
    EXPECT_EQ(device->command("pending"), "0");
}

TEST_F(RangeFinderProgram, AfterAHangUpTheLineIsOpenedAgainOnceTheDeviceIsBack)
{
    testsupport::LogMark log(program->logFile());
    device->hangUp();
    EXPECT_TRUE(eventually([&] { return log.contains("hung up"); })) << program->log();
    const double before = cpuSeconds();
    std::this_thread::sleep_for(watched);
    EXPECT_LT(cpuSeconds() - before, idleCpuSeconds) << "the hung-up line wakes the loop";
    EXPECT_EQ(log.count("hung up"), 1);
    EXPECT_EQ(log.count(errorLevel), 0) << "no line per tick while the device is away:\n" << log.text();

    device->comeBack();
    EXPECT_TRUE(eventually([&] { return log.contains("open again"); })) << program->log();
    EXPECT_EQ(device->setting("inpck"), 1) << "the new line is set up too";
    items("amplitude:21,4");
    EXPECT_TRUE(eventually([&] { return distance.VxjDataPointIndex == 21; })) << program->log();
    set(distance.VxjAddDistanceValue, gen::VarVxjAddDistanceValueChanged, true, true);
    EXPECT_THAT(frames(1), ElementsAre("6d4180"));
}

// A distance of 0 mm is the device's "no target", and a device that hangs up gives none at
// all: neither is the near end of the scale, nor is the last distance or point left standing.
TEST_F(RangeFinderProgram, NoTargetAndAGoneDeviceLeaveNoDistance)
{
    writeFocusTable(true);
    items("distance:500");
    EXPECT_TRUE(eventually([&] { return std::fabs(distance.VxjMeasuredDistance - 0.5f) < 1e-4f; })) << program->log();
    items("distance:0");
    EXPECT_TRUE(eventually([&] { return std::isnan(distance.VxjMeasuredDistance); })) << distance.VxjMeasuredDistance;

    items("distance:500 coordinates:1,0,500 info:12,300,4000 amplitude:5,77");
    items("coordinates:2,0,1000");
    ASSERT_TRUE(eventually([&] {
        return distance.VxjCoordinatesListSize == 1 && std::fabs(distance.VxjMeasuredDistance - 0.5f) < 1e-4f
            && distance.VxjNrOfIntervals == 12 && distance.VxjDataPointIndex == 5;
    })) << program->log();
    device->hangUp();
    // Everything the gone device told of itself goes with it.
    EXPECT_TRUE(eventually([&] {
        return std::isnan(distance.VxjMeasuredDistance) && distance.VxjCoordinatesListSize == 0
            && distance.VxjCoordinatesList[0].VxjValid == 0 && distance.VxjNrOfIntervals == 0
            && distance.VxjNearDistance == 0.0f && distance.VxjFarDistance == 0.0f && distance.VxjDataPointIndex == 0
            && distance.VxjDataPointValue == 0;
    })) << distance.VxjMeasuredDistance << " " << distance.VxjCoordinatesListSize << " " << distance.VxjNearDistance
        << "\n" << program->log();
}

// A device that stays on the line but stops sending leaves neither its distance nor its points
// standing past the 500 ms time-out, each value on its own: one that keeps coming stands.
TEST_F(RangeFinderProgram, AValueTheDeviceStopsSendingGoesAfterItsTimeOut)
{
    writeFocusTable(true);
    auto distanceCleared = [&] { return std::isnan(distance.VxjMeasuredDistance); };
    auto pointsCleared = [&] { return distance.VxjCoordinatesList[0].VxjValid == 0; };
    auto showing = [&] {
        return std::fabs(distance.VxjMeasuredDistance - 0.5f) < 1e-4f && distance.VxjCoordinatesList[0].VxjValid == 1;
    };
    struct Case {
        const char* what;
        // One more message of what keeps coming, told apart from the one before by `turn`;
        // nullptr: nothing does.
        std::function<void(int turn)> keepSending;
        std::function<bool(int turn)> taken;
        std::function<bool()> cleared;
        std::function<bool()> standing;
    };
    const Case cases[] = {
        { "silent device", nullptr, nullptr, [&] { return distanceCleared() && pointsCleared(); }, [] { return true; } },
        { "points stop, distances go on",
          [&](int turn) { items(turn % 2 ? "distance:1000" : "distance:500"); },
          [&](int turn) {
              const bool half = std::fabs(distance.VxjMeasuredDistance - 0.5f) < 1e-4f;
              return turn % 2 ? !half && !distanceCleared() : half;
          },
          pointsCleared, [&] { return !distanceCleared(); } },
        { "distances stop, points go on",
          [&](int turn) { items("coordinates:" + std::to_string(1 + turn % 2) + (turn % 2 ? ",0,500" : ",0,500,10,600")); },
          [&](int turn) { return distance.VxjCoordinatesListSize == (turn % 2 ? 2 : 1); },
          distanceCleared, [&] { return !pointsCleared(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        items("distance:500 coordinates:1,0,500");
        items("coordinates:2,0,1000");
        ASSERT_TRUE(eventually(showing)) << program->log();
        bool cleared = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int turn = 0; !cleared && std::chrono::steady_clock::now() < deadline; ++turn) {
            if (c.keepSending) {
                c.keepSending(turn);
                ASSERT_TRUE(eventually([&] { return c.taken(turn); })) << program->log();
            } else {
                cleared = eventually(c.cleared);
                break;
            }
            cleared = c.cleared();
            EXPECT_TRUE(c.standing());
        }
        EXPECT_TRUE(cleared) << distance.VxjMeasuredDistance << " " << int(distance.VxjCoordinatesList[0].VxjValid);
        EXPECT_TRUE(c.standing());
    }
}

// The dumps of the wire bytes are there at DebugLight and not built above it.
TEST_F(RangeFinderProgram, WireDumpsOnlyAtDebugLight)
{
    struct Case {
        gen::LogLevel threshold;
        bool dumped;
    };
    const Case cases[] = { { gen::LogLevel::DebugLight, true }, { gen::LogLevel::LogAll, false } };
    int index = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.threshold));
        mem<gen::MemApp>().AppRangeFinderLogLevel = c.threshold;
        testsupport::LogMark log(program->logFile());
        set(distance.VxjAddDistanceValue, gen::VarVxjAddDistanceValueChanged, true, true);
        EXPECT_THAT(frames(1), ElementsAre("6d4180"));
        ++index;
        const Bytes payload { 0x8D, 0x62, uint8_t(index), 0x01 };
        device->command("frame " + serialtest::hex(payload));
        ASSERT_TRUE(eventually([&] { return distance.VxjDataPointIndex == index; }));
        const std::string lines = log.text();
        EXPECT_EQ(log.contains("TX: DMP-Data: 6d 41 80 \n"), c.dumped) << lines;
        EXPECT_EQ(log.contains("TX: complete DMP-Data: a4 04 6d 41 80 "), c.dumped) << lines;
        EXPECT_EQ(log.contains("RX: Complete DMP-Data: a4 05 8d 62 "), c.dumped) << lines;
        EXPECT_EQ(log.contains("RX: DMP-Data: 8d 62 "), c.dumped) << lines;
        EXPECT_EQ(count(lines, "DMP-Data"), c.dumped ? 4 : 0) << lines;
        if (c.dumped) {
            // The whole read buffer: the bytes read, then zeros.
            const size_t at = lines.find("RX: Complete DMP-Data: ");
            const std::string dump = lines.substr(at, lines.find('\n', at) - at);
            EXPECT_EQ(count(dump, " "), 3 + 128) << dump;
            EXPECT_EQ(dump.substr(dump.size() - 3), "00 ");
        }
    }
}

} // namespace
} // namespace rftest
