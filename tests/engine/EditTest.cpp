// Edit widgets: focus, commit and rollback of the working value, touch drags with inertia and
// snapping, lists kept in step with their index variable and mappings, enum edits that pass
// over values that cannot be chosen, string edits in fixed buffers with UTF-8 text, and a page
// of them rendered with the GUI's fonts and compared with golden/edit-widgets.png.

#include "RenderSupport.h"
#include "Support.h"

#include "widget-engine/EnumEdit.h"
#include "widget-engine/Events.h"
#include "widget-engine/Fonts.h"
#include "widget-engine/FrameCheck.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Label.h"
#include "widget-engine/List.h"
#include "widget-engine/Modifiers.h"
#include "widget-engine/StringEdit.h"
#include "widget-engine/Trace.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace Engine;
using namespace EngineTest;

// The value texts of the enumerations below.
const char* lookupText(TextId id)
{
    static const char* const texts[] = { "", "Rot", "Grün", "Blau", "Weiß", "Gelb", "Schwarz" };
    return id >= 0 && id < TextId(sizeof texts / sizeof texts[0]) ? texts[id] : "";
}

namespace {

Widget::Descriptor widgetAt(int x, int y, int width, int height, Font* font = nullptr, Color background = 0xff000000,
                            int32_t margin = 0)
{
    return Widget::Descriptor { int16_t(x), int16_t(y), int16_t(width), int16_t(height), 0, 0, true, 0xffffffff,
                                background, false, 0xffa5a5a5, 0xff282828, 0xffffffff, 0xff0060ac, nullptr, nullptr,
                                font, false, 0, 1, margin, 0xff000000, 0, nullptr, nullptr };
}

// An enumeration with a property word and a text per value.
class EnumVariable : public FakeVariable<int, Engine::EnumVariable> {
public:
    EnumVariable(std::vector<int> properties, int value)
        : FakeVariable("Colour", value)
        , props(std::move(properties))
    {
    }
    unsigned size() const override { return unsigned(props.size()); }
    int properties(int index) const override { return index >= 0 && index < int(props.size()) ? props[index] : 0; }
    int textKey(int index) const override { return index + 1; }
    bool increment(int, bool) override { return false; }
    std::vector<int> props;
};

struct EditBox {
    EditBox(Widget::Descriptor widget, uint8_t style, bool commitOnChange, uint8_t colorMode, Label* label = nullptr,
            int32_t scrollbar = 0)
        : widget(widget)
        , edit { &this->widget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, label, style,
                 uint8_t(commitOnChange), colorMode, scrollbar }
    {
    }
    Widget::Descriptor widget;
    EditWidget::Descriptor edit;
};

struct EnumBox : EditBox {
    EnumBox(std::vector<int> properties, int value, uint8_t style = EditWidget::CentredWheel,
            bool commitOnChange = false, Widget::Descriptor w = widgetAt(0, 0, 100, 60))
        : EditBox(w, style, commitOnChange, 1, &label.label)
        , variable(std::move(properties), value)
        , descriptor { &edit }
        , enumEdit(descriptor)
    {
        children[0] = &label.label;
        enumEdit.setChildren(children, 1);
        enumEdit.setVariable(&variable);
        variable.observers.push_back(&enumEdit);
    }
    struct TemplateLabel {
        TemplateLabel()
            : widget(widgetAt(0, 0, 100, 20, &font16, 0xff202020, 2))
            , descriptor { &widget, 0, nullptr, 0, 0, false }
            , label(descriptor)
        {
        }
        Widget::Descriptor widget;
        Label::Descriptor descriptor;
        Label label;
    } label;
    EnumVariable variable;
    EnumEdit::Descriptor descriptor;
    EnumEdit enumEdit;
    Widget* children[1] {};
};

// A list of rows 20 pixels high in a view of three rows.
struct ListBox : EditBox {
    explicit ListBox(int rowCount, uint8_t style = EditWidget::PlainList, uint8_t colorMode = 1,
                     bool commitOnChange = false, std::vector<List::SyncMappingBase*> maps = {})
        : EditBox(widgetAt(0, 0, 100, 60), style, commitOnChange, colorMode)
        , mappings(std::move(maps))
        , descriptor { &edit, mappings.empty() ? nullptr : mappings.data(), uint32_t(mappings.size()) }
        , list(descriptor)
    {
        for (int i = 0; i < rowCount; ++i) {
            names.push_back("row" + std::to_string(i));
            rows.push_back(std::make_unique<TestWidget>(names.back().c_str(), 0, 0, 100, 20));
        }
        for (auto& row : rows)
            table.push_back(row.get());
        list.setItems(table.data(), uint16_t(table.size()));
        list.setIndexVariable(&index);
    }
    std::vector<List::SyncMappingBase*> mappings;
    List::Descriptor descriptor;
    List list;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TestWidget>> rows;
    std::vector<Widget*> table;
    IntVariable index { "Index", 0 };
};

// Copies row values of an int column into a target, as the page modules' mappings do.
class IntMapping : public List::SyncMappingBase {
public:
    IntMapping(std::vector<int> column, IntVariable& target)
        : m_column(std::move(column))
        , m_target(target)
    {
    }
    void update() override {}
    void apply(int row, bool save) override
    {
        if (save)
            saved = m_column.at(size_t(row));
        Engine::setVariable(&m_target, m_column.at(size_t(row)));
    }
    bool matches(int row) override { return m_column.at(size_t(row)) == m_target.value(); }
    void restore() override { Engine::setVariable(&m_target, saved); }
    int saved { 0 };

private:
    std::vector<int> m_column;
    IntVariable& m_target;
};

struct StringBox : EditBox {
    explicit StringBox(int32_t bufferSize, bool commitOnChange = false,
                       Widget::Descriptor w = widgetAt(0, 0, 120, 20, &font16))
        : EditBox(w, 0, commitOnChange, 1)
        , text(size_t(bufferSize), 'x')
        , rollbackText(size_t(bufferSize), 'x')
        , descriptor { &edit, text.data(), rollbackText.data(), bufferSize }
        , stringEdit(descriptor)
    {
        stringEdit.setVariable(&variable);
        stringEdit.setLengthVariable(&length);
        stringEdit.setPositionVariable(&position);
    }
    std::vector<char> text;
    std::vector<char> rollbackText;
    StringEdit::Descriptor descriptor;
    StringEdit stringEdit;
    EngineTest::StringVariable variable { "Name" };
    IntVariable length { "Length", -1 };
    IntVariable position { "Position", -1 };
};

class Edits : public GuiFixture {
protected:
    // One frame: the refresh cycle, then the drawing of what it left dirty.
    void frame()
    {
        gui.processEvents();
        gui.render(false);
    }
    void show(Widget* widget)
    {
        children[0] = widget;
        page.setChildren(children, 1);
        gui.setActivePage(&page);
        frame();
    }
    void touch(int x, int y, int32_t phase) { gui.handleTouch(TouchPoint { x, y, phase, 0 }); }
    // Presses at y, starts a drag 26 pixels lower, then moves by each step.
    void drag(int y, const std::vector<int>& steps)
    {
        touch(50, y, TouchPoint::Touch);
        y += 26;
        touch(50, y, TouchPoint::Move);
        for (int step : steps) {
            y += step;
            touch(50, y, TouchPoint::Move);
        }
        touch(50, y, TouchPoint::Release);
    }
    Page page { pageDescriptor("Edit") };
    Widget* children[1] {};
};

} // namespace

// ---- Focus, commit and rollback ------------------------------------------------------------

TEST_F(Edits, FocusCommitsAndRollsBackTheWorkingValue)
{
    EnumBox box({ 3, 3, 3, 3 }, 1);
    EngineTest::BoolVariable focused("Focused", false);
    box.enumEdit.setFocusVariable(&focused);

    box.enumEdit.setFocus(true);
    EXPECT_TRUE(box.enumEdit.hasFocus());
    EXPECT_TRUE(focused.value());
    box.enumEdit.increase(1, false);
    EXPECT_EQ(box.enumEdit.getIndex(), 2);
    EXPECT_EQ(box.variable.value(), 1) << "no commit on change";

    // A notification while edited leaves the working value alone.
    box.variable.setValue(0);
    EXPECT_EQ(box.enumEdit.getIndex(), 2);
    box.variable.setValue(1);

    EXPECT_TRUE(box.enumEdit.commit(true));
    EXPECT_EQ(box.variable.value(), 2);
    EXPECT_EQ(box.enumEdit.rollbackIndex(), 2);
    box.enumEdit.increase(1, false);
    const int writes = box.variable.writes;
    box.enumEdit.setFocus(true);
    EXPECT_EQ(box.variable.writes, writes) << "setting the focus again changes nothing";
    EXPECT_EQ(box.enumEdit.getIndex(), 3);

    // Losing the focus discards the edit that was not committed.
    box.enumEdit.setFocus(false);
    EXPECT_FALSE(focused.value());
    EXPECT_EQ(box.enumEdit.getIndex(), 2);
    EXPECT_EQ(box.variable.value(), 2);

    // Not edited, notifications reload the working and the rollback value.
    box.variable.setValue(0);
    EXPECT_EQ(box.enumEdit.getIndex(), 0);
    EXPECT_EQ(box.enumEdit.rollbackIndex(), 0);
}

TEST_F(Edits, RollbackAfterCommitOnChangeRestoresTheVariableAlsoWhileEdited)
{
    EnumBox box({ 3, 3, 3, 3 }, 0, EditWidget::CentredWheel, true);
    box.enumEdit.setFocus(true);
    box.enumEdit.increase(1, false);
    box.enumEdit.increase(1, false);
    EXPECT_EQ(box.variable.value(), 2) << "each step is committed at once";
    box.enumEdit.rollback();
    EXPECT_EQ(box.variable.value(), 0);
    EXPECT_EQ(box.enumEdit.getIndex(), 0) << "the widget shows what the variable holds";
}

TEST_F(Edits, ARefusedCommitReloadsFromTheVariable)
{
    EnumBox box({ 3, 3, 3 }, 0);
    box.variable.refuse = [](int value) { return value == 2; };
    box.enumEdit.setIndex(2);
    EXPECT_FALSE(box.enumEdit.commit(false));
    EXPECT_EQ(box.enumEdit.getIndex(), 0);
}

// ---- Enum edit ---------------------------------------------------------------------------------

TEST_F(Edits, EnumStepsPassOverValuesThatCannotBeChosen)
{
    // Bit 0 shown, bit 1 may be chosen.
    const struct {
        std::vector<int> properties;
        int start;
        bool up;
        bool wrap;
        int expected;
    } cases[] = {
        { { 3, 1, 2, 3 }, 0, true, false, 3 },   // shown-only and hidden values are passed over
        { { 3, 3, 3, 3 }, 3, true, false, 3 },   // the last value without wrap stays
        { { 3, 0, 3, 1 }, 2, true, false, 2 },   // nothing selectable after it
        { { 0, 3, 3, 1 }, 2, true, true, 1 },    // with wrap: the first selectable value
        { { 1, 3, 1, 1 }, 1, true, true, 1 },    // the only selectable value stays
        { { 1, 3, 1, 1 }, 1, false, true, 1 },
        { { 3, 3, 0, 3 }, 3, false, false, 1 },
        { { 3, 3, 0, 3 }, 0, false, false, 0 },  // the first value without wrap stays
        { { 3, 2, 1, 3 }, 0, false, true, 3 },   // wrapping down to the end
        { { 1, 1, 1 }, 1, true, true, 1 },       // nothing selectable at all
    };
    for (const auto& c : cases) {
        EnumBox box(c.properties, c.start, EditWidget::CentredWheel, true);
        if (c.up)
            box.enumEdit.increase(5, c.wrap);
        else
            box.enumEdit.decrease(5, c.wrap);
        EXPECT_EQ(box.enumEdit.getIndex(), c.expected) << "from " << c.start << (c.up ? " up" : " down");
        EXPECT_EQ(box.variable.value(), c.expected) << "committed on change";
    }
}

TEST_F(Edits, EnumSelectIgnoresAvailabilityButNotTheRange)
{
    EnumBox box({ 3, 0, 3 }, 0);
    EXPECT_TRUE(box.enumEdit.select(1));
    EXPECT_EQ(box.enumEdit.getIndex(), 1);
    EXPECT_FALSE(box.enumEdit.select(3));
    EXPECT_FALSE(box.enumEdit.select(-1));
    EXPECT_EQ(box.enumEdit.getIndex(), 1);
    box.enumEdit.setToMaximum();
    EXPECT_EQ(box.enumEdit.getIndex(), 2);
    box.enumEdit.setToMinimum();
    EXPECT_EQ(box.enumEdit.getIndex(), 0);
}

TEST_F(Edits, AnOpenEnumListGrowsToItsAvailableValuesAndComesBack)
{
    // A list style (neither single item nor wheel) opens while edited.
    const struct {
        int y;
        int openY;
    } cases[] = {
        { 400, 400 }, // four values of 16 pixels fit below
        { 430, 416 }, // 494 would leave the 480-pixel screen: moved up
    };
    for (const auto& c : cases) {
        EnumBox box({ 3, 1, 0, 3, 3 }, 0, EditWidget::PlainList, false, widgetAt(10, c.y, 100, 20, &font16));
        show(&box.enumEdit);
        box.enumEdit.setFocus(true);
        EXPECT_EQ(box.enumEdit.height(), 64);
        EXPECT_EQ(box.enumEdit.y(), c.openY);
        frame();
        box.enumEdit.setFocus(false);
        EXPECT_EQ(box.enumEdit.height(), 20);
        EXPECT_EQ(box.enumEdit.y(), c.y);
        gui.setActivePage(nullptr);
    }
}

TEST_F(Edits, AnEnumIndexOutsideTheEnumerationShowsAQuestionMark)
{
    EnumBox box({ 3, 3 }, 0, EditWidget::SingleItem);
    box.enumEdit.setIndex(7);
    box.enumEdit.setFocus(true);
    show(&box.enumEdit);
    EXPECT_STREQ(box.label.label.text(), "?");
    box.enumEdit.setIndex(1);
    frame();
    EXPECT_STREQ(box.label.label.text(), "Grün");
}

// ---- Touch: drags, inertia and snapping --------------------------------------------------------

TEST_F(Edits, ADragStartsBeyondTwentyFivePixelsWithLittleSidewaysMovement)
{
    const struct {
        int dy;
        int dx;
        bool drags;
    } cases[] = {
        { 26, 0, true }, { 25, 0, false }, { -26, 0, true }, { 26, 24, true }, { 26, 25, false },
    };
    for (const auto& c : cases) {
        ListBox box(10);
        show(&box.list);
        touch(50, 30, TouchPoint::Touch);
        touch(50 + c.dx, 30 + c.dy, TouchPoint::Move);
        EXPECT_EQ(box.list.hasFlag(EditWidget::Dragging), c.drags) << c.dy << "," << c.dx;
        EXPECT_EQ(gui.touchTarget() == &box.list, c.drags);
        touch(50 + c.dx, 30 + c.dy, TouchPoint::Release);
        EXPECT_FALSE(box.list.hasFlag(EditWidget::Dragging));
        gui.setActivePage(nullptr);
    }
}

TEST_F(Edits, ATapSelectsTheRowUnderItAndADragSelectsNothing)
{
    ListBox box(10);
    show(&box.list);
    // What was queued before a touch is handled before it, as a key would be: the touch acts on
    // what came first (a list's refresh putting its highlight back must not undo the tapped row).
    gui.postEvent(Event_GotSelection);
    touch(50, 45, TouchPoint::Touch);
    EXPECT_EQ(gui.queuedEventCount(), 1u) << "the touch's start only";
    touch(50, 45, TouchPoint::Release);
    EXPECT_EQ(box.list.selectedIndex(), 2);
    // Event 10 for the selection, event 9 for the touch, then the tap.
    EXPECT_EQ(gui.queuedEventCount(), 4u) << "got selection, selection on touch, end, tap";

    drag(10, { -5 });
    EXPECT_EQ(box.list.selectedIndex(), 2);
}

TEST_F(Edits, InertiaDecaysAndStopsWithinFourPixelsBelowTheSettlingSpeed)
{
    // After one frame: offset and velocity (1/100 pixel per frame).
    const struct {
        std::vector<int> steps;
        int offset;
        int velocity;
    } cases[] = {
        { { -9, 5 }, 0, 0 },    // 500 decays to 475 with 4 pixels left: stop
        { { -10, 5 }, 0, 475 }, // 5 pixels left: still moving
        { { -10, 6 }, 2, 570 },
        { { -10 }, -20, -950 },
    };
    for (const auto& c : cases) {
        ListBox box(10);
        box.list.select(5);
        show(&box.list);
        drag(10, c.steps);
        frame();
        EXPECT_EQ(box.list.scrollOffset(), c.offset);
        EXPECT_EQ(box.list.scrollVelocity(), c.velocity);
        gui.setActivePage(nullptr);
    }
}

TEST_F(Edits, AFlungListSlowsDownAndNeverPassesItsEnds)
{
    ListBox box(10);
    box.list.select(5);
    show(&box.list);
    drag(10, { -10 });
    int velocity = box.list.scrollVelocity();
    ASSERT_EQ(velocity, -1000);
    for (int i = 0; i < 5; ++i) {
        frame();
        velocity = velocity * 95 / 100;
        EXPECT_EQ(box.list.scrollVelocity(), velocity) << "frame " << i;
    }
    for (int i = 0; i < 200 && box.list.scrollVelocity() != 0; ++i)
        frame();
    EXPECT_EQ(box.list.scrollVelocity(), 0);
    // Ten rows of 20 in a view of 60: the strip top stays within -140 .. 0.
    const int top = box.list.scrollPosition() + box.list.scrollOffset();
    EXPECT_GE(top, -140);
    EXPECT_LE(top, 0);

    // A hard flick downward stops at the first row.
    drag(0, { 41 });
    for (int i = 0; i < 200 && box.list.scrollVelocity() != 0; ++i)
        frame();
    EXPECT_EQ(box.list.scrollPosition() + box.list.scrollOffset(), 0);
}

// A draw moves a flung strip on and selects the item that comes to rest in a wheel's band: a
// frame check's repaint after each frame must leave every step of that as it would be unchecked.
TEST_F(Edits, AFlungWheelSlidesFrameByFrameAsItDoesUnchecked)
{
    struct Step {
        std::vector<uint32_t> pixels;
        int index, offset, velocity, value, writes;
        bool operator==(const Step&) const = default;
    };
    const auto slide = [&](bool checked) {
        std::optional<FrameCheck> check;
        if (checked)
            check.emplace(gui);
        Canvas<unsigned int> screen(100, 60);
        gui.setPainter(&screen.fb);
        EnumBox box({ 3, 3, 3, 3, 3, 3, 3 }, 2, EditWidget::CentredWheel, true);
        box.enumEdit.setFocus(true);
        show(&box.enumEdit);
        drag(5, { -9, -9 });
        std::vector<Step> steps;
        for (int i = 0; i < 40; ++i) {
            FakeClock::now += 20;
            gui.processEvents();
            gui.render(true);
            if (check) {
                const FrameCheck::Result result = check->check(screen.fb);
                EXPECT_FALSE(result.frameDiffers) << "frame " << i << ": " << result.frameRecord;
            }
            steps.push_back({ screen.pixels, box.enumEdit.getIndex(), box.enumEdit.scrollOffset(),
                              box.enumEdit.scrollVelocity(), box.variable.value(), box.variable.writes });
        }
        gui.setActivePage(nullptr);
        gui.setPainter(&painter);
        return steps;
    };
    // Without the environment's check, the first run is unchecked.
    frameCheck.reset();
    const std::vector<Step> unchecked = slide(false);
    const std::vector<Step> checked = slide(true);
    ASSERT_EQ(checked.size(), unchecked.size());
    EXPECT_NE(unchecked.front().offset, 0) << "the wheel was still sliding";
    EXPECT_EQ(unchecked.back().offset, 0) << "and came to rest";
    for (size_t i = 0; i < checked.size(); ++i)
        EXPECT_TRUE(checked[i] == unchecked[i]) << "frame " << i;
}

// A wheel that snaps while it draws (it comes to rest, or it stands at an end) changes what it
// shows within that draw: the frame after must show it, and every frame of the way, idle ones
// too, must show what a full repaint shows.
TEST_F(Edits, ASwipedWheelComesToRestAsAFullRepaintShowsIt)
{
    // Every value, swiped either way, slowly and fast, in views whose middle falls on a pixel
    // and between two.
    struct Swipe {
        int height;
        int value;
        std::vector<int> steps;
    };
    std::vector<Swipe> swipes;
    for (int height : { 100, 101 })
        for (int value = 0; value < 7; ++value)
            for (int step = -13; step <= 13; ++step)
                if (step != 0)
                    for (int count = 1; count <= 3; ++count)
                        swipes.push_back({ height, value, std::vector<int>(size_t(count), step) });
    frameCheck.reset();
    for (const auto& s : swipes) {
        FrameCheck check(gui);
        Canvas<unsigned int> screen(100, s.height);
        gui.setPainter(&screen.fb);
        EnumBox box({ 3, 3, 3, 3, 3, 3, 3 }, s.value, EditWidget::CentredWheel, true,
                    widgetAt(0, 0, 100, s.height, nullptr, 0xff000000, 10));
        box.enumEdit.setFocus(true);
        show(&box.enumEdit);
        drag(5, s.steps);
        for (int i = 0; i < 60; ++i) {
            FakeClock::now += 20;
            const bool dirty = gui.processEvents();
            if (dirty)
                gui.render(true);
            const FrameCheck::Result result = check.check(screen.fb);
            if (result.frameDiffers) {
                ADD_FAILURE() << "height " << s.height << ", value " << s.value << ", steps " << s.steps.size() << " x "
                              << s.steps[0] << ", frame " << i << (dirty ? "" : " (idle)") << ": " << result.frameRecord;
                break;
            }
        }
        EXPECT_EQ(box.enumEdit.scrollOffset(), 0) << "at rest";
        gui.setActivePage(nullptr);
        gui.setPainter(&painter);
    }
}

TEST_F(Edits, AWheelSnapsToTheNextSelectableValue)
{
    const struct {
        std::vector<int> properties;
        std::vector<int> steps;
        int expected;
    } cases[] = {
        // Slow drags: released below the settling speed.
        { { 3, 3, 3, 3, 3 }, { -4, -4 }, 2 },         // less than half an item: back to rest
        { { 3, 3, 3, 3, 3 }, { -4, -4, -3, -3 }, 3 }, // more than half: the next value
        { { 3, 3, 3, 3, 3 }, { 4, 4, 3, 3 }, 1 },     // and the other way
        { { 3, 3, 3, 1, 3 }, { -4, -4, -3, -3 }, 4 }, // an unavailable value is passed over
        { { 3, 3, 3, 3, 3 }, { -8 }, 4 },             // released at speed: it glides on
        { { 3, 3, 3, 3, 3 }, { -30 }, 4 },         // a flick stops at the last value
        { { 3, 3, 3, 3, 3 }, { 30, 30 }, 0 },      // and at the first
    };
    for (const auto& c : cases) {
        EnumBox box(c.properties, 2, EditWidget::CentredWheel, true);
        box.enumEdit.setFocus(true);
        show(&box.enumEdit);
        drag(5, c.steps);
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(box.enumEdit.getIndex(), c.expected) << "steps " << c.steps.size() << " " << c.steps[0];
        EXPECT_EQ(box.variable.value(), c.expected);
        EXPECT_EQ(box.enumEdit.scrollOffset(), 0) << "at rest on a value";
        gui.setActivePage(nullptr);
    }
}

// ---- List ----------------------------------------------------------------------------------------

TEST_F(Edits, ListSelectionSkipsInactiveRowsAndRevealsTheEnds)
{
    ListBox box(6);
    box.rows[0]->setVisible(false);
    box.rows[2]->setDisabled(true);
    box.rows[5]->setVisible(false);
    EngineTest::BoolVariable atFirst("AtFirst", false), atLast("AtLast", false);
    box.list.setAtFirstVariable(&atFirst);
    box.list.setAtLastVariable(&atLast);

    EXPECT_TRUE(box.list.select(1));
    EXPECT_TRUE(atFirst.value());
    EXPECT_TRUE(box.list.selectNext(false));
    EXPECT_EQ(box.list.selectedIndex(), 3) << "the disabled row is passed over";
    EXPECT_FALSE(atFirst.value());
    EXPECT_TRUE(box.list.selectNext(false));
    EXPECT_EQ(box.list.selectedIndex(), 4);
    EXPECT_TRUE(atLast.value());
    EXPECT_FALSE(box.list.selectNext(false));
    EXPECT_EQ(box.list.selectedIndex(), 4);
    EXPECT_EQ(box.list.scrollPosition(), -32768) << "the next layout shows the end";
    EXPECT_TRUE(box.list.selectNext(true));
    EXPECT_EQ(box.list.selectedIndex(), 1);
    EXPECT_FALSE(box.list.selectPrevious(false));
    EXPECT_EQ(box.list.scrollPosition(), 0);
    EXPECT_TRUE(box.list.selectPrevious(true));
    EXPECT_EQ(box.list.selectedIndex(), 4);

    EXPECT_FALSE(box.list.select(2));
    EXPECT_FALSE(box.list.select(6));
    EXPECT_EQ(box.list.selectedIndex(), 4);
}

// A push past the last selectable row shows the rows after it at the next frame, and a tap
// then finds the rows where that frame drew them.
// A tap picks its row from the places the latest frame drew: in the turn in which the program hid
// a row above it, the row the user saw under the finger, not the one the live layout puts there.
TEST_F(Edits, ATapInTheTurnOfAListChangePicksTheRowTheFrameDrew)
{
    ListBox box(10);
    show(&box.list);
    box.rows[0]->setVisible(false);
    touch(50, 45, TouchPoint::Touch);
    touch(50, 45, TouchPoint::Release);
    EXPECT_EQ(box.list.selectedIndex(), 2) << "the row drawn there";
    frame();
    touch(50, 45, TouchPoint::Touch);
    touch(50, 45, TouchPoint::Release);
    EXPECT_EQ(box.list.selectedIndex(), 3) << "the row drawn there once the frame showed the change";
}

TEST_F(Edits, APushPastTheEndRedrawsTheListWhereATapThenFindsItsRows)
{
    ListBox box(10);
    box.rows[9]->setDisabled(true);
    show(&box.list);
    box.list.setFocus(true);
    ASSERT_TRUE(box.list.select(8));
    frame();
    EXPECT_EQ(box.list.scrollPosition(), -120) << "rows 6 to 8 shown";
    EXPECT_FALSE(box.list.selectNext(false));
    // The program draws a frame only where something changed.
    gui.processEvents();
    const Rect dirty = gui.dirtyArea();
    ASSERT_FALSE(dirty.isEmpty()) << "the list is drawn again";
    gui.render(dirty);
    EXPECT_EQ(box.list.scrollPosition(), -140) << "rows 7 to 9 shown";
    touch(50, 5, TouchPoint::Touch);
    touch(50, 5, TouchPoint::Release);
    EXPECT_EQ(box.list.selectedIndex(), 7) << "the row drawn at the top";
}

TEST_F(Edits, ListKeepsItsIndexVariableInStep)
{
    ListBox box(5, EditWidget::PlainList, 1, true);
    EXPECT_TRUE(box.list.select(3));
    EXPECT_EQ(box.index.value(), 3) << "committed on change";

    // A failed select rewrites the variable with the current selection.
    box.index.setValue(0);
    EXPECT_FALSE(box.list.select(9));
    EXPECT_EQ(box.index.value(), 3);

    const struct {
        int value;
        bool result;
        int selected;
    } cases[] = {
        { 1, true, 1 },
        { -1, true, 1 }, // a negative value reselects the current row
        { 4, true, 4 },
        { 5, false, 4 }, // beyond the rows
        { 2, true, 1 },  // a hidden row: the nearest active row before it
        { 0, true, 1 },  // before the first active row: the nearest after it
    };
    box.rows[0]->setVisible(false);
    box.rows[2]->setVisible(false);
    for (const auto& c : cases) {
        box.index.setValue(c.value);
        EXPECT_EQ(box.list.selectFromIndexVariable(), c.result) << c.value;
        EXPECT_EQ(box.list.selectedIndex(), c.selected) << c.value;
    }

    // All rows inactive: the commit writes -1 and fails.
    for (auto& row : box.rows)
        row->setDisabled(true);
    EXPECT_FALSE(box.list.commit(true));
    EXPECT_EQ(box.index.value(), -1);
    EXPECT_EQ(box.list.selectedIndex(), 1) << "the selection is kept";
}

TEST_F(Edits, OnlyASelectionThatMovesIsAnnounced)
{
    // Entering a page of long lists restores each list's selection once per bound row: that
    // must not flood the queue with selections of the same row.
    ListBox box(5);
    int announced = 0;
    gui.onEventQueued = [&](uint32_t id) { announced += id == Event_GotSelection; };
    box.list.select(1);
    EXPECT_EQ(announced, 1);
    for (int i = 0; i < 1200; ++i)
        box.list.restoreSelection();
    EXPECT_EQ(announced, 1) << "the kept row is no news";
    box.rows[1]->setVisible(false);
    box.list.restoreSelection();
    EXPECT_EQ(box.list.selectedIndex(), 2);
    EXPECT_EQ(announced, 2) << "a selection moved off a hidden row is";
    box.list.select(2);
    EXPECT_EQ(announced, 3) << "a select asked for is announced even on the same row";
    gui.onEventQueued = nullptr;
}

TEST_F(Edits, ListColourModesDecideWhoMarksTheSelectedRow)
{
    const struct {
        uint8_t colorMode;
        bool selectedUnfocused;
        bool selectedFocused;
    } cases[] = { { 0, true, true }, { 1, false, true }, { 2, false, false } };
    for (const auto& c : cases) {
        ListBox box(4, EditWidget::PlainList, c.colorMode);
        show(&box.list);
        box.list.select(1);
        frame();
        EXPECT_EQ(box.rows[1]->isSelected(), c.selectedUnfocused) << int(c.colorMode);
        box.list.setFocus(true);
        frame();
        EXPECT_EQ(box.rows[1]->isSelected(), c.selectedFocused) << int(c.colorMode);
        box.list.setFocus(false);
        EXPECT_EQ(box.list.selectedIndex(), c.colorMode == 2 ? 0 : 1) << "losing the focus keeps the selection";
        gui.setActivePage(nullptr);
    }
}

TEST_F(Edits, APageWiseListMovesByRowsWhileMoreRowsFollow)
{
    ListBox box(5, EditWidget::PlainList, 2);
    show(&box.list);
    EXPECT_TRUE(box.list.hasFlag(EditWidget::StripOverflows));
    EXPECT_TRUE(box.list.selectNext(false));
    frame();
    EXPECT_EQ(box.list.selectedIndex(), 1);
    EXPECT_EQ(box.list.scrollPosition(), -20) << "the first row shown is the selection";
    EXPECT_TRUE(box.list.selectNext(false));
    frame();
    EXPECT_EQ(box.list.selectedIndex(), 2);
    EXPECT_FALSE(box.list.hasFlag(EditWidget::StripOverflows)) << "rows 2 to 4 fill the view";
    EXPECT_FALSE(box.list.selectNext(false));
    EXPECT_TRUE(box.list.selectNext(true));
    EXPECT_EQ(box.list.selectedIndex(), 0);
    EXPECT_TRUE(box.list.selectPrevious(true));
    EXPECT_EQ(box.list.selectedIndex(), 4);
    EXPECT_TRUE(box.list.selectPrevious(false));
    EXPECT_EQ(box.list.selectedIndex(), 3);
}

TEST_F(Edits, ListMappingsApplyOnCommitAndRestoreOnRollback)
{
    IntVariable focus("Focus", 30), iris("Iris", 4);
    IntMapping focusColumn({ 10, 20, 30, 30 }, focus);
    IntMapping irisColumn({ 1, 2, 3, 4 }, iris);
    ListBox box(4, EditWidget::PlainList, 1, false, { &focusColumn, &irisColumn });

    EXPECT_TRUE(box.list.selectFromMapping(0));
    EXPECT_EQ(box.list.selectedIndex(), 3) << "row 2 matches only one mapping";

    box.list.select(1);
    EXPECT_TRUE(box.list.commit(true));
    EXPECT_EQ(focus.value(), 20);
    EXPECT_EQ(iris.value(), 2);
    box.list.select(0);
    EXPECT_TRUE(box.list.commit(false));
    EXPECT_EQ(focus.value(), 10);
    box.list.rollback();
    EXPECT_EQ(focus.value(), 20);
    EXPECT_EQ(iris.value(), 2);
    EXPECT_EQ(box.list.selectedIndex(), 1) << "the row of the restored values";

    box.rows[1]->setSelected(true);
    focus.setValue(99);
    EXPECT_FALSE(box.list.selectFromMapping(0));
    EXPECT_EQ(box.list.selectedIndex(), -1);
    EXPECT_FALSE(box.rows[1]->isSelected());
}

// A change that reaches the list (its update) selects the row holding the targets' values; without
// one the selection stays, or moves to the nearest selectable row.
TEST_F(Edits, AMappedListFollowsItsTargetOnAnUpdate)
{
    struct Case {
        int selected, target, inactive;   // inactive: a row that cannot be chosen, or -1
        int after, written;
    };
    const Case cases[] = {
        { 0, 30, -1, 2, 30 },
        { 2, 10, -1, 0, 10 },
        { 1, 99, -1, 1, 20 },   // no row holds it: the row kept and committed
        { 0, 30, 2, 0, 10 },    // the row that holds it cannot be chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        IntVariable value("Value", 10);
        IntMapping column({ 10, 20, 30 }, value);
        ListBox box(3, EditWidget::PlainList, 1, true, { &column });
        if (c.inactive >= 0)
            box.rows[size_t(c.inactive)]->setVisible(false);
        box.list.select(c.selected);
        value.setValue(c.target);
        box.list.update();
        EXPECT_EQ(box.list.selectedIndex(), c.after);
        EXPECT_EQ(value.value(), c.written);
    }
}

namespace {

// A column of string cells and one of int cells, as the GUI variable table's arrays hold them.
class Cells final : public ArrayVariable {
public:
    explicit Cells(std::vector<std::pair<std::string, int>> rows)
    {
        for (auto& [text, number] : rows) {
            texts.push_back(std::make_unique<EngineTest::StringVariable>("Cell"));
            texts.back()->text = text;
            numbers.push_back(std::make_unique<IntVariable>("Cell", number));
        }
    }
    const char* name() const override { return "Cells"; }
    uint8_t* address() const override { return nullptr; }
    unsigned width() const override { return 0; }
    unsigned rowSize() const override { return unsigned(texts.size()); }
    unsigned columnSize() const override { return 2; }
    int properties(unsigned) const override { return 7; }
    ScalarVariable<int>* getIntVariable(unsigned column, unsigned row) const override
    {
        return column == 1 && row < numbers.size() ? numbers[row].get() : nullptr;
    }
    ScalarVariable<float>* getFloatVariable(unsigned, unsigned) const override { return nullptr; }
    Engine::StringVariable* getStringVariable(unsigned column, unsigned row) const override
    {
        return column == 0 && row < texts.size() ? texts[row].get() : nullptr;
    }
    std::vector<std::unique_ptr<EngineTest::StringVariable>> texts;
    std::vector<std::unique_ptr<IntVariable>> numbers;
};

} // namespace

TEST_F(Edits, MappingsBoundAfterConstructionCopyTheirColumnsAndRestoreTheValueSeenAtBinding)
{
    Cells cells({ { "alpha", 10 }, { "beta", 20 }, { "gamma", 30 } });
    EngineTest::StringVariable name("Name");
    name.text = "gamma";
    IntVariable number("Number", 20);
    // As the page modules define them: unbound, then bound once the variables exist.
    SyncMapping<const char*> byName;
    SyncMapping<int> byNumber(nullptr, 1, nullptr);
    EXPECT_FALSE(byName.matches(0)) << "an unbound mapping matches no row";
    byName.apply(0, true);
    byName.bind(&cells, &name);
    byNumber.bind(&cells, &number);
    ListBox box(3, EditWidget::PlainList, 1, false, { &byName });

    EXPECT_TRUE(box.list.selectFromMapping(0));
    EXPECT_EQ(box.list.selectedIndex(), 2);
    box.list.select(0);
    box.list.commit(false);
    EXPECT_EQ(name.text, "alpha");
    box.list.rollback();
    EXPECT_EQ(name.text, "gamma") << "the value at binding";
    EXPECT_EQ(box.list.selectedIndex(), 2);

    byNumber.apply(2, true);
    EXPECT_EQ(number.value(), 30);
    EXPECT_TRUE(byNumber.matches(2));
    EXPECT_FALSE(byNumber.matches(3)) << "a row the array lacks";
}

TEST_F(Edits, ACellFormatFollowsTheRowItIsGivenOnceItsArrayIsBound)
{
    Cells cells({ { "alpha", 10 }, { "beta", 20 } });
    StringProvider<int> shown("%d");
    ArrayModifierFormat<int> format(nullptr, 1, &shown);
    format.setRow(1);
    EXPECT_EQ(shown.provider(), nullptr) << "no array, no source";
    format.setArray(&cells);
    format.setRow(1);
    EXPECT_EQ(shown.provider(), cells.numbers[1].get());
    format.setRow(-1);
    format.setRow(5);
    EXPECT_EQ(shown.provider(), cells.numbers[1].get()) << "a negative or missing row keeps the source";
}

TEST_F(Edits, ListTraceNamesEverySearchStep)
{
    uint32_t categories[Trace::recordWords] = { 0, 0, Trace::Lists.bit, 0 };
    Trace::instance().setCategories(categories);
    ListBox box(3);
    box.rows[1]->setDisabled(true);
    box.list.select(0);
    const size_t mark = LogFile::mark();
    box.list.selectNext(false);
    box.list.select(1);
    const std::string log = LogFile::since(mark);
    for (const char* line : { "LIST(selectNext not selectable) @ 1", "LIST(selectNext selectable) @ 2",
                              "LIST(select) @ 2", "LIST(select failed) @ 1" })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// ---- String edit ---------------------------------------------------------------------------------

TEST_F(Edits, AStringBufferOfSixteenBytesHoldsFourteenCharacters)
{
    StringBox box(16);
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(box.stringEdit.insertCharacter(char('a' + i)));
    EXPECT_FALSE(box.stringEdit.insertCharacter('z'));
    EXPECT_STREQ(box.stringEdit.text(), "abcdefghijklmn");
    EXPECT_EQ(box.length.value(), 14);
    box.stringEdit.overwriteCharacter('!');
    EXPECT_STREQ(box.stringEdit.text(), "abcdefghijklmn") << "the full buffer ignores growth";
    box.stringEdit.increase(1, false);
    EXPECT_STREQ(box.stringEdit.text(), "abcdefghijklmn");
    EXPECT_EQ(box.descriptor.text[15], 0);
}

TEST_F(Edits, StringCharacterOperations)
{
    const struct {
        const char* start;
        int cursor;
        std::function<void(StringEdit&)> operation;
        const char* text;
        int after;
    } cases[] = {
        { "abc", 1, [](StringEdit& e) { e.insertCharacter('X'); }, "aXbc", 2 },
        { "abc", 0, [](StringEdit& e) { e.backspace(); }, "abc", 0 },
        { "abc", 2, [](StringEdit& e) { e.backspace(); }, "ac", 1 },
        { "abc", 3, [](StringEdit& e) { e.overwriteCharacter('d'); }, "abcd", 4 },
        { "abc", 0, [](StringEdit& e) { e.overwriteCharacter('Z'); }, "Zbc", 1 },
        { "abc", 3, [](StringEdit& e) { e.increase(1, false); }, "abcd", 3 }, // grows by a copy, then steps
        { "", 0, [](StringEdit& e) { e.increase(1, false); }, "!", 0 },       // a blank stepped once
        { "abc", 1, [](StringEdit& e) { e.decrease(2, false); }, "a`c", 1 },
        { "abc", 2, [](StringEdit& e) { e.clear(); }, "", 0 },
        { "abc", 2, [](StringEdit& e) { e.setToMinimum(); }, "", 0 },
        // UTF-8: whole sequences go and the cursor never lands inside one.
        { "Grün", 4, [](StringEdit& e) { e.backspace(); }, "Grn", 2 },
        { "Grün", 2, [](StringEdit& e) { e.overwriteCharacter('u'); }, "Grun", 3 },
        { "Grün", 2, [](StringEdit& e) { e.selectNext(false); }, "Grün", 4 },
        { "Grün", 4, [](StringEdit& e) { e.selectPrevious(false); }, "Grün", 2 },
        { "Grün", 3, [](StringEdit& e) { e.select(3); }, "Grün", 2 },
    };
    for (const auto& c : cases) {
        StringBox box(16);
        box.stringEdit.setText(box.descriptor.text, c.start);
        box.stringEdit.select(c.cursor);
        c.operation(box.stringEdit);
        EXPECT_STREQ(box.stringEdit.text(), c.text) << c.start << " at " << c.cursor;
        EXPECT_EQ(box.stringEdit.cursor(), c.after) << c.start << " at " << c.cursor;
        EXPECT_EQ(box.stringEdit.length(), int(std::strlen(c.text)));
        EXPECT_EQ(box.length.value(), box.stringEdit.length());
        EXPECT_EQ(box.position.value(), box.stringEdit.cursor());
    }
}

TEST_F(Edits, StringTextsAreCutBeforeASequenceThatDoesNotFit)
{
    const struct {
        int32_t bufferSize;
        const char* source;
        const char* kept;
    } cases[] = {
        { 8, "abcdef", "abcdef" },
        { 8, "abcdefgh", "abcdef" },
        { 8, "abcdeü", "abcde" }, // ü would need bytes 6 and 7
        { 8, "abcdü", "abcdü" },
        { 8, "€uro", "€uro" },
        { 6, "€€", "€" },
        { 2, "a", "" },
    };
    for (const auto& c : cases) {
        StringBox box(c.bufferSize);
        box.variable.text = c.source;
        box.stringEdit.loadFromVariable(true, true);
        EXPECT_STREQ(box.stringEdit.text(), c.kept) << c.source;
        EXPECT_STREQ(box.stringEdit.rollbackText(), c.kept) << c.source;
        EXPECT_EQ(box.stringEdit.cursor(), int(std::strlen(c.kept)));
    }
}

TEST_F(Edits, StringRollbackAfterCommitOnChangeWritesTheOldTextBack)
{
    StringBox box(16, true);
    box.variable.text = "Lens";
    box.stringEdit.loadFromVariable(true, true);
    box.stringEdit.setFocus(true);
    box.stringEdit.insertCharacter('1');
    EXPECT_EQ(box.variable.text, "Lens1");
    box.stringEdit.rollback();
    EXPECT_EQ(box.variable.text, "Lens");
    EXPECT_STREQ(box.stringEdit.text(), "Lens");

    // Losing the focus rolls back; a committed text is the new rollback text.
    box.stringEdit.backspace();
    EXPECT_TRUE(box.stringEdit.commit(true));
    box.stringEdit.insertCharacter('x');
    box.stringEdit.setFocus(false);
    EXPECT_EQ(box.variable.text, "Len");
    EXPECT_STREQ(box.stringEdit.text(), "Len");
}

// ---- Rendering -------------------------------------------------------------------------------

TEST_F(Edits, APageOfEditWidgetsMatchesItsReference)
{
    Canvas<unsigned int> screen(230, 100);
    clearTo(screen.fb, 0xff000000);
    gui.setPainter(&screen.fb);

    // A wheel being edited, between two values.
    EnumBox wheel({ 3, 3, 1, 3, 3, 3 }, 3, EditWidget::CentredWheel, false, widgetAt(4, 4, 70, 60, &font16));
    wheel.label.label.setSelectedFont(&font21);
    wheel.enumEdit.setFocus(true);
    // A closed enum edit shows the text of its value.
    EnumBox closed({ 3, 3, 3 }, 1, EditWidget::CentredWheel, false, widgetAt(4, 70, 70, 20, &font16, 0xff303030));
    // A list of labels with a scroll bar, its third row selected.
    struct Row {
        explicit Row(const char* text, int y)
            : widget(widgetAt(0, y, 70, 18, &font16, 0xff202020, 1))
            , descriptor { &widget, 0, text, 0, 0, false }
            , label(descriptor)
        {
        }
        Widget::Descriptor widget;
        Label::Descriptor descriptor;
        Label label;
    };
    Row rows[] = { Row("Focus", 0), Row("Iris", 0), Row("Zoom", 0), Row("Motor", 0), Row("Ring", 0) };
    Widget* rowTable[] = { &rows[0].label, &rows[1].label, &rows[2].label, &rows[3].label, &rows[4].label };
    EditBox listStyle(widgetAt(80, 4, 74, 56), EditWidget::PlainList, false, 0, nullptr, 3);
    List::Descriptor listDescriptor { &listStyle.edit, nullptr, 0 };
    List list(listDescriptor);
    list.setItems(rowTable, 5);
    list.select(2);
    // A string edit with its cursor on the ü.
    StringBox name(24, false, widgetAt(80, 70, 140, 20, &font16, 0xff303030));
    StringEdit& nameEdit = name.stringEdit;
    nameEdit.setText(name.text.data(), "Grün 2");
    nameEdit.setFocus(true);
    nameEdit.select(3);

    Widget* widgets[] = { &wheel.enumEdit, &closed.enumEdit, &list, &nameEdit };
    page.setChildren(widgets, 4);
    gui.setActivePage(&page);
    drag(20, { -7 });
    frame();
    expectFrameShowsRepaint(screen.fb);
    gui.setActivePage(nullptr);
    gui.setPainter(&painter);
    EXPECT_TRUE(matchesGolden(screen.fb, "edit-widgets"));
}

TEST_F(Edits, TheScrollBarShowsWhereTheViewIsInTheStrip)
{
    // Ten rows of 20 in a view of 60, a bar 2 pixels wide at x 98.
    const struct {
        uint8_t colorMode;
        int select;
        const char* thumb;
    } cases[] = {
        { 0, 0, "fill 98,0,2,18" },
        { 0, 9, "fill 98,42,2,18" },  // 140 of 200 pixels above the view
        { 2, 3, "fill 98,23,2,7" },   // page-wise: 3 rows above, 4 that do not fit below
        { 2, 0, "fill 98,0,2,7" },    // 7 rows do not fit below the first
    };
    for (const auto& c : cases) {
        ListBox box(10, EditWidget::PlainList, c.colorMode);
        box.edit.scrollbarWidth = 2;
        List list(box.descriptor);
        list.setItems(box.table.data(), uint16_t(box.table.size()));
        show(&list);
        // Page-wise, a step needs the layout's word that more rows follow.
        for (int i = 0; i < c.select; ++i) {
            list.selectNext(false);
            frame();
        }
        painter.ops.clear();
        list.invalidate();
        frame();
        EXPECT_NE(std::find(painter.ops.begin(), painter.ops.end(), "fill 98,0,2,60"), painter.ops.end())
            << "the track";
        EXPECT_NE(std::find(painter.ops.begin(), painter.ops.end(), c.thumb), painter.ops.end())
            << int(c.colorMode) << " at " << c.select;
        gui.setActivePage(nullptr);
    }

    ListBox empty(0);
    empty.edit.scrollbarWidth = 2;
    List list(empty.descriptor);
    painter.ops.clear();
    show(&list);
    EXPECT_FALSE(list.hasFlag(EditWidget::StripOverflows));
    for (const std::string& op : painter.ops)
        EXPECT_EQ(op.find("fill 98,"), std::string::npos) << op;
}

TEST_F(Edits, ANewThumbColourRedrawsTheListAndTheSameOneDoesNot)
{
    ListBox box(10);
    box.edit.scrollbarWidth = 2;
    List list(box.descriptor);
    list.setItems(box.table.data(), uint16_t(box.table.size()));
    show(&list);
    list.setScrollThumbColor(list.scrollThumbColor());
    EXPECT_FALSE(page.isDirty());
    list.setScrollThumbColor(0xff000000);
    EXPECT_TRUE(page.isDirty());
    EXPECT_EQ(list.scrollThumbColor(), 0xff000000u);
    gui.setActivePage(nullptr);
}

TEST_F(Edits, AnOpenEnumListIsDrawnOverTheWidgetsAfterIt)
{
    EnumBox box({ 3, 3, 3 }, 0, EditWidget::PlainList, false, widgetAt(0, 0, 100, 20, &font16));
    TestWidget below("below", 0, 20, 100, 40);
    std::vector<std::string> drawn;
    below.drawLog = &drawn;
    box.label.label.setText(nullptr);
    Widget* widgets[] = { &box.enumEdit, &below };
    page.setChildren(widgets, 2);
    gui.setActivePage(&page);
    box.enumEdit.setFocus(true);
    painter.ops.clear();
    frame();
    EXPECT_EQ(drawn, std::vector<std::string> { "below" });
    // The third entry (20 pixels from y 40; the on-top pass draws unclipped) comes after the
    // widget below.
    const auto at = [&](const char* op) { return std::find(painter.ops.begin(), painter.ops.end(), op); };
    ASSERT_NE(at("fill 0,20,100,40"), painter.ops.end());
    ASSERT_NE(at("fill 0,40,100,20"), painter.ops.end());
    EXPECT_GT(at("fill 0,40,100,20"), at("fill 0,20,100,40"));
    EXPECT_STREQ(box.label.label.text(), "Blau");
    EXPECT_EQ(box.enumEdit.height(), 48);
    gui.setActivePage(nullptr);
}

TEST_F(Edits, ALongTextScrollsSoThatTheCursorStaysInView)
{
    StringBox box(40, false, widgetAt(0, 0, 40, 20, &font16));
    box.stringEdit.setText(box.descriptor.text, "abcdefghijklmnopqrstuvwxyz");
    show(&box.stringEdit);
    painter.font = &font16;
    const auto width = [&](const char* text, int characters) {
        int16_t w = 0;
        painter.measureText(text, Rect { 0, 0, 1000, 20 }, &w, nullptr, characters);
        return int(w);
    };
    for (int cursor : { 26, 0, 13, 25, 3, 20 }) {
        box.stringEdit.select(cursor);
        frame();
        const int head = width(box.stringEdit.text(), cursor);
        const int mark = cursor < 26 ? width(box.stringEdit.text() + cursor, 1) : width(" ", 1);
        const int scroll = box.stringEdit.textScroll();
        EXPECT_GE(head - scroll, 0) << cursor;
        EXPECT_LE(head + mark - scroll, 40) << cursor;
    }
    box.stringEdit.setText(box.descriptor.text, "ab");
    frame();
    EXPECT_EQ(box.stringEdit.textScroll(), 0) << "a text that fits does not scroll";
}

TEST_F(Edits, ASnappingListStepsRowByRowAndStopsAtItsEnds)
{
    const struct {
        int start;
        int disabledRow;
        std::vector<int> steps;
        int expected;
    } cases[] = {
        { 5, -1, { -4, -4, -3, -3 }, 6 },
        { 5, -1, { 4, 4, 3, 3 }, 4 },
        { 5, 6, { -4, -4, -3, -3 }, 5 }, // a disabled row cannot be stepped onto
        { 9, -1, { -4, -4, -3, -3 }, 9 }, // nothing after the last row: the strip stays
        { 0, -1, { 4, 4, 3, 3 }, 0 },
    };
    for (const auto& c : cases) {
        ListBox box(10, EditWidget::SnappingList, 1, true);
        if (c.disabledRow >= 0)
            box.rows[size_t(c.disabledRow)]->setDisabled(true);
        box.list.select(c.start);
        show(&box.list);
        drag(5, c.steps);
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(box.list.selectedIndex(), c.expected) << "from " << c.start;
        EXPECT_EQ(box.index.value(), c.expected) << "committed on change";
        EXPECT_EQ(box.list.scrollOffset(), 0) << "at rest on a row";
        // Centred: the selected row sits in the middle of the view.
        EXPECT_EQ(box.rows[size_t(c.expected)]->y(), 20);
        gui.setActivePage(nullptr);
    }
}

TEST_F(Edits, ARefusedStringCommitReloadsFromTheVariable)
{
    struct Refusing : EngineTest::StringVariable {
        using StringVariable::StringVariable;
        bool setValue(const char* value) override
        {
            return value && std::strchr(value, '!') == nullptr && StringVariable::setValue(value);
        }
    } variable("Strict");
    variable.text = "ok";
    StringBox box(16, true);
    box.stringEdit.setVariable(&variable);
    box.stringEdit.loadFromVariable(true, true);
    box.stringEdit.insertCharacter('?');
    EXPECT_EQ(variable.text, "ok?");
    box.stringEdit.insertCharacter('!');
    EXPECT_EQ(variable.text, "ok?");
    EXPECT_STREQ(box.stringEdit.text(), "ok?") << "the refused character is gone";
}
