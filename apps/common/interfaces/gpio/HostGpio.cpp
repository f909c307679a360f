/*
 * Plays a GPIO chip with plain files: outputs write their value file and a log, inputs turn
 * inotify notifications on their file into edges. The two request methods record the polarity,
 * prepare the value file and return a line object that works on that path alone. Values are
 * logical throughout; the active-low setting is only written down, never applied to them.
 */
#include "HostGpio.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The caller's flags decide between replacing (O_TRUNC) and adding (O_APPEND); a missing file is
// created, a missing folder is an error.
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

// The value a line file holds: its first character.
int readValue(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char first = 0;
    const ssize_t count = ::read(fd, &first, 1);
    const int error = errno;
    ::close(fd);
    if (count != 1) {
        // An empty file reads 0 bytes without setting errno, so EIO is supplied.
        errno = count < 0 ? error : EIO;
        return -1;
    }
    // Any first character other than '0' counts as 1.
    return first == '0' ? 0 : 1;
}

class HostGpioLine : public GpioLine {
public:
    explicit HostGpioLine(std::string path)
        : m_path(std::move(path))
    {
    }
    HostGpioLine(const HostGpioLine&) = delete;
    HostGpioLine& operator=(const HostGpioLine&) = delete;

    bool setValue(int value) override
    {
        const std::string text = value ? "1\n" : "0\n";
        // The value file comes first, and a value that could not be written is not logged.
        return writeWhole(m_path, O_TRUNC, text) && writeWhole(m_path + ".log", O_APPEND, text);
    }
    int value() override { return readValue(m_path); }
    bool readEvent(GpioEdge&) override
    {
        // An output has no events; HostGpioInput overrides this.
        errno = EINVAL;
        return false;
    }

protected:
    std::string m_path;
};

class HostGpioOutput final : public HostGpioLine {
public:
    using HostGpioLine::HostGpioLine;
    // A released output is held by no one: its value file goes, its log stays.
    ~HostGpioOutput() override { ::unlink(m_path.c_str()); }
};

// Owns the inotify descriptor and remembers the last value seen, since a notification tells only
// that the file was written, not what it holds.
class HostGpioInput final : public HostGpioLine {
public:
    HostGpioInput(std::string path, int inotifyFd)
        : HostGpioLine(std::move(path))
        , m_inotify(inotifyFd)
        , m_last(readValue(m_path))
    {
    }
    ~HostGpioInput() override { ::close(m_inotify); }
    HostGpioInput(const HostGpioInput&) = delete;
    HostGpioInput& operator=(const HostGpioInput&) = delete;

    bool setValue(int) override
    {
        errno = EPERM;
        return false;
    }
    int eventFd() const override { return m_inotify; }
    bool readEvent(GpioEdge& edge) override
    {
        // Every notification waiting is taken; the file holds the value they led to.
        alignas(inotify_event) char buffer[4096];
        // Drained before the file is read, so a write that comes after the read raises a new
        // notification. The loop ends because the descriptor is non-blocking.
        while (::read(m_inotify, buffer, sizeof buffer) > 0) {
        }
        const int now = readValue(m_path);
        if (now < 0)
            return false;
        // Writes that cancel out give no edge: 0 to 1 and back to 0 before this call ends in
        // EAGAIN. Callers must take that as nothing to report.
        if (now == m_last) {
            errno = EAGAIN;
            return false;
        }
        m_last = now;
        edge = now ? GpioEdge::Rising : GpioEdge::Falling;
        return true;
    }

private:
    int m_inotify;
    int m_last;
};

} // namespace

bool HostGpioChip::isHostChip(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::unique_ptr<GpioLine> HostGpioChip::requestOutput(unsigned offset, const char*, int initial, bool activeLow)
{
    // Checked at each request, as the folder may have gone since the chip was opened.
    if (!isHostChip(m_folder)) {
        errno = ENODEV;
        return nullptr;
    }
    const std::string path = m_folder + "/" + std::to_string(offset);
    if (!writeWhole(path + ".active_low", O_TRUNC, activeLow ? "1\n" : "0\n"))
        return nullptr;
    // Built before the first write, so that if it fails the destructor removes the value file.
    auto line = std::make_unique<HostGpioOutput>(path);
    if (!line->setValue(initial))
        return nullptr;
    return line;
}

std::unique_ptr<GpioLine> HostGpioChip::requestBothEdges(unsigned offset, const char*, bool activeLow)
{
    if (!isHostChip(m_folder)) {
        errno = ENODEV;
        return nullptr;
    }
    const std::string path = m_folder + "/" + std::to_string(offset);
    if (!writeWhole(path + ".active_low", O_TRUNC, activeLow ? "1\n" : "0\n"))
        return nullptr;
    // An existing file keeps its value, so a test can set the input before it is requested.
    if (::access(path.c_str(), F_OK) != 0 && !writeWhole(path, O_TRUNC, "0\n"))
        return nullptr;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Watching for the close after writing avoids waking on a file that is truncated but not yet
    // filled. The watch is in place before the constructor reads the starting value, so no write
    // falls between the two.
    if (inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<HostGpioInput>(path, fd);
}
