// Pages: touch hit tests, focus slots, focus leaving hidden groups, drawing.

#include "Support.h"

#include "widget-engine/Group.h"
#include "widget-engine/PageObservers.h"

#include <functional>
#include <string>
#include <vector>

using namespace Engine;
using namespace EngineTest;

namespace {

// A list stand-in: focusable, and restoring its selection through its observer update.
class FocusTarget : public TestWidget, public Observer {
public:
    FocusTarget()
        : TestWidget("target", 0, 200, 100, 40)
    {
        focusable = true;
    }
    void update() override { ++restores; }
    int restores { 0 };
};

// back (0,0 400x400) holds front (50,50 100x100) holding inner (10,10 20x20); beside them a
// second top-level widget overlapping back at (300,300).
class PageTree : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        for (TestWidget* w : { &back, &front, &inner, &overlap })
            w->takesTouch = true;
        frontKids[0] = &inner;
        front.setChildren(frontKids, 1);
        backKids[0] = &front;
        back.setChildren(backKids, 1);
        pageKids[0] = &back;
        pageKids[1] = &overlap;
        page.setChildren(pageKids, 2);
    }

    const char* hit(int x, int y)
    {
        Widget* w = page.findTouchTarget(TouchPoint { x, y, TouchPoint::Touch, 0 });
        return w ? w->name() : "none";
    }

    Page page { pageDescriptor("Tree") };
    TestWidget back { "back", 0, 0, 400, 400 };
    TestWidget front { "front", 50, 50, 100, 100 };
    TestWidget inner { "inner", 10, 10, 20, 20 };
    TestWidget overlap { "overlap", 300, 300, 100, 100 };
    Widget* frontKids[1] {};
    Widget* backKids[1] {};
    Widget* pageKids[2] {};
};

} // namespace

TEST_F(PageTree, TouchGoesToTheDeepestWidgetOfTheFirstSubtreeThatTakesIt)
{
    struct Case {
        int x, y;
        const char* widget;
    };
    const Case cases[] = {
        { 65, 65, "inner" },  { 60, 79, "inner" }, { 59, 59, "front" }, { 80, 80, "front" }, { 49, 49, "back" },
        { 350, 350, "back" }, // table order: back's subtree before overlap
        { 450, 450, "none" }, { 400, 10, "none" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(hit(c.x, c.y), c.widget) << c.x << "," << c.y;
}

TEST_F(PageTree, HiddenOrDisabledSubtreesAreNotHit)
{
    front.setDisabled(true);
    EXPECT_STREQ(hit(65, 65), "back");
    back.setVisible(false);
    EXPECT_STREQ(hit(350, 350), "overlap");
    back.takesTouch = false;
    back.setVisible(true);
    front.setDisabled(false);
    inner.takesTouch = false;
    front.takesTouch = false;
    EXPECT_STREQ(hit(65, 65), "none");
}

TEST_F(PageTree, TheSearchDeliversTheFirstTouchToTheWidgetThatTakesIt)
{
    inner.takesTouch = false;
    hit(65, 65);
    EXPECT_EQ(inner.touches.size(), 0u);
    ASSERT_EQ(front.touches.size(), 1u);
    EXPECT_EQ(front.touches[0].x, 65);
}

TEST_F(PageTree, FocusSlotsTakeFocusableWidgetsOnly)
{
    const size_t mark = LogFile::mark();
    EXPECT_FALSE(page.setFocus(&front));
    EXPECT_NE(LogFile::since(mark).find("Warn        ") , std::string::npos);
    EXPECT_NE(LogFile::since(mark).find("Widget (front) not focusable"), std::string::npos);

    TestWidget f1("f1", 0, 0, 1, 1), f2("f2", 0, 0, 1, 1), f3("f3", 0, 0, 1, 1), f4("f4", 0, 0, 1, 1),
        f5("f5", 0, 0, 1, 1);
    for (TestWidget* w : { &f1, &f2, &f3, &f4, &f5 })
        w->focusable = true;
    EXPECT_TRUE(page.setFocus(&f1));
    EXPECT_TRUE(f1.focused);
    EXPECT_TRUE(page.addFocus(&f1)); // already holds it: no second slot
    EXPECT_TRUE(page.addFocus(&f2));
    EXPECT_TRUE(page.addFocus(&f3));
    EXPECT_TRUE(page.addFocus(&f4));
    EXPECT_FALSE(page.addFocus(&f5));
    EXPECT_FALSE(f5.focused);

    EXPECT_TRUE(page.removeFocus(&f2));
    EXPECT_FALSE(f2.focused);
    EXPECT_FALSE(page.removeFocus(&f2));
    EXPECT_TRUE(page.setFocus(&f5)); // clears the others first
    EXPECT_FALSE(f1.focused);
    EXPECT_FALSE(f4.focused);
    EXPECT_EQ(page.focusSlot(0), &f5);
    page.clearFocus();
    EXPECT_FALSE(f5.focused);
    EXPECT_EQ(page.focusSlot(0), nullptr);
}

namespace {

// A page with a group holding a focusable item; the group's focus target is a list beside it.
class GroupFocus : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        item.focusable = true;
        groupKids[0] = &item;
        group.setChildren(groupKids, 1);
        pageKids[0] = &group;
        pageKids[1] = &target;
        page.setChildren(pageKids, 2);
        page.setFocus(&item);
    }

    Widget::Descriptor record { 0, 0, 100, 100, 0, 0, true, 0xffffffff, 0xff000000, false, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, "group" };
    FocusTarget target;
    Group group { Group::Descriptor { &record, Group::Free, 1, &target } };
    TestWidget item { "item", 0, 0, 10, 10 };
    Widget* groupKids[1] {};
    Widget* pageKids[2] {};
    Page page { pageDescriptor("Focus") };
};

} // namespace

TEST_F(GroupFocus, HidingTheGroupMovesTheFocusToItsTarget)
{
    gui.setActivePage(&page);
    group.setVisible(false);
    EXPECT_FALSE(item.focused);
    EXPECT_EQ(page.focusSlot(0), nullptr);
    EXPECT_TRUE(target.focused);
    EXPECT_EQ(target.restores, 1);
}

TEST_F(GroupFocus, DisablingTheGroupPutsTheTargetIntoTheFocusSlots)
{
    gui.setActivePage(&page);
    group.setDisabled(true);
    EXPECT_FALSE(item.focused);
    EXPECT_EQ(page.focusSlot(0), &target);
    EXPECT_EQ(target.restores, 1);
}

TEST_F(GroupFocus, ATargetOnAPageNotShownRestoresAtTheNextEntry)
{
    group.setVisible(false);
    EXPECT_EQ(target.restores, 0);
    EXPECT_EQ(page.pendingObserverCount(), 1u);
    group.refreshState(); // asks again: still one pending entry
    EXPECT_EQ(page.pendingObserverCount(), 1u);
    gui.setActivePage(&page);
    EXPECT_EQ(target.restores, 1);
    EXPECT_EQ(page.pendingObserverCount(), 0u);
}

TEST_F(GroupFocus, RefreshStateLeavesAShownGroupAlone)
{
    gui.setActivePage(&page);
    group.refreshState();
    EXPECT_TRUE(item.focused);
    EXPECT_EQ(target.restores, 0);
}

// What a page shows of a variable waits while the page is not shown: each waiting observer runs
// once when the page is entered or slides in, before what waits for the entry (a list that
// restores its selection), which then finds every row in place.
TEST_F(GroupFocus, ThePageObserversOfAPageNotShownCatchUpOnceWhenItIsShown)
{
    struct Step : Observer {
        Step(std::vector<std::string>& log, std::string name, std::function<void()> does = {})
            : log(log), name(std::move(name)), does(std::move(does))
        {
        }
        void update() override
        {
            log.push_back(name);
            if (does)
                does();
        }
        std::vector<std::string>& log;
        std::string name;
        std::function<void()> does;
    };
    std::vector<std::string> log;
    Step label(log, "label");
    Step hideRow(log, "hide row", [&] { group.setVisible(false); });
    Step colour(log, "colour");
    Observer* const first[] = { &label, &hideRow };
    Observer* const second[] = { &colour };
    PageObservers language(&page, first, 2);
    PageObservers style(&page, second, 1);
    Page other(pageDescriptor("Other"));
    gui.setActivePage(&other);
    for (int i = 0; i < 3; ++i) {
        language.update();
        style.update();
    }
    EXPECT_TRUE(log.empty());
    gui.setActivePage(&page);
    EXPECT_EQ(log, (std::vector<std::string> { "label", "hide row", "colour" }));
    EXPECT_EQ(target.restores, 1) << "the list restores after the catch-up, once";
    // Shown, they run at once, each time.
    log.clear();
    language.update();
    language.update();
    EXPECT_EQ(log, (std::vector<std::string> { "label", "hide row", "label", "hide row" }));
    // A page sliding in catches up before it is drawn.
    gui.setActivePage(&other);
    log.clear();
    style.update();
    EXPECT_TRUE(log.empty());
    gui.setTransitionPage(&page);
    EXPECT_EQ(log, (std::vector<std::string> { "colour" }));
    gui.setTransitionPage(nullptr);
}

// What a hidden layer of a shown page (an overlay's popup) shows waits in the same way: it runs
// once when the layer is shown, and waits on for the page where the page is not shown then.
TEST_F(GroupFocus, TheObserversOfAHiddenLayerCatchUpOnceWhenItIsShown)
{
    struct Count : Observer {
        void update() override { ++runs; }
        int runs { 0 };
    };
    Count label;
    Observer* const table[] = { &label };
    PageObservers layerObservers(&page, table, 1, 0);
    gui.setActivePage(&page);
    layerObservers.update();
    EXPECT_EQ(label.runs, 1) << "a shown layer runs at once";
    group.setVisible(false);
    for (int i = 0; i < 3; ++i)
        layerObservers.update();
    EXPECT_EQ(label.runs, 1);
    target.setVisible(true);
    EXPECT_EQ(label.runs, 1) << "another child shown leaves it waiting";
    group.setVisible(true);
    EXPECT_EQ(label.runs, 2);
    group.setVisible(false);
    group.setVisible(true);
    EXPECT_EQ(label.runs, 2) << "nothing changed meanwhile";
    // Changed while hidden, the page left, the layer shown: it waits for the page.
    group.setVisible(false);
    layerObservers.update();
    Page other(pageDescriptor("Other"));
    gui.setActivePage(&other);
    group.setVisible(true);
    EXPECT_EQ(label.runs, 2);
    gui.setActivePage(&page);
    EXPECT_EQ(label.runs, 3);
    // Changed while the page was not shown, the page entered with the layer hidden.
    gui.setActivePage(&other);
    group.setVisible(false);
    layerObservers.update();
    gui.setActivePage(&page);
    EXPECT_EQ(label.runs, 3);
    group.setVisible(true);
    EXPECT_EQ(label.runs, 4);
}

TEST_F(PageTree, OpaquePagesClearTransparentOnesDoNot)
{
    painter.ops.clear();
    page.draw(painter);
    EXPECT_EQ(painter.ops.front(), "clear 0,0,800,480");
    EXPECT_EQ(rectText(page.dirtyRect()), "0,0,0,0");

    Page glass(pageDescriptor("Glass", false, false, true));
    painter.ops.clear();
    glass.draw(painter);
    EXPECT_TRUE(painter.ops.empty());

    page.setOffset(10, 0);
    painter.ops.clear();
    page.draw(painter);
    EXPECT_EQ(painter.ops.front(), "fill 0,0,800,480");
    page.setOffset(0, 0);
}

TEST_F(PageTree, OnTopWidgetsAreDrawnLastWithoutClippingOnce)
{
    TestWidget drop("drop", 90, 90, 20, 20); // pokes out of front's right and bottom edges
    Widget* kids[] = { &inner, &drop };
    front.setChildren(kids, 2);
    std::vector<std::string> drawn;
    back.drawLog = front.drawLog = inner.drawLog = overlap.drawLog = drop.drawLog = &drawn;
    page.draw(painter);
    const auto clipped = std::find(painter.ops.begin(), painter.ops.end(), "fill 140,140,10,10");
    EXPECT_NE(clipped, painter.ops.end());

    page.drawOnTop(&drop);
    page.draw(painter);
    EXPECT_EQ(drawn, (std::vector<std::string> { "back", "front", "inner", "drop", "overlap", "back", "front",
                                                 "inner", "drop", "overlap", "drop" }));
    EXPECT_EQ(painter.ops.back(), "fill 140,140,20,20");
    EXPECT_FALSE(drop.hasFlag(Object::Unclipped));
    EXPECT_FALSE(page.hasOnTopWidgets());
    front.setChildren(frontKids, 1);
}

TEST_F(PageTree, EnteringPassesThePageEventDownAndRepaintsAll)
{
    page.draw(painter);
    page.setEntered(true);
    EXPECT_TRUE(page.isEntered());
    EXPECT_EQ(page.dirtyRect().width, -1);
    page.setEntered(false);
    EXPECT_FALSE(page.isEntered());
}
