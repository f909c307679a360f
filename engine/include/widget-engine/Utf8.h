#pragma once

// UTF-8 as the text operations read it: malformed input decodes to 0, which ends a text.

#include <cstdint>

namespace Engine {

// Reads one sequence at cursor and moves the cursor past the bytes read.
uint32_t decodeUtf8(const char*& cursor);

} // namespace Engine
