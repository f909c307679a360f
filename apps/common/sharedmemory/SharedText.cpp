#include "SharedText.h"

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
    size_t cut = maxBytes;
    // The first byte left out must not continue the character before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

void write(char* field, size_t size, std::string_view text)
{
    if (size == 0)
        return;
    const std::string_view kept = utf8Prefix(text, size - 1);
    std::memset(field, 0, size);
    if (!kept.empty())
        std::memcpy(field, kept.data(), kept.size());
}

bool holds(const char* field, size_t size, std::string_view text)
{
    // An unterminated field reads as size bytes, which no stored text can be.
    return size > 0 && read(field, size) == utf8Prefix(text, size - 1);
}

} // namespace sharedtext
