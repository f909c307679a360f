// The countdown timer and stopwatch in the test process on the world's blocks and broker, with
// a clock of the test's own: counting by whole seconds, the alert and its pulses, the
// stopwatch's end, and a stop and start that go on from where they stopped.

#include "CountdownTimer.h"

#include "FakeClock.h"
#include "SetAndPost.h"
#include "World.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

namespace {

using namespace gen;
using phtest::FakeClock;

class CountdownTimerTest : public testsupport::WorldTest {
protected:
    CountdownTimerTest()
    {
        writeDefaults();
        timer.beep = [this] { beeps.push_back(clock.time); };
        timer.buzz = [this] { buzzes.push_back(clock.time); };
    }
    void request(uint8_t& flag, void (CountdownTimer::*handler)())
    {
        flag = 1;
        (timer.*handler)();
        EXPECT_EQ(flag, 0);
    }
    // The loop's step at `ms` from now on the test's clock.
    int32_t stepAt(int64_t ms)
    {
        clock.advanceMs(ms);
        timer.step();
        return dynamic.TimerCurrentValue;
    }

    FakeClock clock;
    MemDynamic& dynamic { mem<MemDynamic>() };
    MemPersistent& persistent { mem<MemPersistent>() };
    CountdownTimer timer { blocks(), clock };
    std::vector<int64_t> beeps;
    std::vector<int64_t> buzzes;
};

TEST_F(CountdownTimerTest, ACountdownFallsByWholeSecondsAndStaysAtZeroWithTheAlert)
{
    persistent.TimerFunction = TimerFunction::Timer;
    persistent.TimerMinSet = 1;
    persistent.TimerSecSet = 30;
    request(dynamic.TimerReset, &CountdownTimer::onReset);
    EXPECT_EQ(dynamic.TimerCurrentValue, 90);
    EXPECT_EQ(dynamic.TimerActive, 0);
    request(dynamic.TimerStart, &CountdownTimer::onStart);
    EXPECT_EQ(dynamic.TimerActive, 1);
    published();
    EXPECT_EQ(stepAt(999), 90);
    EXPECT_EQ(stepAt(1), 89);
    EXPECT_EQ(stepAt(900), 89);
    EXPECT_EQ(stepAt(100), 88);
    EXPECT_EQ(countPublished(VarTimerCurrentValueChanged), 2);
    EXPECT_EQ(stepAt(88'000), 0);
    EXPECT_EQ(dynamic.TimerAlertActive, 1);
    EXPECT_EQ(countPublished(VarTimerAlertActiveChanged), 1);
    EXPECT_EQ(stepAt(5'000), 0);
}

TEST_F(CountdownTimerTest, TheAlertGivesThreePulsesASecond)
{
    persistent.TimerFunction = TimerFunction::Timer;
    persistent.TimerMinSet = 0;
    persistent.TimerSecSet = 1;
    persistent.TimerAudio = 1;
    persistent.TimerVibrate = 1;
    request(dynamic.TimerReset, &CountdownTimer::onReset);
    const int64_t start = clock.time;
    request(dynamic.TimerStart, &CountdownTimer::onStart);
    stepAt(1000);
    ASSERT_EQ(dynamic.TimerAlertActive, 1);
    // Two seconds on a loop that wakes twice a tenth: the step that raised the alert took the
    // first second's 0, so that second gives two pulses, every later one three.
    for (int step = 0; step < 39; ++step)
        stepAt(50);
    const int64_t ms = 1'000'000;
    const std::vector<int64_t> expected = { start + 1200 * ms, start + 1400 * ms, start + 2000 * ms, start + 2200 * ms,
                                            start + 2400 * ms };
    EXPECT_EQ(beeps, expected);
    EXPECT_EQ(buzzes, expected);

    // Without sound or vibration chosen, the alert is silent.
    persistent.TimerAudio = 0;
    persistent.TimerVibrate = 0;
    beeps.clear();
    buzzes.clear();
    for (int tenth = 0; tenth < 10; ++tenth)
        stepAt(100);
    EXPECT_TRUE(beeps.empty());
    EXPECT_TRUE(buzzes.empty());
}

TEST_F(CountdownTimerTest, TheStopwatchEndsAt5940AndAStopAndStartGoOnFromTheStop)
{
    persistent.TimerFunction = TimerFunction::Stopwatch;
    request(dynamic.TimerReset, &CountdownTimer::onReset);
    EXPECT_EQ(dynamic.TimerCurrentValue, 0);
    request(dynamic.TimerStart, &CountdownTimer::onStart);
    EXPECT_EQ(stepAt(45'500), 45);
    request(dynamic.TimerStop, &CountdownTimer::onStop);
    EXPECT_EQ(dynamic.TimerActive, 0);
    clock.advanceMs(600'000);
    request(dynamic.TimerStart, &CountdownTimer::onStart);
    EXPECT_EQ(stepAt(999), 45);
    EXPECT_EQ(stepAt(1), 46);
    EXPECT_EQ(stepAt(6'000'000), 5940);
    EXPECT_EQ(stepAt(60'000), 5940);
    EXPECT_EQ(dynamic.TimerAlertActive, 0);
}

} // namespace
