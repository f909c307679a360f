#pragma once

// An open descriptor of this folder's attribute classes, closed with its owner; the close
// keeps errno, so a failure reported after it still reads its own error.

#include <cerrno>
#include <unistd.h>

namespace sysfs {

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace sysfs
