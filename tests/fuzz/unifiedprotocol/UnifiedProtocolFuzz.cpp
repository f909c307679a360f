// Any run of frames from a camera on the bus, with the unit's periodic steps between them
// and its clock moving on: every frame is taken or refused, every frame the unit sends back
// is a CAN frame, and whatever the camera wrote into shared memory stays inside its blocks.
//   input: frames, each a control byte (bit 0: extended id, bit 1: a periodic step after
//   it, bits 2..7: milliseconds the clock moves on, times 16), the message word (two bytes,
//   little-endian), the length (its low nibble, up to 15, held to what is left) and the data

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "UnifiedProtocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::FuzzWorld& world = fuzzsupport::FuzzWorld::get();
    world.clear();
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    bool tablesDone = false;
    int tableFlags = 0;
    UnifiedProtocol protocol(
        world.blocks(), "CAN",
        [](unsigned message, const unsigned char*, unsigned char length, bool) {
            check(length <= 8 && message < 0x800);
        },
        [](std::vector<unsigned char>& item, bool) { check(item.size() >= 2); }, tablesDone, tableFlags,
        [](int axis) { return axis; }, [](int) { return 3; }, [&now] { return now; });
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t control = data[at];
        const unsigned word = unsigned(data[at + 1]) | unsigned(data[at + 2]) << 8;
        const size_t length = std::min(size_t(data[at + 3] & 0x0F), size - at - 4);
        at += 4;
        std::vector<unsigned char> frame(data + at, data + at + length); // exact size
        at += length;
        protocol.receive(word, frame.data(), unsigned(length), 2, uint8_t(control & 1));
        now += std::chrono::milliseconds((control >> 2) * 16);
        if (control & 2)
            protocol.periodicStep();
    }
    protocol.periodicStep();
    return 0;
}
