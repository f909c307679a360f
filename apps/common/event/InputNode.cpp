#include "InputNode.h"

#include "Log.h"

#include <cstring>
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

// Writers put whole frames into the FIFO with one write each (PIPE_BUF keeps them whole), yet
// a read that fills the buffer may end inside a record: the rest is kept for the next read.
// Bytes that make no plausible record (a writer of another record size, stray bytes) are
// skipped byte by byte until a record begins; what is left of a record once the FIFO is empty
// cannot become whole. Both are dropped and said so.
class InputFifo final : public InputNode {
public:
    InputFifo(int fd, std::string path)
        : m_file(fd)
        , m_path(std::move(path))
    {
    }

    bool read(input_event& event) override
    {
        for (;;) {
            for (; m_size - m_next >= sizeof(HostInputRecord); ++m_next, ++m_skipped) {
                HostInputRecord record;
                std::memcpy(&record, m_bytes + m_next, sizeof record);
                if (!plausible(record))
                    continue;
                reportSkipped();
                m_next += sizeof record;
                event = input_event {};
                event.time.tv_sec = decltype(event.time.tv_sec)(record.seconds);
                event.time.tv_usec = decltype(event.time.tv_usec)(record.microseconds);
                event.type = record.type;
                event.code = record.code;
                event.value = record.value;
                return true;
            }
            std::memmove(m_bytes, m_bytes + m_next, m_size - m_next);
            m_size -= m_next;
            m_next = 0;
            if (!m_filled) {
                m_skipped += m_size;
                m_size = 0;
            }
            const size_t room = sizeof m_bytes - m_size;
            const ssize_t n = ::read(m_file.fd(), m_bytes + m_size, room);
            if (n <= 0) {
                reportSkipped();
                return false;
            }
            m_size += size_t(n);
            m_filled = size_t(n) == room;
        }
    }

private:
    // What a writer of host records can have written: a time of 32 bits (zero from gui-inject),
    // a known type and code, a report without a value. Shifted bytes and narrower records put
    // type, code or value words where these look.
    static bool plausible(const HostInputRecord& record)
    {
        return record.seconds >= 0 && record.seconds <= INT64_C(0xffffffff) && record.microseconds >= 0
            && record.microseconds < 1000000 && record.type <= EV_MAX && record.code <= KEY_MAX
            && (record.type != EV_SYN || (record.code <= SYN_MAX && record.value == 0));
    }

    void reportSkipped()
    {
        if (m_skipped != 0)
            LOG(Warn, "%s: %zu bytes dropped, not whole input records of %zu bytes", m_path.c_str(), m_skipped,
                sizeof(HostInputRecord));
        m_skipped = 0;
    }

    NodeFile m_file;
    std::string m_path;
    unsigned char m_bytes[64 * sizeof(HostInputRecord)];
    size_t m_next { 0 };
    size_t m_size { 0 };
    size_t m_skipped { 0 };
    bool m_filled { false }; // the last read filled the buffer: more bytes may wait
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
