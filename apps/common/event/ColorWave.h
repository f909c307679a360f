#pragma once

// The screen saver's effect: a ring of colour growing from the centre of the screen once per
// 5-second period, in one fixed colour or cycling through them. The GUI draws it into its
// 32-bit frame buffer; the hardware controller pulses the status lights with it. It only
// computes: no device, no timer, the time read on every call.

#include <cstdint>
#include <functional>

class ColorWave {
public:
    struct Color {
        float blue;
        float green;
        float red;
    };

    // The time in milliseconds; the monotonic clock when empty. Tests set their own.
    using Clock = std::function<int64_t()>;

    // A value of the screen saver mode: 0 cycles the colours, 1 to 9 one colour, 10 (the
    // slideshow) draws nothing.
    int mode { 0 };
    // 0 to 10: the ring sweeps speed + 1 times the range in the same period.
    int speed { 0 };
    // Whether the last phase was positive; its drop to negative advances the cycle.
    bool positive { true };
    // Index into the colour table; any other value gives black.
    int colour { 3 };
    Clock clock;

    // A sawtooth from -(speed + 1) to almost speed + 1 over each period; in mode 0 its drop
    // steps the colour.
    float phase();
    // 1, 2, ... 9, then 1 again; an index above 9 stays.
    void nextColor();
    // The current colour scaled by level; black for an index outside the table.
    Color color(float level) const;
    // One frame of 0x00RRGGBB words, rows of width pixels without gaps.
    void render(uint32_t pixels[], int width, int height);
};
