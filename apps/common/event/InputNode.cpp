#include "InputNode.h"

#include "Log.h"

#include <cstddef>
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
// Bytes that make no plausible record (a writer of another record size, stray bytes, a
// writer cut off in a record, an absolute value beyond its axis) are skipped byte by byte
// until a record begins; what is left of a record once the FIFO is empty cannot become whole.
// Both are dropped and said so.
class InputFifo final : public InputNode {
public:
    InputFifo(int fd, std::string path, const InputAxes& axes)
        : m_file(fd)
        , m_path(std::move(path))
        , m_axes(axes)
    {
    }

    bool read(input_event& event) override
    {
        for (;;) {
            for (; m_size - m_next >= sizeof(HostInputRecord); ++m_next, ++m_skipped, m_resyncing = true) {
                const HostInputRecord record = at(m_next);
                if (!plausible(record) || !endsFrameIfReport(record))
                    continue;
                // A record is taken only with a plausible one after it, or with the start of
                // a torn record (a writer cut off, whose bytes the next frame follows in the
                // same read) and a plausible one after that: the bytes of a torn record and
                // the next can look like one record, seldom like two. One that ends where the
                // written bytes end, with nothing more waiting, ends a write and is taken;
                // after a skip only then.
                const size_t after = m_next + sizeof record;
                if (m_size - after >= sizeof record && !plausible(at(after)) && !tornBefore(after))
                    continue;
                if (m_size - after < sizeof record && m_filled)
                    break; // the record after it may wait in the FIFO
                if (m_resyncing && m_size != after && m_size - after < sizeof record)
                    continue;
                m_resyncing = false;
                reportSkipped();
                m_next = after;
                follow(record);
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

    // Whether the bytes at offset can be the first 1 to 23 bytes of a record cut off, with
    // two plausible records after them (or one that ends the bytes).
    bool tornBefore(size_t offset) const
    {
        for (size_t torn = 1; torn < sizeof(HostInputRecord) && m_size - offset - torn >= sizeof(HostInputRecord);
             ++torn) {
            if (!beginsRecord(m_bytes + offset, torn))
                continue;
            const size_t next = offset + torn;
            if (!plausible(at(next)))
                continue;
            if (m_size - next - sizeof(HostInputRecord) < sizeof(HostInputRecord)
                    ? m_size == next + sizeof(HostInputRecord)
                    : plausible(at(next + sizeof(HostInputRecord))))
                return true;
        }
        return false;
    }

    // Whether size bytes can begin a record a writer made: the time's words and the type,
    // as far as they are there.
    static bool beginsRecord(const unsigned char* bytes, size_t size)
    {
        HostInputRecord record;
        std::memcpy(&record, bytes, size);
        if (record.seconds < 0 || record.seconds > INT64_C(0xffffffff))
            return false;
        if (size > offsetof(HostInputRecord, microseconds)
            && (record.microseconds < 0 || record.microseconds >= 1000000))
            return false;
        if (size >= offsetof(HostInputRecord, code)) {
            switch (record.type) {
            case EV_SYN:
            case EV_KEY:
            case EV_REL:
            case EV_ABS:
            case EV_MSC:
            case EV_SW:
            case EV_LED:
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // What a writer of host records can have written: a time of 32 bits (zero from gui-inject),
    // a known type with a code and a value of that type (a key is released, pressed or
    // repeated; a report has no value). Shifted bytes and narrower records put type, code or
    // value words where these look.
    bool plausible(const HostInputRecord& record) const
    {
        if (record.seconds < 0 || record.seconds > INT64_C(0xffffffff) || record.microseconds < 0
            || record.microseconds >= 1000000)
            return false;
        switch (record.type) {
        case EV_SYN:
            return record.code <= SYN_MAX && record.value == 0;
        case EV_KEY:
            // Code 0 is no key (KEY_RESERVED).
            return record.code != 0 && record.code <= KEY_MAX && record.value >= 0 && record.value <= 2;
        case EV_REL:
            return record.code <= REL_MAX;
        case EV_ABS:
            return m_axes.holds(record.code, record.value);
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

    // A report (any EV_SYN record) ends a frame, or a part of one: it follows a record of its
    // own stamp since the last report. One that would open a frame is made of a torn record's
    // bytes and the next frame's.
    bool endsFrameIfReport(const HostInputRecord& record) const
    {
        if (record.type != EV_SYN)
            return true;
        return m_frameOpen && record.seconds == m_frameSeconds && record.microseconds == m_frameMicroseconds;
    }

    void follow(const HostInputRecord& record)
    {
        m_frameOpen = !(record.type == EV_SYN && record.code == SYN_REPORT);
        m_frameSeconds = record.seconds;
        m_frameMicroseconds = record.microseconds;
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
    InputAxes m_axes;
    unsigned char m_bytes[64 * sizeof(HostInputRecord)];
    size_t m_next { 0 };
    size_t m_size { 0 };
    size_t m_skipped { 0 };
    bool m_filled { false }; // the last read filled the buffer: more bytes may wait
    bool m_resyncing { false }; // bytes were skipped since the last record taken
    bool m_frameOpen { false }; // a record was taken since the last report, of this stamp:
    int64_t m_frameSeconds { 0 };
    int64_t m_frameMicroseconds { 0 };
};

} // namespace

void InputAxes::set(uint16_t code, int32_t minimum, int32_t maximum)
{
    if (code < m_ranges.size())
        m_ranges[code] = { true, minimum, maximum };
    m_bounded = true;
}

bool InputAxes::holds(uint16_t code, int32_t value) const
{
    if (!m_bounded)
        return code < m_ranges.size();
    return code < m_ranges.size() && m_ranges[code].known && value >= m_ranges[code].minimum
        && value <= m_ranges[code].maximum;
}

InputAxes touchPanelAxes(int width, int height)
{
    InputAxes axes;
    axes.set(ABS_MT_SLOT, 0, 15);
    axes.set(ABS_MT_TRACKING_ID, -1, 0xffff);
    axes.set(ABS_MT_POSITION_X, 0, 2 * height - 1);
    axes.set(ABS_MT_POSITION_Y, 0, 2 * width - 1);
    return axes;
}

std::unique_ptr<InputNode> openInputNode(const std::string& path, const InputAxes& axes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat node {};
    if (::fstat(fd, &node) == 0 && S_ISFIFO(node.st_mode))
        return std::make_unique<InputFifo>(fd, path, axes);
    return std::make_unique<EvdevNode>(fd);
}
