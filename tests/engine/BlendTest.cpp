// Blending per pixel format: every source, destination and alpha of a table through the
// renderer, next to the formula computed here in the plainest way.

#include "RenderSupport.h"

#include <functional>

using namespace Engine;
using namespace EngineTest;

namespace {

// The ends of the range, its middle, and 7 and 8, the two sides of the first 5-bit step: 7 >> 3 is
// 0, 8 >> 3 is 1.
const uint32_t channelValues[] = { 0, 1, 7, 8, 127, 128, 200, 254, 255 };
// 127 and 128 lie on either side of the point where the ARGB1555 test below sets the alpha bit.
const uint32_t alphaValues[] = { 0, 1, 2, 127, 128, 129, 254, 255 };

struct Rgb {
    uint32_t r, g, b;
};

// Three channels that differ from one value, so a channel mixed up with another shows.
Rgb spread(uint32_t v) { return { v, 255 - v, (v * 7) & 0xff }; }

uint32_t word32(uint32_t a, Rgb c) { return a << 24 | c.r << 16 | c.g << 8 | c.b; }
// Each channel loses its low three bits, so 200 becomes 25 and 255 becomes 31. White with the
// alpha bit is 0xffff, without it 0x7fff.
uint16_t word16(bool alphaBit, Rgb c)
{
    return uint16_t((alphaBit ? 0x8000 : 0) | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
}

// The formulas: the 8-bit mix divided by 255, the 5-bit one by 2040, both truncating.
uint32_t mix8(uint32_t s, uint32_t d, uint32_t a) { return (a * s + (255 - a) * d) / 255; }
// 2040 is 255 * 8: one division removes the alpha weight and reduces eight bits to five. For s =
// 200 on d = 0 at a = 128, 25600 / 2040 gives 12.
uint32_t mix5(uint32_t s, uint32_t d, uint32_t a) { return (a * s + (255 - a) * d) / 2040; }

// Only the colour channels are mixed; the destination keeps its alpha byte whatever the source's
// alpha is. The weights add up to 255, so a mixed channel never exceeds 255 and cannot spill into
// its neighbour.
uint32_t blended32(uint32_t dst, Rgb s, uint32_t a)
{
    return (dst & 0xff000000) | mix8(s.r, (dst >> 16) & 0xff, a) << 16 | mix8(s.g, (dst >> 8) & 0xff, a) << 8 |
           mix8(s.b, dst & 0xff, a);
}

uint16_t blended16(uint16_t dst, Rgb s, uint32_t a)
{
    // Destination channels are widened by a plain shift, so 31 becomes 248 and not 255. At a = 0
    // the mix then returns exactly the old channel: 255 * 248 / 2040 is 31.
    const uint32_t dr = ((dst >> 10) & 31) << 3, dg = ((dst >> 5) & 31) << 3, db = (dst & 31) << 3;
    return uint16_t((dst & 0x8000) | mix5(s.r, dr, a) << 10 | mix5(s.g, dg, a) << 5 | mix5(s.b, db, a));
}

Rgb channels1555(uint16_t v) { return { ((v >> 10) & 31u) << 3, ((v >> 5) & 31u) << 3, (v & 31u) << 3 }; }

template <typename Body>
void forEachCase(Body body)
{
    // This makes 9 * 9 * 8 = 648 cases. An ASSERT in the body returns only from that one call, so
    // the remaining cases still run after a failure.
    for (uint32_t s : channelValues)
        for (uint32_t d : channelValues)
            for (uint32_t a : alphaValues)
                body(s, d, a);
}

// Callers name T explicitly, since it cannot be deduced from a lambda passed for the std::function
// parameter.
template <typename T>
T drawOnto(T destination, const std::function<void(Framebuffer<T>&)>& draw)
{
    Canvas<T> canvas(1, 1);
    canvas.pixels[0] = destination;
    draw(canvas.fb);
    return canvas.pixels[0];
}

} // namespace

TEST(Blend, FillOn32Bits)
{
    forEachCase([](uint32_t s, uint32_t d, uint32_t a) {
        // The destination's alpha varies with s and d, so a blend that overwrites it instead of
        // keeping it is noticed.
        const uint32_t dst = word32((s + d) & 0xff, spread(d));
        const uint32_t colour = word32(a, spread(s));
        // An opaque fill stores the whole colour, alpha included, which the blend formula would
        // not do. With s = d = 1 the destination's alpha is 2: a = 255 turns it into 255, while a
        // = 254 leaves it at 2.
        const uint32_t expected = a == 255 ? colour : a == 0 ? dst : blended32(dst, spread(s), a);
        const uint32_t got = drawOnto<unsigned int>(dst, [&](auto& fb) {
            fb.background = colour;
            fb.fillRect(rect(0, 0, 1, 1));
        });
        ASSERT_EQ(got, expected) << std::hex << "colour " << colour << " on " << dst;
    });
}

TEST(Blend, FillOn16Bits)
{
    forEachCase([](uint32_t s, uint32_t d, uint32_t a) {
        const uint16_t dst = word16((s ^ d) & 1, spread(d));
        const uint32_t colour = word32(a, spread(s));
        // Only a fully opaque fill sets the alpha bit. At a = 254 the channels are mixed and the
        // destination's bit stays as it was.
        const uint16_t expected = a == 255 ? word16(true, spread(s)) : a == 0 ? dst : blended16(dst, spread(s), a);
        const uint16_t got = drawOnto<unsigned short>(dst, [&](auto& fb) {
            fb.background = colour;
            fb.fillRect(rect(0, 0, 1, 1));
        });
        ASSERT_EQ(got, expected) << std::hex << "colour " << colour << " on " << dst;
    });
}

TEST(Blend, Argb8888ImageOn32And16Bits)
{
    forEachCase([](uint32_t s, uint32_t d, uint32_t a) {
        const uint32_t source = word32(a, spread(s));
        const TestImage image = argbImage(1, 1, { source });
        auto draw = [&](auto& fb) { fb.drawImage(&image.image, 0, 0, rect(0, 0, 1, 1)); };

        const uint32_t dst32 = word32((s + d) & 0xff, spread(d));
        // Unlike a fill, an image pixel with alpha 255 gets no special case: its channels replace
        // the destination's, but the destination's alpha byte stays.
        ASSERT_EQ(drawOnto<unsigned int>(dst32, draw), a == 0 ? dst32 : blended32(dst32, spread(s), a))
            << std::hex << source << " on " << dst32;

        const uint16_t dst16 = word16((s ^ d) & 1, spread(d));
        ASSERT_EQ(drawOnto<unsigned short>(dst16, draw), a == 0 ? dst16 : blended16(dst16, spread(s), a))
            << std::hex << source << " on " << dst16;
    });
}

// An ARGB1555 pixel with its alpha bit replaces the channels, one without it is drawn at half.
TEST(Blend, Argb1555ImageOn32And16Bits)
{
    forEachCase([](uint32_t s, uint32_t d, uint32_t a) {
        // The table's alpha is reduced to one bit here: 128, 129, 254 and 255 give an opaque
        // pixel, while 0, 1, 2 and 127 give one drawn at half.
        const bool opaque = a >= 128;
        const uint16_t source = word16(opaque, spread(s));
        // The expectation starts from the channels as the 16-bit pixel holds them, not from the
        // original ones: 255 was stored as 31 and comes back as 248.
        const Rgb s8 = channels1555(source);
        const TestImage image = argb1555Image(1, 1, { source });
        auto draw = [&](auto& fb) { fb.drawImage(&image.image, 0, 0, rect(0, 0, 1, 1)); };

        const uint32_t dst32 = word32((s + d) & 0xff, spread(d));
        // Half means the weights 128 and 127, which add up to 255. A source channel of 248 on
        // black gives 128 * 248 / 255 = 124. In both branches the destination's alpha byte is
        // kept.
        const uint32_t expected32 = opaque ? (dst32 & 0xff000000) | s8.r << 16 | s8.g << 8 | s8.b
                                           : (dst32 & 0xff000000) | (128 * s8.r + 127 * ((dst32 >> 16) & 0xff)) / 255 << 16 |
                                                 (128 * s8.g + 127 * ((dst32 >> 8) & 0xff)) / 255 << 8 |
                                                 (128 * s8.b + 127 * (dst32 & 0xff)) / 255;
        ASSERT_EQ(drawOnto<unsigned int>(dst32, draw), expected32) << std::hex << source << " on " << dst32;

        const uint16_t dst16 = word16((s ^ d) & 1, spread(d));
        const uint16_t expected16 = opaque ? uint16_t((dst16 & 0x8000) | (source & 0x7fff)) : blended16(dst16, s8, 128);
        ASSERT_EQ(drawOnto<unsigned short>(dst16, draw), expected16) << std::hex << source << " on " << dst16;
    });
}

// Mask coverage m of alphaBits bits weighs the foreground: k = m * 255 / (2^alphaBits - 1).
TEST(Blend, AlphaMaskOn32And16Bits)
{
    for (int bits : { 8, 4, 1 }) {
        const uint32_t full = (1u << bits) - 1;
        // Steps of 17 take the 8-bit mask through 16 levels from 0 to 255, ending exactly on 255.
        // The narrower masks run through every value they can hold.
        for (uint32_t m = 0; m <= full; m += bits == 8 ? 17 : 1)
            for (uint32_t d : channelValues)
                for (uint32_t fa : { 0u, 1u, 128u, 255u }) {
                    // For 4 bits, m = 8 gives 8 * 255 / 15 = 136. For 1 bit, the only weights are
                    // 0 and 255.
                    const uint32_t k = m * 255 / full;
                    const uint8_t coverage = uint8_t(m);
                    // The mask points at the local coverage byte, which must live until both draws
                    // are done. The value is stored unshifted, so for 4 bits and 1 bit the pixel
                    // is expected in the byte's low bits.
                    const Image mask { 1, 1, 1, Image::AlphaMask, &coverage };
                    const uint32_t fg = word32(fa, spread(200));
                    auto draw = [&](auto& fb) {
                        fb.foreground = fg;
                        fb.setColors(fg, 0);
                        fb.drawImage(&mask, 0, 0, rect(0, 0, 1, 1));
                    };
                    const uint32_t dst32 = word32(0x40, spread(d));
                    std::vector<unsigned int> buffer32 { dst32 };
                    // The framebuffer is built directly because the mask's bit depth is one of its
                    // constructor arguments. It draws into the vector's memory, which is read back
                    // afterwards.
                    Framebuffer<unsigned int> fb32(1, 1, bits, buffer32.data());
                    draw(fb32);
                    // The foreground's alpha acts only as a switch: 0 draws nothing, while 1, 128
                    // and 255 all give the same result, weighted by the coverage alone.
                    ASSERT_EQ(buffer32[0], fa == 0 ? dst32 : blended32(dst32, spread(200), k))
                        << bits << " bits, m " << m << " on " << std::hex << dst32;

                    const uint16_t dst16 = word16(d & 1, spread(d));
                    std::vector<unsigned short> buffer16 { dst16 };
                    Framebuffer<unsigned short> fb16(1, 1, bits, buffer16.data());
                    draw(fb16);
                    ASSERT_EQ(buffer16[0], fa == 0 ? dst16 : blended16(dst16, spread(200), k))
                        << bits << " bits, m " << m << " on " << std::hex << dst16;
                }
    }
}

// Palette images write the entry (its low half on 16 bits, its index on 8 bits when the
// entry is not transparent); indices past the palette draw nothing.
TEST(Blend, PaletteImageOnEveryPixelType)
{
    // Three entries for four pixels: index 3 is the one past the end. The entries differ in alpha
    // to show that they are copied and not blended.
    const Color palette[] = { 0x00000000, 0x80123456, 0xffabcdef };
    const TestImage image = paletteImage(4, 1, { 0, 1, 2, 3 });
    auto draw = [&](auto& fb) {
        fb.setPalette(palette, 3);
        fb.drawImage(&image.image, 0, 0, rect(0, 0, 4, 1));
    };
    Canvas<unsigned int> c32(4, 1);
    // The prefilled value tells a skipped pixel from one that was written: the transparent entry
    // leaves 0 here, while the index past the palette leaves 0x11111111.
    c32.pixels.assign(4, 0x11111111);
    draw(c32.fb);
    EXPECT_EQ(c32.pixels, (std::vector<unsigned int> { 0x00000000, 0x80123456, 0xffabcdef, 0x11111111 }));
    Canvas<unsigned short> c16(4, 1);
    c16.pixels.assign(4, 0x1111);
    draw(c16.fb);
    EXPECT_EQ(c16.pixels, (std::vector<unsigned short> { 0x0000, 0x3456, 0xcdef, 0x1111 }));
    Canvas<unsigned char> c8(4, 1);
    c8.pixels.assign(4, 9);
    draw(c8.fb);
    // The transparent entry is skipped on this pixel type, so the first pixel keeps its 9, whereas
    // the two wider types store a 0 there.
    EXPECT_EQ(c8.pixels, (std::vector<unsigned char> { 9, 1, 2, 9 }));
}

// What the arcs write: coverage k weighs the foreground channels with rounding up, and the
// pixel takes the foreground's alpha.
TEST(Blend, ArcCoverageOn32And16Bits)
{
    // A one-pixel pie of radius 1 covers only its centre pixel, fully.
    for (uint32_t d : channelValues) {
        // The foreground's alpha of 0x7f differs from the destination's 0xff, so the centre pixel
        // shows which of the two was kept.
        const uint32_t fg = word32(0x7f, spread(100));
        Painter::Arc arc { 0, 1 };
        Canvas<unsigned int> c32(3, 3);
        c32.pixels.assign(9, word32(0xff, spread(d)));
        c32.fb.setColors(fg, 0);
        c32.fb.drawArc(&arc, 1, 1, 0, 3600);
        EXPECT_EQ(c32.at(1, 1), fg) << d;
        // The corner has to keep its old value, so a pie that spreads beyond its centre pixel is
        // noticed.
        EXPECT_EQ(c32.at(0, 0), word32(0xff, spread(d)));

        Canvas<unsigned short> c16(3, 3);
        c16.pixels.assign(9, word16(true, spread(d)));
        c16.fb.setColors(fg, 0);
        c16.fb.drawArc(&arc, 1, 1, 0, 3600);
        EXPECT_EQ(c16.at(1, 1), word16(false, spread(100))) << "alpha bit only for an opaque foreground";
    }
}
