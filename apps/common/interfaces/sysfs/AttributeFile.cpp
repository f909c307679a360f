#include "AttributeFile.h"

#include "Descriptor.h"
#include "Host.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using sysfs::Descriptor;

// The kernel's attribute: one write() per value.
class SysfsAttribute final : public AttributeFile {
public:
    explicit SysfsAttribute(int fd)
        : m_fd(fd)
    {
    }
    bool write(std::string_view text) override
    {
        return ::write(m_fd.fd(), text.data(), text.size()) == ssize_t(text.size());
    }

private:
    Descriptor m_fd;
};

// A regular file under the root: each value replaces the last.
class HostAttribute final : public AttributeFile {
public:
    explicit HostAttribute(int fd)
        : m_fd(fd)
    {
    }
    bool write(std::string_view text) override
    {
        if (::pwrite(m_fd.fd(), text.data(), text.size(), 0) != ssize_t(text.size()))
            return false;
        return ::ftruncate(m_fd.fd(), off_t(text.size())) == 0;
    }

private:
    Descriptor m_fd;
};

} // namespace

std::unique_ptr<AttributeFile> AttributeFile::open(std::string_view fixedPath)
{
    const std::string path = host::path(fixedPath);
    // Non-blocking, so that a FIFO standing in for an attribute never stops the caller when
    // nobody reads it: the open fails instead.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (!host::root().empty() && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        return std::make_unique<HostAttribute>(fd);
    return std::make_unique<SysfsAttribute>(fd);
}

bool AttributeFile::writeOnce(std::string_view fixedPath, std::string_view text)
{
    const auto file = open(fixedPath);
    return file && file->write(text);
}
