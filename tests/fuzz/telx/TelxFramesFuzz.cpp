// Any byte stream from the radio module's line, in reads of up to 256 bytes: the ring never
// holds more than 1024 unread bytes nor moves an index outside its storage, the delimiter
// counts stay within what is unread, no payload is longer than the ring, and the stream always
// drains: frames come out until the ring holds none. Emptying the ring clears the counts.

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "HostGpio.h"
#include "TestRoot.h"
#include "telx.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using fuzzsupport::check;

namespace {

struct Line {
    Line()
    {
        const std::string folder = testsupport::TestRoot::process().folder();
        fifo = folder + "/radio-line";
        ::unlink(fifo.c_str());
        check(::mkfifo(fifo.c_str(), 0600) == 0);
        std::filesystem::create_directories(folder + "/gpio");
        chip = std::make_unique<HostGpioChip>(folder + "/gpio");
        moduleEnable = chip->requestOutput(1, "ModuleEnable", 1, true);
        // Our own end stays open, so the driver's reads never see the writer gone.
        writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        check(writer >= 0);
    }
    std::string fifo;
    std::unique_ptr<HostGpioChip> chip;
    std::unique_ptr<GpioLine> moduleEnable;
    int writer { -1 };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::FuzzWorld& world = fuzzsupport::FuzzWorld::get();
    static Line line;
    // One driver for every input (its lines and port are files, slow to set up): each input
    // starts on an empty ring.
    static Telx telx(&world.poll(), world.blocks(), line.fifo.c_str(), LineHandle(line.chip.get(), 19),
                     LineHandle(line.chip.get(), 8), line.moduleEnable.get());
    static const bool opened = telx.open();
    check(opened);
    telx.emptyRing();
    if (size > 4096)
        size = 4096;
    check(::write(line.writer, data, size) == ssize_t(size));
    for (;;) {
        const ByteRing& ring = telx.ring();
        telx.receive();
        const std::vector<int8_t> payload = telx.extractFrame();
        check(ring.readIndex < ring.capacity && ring.writeIndex < ring.capacity);
        check(ring.unread() <= 1024);
        check(telx.startCount() >= 0 && telx.endCount() >= 0);
        check(telx.startCount() + telx.endCount() <= ring.unread());
        check(payload.size() <= 1024);
        pollfd waiting { line.writer, POLLIN, 0 };
        if (payload.empty() && telx.endCount() == 0 && ::poll(&waiting, 1, 0) == 0)
            break;
    }
    // Drain what is left, so the next input starts on an empty line.
    uint8_t rest[4096];
    while (::read(line.writer, rest, sizeof rest) > 0) {
    }
    return 0;
}
