// Labels, icons and levels: texts in each case mode, translated and literal texts, automatic
// height, what icons and levels draw, and pages of them rendered with the GUI's fonts and
// compared with the reference images in golden/.

#include "RenderSupport.h"
#include "Support.h"
#include "Texts.h"

#include "widget-engine/Fonts.h"
#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"
#include "widget-engine/Level.h"
#include "widget-engine/Page.h"

#include <cmath>
#include <functional>

using namespace Engine;
using namespace EngineTest;

namespace {

// The fields of a widget's descriptor that these tests vary, with defaults that need no font. The
// order of the fields matters, because the icon test fills a Style by position up to the outline
// radius.
struct Style {
    Font* font { nullptr };
    uint8_t hAlign { 0 };
    uint8_t vAlign { 0 };
    Color foreground { 0xffffffff };
    Color background { 0xff000000 };
    bool wrap { false };
    int32_t margin { 0 };
    Color outline { 0xff000000 };
    int32_t outlineRadius { 0 };
};

// Places every descriptor value by position, so a field added to or moved in Widget::Descriptor
// has to be followed here. Coordinates and sizes are narrowed to 16 bits.
Widget::Descriptor widgetAt(int x, int y, int width, int height, const Style& s = {})
{
    return Widget::Descriptor { int16_t(x), int16_t(y), int16_t(width), int16_t(height), 0, 0, true, s.foreground,
                                s.background, false, 0xffa5a5a5, 0xff282828, 0, 0, nullptr, nullptr, s.font, s.wrap,
                                s.hAlign, s.vAlign, s.margin, s.outline, s.outlineRadius, nullptr, nullptr };
}

// A label with its descriptors kept beside it.
struct LabelBox {
    // The descriptor takes the address of this->widget, the member, and not of the parameter with
    // the same name, which is gone when the constructor returns. The optional parameters stand in
    // a different order from the descriptor's fields: case mode and automatic height come first
    // here and last there.
    LabelBox(Widget::Descriptor widget, const char* text, int32_t caseMode = 0, bool autoHeight = false,
             TextId textId = 0, int32_t elide = 0)
        : widget(widget)
        , descriptor { &this->widget, textId, text, elide, caseMode, autoHeight }
        , label(descriptor)
    {
    }
    // Members are initialised in the order they are declared: the label is built from the
    // descriptor, which points to the widget, so this order has to stay. A copied box would hold a
    // descriptor that still points into the box it was copied from.
    Widget::Descriptor widget;
    Label::Descriptor descriptor;
    Label label;
};

struct LevelBox {
    // A marker size of 0 gives a level whose area is cut by the value, any other size one whose
    // marker moves. With the default range of 0 to 100 the value reads as a percentage. The same
    // rule on member order holds as for LabelBox.
    LevelBox(Widget::Descriptor widget, int32_t direction, float value, int32_t markerSize = 0, float steps = 0,
             const Image* image = nullptr, float minimum = 0, float maximum = 100)
        : widget(widget)
        , descriptor { &this->widget, direction, markerSize != 0, markerSize, steps, image, value, minimum, maximum }
        , level(descriptor)
    {
    }
    Widget::Descriptor widget;
    Level::Descriptor descriptor;
    Level level;
};

// A parent that counts how often a child asked it to lay out.
class Parent final : public TestWidget {
public:
    // Stands at 10,10 and not at the origin, so that a child's position on the screen differs from
    // its position in the parent.
    Parent()
        : TestWidget("parent", 10, 10, 200, 200)
    {
    }
    // Counts without arranging anything, so children keep the places their descriptors gave them.
    void layout() override { ++layouts; }
    int layouts { 0 };
};

class Labels : public GuiFixture {
protected:
    // Puts English back because two tests end in German, while the test of translated texts begins
    // by expecting FOCUS.
    void TearDown() override
    {
        setLanguage(English);
        GuiFixture::TearDown();
    }
};

} // namespace

TEST_F(Labels, CaseModes)
{
    // The bytes c3 a4 are one accented letter in UTF-8, which upper case leaves as it is while the
    // ASCII letters around it change. A word begins at the start of the text or after a space or
    // tab but not after a hyphen, so "t-stop" becomes "T-stop". Capitalising leaves the other
    // letters alone, as in "McLaren", and keeps double spaces.
    const struct {
        int32_t mode;
        const char* text;
        const char* shown;
    } cases[] = {
        { Label::KeepCase, "mIxed Case", "mIxed Case" },
        { Label::UpperCase, "Focus \xc3\xa4 t2.8", "FOCUS \xc3\xa4 T2.8" },
        { Label::LowerCase, "ZOOM Mm", "zoom mm" },
        { Label::CapitaliseWords, "iris t-stop mcLaren  two", "Iris T-stop McLaren  Two" },
        { Label::CapitaliseWords, " lead\tand tab", " Lead\tAnd Tab" },
        { Label::CapitaliseWords, "", "" },
        { 7, "Unknown Mode", "Unknown Mode" },
    };
    for (const auto& c : cases) {
        LabelBox box(widgetAt(0, 0, 100, 20), c.text, c.mode);
        EXPECT_STREQ(box.label.text(), c.shown) << "mode " << c.mode;
    }
}

TEST_F(Labels, ALiteralTextWinsOverTheTextIdAndSurvivesALanguageChange)
{
    LabelBox literal(widgetAt(0, 0, 100, 20), "Custom", 0, false, TextFocus);
    LabelBox translated(widgetAt(0, 0, 100, 20), nullptr, Label::UpperCase, false, TextFocus);
    EXPECT_STREQ(literal.label.text(), "Custom");
    EXPECT_STREQ(translated.label.text(), "FOCUS");
    setLanguage(German);
    // The switch of language is followed by an update of each label before its text is compared.
    literal.label.update();
    translated.label.update();
    EXPECT_STREQ(literal.label.text(), "Custom");
    EXPECT_STREQ(translated.label.text(), "FOKUS");
    // The new id is looked up in the language now set, and the upper case chosen at construction
    // still applies to it.
    translated.label.setTextId(TextTitle);
    EXPECT_STREQ(translated.label.text(), "OBJEKTIVDATEN");
    translated.label.setCaseMode(Label::LowerCase);
    // The argument is the text the label itself holds, so setText must not lose its source while
    // replacing it. The mode set just before turns the upper-case source into lower case.
    translated.label.setText(translated.label.text());
    EXPECT_STREQ(translated.label.text(), "objektivdaten") << "a label's own text set again";
    // Null here means an empty text. It does not bring back the translation of the id set above,
    // unlike a null text in the descriptor, which lets the id decide.
    translated.label.setText(nullptr);
    EXPECT_STREQ(translated.label.text(), "");
    EXPECT_STREQ(translated.label.name(), "Label");
}

TEST_F(Labels, ALanguageSwitchMarksOnlyTheLabelsWhoseTextChanges)
{
    LabelBox same(widgetAt(0, 0, 100, 20), nullptr, 0, false, TextFocus);
    // Placed 40 pixels further down, so that the dirty rectangle tells which of the two labels was
    // marked.
    LabelBox literal(widgetAt(0, 40, 100, 20), "Custom", 0, false, TextFocus);
    Page page { pageDescriptor("Labels") };
    Widget* children[] = { &same.label, &literal.label };
    page.setChildren(children, 2);
    // Leaves the page with nothing to repaint, so that what isDirty reports below comes from the
    // updates alone.
    page.skipDraw();
    // Switched again to the language it shows, and a literal text: nothing to repaint.
    same.label.update();
    literal.label.update();
    same.label.setText(same.label.text());
    EXPECT_FALSE(page.isDirty());
    setLanguage(German);
    same.label.update();
    literal.label.update();
    // Exactly the first label's rectangle. Had the literal label been marked as well, the area
    // would reach down to y 60.
    EXPECT_EQ(rectText(page.dirtyRect()), "0,0,100,20");
}

TEST_F(Labels, AutomaticHeightFollowsTheLinesAndSwitchingItOffRestoresTheBase)
{
    Style style;
    style.font = &font16;
    Parent parent;
    LabelBox box(widgetAt(0, 0, 100, 20, style), "one", 0, true);
    Widget* kids[] = { &box.label };
    parent.setChildren(kids, 1);
    const int line = font16.lineHeight();

    // The descriptor's height of 20 already holds one line, so three lines add two line heights to
    // it. The parent is asked for one layout by this change.
    box.label.setText("one\ntwo\nthree");
    EXPECT_EQ(box.label.height(), 20 + 2 * line);
    EXPECT_EQ(parent.layouts, 1);
    box.label.setText("");
    EXPECT_EQ(box.label.height(), 20) << "an empty text is one line high";
    box.label.setText("one\ntwo");
    // With automatic height on, a height that is set becomes the base and the extra lines are
    // added again: 30 and one more line for the two lines of text.
    box.label.setHeight(30);
    EXPECT_EQ(box.label.baseHeight(), 30);
    EXPECT_EQ(box.label.height(), 30 + line);
    box.label.setAutoHeight(false);
    EXPECT_EQ(box.label.height(), 30);
    box.label.setText("one\ntwo\nthree");
    EXPECT_EQ(box.label.height(), 30) << "without automatic height the text does not change it";
    // The text grew to three lines while automatic height was off. Switching it on counts the
    // lines of the present text, not those counted earlier.
    box.label.setAutoHeight(true);
    EXPECT_EQ(box.label.height(), 30 + 2 * line);

    // Lines are counted at the width inside the margin, where they are drawn.
    Style narrow = style;
    narrow.wrap = true;
    narrow.margin = 25;
    // A width of 70 less a margin of 25 on both sides leaves 20 pixels for the text. It would fit
    // on one line in 70 but needs two in 20, so the height shows which width was used for
    // counting.
    LabelBox wrapped(widgetAt(0, 0, 70, 20, narrow), "Wi Wi", 0, true);
    int16_t oneLine = 0;
    painter.font = &font16;
    painter.wrap = 1;
    // Measured in a rectangle 200 wide, so that the text stays on one line. The two assertions
    // below keep the example meaningful: with a font that made the text narrower than 21 or wider
    // than 70 pixels, the height would no longer tell the two widths apart.
    painter.measureText("Wi Wi", rect(0, 0, 200, 20), &oneLine, nullptr);
    ASSERT_GT(oneLine, 20) << "the text is wider than the content";
    ASSERT_LE(oneLine, 70);
    EXPECT_EQ(wrapped.label.height(), 20 + line);

    // Without a screen painter nothing can be measured and the height stays.
    gui.setPainter(nullptr);
    // One line would bring the height down to 30, so keeping the height of three lines shows that
    // no count took place.
    box.label.setText("one");
    EXPECT_EQ(box.label.height(), 30 + 2 * line);
}

TEST_F(Labels, DrawingDrawsTheHaloFirstAndKeepsThePenPosition)
{
    Style style;
    style.font = &font16;
    style.outline = 0xff0060ac;
    style.outlineRadius = 2;
    Page page(pageDescriptor("Halo"));
    Parent parent;
    // At x 5 inside a parent at x 10, which makes the pen positions on the screen and in the
    // parent differ by 10.
    LabelBox box(widgetAt(5, 3, 100, 20, style), "Ab");
    Widget* kids[] = { &box.label };
    parent.setChildren(kids, 1);
    Widget* top[] = { &parent };
    page.setChildren(top, 1);
    gui.setActivePage(&page);
    gui.processEvents();
    // Drops what was recorded before, so that the list holds the operations of this one frame.
    painter.ops.clear();
    gui.render(false);
    std::vector<std::string> glyphs;
    // Keeps the first word of each outline and image operation, in order, and leaves out fills and
    // all coordinates.
    for (const std::string& op : painter.ops)
        if (op.rfind("outline", 0) == 0 || op.rfind("image", 0) == 0)
            glyphs.push_back(op.substr(0, op.find(' ')));
    // Both halos come before both letters. Drawn letter by letter, the halo of the b could cover
    // part of the A.
    EXPECT_EQ(glyphs, (std::vector<std::string> { "outline", "outline", "image", "image" }));
    EXPECT_EQ(painter.outlineRadius, 0) << "the halo radius is reset";
    font16.selectGlyph('A', false);
    int advance = font16.advance();
    font16.selectGlyph('b', false);
    advance += font16.advance();
    // The text starts at the label's left edge, so the pen ends there plus the advances of both
    // letters: 10 for the parent and 5 for the label on the screen, and 5 alone in the parent's
    // coordinates.
    EXPECT_EQ(box.label.textEndX(), 10 + 5 + advance);
    EXPECT_EQ(box.label.textEndXLocal(), 5 + advance);
    // The GUI was given the address of a page that lives in this test, so the page is taken back
    // before it goes out of scope.
    gui.setActivePage(nullptr);
}

TEST_F(Labels, ATextTooWideForItsLabelStepsDownTheSmallerFontsAndTheSmallestElidesIt)
{
    // (text, label width, fonts the table offers): where the pen ends, inside the label or not.
    const Label::SmallerFont ladder[] = { { &font29b, &font21 }, { &font21, &font16 } };
    // The widths below are multiples of the real advance of a W, so the cases hold whatever size
    // the font has.
    font29b.selectGlyph('W', false);
    const int wide = font29b.advance();
    struct Case {
        const char* text;
        int width;
        int fonts;
        bool fits;
    };
    const Case cases[] = {
        { "WWWWWW", 6 * wide + 2, 2, true },     // fits as it is: drawn in its own font
        { "WWWWWW", 4 * wide, 0, false },        // no table: cut by the label's edge
        { "WWWWWW", 4 * wide, 2, true },         // a smaller font fits
        { "WWWWWWWWWWWWWWWWWWWW", 4 * wide, 2, true },  // even the smallest is too wide: dots
        { "WWWWWWWWWWWWWWWWWWWW", 4 * wide, 1, true },  // the ladder ends at font21: dots there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width) + " with " + std::to_string(c.fonts));
        // A count of 1 offers the first pair alone, from font29b to font21, so font16 is out of
        // reach in the last case.
        Label::setSmallerFonts(c.fonts ? ladder : nullptr, c.fonts);
        Style style;
        style.font = &font29b;
        Page page(pageDescriptor("Fit"));
        LabelBox box(widgetAt(0, 0, c.width, 40, style), c.text);
        Widget* top[] = { &box.label };
        page.setChildren(top, 1);
        gui.setActivePage(&page);
        gui.processEvents();
        gui.render(false);
        // The label starts at x 0, so the end of the pen can be compared with the width directly.
        // Without a table, six letters end at six advances in a label four wide, the one case
        // expected not to fit.
        EXPECT_EQ(box.label.textEndX() <= c.width, c.fits) << box.label.textEndX();
        gui.setActivePage(nullptr);
    }
    // The table belongs to the class and not to one label, and the ladder is local to this test,
    // so it is cleared for the labels of later tests.
    Label::setSmallerFonts(nullptr, 0);
}

namespace {

// A 4 x 2 image of two colours, left half red, right half blue.
const TestImage& tileImage()
{
    // Pixels are listed row by row. The image is static, so the pointers handed to icons and
    // levels stay valid through each test.
    static const TestImage image = argbImage(4, 2, { 0xffff0000, 0xffff0000, 0xff0000ff, 0xff0000ff, 0xffff0000,
                                                     0xffff0000, 0xff0000ff, 0xff0000ff });
    return image;
}

// Draws the widget straight into a new recorder, without page or GUI, so the list holds this one
// draw and the coordinates are the widget's own.
std::vector<std::string> drawn(Widget& widget)
{
    RecordingPainter recorder;
    widget.draw(recorder);
    return recorder.ops;
}

} // namespace

TEST_F(Labels, IconsAlignTileAndStretchTheirImage)
{
    const Image* image = &tileImage().image;
    Style centred;
    centred.hAlign = 1;
    centred.vAlign = 1;
    // Centring the 4 x 2 image in 10 x 6 puts it at (10 - 4) / 2 = 3 and (6 - 2) / 2 = 2, the
    // place the expectations below start from.
    Widget::Descriptor widget = widgetAt(0, 0, 10, 6, centred);
    Icon::Descriptor none { &widget, nullptr, 0, 0, 0 };
    Icon empty(none);
    EXPECT_TRUE(drawn(empty).empty()) << "no image: not even the background";

    Icon::Descriptor plain { &widget, image, 0, 0, 0 };
    Icon icon(plain);
    EXPECT_EQ(drawn(icon), (std::vector<std::string> { "fill 0,0,10,6", "image 4 from 0,0 at 3,2,4,2" }));

    // The 1 switches tiling on. Copies are one image size apart: 3 - 4 = -1 and 3 + 4 = 7 along
    // the row, 2 - 2 = 0 and 2 + 2 = 4 down the column. The next ones would lie outside the
    // content. Those at -1 and 7 reach over the edge and keep their full size.
    Icon::Descriptor tiled { &widget, image, 1, 0, 0 };
    Icon tiles(tiled);
    EXPECT_EQ(drawn(tiles), (std::vector<std::string> {
                                "fill 0,0,10,6", "image 4 from 0,0 at 3,2,4,2", "image 4 from 0,0 at -1,2,4,2",
                                "image 4 from 0,0 at 7,2,4,2", "image 4 from 0,0 at 3,0,4,2", "image 4 from 0,0 at 3,4,4,2" }))
        << "copies only along the row and the column of the image";

    Widget::Descriptor halo = widgetAt(0, 0, 10, 6, Style { nullptr, 0, 0, 0xffffffff, 0xff000000, false, 0, 0xff00ff00, 3 });
    Icon::Descriptor outlined { &halo, image, 0, 0, 0 };
    Icon withHalo(outlined);
    EXPECT_EQ(drawn(withHalo), (std::vector<std::string> { "fill 0,0,10,6", "outline 4 from 0,0 at 0,0,4,2 radius 3",
                                                          "image 4 from 0,0 at 0,0,4,2" }));
    withHalo.setImage(nullptr);
    EXPECT_TRUE(drawn(withHalo).empty());
    EXPECT_STREQ(withHalo.name(), "Icon");
}

TEST_F(Labels, LevelsCutOrPlaceTheirAreaByTheShownValue)
{
    // An area is cut in proportion to the value and rounded down: 25 of 100 on a height of 10
    // gives 2. A marker travels the length less its own size: at 50 it stands at (100 - 10) / 2 =
    // 45, and from the right at 20 it stands at 90 - 18 = 72. Four steps of 25 show 74 as 50, the
    // step below it and not the nearest one.
    const struct {
        const char* what;
        int32_t direction;
        int32_t marker;
        float value;
        float steps;
        const char* fill;
    } cases[] = {
        { "left to right", Level::LeftToRight, 0, 30, 0, "fill 0,0,30,10" },
        { "right to left", Level::RightToLeft, 0, 30, 0, "fill 70,0,30,10" },
        { "top down", Level::TopDown, 0, 25, 0, "fill 0,0,100,2" },
        { "bottom up", Level::BottomUp, 0, 25, 0, "fill 0,8,100,2" },
        { "full", Level::LeftToRight, 0, 100, 0, "fill 0,0,100,10" },
        { "below the minimum", Level::LeftToRight, 0, -20, 0, "fill 0,0,0,0" },
        { "above the maximum", Level::LeftToRight, 0, 250, 0, "fill 0,0,100,10" },
        { "four steps show 74 as 50", Level::LeftToRight, 0, 74, 4, "fill 0,0,50,10" },
        { "marker left to right", Level::LeftToRight, 10, 50, 0, "fill 45,0,10,10" },
        { "marker right to left", Level::RightToLeft, 10, 20, 0, "fill 72,0,10,10" },
        { "marker at the start", Level::LeftToRight, 10, 0, 0, "fill 0,0,10,10" },
        { "marker bottom up", Level::BottomUp, 4, 50, 0, "fill 0,3,100,4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LevelBox box(widgetAt(0, 0, 100, 10), c.direction, 0, c.marker, c.steps);
        box.level.setValue(c.value);
        // The background covers the whole widget first. An empty area is still recorded, as a fill
        // without size.
        EXPECT_EQ(drawn(box.level), (std::vector<std::string> { "fill 0,0,100,10", c.fill }));
    }
}

TEST_F(Labels, LevelValuesStayInTheirRange)
{
    LevelBox box(widgetAt(0, 0, 100, 10), Level::LeftToRight, 20);
    box.level.setMinimum(40);
    EXPECT_FLOAT_EQ(box.level.value(), 40) << "a raised minimum moves the value up";
    box.level.setMaximum(50);
    box.level.setValue(75);
    EXPECT_FLOAT_EQ(box.level.value(), 50);
    // Comparisons with NaN are false, so a clamp made of comparisons alone could let it through.
    box.level.setValue(std::nanf(""));
    EXPECT_FLOAT_EQ(box.level.value(), 40) << "no number shows as the minimum";
    box.level.setValue(45);
    EXPECT_FLOAT_EQ(box.level.value(), 45);
    box.level.setValue(42);
    EXPECT_FLOAT_EQ(box.level.value(), 42);
    EXPECT_STREQ(box.level.name(), "Level");

    // Minimum equal to maximum: the whole content, in both modes.
    for (int32_t marker : { 0, 10 }) {
        // A range without length would divide zero by zero when the value is turned into a share.
        // The marker of 10 pixels fills the full width here too.
        LevelBox flat(widgetAt(0, 0, 100, 10), Level::LeftToRight, 5, marker, 0, nullptr, 5, 5);
        EXPECT_EQ(drawn(flat.level), (std::vector<std::string> { "fill 0,0,100,10", "fill 0,0,100,10" }));
    }
}

TEST_F(Labels, LevelImagesKeepTheirVisiblePartInPlace)
{
    const Image* image = &tileImage().image;
    Style centred;
    centred.hAlign = 1;
    centred.vAlign = 1;
    // The image is placed first, at 3,2 as in the icon test, and then cut by the level's area. The
    // right half begins at x 5, so the image is read from its column 2 and shows its last 2
    // columns. From the bottom the area begins at y 3, which leaves the second row of the image.
    LevelBox fromRight(widgetAt(0, 0, 10, 6, centred), Level::RightToLeft, 50, 0, 0, image);
    EXPECT_EQ(drawn(fromRight.level), (std::vector<std::string> { "fill 0,0,10,6", "image 4 from 2,0 at 5,2,2,2" }));
    LevelBox fromBottom(widgetAt(0, 0, 10, 6, centred), Level::BottomUp, 50, 0, 0, image);
    EXPECT_EQ(drawn(fromBottom.level), (std::vector<std::string> { "fill 0,0,10,6", "image 4 from 0,1 at 3,3,4,1" }));
    // A marker takes the image along instead of uncovering it: at 100 it starts at 10 - 4 = 6, and
    // the image is read from its own first column.
    LevelBox marker(widgetAt(0, 0, 10, 6, centred), Level::LeftToRight, 100, 4, 0, image);
    EXPECT_EQ(drawn(marker.level), (std::vector<std::string> { "fill 0,0,10,6", "image 4 from 0,0 at 6,2,4,6" }));
}

namespace {

// A page of the given widgets on a framebuffer of the given size, drawn once.
template <size_t N>
void renderPage(Canvas<unsigned int>& screen, Widget* (&widgets)[N], GuiManager& gui, Painter& fallback,
                const std::function<void()>& checkFrame)
{
    clearTo(screen.fb, 0xff000000);
    gui.setPainter(&screen.fb);
    Page page(pageDescriptor("Widgets"));
    page.setChildren(widgets, uint16_t(N));
    gui.setActivePage(&page);
    gui.processEvents();
    gui.render(false);
    // Runs while the page is still active and the canvas is still the GUI's painter, since the
    // callers compare the frame with a repaint.
    checkFrame();
    // The page ends with this function and the canvas with the calling test, both before the
    // fixture's TearDown, so the GUI lets go of them here and gets the fixture's painter back.
    gui.setActivePage(nullptr);
    gui.setPainter(&fallback);
}

} // namespace

TEST_F(Labels, APageOfLabelsMatchesItsReference)
{
    Canvas<unsigned int> screen(180, 110);
    // Set before the labels are built and not left to renderPage, because a label with automatic
    // height measures its text when it is constructed.
    gui.setPainter(&screen.fb);
    Style small;
    small.font = &font16;
    small.background = 0xff202020;
    Style halo;
    halo.font = &font21;
    halo.background = 0xff404040;
    halo.outline = 0xff0060ac;
    halo.outlineRadius = 2;
    halo.hAlign = 1;
    halo.vAlign = 1;
    Style wrapping = small;
    wrapping.wrap = true;
    wrapping.foreground = 0xffffd000;
    Style elided = small;
    elided.hAlign = 2;

    LabelBox upper(widgetAt(2, 2, 96, 18, small), "upper case", Label::UpperCase);
    LabelBox words(widgetAt(2, 22, 96, 18, small), "capital first letters", Label::CapitaliseWords);
    LabelBox outlined(widgetAt(2, 42, 96, 28, halo), "Halo");
    LabelBox tall(widgetAt(102, 2, 76, 18, wrapping), "wraps onto three lines here", 0, true);
    // The final 2 is the elide mode. The 0 before it is the text id, which the literal text
    // overrides.
    LabelBox cut(widgetAt(2, 74, 70, 18, elided), "a long text that is elided", 0, false, 0, 2);
    LabelBox kept(widgetAt(76, 74, 102, 18, small), "Kept As It Is", Label::KeepCase);
    LabelBox lower(widgetAt(2, 92, 176, 16, small), "LOWER CASE, Mixed", Label::LowerCase);
    Widget* widgets[] = { &upper.label, &words.label, &outlined.label, &tall.label, &cut.label, &kept.label,
                          &lower.label };
    EXPECT_GT(tall.label.height(), 18) << "the wrapping label grew";
    renderPage(screen, widgets, gui, painter, [&] { expectFrameShowsRepaint(screen.fb); });
    // The page is no longer active, but the canvas still holds the pixels drawn.
    EXPECT_TRUE(matchesGolden(screen.fb, "labels"));
}

TEST_F(Labels, APageOfLevelsMatchesItsReference)
{
    Canvas<unsigned int> screen(120, 70);
    Style green;
    green.foreground = 0xff20c040;
    green.background = 0xff303030;
    // Red rises and blue falls by 6 with each column, so a part shown at the wrong place changes
    // colour. The last column, 39, reaches 234, which stays within one byte and cannot spill into
    // the next channel.
    static const TestImage ramp = [] {
        std::vector<uint32_t> words;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 40; ++x)
                words.push_back(0xff000000u | uint32_t(x * 6) << 16 | uint32_t(255 - x * 6));
        return argbImage(40, 6, words);
    }();
    Style centred = green;
    centred.hAlign = 1;
    centred.vAlign = 1;

    LevelBox right(widgetAt(4, 4, 50, 8, green), Level::LeftToRight, 30);
    LevelBox left(widgetAt(4, 16, 50, 8, green), Level::RightToLeft, 30);
    LevelBox up(widgetAt(60, 4, 8, 40, green), Level::BottomUp, 50);
    LevelBox down(widgetAt(72, 4, 8, 40, green), Level::TopDown, 75);
    LevelBox marker(widgetAt(4, 28, 50, 8, green), Level::LeftToRight, 50, 6);
    LevelBox stepped(widgetAt(4, 40, 50, 8, green), Level::LeftToRight, 74, 0, 4);
    // The ramp of 40 columns is centred in 50 pixels and starts at 5. The right half of the level
    // begins at 25, so columns 20 to 39 of the ramp show.
    LevelBox image(widgetAt(4, 52, 50, 10, centred), Level::RightToLeft, 50, 0, 0, &ramp.image);
    // Minimum, maximum and value are all 3, the range without length, which is drawn full.
    LevelBox flat(widgetAt(86, 4, 20, 8, green), Level::LeftToRight, 3, 0, 0, nullptr, 3, 3);
    Widget* widgets[] = { &right.level, &left.level, &up.level, &down.level, &marker.level, &stepped.level,
                          &image.level, &flat.level };
    renderPage(screen, widgets, gui, painter, [&] { expectFrameShowsRepaint(screen.fb); });
    EXPECT_TRUE(matchesGolden(screen.fb, "levels"));
}
