// The frame check: frames drawn as a device with one display buffer draws them (a frame repaints
// only what is dirty, the rest of the buffer stays), each compared with a full repaint of the
// same state. A change made through a widget's setter is drawn; a change that marks nothing
// leaves stale pixels, which the check names with the widget, its rectangle, the colours and the
// last inputs; the repaint itself changes nothing; the texts and indicators of the repaint are
// held against their ground.

#include "RenderSupport.h"
#include "Support.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/Fonts.h"
#include "widget-engine/Events.h"
#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"
#include "widget-engine/Level.h"
#include "widget-engine/StringEdit.h"
#include "widget-engine/Trace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Engine;
using namespace EngineTest;

namespace {

Widget::Descriptor colouredWidgetAt(int x, int y, int width, int height, Color foreground = 0xffffffff,
                                    Color background = 0xff000000, Font* font = &font16)
{
    return Widget::Descriptor { int16_t(x), int16_t(y), int16_t(width), int16_t(height), 0, 0, true, foreground,
                                background, false, 0xffa5a5a5, 0xff282828, 0, 0, nullptr, nullptr, font, false, 0, 1,
                                0, 0xff000000, 0, nullptr, nullptr };
}

// A square of one colour whose colour a faulty caller changes without marking anything, or
// that a faulty draw changes to settle after it has drawn (as a strip that snaps).
class Swatch final : public Widget {
public:
    Swatch(const char* name, int16_t x, int16_t y)
        : Widget(Widget::Descriptor { x, y, 20, 20, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5, 0xff282828, 0,
                                      0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0, nullptr, name })
    {
    }
    void drawContent(Painter& painter, const Rect& rect) override
    {
        painter.background = colour;
        painter.setColors(painter.foreground, painter.background);
        painter.fillRect(rect);
        if (settle) {
            colour = settle;
            settle = 0;
        }
    }
    void keepDrawState(DrawStash& stash) override
    {
        stash.keep(colour);
        stash.keep(settle);
        Widget::keepDrawState(stash);
    }
    Color colour { 0xff000000 };
    Color settle { 0 };
};

// Every kind of widget the table below changes, on one page.
struct Widgets {
    Widget::Descriptor labelWidget = colouredWidgetAt(4, 4, 100, 18);
    Label::Descriptor labelDescriptor { &labelWidget, 0, "Focus", 0, 0, false };
    Label label { labelDescriptor };

    TestImage dot = maskImage({ "##", "##" });
    // Pictures of a yellow face with a dark rim along the bottom: a quarter of them, and less.
    static constexpr Color face = 0xffffd000, rim = 0xff303000;
    TestImage rimmed = argbImage(4, 4, { face, face, face, face, face, face, face, face, face, face, face, face, rim, rim, rim, rim });
    TestImage thinRim = argbImage(4, 4, { face, face, face, face, face, face, face, face, face, face, face, face, face, rim, rim, rim });
    TestImage bar = maskImage({ "####", "####" });
    Widget::Descriptor iconWidget = colouredWidgetAt(110, 4, 20, 18, 0xffffd000);
    Icon::Descriptor iconDescriptor { &iconWidget, &dot.image, 0, 0, 0 };
    Icon icon { iconDescriptor };

    Widget::Descriptor levelWidget = colouredWidgetAt(4, 26, 100, 8, 0xff20c040, 0xff303030);
    Level::Descriptor levelDescriptor { &levelWidget, Level::LeftToRight, false, 0, 0, nullptr, 30, 0, 100 };
    Level level { levelDescriptor };

    Widget::Descriptor editWidget = colouredWidgetAt(4, 38, 120, 18);
    EditWidget::Descriptor edit { &editWidget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, nullptr, 0, 0, 1, 0 };
    std::vector<char> text = std::vector<char>(16);
    std::vector<char> rollback = std::vector<char>(16);
    StringEdit::Descriptor stringDescriptor { &edit, text.data(), rollback.data(), 16 };
    StringEdit stringEdit { stringDescriptor };

    Swatch swatch { "swatch", 130, 36 };
    Widget* children[5] { &label, &icon, &level, &stringEdit, &swatch };
};

class FrameChecks : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        gui.setPainter(&screen.fb);
        build();
    }
    void TearDown() override
    {
        gui.setActivePage(nullptr);
        GuiFixture::TearDown();
    }
    // The page with widgets of their first state.
    void build()
    {
        gui.setActivePage(nullptr);
        widgets = std::make_unique<Widgets>();
        page.setChildren(widgets->children, 5);
        widgets->stringEdit.setTextAndCommit("Lens");
        gui.setActivePage(&page);
        // A check of its own for each case, whatever the environment asks.
        frameCheck.reset();
        frameCheck.emplace(gui);
    }
    // A refresh cycle, then what it left dirty drawn into the buffer, which keeps the rest.
    FrameCheck::Result frame()
    {
        FakeClock::now += 20;
        gui.processEvents();
        gui.render(true);
        gui.composite();
        return frameCheck->check(screen.fb);
    }

    Canvas<unsigned int> screen { 160, 60 };
    Page page { pageDescriptor("Checked") };
    std::unique_ptr<Widgets> widgets;
};

TEST_F(FrameChecks, EveryChangeMadeThroughASetterIsDrawnByTheNextFrame)
{
    const struct {
        const char* change;
        std::function<void(Widgets&)> make;
        // What the widgets show first, drawn before the change.
        std::function<void(Widgets&)> before = [](Widgets&) {};
    } cases[] = {
        { "a label's text", [](Widgets& w) { w.label.setText("Iris"); } },
        { "a label's elision", [](Widgets& w) { w.label.setElide(2); },
          [](Widgets& w) { w.label.setText("a text far too long for its label"); } },
        { "a label's colour", [](Widgets& w) { w.label.setForegroundColor(0xffff8080); } },
        { "an icon's image", [](Widgets& w) { w.icon.setImage(&w.bar.image); } },
        { "an icon's nine-patch", [](Widgets& w) { w.icon.setNinePatch(1); } },
        { "a level's value", [](Widgets& w) { w.level.setValue(80); } },
        { "a widget moved", [](Widgets& w) { w.icon.setX(120); } },
        { "a widget hidden", [](Widgets& w) { w.level.setVisible(false); } },
        { "a character typed", [](Widgets& w) { w.stringEdit.insertCharacter('X'); } },
        { "a character typed over", [](Widgets& w) {
             w.stringEdit.select(1);
             w.stringEdit.overwriteCharacter('i');
         } },
        { "a character taken back", [](Widgets& w) { w.stringEdit.backspace(); } },
        { "a character stepped", [](Widgets& w) { w.stringEdit.increase(1, false); } },
        { "the cursor moved", [](Widgets& w) { w.stringEdit.selectPrevious(false); } },
        { "a text loaded", [](Widgets& w) { w.stringEdit.setTextAndCommit("Zoom"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        build();
        c.before(*widgets);
        EXPECT_FALSE(frame().frameDiffers);
        c.make(*widgets);
        // Both: the frame that draws the change, and one after it.
        for (int i = 0; i < 2; ++i) {
            const FrameCheck::Result result = frame();
            EXPECT_TRUE(result.checked);
            EXPECT_FALSE(result.frameDiffers) << result.frameRecord;
        }
    }
}

TEST_F(FrameChecks, AChangeThatMarksNothingIsNamedWithItsWidgetColoursAndTheLastInputs)
{
    frame();
    gui.postEvent(Event_SwipeLeft);
    gui.handleTouch(TouchPoint { 12, 30, TouchPoint::Touch, 0 });
    // Another widget marks itself: the frame repaints its area, not the swatch's.
    widgets->label.setText("Iris");
    widgets->swatch.colour = 0xffff0000;
    FrameCheck::Result result = frame();
    ASSERT_TRUE(result.frameDiffers);
    const std::string& record = result.frameRecord;
    EXPECT_EQ(record.rfind("Frame check failed: page Checked, 400 pixels differ from a full repaint in 130,36 20x20:", 0),
              0u)
        << record;
    EXPECT_NE(record.find("Checked/swatch 130,36 20x20 (400 at 130,36 shows 0xff000000 for 0xffff0000)"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("inputs: 2 Event_SwipeLeft, 2 touch down 12,30, 2 Event_TouchStart"), std::string::npos) << record;
    EXPECT_LE(record.size(), FrameCheck::recordLength);

    result = frame();
    EXPECT_TRUE(result.frameDiffers) << "the screen is still wrong";
    EXPECT_TRUE(result.frameRecord.empty()) << "but the same fault is told once";
    widgets->swatch.invalidate();
    EXPECT_FALSE(frame().frameDiffers);

    // On a screen turned half round the rectangles are the logical ones all the same.
    Canvas<unsigned int> turned { 160, 60, 2 };
    gui.setPainter(&turned.fb);
    page.invalidate();
    gui.render(true);
    EXPECT_FALSE(frameCheck->check(turned.fb).frameDiffers);
    widgets->swatch.colour = 0xff00ff00;
    gui.render(true);
    result = frameCheck->check(turned.fb);
    EXPECT_NE(result.frameRecord.find("Checked/swatch 130,36 20x20 (400 at 149,55 shows 0xffff0000 for 0xff00ff00)"),
              std::string::npos)
        << result.frameRecord;
}

// What a draw changes without marking it is in no frame that draws, and no input may come
// after it: the frame that draws nothing after a frame that drew is checked, once.
TEST_F(FrameChecks, AChangeWithinADrawIsFoundInTheIdleFrameAfterIt)
{
    frame();
    FakeClock::now += 20;
    EXPECT_FALSE(gui.processEvents());
    EXPECT_TRUE(frameCheck->idleCheckDue()) << "after the frame that drew";
    EXPECT_FALSE(frameCheck->check(screen.fb).frameDiffers);
    EXPECT_FALSE(frameCheck->idleCheckDue()) << "one idle frame is checked";

    widgets->swatch.settle = 0xffff0000;
    widgets->swatch.invalidate();
    EXPECT_FALSE(frame().frameDiffers) << "the frame shows what its draw began from";
    FakeClock::now += 20;
    EXPECT_FALSE(gui.processEvents()) << "the change marked nothing";
    ASSERT_TRUE(frameCheck->idleCheckDue());
    const FrameCheck::Result result = frameCheck->check(screen.fb);
    EXPECT_TRUE(result.frameDiffers);
    EXPECT_NE(result.frameRecord.find("Checked/swatch 130,36 20x20 (400 at 130,36 shows 0xff000000 for 0xffff0000)"),
              std::string::npos)
        << result.frameRecord;
}

TEST_F(FrameChecks, TheRepaintLeavesEverythingAsItWas)
{
    frame();
    EXPECT_EQ(gui.dirtyArea(), Rect {});
    const uint32_t frames = Trace::instance().frameCount();
    // A check between a change and its frame: the change stays to be drawn, and nothing the
    // repaint did (it draws the new text, clears the page's dirty area) is left behind.
    widgets->stringEdit.insertCharacter('X');
    widgets->label.setText("Iris");
    const Rect dirty = gui.dirtyArea();
    ASSERT_FALSE(dirty.isEmpty());
    const FrameCheck::Result early = frameCheck->check(screen.fb);
    EXPECT_TRUE(early.frameDiffers) << "the screen does not show the change yet";
    EXPECT_EQ(gui.dirtyArea(), dirty);
    EXPECT_EQ(gui.queuedEventCount(), 0u);
    EXPECT_EQ(Trace::instance().frameCount(), frames);
    EXPECT_FALSE(frame().frameDiffers) << "the frame draws it as it would have";
}

TEST_F(FrameChecks, TextsAndIndicatorsAreHeldAgainstTheirGround)
{
    const struct {
        const char* what;
        std::function<void(Widgets&)> make;
        const char* named; // empty: readable
        const char* colours;
    } cases[] = {
        { "white on black", [](Widgets&) {}, "", "" },
        { "white text on white", [](Widgets& w) { w.label.setBackgroundColor(0xffffffff); }, "Checked/Label ",
          " text 0xffffffff on 0xffffffff (1.00 < 4.5);" },
        { "grey text on black: 4.5 is the least", [](Widgets& w) { w.label.setForegroundColor(0xff767676); }, "", "" },
        { "darker grey on black", [](Widgets& w) { w.label.setForegroundColor(0xff666666); }, "Checked/Label ",
          " text 0xff666666 on 0xff000000 (3.66 < 4.5);" },
        { "a transparent pen draws nothing", [](Widgets& w) { w.label.setForegroundColor(0x00ffffff); }, "", "" },
        { "a fill on its track", [](Widgets& w) { w.level.setForegroundColor(0xff383838); }, "Checked/Level 4,26 30x8",
          " indicator 0xff383838 on 0xff303030 (1.13 < 3.0);" },
        { "3 is enough for a fill", [](Widgets& w) { w.level.setForegroundColor(0xff949494); }, "", "" },
        { "an inactive fill needs none", [](Widgets& w) {
             w.level.setDisabledForegroundColor(0xff383838);
             w.level.setDisabled(true);
         },
          "", "" },
        { "an icon on its own ground", [](Widgets& w) { w.icon.setBackgroundColor(0xffffd000); },
          "Checked/Icon 110,12 2x2", " indicator 0xffffd000 on 0xffffd000 (1.00 < 3.0);" },
        { "the text cursor and the character on it", [](Widgets& w) { w.stringEdit.setFocus(true); }, "", "" },
        { "a picture reads on a light ground by its dark rim", [](Widgets& w) {
             w.icon.setImage(&w.rimmed.image);
             w.icon.setBackgroundColor(0xffffffff);
         },
          "", "" },
        { "a rim of less than a quarter of the picture does not shape it", [](Widgets& w) {
             w.icon.setImage(&w.thinRim.image);
             w.icon.setBackgroundColor(0xffffffff);
         },
          "Checked/Icon ", " indicator 0xffffd000 on 0xffffffff (1.47 < 3.0);" },
        { "the face reads where the rim does not", [](Widgets& w) { w.icon.setImage(&w.rimmed.image); }, "", "" },
        // A disabled control's text against the same text enabled.
        { "a disabled grey hard to tell from the enabled white", [](Widgets& w) {
             w.label.setDisabledForegroundColor(0xffa5a5a5);
             w.label.setDisabled(true);
         },
          "Checked/Label ", " text 0xffa5a5a5 on 0xff282828 (2.46 < 3.0 from its enabled 0xffffffff);" },
        { "a darker disabled grey stands apart and still reads", [](Widgets& w) {
             w.label.setDisabledForegroundColor(0xff8f8f8f);
             w.label.setDisabled(true);
         },
          "", "" },
        { "an orange key greyed differs by its hue", [](Widgets& w) {
             w.label.setForegroundColor(0xffffc880);
             w.label.setDisabledForegroundColor(0xffa5a5a5);
             w.label.setDisabled(true);
         },
          "", "" },
        { "a text that looks the same either way shows no state", [](Widgets& w) {
             w.label.setDisabledForegroundColor(0xffffffff);
             w.label.setDisabled(true);
         },
          "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        c.make(*widgets);
        const FrameCheck::Result result = frame();
        if (*c.named == '\0') {
            EXPECT_FALSE(result.contrastFails) << result.contrastRecord;
            continue;
        }
        EXPECT_TRUE(result.contrastFails);
        EXPECT_EQ(result.contrastRecord.rfind("Contrast check failed: page Checked:", 0), 0u) << result.contrastRecord;
        EXPECT_NE(result.contrastRecord.find(c.named), std::string::npos) << result.contrastRecord;
        EXPECT_NE(result.contrastRecord.find(c.colours), std::string::npos) << result.contrastRecord;
    }
}

} // namespace
