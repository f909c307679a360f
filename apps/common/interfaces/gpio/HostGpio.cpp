#include "HostGpio.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeWhole(const std::string& path, int flags, const std::string& text)
{
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int error = errno;
    ::close(fd);
    errno = error;
    return whole;
}

class HostGpioLine final : public GpioLine {
public:
    explicit HostGpioLine(std::string path)
        : m_path(std::move(path))
    {
    }
    // A released line is held by no one: its value file goes, its log stays.
    ~HostGpioLine() override { ::unlink(m_path.c_str()); }
    HostGpioLine(const HostGpioLine&) = delete;
    HostGpioLine& operator=(const HostGpioLine&) = delete;

    bool setValue(int value) override
    {
        const std::string text = value ? "1\n" : "0\n";
        return writeWhole(m_path, O_TRUNC, text) && writeWhole(m_path + ".log", O_APPEND, text);
    }

private:
    std::string m_path;
};

} // namespace

bool HostGpioChip::isHostChip(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::unique_ptr<GpioLine> HostGpioChip::requestOutput(unsigned offset, const char*, int initial, bool)
{
    if (!isHostChip(m_folder)) {
        errno = ENODEV;
        return nullptr;
    }
    auto line = std::make_unique<HostGpioLine>(m_folder + "/" + std::to_string(offset));
    if (!line->setValue(initial))
        return nullptr;
    return line;
}
