// Any bytes as the radio modem's 1-Wire EEPROM: read or refused with a 1-Wire error (or a
// line that is no number), never reaching past the content; the text area's lines, which the
// chip's signature guards on the device, read as numbers or are refused, and stay within it.

#include "FuzzCheck.h"
#include "ModemData.h"
#include "OneWireError.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream chip(bytes);
    ModemData modem;
    try {
        // No key under the test's root: a read that gets as far as the signature is refused.
        modem.read(chip, 0x2D00000000000002ull);
        check(false);
    } catch (const OneWireError&) {
    } catch (const std::invalid_argument&) {
    }
    try {
        const ModemData text = ModemData::fromText(bytes);
        check(text.typeCode.size() + text.lineText2.size() + text.lineText3.size() <= 62);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
