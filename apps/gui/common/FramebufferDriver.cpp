#include "FramebufferDriver.h"

#include "HostFramebuffer.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<FramebufferDriver> FramebufferDriver::forDescriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return std::make_unique<HostFramebufferDriver>();
    return std::make_unique<LinuxFramebufferDriver>();
}

bool LinuxFramebufferDriver::readVariable(int fd, fb_var_screeninfo& var)
{
    return ::ioctl(fd, FBIOGET_VSCREENINFO, &var) == 0;
}

bool LinuxFramebufferDriver::writeVariable(int fd, fb_var_screeninfo& var)
{
    return ::ioctl(fd, FBIOPUT_VSCREENINFO, &var) == 0;
}

bool LinuxFramebufferDriver::readFixed(int fd, fb_fix_screeninfo& fix)
{
    return ::ioctl(fd, FBIOGET_FSCREENINFO, &fix) == 0;
}

bool LinuxFramebufferDriver::pan(int fd, const fb_var_screeninfo& var)
{
    return ::ioctl(fd, FBIOPAN_DISPLAY, &var) == 0;
}

bool LinuxFramebufferDriver::waitForVsync(int fd)
{
    uint32_t output = 0; // the first display output
    return ::ioctl(fd, FBIO_WAITFORVSYNC, &output) == 0;
}

bool LinuxFramebufferDriver::panCount(int, uint32_t&)
{
    errno = ENOTSUP;
    return false;
}

namespace {

uint64_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

uint64_t frameBytes(uint32_t width, uint32_t lines, uint32_t bitsPerPixel)
{
    return uint64_t(width) * lines * ((bitsPerPixel + 7) / 8);
}

// The file's header when it describes a framebuffer that the file holds; else EINVAL.
bool readHeader(int fd, hostfb::Header& header)
{
    const ssize_t n = ::pread(fd, &header, sizeof header, 0);
    if (n < 0)
        return false;
    const bool valid = size_t(n) == sizeof header && std::memcmp(header.magic, hostfb::magic, 4) == 0
        && header.width > 0 && header.height > 0 && header.bitsPerPixel > 0 && header.bitsPerPixel <= 32
        && header.virtualHeight >= header.height && header.yOffset <= header.virtualHeight - header.height
        && frameBytes(header.width, header.virtualHeight, header.bitsPerPixel)
            <= hostfb::videoMemorySize(fileSize(fd));
    if (!valid)
        errno = EINVAL;
    return valid;
}

template <typename T>
bool writeField(int fd, const T& field, const hostfb::Header& header)
{
    const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&header);
    return ::pwrite(fd, &field, sizeof field, offset) == ssize_t(sizeof field);
}

} // namespace

bool HostFramebufferDriver::readVariable(int fd, fb_var_screeninfo& var)
{
    hostfb::Header header {};
    if (!readHeader(fd, header))
        return false;
    var = {};
    var.xres = var.xres_virtual = header.width;
    var.yres = header.height;
    var.yres_virtual = header.virtualHeight;
    var.yoffset = header.yOffset;
    var.bits_per_pixel = header.bitsPerPixel;
    if (header.bitsPerPixel == 32) {
        // ARGB words in the machine's byte order: blue is the first byte in memory.
        var.blue = { 0, 8, 0 };
        var.green = { 8, 8, 0 };
        var.red = { 16, 8, 0 };
        var.transp = { 24, 8, 0 };
    }
    return true;
}

bool HostFramebufferDriver::writeVariable(int fd, fb_var_screeninfo& var)
{
    hostfb::Header header {};
    if (!readHeader(fd, header))
        return false;
    // A file cannot change its resolution; it can stack as many buffers as it holds.
    if (var.xres != header.width || var.yres != header.height || var.bits_per_pixel != header.bitsPerPixel
        || var.yres_virtual < var.yres
        || frameBytes(var.xres, var.yres_virtual, var.bits_per_pixel) > hostfb::videoMemorySize(fileSize(fd))) {
        errno = EINVAL;
        return false;
    }
    header.virtualHeight = var.yres_virtual;
    if (header.yOffset > header.virtualHeight - header.height) {
        header.yOffset = 0;
        if (!writeField(fd, header.yOffset, header))
            return false;
    }
    return writeField(fd, header.virtualHeight, header) && readVariable(fd, var);
}

bool HostFramebufferDriver::readFixed(int fd, fb_fix_screeninfo& fix)
{
    hostfb::Header header {};
    if (!readHeader(fd, header))
        return false;
    fix = {};
    std::strncpy(fix.id, "hu-host-fb", sizeof fix.id - 1);
    const uint64_t memory = hostfb::videoMemorySize(fileSize(fd));
    fix.smem_len = memory > UINT32_MAX ? UINT32_MAX : uint32_t(memory);
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.visual = FB_VISUAL_TRUECOLOR;
    fix.ypanstep = 1;
    fix.line_length = uint32_t(frameBytes(header.width, 1, header.bitsPerPixel));
    return true;
}

bool HostFramebufferDriver::pan(int fd, const fb_var_screeninfo& var)
{
    hostfb::Header header {};
    if (!readHeader(fd, header))
        return false;
    if (var.xoffset != 0 || var.yoffset > header.virtualHeight - header.height) {
        errno = EINVAL;
        return false;
    }
    // The device takes a new offset at its next refresh and the pan returns then; so does the
    // file, or a loop that flips every frame would run unpaced. An interrupted wait still pans.
    const int savedErrno = errno;
    untilRefresh();
    errno = savedErrno;
    // yOffset, flipCount and refreshCount are neighbours: one write moves them, so a reader
    // that sees the refresh counted sees the frame shown.
    struct {
        uint32_t yOffset;
        uint32_t flipCount;
        uint32_t refreshCount;
    } position { var.yoffset, header.flipCount + 1, header.refreshCount + 1 };
    static_assert(offsetof(hostfb::Header, flipCount) == offsetof(hostfb::Header, yOffset) + 4);
    static_assert(offsetof(hostfb::Header, refreshCount) == offsetof(hostfb::Header, flipCount) + 4);
    return ::pwrite(fd, &position, sizeof position, offsetof(hostfb::Header, yOffset)) == ssize_t(sizeof position);
}

bool HostFramebufferDriver::waitForVsync(int fd)
{
    const bool waited = untilRefresh();
    const int savedErrno = errno;
    uint32_t count = 0;
    if (::pread(fd, &count, sizeof count, offsetof(hostfb::Header, refreshCount)) == ssize_t(sizeof count)) {
        ++count;
        (void)!::pwrite(fd, &count, sizeof count, offsetof(hostfb::Header, refreshCount));
    }
    errno = savedErrno;
    return waited;
}

bool HostFramebufferDriver::panCount(int fd, uint32_t& count)
{
    hostfb::Header header {};
    if (!readHeader(fd, header))
        return false;
    count = header.flipCount;
    return true;
}

bool HostFramebufferDriver::untilRefresh()
{
    constexpr int64_t period = 1000000000 / 60;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t next = (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec) / period * period + period;
    const timespec until { time_t(next / 1000000000), long(next % 1000000000) };
    const int error = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    errno = error;
    return error == 0;
}

off_t HostFramebufferDriver::memoryOffset() const
{
    return hostfb::dataOffset;
}
