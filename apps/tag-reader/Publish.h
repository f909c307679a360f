#pragma once

// Set-if-changed-then-post in the forms the tag reader writes, and its hex dumps.

#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tagreader {

inline Notify changed(gen::EventId id) { return Notify { uint32_t(id), 0, 0 }; }

inline void setFlag(uint8_t& field, gen::EventId id, bool on) { setAndPost(field, changed(id), uint8_t(on ? 1 : 0)); }

template <typename T, typename V>
void setValue(T& field, gen::EventId id, V value)
{
    setAndPost(field, changed(id), T(value));
}

template <size_t N>
void setText(char (&field)[N], gen::EventId id, const std::string& text)
{
    setAndPost(field, changed(id), text.c_str());
}

// Two lower-case hex digits and a blank per byte, as the contents are logged.
inline std::string hexBytes(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", unsigned(byte));
        text += digits;
    }
    return text;
}

} // namespace tagreader
