// The framebuffer renderer's surface: rotation and addressing, the clip, clears and fills,
// blits between surfaces and the surfaces it creates.

#include "RenderSupport.h"

#include <memory>

using namespace Engine;
using namespace EngineTest;

namespace {

// The fixture is empty: a test in this suite builds its own canvases, so no state passes between
// them. A test declared with TYPED_TEST runs once for each type in PixelTypes, and tells the
// 32-bit, 16-bit and palette surfaces apart by sizeof(T).
template <typename T>
class Surfaces : public ::testing::Test {};
using PixelTypes = ::testing::Types<unsigned int, unsigned short, unsigned char>;
TYPED_TEST_SUITE(Surfaces, PixelTypes);

// Colours that keep n (below 256) through every pixel type: blue holds its low five bits and
// green the rest, so the ARGB1555 word is 0x8000 | n, and entry n of the palette is it.
Color numbered(unsigned n) { return 0xff000000u | (n >> 5) << 11 | (n & 31) << 3; }

// Entry n is numbered(n), so on an 8-bit surface the palette index written for that colour is n
// itself. The vector is static because a framebuffer holds on to the palette pointer it is given
// and does not copy the entries.
const std::vector<Color>& numberedPalette()
{
    static const std::vector<Color> palette = [] {
        std::vector<Color> p;
        for (unsigned n = 0; n < 256; ++n)
            p.push_back(numbered(n));
        return p;
    }();
    return palette;
}

// Writes n into one logical pixel and returns the word that it must become.
template <typename T>
T mark(Canvas<T>& canvas, int x, int y, unsigned n)
{
    // The palette goes in before setColors, which has to find the background among its entries on
    // an 8-bit surface.
    canvas.fb.setPalette(numberedPalette().data(), 256);
    canvas.fb.background = numbered(n);
    canvas.fb.setColors(0, canvas.fb.background);
    canvas.fb.clearRect(rect(x, y, 1, 1));
    // For n = 37 the colour is 0xff000828: green 0x08 carries 37 >> 5 = 1 and blue 0x28 carries 37
    // & 31 = 5. The 32-bit word is that colour, the 16-bit word is 0x8000 | 1 << 5 | 5 = 0x8025,
    // and the 8-bit word is 37.
    return sizeof(T) == 4 ? T(numbered(n)) : sizeof(T) == 2 ? T(0x8000 | n) : T(n);
}

} // namespace

TEST(Rotation, SwapsTheLogicalSizeAndMovesTheOrigin)
{
    std::vector<unsigned int> pixels(480 * 800);
    Framebuffer<unsigned int> fb(480, 800, 8, pixels.data(), 1);
    EXPECT_EQ(fb.width(), 800);
    EXPECT_EQ(fb.height(), 480);
    // Rotation 1 puts logical (x, y) at physical (y, height - 1 - x). The logical origin is
    // therefore the first pixel of the last physical row, 799 rows of 480 pixels into the buffer.
    EXPECT_EQ(fb.address(0, 0).pixel, &pixels[799 * 480 + 0]);
    EXPECT_EQ(fb.clipRect(), rect(0, 0, 800, 480));
}

TEST(Rotation, AcceptsOnlyMultiplesOfNinetyDegrees)
{
    unsigned int pixel = 0;
    // One framebuffer serves all the cases, so their order matters: a refused angle must leave the
    // rotation of the case before it. 45 keeps the 3 that -90 set, and 91 keeps the 2 that 180
    // set. Accepted angles are reduced to a full turn first, as 450 = 360 + 90 gives 1.
    Framebuffer<unsigned int> fb(1, 1, 8, &pixel);
    const struct {
        int degrees;
        bool accepted;
        int rotation;
    } cases[] = {
        { -90, true, 3 }, { 45, false, 3 }, { 450, true, 1 }, { -720, true, 0 }, { 180, true, 2 }, { 91, false, 2 },
        { 270, true, 3 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fb.setRotation(c.degrees), c.accepted) << c.degrees;
        EXPECT_EQ(fb.rotation(), c.rotation) << c.degrees;
    }
}

// Every logical point lands where the rotation table puts it, in every pixel type: one
// addressing routine serves all operations.
TYPED_TEST(Surfaces, LogicalPointsLandOnTheRotatedPhysicalPixels)
{
    using T = TypeParam;
    // Unequal sides make a mix-up of width and height visible. The 35 pixels keep n between 1 and
    // 35: inside the range that numbered() can carry, and never 0, the word of an untouched pixel.
    constexpr int W = 7, H = 5;
    for (int rotation = 0; rotation < 4; ++rotation) {
        Canvas<T> canvas(W, H, rotation);
        const int lw = canvas.fb.width(), lh = canvas.fb.height();
        unsigned n = 1;
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x, ++n) {
                const T value = mark(canvas, x, y, n);
                int px = x, py = y;
                switch (rotation) {
                case 1:
                    // With W = 7 and H = 5 the logical surface is 5 wide and 7 high. Logical (0,
                    // 0) lands on physical (0, 4) and logical (4, 6) on (6, 0).
                    px = y, py = H - 1 - x;
                    break;
                case 2:
                    px = W - 1 - x, py = H - 1 - y;
                    break;
                case 3:
                    // The opposite quarter turn: logical (0, 0) lands on physical (6, 0) and
                    // logical (4, 6) on (0, 4).
                    px = W - 1 - y, py = x;
                    break;
                }
                ASSERT_EQ(canvas.at(px, py), value) << "rotation " << rotation << " at " << x << "," << y;
            }
    }
}

// A scene drawn in logical coordinates: fills, a colour image and a mask, clipped at the edge.
static void drawScene(Framebuffer<unsigned int>& fb)
{
    // The picture has no symmetry, so a turned or mirrored copy cannot pass for the right one. It
    // also mixes opaque, half transparent and fully transparent pixels, which brings blending into
    // the scene.
    static const TestImage arrow = argbImage(5, 4,
                                             {
                                                 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 0xff00ff00, //
                                                 0xffff0000, 0x80ffffff, 0x00000000, 0xff00ff00, 0xff00ff00, //
                                                 0xffff0000, 0x00000000, 0xff00ff00, 0xff00ff00, 0xff00ff00, //
                                                 0xff0000ff, 0xff00ff00, 0xff00ff00, 0xff00ff00, 0xff0000ff, //
                                             });
    static const TestImage letter = maskImage({
        "####",
        "#...",
        "###.",
        "#...",
        "#...",
    });
    clearTo(fb, 0xff202020);
    fb.background = 0xffffff00;
    fb.fillRect(rect(0, 0, 3, 2));
    fb.drawImage(&arrow.image, 0, 0, rect(4, 1, 5, 4));
    fb.foreground = 0xff40c0ff;
    fb.setColors(fb.foreground, fb.background);
    fb.drawImage(&letter.image, 0, 0, rect(10, 2, 4, 5));
    // Cut off by the logical right and bottom edges.
    fb.drawImage(&arrow.image, 0, 0, rect(fb.width() - 3, fb.height() - 2, 5, 4));
}

TEST(Rotation, FourRotationsOfAKnownScene)
{
    constexpr int W = 24, H = 16;
    Canvas<unsigned int> upright(W, H);
    drawScene(upright.fb);
    for (int rotation = 0; rotation < 4; ++rotation) {
        // Odd rotations swap the physical sides, so the logical surface is 24 by 16 in all four
        // cases and the scene is clipped at the same places.
        Canvas<unsigned int> canvas(rotation & 1 ? H : W, rotation & 1 ? W : H, rotation);
        drawScene(canvas.fb);
        // The same picture in logical coordinates as the unrotated one.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(canvas.logical(x, y), upright.at(x, y)) << rotation << " at " << x << "," << y;
        EXPECT_TRUE(matchesGolden(canvas.fb, "rotate-" + std::to_string(rotation * 90)));
    }
}

TEST(Clear, WithoutPushedClipsFillsTheWholeBufferWhateverTheClip)
{
    Canvas<unsigned int> canvas(6, 4);
    // setClipRect changes the clip without pushing one, and clear() looks at the pushed clips
    // only. The half transparent colour also shows that clear() stores the word as it is and does
    // not blend it.
    canvas.fb.setClipRect(rect(1, 1, 2, 2));
    canvas.fb.background = 0x80123456;
    canvas.fb.setColors(0, canvas.fb.background);
    canvas.fb.clear();
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0x80123456u);
}

TYPED_TEST(Surfaces, ClearWithPushedClipsFillsOnlyTheTopClip)
{
    using T = TypeParam;
    Canvas<T> canvas(6, 4);
    const Color colour = 0xff0000ff;
    Color palette[] = { 0xff000000, colour };
    canvas.fb.setPalette(palette, 2);
    canvas.fb.pushClip(rect(1, 0, 4, 4));
    // A pushed clip is cut to the one below it. Columns 1 to 4 and rows 0 to 3, met by columns 0
    // to 2 and rows 1 to 2, leave columns 1 to 2 and rows 1 to 2.
    canvas.fb.pushClip(rect(0, 1, 3, 2));
    canvas.fb.background = colour;
    canvas.fb.setColors(0, colour);
    canvas.fb.clear();
    // Opaque blue is the alpha bit 0x8000 plus a full five-bit blue of 0x1f in 16 bits, and entry
    // 1 of the two-colour palette in 8 bits.
    const T word = sizeof(T) == 4 ? T(colour) : sizeof(T) == 2 ? T(0x801f) : T(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.at(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? word : T(0)) << x << "," << y;
}

TEST(Fill, BlendsByTheBackgroundAlphaWhileClearRectWritesTheWord)
{
    Canvas<unsigned int> canvas(2, 1);
    canvas.pixels = { 0xff000000, 0xff000000 };
    canvas.fb.background = 0x80ffffff;
    canvas.fb.setColors(0, canvas.fb.background);
    canvas.fb.fillRect(rect(0, 0, 1, 1));
    canvas.fb.clearRect(rect(1, 0, 1, 1));
    // White at alpha 128 over black gives (128 * 255 + 127 * 0) / 255 = 128, or 0x80, in each
    // colour channel, and the pixel stays opaque. The cleared pixel beside it keeps the alpha of
    // the colour instead.
    EXPECT_EQ(canvas.at(0, 0), 0xff808080u);
    EXPECT_EQ(canvas.at(1, 0), 0x80ffffffu);
}

TEST(Fill, ClipsToTheClipRectangle)
{
    Canvas<unsigned int> canvas(8, 8);
    canvas.fb.setClipRect(rect(2, 2, 4, 4));
    canvas.fb.background = 0xffffffff;
    // The rectangle begins left of the surface and ends far beyond it. Cut to the clip, it keeps
    // columns 2 to 5 and rows 4 to 5.
    canvas.fb.fill(rect(-5, 4, 100, 100), true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.at(x, y), (x >= 2 && x < 6 && y >= 4 && y < 6) ? 0xffffffffu : 0u) << x << "," << y;
}

// A clip set before the rotation changes is kept, but never lets drawing leave the surface.
TEST(Fill, AClipOfTheOldRotationStaysInsideTheSurface)
{
    // The 16 words after the 4 by 8 surface are a guard: a write past its end changes them and the
    // loop below sees it.
    std::vector<unsigned int> pixels(4 * 8 + 16, 0);
    Framebuffer<unsigned int> fb(4, 8, 8, pixels.data());
    ASSERT_TRUE(fb.setRotation(90));
    EXPECT_EQ(fb.clipRect(), rect(0, 0, 4, 8));
    fb.background = 0xffffffff;
    fb.fill(rect(0, 0, 8, 8), false);
    // After the turn the surface is 8 by 4 logically and the old clip 4 by 8, so columns 0 to 3
    // and rows 0 to 3 remain. Logical x goes to physical row 7 - x, hence rows 4 to 7, which are
    // words 16 to 31.
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], i >= 16 && i < 32 ? 0xffffffffu : 0u) << i;
}

TEST(Fill, SixteenBitFillBlendsInFiveBitChannelsAndKeepsTheAlphaBit)
{
    Canvas<unsigned short> canvas(2, 1);
    // Opaque black, and white with its alpha bit clear. Two different alpha bits show that the
    // blend keeps the bit of the destination and does not take one from the colour.
    canvas.pixels = { 0x8000, 0x7fff };
    canvas.fb.background = 0x80ffffff;
    canvas.fb.fillRect(rect(0, 0, 2, 1));
    // (128 * 255 + 127 * 0) / 2040 = 16; (128 * 255 + 127 * 248) / 2040 = 31.
    EXPECT_EQ(canvas.at(0, 0), 0x8000 | 16 << 10 | 16 << 5 | 16);
    EXPECT_EQ(canvas.at(1, 0), 0x7fff);
    canvas.fb.fill(rect(0, 0, 1, 1), false);
    EXPECT_EQ(canvas.at(0, 0), 0x7fff) << "unblended: the colour without its alpha bit";
}

TEST(Fill, PaletteSurfaceSkipsATransparentBackgroundOnlyWhenBlending)
{
    Canvas<unsigned char> canvas(2, 1);
    const Color palette[] = { 0xff000000, 0x00ffffff, 0xffffffff };
    canvas.fb.setPalette(palette, 3);
    canvas.fb.background = 0x00ffffff;
    // setColors resolves the background to entry 1, the transparent white. The blending fill then
    // leaves the pixels at 0, while clearRect stores the index whatever the alpha of its entry.
    canvas.fb.setColors(0, canvas.fb.background);
    canvas.fb.fillRect(rect(0, 0, 2, 1));
    EXPECT_EQ(canvas.at(0, 0), 0);
    canvas.fb.clearRect(rect(0, 0, 1, 1));
    EXPECT_EQ(canvas.at(0, 0), 1);
    EXPECT_EQ(canvas.at(1, 0), 0);
}

// The scan of an 8-bit palette for the colours in force finds the ramp of 2^alphaBits
// entries that runs from the background to the foreground.
TEST(Palette, ColoursSelectTheRampFromBackgroundToForeground)
{
    const Color black = 0xff000000, white = 0xffffffff, red = 0xffff0000;
    // With two alpha bits a ramp has four entries, its foreground three after its background.
    // Entries 1 to 4 run from black to white and entries 6 to 9 from black to red. For red on
    // black the scan must pass entry 1, because entry 4 is white.
    const Color palette[] = { white, black, 0xff555555, 0xffaaaaaa, white, red, black, 0xff550000, 0xffaa0000, red };
    struct Case {
        int alphaBits;
        Color foreground, background;
        int foregroundIndex, backgroundIndex;
    } cases[] = {
        { 2, white, black, 4, 1 },   // the first ramp black..white
        { 2, red, black, 9, 6 },     // the ramp black..red, past a stray black
        { 0, white, black, 0, 1 },   // without ramps the first background ends the scan
        { 2, 0xff123456, black, 0, 6 }, // a colour not in the palette gives index 0
    };
    for (const Case& c : cases) {
        Canvas<unsigned char> canvas(1, 1, 0, c.alphaBits);
        canvas.fb.setPalette(palette, 10);
        canvas.fb.foreground = c.foreground;
        canvas.fb.background = c.background;
        canvas.fb.setColors(c.foreground, c.background);
        canvas.fb.clearRect(rect(0, 0, 1, 1));
        EXPECT_EQ(canvas.at(0, 0), c.backgroundIndex) << c.alphaBits << " " << std::hex << c.foreground;
        // A full-coverage mask pixel is drawn as the background index plus the coverage.
        const TestImage dot = maskImage({ "#" }, c.alphaBits > 0 ? c.alphaBits : 1);
        canvas.fb.drawImage(&dot.image, 0, 0, rect(0, 0, 1, 1));
        // Two alpha bits give a full coverage of 3, so white on black draws 1 + 3 = 4, the white
        // end of its ramp. Without alpha bits the mask has one bit and the pixel becomes 1 + 1 =
        // 2. The foreground missing from the palette still draws 6 + 3 = 9.
        EXPECT_EQ(canvas.at(0, 0), c.backgroundIndex + (c.alphaBits > 0 ? (1 << c.alphaBits) - 1 : 1));
    }
}

TYPED_TEST(Surfaces, SurfaceImageDescribesThePhysicalBuffer)
{
    using T = TypeParam;
    // The quarter turn makes the logical size 3 by 5, so the 5 by 3 expected below can only be the
    // physical one.
    Canvas<T> canvas(5, 3, 1);
    Image image;
    canvas.fb.surfaceImage(image);
    EXPECT_EQ(image.byteSize, 5u * 3u * sizeof(T));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.format, sizeof(T) == 4 ? 1 : sizeof(T) == 2 ? 3 : 0);
    EXPECT_EQ(image.pixels, reinterpret_cast<const uint8_t*>(canvas.pixels.data()));
}

TYPED_TEST(Surfaces, OffscreenPaintersAndSurfacesHaveBuffersOfTheirOwn)
{
    using T = TypeParam;
    const Color palette[] = { 0xff000000, 0xffffffff };
    Canvas<T> canvas(6, 4, 3, 4);
    canvas.fb.setPalette(palette, 2);
    // The caller owns the painter that createOffscreen returns. It takes over the size, rotation,
    // alpha bits and palette pointer of the screen, but not its pixels.
    std::unique_ptr<Painter> offscreen(canvas.fb.createOffscreen());
    auto* fb = dynamic_cast<Framebuffer<T>*>(offscreen.get());
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->physWidth(), 6);
    EXPECT_EQ(fb->physHeight(), 4);
    EXPECT_EQ(fb->rotation(), 3);
    EXPECT_EQ(fb->alphaBits(), 4);
    EXPECT_EQ(fb->palette(), palette);
    EXPECT_NE(fb->buffer(), canvas.pixels.data());
    fb->background = palette[1];
    fb->setColors(0, fb->background);
    fb->clear();
    for (T p : canvas.pixels)
        EXPECT_EQ(p, T(0)) << "the offscreen buffer is not the screen's";

    // The size passed in is physical; the surface inherits rotation 3 and so reports its sides
    // swapped.
    std::unique_ptr<Surface> surface(canvas.fb.createSurface(10, 2));
    EXPECT_EQ(surface->width(), 2) << "logical width of a surface rotated by 270 degrees";
    EXPECT_EQ(surface->height(), 10);
    auto* surfaceFb = dynamic_cast<Framebuffer<T>*>(surface->painter());
    ASSERT_NE(surfaceFb, nullptr);
    EXPECT_EQ(surfaceFb->physWidth(), 10);
    EXPECT_EQ(surfaceFb->alphaBits(), 4);
}

TEST(Copy, SharesTheBufferAndCopiesTheClipStack)
{
    Canvas<unsigned int> canvas(4, 4);
    canvas.fb.pushClip(rect(1, 1, 2, 2));
    Framebuffer<unsigned int> copy(canvas.fb);
    EXPECT_EQ(copy.buffer(), canvas.pixels.data());
    ASSERT_EQ(copy.clipStack().size(), 1u);
    // The copy's only pushed clip goes, which brings its clip back to the whole surface. The
    // original must keep its own, so the two stacks cannot be shared.
    copy.popClip();
    EXPECT_EQ(canvas.fb.clipStack().size(), 1u);
    EXPECT_EQ(copy.clipRect(), rect(0, 0, 4, 4));

    std::vector<unsigned int> other(16, 0);
    // Only the copy is pointed at the new buffer: the fill must reach the last word of other and
    // leave the canvas untouched.
    copy.setBuffer(other.data());
    copy.background = 0xff00ff00;
    copy.fill(rect(0, 0, 4, 4), false);
    EXPECT_EQ(other[15], 0xff00ff00u);
    EXPECT_EQ(canvas.pixels[15], 0u);
}

TEST(Copy, AnOffscreenCopyKeepsItsBufferAliveAfterTheOriginalGoes)
{
    Canvas<unsigned int> canvas(4, 4);
    auto* offscreen = static_cast<Framebuffer<unsigned int>*>(canvas.fb.createOffscreen());
    Framebuffer<unsigned int> copy(*offscreen);
    // The original is deleted before the copy draws, so the copy must hold a share in the buffer
    // and not just its address.
    delete offscreen;
    copy.background = 0xffffffff;
    copy.fill(rect(0, 0, 4, 4), false);
    EXPECT_EQ(copy.buffer()[15], 0xffffffffu);
}

// Blits copy the words of another surface unchanged, alpha included, and follow the
// destination's rotation.
TYPED_TEST(Surfaces, BlitCopiesWordsIntoTheRotatedDestination)
{
    using T = TypeParam;
    Canvas<T> source(4, 3);
    // The words run from 1 to 12, so each one names its source pixel and 0 means that nothing was
    // copied.
    for (size_t i = 0; i < source.pixels.size(); ++i)
        source.pixels[i] = T(i + 1);
    Image image;
    source.fb.surfaceImage(image);
    for (int rotation = 0; rotation < 4; ++rotation) {
        Canvas<T> target(6, 6, rotation);
        target.fb.setClipRect(rect(1, 0, 6, 6));
        target.fb.blit(image, 1, 0, rect(0, 2, 10, 10));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // Left of the clip is cut, which moves the source one column on; the source
                // ends after three columns and three rows.
                const bool inside = x >= 1 && x < 3 && y >= 2 && y < 5;
                // Target (1, 2) is one column into the rectangle, and the source starts at column
                // 1, so it receives column 2 of row 0: word 3. Target (2, 2) receives word 4, and
                // column 3 has no source left.
                const T expected = inside ? T((y - 2) * 4 + (x + 1) + 1) : T(0);
                ASSERT_EQ(target.logical(x, y), expected) << rotation << " at " << x << "," << y;
            }
    }
}

TEST(Blit, RefusesASourceOfAnotherPixelType)
{
    Canvas<unsigned short> source(2, 2);
    source.pixels.assign(4, 0xffff);
    Image image;
    source.fb.surfaceImage(image);
    Canvas<unsigned int> target(2, 2);
    target.fb.blit(image, 0, 0, rect(0, 0, 2, 2));
    for (unsigned int p : target.pixels)
        EXPECT_EQ(p, 0u);
    // The format now matches the target, but two rows of two 32-bit pixels need 16 bytes, and the
    // source buffer has only 8. The blit must judge by byteSize before it reads a row.
    image.byteSize = 7;
    image.format = Image::Argb8888;
    target.fb.blit(image, 0, 0, rect(0, 0, 2, 2));
    for (unsigned int p : target.pixels)
        EXPECT_EQ(p, 0u) << "a byte size too small for the rows is not read";
}

TEST(Surface, WithoutABufferNothingIsDrawn)
{
    Framebuffer<unsigned int> fb(4, 4, 8, nullptr);
    fb.background = 0xffffffff;
    fb.clear();
    fb.fillRect(rect(0, 0, 4, 4));
    const TestImage dot = maskImage({ "#" });
    fb.drawImage(&dot.image, 0, 0, rect(0, 0, 1, 1));
    Painter::Arc arc { 0, 3 };
    fb.drawArc(&arc, 1, 1, 0, 3600);
    // The arc's table is filled in even though there is no buffer to draw the arc into.
    EXPECT_NE(arc.outerTable, nullptr);
}
