// Line borders and nine-patch borders: what they draw, what they leave of the painter's
// state, their trace lines and the check of the border image.

#include "RenderSupport.h"
#include "Support.h"

#include "widget-engine/FancyBorder.h"
#include "widget-engine/LineBorder.h"
#include "widget-engine/Trace.h"

using namespace Engine;
using namespace EngineTest;

namespace {

// A 9 x 9 frame with rounded corners and a soft inner edge: cells of 3 x 3.
const TestImage& frameImage()
{
    // Built on the first call and kept until the program ends, so the address of its image stays
    // valid for every border that is given it.
    static const TestImage image = maskImage({
        "..5###5..",
        ".7#####7.",
        "5##999##5",
        "##9...9##",
        "##9...9##",
        "##9...9##",
        "5##999##5",
        ".7#####7.",
        "..5###5..",
    });
    return image;
}

// Fixture for the tests that need the GUI manager and its painter; the plain tests bring a painter
// or canvas of their own.
class Borders : public GuiFixture {
protected:
    void TearDown() override
    {
        // The trace object is shared by the whole process, so categories set by one test would
        // still apply in the next. Resetting them here, not in a test body, also covers a test
        // that an ASSERT ends early.
        Trace::instance().setCategories(nullptr);
        GuiFixture::TearDown();
    }
};

} // namespace

TEST(LineBorderDraw, FillsFourStripsInTheBorderColourAndRestoresTheBackground)
{
    RecordingPainter painter;
    // Neither colour equals the border's, so a border colour left behind in either field would
    // show in the checks after the draw.
    painter.background = 0xff111111;
    painter.foreground = 0xff222222;
    LineBorder border(0, 4, 0xffdedede);
    EXPECT_EQ(border.width(), 4);
    EXPECT_STREQ(border.typeName(), "LineBorder");
    border.draw(painter, rect(0, 0, 20, 10));
    // For a width of 4 in 20 x 10, the bottom strip starts at y 10 - 4 = 6 and the right one at x
    // 20 - 4 = 16. The side strips run the full height, so each corner is filled twice.
    EXPECT_EQ(painter.ops, (std::vector<std::string> { "fill 0,0,20,4", "fill 0,6,20,4", "fill 0,0,4,10",
                                                       "fill 16,0,4,10" }));
    EXPECT_EQ(painter.background, 0xff111111u);
    EXPECT_EQ(painter.foreground, 0xff222222u);
}

// The strips overlap at the corners, so a half-transparent border is darker there.
TEST(LineBorderDraw, HalfTransparentCornersAreBlendedTwice)
{
    Canvas<unsigned int> canvas(6, 6);
    canvas.pixels.assign(36, 0xff000000);
    canvas.fb.background = 0xff000000;
    LineBorder border(0, 1, 0x80ffffff);
    border.draw(canvas.fb, rect(0, 0, 6, 6));
    // Worked per channel with alpha 0x80: white over black gives 0x80, the value of a pixel
    // covered by one strip. A second pass adds about half of the remaining 127, which gives 191 =
    // 0xbf in the corner.
    EXPECT_EQ(canvas.at(0, 0), 0xffbfbfbfu);
    EXPECT_EQ(canvas.at(3, 0), 0xff808080u);
    EXPECT_EQ(canvas.at(3, 3), 0xff000000u);
    EXPECT_EQ(canvas.fb.background, 0xff000000u);
}

TEST(FancyBorderDraw, AnImageWhoseSidesAreNoMultipleOfThreeIsLoggedAndUsed)
{
    // One byte per mask pixel: 10 x 9 = 90.
    std::vector<uint8_t> bytes(90, 0xff);
    const Image odd { 90, 10, 9, Image::AlphaMask, bytes.data() };
    const size_t mark = LogFile::mark();
    // The log is read back before the first draw, so the message has to come from the constructor.
    FancyBorder border(&odd, 0xffffffff);
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find("Fancy border image width (10) and/or height (9) are not a multiple of 3."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Fancy border", log.find("multiple of 3") + 1), std::string::npos) << "logged once";
    // Integer division: 10 / 3 = 3, so the tenth column belongs to no cell.
    EXPECT_EQ(border.width(), 3);

    RecordingPainter painter;
    border.draw(painter, rect(0, 0, 12, 12));
    EXPECT_EQ(painter.ops.front(), "image 10 from 0,0 at 0,0,3,3");
    // Four corners and four edges, the centre cell being left out. An edge is a single stretched
    // operation, although it covers 12 - 2 * 3 = 6 pixels with a cell of 3.
    EXPECT_EQ(painter.ops.size(), 8u);

    // A new mark is needed because the log still holds the message of the odd image.
    const size_t again = LogFile::mark();
    FancyBorder fine(&frameImage().image);
    EXPECT_EQ(LogFile::since(again).find("Fancy border"), std::string::npos);
}

TEST(FancyBorderDraw, WithoutAnImageDrawsNothingAndHasNoWidth)
{
    FancyBorder border(nullptr, 0xffffffff);
    EXPECT_EQ(border.width(), 0);
    EXPECT_STREQ(border.typeName(), "FancyBorder");
    RecordingPainter painter;
    border.draw(painter, rect(0, 0, 20, 20));
    EXPECT_TRUE(painter.ops.empty());
}

// The mask is drawn in the border's colour; afterwards colours, alignment, wrap and
// elision are what they were.
TEST(FancyBorderDraw, DrawsInTheBorderColourAndRestoresTheStyle)
{
    Canvas<unsigned int> canvas(9, 9);
    canvas.pixels.assign(81, 0xff000000);
    Framebuffer<unsigned int>& fb = canvas.fb;
    // In order: wrap, horizontal and vertical alignment, foreground, background and elision, as
    // they are read back below.
    const Painter::Style style { 1, Painter::Centre, Painter::End, 0xff00ff00, 0xff000080, 2 };
    fb.setStyle(style);
    FancyBorder border(&frameImage().image, 0xffff0000);
    border.draw(fb, rect(0, 0, 9, 9));
    // Column 3 of the top row is a '#' in the mask. The frame is drawn at its own size of 9 x 9,
    // so the pixel takes the border's colour undiluted.
    EXPECT_EQ(canvas.at(3, 0), 0xffff0000u) << "the border's colour, not the foreground";
    EXPECT_EQ(canvas.at(4, 4), 0xff000000u) << "the centre cell is not drawn";
    EXPECT_EQ(fb.wrap, 1);
    EXPECT_EQ(fb.hAlign, Painter::Centre);
    EXPECT_EQ(fb.vAlign, Painter::End);
    EXPECT_EQ(fb.foreground, 0xff00ff00u);
    EXPECT_EQ(fb.background, 0xff000080u);
    EXPECT_EQ(fb.elide, 2);
    // The framebuffer's own colours are back too: a mask now draws in the foreground.
    const TestImage dot = maskImage({ "#" });
    fb.drawImage(&dot.image, 0, 0, rect(4, 4, 1, 1));
    EXPECT_EQ(canvas.at(4, 4), 0xff00ff00u);
}

// Frames of several sizes: stretched edges, and a rectangle narrower than two cells whose
// corners overlap and whose top and bottom edges vanish.
TEST(FancyBorderDraw, NinePatchStretching)
{
    Canvas<unsigned int> canvas(64, 40);
    Framebuffer<unsigned int>& fb = canvas.fb;
    clearTo(fb, 0xff182838);
    FancyBorder border(&frameImage().image, 0xffffd040);
    // With cells of 3 pixels, the horizontal edges stretch to 36 - 6 = 30 and the vertical ones to
    // 16 - 6 = 10.
    border.draw(fb, rect(2, 2, 36, 16));
    border.draw(fb, rect(42, 2, 9, 34));
    // 5 - 2 * 3 = -1: no width is left for the top and bottom edges, and the left and right
    // corners share one column.
    border.draw(fb, rect(55, 2, 5, 20));
    border.draw(fb, rect(2, 22, 20, 9));
    // The same border goes on with its image; the frame drawn next is half transparent over the
    // cleared background.
    border.setColor(0x80ff4040);
    border.draw(fb, rect(26, 22, 13, 14));
    EXPECT_TRUE(matchesGolden(fb, "nine-patch"));
}

TEST_F(Borders, DrawingIsTracedOnEveryPath)
{
    uint32_t record[Trace::recordWords] = { Trace::BorderDraw.bit, 0, 0, 0 };
    Trace::instance().setCategories(record);
    LineBorder line(0, 2, 0xff123456);
    // Without an image nothing is drawn, yet the begin and end lines are still expected, with a
    // width of 0.
    FancyBorder empty(nullptr, 0xffabcdef);
    const size_t mark = LogFile::mark();
    line.draw(painter, rect(0, 0, 10, 10));
    empty.draw(painter, rect(0, 0, 10, 10));
    const std::string log = LogFile::since(mark);
    const size_t lineBegin = log.find("DRAW>LineBorder(ff123456,2)");
    const size_t lineEnd = log.find("DRAW<LineBorder");
    const size_t fancyBegin = log.find("DRAW>FancyBorder(ffabcdef,0)");
    const size_t fancyEnd = log.find("DRAW<FancyBorder");
    EXPECT_NE(lineBegin, std::string::npos) << log;
    EXPECT_LT(lineBegin, lineEnd);
    // A missing end line would make lineEnd npos, the largest size_t, and so fail this comparison.
    EXPECT_LT(lineEnd, fancyBegin);
    EXPECT_NE(fancyEnd, std::string::npos) << log;
    // A begin without its end would leave the depth above zero.
    EXPECT_EQ(Trace::instance().drawDepth(), 0u);
}

TEST_F(Borders, AChangedImageRepaintsTheOwner)
{
    Page page(pageDescriptor("Framed"));
    TestWidget widget("framed", 10, 20, 30, 40);
    Widget* children[] = { &widget };
    page.setChildren(children, 1);
    FancyBorder border(&frameImage().image, 0xffffffff);
    widget.setBorder(&border);
    // Drawing clears the dirty area left by the setup, so that what is found dirty later comes
    // from setImage alone.
    page.draw(painter);
    ASSERT_TRUE(page.dirtyRect().isEmpty());
    border.setImage(nullptr);
    EXPECT_EQ(rectText(page.dirtyRect()), "10,20,30,40");
    // The border is declared after the widget and destroyed before it, so it is detached first.
    widget.setBorder(nullptr);
}

// A page through the GUI manager onto a real framebuffer: background, widget, line border.
TEST_F(Borders, APageWithABorderedWidgetAppearsInTheFramebuffer)
{
    Canvas<unsigned int> screen(40, 30);
    gui.setPainter(&screen.fb);
    Page page(pageDescriptor("Screen"));
    TestWidget widget("boxed", 10, 5, 20, 10);
    Widget* children[] = { &widget };
    page.setChildren(children, 1);
    widget.setBackgroundColor(0xff204080);
    LineBorder border(0, 2, 0xffdedede);
    widget.setBorder(&border);
    gui.setActivePage(&page);
    gui.processEvents();
    gui.render(false);
    expectFrameShowsRepaint(screen.fb);
    EXPECT_EQ(screen.at(0, 0), 0xff000000u) << "the page background";
    EXPECT_EQ(screen.at(10, 5), 0xffdedede);
    // The last pixel of the widget: 10 + 20 - 1 = 29 and 5 + 10 - 1 = 14.
    EXPECT_EQ(screen.at(29, 14), 0xffdedede);
    // With a border of 2, the first pixel inside is 10 + 2, 5 + 2.
    EXPECT_EQ(screen.at(12, 7), 0xff000000u) << "a bordered widget leaves its inside to its content";
    EXPECT_EQ(screen.at(30, 15), 0xff000000u);
    // Only what the change marked is repainted.
    widget.setBorder(nullptr);
    gui.processEvents();
    gui.render(true);
    expectFrameShowsRepaint(screen.fb);
    EXPECT_EQ(screen.at(10, 5), 0xff204080u) << "without a border the widget fills its background";
    // Page and canvas are locals while the GUI belongs to the fixture, so both are taken out of it
    // before they go.
    gui.setActivePage(nullptr);
    gui.setPainter(&painter);
}
