#pragma once
// The floor the drawing benchmarks measure against: a copy loop of a frame's bytes, 16 at a time
// (the width of the vector registers of SSE2 and NEON, which the renderer's loops have too).

#include <cstddef>
#include <cstdint>
#include <cstring>

__attribute__((noinline)) inline void copyFrame(void* to, const void* from, size_t bytes)
{
    typedef uint8_t Block __attribute__((vector_size(16)));
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i + sizeof(Block) <= bytes; i += sizeof(Block)) {
        Block b;
        std::memcpy(&b, in + i, sizeof b);
        std::memcpy(out + i, &b, sizeof b);
    }
}
