#include "widget-engine/List.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Trace.h"


namespace Engine {
namespace {

int16_t narrow(int value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

} // namespace

List::List(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_mappings(d.mappings)
    , m_mappingCount(d.mappings ? d.mappingCount : 0)
{
    // A list keeps its selection when it loses the focus.
    setFlag(RollbackOnFocusLoss, false);
}

void List::setItems(Widget* const* rows, uint16_t count) { Object::setChildren(rows, count); }

bool List::isActiveRow(int row) const
{
    const Widget* w = child(row);
    return w && w->isActive();
}

void List::setRowSelected(int row, bool selected)
{
    if (Widget* w = child(row))
        w->setSelected(selected);
}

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
    if (colorMode() == 1 && childCount() > 0)
        setRowSelected(m_selectedIndex, focus);
}

bool List::findRow(bool forward, bool wrap, int& out, int start)
{
    const char* selectable = forward ? "selectNext selectable" : "selectPrevious selectable";
    const char* unselectable = forward ? "selectNext not selectable" : "selectPrevious not selectable";
    const char* failed = forward ? "selectNext failed" : "selectPrevious failed";
    Trace& trace = Trace::instance();
    const int count = childCount();
    int row = start;
    // Every row is looked at once at most, also when start names no row.
    for (int looked = 0; looked <= count; ++looked) {
        row += forward ? 1 : -1;
        if (row >= count || row < 0) {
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
            m_selectedIndex = childCount() - 1;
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
    if (colorMode() == 2)
        return row >= 0 && row < childCount();
    Trace& trace = Trace::instance();
    if (!isActiveRow(row)) {
        trace.list("select failed", row);
        if (commitsOnChange())
            writeIndexVariable();
        return false;
    }
    trace.list("select", row);
    const bool own = useOwnColors();
    if (own && m_selectedIndex >= 0)
        setRowSelected(m_selectedIndex, false);
    m_selectedIndex = row;
    if (own)
        setRowSelected(row, true);
    if (commitsOnChange())
        commit(false);
    int other = 0;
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
    for (uint32_t i = 0; i < m_mappingCount; ++i)
        if (m_mappings[i])
            m_mappings[i]->restore();
    if (m_mappingCount > 0)
        selectFromMapping(0);
}

void List::loadFromVariable(bool, bool)
{
    for (int row = 0; m_mappingCount > 0 && row < childCount(); ++row) {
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
    if (!kept && !selectNext(false))
        selectPrevious(false);
}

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
    if (row < 0)
        row = m_selectedIndex;
    if (row >= childCount())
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
    for (int row = start < 0 ? 0 : start; row < childCount(); ++row) {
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
    EditWidget::keepDrawState(stash);
}

void List::drawContent(Painter& painter, const Rect& rect)
{
    drawItems(painter, rect, m_selectedIndex, editStyle() == SnappingList ? 3 : 2);
}

void List::drawItem(Painter& painter, const Rect&, int index)
{
    if (Widget* row = child(index))
        row->draw(painter);
}

int List::itemState(int index) const
{
    const Widget* row = child(index);
    if (!row)
        return 0;
    return (row->isVisibleInTree() ? 1 : 0) | (row->isDisabledInTree() ? 0 : 2);
}

int List::itemHeight(int index) const
{
    const Widget* row = child(index);
    return row && row->isVisibleInTree() ? row->height() : 0;
}

bool List::hasFurtherItem(bool later) const
{
    const int step = later ? 1 : -1;
    for (int row = m_selectedIndex + step; row >= 0 && row < childCount(); row += step)
        if ((itemState(row) & 3) == 3)
            return true;
    return false;
}

void List::setScrollOffset(int16_t offset, bool trackVelocity)
{
    EditWidget::setScrollOffset(offset, trackVelocity);
    if (editStyle() == SnappingList)
        snapScroll();
}

void List::prepareItem(Painter&, int index, bool selected, const Rect& item)
{
    Widget* row = child(index);
    if (!row)
        return;
    int x = item.x, y = item.y;
    toLocal(x, y);
    row->setX(narrow(x));
    row->setY(narrow(y));
    if (useOwnColors())
        row->setSelected(selected);
}

} // namespace Engine
