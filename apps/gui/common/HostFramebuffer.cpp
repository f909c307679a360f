#include "HostFramebuffer.h"

#include "Log.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hostfb {

void createFile(const std::string& file, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                uint32_t bufferCount)
{
    Header header {};
    std::memcpy(header.magic, magic, sizeof magic);
    header.width = width;
    header.height = height;
    header.bitsPerPixel = bitsPerPixel;
    header.virtualHeight = height * bufferCount;
    const off_t size = dataOffset + off_t(uint64_t(width) * header.virtualHeight * ((bitsPerPixel + 7) / 8));

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        THROW_SYSTEM_ERROR(file.c_str());
    const bool written = ::pwrite(fd, &header, sizeof header, 0) == ssize_t(sizeof header) && ::ftruncate(fd, size) == 0;
    const int error = errno;
    ::close(fd);
    if (!written) {
        errno = error;
        THROW_SYSTEM_ERROR(file.c_str());
    }
}

} // namespace hostfb
