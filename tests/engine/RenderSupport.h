#pragma once

// Shared pieces of the renderer tests: framebuffers over buffers the test owns, small images
// built from text, PNG files of any rendered buffer and the comparison with the reference
// images under tests/engine/golden.
//
//   HU_RENDER_OUT=<folder>  every compared buffer is also written there as <name>.png
//   HU_UPDATE_GOLDEN=1      the references are written from the rendered buffers instead of
//                           compared (look at every changed file before committing it)

#include "widget-engine/Framebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace EngineTest {

// A framebuffer over a zeroed buffer of its own, physWidth x physHeight pixels.
template <typename T>
struct Canvas {
    Canvas(int physWidth, int physHeight, int rotation = 0, int alphaBits = 8)
        : pixels(size_t(physWidth) * size_t(physHeight), T(0))
        , fb(physWidth, physHeight, alphaBits, pixels.data(), rotation)
    {
    }
    // A physical pixel.
    T& at(int x, int y) { return pixels[size_t(y) * size_t(fb.physWidth()) + size_t(x)]; }
    // The pixel that a logical point lands on.
    T& logical(int x, int y) { return *fb.address(x, y).pixel; }

    std::vector<T> pixels;
    Engine::Framebuffer<T> fb;
};

// The whole buffer in one colour, which stays the background in force.
template <typename T>
void clearTo(Engine::Framebuffer<T>& fb, Engine::Color colour)
{
    fb.background = colour;
    fb.setColors(fb.foreground, colour);
    fb.clear();
}

// Pixel data with the image record that points into it; moved, never copied.
struct TestImage {
    TestImage() = default;
    TestImage(TestImage&&) = default;
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    std::vector<uint8_t> bytes;
    Engine::Image image;
};

// An alpha mask from rows of text: '.' is 0, '1'..'9' are that many ninths of full scale
// (2^alphaBits - 1), '#' is full scale.
TestImage maskImage(const std::vector<std::string>& rows, int alphaBits = 8);
// Palette indices, one byte per pixel.
TestImage paletteImage(int width, int height, const std::vector<uint8_t>& indices);
// ARGB8888 or ARGB1555 words.
TestImage argbImage(int width, int height, const std::vector<uint32_t>& words);
TestImage argb1555Image(int width, int height, const std::vector<uint16_t>& words);

// Writes a framebuffer's physical buffer as PNG: 32- and 16-bit as RGBA, 8-bit as a palette
// image with the framebuffer's palette (a grey ramp when it has none, for coverage buffers).
bool writePng(const std::string& path, const Engine::Framebuffer<unsigned int>& fb);
bool writePng(const std::string& path, const Engine::Framebuffer<unsigned short>& fb);
bool writePng(const std::string& path, const Engine::Framebuffer<unsigned char>& fb);

// Compares the physical buffer with golden/<name>.png: exactly, or with tolerance as the
// largest difference of a colour channel (32 and 16 bits) or of an index (8 bits).
::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned int>& fb, const std::string& name,
                                         int tolerance = 0);
::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned short>& fb, const std::string& name,
                                         int tolerance = 0);
::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned char>& fb, const std::string& name,
                                         int tolerance = 0);

inline Engine::Rect rect(int x, int y, int width, int height)
{
    return Engine::Rect { int16_t(x), int16_t(y), int16_t(width), int16_t(height) };
}

} // namespace EngineTest
