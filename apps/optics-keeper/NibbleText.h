#pragma once

// The texts of lens table records, two characters a byte, high half first: codes 0 to 13 are
// the characters below, 14 an escape whose next code 0, 1 or 2 gives ":", "+" or "-", and 15
// nothing. Text bytes stay below 0xF0, so the first byte from 0xF0 ends a text.

#include <cstdint>
#include <string_view>

namespace nibbletext {

inline constexpr std::string_view characters = "0123456789.'\" ";
inline constexpr std::string_view escaped = ":+-";
inline constexpr uint8_t escapeCode = 14;
inline constexpr uint8_t blankCode = 13;

// The code of c, or -1 when it has none of its own.
inline int codeOf(char c)
{
    const size_t at = characters.find(c);
    return at == std::string_view::npos ? -1 : int(at);
}

} // namespace nibbletext
