// Any bytes in the host run's input FIFO, in one write or two: every event the reader gives is
// one a writer of the keys or the touch panel can make, and a whole frame written after them,
// once they were read, comes as written.

#include "FuzzCheck.h"
#include "InputNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using fuzzsupport::check;

namespace {

constexpr int width = 800;
constexpr int height = 480;

struct Fifo {
    Fifo()
    {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/fuzz-input-" + std::to_string(::getpid());
        ::unlink(path.c_str());
        check(::mkfifo(path.c_str(), 0600) == 0);
        node = openInputNode(path, touchPanelAxes(width, height));
        check(node != nullptr);
        writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        check(writer >= 0);
    }
    ~Fifo()
    {
        ::close(writer);
        ::unlink(path.c_str());
    }
    std::string path;
    std::unique_ptr<InputNode> node;
    int writer { -1 };
};

Fifo& fifo()
{
    static Fifo shared;
    return shared;
}

void write(const uint8_t* data, size_t size)
{
    check(::write(fifo().writer, data, size) == ssize_t(size));
}

std::vector<input_event> readAll()
{
    std::vector<input_event> events;
    for (input_event event {}; fifo().node->read(event);)
        events.push_back(event);
    return events;
}

void checkMade(const input_event& event, const InputAxes& axes)
{
    switch (event.type) {
    case EV_SYN:
        check(event.code <= SYN_MAX && event.value == 0);
        break;
    case EV_KEY:
        check(event.code != 0 && event.code <= KEY_MAX && event.value >= 0 && event.value <= 2);
        break;
    case EV_ABS:
        check(axes.holds(event.code, event.value));
        break;
    case EV_REL:
    case EV_MSC:
    case EV_SW:
    case EV_LED:
        break;
    default:
        check(false);
    }
    check(event.time.tv_usec >= 0 && event.time.tv_usec < 1000000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Within what one write keeps whole; the first byte splits the rest into two writes.
    if (size == 0 || size > 4000)
        return 0;
    const size_t split = 1 + size_t(data[0]) * (size - 1) / 255;
    const InputAxes axes = touchPanelAxes(width, height);
    write(data + 1, split - 1);
    std::vector<input_event> events = readAll();
    if (split < size)
        write(data + split, size - split);
    const std::vector<input_event> more = readAll();
    events.insert(events.end(), more.begin(), more.end());
    for (const input_event& event : events)
        checkMade(event, axes);

    // A touch frame of its own write, once everything before it was read.
    const HostInputRecord frame[] = { { 7, 250000, EV_ABS, ABS_MT_TRACKING_ID, 3 },
                                      { 7, 250000, EV_ABS, ABS_MT_POSITION_X, 241 },
                                      { 7, 250000, EV_SYN, SYN_REPORT, 0 } };
    write(reinterpret_cast<const uint8_t*>(frame), sizeof frame);
    const std::vector<input_event> taken = readAll();
    check(taken.size() == 3);
    for (size_t i = 0; i < taken.size() && i < 3; ++i)
        check(taken[i].type == frame[i].type && taken[i].code == frame[i].code && taken[i].value == frame[i].value
              && taken[i].time.tv_sec == frame[i].seconds && taken[i].time.tv_usec == frame[i].microseconds);
    return 0;
}
