#pragma once

// The rows of a long list, as mobile toolkits draw them: a window of row objects, each bound by
// index to the row of the data it shows while that row is in view, and the shown, disabled and
// selected state of every row of the data, kept apart from the objects. A row costs its objects
// only while it can be seen; a value that every row shows is observed once for the window
// (RowsObserver), and only the bound rows follow it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "widget-engine/Object.h"

namespace Engine {

class DrawStash;
class List;
class Widget;

class RowWindow {
public:
    // Points the slot's texts, levels and values at the row's cells and updates them.
    using Bind = void (*)(unsigned slot, unsigned row);
    // Updates what the slot shows of one variable.
    using Refresh = void (*)(unsigned slot);

    // slots: the row objects (each a row of the list), rows: the rows the data may hold.
    RowWindow(Widget* const* slots, uint16_t slotCount, uint16_t rows, Bind bind);
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

    // The list that shows the window; every row starts as the slots were built.
    void attach(List* list);
    List* list() const { return m_list; }
    int rowCount() const { return int(m_states.size()); }
    uint16_t slotCount() const { return uint16_t(m_slots.size()); }
    Widget* slot(unsigned index) const { return index < m_slots.size() ? m_slots[index].widget : nullptr; }
    // The height of every row that is shown.
    int rowHeight() const;

    // The slot that shows row, bound to it now when none does; null outside the data.
    Widget* bind(int row);
    // The slot bound to row, null when none is.
    Widget* boundTo(int row) const;
    // The row the slot shows, -1 when it is unbound.
    int rowOf(unsigned slot) const { return slot < m_slots.size() ? m_slots[slot].row : -1; }

    // A variable that the rows show changed: every bound slot follows it, or, while the list is
    // not on a page that is shown, every slot is unbound (a row is bound afresh when it shows).
    void refresh(Refresh refresh);
    void unbindAll();

    // A drawing binds the rows it draws: the slots no row took in it are hidden afterwards.
    void beginDraw();
    // The slot drawing row, null when every slot is drawing another row already.
    Widget* drawRow(int row);
    void endDraw();

    bool isShown(int row) const { return has(row, Shown); }
    bool isOff(int row) const { return has(row, Off); }
    bool isPicked(int row) const { return has(row, Picked); }
    // True when the row's shown or disabled state changed.
    bool setState(int row, bool shown, bool disabled);
    void setPicked(int row, bool picked);
    // Which slot shows which row, and every row's state, as a draw changes them.
    void keepDrawState(DrawStash& stash);

private:
    enum State : uint8_t { Shown = 0x1, Off = 0x2, Picked = 0x4 };

    struct Slot {
        Widget* widget;
        int32_t row { -1 };
        uint32_t drawn { 0 };
    };

    bool has(int row, uint8_t bit) const
    {
        return row >= 0 && size_t(row) < m_states.size() && (m_states[size_t(row)] & bit) != 0;
    }
    bool listShown() const;
    // The slot to bind next: an unbound one, else the one drawn longest ago, never one that the
    // drawing under way has taken; -1 when there is none.
    int freeSlot() const;
    void take(unsigned slot, int row);
    // The slot's flags from its row's state.
    void apply(unsigned slot);

    List* m_list { nullptr };
    std::vector<Slot> m_slots;
    std::vector<uint8_t> m_states;
    Bind m_bind;
    uint32_t m_frame { 0 };
    bool m_drawing { false };
    bool m_tooFewLogged { false };
};

// The one entry of a variable's observer table for every row of a window.
class RowsObserver final : public Observer {
public:
    RowsObserver(RowWindow* window, RowWindow::Refresh refresh)
        : m_window(window)
        , m_refresh(refresh)
    {
    }
    void update() override { m_window->refresh(m_refresh); }

private:
    RowWindow* m_window;
    RowWindow::Refresh m_refresh;
};

} // namespace Engine
