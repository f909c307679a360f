// A list of a hundred rows drawn from a window of four recycled row objects: wherever the list
// scrolls, the rows in view are drawn each by an object bound to it, a step binds only the row
// it uncovers, a value that every row shows reaches the bound objects alone (and none while the
// list's page is not shown), every row keeps its own state while no object shows it, and rows that
// change behind another page are read once that page is shown.

#include "Support.h"

#include "widget-engine/List.h"
#include "widget-engine/Modifiers.h"
#include "widget-engine/RowWindow.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Engine;
using namespace EngineTest;

namespace {

// What the bindings did, for the test to read.
struct Bindings {
    std::vector<int> shownRow = std::vector<int>(4, -1); // per slot, as its binding left it
    int binds { 0 };
    std::vector<unsigned> refreshed;
};
Bindings* bindings = nullptr;

void bindSlot(unsigned slot, unsigned row)
{
    bindings->shownRow[slot] = int(row);
    ++bindings->binds;
}

void refreshSlot(unsigned slot) { bindings->refreshed.push_back(slot); }

class ListWindow : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        bindings = &record;
        for (int i = 0; i < 4; ++i) {
            slots.push_back(std::make_unique<TestWidget>(names[i], 0, 0, 100, 20));
            slots.back()->drawLog = &drawn;
            table.push_back(slots.back().get());
        }
        window = std::make_unique<RowWindow>(table.data(), 4, 100, &bindSlot);
        list.setChildren(table.data(), 4);
        list.setRowWindow(window.get());
        children[0] = &list;
        page.setChildren(children, 1);
        gui.setActivePage(&page);
        page.setFocus(&list);
    }
    void TearDown() override
    {
        gui.reset();
        bindings = nullptr;
        GuiFixture::TearDown();
    }
    // The rows drawn in the next frame, with the y they were drawn at, and that each object drawn
    // shows the row it stands for.
    std::vector<std::pair<int, int>> frame()
    {
        drawn.clear();
        gui.processEvents();
        gui.render(false);
        std::vector<std::pair<int, int>> rows;
        for (const std::string& name : drawn) {
            const unsigned slot = unsigned(std::find(std::begin(names), std::end(names), name) - std::begin(names));
            EXPECT_EQ(record.shownRow[slot], window->rowOf(slot)) << name;
            rows.push_back({ window->rowOf(slot), slots[slot]->drawnAt.y });
        }
        return rows;
    }
    static std::vector<std::pair<int, int>> rowsFrom(int first, int count = 3)
    {
        std::vector<std::pair<int, int>> rows;
        for (int row = first; row < first + count; ++row)
            rows.push_back({ row, (row - first) * 20 });
        return rows;
    }

    const char* names[4] = { "slot0", "slot1", "slot2", "slot3" };
    Bindings record;
    std::vector<std::string> drawn;
    std::vector<std::unique_ptr<TestWidget>> slots;
    std::vector<Widget*> table;
    std::unique_ptr<RowWindow> window;
    Widget::Descriptor widget { 0, 0, 100, 60, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5, 0xff282828,
                                0xffffffff, 0xff0060ac, nullptr, nullptr, nullptr, false, 0, 1, 0, 0xff000000, 0,
                                nullptr, "list" };
    EditWidget::Descriptor edit { &widget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, nullptr, EditWidget::PlainList,
                                  0, 1, 0 };
    List::Descriptor descriptor { &edit, nullptr, 0 };
    List list { descriptor };
    Page page { pageDescriptor("Rows") };
    Widget* children[1] {};
};

} // namespace

TEST_F(ListWindow, FourRowObjectsDrawAHundredRowsWhereverTheListScrolls)
{
    EXPECT_EQ(list.rowCount(), 100);
    EXPECT_EQ(frame(), rowsFrom(0));
    // The selection kept in view with the least scroll: (row selected, first row in view).
    const std::pair<int, int> steps[] = { { 2, 0 }, { 5, 3 }, { 50, 48 }, { 99, 97 }, { 98, 97 }, { 40, 40 }, { 0, 0 } };
    for (const auto& [row, first] : steps) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(list.select(row));
        EXPECT_EQ(frame(), rowsFrom(first));
        EXPECT_TRUE(list.row(row)->isSelected());
        EXPECT_FALSE(list.row(first == row ? row + 1 : first)->isSelected());
    }
    // One step down the list binds the row it uncovers, the others keep their objects.
    ASSERT_TRUE(list.select(2));
    frame();
    record.binds = 0;
    ASSERT_TRUE(list.selectNext(false));
    EXPECT_EQ(frame(), rowsFrom(1));
    EXPECT_EQ(record.binds, 1);
}

TEST_F(ListWindow, AValueEveryRowShowsReachesTheBoundRowsAloneAndNoneOnAPageNotShown)
{
    RowsObserver shared(window.get(), &refreshSlot);
    ASSERT_TRUE(list.select(30));
    frame();
    shared.update();
    std::vector<int> rows;
    for (unsigned slot : record.refreshed)
        rows.push_back(window->rowOf(slot));
    std::sort(rows.begin(), rows.end());
    // The three rows in view and, bound still, the one scrolled out last.
    EXPECT_LE(rows.size(), 4u);
    for (int row : { 28, 29, 30 })
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;

    Page other(pageDescriptor("Other"));
    gui.setActivePage(&other);
    record.refreshed.clear();
    shared.update();
    EXPECT_TRUE(record.refreshed.empty());
    for (unsigned slot = 0; slot < 4; ++slot)
        EXPECT_EQ(window->rowOf(slot), -1) << "unbound while not shown";
    gui.setActivePage(&page);
    record.binds = 0;
    EXPECT_EQ(frame(), rowsFrom(28));
    EXPECT_EQ(record.binds, 3) << "bound afresh when shown";
}

namespace {

// The list's array: its first rows held, each shown and enabled; what reads their properties is
// counted.
class HeldRows : public ArrayVariable {
public:
    const char* name() const override { return "HeldRows"; }
    uint8_t* address() const override { return nullptr; }
    unsigned width() const override { return 1; }
    unsigned rowSize() const override { return held; }
    unsigned columnSize() const override { return 1; }
    int properties(unsigned row) const override
    {
        ++reads;
        return row < held ? 0x3 : 0;
    }
    ScalarVariable<int>* getIntVariable(unsigned, unsigned) const override { return nullptr; }
    ScalarVariable<float>* getFloatVariable(unsigned, unsigned) const override { return nullptr; }
    Engine::StringVariable* getStringVariable(unsigned, unsigned) const override { return nullptr; }

    unsigned held { 100 };
    mutable int reads { 0 };
};

} // namespace

// A clip list filling behind the main page costs nothing there: its rows are read when its page
// is shown, entered or sliding in under a finger before it is entered, or when a row's state is
// asked, with the rows of then.
TEST_F(ListWindow, RowsThatChangeBehindAnotherPageAreReadOnceThePageIsShown)
{
    enum Way { Enter, Slide, Ask };
    const struct {
        const char* way;
        Way how;
    } ways[] = { { "entered", Enter }, { "sliding in", Slide }, { "a row asked", Ask } };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        HeldRows array;
        ListModifier modifier(&list, &array, false);
        modifier.update();
        Page other(pageDescriptor("Other"));
        gui.setActivePage(&other);
        frame();
        array.reads = 0;
        for (unsigned held : { 10u, 60u, 30u }) {
            array.held = held;
            modifier.update();
        }
        EXPECT_EQ(array.reads, 0) << "nothing read while the page is not shown";
        if (w.how == Slide)
            gui.setTransitionPage(&page);
        else if (w.how == Enter)
            gui.setActivePage(&page);
        else
            EXPECT_FALSE(list.row(30)->hasFlag(Object::Visible));
        EXPECT_GT(array.reads, 0);
        EXPECT_LE(array.reads, 2 * 30) << "read once, or once more as the page is entered";
        EXPECT_TRUE(window->isShown(29));
        EXPECT_FALSE(window->isShown(30)) << "the rows of the last change";
        const int read = array.reads;
        array.held = 100;
        modifier.update();
        if (w.how != Ask) {
            EXPECT_GT(array.reads, read) << "shown, a change is read at once";
            EXPECT_TRUE(window->isShown(30));
        }
        gui.setTransitionPage(nullptr);
        gui.setActivePage(&page);
        frame();
    }
}

TEST_F(ListWindow, AListThatReadsItsRowsWhileHiddenIsWaitedForOnce)
{
    HeldRows array;
    ListModifier modifier(&list, &array, false);
    modifier.update();
    Page other(pageDescriptor("Other"));
    gui.setActivePage(&other);
    frame();
    for (unsigned held = 1; held <= 500; ++held) {
        array.held = held % 90;
        modifier.update();
        list.row(0); // a row asked while the page is hidden reads the rows
    }
    EXPECT_EQ(page.staleObserverCount(), 1u);
    gui.setActivePage(&page);
    frame();
    EXPECT_EQ(page.staleObserverCount(), 0u);
}

TEST_F(ListWindow, EveryRowKeepsItsStateWhileNoObjectShowsIt)
{
    frame();
    list.setRowState(60, true, true);
    list.setRowState(1, false, false);
    EXPECT_EQ(frame(), (std::vector<std::pair<int, int>> { { 0, 0 }, { 2, 20 }, { 3, 40 } }))
        << "a hidden row takes no room";
    ASSERT_TRUE(list.select(61));
    frame();
    EXPECT_TRUE(list.row(60)->isDisabledInTree());
    EXPECT_FALSE(list.row(61)->isDisabledInTree());
    EXPECT_FALSE(list.select(60)) << "a disabled row cannot be selected";
    EXPECT_FALSE(list.row(1)->isVisibleInTree());
    ASSERT_TRUE(list.select(0));
    ASSERT_TRUE(list.selectNext(false));
    EXPECT_EQ(list.selectedIndex(), 2) << "the hidden row is passed over";
}
