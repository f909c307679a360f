// Images through the framebuffer: unscaled and scaled drawing at the clip's edges, palette
// images and 8-bit palette surfaces, and the outline halo of alpha masks.

#include "RenderSupport.h"
#include "Support.h"

#include <cstdlib>
#include <cstring>

using namespace Engine;
using namespace EngineTest;

namespace {

// A 6 x 4 picture whose every pixel differs, opaque.
const TestImage& pattern()
{
    static const TestImage image = [] {
        std::vector<uint32_t> words;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                words.push_back(0xff000000 | (x * 51) << 16 | (y * 85) << 8 | ((x + y) % 2 ? 0xff : 0x40));
        return argbImage(6, 4, words);
    }();
    return image;
}

uint32_t patternAt(int x, int y)
{
    uint32_t v;
    std::memcpy(&v, pattern().bytes.data() + size_t(y * 6 + x) * 4, 4);
    return v;
}

constexpr unsigned int black = 0xff000000;

// An opaque canvas, so that opaque image pixels arrive unchanged (a drawn pixel keeps the
// destination's alpha).
Canvas<unsigned int> opaqueCanvas(int width, int height)
{
    Canvas<unsigned int> canvas(width, height);
    canvas.pixels.assign(canvas.pixels.size(), black);
    return canvas;
}

} // namespace

TEST(DrawImage, StartsAtTheSourcePositionAndStopsAtTheImageEdge)
{
    Canvas<unsigned int> canvas = opaqueCanvas(10, 10);
    canvas.fb.drawImage(&pattern().image, 4, 1, rect(2, 2, 8, 8));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 5;
            EXPECT_EQ(canvas.at(x, y), inside ? patternAt(x - 2 + 4, y - 2 + 1) : black) << x << "," << y;
        }
}

TEST(DrawImage, ADestinationLeftOfTheClipMovesTheSourceRight)
{
    Canvas<unsigned int> canvas = opaqueCanvas(10, 4);
    canvas.fb.setClipRect(rect(3, 0, 7, 4));
    canvas.fb.drawImage(&pattern().image, 0, 0, rect(1, 0, 6, 4));
    EXPECT_EQ(canvas.at(2, 0), black);
    EXPECT_EQ(canvas.at(3, 0), patternAt(2, 0));
    EXPECT_EQ(canvas.at(6, 3), patternAt(5, 3));
    EXPECT_EQ(canvas.at(7, 3), black);
}

TEST(DrawImage, ANegativeSourcePositionStartsFurtherIntoTheDestination)
{
    Canvas<unsigned int> canvas = opaqueCanvas(10, 6);
    canvas.fb.drawImage(&pattern().image, -2, -1, rect(0, 0, 10, 6));
    EXPECT_EQ(canvas.at(1, 1), black);
    EXPECT_EQ(canvas.at(2, 0), black);
    EXPECT_EQ(canvas.at(2, 1), patternAt(0, 0));
    EXPECT_EQ(canvas.at(7, 4), patternAt(5, 3));
    EXPECT_EQ(canvas.at(8, 4), black);
}

TEST(DrawImage, DrawsNothingOutsideTheImageOrForUnusableRecords)
{
    Canvas<unsigned int> canvas(8, 8);
    canvas.fb.drawImage(&pattern().image, 6, 0, rect(0, 0, 8, 8));
    canvas.fb.drawImage(&pattern().image, 7, 0, rect(0, 0, 8, 8));
    canvas.fb.drawImage(&pattern().image, 0, 4, rect(0, 0, 8, 8));
    canvas.fb.drawImage(nullptr, 0, 0, rect(0, 0, 8, 8));
    Image broken = pattern().image;
    broken.format = 9;
    canvas.fb.drawImage(&broken, 0, 0, rect(0, 0, 8, 8));
    broken = pattern().image;
    broken.byteSize -= 1;
    canvas.fb.drawImage(&broken, 0, 0, rect(0, 0, 8, 8));
    canvas.fb.drawImageScaled(&broken, rect(0, 0, 6, 4), rect(0, 0, 8, 8));
    broken = pattern().image;
    broken.height = -4;
    canvas.fb.drawImage(&broken, 0, 0, rect(0, 0, 8, 8));
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0u);
}

TEST(DrawImage, APaletteSurfaceDrawsNoColourImages)
{
    Canvas<unsigned char> canvas(4, 4);
    canvas.fb.drawImage(&pattern().image, 0, 0, rect(0, 0, 4, 4));
    const TestImage half = argb1555Image(1, 1, { 0xffff });
    canvas.fb.drawImageScaled(&half.image, rect(0, 0, 1, 1), rect(0, 0, 4, 4));
    for (unsigned char p : canvas.pixels)
        ASSERT_EQ(p, 0);
}

TEST(DrawImage, AMaskInATransparentForegroundLeavesTheTarget)
{
    const TestImage mask = maskImage({ "#5", "3#" });
    Canvas<unsigned int> canvas(2, 2);
    canvas.pixels.assign(4, 0xff123456);
    canvas.fb.foreground = 0x00ffffff;
    canvas.fb.setColors(canvas.fb.foreground, 0);
    canvas.fb.drawImage(&mask.image, 0, 0, rect(0, 0, 2, 2));
    canvas.fb.drawImageScaled(&mask.image, rect(0, 0, 2, 2), rect(0, 0, 2, 2));
    for (unsigned int p : canvas.pixels)
        EXPECT_EQ(p, 0xff123456u);
}

// Index 0 is drawn as palette entry 0 unscaled, and left out when scaled (value 0 is empty
// in every format there).
TEST(DrawImage, PaletteIndexZeroIsDrawnUnscaledOnlyAndZeroWordsAreSkippedScaled)
{
    const Color palette[] = { 0xff0000ff, 0xffff0000 };
    const TestImage indices = paletteImage(2, 1, { 0, 1 });
    Canvas<unsigned int> canvas(2, 2);
    canvas.pixels.assign(4, 0xff00ff00);
    canvas.fb.setPalette(palette, 2);
    canvas.fb.drawImage(&indices.image, 0, 0, rect(0, 0, 2, 1));
    canvas.fb.drawImageScaled(&indices.image, rect(0, 0, 2, 1), rect(0, 1, 2, 1));
    EXPECT_EQ(canvas.pixels, (std::vector<unsigned int> { 0xff0000ff, 0xffff0000, 0xff00ff00, 0xffff0000 }));

    const TestImage blackHalf = argb1555Image(2, 1, { 0x0000, 0x7c00 });
    Canvas<unsigned int> other(2, 2);
    other.pixels.assign(4, 0xff00ff00);
    other.fb.drawImage(&blackHalf.image, 0, 0, rect(0, 0, 2, 1));
    other.fb.drawImageScaled(&blackHalf.image, rect(0, 0, 2, 1), rect(0, 1, 2, 1));
    EXPECT_EQ(other.at(0, 0), 0xff007f00u) << "a clear alpha bit is drawn at half";
    EXPECT_EQ(other.at(0, 1), 0xff00ff00u) << "the word 0 is skipped when scaled";
    EXPECT_EQ(other.at(1, 0), other.at(1, 1));
}

TEST(DrawImageScaled, RepeatsAndDropsPixelsNearestNeighbour)
{
    Canvas<unsigned int> canvas = opaqueCanvas(12, 4);
    // Twice as wide, half as high: columns doubled, every other row taken.
    canvas.fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(0, 0, 12, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(canvas.at(x, y), patternAt(x / 2, y * 2)) << x << "," << y;
    EXPECT_EQ(canvas.at(0, 2), black);
}

// Clipping chooses which scaled pixels are drawn, never which source pixel they show.
TEST(DrawImageScaled, TheClipKeepsThePixelsInsideAsTheWholeDrawingHasThem)
{
    Canvas<unsigned int> whole = opaqueCanvas(48, 32);
    whole.fb.drawImageScaled(&pattern().image, rect(1, 0, 5, 4), rect(3, 2, 41, 27));
    for (const Rect clip : { rect(10, 0, 48, 32), rect(0, 9, 48, 32), rect(0, 0, 20, 17), rect(7, 5, 13, 11) }) {
        Canvas<unsigned int> cut = opaqueCanvas(48, 32);
        cut.fb.setClipRect(clip);
        cut.fb.drawImageScaled(&pattern().image, rect(1, 0, 5, 4), rect(3, 2, 41, 27));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                ASSERT_EQ(cut.at(x, y), inside ? whole.at(x, y) : black) << rectText(clip) << " at " << x << "," << y;
            }
    }
}

// Scaled images cut by every edge of the clip, by the image's own edge, magnified and shrunk.
TEST(DrawImageScaled, AtTheEdgesOfTheClip)
{
    Canvas<unsigned int> canvas(48, 32);
    Framebuffer<unsigned int>& fb = canvas.fb;
    clearTo(fb, 0xff202020);
    fb.pushClip(rect(2, 2, 44, 28));
    fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(-7, -5, 18, 12));  // left and top
    fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(38, 22, 18, 12));  // right and bottom
    fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(16, 3, 3, 2));     // shrunk
    fb.drawImageScaled(&pattern().image, rect(2, 1, 10, 10), rect(24, 3, 20, 20)); // past the image
    fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(14, 14, 0, 10));   // nothing
    fb.drawImageScaled(&pattern().image, rect(0, 0, 6, 4), rect(47, 3, 10, 10));   // past the clip
    EXPECT_TRUE(matchesGolden(fb, "scaled-edges"));
}

// An 8-bit surface with two ramps of 16 entries (alphaBits 4): the colours in force pick a
// ramp, masks land on its entries, palette images skip transparent entries.
TEST(PaletteSurface, RampsMasksAndPaletteImages)
{
    static Color palette[40];
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = uint32_t(i * 17);
        palette[i] = 0xff000000 | v << 16 | v << 8 | v;                   // black to white
        palette[16 + i] = 0xff000000 | v << 16 | v << 8 | (255 - v) / 2; // navy to yellow
    }
    palette[32] = 0x00000000; // transparent
    palette[33] = 0xffff0000;
    palette[34] = 0xff00c000;
    const TestImage glyph = maskImage(
        {
            "..3###3..",
            ".#######.",
            "##5...5##",
            "##.....##",
            "#########",
            "##.....##",
            "##.....##",
        },
        4);
    const TestImage tiles = paletteImage(4, 2, { 33, 32, 34, 33, 32, 34, 33, 32 });

    Canvas<unsigned char> canvas(40, 24, 0, 4);
    Framebuffer<unsigned char>& fb = canvas.fb;
    fb.setPalette(palette, 35);
    fb.background = palette[0];
    fb.foreground = palette[15];
    fb.setColors(fb.foreground, fb.background);
    fb.clear();
    fb.drawImage(&glyph.image, 0, 0, rect(1, 1, 9, 7));
    fb.background = palette[16];
    fb.foreground = palette[31];
    fb.setColors(fb.foreground, fb.background);
    fb.fillRect(rect(12, 0, 14, 9));
    fb.drawImage(&glyph.image, 0, 0, rect(14, 1, 9, 7));
    fb.drawImage(&tiles.image, 0, 0, rect(28, 1, 4, 2));
    fb.drawImageScaled(&tiles.image, rect(0, 0, 4, 2), rect(28, 4, 12, 6));
    fb.drawImageScaled(&glyph.image, rect(0, 0, 9, 7), rect(1, 10, 27, 14));
    EXPECT_EQ(canvas.at(4, 2), 15) << "full coverage is the end of the ramp in force";
    EXPECT_EQ(canvas.at(17, 2), 16 + 15);
    EXPECT_EQ(canvas.at(29, 1), 0) << "a transparent palette entry is not drawn";
    EXPECT_TRUE(matchesGolden(fb, "palette-8bit"));
}

TEST(Outline, ASinglePixelGrowsIntoASquareOfTheRadius)
{
    // The dot sits in the middle of a 3 x 3 cell; the halo reaches radius pixels each way.
    const TestImage dot = maskImage({ "...", ".#.", "..." });
    for (int radius = 0; radius <= 5; ++radius) {
        Canvas<unsigned int> canvas(20, 20);
        canvas.fb.background = 0xffffffff;
        canvas.fb.setColors(0, canvas.fb.background);
        canvas.fb.drawImageOutline(&dot.image, 0, 0, rect(8, 8, 3, 3), radius);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = std::abs(x - 9) <= radius && std::abs(y - 9) <= radius;
                ASSERT_EQ(canvas.at(x, y), inside ? 0xffffffffu : 0u) << radius << " at " << x << "," << y;
            }
    }
}

TEST(Outline, OnlyForAlphaMasksAndRadiiUpToFive)
{
    const TestImage dot = maskImage({ "#" });
    Canvas<unsigned int> canvas(20, 20);
    canvas.fb.background = 0xffffffff;
    canvas.fb.setColors(0, canvas.fb.background);
    canvas.fb.drawImageOutline(&dot.image, 0, 0, rect(9, 9, 1, 1), 6);
    canvas.fb.drawImageOutline(&dot.image, 0, 0, rect(9, 9, 1, 1), -1);
    canvas.fb.drawImageOutline(&pattern().image, 0, 0, rect(9, 9, 6, 4), 2);
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0u);
}

// In an atlas the glyph's neighbours beside it and below it do not count; its rows above
// it do, up to the radius.
TEST(Outline, ReadsTheGlyphColumnsAndTheRowsAboveIt)
{
    // Glyph cell: columns 1..3, rows 2..3. (2, 0) lies two rows above it, beyond the radius;
    // (0, 2) and (4, 2) lie beside it, (2, 4) below it.
    const TestImage around = maskImage({
        "..#..",
        ".....",
        "#...#",
        ".....",
        "..#..",
    });
    Canvas<unsigned int> canvas(11, 11);
    canvas.fb.setColors(0, 0xffffffff);
    canvas.fb.drawImageOutline(&around.image, 1, 2, rect(4, 4, 3, 2), 1);
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0u);

    // Glyph cell: columns 1..3, rows 1..2; (2, 0) lies one row above it and counts. Its halo
    // is clipped to the grown rectangle, which starts one row above the destination.
    const TestImage above = maskImage({
        "..#..",
        ".....",
        ".....",
        ".....",
    });
    canvas.fb.drawImageOutline(&above.image, 1, 1, rect(4, 4, 3, 2), 1);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool inside = y >= 3 && y <= 4 && x >= 4 && x <= 6;
            EXPECT_EQ(canvas.at(x, y) == 0, !inside) << x << "," << y;
        }
}

// Halos of radius 0 to 5 around a small glyph, the glyph drawn over each.
TEST(Outline, HaloRadii)
{
    const TestImage glyph = maskImage({
        "#####",
        "#....",
        "####.",
        "#....",
        "#....",
        "#....",
    });
    Canvas<unsigned int> canvas(96, 20);
    Framebuffer<unsigned int>& fb = canvas.fb;
    clearTo(fb, 0xff102040);
    for (int radius = 0; radius <= 5; ++radius) {
        const Rect at = rect(5 + radius * 15, 7, 5, 6);
        fb.background = 0xffffc000;
        fb.setColors(0xff000000, fb.background);
        fb.drawImageOutline(&glyph.image, 0, 0, at, radius);
        fb.foreground = 0xff000000;
        fb.setColors(fb.foreground, fb.background);
        fb.drawImage(&glyph.image, 0, 0, at);
    }
    EXPECT_TRUE(matchesGolden(fb, "outline-halo"));
}
