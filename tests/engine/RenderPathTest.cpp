// The renderer's fast loops against its plain per-pixel loop: random buffers, images, alphas,
// clip rectangles and placements, in every pixel format and rotation, drawn once on each path
// and compared to the bit.

#include "RenderSupport.h"

#include <sys/auxv.h>

#include <functional>
#include <random>

using namespace Engine;
using namespace EngineTest;

namespace {

template <typename T>
class RenderPaths : public ::testing::Test {};
using PixelTypes = ::testing::Types<unsigned int, unsigned short, unsigned char>;
TYPED_TEST_SUITE(RenderPaths, PixelTypes);

// Puts the path in force back as it was.
struct PathGuard {
    RenderPath saved = renderPath();
    ~PathGuard() { setRenderPath(saved); }
};

std::vector<RenderPath> fastPaths()
{
    std::vector<RenderPath> paths { RenderPath::Portable };
    PathGuard guard;
    if (setRenderPath(RenderPath::Vector))
        paths.push_back(RenderPath::Vector);
    return paths;
}

// Alphas as images have them: runs of transparent and of opaque pixels between edges of any
// value, so that whole vectors of each kind occur as well as mixed ones.
struct Alphas {
    std::mt19937& random;
    int left { 0 };
    int kind { 0 };
    uint32_t next()
    {
        if (left-- <= 0) {
            left = int(random() % 12);
            kind = int(random() % 3);
        }
        return kind == 0 ? 0 : kind == 1 ? 255 : random() & 0xff;
    }
};

template <typename Word>
void append(std::vector<uint8_t>& bytes, Word word)
{
    const auto* first = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), first, first + sizeof word);
}

// Bytes of an image of the format, its pixels drawn from alphas and the random source.
std::vector<uint8_t> imageBytes(std::mt19937& random, int32_t format, int pixels, int alphaBits)
{
    Alphas alphas { random };
    std::vector<uint8_t> bytes;
    for (int i = 0; i < pixels; ++i) {
        const uint32_t a = alphas.next(), colour = random() & 0xffffff;
        switch (format) {
        case Image::Argb8888: {
            const uint32_t word = a << 24 | colour;
            append(bytes, word);
            break;
        }
        case Image::Argb1555: {
            // Zero words are what scaled drawing skips.
            const uint16_t word = a == 0 ? 0 : uint16_t((a == 255 ? 0x8000 : 0) | (colour & 0x7fff));
            append(bytes, word);
            break;
        }
        case Image::AlphaMask: {
            const uint32_t full = (1u << alphaBits) - 1;
            bytes.push_back(uint8_t(a == 255 ? full : a * full / 255));
            break;
        }
        default:
            bytes.push_back(uint8_t(a == 0 ? 0 : random() % 20)); // indices, some past the palette
            break;
        }
    }
    return bytes;
}

int between(std::mt19937& random, int low, int high) { return low + int(random() % uint32_t(high - low + 1)); }

Rect randomRect(std::mt19937& random, int width, int height)
{
    return rect(between(random, -8, width), between(random, -8, height), between(random, 0, width + 8),
                between(random, 0, height + 8));
}

template <typename T>
T randomPixel(std::mt19937& random)
{
    return T(random());
}

// Draws the same thing on a copy of one random buffer with each path; every fast path must
// leave exactly the pixels the per-pixel path leaves.
template <typename T>
void expectSameOnEveryPath(std::mt19937& random, int rotation, int alphaBits, const std::string& what,
                           const std::function<void(Framebuffer<T>&)>& draw)
{
    static std::vector<Color> palette;
    if (palette.empty())
        for (int i = 0; i < 16; ++i)
            palette.push_back(i == 3 ? 0x00123456u : 0xff000000u | uint32_t(i) * 0x0f0b07u);
    const int w = between(random, 1, 41), h = between(random, 1, 29);
    std::vector<T> start(size_t(w) * size_t(h));
    for (T& p : start)
        p = randomPixel<T>(random);
    const Rect clip = randomRect(random, w, h);
    const Color foreground = random(), background = random();

    auto render = [&](RenderPath path) {
        PathGuard guard;
        EXPECT_TRUE(setRenderPath(path));
        Canvas<T> canvas(w, h, rotation, alphaBits);
        canvas.pixels = start;
        canvas.fb.setBuffer(canvas.pixels.data());
        canvas.fb.setPalette(palette.data(), int(palette.size()));
        canvas.fb.setClipRect(clip);
        canvas.fb.foreground = foreground;
        canvas.fb.background = background;
        canvas.fb.setColors(foreground, background);
        draw(canvas.fb);
        return canvas.pixels;
    };
    const std::vector<T> reference = render(RenderPath::Reference);
    for (RenderPath path : fastPaths()) {
        const std::vector<T> got = render(path);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], reference[i])
                << what << " on the " << (path == RenderPath::Vector ? "vector" : "portable") << " path, rotation "
                << rotation * 90 << ", " << w << " x " << h << " buffer, pixel " << i % size_t(w) << "," << i / size_t(w);
    }
}

} // namespace

TEST(RenderPaths, VectorPathIsThereWhereTheProcessorHasTheUnit)
{
    PathGuard guard;
#if defined(__x86_64__)
    EXPECT_TRUE(setRenderPath(RenderPath::Vector));
#elif defined(__arm__)
    EXPECT_EQ(setRenderPath(RenderPath::Vector), (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0);
#endif
    // Whatever the processor, the portable and the reference path are always there.
    EXPECT_TRUE(setRenderPath(RenderPath::Portable));
    EXPECT_EQ(renderPath(), RenderPath::Portable);
    EXPECT_TRUE(setRenderPath(RenderPath::Reference));
    EXPECT_EQ(renderPath(), RenderPath::Reference);
}

TYPED_TEST(RenderPaths, FillsMatchThePerPixelLoop)
{
    using T = TypeParam;
    std::mt19937 random(1);
    const uint32_t alphas[] = { 0, 1, 127, 128, 254, 255 };
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int trial = 0; trial < 60; ++trial) {
            const uint32_t a = trial < 12 ? alphas[trial % 6] : random() & 0xff;
            const Color colour = a << 24 | (random() & 0xffffff);
            const bool blend = trial % 4 != 3;
            const Rect r = randomRect(random, 45, 45);
            expectSameOnEveryPath<T>(random, rotation, 8, blend ? "blended fill" : "fill", [&](Framebuffer<T>& fb) {
                fb.background = colour;
                fb.setColors(fb.foreground, colour);
                fb.fill(r, blend);
            });
        }
}

TYPED_TEST(RenderPaths, ImagesMatchThePerPixelLoop)
{
    using T = TypeParam;
    std::mt19937 random(2);
    const struct {
        int32_t format;
        int alphaBits;
        const char* name;
    } sources[] = {
        { Image::Argb8888, 8, "ARGB8888 image" },
        { Image::Argb1555, 8, "ARGB1555 image" },
        { Image::AlphaMask, 8, "8-bit mask" },
        { Image::AlphaMask, 4, "4-bit mask" },
        { Image::Palette, 8, "palette image" },
    };
    for (const auto& source : sources)
        for (int rotation = 0; rotation < 4; ++rotation)
            for (int trial = 0; trial < 40; ++trial) {
                const int iw = between(random, 1, 37), ih = between(random, 1, 33);
                const std::vector<uint8_t> bytes = imageBytes(random, source.format, iw * ih, source.alphaBits);
                const Image image { uint32_t(bytes.size()), iw, ih, source.format, bytes.data() };
                const Rect destination = randomRect(random, 45, 45);
                const int sx = between(random, -4, iw), sy = between(random, -4, ih);
                const Rect from = rect(between(random, 0, iw - 1), between(random, 0, ih - 1), between(random, 1, iw),
                                       between(random, 1, ih));
                // Drawn as it is, and scaled: at 1:1 (a fast path) and to another size (not).
                const int mode = trial % 3;
                const Rect to = mode == 1 ? rect(destination.x, destination.y, from.width, from.height) : destination;
                expectSameOnEveryPath<T>(random, rotation, source.alphaBits, source.name, [&](Framebuffer<T>& fb) {
                    if (mode == 0)
                        fb.drawImage(&image, sx, sy, destination);
                    else
                        fb.drawImageScaled(&image, from, to);
                });
            }
}

// A text's glyphs drawn as one run (clipped and given their loops once) leave the pixels that
// each glyph drawn alone through drawImage leaves: cells that overlap each other, reach past
// the atlas or the clip, and a frame's several draw areas.
TYPED_TEST(RenderPaths, GlyphRunsMatchTheirGlyphsDrawnOneByOne)
{
    using T = TypeParam;
    std::mt19937 random(4);
    for (const int alphaBits : { 8, 4 })
        for (int rotation = 0; rotation < 4; ++rotation)
            for (int trial = 0; trial < 30; ++trial) {
                const int aw = between(random, 8, 40), ah = between(random, 4, 24);
                const std::vector<uint8_t> bytes = imageBytes(random, Image::AlphaMask, aw * ah, alphaBits);
                const Image atlas { uint32_t(bytes.size()), aw, ah, Image::AlphaMask, bytes.data() };
                std::vector<Painter::GlyphCell> cells(size_t(between(random, 1, 12)));
                int pen = between(random, -6, 6);
                for (Painter::GlyphCell& cell : cells) {
                    const int w = between(random, 1, 12), h = between(random, 1, ah);
                    cell = { rect(pen, between(random, -4, 12), w, h), between(random, -2, aw - 1),
                             between(random, -2, ah - h + 1) };
                    pen += between(random, 1, w + 2);
                }
                Areas areas;
                for (int k = trial % 3; k > 0; --k)
                    areas.add(randomRect(random, 41, 29));
                expectSameOnEveryPath<T>(random, rotation, alphaBits, "glyph run", [&](Framebuffer<T>& fb) {
                    fb.setDrawAreas(areas);
                    fb.drawGlyphs(atlas, cells.data(), int(cells.size()));
                });
            }
}

TEST(RenderPaths, FullFramesMatchThePerPixelLoop)
{
    // The screen's own size, so that the vector loops run long rows as well as their ends.
    std::mt19937 random(3);
    std::vector<uint8_t> picture = imageBytes(random, Image::Argb8888, 240 * 400, 8);
    std::vector<uint8_t> coverage = imageBytes(random, Image::AlphaMask, 240 * 400, 8);
    for (int rotation = 0; rotation < 4; ++rotation) {
        const int w = rotation & 1 ? 400 : 240, h = rotation & 1 ? 240 : 400;
        const Image image { uint32_t(picture.size()), w, h, Image::Argb8888, picture.data() };
        const Image mask { uint32_t(coverage.size()), w, h, Image::AlphaMask, coverage.data() };
        auto frame = [&](auto& fb) {
            fb.background = 0x80336699u;
            fb.fill(rect(0, 0, int16_t(w), int16_t(h)), true);
            fb.drawImage(&image, 0, 0, rect(0, 0, int16_t(w), int16_t(h)));
            fb.setColors(0xffe0c080u, fb.background);
            fb.drawImage(&mask, 0, 0, rect(0, 0, int16_t(w), int16_t(h)));
        };
        for (const RenderPath path : fastPaths()) {
            Canvas<unsigned int> reference32(240, 400, rotation), fast32(240, 400, rotation);
            Canvas<unsigned short> reference16(240, 400, rotation), fast16(240, 400, rotation);
            {
                PathGuard guard;
                setRenderPath(RenderPath::Reference);
                frame(reference32.fb);
                frame(reference16.fb);
                setRenderPath(path);
                frame(fast32.fb);
                frame(fast16.fb);
            }
            EXPECT_TRUE(fast32.pixels == reference32.pixels) << "ARGB8888, rotation " << rotation * 90;
            EXPECT_TRUE(fast16.pixels == reference16.pixels) << "ARGB1555, rotation " << rotation * 90;
        }
    }
}
