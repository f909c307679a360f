#pragma once

// The screen as the display shows it, from the framebuffer "/dev/fb0" opened read-only.

#include <ostream>

class ScreenCapture {
public:
    ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;
};

// Writes one PNG image of the shown buffer into the stream.
std::ostream& operator<<(std::ostream& out, ScreenCapture& capture);

inline std::ostream& captureScreenPng(ScreenCapture& capture, std::ostream& out)
{
    return out << capture;
}
