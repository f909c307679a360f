#include "InputNode.h"

#include "Log.h"

#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The descriptor of a node, closed with its reader.
class NodeFile {
public:
    explicit NodeFile(int fd)
        : m_fd(fd)
    {
    }
    ~NodeFile() { ::close(m_fd); }
    NodeFile(const NodeFile&) = delete;
    NodeFile& operator=(const NodeFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The kernel delivers whole records, one per read. It stamps them on the monotonic clock, the
// clock the GUI measures what it shows by; a device that cannot gives records without a time
// (taken as made when read), not times of another clock.
class EvdevNode final : public InputNode {
public:
    explicit EvdevNode(int fd)
        : m_file(fd)
    {
        int clock = CLOCK_MONOTONIC;
        m_monotonic = ::ioctl(fd, EVIOCSCLOCKID, &clock) == 0;
    }
    bool read(input_event& event) override
    {
        if (::read(m_file.fd(), &event, sizeof event) != ssize_t(sizeof event))
            return false;
        if (!m_monotonic)
            event.time = {};
        return true;
    }

private:
    NodeFile m_file;
    bool m_monotonic { false };
};

// Writers put whole frames into the FIFO with one write each (PIPE_BUF keeps them whole), so a
// read of whole records takes whole records. Bytes that make no whole record come from a
// writer of another record size: the read is dropped and said so, as its records cannot be
// told apart.
class InputFifo final : public InputNode {
public:
    InputFifo(int fd, std::string path)
        : m_file(fd)
        , m_path(std::move(path))
    {
    }

    bool read(input_event& event) override
    {
        while (m_next == m_count) {
            const ssize_t n = ::read(m_file.fd(), m_records, sizeof m_records);
            if (n <= 0)
                return false;
            m_next = 0;
            m_count = size_t(n) / sizeof(HostInputRecord);
            if (size_t(n) % sizeof(HostInputRecord) != 0) {
                LOG(Warn, "%s: %zi bytes dropped, not whole input records of %zu bytes", m_path.c_str(), n,
                    sizeof(HostInputRecord));
                m_count = 0;
            }
        }
        const HostInputRecord& record = m_records[m_next++];
        event = input_event {};
        event.time.tv_sec = decltype(event.time.tv_sec)(record.seconds);
        event.time.tv_usec = decltype(event.time.tv_usec)(record.microseconds);
        event.type = record.type;
        event.code = record.code;
        event.value = record.value;
        return true;
    }

private:
    NodeFile m_file;
    std::string m_path;
    HostInputRecord m_records[64];
    size_t m_next { 0 };
    size_t m_count { 0 };
};

} // namespace

std::unique_ptr<InputNode> openInputNode(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat node {};
    if (::fstat(fd, &node) == 0 && S_ISFIFO(node.st_mode))
        return std::make_unique<InputFifo>(fd, path);
    return std::make_unique<EvdevNode>(fd);
}
