/*
 * Both reads go through a function pointer that starts on the system clock. The setters swap null
 * for the real clock, so the pointers are never null and the reads call them without a test.
 */
#include "AddonClock.h"

#include <chrono>
#include <ctime>

namespace addonclock {

namespace {

// At 3 s and 250'000'000 ns this gives 3000 + 250 = 3250.
int32_t realRawMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    // Only differences are used, so the wrap of the 32-bit value does no harm.
    return int32_t(uint32_t(int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000));
}

int64_t realSteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RawMilliseconds rawClock = realRawMilliseconds;
SteadyNanoseconds steadyClock = realSteadyNanoseconds;

} // namespace

void setRawMilliseconds(RawMilliseconds clock)
{
    rawClock = clock ? clock : realRawMilliseconds;
}

void setSteadyNanoseconds(SteadyNanoseconds clock)
{
    steadyClock = clock ? clock : realSteadyNanoseconds;
}

int32_t rawMilliseconds()
{
    return rawClock();
}

int64_t steadyNanoseconds()
{
    return steadyClock();
}

} // namespace addonclock
