#pragma once

// The screen as the display shows it, from the framebuffer "/dev/fb0" opened read-only, as
// PNG images. The GUI program draws and flips the buffers, never drawing into the one shown; a
// capture only reads, without any handshake, and takes its copy again when the display
// flipped while it copied.

#include "FramebufferDevice.h"

#include <cstdint>
#include <ostream>
#include <vector>

class ScreenCapture {
public:
    // Opens and maps the framebuffer; raises the device's errors.
    ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    FramebufferDevice& device() { return m_device; }

private:
    FramebufferDevice m_device { "/dev/fb0" };
};

// One frame the GUI finished, as the display showed it: its 32-bit pixels, rows of width.
struct ShownFrame {
    std::vector<uint8_t> pixels;
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Copies the buffer the device shows now, and again while the display flipped during the copy:
// the GUI draws its next frame into a buffer it showed before, so such a copy may hold part of
// a frame being drawn, even when the display is back on the buffer copied by its end (two
// flips). The display's count of pans tells that; where the driver keeps none, only the buffer
// shown does. Raises on a screen of other than 32 bits per pixel.
ShownFrame copyShownFrame(FramebufferDevice& device);

// One complete 8-bit RGBA PNG of the buffer the device shows now, every pixel opaque,
// appended to the stream. The framebuffer's 32-bit pixels lie blue, green, red, alpha in memory. Raises on failure;
// what was written before a failure stays in the stream.
void writeFramebufferPng(FramebufferDevice& device, std::ostream& out);

// Writes one PNG image of the shown buffer into the stream.
std::ostream& operator<<(std::ostream& out, ScreenCapture& capture);

inline std::ostream& captureScreenPng(ScreenCapture& capture, std::ostream& out)
{
    return out << capture;
}
