#pragma once

// The radio modem's 1-Wire EEPROM: 62 bytes of text lines, a signature and a CRC-16/ARC stored
// low byte first (a ring image stores its CRC high byte first).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

struct ModemData {
    std::string typeCode; // "A", "B", "C" or "D"
    std::string lineText2;
    std::string lineText3;
    int lineInt4 { 0 };
    float lineFloat5 { 0.0f }; // volts; the text may end in "V"
    float lineFloat6 { 0.0f };
    int lineInt7 { 0 };
    int lineInt8 { 0 };

    // Checks the CRC and the signature over the chip's id and the text, then takes the lines.
    // Throws OneWireError, or std::invalid_argument for a line that is not a number; the
    // members change only when the whole read succeeds.
    void read(std::istream& content, const uint64_t& id);
    // The lines of the text area, up to its first zero byte; throws std::invalid_argument for
    // a line that is not a number.
    static ModemData fromText(std::string_view textArea);
};
