#include "ContentSource.h"

#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fastcgi {

FileContent::FileContent(int fd, uint64_t size)
    : m_fd(fd)
    , m_left(size)
{
}

FileContent::~FileContent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t FileContent::read(char* into, size_t size)
{
    while (m_fd >= 0 && m_left > 0) {
        const ssize_t count = ::read(m_fd, into, size_t(std::min<uint64_t>(size, m_left)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count > 0) {
            m_left -= uint64_t(count);
            return size_t(count);
        }
        // The header has gone already: the answer can only end short.
        if (count < 0)
            LOG(Warn, "Reading the answer's file failed: %s", std::strerror(errno));
        break;
    }
    m_left = 0;
    return 0;
}

} // namespace fastcgi
