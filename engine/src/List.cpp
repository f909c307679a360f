/*
 * Runs a list with one selected row, whose rows are either child widgets or row objects that a
 * RowWindow binds on demand. A new selection goes through select, which refuses inactive rows,
 * recolours, commits and publishes whether an end is reached. Committing applies the mappings to
 * the selected row; loading and rollback go the other way and look for the row that all mappings
 * match. Drawing runs through drawItems, and for windowed rows drawItem depends on the row that
 * prepareItem has bound just before.
 */
#include "widget-engine/List.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Group.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/RowWindow.h"
#include "widget-engine/Trace.h"


namespace Engine {
namespace {

// Stops at the limits instead of wrapping: a row at 40000 is placed at 32767, where a plain cast
// would give -25536 and put it on the other side.
int16_t narrow(int value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

} // namespace

// The mapping table is borrowed, and a null table counts as no mappings whatever the descriptor's
// count says.
List::List(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_mappings(d.mappings)
    , m_mappingCount(d.mappings ? d.mappingCount : 0)
{
    // A list keeps its selection when it loses the focus.
    setFlag(RollbackOnFocusLoss, false);
}

void List::setItems(Widget* const* rows, uint16_t count)
{
    forgetDrawnStrip();
    Object::setChildren(rows, count);
}

void List::setRowWindow(RowWindow* window)
{
    m_window = window;
    forgetDrawnStrip();
    // Rows of a list hand the focus back to it, and ask it for its selection when they go.
    const auto* row = window ? dynamic_cast<const Group*>(window->slot(0)) : nullptr;
    // Judged by the first slot alone, so the slots have to be alike in where they send the focus.
    // If this is false, setRowState does not report rows that go.
    m_rowsWithdraw = row && row->focusTarget() == this;
    if (window)
        window->attach(this);
    invalidate();
}

int List::rowCount() const { return m_window ? m_window->rowCount() : childCount(); }

// With a window, the returned object stands for this row only until it is bound to another one.
Widget* List::row(int index)
{
    rowsUpToDate();
    return m_window ? m_window->bind(index) : child(index);
}

void List::setRowState(int index, bool shown, bool disabled)
{
    if (!m_window) {
        if (Widget* w = child(index)) {
            w->setVisible(shown);
            w->setDisabled(disabled);
        }
        return;
    }
    // Read before setState overwrites it. Only a change of visibility moves other rows, so a row
    // that is merely disabled causes no repaint here.
    const bool wasShown = m_window->isShown(index);
    // A row that appears or goes moves the rows after it: the list repaints, once for a batch.
    if (m_window->setState(index, shown, disabled) && wasShown != shown) {
        if (m_rowChanges > 0)
            m_rowsMoved = true;
        else
            invalidate();
    }
    // As a list row's own group does when it hides or is disabled.
    if ((!shown || disabled) && m_rowsWithdraw)
        rowWithdrawn();
}

void List::endRowChanges()
{
    // Batches nest, and only the call that brings the count back to 0 acts. Hiding 300 rows in one
    // batch ends in a single repaint and a single update.
    if (--m_rowChanges > 0)
        return;
    if (m_rowsMoved) {
        m_rowsMoved = false;
        invalidate();
    }
    if (!m_updateBatched)
        return;
    m_updateBatched = false;
    EditWidget::update();
}

void List::update()
{
    if (m_rowChanges > 0) {
        m_updateBatched = true;
        return;
    }
    EditWidget::update();
}

// On a page that is not entered, the list registers as a pending observer instead of updating at
// once.
void List::rowWithdrawn()
{
    Page* p = page();
    if (!p)
        return;
    if (p->isEntered())
        update();
    else
        p->addPendingObserver(this);
}

bool List::isActiveRow(int row) const
{
    rowsUpToDate();
    // The window answers for the row alone, so the list's own visibility and disabled state are
    // added here. A child widget's isActive is asked instead where there is no window.
    if (m_window)
        return m_window->isShown(row) && !m_window->isOff(row) && isVisibleInTree() && !isDisabledInTree();
    const Widget* w = child(row);
    return w && w->isActive();
}

void List::setRowSelected(int row, bool selected)
{
    if (m_window)
        m_window->setPicked(row, selected);
    else if (Widget* w = child(row))
        w->setSelected(selected);
}

// An inactive selected row reads as -1 here, while m_selectedIndex keeps its number.
int List::currentSelectable() const { return isActiveRow(m_selectedIndex) ? m_selectedIndex : -1; }

void List::writeIndexVariable()
{
    if (m_indexVariable && !setVariable(m_indexVariable, currentSelectable()))
        ENGINE_LOG(Error, "List: Error Setting IndexVariable");
}

void List::setFocus(bool focus)
{
    EditWidget::setFocus(focus);
    // The selection is highlighted only while the list is being edited.
    if (colorMode() == 1 && rowCount() > 0)
        setRowSelected(m_selectedIndex, focus);
}

// The start row itself is not an answer. With five rows, wrap on and start 3, a forward search
// looks at 4, 0, 1 and 2 and gives up on reaching 3 again. A start of -1 makes a forward search
// begin at row 0. On failure, out is left as it was.
bool List::findRow(bool forward, bool wrap, int& out, int start)
{
    const char* selectable = forward ? "selectNext selectable" : "selectPrevious selectable";
    const char* unselectable = forward ? "selectNext not selectable" : "selectPrevious not selectable";
    const char* failed = forward ? "selectNext failed" : "selectPrevious failed";
    Trace& trace = Trace::instance();
    const int count = rowCount();
    int row = start;
    // Every row is looked at once at most, also when start names no row.
    for (int looked = 0; looked <= count; ++looked) {
        row += forward ? 1 : -1;
        if (row >= count || row < 0) {
            // select also searches without wrap, to learn whether its row is the first or the
            // last, so selecting an end row can pass through here and move the scroll position.
            if (!wrap || count == 0) {
                // Shown at the next layout, which the touch handling then finds the rows by.
                setScrollPosition(forward ? -32768 : 0);
                invalidate();
                trace.list(failed, row);
                return false;
            }
            row = forward ? 0 : count - 1;
        }
        if (row == start)
            break;
        if (isActiveRow(row)) {
            trace.list(selectable, row);
            out = row;
            return true;
        }
        trace.list(unselectable, row);
    }
    trace.list(failed, row);
    return false;
}

bool List::findNext(bool wrap, int& out, int start) { return findRow(true, wrap, out, start); }
bool List::findPrevious(bool wrap, int& out, int start) { return findRow(false, wrap, out, start); }

bool List::selectNext(bool wrap)
{
    // On this path only the index moves: no row is tested for being active, recoloured or
    // committed.
    if (colorMode() == 2) {
        // Page-wise: the selection is the first row shown.
        if (hasFlag(StripOverflows))
            ++m_selectedIndex;
        else if (wrap)
            m_selectedIndex = 0;
        else
            return false;
        invalidate();
        return true;
    }
    int row = 0;
    return findNext(wrap, row, m_selectedIndex) && select(row);
}

bool List::selectPrevious(bool wrap)
{
    if (colorMode() == 2) {
        if (m_selectedIndex > 0)
            --m_selectedIndex;
        else if (wrap)
            m_selectedIndex = rowCount() - 1;
        else
            return false;
        invalidate();
        return true;
    }
    int row = 0;
    return findPrevious(wrap, row, m_selectedIndex) && select(row);
}

bool List::select(int row)
{
    if (row != m_selectedIndex && editStyle() != SnappingList)
        settleScroll();
    invalidate();
    // In this mode select only tells whether the row exists; m_selectedIndex stays as it is.
    if (colorMode() == 2)
        return row >= 0 && row < rowCount();
    Trace& trace = Trace::instance();
    // A refused row leaves the selection alone. The index variable is still written, since the old
    // selection may have become inactive and must then read as -1.
    if (!isActiveRow(row)) {
        trace.list("select failed", row);
        if (commitsOnChange())
            writeIndexVariable();
        return false;
    }
    trace.list("select", row);
    const bool own = useOwnColors();
    // The old row is unmarked before the new one is marked. When both are the same row, the
    // opposite order would leave it unmarked.
    if (own && m_selectedIndex >= 0)
        setRowSelected(m_selectedIndex, false);
    m_selectedIndex = row;
    if (own)
        setRowSelected(row, true);
    // commit reads m_selectedIndex, so it has to come after the assignment.
    if (commitsOnChange())
        commit(false);
    int other = 0;
    // First means that no active row comes before it: with rows 0 and 1 disabled, row 2 publishes
    // true.
    if (atFirstVariable())
        publish(atFirstVariable(), !findPrevious(false, other, row));
    if (atLastVariable())
        publish(atLastVariable(), !findNext(false, other, row));
    publishPosition(currentSelectable());
    if (!m_keeping)
        GuiManager::instance().postEvent(Event_GotSelection);
    return true;
}

bool List::commit(bool updateRollback)
{
    // Written even without an active row, as -1; the mappings are applied only when there is one.
    writeIndexVariable();
    const int row = currentSelectable();
    Trace::instance().list("commit", row);
    if (row == -1)
        return false;
    for (uint32_t i = 0; i < m_mappingCount; ++i)
        if (m_mappings[i])
            m_mappings[i]->apply(row, updateRollback);
    return true;
}

void List::rollback()
{
    invalidate();
    Trace::instance().list("rollback", m_selectedIndex);
    // The mappings are restored first, because selectFromMapping then searches for the row that
    // matches the restored values.
    for (uint32_t i = 0; i < m_mappingCount; ++i)
        if (m_mappings[i])
            m_mappings[i]->restore();
    if (m_mappingCount > 0)
        selectFromMapping(0);
}

// Ignores both parameters. The first active row that all mappings match wins, and a null mapping
// matches every row. Without a match the current selection is kept if possible, whereas
// selectFromMapping clears it.
void List::loadFromVariable(bool, bool)
{
    // The mapping count is part of the condition because without mappings the first active row
    // would count as equal and take the selection.
    for (int row = 0; m_mappingCount > 0 && row < rowCount(); ++row) {
        if (!isActiveRow(row))
            continue;
        bool equal = true;
        for (uint32_t i = 0; i < m_mappingCount && equal; ++i)
            equal = !m_mappings[i] || m_mappings[i]->matches(row);
        if (equal) {
            if (row != m_selectedIndex)
                select(row);
            return;
        }
    }
    restoreSelection();
}

void List::restoreSelection()
{
    // Each bound row that changes restores the selection (hundreds on entering a long list):
    // only a selection that moves is news.
    m_keeping = true;
    const bool kept = select(m_selectedIndex);
    m_keeping = false;
    // m_keeping is already off again, so a selection that has to move to a neighbour does post its
    // event.
    if (!kept && !selectNext(false))
        selectPrevious(false);
}

// Earlier rows are preferred even when a later one is closer: asked for 5 with only 2 and 6
// active, it takes 2. The row itself is not tried, as the callers have done that with select.
bool List::selectNearest(int row)
{
    int found = 0;
    if (findPrevious(false, found, row) || findNext(false, found, row))
        return select(found);
    writeIndexVariable();
    return false;
}

bool List::selectFromIndexVariable()
{
    if (!m_indexVariable)
        return false;
    int row = m_indexVariable->value();
    // A negative variable names no row, so the current selection is tried instead.
    if (row < 0)
        row = m_selectedIndex;
    if (row >= rowCount())
        return false;
    return select(row) || selectNearest(row);
}

void List::selectIndexOrNearest(int row)
{
    if (!select(row))
        selectNearest(row);
}

bool List::selectFromMapping(int start)
{
    if (m_mappingCount == 0)
        return false;
    Trace& trace = Trace::instance();
    for (int row = start < 0 ? 0 : start; row < rowCount(); ++row) {
        if (!isActiveRow(row))
            continue;
        bool equal = true;
        for (uint32_t i = 0; i < m_mappingCount && equal; ++i)
            equal = !m_mappings[i] || m_mappings[i]->matches(row);
        if (equal) {
            trace.list("selectFromMapping equal", row);
            return select(row);
        }
        trace.list("selectFromMapping different", row);
    }
    trace.list("selectFromMapping failed", start);
    // Without a match nothing stays selected: the mark goes first, while the old index is still
    // known.
    if (m_selectedIndex >= 0)
        setRowSelected(m_selectedIndex, false);
    m_selectedIndex = -1;
    if (commitsOnChange())
        writeIndexVariable();
    return false;
}

// A centred strip selects the row that comes to rest in its band while it draws.
void List::keepDrawState(DrawStash& stash)
{
    stash.keep(m_selectedIndex);
    stash.keep(m_prepared);
    stash.keep(m_preparedRow);
    // A draw binds the rows it shows: which object shows which row goes with their texts.
    if (m_window)
        m_window->keepDrawState(stash);
    EditWidget::keepDrawState(stash);
}

void List::drawContent(Painter& painter, const Rect& rect)
{
    if (m_window) {
        m_window->beginDraw();
        // Drawn, the list is shown; its place and state hold for every row of the strip.
        m_drawingArea = absoluteRect();
        m_drawingDisabled = isDisabledInTree();
        m_drawing = true;
    }
    drawItems(painter, rect, m_selectedIndex, editStyle() == SnappingList ? 3 : 2);
    m_drawing = false;
    if (m_window)
        m_window->endDraw();
    // The prepared row counts for this draw only; its object may be bound to another row later.
    m_prepared = nullptr;
}

void List::drawItem(Painter& painter, const Rect&, int index)
{
    // With a window, only the index that prepareItem handled last is drawn, so the two calls must
    // come in pairs for the same row.
    if (Widget* row = m_window ? (m_preparedRow == index ? m_prepared : nullptr) : child(index))
        row->draw(painter);
}

// Bit 1 means visible and bit 2 means not disabled, so a visible disabled row gives 1, a usable
// one 3 and a missing one 0.
int List::itemState(int index) const
{
    rowsUpToDate();
    if (m_window) {
        if (index < 0 || index >= m_window->rowCount())
            return 0;
        return (m_window->isShown(index) && shownInTree() ? 1 : 0) | (m_window->isOff(index) || disabledInTree() ? 0 : 2);
    }
    const Widget* row = child(index);
    if (!row)
        return 0;
    return (row->isVisibleInTree() ? 1 : 0) | (row->isDisabledInTree() ? 0 : 2);
}

// A hidden or missing row has height 0, so it takes no room in the strip.
int List::itemHeight(int index) const
{
    rowsUpToDate();
    if (m_window)
        return m_window->isShown(index) && shownInTree() ? m_window->rowHeight() : 0;
    const Widget* row = child(index);
    return row && row->isVisibleInTree() ? row->height() : 0;
}

bool List::hasFurtherItem(bool later) const
{
    const int step = later ? 1 : -1;
    // The selected row is not counted. With a selection of -1, a later search begins at row 0 and
    // an earlier one ends at once.
    for (int row = m_selectedIndex + step; row >= 0 && row < rowCount(); row += step)
        if ((itemState(row) & 3) == 3)
            return true;
    return false;
}

void List::setScrollOffset(int16_t offset, bool trackVelocity)
{
    EditWidget::setScrollOffset(offset, trackVelocity);
    // Snapping comes after the base class has taken the new offset, so that it starts from there.
    if (editStyle() == SnappingList)
        snapScroll();
}

// Needs a window, and the area that drawContent records, so it is meant for use during a draw.
Widget* List::drawnRow(int index, const Rect& item)
{
    // A row outside the view takes no row object.
    Rect shown = m_drawingArea;
    shown.intersect(item);
    return shown.isEmpty() ? nullptr : m_window->drawRow(index);
}

void List::prepareItem(Painter&, int index, bool selected, const Rect& item)
{
    Widget* row = m_window ? drawnRow(index, item) : child(index);
    if (m_window) {
        // A null row is recorded too, so that drawItem skips a row outside the view instead of
        // drawing the one before it.
        m_prepared = row;
        m_preparedRow = index;
    }
    if (!row)
        return;
    int x = item.x, y = item.y;
    // The item's place is absolute, while a row's x and y count from the list, so it is converted
    // before it is stored.
    toLocal(x, y);
    row->setX(narrow(x));
    row->setY(narrow(y));
    if (useOwnColors())
        setRowSelected(index, selected);
}

} // namespace Engine
