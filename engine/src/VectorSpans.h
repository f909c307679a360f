#pragma once

// Runs of pixels blended several at a time with the compiler's vector types (SSE2 on x86,
// NEON on the device), to the bit the same as the per-pixel blend of Pixels.h. Each run is n
// destination pixels in a row of memory; its source pixels start at source and lie step bytes
// apart (a row of the image forwards or backwards, or a column of it on the rotated screen).
//
// The functions are compiled for the vector unit, which the device's processor may lack: they
// are reached only through the table, which exists where the processor has the unit.

#include <cstddef>
#include <cstdint>

namespace Engine::VectorSpans {

struct Table {
    // A constant colour of channels r, g, b (8 bits) at weight a (1..254) over the run.
    void (*fill32)(uint32_t* d, int n, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void (*fill16)(uint16_t* d, int n, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    // ARGB8888 source words, each at its own alpha.
    void (*image32)(uint32_t* d, const uint8_t* source, ptrdiff_t step, int n);
    void (*image16)(uint16_t* d, const uint8_t* source, ptrdiff_t step, int n);
    // 8-bit coverage (0..255) of the colour r, g, b.
    void (*mask32)(uint32_t* d, const uint8_t* source, ptrdiff_t step, int n, uint32_t r, uint32_t g,
                   uint32_t b);
    void (*mask16)(uint16_t* d, const uint8_t* source, ptrdiff_t step, int n, uint32_t r, uint32_t g,
                   uint32_t b);
    // mask32 over rows of n words each, rowStep words apart, their coverage forwards from
    // source, sourceStride bytes a row (a glyph on the upright screen in one call).
    void (*maskRows32)(uint32_t* d, ptrdiff_t rowStep, const uint8_t* source, ptrdiff_t sourceStride, int n, int rows,
                       uint32_t r, uint32_t g, uint32_t b);
};

// The loops themselves; call them only through table().
extern const Table kernels;

// Null where the processor has no vector unit (read once from the kernel's hardware
// capabilities).
const Table* table();

} // namespace Engine::VectorSpans
