#include "FrameImage.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t maxImageSide = 8192;
constexpr png_alloc_size_t maxChunkBytes = 8 * 1024 * 1024;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readPngData(png_structp png, png_bytep destination, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "Image data ends early");
    std::memcpy(destination, source->data + source->position, length);
    source->position += length;
}

void onPngError(png_structp png, png_const_charp message)
{
    std::fprintf(stderr, "Image not shown: %s\n", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "Image warning: %s\n", message);
}

// The state of one decoding, outside the function that calls setjmp, so what it holds is
// still valid after libpng jumps back.
struct Decoding {
    png_structp png;
    png_infop info;
    png_bytep row;
};
Decoding decoding {};

void endDecoding()
{
    if (decoding.row != nullptr)
        png_free(decoding.png, decoding.row);
    png_destroy_read_struct(&decoding.png, decoding.info != nullptr ? &decoding.info : nullptr, nullptr);
    decoding = {};
}

uint32_t packPixel(uint32_t red, uint32_t green, uint32_t blue)
{
    return red << 16 | green << 8 | blue;
}

} // namespace

bool drawPng(const uint8_t* data, size_t size, const PixelRows& target, PngInfo& info)
{
    Source source { data, size, 0 };
    info = {};
    decoding.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (decoding.png == nullptr) {
        std::fprintf(stderr, "Image not shown: no memory for the decoder\n");
        return false;
    }
    if (setjmp(png_jmpbuf(decoding.png))) {
        endDecoding();
        return false;
    }
    decoding.info = png_create_info_struct(decoding.png);
    if (decoding.info == nullptr)
        png_error(decoding.png, "no memory for the image information");
    png_set_user_limits(decoding.png, maxImageSide, maxImageSide);
    png_set_chunk_malloc_max(decoding.png, maxChunkBytes);
    png_set_read_fn(decoding.png, &source, readPngData);
    png_read_info(decoding.png, decoding.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(decoding.png, decoding.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Rows are decoded one by one straight into video memory, which an interlaced image
    // cannot be without holding all of it.
    if (interlace != PNG_INTERLACE_NONE)
        png_error(decoding.png, "interlaced images are not supported");
    // Whatever the format, rows arrive as 8-bit red, green, blue and maybe alpha.
    png_set_expand(decoding.png);
    png_set_strip_16(decoding.png);
    png_set_gray_to_rgb(decoding.png);
    png_read_update_info(decoding.png, decoding.info);
    const size_t channels = png_get_channels(decoding.png, decoding.info);
    const size_t rowBytes = png_get_rowbytes(decoding.png, decoding.info);
    if ((channels != 3 && channels != 4) || rowBytes < size_t(width) * channels)
        png_error(decoding.png, "unexpected row format");
    decoding.row = static_cast<png_bytep>(png_malloc(decoding.png, rowBytes));
    info = { width, height, bitDepth };

    const uint32_t rows = std::min<uint32_t>(height, uint32_t(std::max(target.height, 0)));
    const uint32_t columns = std::min<uint32_t>(width, uint32_t(std::max(target.width, 0)));
    for (uint32_t y = 0; y < rows; ++y) {
        png_read_row(decoding.png, decoding.row, nullptr);
        uint32_t* pixels = target.row(int(y));
        const png_bytep row = decoding.row;
        for (uint32_t x = 0; x < columns; ++x) {
            const png_bytep p = row + size_t(x) * channels;
            pixels[x] = packPixel(p[0], p[1], p[2]);
        }
    }
    endDecoding();
    return true;
}
