// Any bytes, as a ".rng" file or a ring's EEPROM, read without reaching past what the stream
// held; what passes the check writes back to the same bytes, and every text of the ring can be
// made from it.

#include "FuzzCheck.h"
#include "OneWireError.h"
#include "RingContent.h"
#include "RingHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream file(bytes);
    RingContent ring;
    ring.read(file);
    bool valid = false;
    try {
        valid = ring.validate();
    } catch (const std::runtime_error&) {
    }
    check(!valid || ring.pointCount() <= RingContent::maxCustomPoints);
    if (valid) {
        std::ostringstream out;
        ring.write(out);
        // A custom ring's empty extension is written whole but read only in part.
        check(ring.isCustomEmpty() || bytes.compare(0, out.str().size(), out.str()) == 0);
    }
    size_t lines = 0;
    ring.print([&](const std::string&) { ++lines; });
    check(lines >= 6);
    ring.label(true);
    RingHelper::dump(ring);
    ring.toCustom();
    ring.label(false);

    // The same bytes as a ring's EEPROM: every failure is a 1-Wire error.
    std::istringstream eeprom(bytes);
    RingContent fromChip;
    try {
        fromChip.readEeprom(eeprom, 0x2D00000000000001ull);
    } catch (const OneWireError&) {
    }
    return 0;
}
