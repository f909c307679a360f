#include "FramePace.h"

#include <algorithm>
#include <limits>

int missedFrames(int64_t elapsedNs)
{
    constexpr int64_t late = 20000000;
    if (elapsedNs <= late)
        return 0;
    // A stopped clock's span (hours) still fits: the count stops at the largest int.
    const float refreshes = std::min(0.5f + float(elapsedNs) / 1e9f * 60.0f, 2147483520.0f);
    return int(refreshes) - 1;
}

int32_t addMissedFrames(int32_t total, int missed)
{
    return int32_t(std::clamp(int64_t(total) + missed, int64_t(std::numeric_limits<int32_t>::min()),
                              int64_t(std::numeric_limits<int32_t>::max())));
}
