#pragma once
// The frame loop's account of frames it missed: the display refreshes 60 times a second, so a
// frame that took longer than 20 ms hid the ones that would have come meanwhile.

#include <cstdint>

// Frames missed by one frame of elapsedNs nanoseconds: none up to 20 ms, else the refreshes
// it spanned, rounded, less its own (single precision, as counted on the device).
int missedFrames(int64_t elapsedNs);

// The shared total after missed more frames: it stops at the largest count. The total is
// shared memory that any client may have set to any value.
int32_t addMissedFrames(int32_t total, int missed);
