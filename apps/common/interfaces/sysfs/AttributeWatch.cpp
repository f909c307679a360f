#include "AttributeWatch.h"

#include "Descriptor.h"
#include "Host.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using sysfs::Descriptor;

class SysfsWatch final : public AttributeWatch {
public:
    explicit SysfsWatch(int fd)
        : m_fd(fd)
    {
    }
    int eventFd() const override { return m_fd.fd(); }
    uint32_t events() const override { return EPOLLPRI; }
    // Reading from the start is what clears sysfs's report.
    ssize_t read(char* buffer, size_t size) override { return ::pread(m_fd.fd(), buffer, size, 0); }

private:
    Descriptor m_fd;
};

class HostWatch final : public AttributeWatch {
public:
    HostWatch(int fd, int inotifyFd)
        : m_fd(fd)
        , m_inotify(inotifyFd)
    {
    }
    int eventFd() const override { return m_inotify.fd(); }
    uint32_t events() const override { return EPOLLIN; }
    ssize_t read(char* buffer, size_t size) override
    {
        alignas(inotify_event) char reports[4096];
        while (::read(m_inotify.fd(), reports, sizeof reports) > 0) {
        }
        return ::pread(m_fd.fd(), buffer, size, 0);
    }

private:
    Descriptor m_fd;
    Descriptor m_inotify;
};

} // namespace

std::unique_ptr<AttributeWatch> AttributeWatch::open(std::string_view fixedPath)
{
    const std::string path = host::path(fixedPath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (host::root().empty() || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::make_unique<SysfsWatch>(fd);
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0 || inotify_add_watch(inotifyFd, path.c_str(), IN_CLOSE_WRITE) < 0) {
        const int error = errno;
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<HostWatch>(fd, inotifyFd);
}
