/*
 * Shows the many rows of a list through a few slot widgets, which are bound to rows on demand. The
 * shown, disabled and picked state of each row lives in m_states, so it outlasts the binding, and
 * apply() copies it to the widget. A draw runs beginDraw(), drawRow() for each visible row, then
 * endDraw(); the frame number tells which slots that draw has used. The slot widgets are not owned
 * here.
 */
#include "widget-engine/RowWindow.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Glue.h"
#include "widget-engine/List.h"
#include "widget-engine/Page.h"

namespace Engine {

RowWindow::RowWindow(Widget* const* slots, uint16_t slotCount, uint16_t rows, Bind bind)
    : m_states(rows, 0)
    , m_bind(bind)
{
    m_slots.reserve(slotCount);
    for (uint16_t i = 0; i < slotCount; ++i)
        m_slots.push_back(Slot { slots[i] });
}

void RowWindow::attach(List* list)
{
    m_list = list;
    const Widget* first = slot(0);
    // Read before unbindAll() hides the slots; afterwards each row would start out as not shown.
    const uint8_t initial = uint8_t((first && first->hasFlag(Object::Visible) ? Shown : 0) |
                                    (first && first->hasFlag(Object::Disabled) ? Off : 0));
    m_states.assign(m_states.size(), initial);
    unbindAll();
}

int RowWindow::rowHeight() const
{
    const Widget* first = slot(0);
    return first ? first->height() : 0;
}

bool RowWindow::listShown() const
{
    const Page* page = m_list ? m_list->page() : nullptr;
    return page && page->isEntered() && m_list->isVisibleInTree();
}

void RowWindow::apply(unsigned index)
{
    Slot& s = m_slots[index];
    s.widget->setFlag(Object::Visible, isShown(s.row));
    s.widget->setFlag(Object::Disabled, isOff(s.row));
    s.widget->setSelected(isPicked(s.row));
}

// Prefers an unbound slot, then the one drawn longest ago: with slots last drawn in frames 7, 5
// and 6, slot 1. During a draw the slots already used in it are passed over, and -1 means that
// none is left.
int RowWindow::freeSlot() const
{
    int found = -1;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        if (m_drawing && s.drawn == m_frame)
            continue;
        if (s.row < 0)
            return int(i);
        if (found < 0 || s.drawn < m_slots[size_t(found)].drawn)
            found = int(i);
    }
    return found;
}

void RowWindow::take(unsigned index, int row)
{
    m_slots[index].row = row;
    // Bound while it still shows as it did: what the binding changes is drawn where the row goes.
    m_bind(index, unsigned(row));
    apply(index);
}

Widget* RowWindow::boundTo(int row) const
{
    // An unbound slot has row -1, so a negative row must not match.
    for (const Slot& s : m_slots)
        if (s.row == row && row >= 0)
            return s.widget;
    return nullptr;
}

Widget* RowWindow::bind(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].row == row) {
            // The state is applied again even to a bound slot, since endDraw() may have hidden its
            // widget while keeping the row.
            apply(unsigned(i));
            return m_slots[i].widget;
        }
    }
    const int free = freeSlot();
    if (free < 0)
        return nullptr;
    take(unsigned(free), row);
    return m_slots[size_t(free)].widget;
}

void RowWindow::refresh(Refresh refresh)
{
    // Slots of a list that is not shown are let go instead of refreshed; the next draw binds them
    // anew.
    if (!listShown()) {
        unbindAll();
        return;
    }
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].row >= 0)
            refresh(unsigned(i));
}

void RowWindow::unbindAll()
{
    // Slots bound afresh take their texts while they draw: what the list drew is no guide.
    if (m_list)
        m_list->forgetDrawnStrip();
    for (Slot& s : m_slots) {
        s.row = -1;
        s.widget->setFlag(Object::Visible, false);
    }
}

void RowWindow::beginDraw()
{
    // With a new number no slot counts as drawn yet.
    ++m_frame;
    m_drawing = true;
}

Widget* RowWindow::drawRow(int row)
{
    Widget* w = bind(row);
    if (!w) {
        if (!m_tooFewLogged && row >= 0 && row < rowCount())
            ENGINE_LOG(Error, "List %s shows more rows than its %u row objects.", m_list ? m_list->name() : "?",
                       unsigned(m_slots.size()));
        m_tooFewLogged = true;
        return nullptr;
    }
    // The stamp keeps freeSlot() from handing this widget to another row of the same draw, and
    // endDraw() from hiding it.
    for (Slot& s : m_slots)
        if (s.widget == w)
            s.drawn = m_frame;
    return w;
}

void RowWindow::endDraw()
{
    // Only hidden, not unbound: a row that scrolls back may find its slot without another m_bind
    // call.
    for (Slot& s : m_slots)
        if (s.drawn != m_frame)
            s.widget->setFlag(Object::Visible, false);
    m_drawing = false;
}

bool RowWindow::setState(int row, bool shown, bool disabled)
{
    if (row < 0 || row >= rowCount())
        return false;
    uint8_t& state = m_states[size_t(row)];
    // The picked bit is carried over, as only setPicked() changes it.
    const uint8_t now = uint8_t((state & Picked) | (shown ? Shown : 0) | (disabled ? Off : 0));
    if (now == state)
        return false;
    state = now;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].row == row) {
            apply(unsigned(i));
            m_slots[i].widget->invalidate(false);
        }
    }
    return true;
}

void RowWindow::setPicked(int row, bool picked)
{
    if (row < 0 || row >= rowCount())
        return;
    uint8_t& state = m_states[size_t(row)];
    state = uint8_t(picked ? state | Picked : state & ~Picked);
    if (Widget* w = boundTo(row))
        w->setSelected(picked);
}

void RowWindow::keepDrawState(DrawStash& stash)
{
    // The frame number and the slots' drawn stamps are compared with each other, so they must be
    // kept together.
    stash.keep(m_frame);
    stash.keep(m_drawing);
    stash.keep(m_states);
    for (Slot& s : m_slots) {
        stash.keep(s.row);
        stash.keep(s.drawn);
    }
}

} // namespace Engine
