/*
 * Keeps the tree of screen objects: parent links, children, and flags for visibility, disabling
 * and redraw. Page events, redraw checks and draw state go down through the children, while
 * visibility and disabling are asked up through the parents. Flag changes here go through setFlag,
 * which also counts those that touch visibility or the modal and asking state.
 */
#include "widget-engine/Object.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Widget.h"

namespace Engine {

void Object::onPageEvent(uint32_t eventId)
{
    for (uint16_t i = 0; i < m_childCount; ++i)
        if (Widget* c = m_children[i])
            c->onPageEvent(eventId);
}

void Object::setChildren(Widget* const* children, uint16_t count)
{
    // The array is kept by pointer, not copied, so it must outlive its use here. A null array
    // counts as no children, and null entries are skipped when children are walked.
    m_children = children;
    m_childCount = children ? count : 0;
    for (uint16_t i = 0; i < m_childCount; ++i)
        if (Widget* c = m_children[i])
            c->setParent(this);
    invalidate(false);
}

Widget* Object::parentWidget() const
{
    Object* p = parent();
    return p && p->isWidget() ? static_cast<Widget*>(p) : nullptr;
}

void Object::setVisible(bool visible)
{
    if (hasFlag(Visible) == visible)
        return;
    // Both the area that disappears and the one that appears must be repainted.
    invalidate(false);
    setFlag(Visible, visible);
    invalidate(false);
    // A list stacks its rows: the rows after this one move, wherever the list draws them.
    if (Object* p = parent(); p && p->isList())
        p->invalidate(false);
    // Told last, so that the parent finds the child already visible.
    if (Object* p = parent(); visible && p)
        p->onChildShown(this);
}

void Object::setDisabled(bool disabled)
{
    if (hasFlag(Disabled) == disabled)
        return;
    setFlag(Disabled, disabled);
    invalidate(false);
}

bool Object::needsRedraw() const
{
    if (hasFlag(NeedsRedraw))
        return true;
    for (uint16_t i = 0; i < m_childCount; ++i)
        if (m_children[i] && m_children[i]->needsRedraw())
            return true;
    return false;
}

void Object::keepDrawState(DrawStash& stash)
{
    stash.keep(m_flags);
    for (uint16_t i = 0; i < m_childCount; ++i)
        if (Widget* c = m_children[i])
            c->keepDrawState(stash);
}

void Object::setFlag(uint32_t mask, bool on)
{
    // The xor below leaves just the bits that change, so setting a flag to the value it already
    // has is not counted.
    const uint32_t flags = on ? (m_flags | mask) : (m_flags & ~mask);
    if ((flags ^ m_flags) & (Visible | Modal | Asks))
        ++s_shownChanges;
    m_flags = flags;
}

bool Object::isVisibleInTree() const
{
    for (const Object* o = this; o; o = o->parent())
        if (!o->hasFlag(Visible))
            return false;
    return true;
}

bool Object::isDisabledInTree() const
{
    for (const Object* o = this; o; o = o->parent())
        if (o->hasFlag(Disabled))
            return true;
    return false;
}

Widget* Object::child(int index) const
{
    if (index < 0 || index >= m_childCount || !m_children)
        return nullptr;
    return m_children[index];
}

} // namespace Engine
