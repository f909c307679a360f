/*
 * Maps the framebuffer once and draws the chosen pattern straight into it, pausing 20 ms between
 * frames. The moving patterns keep position, direction and colour in file-level variables, which
 * are advanced after each frame for the next one to use. Rows are reached through the frame's row
 * helper, because the driver's line length may exceed the visible width.
 */
#include "patterns.h"

#include "AttributeFile.h"
#include "FramebufferDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <time.h>

namespace {

constexpr uint32_t backgroundColours[8] = {
    0x00000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00, 0x00FF00FF, 0x0000FFFF, 0x00FFFFFF,
};
constexpr uint32_t barThickness = 32;
constexpr int marksPerSide = 63;

// Kept from frame to frame.
uint32_t colourIndex = 0;
uint32_t barRow = 0;
uint32_t barColumn = 0;
int32_t rowStep = 1;
int32_t columnStep = 1;
int32_t leftOffset = 0;
int32_t leftStep = 8;
int32_t rightOffset = 0;
int32_t rightStep = 2;

// The shown buffer, its rows the driver's line length apart.
struct Frame {
    // Not owned: it points into the mapping held by the static device in mapFramebuffer().
    uint8_t* pixels;
    size_t stride;
    uint32_t width;
    uint32_t height;
    fb_var_screeninfo info;

    uint32_t* row(uint32_t y) const { return reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride); }
};

// Opened once and kept open and mapped until the process ends.
Frame mapFramebuffer()
{
    static std::unique_ptr<FramebufferDevice> device;
    device = std::make_unique<FramebufferDevice>("/dev/fb0", 1);
    try {
        device->open(true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::exit(1);
    }
    const fb_var_screeninfo& info = device->variableInfo();
    std::printf("Framebuffer is %ix%ix%i\n", int(info.xres), int(info.yres), int(info.bits_per_pixel));
    // A driver that reports no line length is taken to have packed rows: 800 pixels make 3200
    // bytes.
    const size_t stride = device->fixedInfo().line_length != 0 ? device->fixedInfo().line_length : size_t(info.xres) * 4;
    // The patterns write 32-bit pixels; on any other screen they would run past its rows.
    if (info.bits_per_pixel != 32 || stride < size_t(info.xres) * 4 || stride * info.yres > device->fixedInfo().smem_len) {
        std::fprintf(stderr, "The test patterns need a screen of 32 bits per pixel\n");
        std::exit(1);
    }
    return { static_cast<uint8_t*>(device->backBuffer()), stride, info.xres, info.yres, info };
}

void drawBars(const Frame& frame)
{
    const uint32_t background = backgroundColours[colourIndex % 8];
    for (uint32_t y = 0; y < frame.height; ++y) {
        uint32_t* row = frame.row(y);
        for (uint32_t x = 0; x < frame.width; ++x) {
            // The white upright bar is tested first, so it covers the black one where they cross.
            if (x >= barColumn && x < barColumn + barThickness)
                row[x] = 0x00FFFFFF;
            else if (y >= barRow && y < barRow + barThickness)
                row[x] = 0;
            else
                row[x] = background;
        }
    }
    // A step of -1 turns into 0xFFFFFFFF, and the unsigned sum wraps to one less: 5 becomes 4.
    barColumn += uint32_t(columnStep);
    // On a screen 320 pixels wide the bar runs between columns 0 and 288. Each turn here also
    // changes the background; turns of the other bar do not.
    if (barColumn == 0 || barColumn >= frame.width - barThickness) {
        columnStep = -columnStep;
        ++colourIndex;
    }
    barRow += uint32_t(rowStep);
    if (barRow == 0 || barRow >= frame.height - barThickness)
        rowStep = -rowStep;
}

// With a step of 8 the offset climbs to 504, turns, and comes back to 0, where it turns again.
void bounce(int32_t& offset, int32_t& step)
{
    offset += step;
    if (offset <= 0 || offset > 500)
        step = -step;
}

void drawScale(const Frame& frame)
{
    for (uint32_t y = 0; y < frame.height; ++y)
        std::memset(frame.row(y), 0, size_t(frame.width) * 4);
    const int32_t height = int32_t(frame.height);
    for (int k = 0; k < marksPerSide; ++k) {
        // The absolute step keeps the spacing the same in both directions: 400 rows on the left
        // and 100 on the right. At offset 8 the second left mark is at row 392.
        const int32_t left = k * 50 * std::abs(leftStep) - leftOffset;
        if (left >= 0 && left < height)
            std::memset(frame.row(uint32_t(left)), 0xFF, frame.width);
        const int32_t right = k * 50 * std::abs(rightStep) - rightOffset;
        // As many bytes as the screen has pixels fill a quarter of a row. At width 800 the right
        // mark starts at byte 2400 and ends at 3200, the end of the visible row; the mask keeps
        // the start on a whole pixel.
        if (right >= 0 && right < height)
            std::memset(reinterpret_cast<uint8_t*>(frame.row(uint32_t(right))) + ((3 * frame.width) & ~3u), 0xFF,
                        frame.width);
    }
    bounce(leftOffset, leftStep);
    bounce(rightOffset, rightStep);
}

[[noreturn]] void drawColourRamps(const Frame& frame)
{
    const uint32_t quarter = frame.width / 4;
    for (uint32_t x = 0; x < frame.width; ++x) {
        // The last quarter repeats red and also takes the columns left over when the width does
        // not divide by four.
        const fb_bitfield& channel = x < quarter ? frame.info.red
            : x < 2 * quarter                    ? frame.info.green
            : x < 3 * quarter                    ? frame.info.blue
                                                 : frame.info.red;
        for (uint32_t y = 0; y < frame.height; ++y) {
            // Multiplied before dividing, or every row would give 0. Of 480 rows, row 240 gets 127
            // and the last one 254.
            const uint32_t value = 255u * y / frame.height;
            // Shifting a 32-bit value by 32 or more is undefined, so such an offset gives black.
            frame.row(y)[x] = channel.offset < 32 ? value << channel.offset : 0;
        }
    }
    std::fflush(stdout);
    std::exit(0);
}

// Not resumed after a signal; the frame just ends sooner.
void sleepMilliseconds(long milliseconds)
{
    timespec left { milliseconds / 1000, (milliseconds % 1000) * 1000000 };
    ::nanosleep(&left, nullptr);
}

} // namespace

void runTestPattern(int index)
{
    const Frame frame = mapFramebuffer();
    std::printf("r = %i/%i, g = %i/%i, b = %i/%i\n", int(frame.info.red.offset), int(frame.info.red.length),
                int(frame.info.green.offset), int(frame.info.green.length), int(frame.info.blue.offset),
                int(frame.info.blue.length));
    std::fflush(stdout);
    for (;;) {
        // Whether the unblank took is not looked at.
        AttributeFile::writeOnce("/sys/class/graphics/fb0/blank", "0\n");
        switch (index) {
        case 0:
            drawBars(frame);
            break;
        case 1:
            drawScale(frame);
            break;
        case 2:
            // Does not return, so control cannot run on into the default case.
            drawColourRamps(frame);
        default:
            return;
        }
        sleepMilliseconds(20);
    }
}
