#pragma once

// What every fuzz target asks of its input: a broken promise aborts (libFuzzer and the
// replay driver both report it with the input), and a stream is fed in pieces as reads cut it.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace fuzzsupport {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Hands `text` to `take` in pieces of `step` bytes (the last one shorter).
template <typename Take>
void inPieces(std::string_view text, size_t step, Take take)
{
    for (size_t at = 0; at < text.size(); at += step)
        take(text.substr(at, std::min(step, text.size() - at)));
}

} // namespace fuzzsupport
