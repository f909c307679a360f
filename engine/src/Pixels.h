#pragma once

// Pixel words and their blending, per pixel type of the framebuffer. All integer maths, so
// every architecture produces the same pixels.

#include "widget-engine/Painter.h"

#include <cstdint>
#include <cstring>

namespace Engine::Pixels {

// x / 255 for every sum of two weighted channels (x <= 65534), without a division.
constexpr uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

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

// The blend of a 32-bit word with its source already weighed: inverse = 255 - a, red and
// blue times a side by side in 16-bit lanes (r << 16 | b) * a, and green times a. Every
// weighted sum stays below 65281, so the lanes never carry into each other, and div255 works
// on both at once. A constant colour is weighed once per fill.
inline uint32_t blendWeighted(uint32_t d, uint32_t inverse, uint32_t redBlue, uint32_t green)
{
    uint32_t rb = (d & 0x00ff00ff) * inverse + redBlue;
    rb = ((rb + 0x00010001 + ((rb >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
    return (d & 0xff000000) | rb | div255(((d >> 8) & 0xff) * inverse + green) << 8;
}

// The same for ARGB1555: each 8-bit channel times a; the sum divided by 2040 (by 255 and by
// 8) gives the 5-bit channel.
inline uint16_t blendWeighted(uint16_t d, uint32_t inverse, uint32_t red, uint32_t green, uint32_t blue)
{
    auto channel = [inverse](uint32_t weighted, uint32_t dc) { return div255((weighted + inverse * dc) >> 3); };
    return uint16_t((d & 0x8000) | channel(red, red1555(d)) << 10 | channel(green, green1555(d)) << 5 |
                    channel(blue, blue1555(d)));
}

// Blends 8-bit source channels into a destination word with weight a (0..255); the
// destination keeps its alpha.
inline uint32_t blend(uint32_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return blendWeighted(d, 255 - a, (r << 16 | b) * a, g * a);
}

inline uint16_t blend(uint16_t d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return blendWeighted(d, 255 - a, r * a, g * a, b * a);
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
