// A long list scrolling on a screen of two display buffers, as the GUI draws it: each frame
// repaints what changed since its buffer was last drawn, and a strip that only moved copies the
// frame shown before it, moved, drawing only the rows that came into view or changed and the
// thumb. Every frame is compared with a full repaint of the same state (the frame check), with
// steps of one and several rows both ways, rows rewritten or hidden, something drawn over the
// list, a group around the list that shows less of it, and a picture shown in between.

#include "RenderSupport.h"
#include "Support.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/Group.h"
#include "widget-engine/List.h"
#include "widget-engine/RowWindow.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Engine;
using namespace EngineTest;

namespace {

constexpr int viewWidth = 60, viewHeight = 100, rowHeight = 20, rowCount = 100, slotCount = 8;

// A row object: a ground of its row's colour, a mark placed by the row and a brighter ground
// when selected, so that a row drawn at the wrong place or with another row's look shows.
class ScrolledRow final : public Widget {
public:
    explicit ScrolledRow(std::vector<int>* log)
        : Widget(Widget::Descriptor { 0, 0, viewWidth, rowHeight, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5,
                                      0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0,
                                      nullptr, "row" })
        , m_log(log)
    {
    }
    void show(int row)
    {
        m_row = row;
        invalidate();
    }
    void setTint(uint32_t tint)
    {
        m_tint = tint;
        invalidate();
    }
    void drawContent(Painter& painter, const Rect& rect) override
    {
        // Only a row drawn across the list's width counts, not the thumb's strip of it.
        Rect drawn = rect;
        if (!painter.clipStack().empty())
            drawn.intersect(painter.clipStack().back());
        if (drawn.width == rect.width)
            m_log->push_back(m_row);
        const uint32_t c = (uint32_t(m_row * 37 % 200 + 40) * (isSelected() ? 1u : 0x010101u)) ^ m_tint;
        painter.background = 0xff000000 | c | (isSelected() ? 0xff0000 : 0);
        painter.setColors(painter.foreground, painter.background);
        painter.fillRect(Rect { rect.x, rect.y, rect.width, int16_t(rect.height - 2) });
        painter.background = 0x80ffffff;
        painter.setColors(painter.foreground, painter.background);
        painter.fillRect(Rect { int16_t(rect.x + 2 + m_row % 40), int16_t(rect.y + 4), 6, 6 });
    }

private:
    std::vector<int>* m_log;
    int m_row { -1 };
    uint32_t m_tint { 0 };
};

ScrolledRow* scrolledRows[slotCount] {};

void bindScrolledRow(unsigned slot, unsigned row) { scrolledRows[slot]->show(int(row)); }

// Half-transparent, so that a copy of what it drew before shows where it is not drawn again.
class Veil final : public Widget {
public:
    Veil(int16_t x, int16_t y, int16_t w, int16_t h)
        : Widget(Widget::Descriptor { x, y, w, h, 0, 0, true, 0xffffffff, 0x8000ff00, false, 0xffa5a5a5, 0xff282828,
                                      0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0, nullptr,
                                      "veil" })
    {
    }
    void drawContent(Painter& painter, const Rect& rect) override
    {
        painter.background = backgroundColor();
        painter.setColors(painter.foreground, painter.background);
        painter.fillRect(rect);
    }
};

class ListScroll : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        for (int i = 0; i < slotCount; ++i) {
            rows.push_back(std::make_unique<ScrolledRow>(&drawnRows));
            scrolledRows[i] = rows.back().get();
            table.push_back(rows.back().get());
        }
        window = std::make_unique<RowWindow>(table.data(), uint16_t(slotCount), uint16_t(rowCount), &bindScrolledRow);
        list.setChildren(table.data(), uint16_t(slotCount));
        list.setRowWindow(window.get());
        gui.setPainter(&fb);
        // A check of its own, whatever the environment asks.
        frameCheck.reset();
        frameCheck.emplace(gui);
    }
    void TearDown() override
    {
        gui.setActivePage(nullptr);
        GuiFixture::TearDown();
    }
    void show(bool veiled)
    {
        children[0] = &list;
        children[1] = &veil;
        page.setChildren(children, veiled ? 2 : 1);
        gui.setActivePage(&page);
        page.setFocus(&list);
        list.setFocus(true);
    }
    // One frame as the GUI draws it: into the buffer not shown, what changed in this frame and
    // in the one before (which the other buffer got), with the buffer shown as the previous
    // frame; the rows drawn, each checked against a full repaint.
    std::vector<int> frame()
    {
        drawnRows.clear();
        FakeClock::now += 20;
        gui.processEvents();
        fb.setBuffer(buffers[index].data(), buffers[index ^ 1].data());
        const Rect screen { 0, 0, viewWidth, viewHeight };
        const Rect dirty = gui.dirtyArea();
        Rect area = whole ? screen : dirty;
        if (!lastDirty.isEmpty())
            area.unite(lastDirty);
        area.intersect(screen);
        lastDirty = whole ? screen : dirty;
        whole = false;
        gui.render(area);
        // The check's repaint draws every row again.
        const std::vector<int> drawn = drawnRows;
        const FrameCheck::Result result = frameCheck->check(fb);
        EXPECT_TRUE(result.checked);
        EXPECT_FALSE(result.frameDiffers) << result.frameRecord;
        index ^= 1;
        return drawn;
    }

    std::vector<uint32_t> buffers[2] { std::vector<uint32_t>(viewWidth * viewHeight), std::vector<uint32_t>(viewWidth * viewHeight) };
    int index { 0 };
    bool whole { true };
    Rect lastDirty {};
    Framebuffer<unsigned int> fb { viewWidth, viewHeight, 8, buffers[0].data() };
    std::vector<int> drawnRows;
    std::vector<std::unique_ptr<ScrolledRow>> rows;
    std::vector<Widget*> table;
    std::unique_ptr<RowWindow> window;
    Widget::Descriptor widget { 0, 0, viewWidth, viewHeight, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5, 0xff282828,
                                0xffffffff, 0xff0060ac, nullptr, nullptr, nullptr, false, 0, 1, 0, 0xff000000, 0,
                                nullptr, "list" };
    EditWidget::Descriptor edit { &widget, 0xffffffff, 0x40808080, 0xff000000, 0xffffd000, nullptr, EditWidget::PlainList,
                                  0, 0, 3 };
    List::Descriptor descriptor { &edit, nullptr, 0 };
    List list { descriptor };
    Veil veil { 10, 70, 30, 50 };
    Page page { pageDescriptor("Scrolled") };
    Widget* children[2] {};
    // A group of its own ground that holds the list (the page's ground is black).
    Widget::Descriptor bodyWidget { 0, 0, viewWidth, viewHeight, 0, 0, true, 0xffffffff, 0xff20a040, false, 0xffa5a5a5,
                                    0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0,
                                    nullptr, "body" };
    Group body { Group::Descriptor { &bodyWidget, Group::Free, 1, nullptr } };
    Widget* bodyChildren[1] { &list };
    Widget::Descriptor outerWidget { 0, 0, viewWidth, viewHeight, 0, 0, true, 0xffffffff, 0xff4020a0, false,
                                     0xffa5a5a5, 0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0,
                                     0xff000000, 0, nullptr, "outer" };
    Group outer { Group::Descriptor { &outerWidget, Group::Free, 1, nullptr } };
    Widget* outerChildren[1] { &body };
};

} // namespace

// Steps of the selection, one row or several, down and up, each frame the same as a full
// repaint; a step of one row that scrolls draws the row it uncovers and the two whose selection
// changed, no others.
TEST_F(ListScroll, EveryStepShowsWhatAFullRepaintShowsAndDrawsOnlyTheRowsThatChanged)
{
    const struct {
        const char* name;
        bool veiled;
        std::function<void(List&)> step;
        int steps;
        size_t mostRowsDrawn;
    } cases[] = {
        { "one row down", false, [](List& l) { l.selectNext(false); }, 30, 3 },
        { "one row up", false, [](List& l) { l.selectPrevious(false); }, 30, 3 },
        { "three rows down", false, [](List& l) { l.select(l.selectedIndex() + 3); }, 20, 5 },
        { "three rows up", false, [](List& l) { l.select(l.selectedIndex() - 3); }, 20, 5 },
        { "a page down", false, [](List& l) { l.select(l.selectedIndex() + 5); }, 8, 6 },
        { "one row down under a veil", true, [](List& l) { l.selectNext(false); }, 30, 6 },
        { "one row up under a veil", true, [](List& l) { l.selectPrevious(false); }, 30, 6 },
    };
    int start = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.veiled);
        ASSERT_TRUE(list.select(start));
        frame();
        frame();
        for (int i = 0; i < c.steps; ++i) {
            SCOPED_TRACE(i);
            c.step(list);
            const std::vector<int> drawn = frame();
            EXPECT_LE(drawn.size(), c.mostRowsDrawn);
        }
        start = list.selectedIndex();
        gui.setActivePage(nullptr);
        whole = true;
    }
}

// What the moved pixels cannot tell is drawn again: rows rewritten while scrolling, a row
// hidden above the view (the rows after it move), and a frame after something else was shown.
TEST_F(ListScroll, RowsThatChangedAndFramesThatShowedOtherThingsAreDrawnAgain)
{
    show(false);
    ASSERT_TRUE(list.select(20));
    frame();
    frame();
    uint32_t tint = 0x203040;
    // Another picture in the buffer drawn next, as the test pattern or the screen saver leave it:
    // the frame after it is drawn whole, and the one after that finds it in the buffer shown.
    const auto otherPicture = [&] {
        fb.setBuffer(buffers[index].data());
        std::fill(buffers[index].begin(), buffers[index].end(), 0xffff00ffu);
        index ^= 1;
        lastDirty = Rect {};
        whole = true;
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        { "a row in view rewritten",
          [&] { static_cast<ScrolledRow*>(list.row(list.selectedIndex() - 1))->setTint(tint += 0x101010); } },
        { "a row above hidden", [&] { list.setRowState(list.selectedIndex() - 7, false, false); } },
        { "a row in view hidden", [&] { list.setRowState(list.selectedIndex() - 2, false, false); } },
        { "another picture shown before", otherPicture },
        { "the list moved", [&] { list.setY(int16_t(list.y() == 0 ? 4 : 0)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            c.change();
            list.selectNext(false);
            frame();
            list.selectNext(false);
            frame();
        }
    }
}

// A list that reaches out of the group holding it (the group shows less of it, on any side, or
// a group around that one does): what moves is only what the groups show, and the edge that
// comes into view is theirs, so no row of the groups' ground is copied into the rows, whichever
// way and however far the strip moves.
TEST_F(ListScroll, AListCutByTheGroupsAroundItMovesOnlyWhatTheyShow)
{
    const struct {
        const char* name;
        Rect outer, body; // the body's place inside the outer group
        int16_t listY;     // the list's place inside the body
    } shapes[] = {
        { "2 px cut off at the bottom", { 0, 0, viewWidth, viewHeight }, { 0, 0, viewWidth, viewHeight - 2 }, 0 },
        { "2 px cut off at the top", { 0, 0, viewWidth, viewHeight }, { 0, 2, viewWidth, viewHeight - 2 }, -2 },
        { "cut at both ends", { 0, 0, viewWidth, viewHeight }, { 0, 7, viewWidth, viewHeight - 20 }, -7 },
        { "cut by the group around the group", { 0, 0, viewWidth, viewHeight - 3 }, { 0, 0, viewWidth, viewHeight },
          0 },
    };
    const struct {
        const char* name;
        std::function<void(List&)> step;
        int steps;
    } moves[] = {
        { "one row down", [](List& l) { l.selectNext(false); }, 12 },
        { "one row up", [](List& l) { l.selectPrevious(false); }, 12 },
        { "three rows down", [](List& l) { l.select(l.selectedIndex() + 3); }, 6 },
        { "three rows up", [](List& l) { l.select(l.selectedIndex() - 3); }, 6 },
        // A finger's drag: the strip moves, the selection stays.
        { "dragged up 7 px at a time", [](List& l) { l.setScrollOffset(int16_t(l.scrollOffset() - 7), false); }, 10 },
        { "dragged down 7 px at a time", [](List& l) { l.setScrollOffset(int16_t(l.scrollOffset() + 7), false); }, 10 },
        { "dragged up 31 px at a time", [](List& l) { l.setScrollOffset(int16_t(l.scrollOffset() - 31), false); }, 4 },
        { "dragged down 31 px at a time", [](List& l) { l.setScrollOffset(int16_t(l.scrollOffset() + 31), false); }, 4 },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        outer.setX(shape.outer.x);
        outer.setY(shape.outer.y);
        outer.setWidth(shape.outer.width);
        outer.setHeight(shape.outer.height);
        body.setX(shape.body.x);
        body.setY(shape.body.y);
        body.setWidth(shape.body.width);
        body.setHeight(shape.body.height);
        list.setY(shape.listY);
        body.setChildren(bodyChildren, 1);
        outer.setChildren(outerChildren, 1);
        children[0] = &outer;
        page.setChildren(children, 1);
        gui.setActivePage(&page);
        page.setFocus(&list);
        list.setFocus(true);
        ASSERT_TRUE(list.select(40));
        frame();
        frame();
        for (const auto& move : moves) {
            SCOPED_TRACE(move.name);
            for (int i = 0; i < move.steps; ++i) {
                SCOPED_TRACE(i);
                move.step(list);
                frame();
            }
        }
        gui.setActivePage(nullptr);
        whole = true;
    }
}
