/*
 * Edits a variable whose value is an index into a list of texts. m_index holds the choice on
 * screen and m_rollbackIndex the one to return to; loadFromVariable fills them from the variable,
 * commit writes the choice out and rollback restores the earlier one. Moves that take effect
 * through step, select or the jumps to either end finish in changed(), which commits at once if
 * the widget commits on change. While focused, the widget keeps its own choice against unforced
 * reloads.
 */
#include "widget-engine/EnumEdit.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/TextId.h"

namespace Engine {

EnumEdit::EnumEdit(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_restingY(d.edit->widget->y)
    , m_restingHeight(d.edit->widget->height)
{
}

void EnumEdit::setVariable(EnumVariable* variable)
{
    m_variable = variable;
    loadFromVariable(true, true);
}

// Changes only the choice on screen: changed() is not called, so the variable keeps its value.
void EnumEdit::setIndex(int index)
{
    invalidate();
    m_index = index;
}

void EnumEdit::setFocus(bool focus)
{
    if (hasFocus() == focus)
        return;
    EditWidget::setFocus(focus);
    // The rectangle can differ between closed and open, so it is invalidated both before and after
    // the resize. fitToFocus reads hasFocus(), so the focus has to be set first.
    invalidate();
    fitToFocus();
    invalidate();
}

// An open list shows every available value; closed, the widget has its own geometry.
void EnumEdit::fitToFocus()
{
    if (hasFocus() && opensList()) {
        int available = 0;
        // Counts the items with bit 0 of their state set: five items, two of them with the bit
        // clear, give a height for three.
        for (int i = 0; i < size(); ++i)
            available += (itemState(i) & 1) != 0;
        fitHeightToItems(available);
    } else {
        setY(m_restingY);
        setHeight(m_restingHeight);
    }
}

void EnumEdit::changed()
{
    if (commitsOnChange())
        commit(false);
}

bool EnumEdit::select(int index)
{
    settleScroll();
    invalidate();
    if (index < 0 || index >= size())
        return false;
    m_index = index;
    changed();
    return true;
}

bool EnumEdit::commit(bool updateRollback)
{
    if (!m_variable)
        return false;
    if (updateRollback)
        m_rollbackIndex = m_index;
    const bool accepted = Engine::setVariable(m_variable, m_index);
    // The reload is unforced, so only an unfocused widget falls back to the variable's value; a
    // focused one keeps the refused index.
    if (!accepted)
        loadFromVariable(false, false);
    return accepted;
}

void EnumEdit::loadFromVariable(bool force, bool setRollback)
{
    if (!m_variable)
        return;
    // Comes before the focus test, so that an open list is resized even when its index is left
    // alone.
    fitToFocus();
    if (hasFocus() && !force)
        return;
    m_index = m_variable->value();
    if (setRollback || !force)
        m_rollbackIndex = m_index;
}

void EnumEdit::rollback()
{
    invalidate();
    if (!m_variable) {
        m_index = m_rollbackIndex;
        return;
    }
    if (m_variable->value() != m_rollbackIndex)
        Engine::setVariable(m_variable, m_rollbackIndex);
    // The notification reloads only a widget that is not being edited.
    m_index = m_variable->value();
}

// One selectable value per call, whatever the amount.
void EnumEdit::step(int direction, bool wrap)
{
    invalidate();
    const int count = size();
    if (count <= 0)
        return;
    int i = m_index;
    // With wrap, four values and m_index 3, a step of +1 reaches 4 and goes on to 0. Meeting
    // m_index again ends the search; the bound on looked ends it when m_index lies outside the
    // list and is never met.
    for (int looked = 0; looked <= count; ++looked) {
        i += direction;
        if (i < 0 || i >= count) {
            // Stopping at an end leaves the index alone and skips changed(), so nothing is
            // committed.
            if (!wrap)
                return;
            i = i < 0 ? count - 1 : 0;
        }
        if (i == m_index)
            break;
        if (isSelectable(i)) {
            m_index = i;
            break;
        }
    }
    changed();
}

void EnumEdit::increase(int, bool wrap) { step(1, wrap); }
void EnumEdit::decrease(int, bool wrap) { step(-1, wrap); }

void EnumEdit::setToMinimum()
{
    invalidate();
    m_index = 0;
    changed();
}

void EnumEdit::setToMaximum()
{
    invalidate();
    m_index = size() - 1;
    changed();
}

void EnumEdit::setScrollOffset(int16_t offset, bool trackVelocity)
{
    EditWidget::setScrollOffset(offset, trackVelocity);
    if (editStyle() == CentredWheel || editStyle() == NumberWheel)
        snapScroll();
}

// A wheel selects the item that comes to rest in its band while it draws.
void EnumEdit::keepDrawState(DrawStash& stash)
{
    stash.keep(m_index);
    EditWidget::keepDrawState(stash);
}

void EnumEdit::drawContent(Painter& painter, const Rect& rect)
{
    if (hasFocus() && opensList() && !hasFlag(Unclipped)) {
        // Drawn over the other widgets, in the page's on-top pass.
        if (Page* p = page()) {
            p->drawOnTop(this);
            return;
        }
    }
    if (hasFocus()) {
        const int kind = editStyle() == SingleItem ? 1 : editStyle() == CentredWheel ? 3 : 2;
        drawItems(painter, rect, m_index, kind);
        return;
    }
    if (!m_variable)
        return;
    const char* text = m_index >= 0 && m_index < size() ? lookupText(TextId(m_variable->textKey(m_index))) : "?";
    painter.drawText(text, rect, contentOffsetX(), contentOffsetY());
}

void EnumEdit::drawItem(Painter& painter, const Rect& rect, int index)
{
    // One template label draws the items in turn, so its place, size and text are set anew each
    // time.
    Label* label = templateLabel();
    if (!label) {
        logMissingTemplate();
        return;
    }
    int x = rect.x, y = rect.y;
    toLocal(x, y);
    label->setX(int16_t(x));
    label->setY(int16_t(y));
    label->setWidth(rect.width);
    label->setHeight(rect.height);
    if (index >= 0 && index < size())
        label->setTextId(TextId(m_variable->textKey(index)));
    else
        label->setText("?");
    label->draw(painter);
}

} // namespace Engine
