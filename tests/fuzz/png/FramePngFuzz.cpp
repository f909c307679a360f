// Any bytes as the PNG stream of one frame-feed connection, decoded into 240 x 400 rows that
// end where the heap buffer ends: drawn or refused, never writing outside the rows, whatever
// the header claims.

#include "FrameImage.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int width = 240;
    constexpr int height = 400;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    const PixelRows rows { pixels.data(), size_t(width) * 4, width, height };
    PngInfo info;
    const bool drawn = drawPng(data, size, rows, info);
    check(!drawn || info.width != 0);
    check(info.width <= 8192 && info.height <= 8192);
    return 0;
}
