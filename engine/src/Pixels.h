#pragma once

// Pixel words and their blending, per pixel type of the framebuffer. All integer maths, so
// every architecture produces the same pixels.

#include "widget-engine/Painter.h"

#include <cstdint>
#include <cstring>

namespace Engine::Pixels {

// x / 255 for every sum of two weighted channels (x <= 65534), without a division.
constexpr uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// (a * s + (255 - a) * d) / 255, the blend of one 8-bit channel.
constexpr uint32_t mix(uint32_t s, uint32_t d, uint32_t a) { return div255(a * s + (255 - a) * d); }

// The same, giving the 5-bit channel: the sum divided by 2040 (by 255 and by 8).
constexpr uint32_t mix5(uint32_t s, uint32_t d, uint32_t a) { return div255((a * s + (255 - a) * d) >> 3); }

constexpr uint32_t red(uint32_t argb) { return (argb >> 16) & 0xff; }
constexpr uint32_t green(uint32_t argb) { return (argb >> 8) & 0xff; }
constexpr uint32_t blue(uint32_t argb) { return argb & 0xff; }
constexpr uint32_t alpha(uint32_t argb) { return argb >> 24; }

// ARGB1555 channels as 8-bit values (the low three bits zero).
constexpr uint32_t red1555(uint32_t p) { return (p >> 7) & 0xf8; }
constexpr uint32_t green1555(uint32_t p) { return (p >> 2) & 0xf8; }
constexpr uint32_t blue1555(uint32_t p) { return (p << 3) & 0xf8; }

// Only an opaque colour keeps its alpha bit.
constexpr uint16_t to1555(Color c)
{
    return uint16_t((alpha(c) == 0xff ? 0x8000 : 0) | (red(c) >> 3) << 10 | (green(c) >> 3) << 5 | blue(c) >> 3);
}

constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Blends 8-bit source channels into a destination word with weight a (0..255); the
// destination keeps its alpha.
inline uint32_t blend(uint32_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Red and blue side by side in 16-bit lanes: every weighted sum stays below 65281, so the
    // lanes never carry into each other, and div255 works on both at once.
    const uint32_t inverse = 255 - a;
    uint32_t redBlue = (d & 0x00ff00ff) * inverse + (r << 16 | b) * a;
    redBlue = ((redBlue + 0x00010001 + ((redBlue >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
    return (d & 0xff000000) | redBlue | div255(green(d) * inverse + g * a) << 8;
}

inline uint16_t blend(uint16_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return uint16_t((d & 0x8000) | mix5(r, red1555(d), a) << 10 | mix5(g, green1555(d), a) << 5 |
                    mix5(b, blue1555(d), a));
}

// Writes 8-bit channels unblended; the destination keeps its alpha.
inline uint32_t replaceChannels(uint32_t d, uint32_t r, uint32_t g, uint32_t b)
{
    return argb(alpha(d), r, g, b);
}

inline uint16_t replaceChannels(uint16_t d, uint32_t r, uint32_t g, uint32_t b)
{
    return uint16_t((d & 0x8000) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

// Image pixel data is bytes of no particular alignment, in the machine's word order.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace Engine::Pixels
