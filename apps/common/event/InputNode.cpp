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
            for (; m_size - m_next >= sizeof(HostInputRecord); ++m_next, ++m_skipped, m_resyncing = true) {
                const HostInputRecord record = at(m_next);
                if (!plausible(record))
                    continue;
                // After a skip a record is taken only with a plausible one after it: bytes
                // of a torn record and the next can look like one record, seldom like two.
                // One that ends where the written bytes end, with nothing more waiting, ends
                // a write and is taken.
                const size_t after = m_next + sizeof record;
                if (m_resyncing && m_size - after >= sizeof record && !plausible(at(after)))
                    continue;
                if (m_resyncing && m_size - after < sizeof record && (m_size != after || m_filled)) {
                    if (m_filled)
                        break; // the record after it may wait in the FIFO
                    continue;
                }
                m_resyncing = false;
                reportSkipped();
                m_next = after;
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
                // What is left cannot become whole: the next write begins a record.
                m_skipped += m_size;
                m_size = 0;
                m_resyncing = false;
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
    HostInputRecord at(size_t offset) const
    {
        HostInputRecord record;
        std::memcpy(&record, m_bytes + offset, sizeof record);
        return record;
    }

    // What a writer of host records can have written: a time of 32 bits (zero from gui-inject),
    // a known type with a code and a value of that type (a key is released, pressed or
    // repeated; a report has no value). Shifted bytes and narrower records put type, code or
    // value words where these look.
    static bool plausible(const HostInputRecord& record)
    {
        if (record.seconds < 0 || record.seconds > INT64_C(0xffffffff) || record.microseconds < 0
            || record.microseconds >= 1000000)
            return false;
        switch (record.type) {
        case EV_SYN:
            return record.code <= SYN_MAX && record.value == 0;
        case EV_KEY:
            return record.code <= KEY_MAX && record.value >= 0 && record.value <= 2;
        case EV_REL:
            return record.code <= REL_MAX;
        case EV_ABS:
            return record.code <= ABS_MAX;
        case EV_MSC:
            return record.code <= MSC_MAX;
        case EV_SW:
            return record.code <= SW_MAX && (record.value == 0 || record.value == 1);
        case EV_LED:
            return record.code <= LED_MAX && (record.value == 0 || record.value == 1);
        default:
            return false;
        }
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
    bool m_resyncing { false }; // bytes were skipped since the last record taken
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
