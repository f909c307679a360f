/*
 * Reads, cuts, writes and compares texts in fixed-size fields that may lack a terminating zero.
 * write and holds cut through the same utf8Prefix at size - 1 bytes, so an over-long text already
 * stored counts as held.
 */
#include "SharedText.h"

#include "Utf8Char.h"

#include <cstring>

namespace sharedtext {

std::string read(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // With maxBytes 4 and "abc" plus a two-byte character, text[4] is a continuation byte, so cut
    // drops to 3 and "abc" remains.
    size_t cut = maxBytes;
    // The first byte left out must not continue the character before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

void write(char* field, size_t size, std::string_view text)
{
    // With size 0, size - 1 would wrap to a huge limit.
    if (size == 0)
        return;
    const std::string_view kept = utf8Prefix(text, size - 1);
    // Zeroing comes first, so text must not lie inside the field.
    std::memset(field, 0, size);
    if (!kept.empty())
        std::memcpy(field, kept.data(), kept.size());
}

std::string shown(std::string_view text)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8char::lengthAt(text, at);
        if (length == 0 || (length == 1 && utf8char::isControl(static_cast<unsigned char>(text[at])))) {
            result += replacement;
            at += 1;
            continue;
        }
        result.append(text.substr(at, length));
        at += length;
    }
    return result;
}

bool holds(const char* field, size_t size, std::string_view text)
{
    // An unterminated field reads as size bytes, which no stored text can be.
    return size > 0 && read(field, size) == utf8Prefix(text, size - 1);
}

} // namespace sharedtext
