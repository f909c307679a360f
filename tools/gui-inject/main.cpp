// gui-inject: drives a GUI running under a host root by writing input records into its input
// FIFOs, as the key banks and the touch screen would.
//   gui-inject key KEY [press|release|click]      (a key's name or evdev code, gui-inject -h lists
//                                                  them; click by default: press, then release)
//   gui-inject tap X Y [press|release|click]      (screen pixels; click by default: touch, then lift;
//                                                  press only touches, release only lifts)
//   gui-inject drag X1 Y1 X2 Y2 [STEPS]           (touch, STEPS moves, release; 4 by default)
//   gui-inject pinch X1 Y1 X2 Y2 X1' Y1' X2' Y2' [STEPS]
//                                                 (two fingers down at 1 and 2, STEPS moves of both to
//                                                  1' and 2', both lifted; 4 by default)
// Before any of them, --at SECONDS gives the records the time they were made at (the monotonic
// clock's seconds, as the kernel stamps a device's records); without it they carry none and the
// GUI takes them as made when it reads them. A GUI takes an input only on what it showed then.
// The GUI must be running: a FIFO without a reader is refused. gui-inject returns once the GUI
// has taken the input and shown what it did (the screen at rest after it, what other programs
// answered the GUI included), so that the next input, or a look at the screen, meets what the
// user would see; within 10 s, or it says so and fails. --no-wait returns once the records are written (a burst).

#include "Host.h"
#include "HostFramebuffer.h"
#include "InputDevices.h"
#include "InputNode.h"
#include "UnitKeys.h"

#include "gen/Enums.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <strings.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The unit's keys by the names of the enumeration ButtonName (value 0 is None).
static_assert(std::size(gen::enumTexts::ButtonName) == std::size(unitkeys::codes) + 1);
const char* keyName(size_t key) { return gen::enumTexts::ButtonName[key + 1]; }

void printUsage(std::FILE* to)
{
    std::fprintf(to, "usage: gui-inject [--no-wait] [--at SECONDS] key KEY [press|release|click]\n"
                     "       gui-inject [--no-wait] [--at SECONDS] tap X Y [press|release|click]\n"
                     "       gui-inject [--no-wait] [--at SECONDS] drag X1 Y1 X2 Y2 [STEPS]\n"
                     "       gui-inject [--no-wait] [--at SECONDS] pinch X1 Y1 X2 Y2 X1' Y1' X2' Y2' [STEPS]\n"
                     "       gui-inject -h\n");
}

int usage()
{
    printUsage(stderr);
    return 2;
}

int help()
{
    printUsage(stdout);
    std::printf("\nWrites into the input FIFOs of the GUI that HU_ROOT names (a host run's root).\n"
                "key: a click (press, then release) unless press or release is given. KEY is a key's\n"
                "name (any case) or its evdev code:\n");
    for (size_t i = 0; i < std::size(unitkeys::codes); ++i)
        std::printf("  %-16s %u\n", keyName(i), unsigned(unitkeys::codes[i]));
    std::printf("tap, drag, pinch: screen pixels, 0 0 at the top left of the 240 x 400 screen; a tap or\n"
                "drag is one finger, a pinch two (STEPS moves, 4 unless given).\n"
                "--at: when the input was made, in seconds of the monotonic clock (none: when read).\n"
                "It returns once the GUI has taken the input and shown what it did (the screen at\n"
                "rest after it);\n"
                "--no-wait returns once the input is written.\n");
    return 0;
}


bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

// A key by its name or its code.
bool parseKey(const char* text, int& code)
{
    for (size_t i = 0; i < std::size(unitkeys::codes); ++i)
        if (strcasecmp(text, keyName(i)) == 0) {
            code = unitkeys::codes[i];
            return true;
        }
    return parseInt(text, 0, KEY_MAX, code);
}

// Screen coordinates up to 16383 keep the doubled panel values inside an int.
constexpr int maxCoordinate = 16383;

// A gesture's coordinates from argv[2] on, then an optional step count.
bool parseGesture(int argc, char** argv, int count, int* p, int& steps)
{
    for (int i = 0; i < count; ++i)
        if (!parseInt(argv[2 + i], 0, maxCoordinate, p[i]))
            return false;
    return argc == count + 2 || parseInt(argv[count + 2], 1, 100, steps);
}

// The FIFOs carry host input records, the same for a gui of either word size.
using Records = std::vector<HostInputRecord>;

// The time every record carries (--at); zero: none.
HostInputRecord stamp;

bool parseTime(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(seconds > 0) || seconds > 1e12)
        return false;
    stamp.seconds = int64_t(seconds);
    stamp.microseconds = int64_t((seconds - double(stamp.seconds)) * 1e6);
    return true;
}

void add(Records& records, int type, int code, int value)
{
    HostInputRecord record = stamp;
    record.type = uint16_t(type);
    record.code = uint16_t(code);
    record.value = value;
    records.push_back(record);
}

// The panel reports doubled coordinates with its axes crossed: its X is the screen's y. The
// odd half keeps a screen coordinate of 0 away from the reader's "no position" value 0.
void addPosition(Records& records, int x, int y)
{
    add(records, EV_ABS, ABS_MT_POSITION_X, 2 * y + 1);
    add(records, EV_ABS, ABS_MT_POSITION_Y, 2 * x + 1);
}

// Slot 0 throughout, so no slot record: the reader would take one after a release for a
// move of the lifted finger.
void addTouch(Records& records, int x, int y)
{
    add(records, EV_ABS, ABS_MT_TRACKING_ID, 1);
    addPosition(records, x, y);
    add(records, EV_SYN, SYN_REPORT, 0);
}

void addMove(Records& records, int x, int y)
{
    addPosition(records, x, y);
    add(records, EV_SYN, SYN_REPORT, 0);
}

void addRelease(Records& records)
{
    add(records, EV_ABS, ABS_MT_TRACKING_ID, -1);
    add(records, EV_SYN, SYN_REPORT, 0);
}

// Two fingers in the panel's slots 0 and 1. Every frame ends with slot 0 selected, so a later
// tap or drag (which names no slot) is finger 0 again; the reader delivers a slot's pending
// change when the next slot record comes, so each finger's records end before the other's slot.
void addSlot(Records& records, int slot)
{
    add(records, EV_ABS, ABS_MT_SLOT, slot);
}

void addPinch(Records& records, const int (&p)[8], int steps)
{
    addSlot(records, 0);
    add(records, EV_ABS, ABS_MT_TRACKING_ID, 1);
    addPosition(records, p[0], p[1]);
    add(records, EV_SYN, SYN_REPORT, 0);
    addSlot(records, 1);
    add(records, EV_ABS, ABS_MT_TRACKING_ID, 2);
    addPosition(records, p[2], p[3]);
    addSlot(records, 0);
    add(records, EV_SYN, SYN_REPORT, 0);
    for (int i = 1; i <= steps; ++i) {
        const auto along = [&](int from, int to) { return from + (to - from) * i / steps; };
        addSlot(records, 1);
        addPosition(records, along(p[2], p[6]), along(p[3], p[7]));
        addSlot(records, 0);
        addPosition(records, along(p[0], p[4]), along(p[1], p[5]));
        add(records, EV_SYN, SYN_REPORT, 0);
    }
    addSlot(records, 1);
    add(records, EV_ABS, ABS_MT_TRACKING_ID, -1);
    addSlot(records, 0);
    add(records, EV_ABS, ABS_MT_TRACKING_ID, -1);
    add(records, EV_SYN, SYN_REPORT, 0);
}

bool waitForTheGui = true;
constexpr auto takeBound = std::chrono::seconds(10);

// The GUI's pans and the refreshes it has waited for (a pan's among them), read together from
// the host framebuffer's header; nullopt without one.
struct Refreshes {
    uint32_t flips;
    uint32_t refreshes;
};
std::optional<Refreshes> refreshes(int fb)
{
    Refreshes counts {};
    static_assert(offsetof(hostfb::Header, refreshCount) == offsetof(hostfb::Header, flipCount) + 4);
    if (fb < 0 || ::pread(fb, &counts, sizeof counts, offsetof(hostfb::Header, flipCount)) != ssize_t(sizeof counts))
        return std::nullopt;
    return counts;
}

// What an input does often shows frames after the one that took it: the GUI asks another
// program (a mark set, a file loaded) and the page follows the answer, with refreshes of nothing
// drawn between. The screen shows what the input did once it rested for quietRefreshes refreshes
// (the walk's settled screen); one that never rests (an animation) after restlessFrames frames.
constexpr uint32_t quietRefreshes = 4;
constexpr uint32_t restlessFrames = 8;

// Waits until the GUI has read every record of the FIFO, then until the screen has shown what
// followed from them. False, said, when that does not come within the bound.
bool awaitTaken(int fifo, const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + takeBound;
    const auto pause = std::chrono::milliseconds(2);
    int unread = 0;
    while (::ioctl(fifo, FIONREAD, &unread) == 0 && unread > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "gui-inject: %s: the GUI did not read the input within 10 s\n", path.c_str());
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    const int fb = ::open(host::path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat node {};
    const std::optional<Refreshes> before = fb >= 0 && ::fstat(fb, &node) == 0 && S_ISREG(node.st_mode) ? refreshes(fb)
                                                                                                   : std::nullopt;
    bool shown = !before;
    Refreshes last = before.value_or(Refreshes {});
    uint32_t restedSince = last.refreshes;
    while (!shown && std::chrono::steady_clock::now() <= deadline) {
        const std::optional<Refreshes> now = refreshes(fb);
        if (!now)
            break;
        // A pan counts its refresh: the rest starts after it.
        if (now->flips != last.flips)
            restedSince = now->refreshes;
        last = *now;
        shown = now->refreshes - restedSince >= quietRefreshes || now->flips - before->flips >= restlessFrames;
        if (!shown)
            std::this_thread::sleep_for(pause);
    }
    if (fb >= 0)
        ::close(fb);
    if (!shown)
        std::fprintf(stderr, "gui-inject: the GUI took the input but did not show what it did within 10 s\n");
    return shown;
}

// One write per frame, well inside PIPE_BUF, so a reader never sees half a frame.
bool send(const char* device, const Records& records)
{
    const std::string path = host::path(device);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "gui-inject: %s: %s\n", path.c_str(),
                     errno == ENXIO ? "nobody reads it (is the GUI running?)" : std::strerror(errno));
        return false;
    }
    bool ok = true;
    size_t start = 0;
    while (ok && start < records.size()) {
        // A frame ends with its EV_SYN record.
        size_t end = start;
        while (end < records.size() && records[end].type != EV_SYN)
            ++end;
        end = std::min(end + 1, records.size());
        const size_t bytes = (end - start) * sizeof(HostInputRecord);
        ok = ::write(fd, &records[start], bytes) == ssize_t(bytes);
        if (!ok)
            std::fprintf(stderr, "gui-inject: %s: %s\n", path.c_str(), std::strerror(errno));
        start = end;
    }
    if (ok && waitForTheGui)
        ok = awaitTaken(fd, path);
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--no-wait") == 0) {
        waitForTheGui = false;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--at") == 0) {
        if (!parseTime(argv[2]))
            return usage();
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (argc == 2 && (command == "-h" || command == "--help"))
        return help();
    Records records;
    if (command == "key" && (argc == 3 || argc == 4)) {
        int code = 0;
        if (!parseKey(argv[2], code)) {
            std::fprintf(stderr, "gui-inject: no key %s (gui-inject -h lists them)\n", argv[2]);
            return 2;
        }
        const std::string action = argc == 4 ? argv[3] : "click";
        if (action != "press" && action != "release" && action != "click")
            return usage();
        if (action != "release") {
            add(records, EV_KEY, code, 1);
            add(records, EV_SYN, SYN_REPORT, 0);
        }
        if (action != "press") {
            add(records, EV_KEY, code, 0);
            add(records, EV_SYN, SYN_REPORT, 0);
        }
        return send(inputdevices::deviceOfKey(code), records) ? 0 : 1;
    }
    if (command == "tap" && (argc == 4 || argc == 5)) {
        int x = 0, y = 0;
        if (!parseInt(argv[2], 0, maxCoordinate, x) || !parseInt(argv[3], 0, maxCoordinate, y))
            return usage();
        const std::string action = argc == 5 ? argv[4] : "click";
        if (action != "press" && action != "release" && action != "click")
            return usage();
        if (action != "release")
            addTouch(records, x, y);
        if (action != "press")
            addRelease(records);
        return send(inputdevices::touchScreen, records) ? 0 : 1;
    }
    int p[8] {}, steps = 4;
    if (command == "drag" && (argc == 6 || argc == 7)) {
        if (!parseGesture(argc, argv, 4, p, steps))
            return usage();
        addTouch(records, p[0], p[1]);
        for (int i = 1; i <= steps; ++i)
            addMove(records, p[0] + (p[2] - p[0]) * i / steps, p[1] + (p[3] - p[1]) * i / steps);
        addRelease(records);
        return send(inputdevices::touchScreen, records) ? 0 : 1;
    }
    if (command == "pinch" && (argc == 10 || argc == 11)) {
        if (!parseGesture(argc, argv, 8, p, steps))
            return usage();
        addPinch(records, p, steps);
        return send(inputdevices::touchScreen, records) ? 0 : 1;
    }
    return usage();
}
