#include "EventHandling.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Under the process's test root the input devices are FIFOs carrying host input records.
const fs::path root = testsupport::TestRoot::process().folder();
struct Environment {
    Environment() { fs::create_directories(root / "dev/input"); }
} environment;

constexpr const char* touchDevice = "/dev/input/touchscreen0";

class FakeClock final : public DelayedOpen::Clock {
public:
    int64_t time { 0 };
    int64_t now() override { return time; }
    void sleep(int64_t nanoseconds) override { time += nanoseconds; }
};

struct Touch {
    int first;
    int second;
    EventHandling::TouchEvent phase;
    int slot;
    bool operator==(const Touch&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Touch& t)
{
    static const char* const names[] = { "TOUCH", "RELEASE", "MOVE" };
    return out << "(" << t.first << ", " << t.second << ", " << names[t.phase] << ", " << t.slot << ")";
}

using Touches = std::vector<Touch>;
constexpr auto TOUCH = EventHandling::TOUCH;
constexpr auto MOVE = EventHandling::MOVE;
constexpr auto RELEASE = EventHandling::RELEASE;

// The writing end of a device FIFO and the reader under test.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fifo = root / "dev/input/touchscreen0";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        // Read-write, so the FIFO has a writer whatever the reader does.
        writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        input = std::make_unique<EventHandling>(touchDevice, clock);
        input->setTouchCallback([this](int first, int second, EventHandling::TouchEvent phase, int slot) {
            touches.push_back({ first, second, phase, slot });
        });
    }
    void TearDown() override
    {
        input.reset();
        ::close(writer);
        fs::remove(fifo);
    }

    // One record as every writer of a host run writes it, whatever its word size.
    void record(uint16_t type, uint16_t code, int32_t value)
    {
        HostInputRecord event;
        event.seconds = 1234;
        event.microseconds = 567;
        event.type = type;
        event.code = code;
        event.value = value;
        ASSERT_EQ(::write(writer, &event, sizeof event), ssize_t(sizeof event));
    }
    void abs(uint16_t code, int32_t value) { record(EV_ABS, code, value); }
    void syn() { record(EV_SYN, SYN_REPORT, 0); }
    // What one handleInput call delivers.
    Touches read()
    {
        touches.clear();
        input->handleInput();
        return touches;
    }

    fs::path fifo;
    int writer { -1 };
    FakeClock clock;
    std::unique_ptr<EventHandling> input;
    Touches touches;
};

} // namespace

TEST(InputEventRecord, HasTheKernelLayoutOfThisArchitecture)
{
    // Two longs of time, then type, code and value: 16 bytes on the 32-bit unit.
    EXPECT_EQ(sizeof(input_event), 2 * sizeof(long) + 8);
}

TEST_F(InputTest, OneFingerTouchesMovesAndReleases)
{
    abs(ABS_MT_TRACKING_ID, 5);
    abs(ABS_MT_POSITION_X, 400);
    abs(ABS_MT_POSITION_Y, 200);
    syn();
    EXPECT_EQ(read(), (Touches { { 100, 200, TOUCH, 0 } }));

    abs(ABS_MT_POSITION_X, 402);
    syn();
    EXPECT_EQ(read(), (Touches { { 100, 201, MOVE, 0 } }));

    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    EXPECT_EQ(read(), (Touches { { 100, 201, RELEASE, 0 } }));
}

TEST_F(InputTest, TouchWithoutPositionIsDeliveredAtItsRelease)
{
    abs(ABS_MT_TRACKING_ID, 1);
    abs(ABS_MT_POSITION_X, 300);
    abs(ABS_MT_POSITION_Y, 500);
    syn();
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    EXPECT_EQ(read(), (Touches { { 250, 150, TOUCH, 0 }, { 250, 150, RELEASE, 0 } }));

    abs(ABS_MT_TRACKING_ID, 2);
    syn();
    EXPECT_EQ(read(), Touches {}) << "no new position, nothing to deliver yet";
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    EXPECT_EQ(read(), (Touches { { 250, 150, TOUCH, 0 }, { 250, 150, RELEASE, 0 } }))
        << "the last known coordinates";
}

TEST_F(InputTest, PositionsAreHalvedTowardZeroAndZeroIsIgnored)
{
    struct Case {
        int32_t raw;
        int half;
    };
    const Case cases[] = { { 401, 200 }, { -3, -1 }, { 1, 0 }, { 2, 1 }, { 65535, 32767 } };
    abs(ABS_MT_TRACKING_ID, 1);
    abs(ABS_MT_POSITION_X, 10);
    abs(ABS_MT_POSITION_Y, 10);
    syn();
    read();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        abs(ABS_MT_POSITION_X, c.raw);
        abs(ABS_MT_POSITION_Y, c.raw);
        syn();
        EXPECT_EQ(read(), (Touches { { c.half, c.half, MOVE, 0 } }));
    }
    abs(ABS_MT_POSITION_X, 0);
    abs(ABS_MT_POSITION_Y, 0);
    syn();
    EXPECT_EQ(read(), Touches {}) << "zero is no position: nothing pending";
    abs(ABS_MT_POSITION_Y, 0);
    abs(ABS_MT_POSITION_X, 8);
    syn();
    EXPECT_EQ(read(), (Touches { { 32767, 4, MOVE, 0 } })) << "Y kept its previous value";
}

TEST_F(InputTest, TwoFingersInOneFrame)
{
    abs(ABS_MT_SLOT, 0);
    abs(ABS_MT_TRACKING_ID, 10);
    abs(ABS_MT_POSITION_X, 100);
    abs(ABS_MT_POSITION_Y, 200);
    abs(ABS_MT_SLOT, 1);
    abs(ABS_MT_TRACKING_ID, 11);
    abs(ABS_MT_POSITION_X, 300);
    abs(ABS_MT_POSITION_Y, 400);
    syn();
    EXPECT_EQ(read(), (Touches { { 100, 50, TOUCH, 0 }, { 200, 150, TOUCH, 1 } }));

    // The slot is kept between calls: this frame still speaks of slot 1.
    abs(ABS_MT_POSITION_X, 310);
    syn();
    abs(ABS_MT_SLOT, 0);
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    abs(ABS_MT_SLOT, 1);
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    // A pending slot is delivered at every frame end of the call and again at a slot change,
    // as MOVE once its phase has been delivered.
    EXPECT_EQ(read(), (Touches { { 200, 155, MOVE, 1 }, { 200, 155, MOVE, 1 }, { 100, 50, RELEASE, 0 },
                                 { 100, 50, MOVE, 0 }, { 200, 155, RELEASE, 1 } }));
}

TEST_F(InputTest, SlotsBeyondTwoAreIgnored)
{
    abs(ABS_MT_SLOT, 2);
    abs(ABS_MT_TRACKING_ID, 7);
    abs(ABS_MT_POSITION_X, 100);
    abs(ABS_MT_POSITION_Y, 100);
    syn();
    abs(ABS_MT_SLOT, -1);
    abs(ABS_MT_POSITION_X, 100);
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    EXPECT_EQ(read(), Touches {});

    abs(ABS_MT_SLOT, 0);
    abs(ABS_MT_TRACKING_ID, 8);
    abs(ABS_MT_POSITION_X, 60);
    abs(ABS_MT_POSITION_Y, 40);
    syn();
    EXPECT_EQ(read(), (Touches { { 20, 30, TOUCH, 0 } })) << "the slot switches back";
}

TEST_F(InputTest, KeysArePassedOnAsRead)
{
    std::vector<input_event> keys;
    input->setKeyCallback([&](const input_event& event) { keys.push_back(event); });
    record(EV_KEY, KEY_POWER, 1);
    syn();
    record(EV_KEY, KEY_POWER, 2);
    record(EV_MSC, MSC_SCAN, 99);
    record(EV_KEY, KEY_POWER, 0);
    syn();
    read();
    ASSERT_EQ(keys.size(), 3u);
    const int32_t values[] = { 1, 2, 0 };
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].type, EV_KEY);
        EXPECT_EQ(keys[i].code, KEY_POWER);
        EXPECT_EQ(keys[i].value, values[i]);
        EXPECT_EQ(keys[i].time.tv_sec, 1234);
        EXPECT_EQ(keys[i].time.tv_usec, 567);
    }

    // Without a key callback keys are dropped, and what follows is still read.
    input->setKeyCallback({});
    record(EV_KEY, KEY_POWER, 1);
    abs(ABS_MT_TRACKING_ID, 3);
    abs(ABS_MT_POSITION_X, 2);
    abs(ABS_MT_POSITION_Y, 2);
    syn();
    EXPECT_EQ(read(), (Touches { { 1, 1, TOUCH, 0 } }));
}

TEST_F(InputTest, RecordsOfAnotherSizeAreReportedAndDropped)
{
    std::vector<input_event> keys;
    input->setKeyCallback([&](const input_event& event) { keys.push_back(event); });
    // A key press in 16-byte records, as a 32-bit program lays out the kernel's record.
    struct ShortRecord {
        int32_t seconds;
        int32_t microseconds;
        uint16_t type;
        uint16_t code;
        int32_t value;
    };
    const ShortRecord press[2] = { { 0, 0, EV_KEY, KEY_POWER, 1 }, { 0, 0, EV_SYN, SYN_REPORT, 0 } };
    testsupport::LogMark mark;
    ASSERT_EQ(::write(writer, press, sizeof press), ssize_t(sizeof press));
    read();
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(mark.contains("touchscreen0: 32 bytes dropped, not whole input records of 24 bytes")) << mark.text();

    // The next whole records are read as ever.
    record(EV_KEY, KEY_POWER, 1);
    syn();
    read();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, KEY_POWER);
    EXPECT_EQ(keys[0].value, 1);
}

TEST_F(InputTest, WithoutTouchCallbackTouchesAreStillTracked)
{
    input->setTouchCallback({});
    abs(ABS_MT_TRACKING_ID, 4);
    abs(ABS_MT_POSITION_X, 80);
    abs(ABS_MT_POSITION_Y, 60);
    syn();
    read();
    input->setTouchCallback([this](int first, int second, EventHandling::TouchEvent phase, int slot) {
        touches.push_back({ first, second, phase, slot });
    });
    abs(ABS_MT_TRACKING_ID, -1);
    syn();
    EXPECT_EQ(read(), (Touches { { 30, 40, RELEASE, 0 } })) << "the touch was recorded, so only its release comes";
}

TEST_F(InputTest, CloseAndRestartOpenTheDeviceAgain)
{
    abs(ABS_MT_TRACKING_ID, 4);
    abs(ABS_MT_POSITION_X, 80);
    abs(ABS_MT_POSITION_Y, 60);
    syn();
    EXPECT_EQ(read(), (Touches { { 30, 40, TOUCH, 0 } }));
    EXPECT_EQ(input->state(), DelayedOpen::Open);
    input->close();
    abs(ABS_MT_POSITION_X, 82);
    syn();
    EXPECT_EQ(read(), Touches {}) << "closed: nothing is read";
    input->restart();
    EXPECT_EQ(read(), (Touches { { 30, 41, MOVE, 0 } })) << "the records waited in the device";
}

TEST(InputDevice, AbsentDeviceFailsAfterItsWindowAndIsPickedUpAfterRestart)
{
    FakeClock clock;
    EventHandling input("/dev/input/event7", clock);
    input.handleInput();
    EXPECT_EQ(input.state(), DelayedOpen::Retrying);
    clock.time += 5'100'000'000;
    input.handleInput();
    EXPECT_TRUE(input.isFailed());

    const fs::path node = root / "dev/input/event7";
    ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    input.handleInput();
    EXPECT_TRUE(input.isFailed()) << "no attempt once failed";
    input.restart();
    input.handleInput();
    EXPECT_EQ(input.state(), DelayedOpen::Open);
    fs::remove(node);
}
