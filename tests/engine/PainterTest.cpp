// What the abstract painter does itself: the clip stack, the style, alignment and the
// nine-patch cut; nested clips drawn by the framebuffer.

#include "RenderSupport.h"
#include "Support.h"

using namespace Engine;
using namespace EngineTest;

// Checks painter state and geometry against worked rectangles, pixel values and a golden picture.
// Tests that need pixels draw through the framebuffer of a Canvas; those that need only geometry
// or the sequence of calls use a RecordingPainter, whose ops list the drawing calls as text.
// Within a test the clip and the colours carry over from one step to the next, so each expectation
// depends on the pushes, pops and colour changes before it.
TEST(ClipStack, PushNarrowsToTheClipInForceUnlessReplacing)
{
    Canvas<unsigned int> canvas(50, 40);
    Framebuffer<unsigned int>& fb = canvas.fb;
    fb.pushClip(rect(10, 10, 20, 20));
    fb.pushClip(rect(20, 0, 30, 15));
    // The two rectangles share x 20 to 30 and y 10 to 15, which leaves 10 x 5 pixels.
    EXPECT_EQ(fb.clipStack().back(), rect(20, 10, 10, 5));
    EXPECT_EQ(fb.clipRect(), rect(20, 10, 10, 5));
    fb.pushClip(rect(40, 30, 5, 5), true);
    EXPECT_EQ(fb.clipRect(), rect(40, 30, 5, 5)) << "replace pushes the rectangle unchanged";
    fb.popClip();
    // A rectangle that misses the clip becomes an empty one at the common corner.
    fb.pushClip(rect(0, 30, 5, 5));
    // The larger left and top edges win, 20 and 30. The right and bottom edges, 5 and 15, lie
    // before them, so both sizes stop at 0 instead of going negative.
    EXPECT_EQ(fb.clipStack().back(), rect(20, 30, 0, 0));
    fb.popClip();
    fb.popClip();
    EXPECT_EQ(fb.clipRect(), rect(10, 10, 20, 20));
    fb.popClip();
    EXPECT_EQ(fb.clipRect(), rect(0, 0, 50, 40)) << "the last pop resets the clip";
    // Setting the clip directly pushes nothing, so the pop that follows finds an empty stack.
    fb.setClipRect(rect(1, 1, 1, 1));
    fb.popClip();
    EXPECT_EQ(fb.clipRect(), rect(0, 0, 50, 40)) << "a pop on the empty stack resets it too";
    // Horizontally -5 to 95 is cut to 0 to 50, vertically 30 to 130 to 30 to 40.
    fb.setClipRect(rect(-5, 30, 100, 100));
    EXPECT_EQ(fb.clipRect(), rect(0, 30, 50, 10)) << "a clip never leaves the surface";
}

// Nested clips around fills, images and an arc; an empty clip draws nothing at all.
TEST(ClipStack, NestedClipsBoundEveryOperation)
{
    static const TestImage mask = maskImage({
        "..##..",
        ".####.",
        "######",
        "######",
        ".####.",
        "..##..",
    });
    Canvas<unsigned int> canvas(48, 32);
    Framebuffer<unsigned int>& fb = canvas.fb;
    clearTo(fb, 0xff303030);
    fb.pushClip(rect(4, 4, 40, 24));
    fb.background = 0xff800000;
    fb.fillRect(rect(0, 0, 48, 32));
    // Inside the first clip this leaves 20,4 with 24 x 24 pixels, so the half-transparent green
    // blends over only part of the red.
    fb.pushClip(rect(20, 0, 40, 40));
    fb.background = 0x8000ff00;
    fb.fillRect(rect(0, 0, 48, 32));
    fb.foreground = 0xffffffff;
    fb.setColors(fb.foreground, fb.background);
    // The mask spans x 17 to 23 and crosses the left clip edge at 20; the scaled one below crosses
    // the right edge at 44 and the bottom edge at 28.
    fb.drawImage(&mask.image, 0, 0, rect(17, 10, 6, 6));
    fb.drawImageScaled(&mask.image, rect(0, 0, 6, 6), rect(38, 20, 12, 12));
    Painter::Arc arc { 3, 9 };
    fb.drawArc(&arc, 24, 28, 0, 3600);

    const std::vector<unsigned int> before = canvas.pixels;
    fb.pushClip(rect(0, 0, 8, 8));
    ASSERT_TRUE(fb.clipRect().isEmpty());
    fb.background = 0xff0000ff;
    fb.fillRect(rect(0, 0, 48, 32));
    fb.clear();
    // These targets lie inside the enclosing clip, so they would show if the empty clip were
    // ignored or its parent used instead.
    fb.drawImage(&mask.image, 0, 0, rect(20, 4, 6, 6));
    fb.drawImageScaled(&mask.image, rect(0, 0, 6, 6), rect(20, 4, 12, 12));
    fb.drawImageOutline(&mask.image, 0, 0, rect(22, 6, 6, 6), 2);
    fb.drawArc(&arc, 24, 16, 0, 3600);
    EXPECT_EQ(canvas.pixels, before) << "nothing is drawn through an empty clip";
    fb.popClip();

    fb.popClip();
    fb.background = 0x80ffff00;
    fb.fillRect(rect(0, 20, 48, 4));
    fb.popClip();
    fb.background = 0xff0000ff;
    // This corner lies outside the first clip, which starts at 4,4, so it appears only because the
    // last pop opened the whole surface.
    fb.fillRect(rect(0, 0, 3, 3));
    EXPECT_TRUE(matchesGolden(fb, "clip-nested"));
}

TEST(Alignment, PlacesTheInnerRectangleAndKeepsItsSize)
{
    RecordingPainter painter;
    const struct {
        int8_t h, v;
        Rect expected;
    } cases[] = {
        { Painter::Start, Painter::Start, rect(100, 50, 10, 4) },
        { Painter::Centre, Painter::Centre, rect(102, 53, 10, 4) }, // halves truncated
        { Painter::End, Painter::End, rect(105, 57, 10, 4) },
        { 7, -1, rect(100, 50, 10, 4) },
    };
    // The spare room is 5 by 7, so centring adds 2 and 3, and the end adds 5 and 7. Values that
    // name no alignment, such as 7 and -1, act like Start.
    for (const auto& c : cases) {
        painter.hAlign = c.h;
        painter.vAlign = c.v;
        Rect inner = rect(0, 0, 10, 4);
        painter.alignRect(inner, rect(100, 50, 15, 11));
        EXPECT_EQ(inner, c.expected) << int(c.h) << "," << int(c.v);
    }
}

TEST(Style, SetStyleThenFillUsesTheStyleBackgroundWithItsAlpha)
{
    Canvas<unsigned int> canvas(1, 1);
    canvas.pixels[0] = 0xff000000;
    const Painter::Style style { 1, Painter::Centre, Painter::End, 0xff112233, 0x80ffffff, 2 };
    canvas.fb.setStyle(style);
    EXPECT_EQ(canvas.fb.wrap, 1);
    EXPECT_EQ(canvas.fb.hAlign, Painter::Centre);
    EXPECT_EQ(canvas.fb.vAlign, Painter::End);
    EXPECT_EQ(canvas.fb.foreground, 0xff112233u);
    EXPECT_EQ(canvas.fb.elide, 2);
    canvas.fb.fillRect(rect(0, 0, 1, 1));
    // White at alpha 0x80 over opaque black gives 0x80 in each channel.
    EXPECT_EQ(canvas.pixels[0], 0xff808080u);
    // The foreground reached the framebuffer through setColors: a mask draws in it.
    const TestImage dot = maskImage({ "#" });
    canvas.fb.drawImage(&dot.image, 0, 0, rect(0, 0, 1, 1));
    EXPECT_EQ(canvas.pixels[0], 0xff112233u);
}

// The nine-patch cut of a 9 x 9 image: four corners unscaled, four edges stretched; a
// rectangle narrower than two cells gets overlapping corners and edges of no width.
TEST(NinePatch, CutsCornersAndStretchesEdges)
{
    // The image needs no pixel data because the painter merely records the calls. A cell is a
    // third of the side, 3 pixels.
    const Image image { 81, 9, 9, Image::AlphaMask, nullptr };
    RecordingPainter painter;
    // The right corners start at 10 + 5 - 3 = 12 and overlap the left ones. The horizontal edges
    // get 5 - 6 = -1 as width, which is passed on unchanged, and the vertical edges get 30 - 6 =
    // 24 as height.
    painter.drawNinePatch(&image, rect(10, 20, 5, 30));
    EXPECT_EQ(painter.ops, (std::vector<std::string> {
                               "image 9 from 0,0 at 10,20,3,3",
                               "image 9 from 6,0 at 12,20,3,3",
                               "image 9 from 0,6 at 10,47,3,3",
                               "image 9 from 6,6 at 12,47,3,3",
                               "scaled 9 from 3,0,3,3 at 13,20,-1,3",
                               "scaled 9 from 3,6,3,3 at 13,47,-1,3",
                               "scaled 9 from 0,3,3,3 at 10,23,3,24",
                               "scaled 9 from 6,3,3,3 at 12,23,3,24",
                           }));
    painter.ops.clear();
    painter.drawNinePatch(nullptr, rect(0, 0, 10, 10));
    EXPECT_TRUE(painter.ops.empty());
}
