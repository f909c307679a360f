#pragma once

// The character a text holds at a place, checked as UTF-8 asks: words from outside (a file, a
// chip) may hold any byte, and the log and the screen show only whole characters.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace utf8char {

// The length of the character that begins at at, 0 when the bytes there are none: a stray
// continuation byte, a character cut short, an overlong form, a surrogate or a value past
// U+10FFFF.
inline size_t lengthAt(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length <= 1)
        return length;
    uint32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

// A byte below the blank or DEL: it moves a terminal or breaks a line.
inline bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

} // namespace utf8char
