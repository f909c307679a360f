#pragma once
// RGB PNG files of ARGB8888 pixels (the screen shows no alpha): gui-render's pages and the
// frame check's two pictures of a frame that differs.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// Rows of width pixels; false when the file cannot be written.
inline bool writeRgbPng(const std::string& path, const uint32_t* pixels, int width, int height)
{
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}
