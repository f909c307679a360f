// Widgets: construction from descriptors, invalidation into the page's dirty area, drawing
// with clips and style, and group arrangement.

#include "Support.h"

#include "widget-engine/Border.h"
#include "widget-engine/Font.h"
#include "widget-engine/Group.h"
#include "widget-engine/Icon.h"

#include <type_traits>

using namespace Engine;
using namespace EngineTest;

namespace {

// The page modules define thousands of groups and icons as static objects: with nothing to free,
// they register no exit handler each at start.
static_assert(std::is_trivially_destructible_v<Group> && std::is_trivially_destructible_v<Icon>);

// A visible, enabled widget, white on black, with the selected colours, borders and margin left at
// zero or null for a test to fill in. The values are matched by position, so they must follow the
// order of the fields in the record.
Widget::Descriptor descriptor(int16_t x, int16_t y, int16_t w, int16_t h, const char* name)
{
    return Widget::Descriptor { x, y, w, h, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5, 0xff282828,
                                0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0, nullptr, name };
}

// Paints nothing: it reports the width it was given and keeps each rectangle it is asked to draw,
// so that tests can check which border was used and where.
class RecordingBorder : public Border {
public:
    explicit RecordingBorder(int width)
        : Border(0xffdedede)
        , m_width(width)
    {
    }
    void draw(Painter&, const Rect& rect) override { drawnAt.push_back(rect); }
    int width() const override { return m_width; }
    std::vector<Rect> drawnAt;

private:
    int m_width;
};

// A page on an 800 x 480 screen holding a parent widget at (100, 100) with one child.
class WidgetTree : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        parentChildren[0] = &child;
        parent.setChildren(parentChildren, 1);
        pageChildren[0] = &parent;
        pageChildren[1] = &edge;
        page.setChildren(pageChildren, 2);
        page.draw(painter); // clean
    }

    Page page { pageDescriptor("Tree") };
    TestWidget parent { "parent", 100, 100, 50, 50 };
    // Starts at (140, 140) on the screen and is 30 wide and high, but the parent ends at 150, so
    // only 10 x 10 of it can be seen.
    TestWidget child { "child", 40, 40, 30, 30 };
    // Hangs over the lower right corner of the screen: of its 40 x 40 only 20 x 10 lie inside 800
    // x 480.
    TestWidget edge { "edge", 780, 470, 40, 40 };
    Widget* parentChildren[1] {};
    Widget* pageChildren[2] {};
};

} // namespace

TEST(WidgetDescriptor, CopiesFieldsAndSetsFlagsFromTheRecord)
{
    Widget::Descriptor d = descriptor(1, 2, 3, 4, "w");
    d.contentOffsetX = 70000; // narrowed to 16 bits
    d.outlineRadius = 300;    // narrowed to 8 bits
    d.innerMargin = -2;
    d.wordWrap = true;
    d.disabled = true;
    TestWidget w(d);
    // Narrowing keeps the low bits: 70000 - 65536 gives 4464, and 300 - 256 gives 44.
    EXPECT_EQ(w.contentOffsetX(), int16_t(70000));
    EXPECT_EQ(w.outlineRadius(), uint8_t(300));
    EXPECT_EQ(w.innerMargin(), -2);
    EXPECT_TRUE(w.hasFlag(Object::WordWrap));
    EXPECT_TRUE(w.hasFlag(Object::Disabled));
    EXPECT_TRUE(w.hasFlag(Object::Visible));
    EXPECT_STREQ(w.name(), "w");
    // The record disables the widget, so its disabled colour is the current one.
    EXPECT_EQ(w.currentForeground(), 0xffa5a5a5u);
}

TEST(WidgetDescriptor, SelectedColoursOfZeroKeepTheNormalColoursWhenSelected)
{
    TestWidget plain(descriptor(0, 0, 10, 10, nullptr));
    plain.setSelected(true);
    // A selected colour of zero in the record means none was given: the flags stay clear, and the
    // selected widget goes on with its normal colours.
    EXPECT_FALSE(plain.hasFlag(Object::SelectedForegroundSet | Object::SelectedBackgroundSet));
    EXPECT_EQ(plain.currentForeground(), 0xffffffffu);
    EXPECT_EQ(plain.currentBackground(), 0xff000000u);
    // A null name in the record falls back to the name of the type.
    EXPECT_STREQ(plain.name(), "Widget");

    Widget::Descriptor d = descriptor(0, 0, 10, 10, nullptr);
    d.selectedForegroundColor = 0xff111111;
    d.selectedBackgroundColor = 0xff0060ac;
    TestWidget highlighted(d);
    EXPECT_EQ(highlighted.currentBackground(), 0xff000000u);
    highlighted.setSelected(true);
    EXPECT_EQ(highlighted.currentForeground(), 0xff111111u);
    EXPECT_EQ(highlighted.currentBackground(), 0xff0060acu);
}

TEST(WidgetDescriptor, BordersOfTheRecordBelongToTheWidget)
{
    // Declared before the widget, so they are destroyed after it and its pointers to them stay
    // valid.
    RecordingBorder border(1), selected(2);
    Widget::Descriptor d = descriptor(0, 0, 10, 10, nullptr);
    d.border = &border;
    d.selectedBorder = &selected;
    TestWidget w(d);
    EXPECT_EQ(border.owner(), &w);
    EXPECT_EQ(selected.owner(), &w);
    // The inset is the border width plus the inner margin, here 1 + 0.
    EXPECT_EQ(w.contentInset(), 1);

    RecordingBorder other(3);
    w.setBorder(&other);
    // A replaced border loses its owner, so it no longer points at a widget that has let go of it.
    EXPECT_EQ(border.owner(), nullptr);
    EXPECT_EQ(other.owner(), &w);
}

TEST(WidgetTree_, ChildOutsideTheTableIsNull)
{
    TestWidget a("a", 0, 0, 1, 1);
    Widget* table[] = { &a, nullptr };
    TestWidget holder("holder", 0, 0, 10, 10);
    holder.setChildren(table, 2);
    // An index outside the table and an empty entry inside it both give null, so a caller has to
    // check the result for every index.
    EXPECT_EQ(holder.child(-1), nullptr);
    EXPECT_EQ(holder.child(0), &a);
    EXPECT_EQ(holder.child(1), nullptr);
    EXPECT_EQ(holder.child(2), nullptr);
    EXPECT_EQ(a.parent(), &holder);
    EXPECT_EQ(a.parentWidget(), &holder);
}

TEST_F(WidgetTree, SettersRepaintOnlyWhenTheValueChanges)
{
    Font otherFont;
    struct Case {
        const char* what;
        std::function<void(Widget&, bool change)> apply;
    };
    // Each entry writes through one setter, either the value already there or a different one. A
    // new setter that repaints can be covered by adding a line.
    const Case cases[] = {
        { "foreground", [](Widget& w, bool c) { w.setForegroundColor(c ? 0xff00ff00 : w.foregroundColor()); } },
        { "background", [](Widget& w, bool c) { w.setBackgroundColor(c ? 0xff00ff00 : w.backgroundColor()); } },
        { "disabled foreground",
          [](Widget& w, bool c) { w.setDisabledForegroundColor(c ? 1 : w.disabledForegroundColor()); } },
        { "disabled background",
          [](Widget& w, bool c) { w.setDisabledBackgroundColor(c ? 1 : w.disabledBackgroundColor()); } },
        { "inner margin", [](Widget& w, bool c) { w.setInnerMargin(int16_t(w.innerMargin() + (c ? 1 : 0))); } },
        { "outline radius", [](Widget& w, bool c) { w.setOutlineRadius(uint8_t(w.outlineRadius() + (c ? 1 : 0))); } },
        { "x", [](Widget& w, bool c) { w.setX(int16_t(w.x() + (c ? 1 : 0))); } },
        { "font", [&](Widget& w, bool c) { w.setFont(c ? &otherFont : w.font()); } },
    };
    for (const Case& c : cases) {
        c.apply(parent, false);
        EXPECT_FALSE(page.isDirty()) << c.what << " unchanged";
        c.apply(parent, true);
        EXPECT_TRUE(page.isDirty()) << c.what << " changed";
        // Drawing clears the dirty area, so the next entry starts from a clean page.
        page.draw(painter);
    }
    // The font is local to this test, while the widget belongs to the fixture and lives longer, so
    // the pointer is taken back.
    parent.setFont(nullptr);
}

TEST_F(WidgetTree, SelectedColourSetterMarksItsFlagEvenWithoutAChange)
{
    // The flag records that a colour was set at all, which writing the same value also does.
    // Nothing looks different, so no repaint is due.
    parent.setSelectedForegroundColor(parent.selectedForegroundColor());
    EXPECT_TRUE(parent.hasFlag(Object::SelectedForegroundSet));
    EXPECT_FALSE(page.isDirty());
}

TEST_F(WidgetTree, HidingDirtiesTheOldAreaAndShowingTheNewOne)
{
    // The area must be marked although the widget no longer shows, because its old pixels have to
    // be painted over.
    parent.setVisible(false);
    EXPECT_EQ(rectText(page.dirtyRect()), "100,100,50,50");
    page.draw(painter);
    parent.setX(300); // hidden: nothing to repaint
    EXPECT_FALSE(page.isDirty());
    parent.setVisible(true);
    EXPECT_EQ(rectText(page.dirtyRect()), "300,100,50,50");
    page.draw(painter);
    parent.setDisabled(true);
    EXPECT_EQ(rectText(page.dirtyRect()), "300,100,50,50");
}

TEST_F(WidgetTree, DirtyAreaIsClippedToTheParentWidgetOrToTheScreen)
{
    child.invalidate();
    EXPECT_EQ(rectText(page.dirtyRect()), "140,140,10,10");
    page.draw(painter);
    edge.invalidate();
    EXPECT_EQ(rectText(page.dirtyRect()), "780,470,20,10");
    child.invalidate();
    // The page keeps one rectangle around everything marked: from (140, 140) to the screen corner
    // (800, 480), which is 660 x 340 and covers much that did not change.
    EXPECT_EQ(rectText(page.dirtyRect()), "140,140,660,340");
}

TEST_F(WidgetTree, DirtyAreasStayWithTheirOwnPage)
{
    Page other(pageDescriptor("Other"));
    TestWidget stranger("stranger", 10, 10, 5, 5);
    Widget* table[] = { &stranger };
    other.setChildren(table, 1);
    // Attaching children may leave the page dirty, so it is drawn once before the mark under test.
    other.draw(painter);
    stranger.invalidate();
    EXPECT_EQ(rectText(other.dirtyRect()), "10,10,5,5");
    EXPECT_FALSE(page.isDirty());
}

TEST_F(WidgetTree, APageThatIsDrawingIsMarkedAgainOnlyWhenForced)
{
    // Sets by hand the state a page is in during its own draw. An ordinary mark is then dropped
    // for both the page and the widget, so that drawing does not ask for another draw; a forced
    // one goes through.
    page.setFlag(Object::Drawing, true);
    child.invalidate(false);
    EXPECT_FALSE(page.isDirty());
    EXPECT_FALSE(child.hasFlag(Object::NeedsRedraw));
    child.invalidate(true);
    EXPECT_EQ(rectText(page.dirtyRect()), "140,140,10,10");
    page.setFlag(Object::Drawing, false);
}

TEST_F(WidgetTree, AWholeScreenMarkSurvivesLaterSmallerAreas)
{
    page.invalidate();
    child.invalidate();
    EXPECT_EQ(rectText(page.currentDirtyRect()), "0,0,800,480");
    page.draw(painter);
    // A rectangle of width 0 covers nothing, so it must not make the page dirty, whatever its
    // height.
    page.addDirtyRect(Rect { 5, 5, 0, 9 });
    EXPECT_FALSE(page.isDirty());
}

TEST_F(WidgetTree, DrawingClipsEachWidgetToItselfInsideItsParent)
{
    std::vector<std::string> drawn;
    parent.drawLog = child.drawLog = edge.drawLog = &drawn;
    child.invalidate();
    EXPECT_TRUE(page.needsRedraw());
    // The draw in SetUp has already logged its operations, which would otherwise come first in the
    // list.
    painter.ops.clear();
    page.draw(painter);
    // Only the child was marked, yet the whole page is drawn again: parents before their children,
    // siblings in table order.
    EXPECT_EQ(drawn, (std::vector<std::string> { "parent", "child", "edge" }));
    // Each widget fills its own area; the child only the part inside its parent.
    EXPECT_EQ(painter.ops, (std::vector<std::string> { "clear 0,0,800,480", "fill 100,100,50,50", "fill 140,140,10,10",
                                                       "fill 780,470,20,10" }));
    // Every clip pushed on the way down has to be popped again, or later drawing would stay cut to
    // an old area.
    EXPECT_TRUE(painter.clipStack().empty());
    EXPECT_FALSE(page.needsRedraw());
    // The widget is handed its full rectangle; only the clip cuts the painting down to 10 x 10.
    EXPECT_EQ(rectText(child.drawnAt), "140,140,30,30");
}

TEST_F(WidgetTree, HiddenWidgetsAreNotDrawn)
{
    std::vector<std::string> drawn;
    parent.drawLog = child.drawLog = edge.drawLog = &drawn;
    parent.setVisible(false);
    page.draw(painter);
    // The child is itself still visible, but it is reached only through its parent and so
    // disappears with it.
    EXPECT_EQ(drawn, (std::vector<std::string> { "edge" }));
}

TEST_F(WidgetTree, BackgroundUsesTheSelectedBorderAndShrinksByBorderAndMargin)
{
    RecordingBorder normal(2), selected(4);
    parent.setBorder(&normal);
    parent.setSelectedForegroundColor(1);
    Widget::Descriptor d = descriptor(0, 0, 20, 20, nullptr);
    d.border = &normal;
    d.selectedBorder = &selected;
    d.innerMargin = 3;
    TestWidget framed(d);
    Rect rect { 10, 10, 20, 20 };
    framed.drawBackground(painter, rect);
    EXPECT_EQ(rectText(normal.drawnAt.back()), "10,10,20,20");
    // The rectangle is passed in and out. Border 2 and margin 3 take 5 from each side, so 10
    // becomes 15 and 20 becomes 10.
    EXPECT_EQ(rectText(rect), "15,15,10,10");
    framed.setSelected(true);
    // Reset because the first call shrank it. The selected border is 4 wide, so 7 go from each
    // side: 17 and 6.
    rect = Rect { 10, 10, 20, 20 };
    framed.drawBackground(painter, rect);
    EXPECT_EQ(selected.drawnAt.size(), 1u);
    EXPECT_EQ(rectText(rect), "17,17,6,6");
    // The border is local to the test and the parent outlives it, so the parent must let go of it
    // first.
    parent.setBorder(nullptr);
}

TEST_F(WidgetTree, BorderChangesRepaintTheirOwner)
{
    RecordingBorder border(1);
    parent.setBorder(&border);
    page.draw(painter);
    // The border has no area of its own to mark; the change reaches the page through its owner,
    // whose rectangle becomes dirty.
    border.setColor(0xff123456);
    EXPECT_EQ(rectText(page.dirtyRect()), "100,100,50,50");
    parent.setBorder(nullptr);
}

TEST_F(WidgetTree, ReactiveOnlyWhileShownEnabledAndFocusedWhenFocusable)
{
    // Focus matters only to a focusable widget; this one is not yet focusable and reacts without
    // it.
    EXPECT_TRUE(child.isReactive());
    child.focusable = true;
    EXPECT_FALSE(child.isReactive());
    child.focused = true;
    EXPECT_TRUE(child.isReactive());
    // The state of the parent counts too: disabling or hiding it silences the child, although the
    // child's own flags stay as they were.
    parent.setDisabled(true);
    EXPECT_FALSE(child.isReactive());
    parent.setDisabled(false);
    parent.setVisible(false);
    EXPECT_FALSE(child.isReactive());
}

TEST_F(WidgetTree, SelectionIsMirroredIntoItsVariable)
{
    EngineTest::BoolVariable selected("Selected");
    child.setSelectedVariable(&selected);
    child.setSelected(true);
    EXPECT_TRUE(selected.value());
    child.setSelected(true);
    // Selecting an already selected widget writes nothing, so observers of the variable are not
    // woken for no change.
    EXPECT_EQ(selected.writes, 1);
    child.setSelected(false);
    EXPECT_FALSE(selected.value());
}

TEST_F(WidgetTree, AbsolutePositionsAddParentsAndThePageOffset)
{
    page.setOffset(7, 3);
    int x = 1, y = 2;
    child.toAbsolute(x, y);
    // Parent, child and page offsets add up: 1 + 40 + 100 + 7 = 148 and 2 + 40 + 100 + 3 = 145.
    // toLocal takes the same sums off again, changing both arguments in place.
    EXPECT_EQ(x, 148);
    EXPECT_EQ(y, 145);
    child.toLocal(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    page.setOffset(0, 0);
}

namespace {

// A row or column group placed away from the origin, with three children of different sizes.
// Under a page the group keeps its width (200) and takes its height from the children.
class GroupArrangement : public GuiFixture {
protected:
    // Fills the record before building the group, which reads its alignment and margin from there.
    // The record is a member because the group's descriptor only points to it.
    void build(int32_t mode, uint8_t hAlign, uint8_t vAlign, int32_t margin = 0)
    {
        widgetRecord = descriptor(100, 50, 200, 100, "group");
        widgetRecord.hAlign = hAlign;
        widgetRecord.vAlign = vAlign;
        widgetRecord.innerMargin = margin;
        group = std::make_unique<Group>(Group::Descriptor { &widgetRecord, mode, 1, nullptr });
        group->setChildren(children, 3);
        pageChildren[0] = group.get();
        page.setChildren(pageChildren, 1);
    }

    Widget::Descriptor widgetRecord {};
    std::unique_ptr<Group> group;
    TestWidget a { "a", 0, 0, 30, 20 };
    TestWidget b { "b", 0, 0, 40, 10 };
    TestWidget c { "c", 0, 0, 50, 30 };
    Widget* children[3] { &a, &b, &c };
    Widget* pageChildren[1] {};
    Page page { pageDescriptor("Groups") };
};

} // namespace

TEST_F(GroupArrangement, RowPlacesChildrenInTheGroupsOwnCoordinates)
{
    build(Group::Row, Painter::Start, Painter::Start);
    page.draw(painter);
    EXPECT_EQ(group->width(), 200);
    // The height of 100 in the record gives way to that of the tallest child.
    EXPECT_EQ(group->height(), 30);
    EXPECT_EQ(a.x(), 0);
    EXPECT_EQ(b.x(), 30);
    EXPECT_EQ(c.x(), 70);
    // Children hold positions relative to the group: 30 + 40 puts the third at 70, and the group's
    // own 100 makes it 170 on the screen.
    EXPECT_EQ(rectText(c.drawnAt), "170,50,50,30");
}

TEST_F(GroupArrangement, RowCentresTheVisibleChildrenOnly)
{
    build(Group::Row, Painter::Centre, Painter::End);
    b.setVisible(false);
    page.draw(painter);
    // 30 + 50 pixels centred in 200 start at 60; each child sits on the bottom edge.
    EXPECT_EQ(a.x(), 60);
    EXPECT_EQ(c.x(), 90);
    // The row is as high as its tallest visible child, 30, so the child of height 20 starts at 10
    // to reach the bottom edge.
    EXPECT_EQ(a.y(), 10);
    EXPECT_EQ(c.y(), 0);
    EXPECT_EQ(rectText(a.drawnAt), "160,60,30,20");
}

TEST_F(GroupArrangement, ColumnStacksInsideTheMarginAndAlignsToTheRight)
{
    build(Group::Column, Painter::End, Painter::Start, 5);
    page.draw(painter);
    // The heights 20 + 10 + 30 and a margin of 5 above and below give 70.
    EXPECT_EQ(group->height(), 70);
    EXPECT_EQ(a.y(), 5);
    EXPECT_EQ(b.y(), 25);
    EXPECT_EQ(c.y(), 35);
    // The right edge inside the margin is 200 - 5 = 195, less the child's width of 30. The widest
    // child, at 50, starts at 145.
    EXPECT_EQ(a.x(), 165);
    EXPECT_EQ(c.x(), 145);
    EXPECT_EQ(rectText(c.drawnAt), "245,85,50,30");
}

TEST_F(GroupArrangement, MovingAChildRepaintsBothPlacesOutsideADraw)
{
    build(Group::Row, Painter::Start, Painter::Start);
    page.draw(painter);
    b.setX(100);
    // The child moves from 30 to 100 within the group and is 40 wide, so both places together span
    // 30 to 140: 110 pixels from 130 on the screen.
    EXPECT_EQ(rectText(page.dirtyRect()), "130,50,110,10");
}

TEST(GroupLayout, SizeFollowsChildrenAndTheParentsWidth)
{
    TestWidget holder("holder", 0, 0, 300, 400);
    holder.setInnerMargin(10);
    TestWidget a("a", 0, 5, 30, 20), b("b", 0, 40, 40, 10);
    Widget* kids[] = { &a, &b };
    struct Case {
        int32_t mode;
        int height;
    };
    // A row takes the tallest child, a column the sum of heights, and free placement the lowest
    // bottom edge, 40 + 10; the margin of 2 adds 4. Free comes last and still finds b at 40, so
    // asking for a size moves no child.
    const Case cases[] = { { Group::Row, 20 + 4 }, { Group::Column, 30 + 4 }, { Group::Free, 50 + 4 } };
    for (const Case& c : cases) {
        Widget::Descriptor d = descriptor(0, 0, 1, 1, nullptr);
        d.innerMargin = 2;
        Group group(Group::Descriptor { &d, c.mode, 1, nullptr });
        group.setChildren(kids, 2);
        Widget* holderKids[] = { &group };
        // The group must have its parent before it is measured: the width is the parent's 300 less
        // its margin of 10 on both sides, not the 1 in the record.
        holder.setChildren(holderKids, 1);
        EXPECT_EQ(group.height(), c.height) << "mode " << c.mode;
        EXPECT_EQ(group.width(), 280) << "mode " << c.mode;
    }
    Widget::Descriptor d = descriptor(0, 0, 7, 9, nullptr);
    // Without an arrangement the group keeps the size in its record, whatever its children need.
    Group fixed(Group::Descriptor { &d, Group::None, 1, nullptr });
    fixed.setChildren(kids, 2);
    EXPECT_EQ(fixed.height(), 9);
}

TEST(GroupLayout, SelectionReachesTheChildrenAndMakesRowsReactive)
{
    Widget::Descriptor d = descriptor(0, 0, 10, 10, nullptr);
    Group row(Group::Descriptor { &d, Group::Row, 0, nullptr });
    TestWidget a("a", 0, 0, 5, 5);
    // The empty entry checks that passing the selection on skips gaps in the table.
    Widget* kids[] = { &a, nullptr };
    row.setChildren(kids, 2);
    // A row reacts only once it is selected, even though it is visible and enabled from the start.
    EXPECT_FALSE(row.isReactive());
    row.setSelected(true);
    EXPECT_TRUE(row.isReactive());
    EXPECT_TRUE(a.isSelected());
    EXPECT_STREQ(row.name(), "Group");
}
