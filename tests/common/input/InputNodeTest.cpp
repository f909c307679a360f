// A host run's input FIFO as the GUI reads it: whatever bytes its writers leave, the reader
// takes the whole host records among them in order, keeps a record cut by its read buffer for
// the next read, drops (and logs) bytes that make no record, and never takes shifted bytes or
// another word size's records as events.

#include "InputNode.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void append(Bytes& bytes, const void* data, size_t size)
{
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

// A touch frame of host records, told apart by its position.
Bytes touchFrame(int position)
{
    Bytes bytes;
    for (const HostInputRecord& record : { HostInputRecord { 0, 0, EV_ABS, ABS_MT_TRACKING_ID, 1 },
                                           HostInputRecord { 0, 0, EV_ABS, ABS_MT_POSITION_X, position },
                                           HostInputRecord { 0, 0, EV_SYN, SYN_REPORT, 0 } })
        append(bytes, &record, sizeof record);
    return bytes;
}

// The same records as a 32-bit writer of the kernel's input_event would lay them out.
struct NarrowRecord {
    int32_t seconds;
    int32_t microseconds;
    uint16_t type;
    uint16_t code;
    int32_t value;
};

Bytes narrowFrame(int position)
{
    Bytes bytes;
    for (const NarrowRecord& record : { NarrowRecord { 0, 0, EV_ABS, ABS_MT_TRACKING_ID, 1 },
                                        NarrowRecord { 0, 0, EV_ABS, ABS_MT_POSITION_X, position },
                                        NarrowRecord { 0, 0, EV_ABS, ABS_MT_POSITION_Y, position },
                                        NarrowRecord { 0, 0, EV_ABS, ABS_MT_TRACKING_ID, -1 },
                                        NarrowRecord { 0, 0, EV_SYN, SYN_REPORT, 0 },
                                        NarrowRecord { 0, 0, EV_SYN, SYN_REPORT, 0 } })
        append(bytes, &record, sizeof record);
    return bytes;
}

class InputFifo : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testsupport::TestRoot::process().folder() + "/input-" + std::to_string(++count);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // The touch panel of a screen of 800 x 480 pixels, its axes as the GUI gives them.
        node = openInputNode(path, touchPanelAxes(800, 480));
        ASSERT_TRUE(node);
        logStart = testsupport::readFile(testsupport::TestRoot::process().logFile()).size();
    }

    // Writes each piece with a write of its own, reading what waits after each.
    void send(const std::vector<Bytes>& pieces)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const Bytes& piece : pieces) {
            ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
            readAll();
        }
        ::close(fd);
        readAll();
    }

    void readAll()
    {
        for (input_event event {}; node->read(event);)
            events.push_back(std::to_string(event.type) + "/" + std::to_string(event.code) + "/"
                             + std::to_string(event.value));
    }

    std::string logged() const
    {
        return testsupport::readFile(testsupport::TestRoot::process().logFile()).substr(logStart);
    }

    static std::vector<std::string> touchEvents(int position)
    {
        return { "3/57/1", "3/53/" + std::to_string(position), "0/0/0" };
    }

    static inline int count = 0;
    std::string path;
    std::unique_ptr<InputNode> node;
    size_t logStart { 0 };
    std::vector<std::string> events;
};

TEST_F(InputFifo, RecordsBeyondOneReadComeWholeAndInOrderAfterAnyStrayBytes)
{
    // 100 frames of 72 bytes, more than the read buffer (64 records) holds: alone, each read
    // ends between two records; after half a record of stray bytes, inside one, and a reader
    // that counted bytes only would take every record after them shifted.
    const HostInputRecord cut { 0, 0, EV_ABS, ABS_MT_POSITION_Y, 99 };
    const struct {
        size_t stray;
        const char* logged;
    } cases[] = { { 0, nullptr }, { 12, "12 bytes dropped, not whole input records of 24 bytes" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray);
        Bytes all;
        append(all, reinterpret_cast<const unsigned char*>(&cut) + sizeof cut - c.stray, c.stray);
        std::vector<std::string> expected;
        for (int i = 0; i < 100; ++i) {
            const Bytes frame = touchFrame(i);
            all.insert(all.end(), frame.begin(), frame.end());
            for (const std::string& event : touchEvents(i))
                expected.push_back(event);
        }
        events.clear();
        logStart = testsupport::readFile(testsupport::TestRoot::process().logFile()).size();
        send({ all });
        EXPECT_EQ(events, expected);
        EXPECT_EQ(logged().find(c.logged ? c.logged : "dropped") != std::string::npos, c.logged != nullptr) << logged();
    }
}

TEST_F(InputFifo, RecordsOfAnotherWordSizeAreDroppedAndTold)
{
    // A tap (96 bytes) and a move (48 bytes) of 16-byte records: byte counts that 24 divides.
    const Bytes tap = narrowFrame(11);
    const Bytes narrow = narrowFrame(12);
    const Bytes move(narrow.begin() + 16, narrow.begin() + 64);
    send({ tap, move });
    for (const std::string& event : events)
        EXPECT_EQ(event, "0/0/0") << "a narrow record passed as a host record";
    EXPECT_NE(logged().find("not whole input records of 24 bytes"), std::string::npos) << logged();
    // The next writer's host records are taken again.
    events.clear();
    send({ touchFrame(5) });
    EXPECT_EQ(events, touchEvents(5));
}

TEST_F(InputFifo, ARecordCutOffIsDroppedAndTold)
{
    const Bytes frame = touchFrame(3);
    send({ Bytes(frame.begin(), frame.begin() + 30) });
    EXPECT_EQ(events, (std::vector<std::string> { "3/57/1" }));
    EXPECT_NE(logged().find("6 bytes dropped, not whole input records of 24 bytes"), std::string::npos) << logged();
    // The next writer's records are not read shifted by what was left.
    events.clear();
    send({ touchFrame(4) });
    EXPECT_EQ(events, touchEvents(4));
}

// A record torn after any of its first 23 bytes, read together with the frames written after
// it: the reader takes those frames' records and nothing made of the torn bytes and theirs.
TEST_F(InputFifo, ATornRecordBeforeWholeFramesMakesNoEventsOfItsOwn)
{
    // Stamped as gui-inject stamps them, a key press and release around a touch.
    const HostInputRecord press { 1800000000, 250000, EV_KEY, KEY_ENTER, 1 };
    const HostInputRecord report { 1800000000, 250000, EV_SYN, SYN_REPORT, 0 };
    const HostInputRecord release { 1800000000, 750000, EV_KEY, KEY_ENTER, 0 };
    const HostInputRecord released { 1800000000, 750000, EV_SYN, SYN_REPORT, 0 };
    Bytes frames;
    for (const HostInputRecord& record : { press, report })
        append(frames, &record, sizeof record);
    const Bytes touch = touchFrame(7);
    frames.insert(frames.end(), touch.begin(), touch.end());
    for (const HostInputRecord& record : { release, released })
        append(frames, &record, sizeof record);
    std::vector<std::string> expected { "1/28/1", "0/0/0" };
    for (const std::string& event : touchEvents(7))
        expected.push_back(event);
    expected.insert(expected.end(), { "1/28/0", "0/0/0" });
    for (size_t torn = 1; torn < sizeof(HostInputRecord); ++torn) {
        SCOPED_TRACE(torn);
        Bytes all;
        append(all, &press, torn);
        all.insert(all.end(), frames.begin(), frames.end());
        events.clear();
        send({ all });
        EXPECT_EQ(events, expected);
    }
}

// Every tear of a key or touch record, read with a key or touch frame after it, each stamped
// with every kind of stamp gui-inject gives (none, whole and odd seconds, the largest):
// the reader takes the frames' records, each as written, and nothing made of the torn bytes,
// whether the tear begins a read or lies between two frames.
TEST_F(InputFifo, NoTearOfAnyRecordInventsOrDropsAnEvent)
{
    const struct {
        int64_t seconds;
        int64_t microseconds;
    } stamps[] = { { 0, 0 }, { 1, 0 }, { 20, 1 }, { 1288, 0 }, { 1288, 500000 }, { 65536, 999999 },
                   { 84410568, 12 }, { 1800000000, 250000 }, { INT64_C(0xffffffff), 999999 },
                   { 2247, 123456 }, { 2247, 654321 }, { 13, 7 }, { 255, 65535 }, { 256, 256 }, { 65535, 0 }, { 1, 1 } };
    struct Frame {
        const char* name;
        std::vector<HostInputRecord> records;
    };
    const auto frames = [](int64_t seconds, int64_t microseconds) {
        const auto at = [&](uint16_t type, uint16_t code, int32_t value) {
            return HostInputRecord { seconds, microseconds, type, code, value };
        };
        return std::vector<Frame> {
            { "key", { at(EV_KEY, KEY_ENTER, 1), at(EV_SYN, SYN_REPORT, 0), at(EV_KEY, KEY_ENTER, 0),
                       at(EV_SYN, SYN_REPORT, 0) } },
            { "touch2", { at(EV_ABS, ABS_MT_SLOT, 0), at(EV_ABS, ABS_MT_TRACKING_ID, 7), at(EV_KEY, BTN_TOUCH, 1),
                          at(EV_ABS, ABS_MT_POSITION_X, 0), at(EV_ABS, ABS_MT_POSITION_Y, 0), at(EV_SYN, SYN_REPORT, 0) } },
            { "touch", { at(EV_ABS, ABS_MT_TRACKING_ID, 1), at(EV_ABS, ABS_MT_POSITION_X, 241),
                         at(EV_ABS, ABS_MT_POSITION_Y, 1599), at(EV_SYN, SYN_REPORT, 0),
                         at(EV_ABS, ABS_MT_TRACKING_ID, -1), at(EV_SYN, SYN_REPORT, 0) } },
        };
    };
    const auto text = [](const HostInputRecord& r) {
        return std::to_string(r.type) + "/" + std::to_string(r.code) + "/" + std::to_string(r.value);
    };
    // The torn record of one stamp, the frame of the same and of the next in the list (every
    // stamp torn and framed, each beside one of its own and one of another kind).
    constexpr size_t stampCount = std::size(stamps);
    for (size_t pair = 0; pair < 2 * stampCount; ++pair) {
        const auto& tornStamp = stamps[pair / 2];
        const auto& stamp = stamps[(pair / 2 + pair % 2) % stampCount];
        const std::vector<Frame> tornStamped = frames(tornStamp.seconds, tornStamp.microseconds);
        const std::vector<Frame> stamped = frames(stamp.seconds, stamp.microseconds);
        for (const Frame& tornFrame : tornStamped)
            for (const HostInputRecord& tornRecord : tornFrame.records)
            for (const Frame& frame : stamped)
                for (size_t torn = 1; torn < sizeof(HostInputRecord); ++torn) {
                    SCOPED_TRACE(std::to_string(tornStamp.seconds) + "." + std::to_string(tornStamp.microseconds)
                                 + " s, " + std::to_string(torn) + " bytes of " + text(tornRecord) + " of a "
                                 + tornFrame.name + " frame, then a "
                                 + frame.name + " frame of " + std::to_string(stamp.seconds) + "."
                                 + std::to_string(stamp.microseconds) + " s");
                    Bytes all;
                    append(all, &tornRecord, torn);
                    std::vector<std::string> expected;
                    for (const HostInputRecord& record : frame.records) {
                        append(all, &record, sizeof record);
                        expected.push_back(text(record));
                    }
                    events.clear();
                    send({ all });
                    ASSERT_EQ(events, expected);
                    // A tear as a write of its own, the frame as the next.
                    events.clear();
                    send({ Bytes(all.begin(), all.begin() + std::ptrdiff_t(torn)),
                           Bytes(all.begin() + std::ptrdiff_t(torn), all.end()) });
                    ASSERT_EQ(events, expected);
                    // A tear between two frames of one write.
                    Bytes between(all.begin() + std::ptrdiff_t(torn), all.end());
                    between.insert(between.end(), all.begin(), all.end());
                    std::vector<std::string> twice = expected;
                    twice.insert(twice.end(), expected.begin(), expected.end());
                    events.clear();
                    send({ between });
                    ASSERT_EQ(events, twice);
                }
    }
}

// Records no writer of the panel or the keys makes: an axis the panel lacks, positions beyond
// the screen, the key code that is no key. Each, however written, is dropped and told; the
// frame after it is taken whole.
TEST_F(InputFifo, RecordsBeyondTheAxesOrOfNoKeyAreNoEvents)
{
    const HostInputRecord strays[] = { { 1288, 0, EV_ABS, ABS_X, 1288 },
                                       { 0, 0, EV_ABS, ABS_MT_POSITION_Y, 84410568 },
                                       { 0, 0, EV_ABS, ABS_MT_POSITION_Y, 1600 },
                                       { 0, 0, EV_ABS, ABS_MT_POSITION_X, 960 },
                                       { 0, 0, EV_ABS, ABS_MT_POSITION_X, -1 },
                                       { 0, 0, EV_ABS, ABS_MT_SLOT, 16 },
                                       { 0, 0, EV_KEY, 0, 0 } };
    for (const HostInputRecord& stray : strays) {
        SCOPED_TRACE(std::to_string(stray.code) + "/" + std::to_string(stray.value));
        Bytes all;
        append(all, &stray, sizeof stray);
        const Bytes frame = touchFrame(959);
        all.insert(all.end(), frame.begin(), frame.end());
        events.clear();
        logStart = testsupport::readFile(testsupport::TestRoot::process().logFile()).size();
        send({ all });
        EXPECT_EQ(events, touchEvents(959));
        EXPECT_NE(logged().find("24 bytes dropped"), std::string::npos) << logged();
    }
}

} // namespace
