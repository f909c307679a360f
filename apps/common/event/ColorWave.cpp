#include "ColorWave.h"

#include "gen/Enums.h"

#include <cmath>
#include <ctime>

namespace {

struct Rgb {
    float red;
    float green;
    float blue;
};

// Indexed by the screen saver mode; the cycle itself never comes back to index 0.
constexpr Rgb colourTable[] = {
    { 1.0f, 1.0f, 1.0f }, // Rainbow
    { 1.0f, 1.0f, 1.0f }, // White
    { 1.0f, 0.5f, 0.5f }, // Pink
    { 1.0f, 0.0f, 0.0f }, // Red
    { 1.0f, 0.7f, 0.0f }, // Orange
    { 1.0f, 1.0f, 0.0f }, // Yellow
    { 0.0f, 1.0f, 0.0f }, // Green
    { 0.0f, 1.0f, 1.0f }, // Cyan
    { 0.0f, 0.0f, 1.0f }, // Blue
    { 1.0f, 0.0f, 1.0f }, // Magenta
};
constexpr int colourCount = int(sizeof colourTable / sizeof colourTable[0]);
constexpr int rainbowMode = int(gen::ScreenSaver::Rainbow);
constexpr int slideshowMode = int(gen::ScreenSaver::Slideshow);
static_assert(colourCount == slideshowMode, "one colour per mode before the slideshow");

constexpr int64_t periodMs = 5000;

int64_t monotonicMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

Rgb lookUp(int colour)
{
    if (colour < 0 || colour >= colourCount)
        return { 0.0f, 0.0f, 0.0f };
    return colourTable[colour];
}

} // namespace

float ColorWave::phase()
{
    const int64_t now = clock ? clock() : monotonicMs();
    // The modulo of a negative time would leave the period's range.
    int64_t m = now % periodMs;
    if (m < 0)
        m += periodMs;
    // In float: a speed another program stored out of its range must not overflow the int.
    const float p = (float(m) / 2500.0f - 1.0f) * (float(speed) + 1.0f);
    if (p < 0 && positive) {
        positive = false;
        if (mode == rainbowMode)
            nextColor();
    }
    if (p > 0 && !positive)
        positive = true;
    return p;
}

void ColorWave::nextColor()
{
    if (colour < 9)
        ++colour;
    else if (colour == 9)
        colour = 1;
}

ColorWave::Color ColorWave::color(float level) const
{
    const Rgb c = lookUp(colour);
    return { c.blue * level, c.green * level, c.red * level };
}

void ColorWave::render(uint32_t pixels[], int width, int height)
{
    if (mode == slideshowMode)
        return;
    const float ph = phase();
    const Rgb c = lookUp(colour);
    if (width <= 0 || height <= 0)
        return;
    const float k = 10.0f / float(width * height);
    constexpr float pi = 3.1415927f;
    uint32_t* pixel = pixels;
    for (int i = 0; i < height; ++i) {
        const float dy = float(i - height / 2);
        for (int j = 0; j < width; ++j) {
            const float dx = float(j - width / 2);
            const float v = 6.0f * ph - dy * dy * k - dx * dx * k;
            if (v <= -1.0f || v >= 1.0f) {
                *pixel++ = 0;
                continue;
            }
            const float f = (std::cos(v * pi) + 1.0f) * 0.5f * 255.0f;
            *pixel++ = (uint32_t(int(c.red * f)) << 16) | (uint32_t(int(c.green * f)) << 8) | uint32_t(int(c.blue * f));
        }
    }
}
