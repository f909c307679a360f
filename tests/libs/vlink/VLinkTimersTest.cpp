#include "VLinkBus.h"
#include "vlinktimers.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t Ms = 1'000'000;

class VLinkTimersTest : public VLinkBus {
protected:
    int64_t now { 0 };
    VLinkTimers timers { [this] { return now; } };

    // Runs the timers on the host's 16 ms tick up to the time given; returns the times (ms)
    // at which the unit sent a frame of that kind.
    std::vector<int64_t> tickUntil(int64_t endMs, unsigned kind, int64_t tickMs = 16)
    {
        std::vector<int64_t> times;
        while (now + tickMs * Ms <= endMs * Ms) {
            now += tickMs * Ms;
            const size_t before = sentOfKind(kind).size();
            timers.run();
            for (size_t i = before; i < sentOfKind(kind).size(); ++i)
                times.push_back(now / Ms);
        }
        return times;
    }
};

TEST_F(VLinkTimersTest, TheAnnounceGoesOutOnceMoreThan200msHavePassed)
{
    EXPECT_EQ(tickUntil(1000, 0), (std::vector<int64_t> { 208, 416, 624, 832 }));
}

TEST_F(VLinkTimersTest, ResetStartsEveryPeriodAgain)
{
    now = 500 * Ms;
    timers.reset();
    EXPECT_EQ(tickUntil(900, 0), (std::vector<int64_t> { 708 }));
}

TEST_F(VLinkTimersTest, AnUnansweredCommandIsSentEveryResendStepAndLostAtTheThirtieth)
{
    ASSERT_GT(vlink_cmd_send(0x507, 1, 20), 0);
    std::vector<int64_t> expected { 0 };
    // Resend steps fall on every fourth tick (64 ms); the first one only counts.
    for (int step = 2; step <= 30; ++step)
        expected.push_back(step * 64);
    std::vector<int64_t> times { 0 };
    for (int64_t t : tickUntil(2500, 8))
        times.push_back(t);
    EXPECT_EQ(times, expected);
    ASSERT_EQ(lost.size(), 1u);
}

TEST_F(VLinkTimersTest, TheTransferStepRunsWhenOneIsThere)
{
    std::vector<int64_t> steps;
    timers.transferStep = [&] { steps.push_back(now / Ms); };
    tickUntil(100, 0, 10);
    EXPECT_EQ(steps, (std::vector<int64_t> { 30, 60, 90 }));
}

} // namespace
