#pragma once

// Inside the library: the small text and event helpers the operations share.

#include "Event.h"

#include "gen/Blocks.h"
#include "gen/Enums.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace protocolaccess {

// The change event of a plain variable.
constexpr Notify event(uint32_t id)
{
    return Notify { id, 0, 0 };
}

// The flag as the blocks store it.
constexpr uint8_t flag(bool value)
{
    return uint8_t(value ? 1 : 0);
}

inline const char* flagText(bool value)
{
    return value ? "true" : "false";
}

// The value's name, or its number where the enumeration has none (another program may have
// stored anything).
template <typename E>
std::string enumName(E value)
{
    const char* text = gen::enumText(value);
    return text ? std::string(text) : std::to_string(uint32_t(value));
}

// The camera's lists hold at most their capacity, whatever a size variable says.
inline int listCount(int32_t size, int capacity)
{
    return std::clamp(int(size), 0, capacity);
}

// A text cut to at most maxLength characters (and the field), the rest of the field zeros:
// how every list entry and label of the camera is stored. Returns whether a byte changed.
template <size_t N>
bool storePaddedText(char (&field)[N], std::string_view text, size_t maxLength = N)
{
    char padded[N] {};
    std::memcpy(padded, text.data(), std::min({ text.size(), maxLength, N }));
    if (std::memcmp(field, padded, N) == 0)
        return false;
    std::memcpy(field, padded, N);
    return true;
}

// The same, posting the variable's event when a byte changed.
template <size_t N>
void setPaddedText(char (&field)[N], Notify record, std::string_view text)
{
    if (storePaddedText(field, text))
        post(int(record.id), record.a, record.b);
}

// A field's text up to its first zero or its end.
template <size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

// The decimal number a text begins with, after blanks and an optional sign.
std::optional<long long> leadingNumber(std::string_view text);

} // namespace protocolaccess
