#include "ScreenCapture.h"

#include "Log.h"

#include <atomic>
#include <csetjmp>
#include <optional>
#include <png.h>
#include <vector>

ScreenCapture::ScreenCapture()
{
    m_device.open(false);
}

std::ostream& operator<<(std::ostream& out, ScreenCapture& capture)
{
    writeFramebufferPng(capture.device(), out);
    return out;
}

namespace {

// libpng reports an error by a longjmp to the stage that runs. The stages below are the only
// frames with a jump point and hold nothing with a destructor, and no C++ object lives in the
// frames a jump leaves (libpng's own and the callbacks'), so no destructor is ever skipped.
// Everything that needs cleaning up belongs to this record, owned by the caller of the stages.
struct PngWriter {
    png_structp png { nullptr };
    png_infop info { nullptr };
    std::ostream* output { nullptr };

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void pngError(png_structp png, png_const_charp message)
{
    LOG(Error, "PNG: %s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message)
{
    LOG(Warn, "PNG: %s", message);
}

// Appends the encoded bytes to the caller's stream. An exception must not cross libpng's
// frames, so a stream that throws becomes a libpng error once the handler is left.
void pngWrite(png_structp png, png_bytep data, size_t length)
{
    bool failed = false;
    try {
        auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
        if (writer->output)
            writer->output->write(reinterpret_cast<const char*>(data), std::streamsize(length));
    } catch (...) {
        failed = true;
    }
    if (failed)
        png_error(png, "output stream failed");
}

bool initIo(PngWriter* writer)
{
    if (setjmp(png_jmpbuf(writer->png)))
        return false;
    png_set_write_fn(writer->png, writer, pngWrite, nullptr);
    return true;
}

bool writeInfo(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

// The rows are read where they lie; libpng swaps blue and red in its own row copy.
bool writeImage(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
    return true;
}

} // namespace

ShownFrame copyShownFrame(FramebufferDevice& device)
{
    constexpr int tries = 10;
    ShownFrame frame;
    for (int attempt = 1;; ++attempt) {
        const std::optional<uint32_t> pans = device.panCount();
        // Geometry and buffer come from one reading of the screen information, so the rows
        // stay inside the buffer even when the resolution changes between two captures.
        const auto* visible = static_cast<const uint8_t*>(device.visibleBuffer());
        if (device.bitsPerPixel() != 32)
            RAISE_ERROR("PNG: cannot capture %i bits per pixel", device.bitsPerPixel());
        frame.width = uint32_t(device.width());
        frame.height = uint32_t(device.height());
        // The count is read before any pixel and again after the last.
        std::atomic_thread_fence(std::memory_order_acquire);
        frame.pixels.assign(visible, visible + size_t(frame.width) * frame.height * 4);
        std::atomic_thread_fence(std::memory_order_acquire);
        const bool whole = pans ? device.panCount() == pans : device.visibleBuffer() == visible;
        if (whole)
            return frame;
        // A flip comes at most once a refresh and a copy takes a fraction of one: only a
        // capture kept from the processor for refresh after refresh keeps a copy as it is.
        if (attempt == tries) {
            LOG(Warn, "PNG: the display flipped during each of %i copies; the last may hold two frames", tries);
            return frame;
        }
    }
}

void writeFramebufferPng(FramebufferDevice& device, std::ostream& out)
{
    ShownFrame frame = copyShownFrame(device);
    std::vector<uint8_t>& pixels = frame.pixels;
    const png_uint_32 width = frame.width;
    const png_uint_32 height = frame.height;
    // The display ignores alpha (the test patterns fill with 0): the image is opaque, as the
    // screen shows it.
    const size_t bytes = pixels.size();
    for (size_t i = 3; i < bytes; i += 4)
        pixels[i] = 0xff;
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + size_t(y) * width * 4;

    PngWriter writer;
    writer.output = &out;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!writer.png)
        RAISE_ERROR("PNG: create write struct error");
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info)
        RAISE_ERROR("PNG: create info error");
    if (!initIo(&writer))
        RAISE_ERROR("PNG: init io error");
    if (!writeInfo(writer.png, writer.info, width, height))
        RAISE_ERROR("PNG: write info error");
    if (!writeImage(writer.png, writer.info, rows.data()))
        RAISE_ERROR("PNG: write image error");
}
