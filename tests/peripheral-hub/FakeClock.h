#pragma once

// A clock of the test's own for the program's parts: time moves only when the test says.

#include "DelayedOpen.h"

#include <cstdint>

namespace phtest {

class FakeClock final : public DelayedOpen::Clock {
public:
    int64_t now() override { return time; }
    void sleep(int64_t nanoseconds) override { time += nanoseconds; }
    void advanceMs(int64_t ms) { time += ms * 1'000'000; }
    int64_t time { 1'000'000'000 };
};

} // namespace phtest
