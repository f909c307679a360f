#include "JsonText.h"

#include <cstdio>

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes there are none.
size_t utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The text with `ascii` applied to each ASCII character, valid UTF-8 sequences as they are
// and `replacement` for each byte that starts none.
template <typename Ascii>
std::string replaceInvalidUtf8(const std::string& text, Ascii ascii, const char* replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ascii(out, c);
            ++i;
        } else if (const size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

} // namespace

std::string validUtf8(const std::string& json)
{
    return replaceInvalidUtf8(json, [](std::string& out, unsigned char c) { out += char(c); }, "\xEF\xBF\xBD");
}

std::string jsonEscape(const std::string& text)
{
    const auto escape = [](std::string& out, unsigned char c) {
        if (c < 0x20 || c == '"' || c == '\\') {
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += char(c);
        }
    };
    return replaceInvalidUtf8(text, escape, "\\ufffd");
}
