#include "ColorWave.h"

#include "gen/Enums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A wave whose clock stands at a chosen point of the 5-second period.
struct Wave {
    ColorWave wave;
    int64_t ms { 0 };
    Wave(int mode, int speed = 0)
    {
        wave.mode = mode;
        wave.colour = mode;
        wave.speed = speed;
        wave.clock = [this] { return ms; };
    }
};

constexpr uint32_t untouched = 0xdeadbeef;

} // namespace

TEST(ColorWave, PhaseIsASawtoothOverFiveSecondsScaledBySpeed)
{
    struct Case {
        int speed;
        int64_t ms;
        float phase;
    };
    const Case cases[] = {
        { 0, 0, -1.0f }, { 0, 1250, -0.5f }, { 0, 2500, 0.0f }, { 0, 3750, 0.5f }, { 0, 5000, -1.0f },
        { 0, 15000 + 3750, 0.5f }, { 2, 3750, 1.5f }, { 10, 0, -11.0f }, { 10, 5000 - 2500, 0.0f },
        // A speed another program stored out of its range scales as any other, without overflow.
        { std::numeric_limits<int>::max(), 3750, 1073741824.0f },
    };
    for (const Case& c : cases) {
        Wave w(3, c.speed);
        w.ms = c.ms;
        EXPECT_FLOAT_EQ(w.wave.phase(), c.phase) << "speed " << c.speed << " at " << c.ms << " ms";
    }
}

TEST(ColorWave, RainbowAdvancesOncePerPeriodAtThePhaseDrop)
{
    Wave w(0);
    w.wave.colour = 0;
    std::vector<int> colours;
    for (int period = 0; period < 11; ++period) {
        for (int64_t at : { 100, 2400, 2600, 4900 }) {
            w.ms = period * 5000 + at;
            w.wave.phase();
        }
        colours.push_back(w.wave.colour);
    }
    EXPECT_EQ(colours, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2 }));

    // A phase of exactly 0 is neither drop nor rise.
    Wave still(0);
    still.ms = 2500;
    still.wave.positive = false;
    still.wave.phase();
    EXPECT_FALSE(still.wave.positive);
}

TEST(ColorWave, FixedColoursNeverChange)
{
    for (int mode = 1; mode <= 9; ++mode) {
        Wave w(mode);
        for (int64_t t = 0; t < 30000; t += 700) {
            w.ms = t;
            w.wave.phase();
        }
        EXPECT_EQ(w.wave.colour, mode);
    }
}

TEST(ColorWave, NextColorCyclesOneToNine)
{
    ColorWave wave;
    const int from[] = { 0, 1, 8, 9, 10, 12, -1 };
    const int to[] = { 1, 2, 9, 1, 10, 12, 0 };
    for (size_t i = 0; i < std::size(from); ++i) {
        wave.colour = from[i];
        wave.nextColor();
        EXPECT_EQ(wave.colour, to[i]) << "from " << from[i];
    }
}

TEST(ColorWave, ColorIsTheTableEntryScaledInBlueGreenRedOrder)
{
    ColorWave wave;
    wave.colour = 2; // pink
    const ColorWave::Color pink = wave.color(0.5f);
    EXPECT_FLOAT_EQ(pink.blue, 0.25f);
    EXPECT_FLOAT_EQ(pink.green, 0.25f);
    EXPECT_FLOAT_EQ(pink.red, 0.5f);

    wave.colour = 4; // orange
    EXPECT_FLOAT_EQ(wave.color(1.0f).green, 0.7f);
    for (int outside : { 10, 12, -1 }) {
        wave.colour = outside;
        const ColorWave::Color black = wave.color(1.0f);
        EXPECT_EQ(black.blue + black.green + black.red, 0.0f) << outside;
    }
}

TEST(ColorWave, RingCentreLineHasTheFullColour)
{
    // At phase 0 the ring's centre line passes through the centre pixel.
    struct Case {
        int mode;
        uint32_t pixel;
    };
    const Case cases[] = { { 3, 0xff0000 }, { 4, 0xffb200 }, { 2, 0xff7f7f }, { 7, 0x00ffff }, { 1, 0xffffff } };
    for (const Case& c : cases) {
        Wave w(c.mode);
        w.ms = 2500;
        std::vector<uint32_t> frame(8 * 6, untouched);
        w.wave.render(frame.data(), 8, 6);
        EXPECT_EQ(frame[3 * 8 + 4], c.pixel) << "mode " << c.mode;
        EXPECT_EQ(frame[0], 0u) << "the corners lie far outside the ring";
    }
}

TEST(ColorWave, RingFadesTowardItsEdges)
{
    // 10 x 10 pixels: k = 0.1. At phase 0.5, v = 3 - 0.1 * distance²: half brightness at a
    // squared distance of 25, black inside 20 and outside 40.
    Wave w(3);
    w.ms = 3750;
    std::vector<uint32_t> frame(100, untouched);
    w.wave.render(frame.data(), 10, 10);
    auto at = [&](int dy, int dx) { return frame[size_t((dy + 5) * 10 + dx + 5)]; };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(3, 4), 127u << 16);
    EXPECT_EQ(at(-4, -3), 127u << 16);
    EXPECT_EQ(at(-5, 0), 127u << 16);
    EXPECT_EQ(at(2, 2), 0u);
    EXPECT_EQ(at(-5, -5), 0u);
    for (uint32_t pixel : frame)
        EXPECT_EQ(pixel & 0xff00ffffu, 0u) << "red only, top byte clear";
}

TEST(ColorWave, RingGrowsAsThePhaseRises)
{
    auto meanLitDistance = [](int64_t ms) {
        Wave w(6);
        w.ms = ms;
        std::vector<uint32_t> frame(64 * 48);
        w.wave.render(frame.data(), 64, 48);
        double sum = 0;
        int lit = 0;
        for (int i = 0; i < 48; ++i)
            for (int j = 0; j < 64; ++j)
                if (frame[size_t(i * 64 + j)]) {
                    sum += std::hypot(i - 24, j - 32);
                    ++lit;
                }
        return lit ? sum / lit : -1.0;
    };
    const double early = meanLitDistance(2700);
    const double later = meanLitDistance(3200);
    const double late = meanLitDistance(3900);
    EXPECT_GT(early, 0);
    EXPECT_GT(later, early);
    EXPECT_GT(late, later);
}

TEST(ColorWave, FramesWithoutARing)
{
    struct Case {
        const char* what;
        int mode;
        int colour;
        int64_t ms;
        uint32_t expected;
    };
    const Case cases[] = {
        { "slideshow leaves the buffer alone", int(gen::ScreenSaver::Slideshow), 10, 2500, untouched },
        { "colour outside the table is black", 5, 12, 2500, 0 },
        { "phase -0.5 at speed 0 is all black", 3, 3, 1250, 0 },
    };
    for (const Case& c : cases) {
        Wave w(c.mode);
        w.wave.colour = c.colour;
        w.ms = c.ms;
        std::vector<uint32_t> frame(20 * 10, untouched);
        w.wave.render(frame.data(), 20, 10);
        for (uint32_t pixel : frame)
            ASSERT_EQ(pixel, c.expected) << c.what;
    }

    Wave empty(3);
    empty.ms = 2500;
    uint32_t sentinel = untouched;
    empty.wave.render(&sentinel, 0, 10);
    empty.wave.render(&sentinel, 10, 0);
    EXPECT_EQ(sentinel, untouched) << "a frame of no pixels draws nothing";
}

TEST(ColorWave, DefaultsAndTheMonotonicClock)
{
    ColorWave wave;
    EXPECT_EQ(wave.mode, 0);
    EXPECT_EQ(wave.speed, 0);
    EXPECT_TRUE(wave.positive);
    EXPECT_EQ(wave.colour, 3);
    const float p = wave.phase();
    EXPECT_GE(p, -1.0f);
    EXPECT_LT(p, 1.0f);
}
