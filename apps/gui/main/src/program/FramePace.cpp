#include "FramePace.h"

int missedFrames(int64_t elapsedNs)
{
    constexpr int64_t late = 20000000;
    if (elapsedNs <= late)
        return 0;
    return int(0.5f + float(elapsedNs) / 1e9f * 60.0f) - 1;
}
