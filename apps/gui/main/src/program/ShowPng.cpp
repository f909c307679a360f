#include "ShowPng.h"

#include "FramebufferDevice.h"
#include "Log.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// libpng's simplified reader keeps its error handling inside the library; the image record is
// freed on every way out.
struct PngImage {
    png_image image {};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Opens a regular file only, without waiting: a FIFO or a device named *.png would block the
// loop until something writes to it.
FILE* openRegular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

void drawPng(FramebufferDevice& device, FILE* file, const std::string& path);

} // namespace

void showPng(FramebufferDevice& device, const std::string& path)
{
    const std::unique_ptr<FILE, FileCloser> file(openRegular(path));
    if (!file)
        RAISE_ERROR("%s: %s", path.c_str(), errno == EINVAL ? "not a regular file" : std::strerror(errno));
    drawPng(device, file.get(), path);
}

void showPng(FramebufferDevice& device, int fd, const std::string& path)
{
    const int own = ::dup(fd);
    const std::unique_ptr<FILE, FileCloser> file(own < 0 ? nullptr : ::fdopen(own, "rb"));
    if (!file) {
        if (own >= 0)
            ::close(own);
        RAISE_ERROR("%s: %s", path.c_str(), std::strerror(errno));
    }
    drawPng(device, file.get(), path);
}

namespace {

void drawPng(FramebufferDevice& device, FILE* file, const std::string& path)
{
    PngImage png;
    if (!png_image_begin_read_from_stdio(&png.image, file)) {
        LOG(Error, "%s: %s", path.c_str(), png.image.message);
        RAISE_ERROR("PNG: read error");
    }
    const int width = device.width();
    const int height = device.height();
    if (png.image.width > png_uint_32(width))
        RAISE_ERROR("PNG: width exceeds framebuffer");
    if (png.image.height > png_uint_32(height))
        RAISE_ERROR("PNG: height exceeds framebuffer");
    if (device.bytesPerPixel() != 4)
        RAISE_ERROR("PNG: cannot show images on %i bits per pixel", device.bitsPerPixel());

    // Blue, green, red, alpha in memory: the framebuffer's 0xAARRGGBB words; alpha is 255
    // where the image has none.
    png.image.format = PNG_FORMAT_BGRA;
    const int lineLength = width * 4;
    device.clear();
    auto* origin = static_cast<uint8_t*>(device.backBuffer());
    const int x0 = (width - int(png.image.width)) / 2;
    const int y0 = (height - int(png.image.height)) / 2;
    origin += size_t(y0) * size_t(lineLength) + size_t(x0) * 4;
    if (!png_image_finish_read(&png.image, nullptr, origin, lineLength, nullptr)) {
        LOG(Error, "%s: %s", path.c_str(), png.image.message);
        RAISE_ERROR("PNG: read error");
    }
}

} // namespace
