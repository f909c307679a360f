#pragma once

// One PNG image from memory, as frame-feed receives it, decoded row by row into 32-bit
// pixels (0x00RRGGBB): copied unscaled into the top-left corner of the rows, cut to them.
// libpng's limits hold a crafted header to 8192 pixels a side and 8 MiB a chunk.

#include <cstddef>
#include <cstdint>

struct PixelRows {
    uint8_t* base;
    size_t stride; // bytes from one row to the next, at least width × 4
    int width;
    int height;

    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + size_t(y) * stride); }
};

struct PngInfo {
    uint32_t width { 0 };
    uint32_t height { 0 };
    int bitDepth { 0 };
};

// False when the image is not shown (the reason on standard error); info is the header's
// once the decoding of its rows begins, else zeros.
bool drawPng(const uint8_t* data, size_t size, const PixelRows& target, PngInfo& info);
