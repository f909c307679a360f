#pragma once

// Runs the periodic steps of the motor-bus core from the host's loop, on a clock the host
// hands in. Each step runs once strictly more than its period has passed since it last ran
// and then counts from that moment, so with a 16 ms loop tick the announce goes out every
// 208 ms and the command resend every 64 ms.

#include <cstdint>
#include <functional>

class VLinkTimers {
public:
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    static constexpr int64_t AnnouncePeriod = 200'000'000;
    static constexpr int64_t ResendPeriod = 50'000'000;
    static constexpr int64_t TransferPeriod = 20'000'000;

    static int64_t steadyNanoseconds();

    explicit VLinkTimers(Clock clock = steadyNanoseconds);

    // Every step counts from now.
    void reset();
    // The announce cycle, then the command resend, then the transfer step, each when due.
    void run();

    // The block-transfer step; a host may put its own in front.
    std::function<void()> transferStep;

private:
    struct Step {
        int64_t period;
        int64_t last { 0 };
    };
    bool due(Step& step, int64_t now);

    Clock m_clock;
    Step m_announce { AnnouncePeriod };
    Step m_resend { ResendPeriod };
    Step m_transfer { TransferPeriod };
};
