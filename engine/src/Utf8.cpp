#include "widget-engine/Utf8.h"

namespace Engine {
namespace {

bool isContinuation(char byte) { return (uint8_t(byte) & 0xC0) == 0x80; }

} // namespace

// Texts are NUL-terminated and NUL is no continuation byte, so looking one byte ahead never
// reads past the end.
uint32_t decodeUtf8(const char*& cursor)
{
    const uint8_t lead = uint8_t(*cursor++);
    if (lead < 0x80)
        return lead;
    int expected;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        expected = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 3;
        value = lead & 0x07;
    } else {
        // A stray continuation byte or 0xF8..0xFF stands for itself unless more follow.
        return isContinuation(*cursor) ? 0 : lead;
    }
    for (int i = 0; i < expected; ++i) {
        if (!isContinuation(*cursor))
            return 0;
        value = value << 6 | (uint8_t(*cursor++) & 0x3F);
    }
    return isContinuation(*cursor) ? 0 : value;
}

} // namespace Engine
