/*
 * Turns rendered framebuffers into PNG pictures, compares them with stored references and builds
 * small source images for the tests. Each framebuffer depth goes through its own pictureOf
 * overload into one common form, so saving and comparing need not know the pixel format. compare
 * may first save the rendered picture, then it either overwrites the reference or loads it and
 * compares byte by byte. libpng errors arrive as a long jump, which both PNG functions turn into a
 * false return. The image builders keep the pixel bytes and the record pointing at them together
 * in one TestImage.
 */
#include "RenderSupport.h"


#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace EngineTest {
namespace {

// What a PNG file holds in the two forms the tests use: RGBA bytes, or palette indices with
// their palette.
struct Picture {
    int width { 0 };
    int height { 0 };
    bool indexed { false };
    std::vector<uint8_t> data; // 4 bytes per pixel, or 1 when indexed
    // Needed for saving only: loadPicture leaves it empty, so compare checks indices and not the
    // colours they stand for.
    std::vector<png_color> palette;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool savePicture(const std::string& path, const Picture& picture)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info is null when either creation failed, so one test covers both, and a write struct made
    // without its info is still released.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(size_t(picture.height));
    // Rows lie one after the other without padding: 3 pixels take 12 bytes as RGBA and 3 as
    // indices.
    const size_t stride = size_t(picture.width) * (picture.indexed ? 1 : 4);
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(picture.data.data() + size_t(y) * stride);
    // libpng reports errors by a long jump back here; nothing with a destructor is made after it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    // The header is set before the palette, because libpng takes the allowed palette length from
    // the colour type and bit depth given here.
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.indexed)
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Accepts 8-bit palette and 8-bit RGBA files, the two forms savePicture writes. An RGB file
// without alpha, or one with 16 bits per channel, gives false and leaves picture as it was.
bool loadPicture(const std::string& path, Picture& picture)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    // With no transformation asked for, the depth and colour type read below are those of the
    // file. An error in this call jumps back before any field of picture is set.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const int type = png_get_color_type(png, info);
    const bool ok = png_get_bit_depth(png, info) == 8 &&
                    (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_RGBA);
    if (ok) {
        picture.width = int(png_get_image_width(png, info));
        picture.height = int(png_get_image_height(png, info));
        picture.indexed = type == PNG_COLOR_TYPE_PALETTE;
        const size_t stride = size_t(picture.width) * (picture.indexed ? 1 : 4);
        picture.data.resize(stride * size_t(picture.height));
        // The rows belong to libpng and go away with the read struct, so their bytes are copied
        // before it is destroyed.
        png_bytepp rows = png_get_rows(png, info);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(picture.data.data() + size_t(y) * stride, rows[y], stride);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

void putRgba(std::vector<uint8_t>& out, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    out.insert(out.end(), { uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a) });
}

// A pixel 0xff102030 becomes the bytes 10 20 30 ff. Size and order are the physical ones, so a
// rotated framebuffer is pictured as it lies in memory.
Picture pictureOf(const Engine::Framebuffer<unsigned int>& fb)
{
    Picture p { fb.physWidth(), fb.physHeight(), false, {}, {} };
    const unsigned int* pixels = fb.buffer();
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i)
        putRgba(p.data, (pixels[i] >> 16) & 0xff, (pixels[i] >> 8) & 0xff, pixels[i] & 0xff, pixels[i] >> 24);
    return p;
}

// The word 0xfc00 has its top bit set and red at 31, so it becomes 255, 0, 0, 255. A channel of 16
// becomes 128 + 4 = 132.
Picture pictureOf(const Engine::Framebuffer<unsigned short>& fb)
{
    Picture p { fb.physWidth(), fb.physHeight(), false, {}, {} };
    const unsigned short* pixels = fb.buffer();
    // 5 bits widened so that 31 becomes 255; the alpha bit becomes 0 or 255.
    auto widen = [](uint32_t v) { return v << 3 | v >> 2; };
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i) {
        const uint32_t v = pixels[i];
        putRgba(p.data, widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31), v & 0x8000 ? 255 : 0);
    }
    return p;
}

Picture pictureOf(const Engine::Framebuffer<unsigned char>& fb)
{
    Picture p { fb.physWidth(), fb.physHeight(), true, {}, {} };
    p.data.assign(fb.buffer(), fb.buffer() + size_t(p.width) * size_t(p.height));
    for (int i = 0; i < 256; ++i) {
        if (fb.palette()) {
            // There are 256 entries so that any byte in the buffer has one; those past the
            // framebuffer's own palette are black. The alpha of an entry is dropped, as png_color
            // has none.
            const Engine::Color c = i < fb.paletteSize() ? fb.palette()[i] : 0;
            p.palette.push_back(png_color { png_byte(c >> 16), png_byte(c >> 8), png_byte(c) });
        } else {
            p.palette.push_back(png_color { png_byte(i), png_byte(i), png_byte(i) });
        }
    }
    return p;
}

// An empty value counts as unset; any other value, 0 included, counts as set.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

::testing::AssertionResult compare(const Picture& actual, const std::string& name, int tolerance)
{
    const std::string golden = std::string(ENGINE_GOLDEN_DIR) + "/" + name + ".png";
    if (const char* out = environment("HU_RENDER_OUT"))
        savePicture(std::string(out) + "/" + name + ".png", actual);
    if (environment("HU_UPDATE_GOLDEN")) {
        if (!savePicture(golden, actual))
            return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess() << "wrote " << golden;
    }
    Picture expected;
    if (!loadPicture(golden, expected))
        return ::testing::AssertionFailure() << "cannot read " << golden << " (HU_UPDATE_GOLDEN=1 writes it)";
    // Checked before the loop, which uses one index for both data vectors: the same size and kind
    // mean the same length.
    if (expected.width != actual.width || expected.height != actual.height || expected.indexed != actual.indexed)
        return ::testing::AssertionFailure() << name << ": " << actual.width << "x" << actual.height
                                             << " rendered, " << expected.width << "x" << expected.height
                                             << " expected";
    const int channels = actual.indexed ? 1 : 4;
    size_t differing = 0, first = 0;
    int largest = 0;
    for (size_t i = 0; i < actual.data.size(); ++i) {
        const int d = std::abs(int(actual.data[i]) - int(expected.data[i]));
        // With tolerance 2 and differences 1, 3, 5 the count ends at 2, first is the place of the
        // 3 and largest is 5.
        if (d > tolerance && differing++ == 0)
            first = i;
        largest = std::max(largest, d);
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    // For RGBA at width 10, first = 93 is pixel 23, reported as (3, 2), and value 93 % 4 = 1, its
    // green.
    const size_t pixel = first / size_t(channels);
    return ::testing::AssertionFailure()
           << name << ": " << differing << " values differ by more than " << tolerance << " (largest " << largest
           << "), first at pixel (" << pixel % size_t(actual.width) << ", " << pixel / size_t(actual.width)
           << ") value " << first % size_t(channels) << ": " << int(actual.data[first]) << " instead of "
           << int(expected.data[first]) << "; HU_RENDER_OUT=<folder> keeps the rendered image";
}

} // namespace

// With 8 alpha bits '5' gives 255 * 5 / 9 = 141, with 4 bits 15 * 5 / 9 = 8. The width is that of
// the first row, so the rows must be equally long; no rows give a 0 x 0 image.
TestImage maskImage(const std::vector<std::string>& rows, int alphaBits)
{
    TestImage t;
    const int full = (1 << alphaBits) - 1;
    for (const std::string& row : rows)
        for (char ch : row)
            t.bytes.push_back(uint8_t(ch == '#' ? full : ch >= '1' && ch <= '9' ? full * (ch - '0') / 9 : 0));
    const int width = rows.empty() ? 0 : int(rows[0].size());
    // Set once the bytes are complete, since push_back may move them. Moving the TestImage later
    // hands over the same heap buffer, so the pointer still holds.
    t.image = Engine::Image { uint32_t(t.bytes.size()), width, int(rows.size()), Engine::Image::AlphaMask,
                              t.bytes.data() };
    return t;
}

// Copies the words as they lie in memory. The caller gives width * height of them; the recorded
// byte count comes from the vector, not from the two dimensions.
template <typename Word>
TestImage wordImage(int width, int height, const std::vector<Word>& words, int32_t format)
{
    TestImage t;
    t.bytes.resize(words.size() * sizeof(Word));
    std::memcpy(t.bytes.data(), words.data(), t.bytes.size());
    t.image = Engine::Image { uint32_t(t.bytes.size()), width, height, format, t.bytes.data() };
    return t;
}

TestImage paletteImage(int width, int height, const std::vector<uint8_t>& indices)
{
    return wordImage(width, height, indices, Engine::Image::Palette);
}

TestImage argbImage(int width, int height, const std::vector<uint32_t>& words)
{
    return wordImage(width, height, words, Engine::Image::Argb8888);
}

TestImage argb1555Image(int width, int height, const std::vector<uint16_t>& words)
{
    return wordImage(width, height, words, Engine::Image::Argb1555);
}

bool writePng(const std::string& path, const Engine::Framebuffer<unsigned int>& fb)
{
    return savePicture(path, pictureOf(fb));
}

bool writePng(const std::string& path, const Engine::Framebuffer<unsigned short>& fb)
{
    return savePicture(path, pictureOf(fb));
}

// Saved as an indexed picture, so two palette entries of the same colour stay distinct in the
// file.
bool writePng(const std::string& path, const Engine::Framebuffer<unsigned char>& fb)
{
    return savePicture(path, pictureOf(fb));
}

::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned int>& fb, const std::string& name,
                                         int tolerance)
{
    return compare(pictureOf(fb), name, tolerance);
}

::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned short>& fb, const std::string& name,
                                         int tolerance)
{
    return compare(pictureOf(fb), name, tolerance);
}

::testing::AssertionResult matchesGolden(const Engine::Framebuffer<unsigned char>& fb, const std::string& name,
                                         int tolerance)
{
    return compare(pictureOf(fb), name, tolerance);
}

} // namespace EngineTest
