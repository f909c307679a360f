// Any run of frames from the motor bus into the bus wrapper, with its cyclic calls between
// them and its clock moving on: devices and drives come and go as the frames say, and every
// frame the unit sends is a CAN frame. Each input starts on a fresh wrapper and core.
//   input: frames, each a control byte (bit 0: extended id, bit 1: a cycle after it, bits
//   2..7: milliseconds the clock moves on, times 4), the identifier (four bytes,
//   little-endian), the length (its low nibble, held to 8 and to what is left) and the data

#include "FuzzCheck.h"
#include "vlinkcmd.h"
#include "vlinkcore.h"
#include "vlinkwrapper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using fuzzsupport::check;

namespace {

int quiet(unsigned, const char*, int, const char*, ...)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int64_t now = 3600'000'000'000;
    {
        VLinkWrapper wrapper(
            [](unsigned, const unsigned char*, unsigned char length, bool) { check(length <= 8); }, [] {},
            [] { return false; }, [&now] { return now; });
        wrapper.setLogCallback(&quiet);
        wrapper.axisInputHook = [](VLinkDataTypes::Axis, float& position, float&) { position = 0.5f; };
        wrapper.axisEnabledHook = [](VLinkDataTypes::Axis) { return true; };
        wrapper.cycleHook = [] {};
        const std::string name = "Hand unit";
        wrapper.init("500", 134, "3.1.7", &name);
        wrapper.resetTimers();
        size_t at = 0;
        while (at + 6 <= size) {
            const uint8_t control = data[at];
            const unsigned id = unsigned(data[at + 1]) | unsigned(data[at + 2]) << 8 | unsigned(data[at + 3]) << 16
                | unsigned(data[at + 4]) << 24;
            const size_t length = std::min({ size_t(data[at + 5] & 0x0F), size_t(8), size - at - 6 });
            at += 6;
            std::vector<unsigned char> frame(data + at, data + at + length); // exact size
            at += length;
            wrapper.receiveFrame(id, frame.data(), uint8_t(length), (control & 1) != 0);
            now += int64_t(control >> 2) * 4'000'000;
            if (control & 2)
                wrapper.run(0, true, false);
        }
        wrapper.run(0, true, false);
    }
    // The core's tables would otherwise keep hooks into the wrapper that has gone.
    vlink_init(0, 0, 0, nullptr, {}, {}, {});
    const VLinkCommandHandlers none;
    vlink_cmd_init(&none, 0);
    return 0;
}
