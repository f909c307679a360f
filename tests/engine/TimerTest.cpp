// Timers on their own, advanced by refresh cycles of a fixed length: when their actions and
// final actions run for each repeat setting, and that a late cycle does not shorten the next
// period.

#include "Support.h"

#include "widget-engine/Timer.h"

using namespace Engine;
using namespace EngineTest;

TEST(TimerRuns, ActionsAndFinalActionsByRepeatAndCycleLength)
{
    const struct {
        const char* what;
        int32_t interval;
        // A repeat of 0 runs the actions once and without the final ones, a positive count ends
        // with the final actions, and a negative one goes on without end.
        int32_t repeat;
        uint32_t cycle;
        uint32_t total;
        std::vector<std::string> expected;
    } cases[] = {
        { "five runs, then the final actions with the fifth", 200, 5, 100, 2000,
          { "tick@200", "tick@400", "tick@600", "tick@800", "tick@1000", "final@1000" } },
        { "once", 200, 0, 100, 1000, { "tick@200" } },
        { "endless, reloaded with the full interval after a late cycle", 200, -1, 150, 1200,
          { "tick@300", "tick@600", "tick@900", "tick@1200" } },
        { "one run per cycle however late", 100, 3, 1000, 5000,
          { "tick@1000", "tick@2000", "tick@3000", "final@3000" } },
        { "a zero interval never runs", 0, -1, 100, 1000, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        uint32_t now = 0;
        // The callback extends the entry the action has just logged, so "tick" becomes "tick@200".
        // It captures now by reference and so reads the loop's current time.
        RecordingAction tick(log, "tick", [&] { log.back() += "@" + std::to_string(now); });
        RecordingAction last(log, "final", [&] { log.back() += "@" + std::to_string(now); });
        Action* ticks[] = { &tick };
        Action* finals[] = { &last };
        Timer timer(c.interval, c.repeat, nullptr, nullptr, true, ticks, 1, finals, 1);
        EXPECT_FALSE(timer.isRunning()) << "built stopped";
        // A timer that was never started must let time pass without running anything.
        timer.advance(c.cycle);
        EXPECT_TRUE(log.empty());
        timer.restart();
        // The clock moves before the timer does, so a stamp names the end of a cycle. With cycles
        // of 150 and an interval of 200, nothing is due at 150, the action runs at 300, and the
        // full 200 counts again from there to 600.
        for (now = c.cycle; now <= c.total; now += c.cycle)
            timer.advance(c.cycle);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(timer.isRunning(), c.repeat < 0 && c.interval > 0);
    }
}

TEST(TimerRuns, AStoppedCountedTimerSkipsItsFinalActions)
{
    std::vector<std::string> log;
    RecordingAction tick(log, "tick");
    RecordingAction last(log, "final");
    Action* ticks[] = { &tick };
    Action* finals[] = { &last };
    Timer timer(200, 3, nullptr, nullptr, true, ticks, 1, finals, 1);
    timer.restart();
    timer.advance(200);
    timer.stop();
    for (int i = 0; i < 10; ++i)
        timer.advance(200);
    EXPECT_EQ(log, (std::vector<std::string> { "tick" }));
    // The restart gives three fresh runs. The disabled action logs nothing, but its runs still
    // count, so the final action follows the third.
    tick.setEnabled(false);
    timer.restart();
    for (int i = 0; i < 3; ++i)
        timer.advance(200);
    EXPECT_EQ(log, (std::vector<std::string> { "tick", "final" })) << "a disabled action is skipped, the rest run";
    EXPECT_STREQ(timer.name(), "Timer");
}
