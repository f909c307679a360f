/*
 * Formats one element of a raw value array as text, or a run of bytes as hex. The number and bool
 * formatters load their element through one shared template, while the string formatter reads from
 * the start and ignores the index.
 */
#include "valuetexts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace IntrospectionGen {

namespace {

template <typename T>
T elementAt(const void* value, unsigned index)
{
    T v;
    // Copied bytewise, so the address needs no alignment for T; index 2 of an int32_t starts at
    // byte 8.
    std::memcpy(&v, static_cast<const unsigned char*>(value) + size_t(index) * sizeof(T), sizeof v);
    return v;
}

} // namespace

std::string toTextInt(const void* value, unsigned index)
{
    // The longest text, -2147483648, takes 11 characters and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(elementAt<int32_t>(value, index)));
    return text;
}

std::string toTextFloat(const void* value, unsigned index)
{
    // The widest float, -FLT_MAX, takes 39 digits, the point and six decimals.
    char text[58];
    std::snprintf(text, sizeof text, "%f", double(elementAt<float>(value, index)));
    return text;
}

std::string toTextBool(const void* value, unsigned index)
{
    return elementAt<uint8_t>(value, index) ? "true" : "false";
}

std::string toTextString(const void* value, unsigned)
{
    return static_cast<const char*>(value);
}

std::string bytesToHex(const void* data, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: 0x3f becomes "3f".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return text;
}

} // namespace IntrospectionGen
