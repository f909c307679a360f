// Compiled for the vector unit (with NEON on the device, where the processor is asked first):
// everything here has internal linkage, so no inline function compiled for the unit can stand
// in for a copy that the rest of the renderer calls. Only the table leaves this file.

#include "VectorSpans.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Engine::VectorSpans {
namespace {

typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));
typedef uint8_t u8x4 __attribute__((vector_size(4)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));

// How a run's source pixels follow each other; chosen once per run.
enum class Walk { Forward, Backward, Strided };
template <Walk W>
struct WalkTag {
    static constexpr Walk walk = W;
};

template <typename Body>
void byWalk(ptrdiff_t step, ptrdiff_t bytes, Body body)
{
    if (step == bytes)
        body(WalkTag<Walk::Forward> {});
    else if (step == -bytes)
        body(WalkTag<Walk::Backward> {});
    else
        body(WalkTag<Walk::Strided> {});
}

template <Walk W>
u32x4 load4(const uint8_t* s, ptrdiff_t step)
{
    u32x4 v;
    if constexpr (W == Walk::Forward) {
        std::memcpy(&v, s, sizeof v);
    } else if constexpr (W == Walk::Backward) {
        std::memcpy(&v, s - 12, sizeof v);
        v = __builtin_shuffle(v, u32x4 { 3, 2, 1, 0 });
    } else {
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + step, 4);
        std::memcpy(&w2, s + 2 * step, 4);
        std::memcpy(&w3, s + 3 * step, 4);
        v = u32x4 { w0, w1, w2, w3 };
    }
    return v;
}

// Lanes bytes (a mask's coverage), reversed by the shuffle reverse when walked backwards.
template <Walk W, typename V>
V loadBytes(const uint8_t* s, ptrdiff_t step, V reverse)
{
    constexpr int lanes = sizeof(V);
    V v;
    if constexpr (W == Walk::Forward) {
        std::memcpy(&v, s, sizeof v);
    } else if constexpr (W == Walk::Backward) {
        std::memcpy(&v, s - (lanes - 1), sizeof v);
        v = __builtin_shuffle(v, reverse);
    } else if constexpr (lanes == 4) {
        v = V { s[0], s[step], s[2 * step], s[3 * step] };
    } else {
        v = V { s[0], s[step], s[2 * step], s[3 * step], s[4 * step], s[5 * step], s[6 * step], s[7 * step] };
    }
    return v;
}

// The low halves of eight 32-bit lanes (values below 65536).
u16x8 narrow(u32x4 lo, u32x4 hi)
{
    return __builtin_shuffle(u16x8(lo), u16x8(hi), u16x8 { 0, 2, 4, 6, 8, 10, 12, 14 });
}

bool allZero(u64x2 v) { return (v[0] | v[1]) == 0; }
bool allEqual(u64x2 v, uint64_t word) { return (v[0] & v[1]) == word && (v[0] | v[1]) == word; }

// x / 255 in every 16-bit lane, exact as div255 is for every sum of two weighted channels.
u16x8 div255(u16x8 x)
{
#if defined(__SSE2__)
    // The high half of x * 0x8081, shifted by 7: two instructions instead of five.
    return u16x8(_mm_mulhi_epu16(__m128i(x), _mm_set1_epi16(short(0x8081)))) >> 7;
#else
    return (x + 1 + (x >> 8)) >> 8;
#endif
}

// The channels of four ARGB8888 words in 16-bit lanes: b, g, r, a of the first two words
// (low), of the last two (high), and back.
template <int Half>
u16x8 widen(u32x4 v)
{
#if defined(__SSE2__)
    // A byte shuffle with zeros is not one instruction before SSSE3; unpacking is.
    return Half == 0 ? u16x8(_mm_unpacklo_epi8(__m128i(v), __m128i {}))
                     : u16x8(_mm_unpackhi_epi8(__m128i(v), __m128i {}));
#else
    u8x8 half;
    std::memcpy(&half, reinterpret_cast<const uint8_t*>(&v) + 8 * Half, sizeof half);
    return __builtin_convertvector(half, u16x8);
#endif
}
u16x8 low(u32x4 v) { return widen<0>(v); }
u16x8 high(u32x4 v) { return widen<1>(v); }
u32x4 pack(u16x8 lo, u16x8 hi)
{
#if defined(__SSE2__)
    return u32x4(_mm_packus_epi16(__m128i(lo), __m128i(hi))); // every lane is below 256
#else
    return u32x4(__builtin_shuffle(u8x16(lo), u8x16(hi),
                                   u8x16 { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 }));
#endif
}

// Whether every lane holds value.
bool allLanes(u32x4 v, uint32_t value)
{
#if defined(__SSE2__)
    return _mm_movemask_epi8(__m128i(v == value)) == 0xffff;
#else
    const u64x2 equal = u64x2(v == value);
    return (equal[0] & equal[1]) == ~uint64_t(0);
#endif
}

// Channels of two pixels in lanes blended with their weights, and the source already weighed.
// A weight of 0 in the alpha lanes (inverse 255) keeps the destination's alpha exactly.
u16x8 blendLanes(u16x8 d, u16x8 weighted, u16x8 inverse) { return div255(d * inverse + weighted); }

// Lanes of the colour channels: a pixel's weight there, 0 in its alpha lane.
constexpr u16x8 colourLanes { 0xffff, 0xffff, 0xffff, 0, 0xffff, 0xffff, 0xffff, 0 };

// Four ARGB8888 words blended over four destination words, with each pixel's weight in the
// colour lanes of wl (the first two pixels) and wh (the last two), as the scalar blend does.
u32x4 blend4(u32x4 d, u32x4 s, u16x8 wl, u16x8 wh)
{
    return pack(blendLanes(low(d), low(s) * wl, 255 - wl), blendLanes(high(d), high(s) * wh, 255 - wh));
}

// Four ARGB8888 words blended over four destination words, each at its own alpha (alphas: the
// words shifted down by 24). The even bytes (blue, red) and the odd ones (green, alpha) of each
// word stand in 16-bit lanes, where shifts alone give each its weight: a and a, a and 0 (the
// alpha lane at weight 0 keeps the destination's alpha).
u32x4 blendOwn4(u32x4 d, u32x4 s, u32x4 alphas)
{
    const u16x8 bytes = u16x8 {} + 0x00ff;
    const u16x8 odd = u16x8(alphas), even = u16x8(alphas | alphas << 16);
    const u16x8 evens = blendLanes(u16x8(d) & bytes, (u16x8(s) & bytes) * even, 255 - even);
    const u16x8 odds = blendLanes(u16x8(d) >> 8, (u16x8(s) >> 8) * odd, 255 - odd);
    return u32x4(evens | odds << 8);
}

// One 5-bit channel of eight ARGB1555 pixels: the weighted sum of 8-bit values, by 2040.
u16x8 mix5(u16x8 weighted, u16x8 d, u16x8 inverse) { return div255((weighted + d * inverse) >> 3); }

u16x8 blend8(u16x8 d, u16x8 r, u16x8 g, u16x8 b, u16x8 weight)
{
    const u16x8 inverse = 255 - weight;
    return (d & 0x8000) | mix5(r * weight, (d >> 7) & 0xf8, inverse) << 10 |
           mix5(g * weight, (d >> 2) & 0xf8, inverse) << 5 | mix5(b * weight, (d << 3) & 0xf8, inverse);
}

// Walks a run a vector's width at a time. A last group that the run does not fill is the run's
// last vector of pixels, blended on a copy before the others and put back after them: each
// pixel's result depends on its own pixels alone, so those it shares with the group before
// take the same values twice. A run shorter than a vector goes through the group on a copy
// (laid out in the run's direction).
template <int Lanes, typename P, typename Group>
void forEachGroup(P* d, const uint8_t* s, ptrdiff_t step, int n, int sourceBytes, Group group)
{
    if (n >= Lanes) {
        const bool partial = n % Lanes != 0;
        P last[Lanes];
        if (partial) {
            std::memcpy(last, d + n - Lanes, sizeof last);
            group(last, s + (n - Lanes) * step, step);
        }
        for (int i = 0; i + Lanes <= n; i += Lanes)
            group(d + i, s + i * step, step);
        if (partial)
            std::memcpy(d + n - Lanes, last, sizeof last);
        return;
    }
    P pixels[Lanes] = {};
    uint8_t source[Lanes * 4] = {};
    const ptrdiff_t copyStep = step < 0 ? -sourceBytes : sourceBytes;
    uint8_t* first = step < 0 ? source + (Lanes - 1) * sourceBytes : source;
    // Copied a pixel at a time up to the vector's width: a narrow glyph has a short run in every
    // row, and a copy of a length known only at run time is a library call.
    for (int k = 0; k < Lanes; ++k)
        if (k < n) {
            pixels[k] = d[k];
            std::memcpy(first + k * copyStep, s + k * step, size_t(sourceBytes));
        }
    group(pixels, first, copyStep);
    for (int k = 0; k < Lanes; ++k)
        if (k < n)
            d[k] = pixels[k];
}

// The same for a fill, which has no source.
template <int Lanes, typename P, typename Group>
void forEachFillGroup(P* d, int n, Group group)
{
    int i = 0;
    for (; i + Lanes <= n; i += Lanes)
        group(d + i);
    if (i == n)
        return;
    P pixels[Lanes] = {};
    std::memcpy(pixels, d + i, size_t(n - i) * sizeof(P));
    group(pixels);
    std::memcpy(d + i, pixels, size_t(n - i) * sizeof(P));
}

template <typename V, typename P>
V loadPixels(const P* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename P>
void storePixels(P* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

[[gnu::flatten]] void fill32(uint32_t* d, int n, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Both pixels of a half in b, g, r, a lanes; alpha at weight 0 stays.
    const uint16_t i = uint16_t(255 - a);
    const u16x8 weighted = u16x8 { uint16_t(b * a), uint16_t(g * a), uint16_t(r * a), 0,
                                   uint16_t(b * a), uint16_t(g * a), uint16_t(r * a), 0 };
    const u16x8 inverse = u16x8 { i, i, i, 255, i, i, i, 255 };
    auto group = [&](uint32_t* p) {
        const u32x4 v = loadPixels<u32x4>(p);
        storePixels(p, pack(blendLanes(low(v), weighted, inverse), blendLanes(high(v), weighted, inverse)));
    };
    forEachFillGroup<4>(d, n, group);
}

[[gnu::flatten]] void fill16(uint16_t* d, int n, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    const u16x8 inverse = u16x8 {} + uint16_t(255 - a);
    const u16x8 red = u16x8 {} + uint16_t(r * a), green = u16x8 {} + uint16_t(g * a),
                blue = u16x8 {} + uint16_t(b * a);
    auto group = [&](uint16_t* p) {
        const u16x8 v = loadPixels<u16x8>(p);
        storePixels(p, (v & 0x8000) | mix5(red, (v >> 7) & 0xf8, inverse) << 10 |
                           mix5(green, (v >> 2) & 0xf8, inverse) << 5 | mix5(blue, (v << 3) & 0xf8, inverse));
    };
    forEachFillGroup<8>(d, n, group);
}

[[gnu::flatten]] void image32(uint32_t* d, const uint8_t* source, ptrdiff_t step, int n)
{
    // Eight pixels a step: one look at their alphas serves two vectors.
    byWalk(step, 4, [&](auto tag) {
        forEachGroup<8>(d, source, step, n, 4, [](uint32_t* p, const uint8_t* s, ptrdiff_t st) {
            constexpr Walk walk = decltype(tag)::walk;
            const u32x4 v0 = load4<walk>(s, st), v1 = load4<walk>(s + 4 * st, st);
            const u32x4 a0 = v0 >> 24, a1 = v1 >> 24;
            if (allLanes(a0 | a1, 0))
                return;
            const u32x4 w0 = loadPixels<u32x4>(p), w1 = loadPixels<u32x4>(p + 4);
            if (allLanes(a0 & a1, 0xff)) {
                storePixels(p, (w0 & 0xff000000) | (v0 & 0x00ffffff));
                storePixels(p + 4, (w1 & 0xff000000) | (v1 & 0x00ffffff));
            } else {
                storePixels(p, blendOwn4(w0, v0, a0));
                storePixels(p + 4, blendOwn4(w1, v1, a1));
            }
        });
    });
}

[[gnu::flatten]] void image16(uint16_t* d, const uint8_t* source, ptrdiff_t step, int n)
{
    byWalk(step, 4, [&](auto tag) {
        forEachGroup<8>(d, source, step, n, 4, [](uint16_t* p, const uint8_t* s, ptrdiff_t st) {
            constexpr Walk walk = decltype(tag)::walk;
            const u32x4 lo = load4<walk>(s, st);
            const u32x4 hi = load4<walk>(s + 4 * st, st);
            const u16x8 a = narrow(lo >> 24, hi >> 24);
            if (allZero(u64x2(a)))
                return;
            const u16x8 r = narrow((lo >> 16) & 0xff, (hi >> 16) & 0xff);
            const u16x8 g = narrow((lo >> 8) & 0xff, (hi >> 8) & 0xff);
            const u16x8 b = narrow(lo & 0xff, hi & 0xff);
            const u16x8 w = loadPixels<u16x8>(p);
            if (allEqual(u64x2(a), 0x00ff00ff00ff00ffull))
                storePixels(p, (w & 0x8000) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
            else
                storePixels(p, blend8(w, r, g, b, a));
        });
    });
}

// One run of 8-bit coverage over ARGB8888 words, walked as W says.
template <Walk W>
void maskRun32(uint32_t* d, const uint8_t* source, ptrdiff_t step, int n, uint32_t colour)
{
    forEachGroup<4>(d, source, step, n, 1, [colour](uint32_t* p, const uint8_t* s, ptrdiff_t st) {
        const u8x4 m = loadBytes<W>(s, st, u8x4 { 3, 2, 1, 0 });
        uint32_t word;
        std::memcpy(&word, &m, sizeof word);
        if (word == 0)
            return;
        const u32x4 w = loadPixels<u32x4>(p);
        if (word == 0xffffffffu) {
            storePixels(p, (w & 0xff000000) | colour);
            return;
        }
        // Each weight spread over its pixel's colour lanes by interleaving the bytes with
        // themselves twice (unpacks; a general lane shuffle is a dozen instructions on SSE2).
        const u8x16 bytes = u8x16(u32x4 { word, 0, 0, 0 });
        const u16x8 twice = u16x8(__builtin_shuffle(bytes, bytes, u8x16 { 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                                                         6, 22, 7, 23 }));
        const u32x4 four = u32x4(__builtin_shuffle(twice, twice, u16x8 { 0, 8, 1, 9, 2, 10, 3, 11 }));
        storePixels(p, blend4(w, u32x4 {} + colour, low(four) & colourLanes, high(four) & colourLanes));
    });
}

[[gnu::flatten]] void mask32(uint32_t* d, const uint8_t* source, ptrdiff_t step, int n, uint32_t r, uint32_t g,
                              uint32_t b)
{
    const uint32_t colour = r << 16 | g << 8 | b;
    byWalk(step, 1, [&](auto tag) { maskRun32<decltype(tag)::walk>(d, source, step, n, colour); });
}

[[gnu::flatten]] void maskRows32(uint32_t* d, ptrdiff_t rowStep, const uint8_t* source, ptrdiff_t sourceStride, int n,
                                  int rows, uint32_t r, uint32_t g, uint32_t b)
{
    const uint32_t colour = r << 16 | g << 8 | b;
    for (int j = 0; j < rows; ++j)
        maskRun32<Walk::Forward>(d + j * rowStep, source + j * sourceStride, 1, n, colour);
}

[[gnu::flatten]] void mask16(uint16_t* d, const uint8_t* source, ptrdiff_t step, int n, uint32_t r, uint32_t g,
                              uint32_t b)
{
    const uint16_t colour = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    const u16x8 red = u16x8 {} + uint16_t(r), green = u16x8 {} + uint16_t(g), blue = u16x8 {} + uint16_t(b);
    byWalk(step, 1, [&](auto tag) {
        forEachGroup<8>(d, source, step, n, 1, [&](uint16_t* p, const uint8_t* s, ptrdiff_t st) {
            const u8x8 m = loadBytes<decltype(tag)::walk>(s, st, u8x8 { 7, 6, 5, 4, 3, 2, 1, 0 });
            uint64_t word;
            std::memcpy(&word, &m, sizeof word);
            if (word == 0)
                return;
            const u16x8 w = loadPixels<u16x8>(p);
            if (word == ~uint64_t(0))
                storePixels(p, (w & 0x8000) | colour);
            else
                storePixels(p, blend8(w, red, green, blue, __builtin_convertvector(m, u16x8)));
        });
    });
}

} // namespace

// Constant data only: nothing compiled for the vector unit runs before the processor is asked.
const Table kernels { fill32, fill16, image32, image16, mask32, mask16, maskRows32 };

} // namespace Engine::VectorSpans
