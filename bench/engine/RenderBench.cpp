// Full frames of the unit's screen (240 x 400) through the framebuffer renderer in each pixel
// format: opaque fill, blended fill, blit of another surface and a blended full-frame image,
// upright and rotated by 90 degrees, next to a plain memcpy of the same bytes in the same run
// (the floor). Prints a table and, as its last line, the ratio of the floor to the rotated
// blended image in ARGB8888; the figures are for reading, not for passing or failing.
//
//   engine-render-bench [milliseconds per figure]

#include "widget-engine/Framebuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int screenWidth = 240, screenHeight = 400;

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs the frame until the budget is spent; gives microseconds per frame.
double timeFrames(int64_t budgetNs, const std::function<void()>& frame)
{
    frame(); // warm the caches and fault the pages in
    int64_t frames = 0;
    const int64_t start = nowNs();
    int64_t elapsed = 0;
    do {
        frame();
        ++frames;
        elapsed = nowNs() - start;
    } while (elapsed < budgetNs);
    return double(elapsed) / double(frames) / 1000.0;
}

volatile uint32_t sink;

double row(const char* format, const char* operation, const char* rotation, double us, size_t bytes)
{
    std::printf("%-9s %-22s %-8s %10.1f %9.2f\n", format, operation, rotation, us, double(bytes) / us / 1000.0);
    return us;
}

struct Figures {
    double floorUs { 0 };
    double rotatedImageUs { 0 };
};

template <typename T>
Figures benchFormat(const char* name, int64_t budgetNs)
{
    Figures figures;
    const size_t pixels = size_t(screenWidth) * screenHeight, bytes = pixels * sizeof(T);
    std::vector<T> screen(pixels), other(pixels, T(0x5a5a5a5a));
    static Engine::Color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xff000000u | uint32_t(i) * 0x010101u;

    // The floor: the same bytes copied by the C library.
    figures.floorUs = row(name, "memcpy (floor)", "-", timeFrames(budgetNs, [&] { std::memcpy(screen.data(), other.data(), bytes); }),
        bytes);

    // A half-transparent picture the size of the screen, upright and as the rotated screen
    // sees it (its width and height swapped), so that both draw the full frame.
    std::vector<uint32_t> picture(pixels);
    for (size_t i = 0; i < pixels; ++i)
        picture[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
    const Engine::Image images[2] = {
        { uint32_t(pixels * 4), screenWidth, screenHeight, Engine::Image::Argb8888,
          reinterpret_cast<const uint8_t*>(picture.data()) },
        { uint32_t(pixels * 4), screenHeight, screenWidth, Engine::Image::Argb8888,
          reinterpret_cast<const uint8_t*>(picture.data()) },
    };

    Engine::Framebuffer<T> source(screenWidth, screenHeight, 8, other.data());
    Engine::Image surface;
    source.surfaceImage(surface);

    for (int rotation : { 0, 1 }) {
        const char* turned = rotation ? "90" : "0";
        Engine::Framebuffer<T> fb(screenWidth, screenHeight, 8, screen.data(), rotation);
        fb.setPalette(palette, 256);
        const Engine::Rect whole { 0, 0, int16_t(fb.width()), int16_t(fb.height()) };
        fb.background = 0xff204060;
        fb.setColors(0, fb.background);
        row(name, "fill", turned, timeFrames(budgetNs, [&] { fb.fill(whole, false); }), bytes);
        if (sizeof(T) > 1) {
            fb.background = 0x80ffffff;
            row(name, "fill blended", turned, timeFrames(budgetNs, [&] { fb.fill(whole, true); }), bytes);
        }
        row(name, "blit", turned, timeFrames(budgetNs, [&] { fb.blit(surface, 0, 0, whole); }), bytes);
        if (sizeof(T) > 1) {
            const Engine::Image& image = images[rotation];
            const double us = row(name, "image blended", turned,
                                  timeFrames(budgetNs, [&] { fb.drawImage(&image, 0, 0, whole); }), bytes);
            if (rotation)
                figures.rotatedImageUs = us;
        }
        if (rotation == 0) {
            row(name, "clear (whole buffer)", turned, timeFrames(budgetNs, [&] { fb.clear(); }), bytes);
        }
    }
    sink = sink + uint32_t(screen[pixels / 2]);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t budgetNs = (argc > 1 ? std::atoll(argv[1]) : 200) * 1000000;
    std::printf("%d x %d pixels per frame\n", screenWidth, screenHeight);
    std::printf("%-9s %-22s %-8s %10s %9s\n", "format", "operation", "rotation", "us/frame", "GB/s");
    const Figures argb = benchFormat<unsigned int>("ARGB8888", budgetNs);
    benchFormat<unsigned short>("ARGB1555", budgetNs);
    benchFormat<unsigned char>("palette", budgetNs);
    std::printf("ARGB8888 rotated blended full-frame image against memcpy of the frame: %.2f\n",
                argb.floorUs / argb.rotatedImageUs);
    return 0;
}
