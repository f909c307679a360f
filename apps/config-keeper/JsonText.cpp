#include "JsonText.h"

#include "flatjsonparser.h"

#include <cstdint>
#include <optional>

namespace jsontext {

namespace {

std::optional<uint32_t> hexQuad(const std::string& text, size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// The code point of the \u sequence at `at` (the backslash) and the length it takes, a
// surrogate pair as one; nothing when it is not a well-formed sequence.
std::optional<std::pair<uint32_t, size_t>> unicodeEscape(const std::string& text, size_t at)
{
    const std::optional<uint32_t> first = hexQuad(text, at + 2);
    if (!first)
        return std::nullopt;
    if (*first >= 0xD800 && *first < 0xDC00) {
        if (text.compare(at + 6, 2, "\\u") != 0)
            return std::nullopt;
        const std::optional<uint32_t> second = hexQuad(text, at + 8);
        if (!second || *second < 0xDC00 || *second >= 0xE000)
            return std::nullopt;
        return std::pair { 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00), size_t(12) };
    }
    if (*first >= 0xDC00 && *first < 0xE000)
        return std::nullopt;
    return std::pair { *first, size_t(6) };
}

char controlFor(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'b': return '\b';
    case 'f': return '\f';
    case '/': return '/';
    default: return 0;
    }
}

} // namespace

size_t Decoded::originalPosition(size_t position) const
{
    if (position < origin.size())
        return origin[position];
    return origin.empty() ? position : origin.back() + 1 + (position - origin.size());
}

Decoded decodeEscapes(const std::string& text)
{
    Decoded out;
    out.text.reserve(text.size());
    out.origin.reserve(text.size());
    const auto emit = [&out](const std::string& piece, size_t from) {
        out.text += piece;
        out.origin.insert(out.origin.end(), piece.size(), from);
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            emit(std::string(1, text[i]), i);
            ++i;
            continue;
        }
        const char next = text[i + 1];
        if (const char control = controlFor(next)) {
            emit(std::string(1, control), i);
            i += 2;
            continue;
        }
        if (next == 'u') {
            if (const auto code = unicodeEscape(text, i)) {
                std::string piece;
                if (code->first == '"' || code->first == '\\')
                    piece += '\\';
                appendUtf8(piece, code->first);
                emit(piece, i);
                i += code->second;
                continue;
            }
        }
        // \" and \\ (and anything unknown) stay for the parser.
        emit(text.substr(i, 2), i);
        i += 2;
    }
    return out;
}

} // namespace jsontext
