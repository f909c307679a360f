/*
 * Lays out, draws and switches a widget that holds other widgets. Changes of margin, parent,
 * children or mode run layout(), which derives the group's size; the children's positions are only
 * set by arrange() while drawing in Row or Column mode. Selection is passed down to the children.
 * When the group is hidden or disabled and has a focus target, focus held below it moves to that
 * target, whose selection is then refreshed at once or when its page is next entered.
 */
#include "widget-engine/Group.h"

#include "widget-engine/List.h"
#include "widget-engine/Page.h"
#include "widget-engine/Readability.h"

#include <algorithm>

namespace Engine {
namespace {

// Stands in for a missing widget record: the plain widget's colours, visible and enabled.
constexpr Widget::Descriptor plainDescriptor = {
    0, 0, 0, 0, 0, 0, true, 0xffffffff, 0xff000000, false, 0xff808080, 0xff000000, 0, 0, nullptr, nullptr, nullptr,
    false, 0, 0, 0, 0xff000000, 0, nullptr, nullptr,
};

// Where a run of total pixels starts inside a content span, by alignment.
int alignedStart(uint8_t align, int start, int span, int total)
{
    // A run longer than the span starts before it: a span of 10 and a total of 20 give start - 5
    // when centred and start - 10 at the end.
    if (align == Painter::Centre)
        return start + (span - total) / 2;
    if (align == Painter::End)
        return start + span - total;
    return start;
}

// Searches the descendants, not the widget itself. With a page, the focus found is also removed
// from it; with a null page the search only reports.
bool findFocus(Widget& widget, Page* page)
{
    bool found = false;
    for (uint16_t i = 0; i < widget.childCount(); ++i) {
        Widget* c = widget.child(i);
        if (!c)
            continue;
        if (c->hasFocus()) {
            found = true;
            if (page)
                page->removeFocus(c);
        }
        // The recursive call stands left of the || so that it still runs once something was found;
        // the other way round, focus in later branches would stay.
        found = findFocus(*c, page) || found;
    }
    return found;
}

} // namespace

Group::Group() = default;

Group::Group(const Descriptor& d)
    : Widget(d.widget ? *d.widget : plainDescriptor)
    , m_layoutMode(d.layoutMode)
    , m_alwaysReactive(d.alwaysReactive != 0)
    , m_focusTarget(d.focusTarget)
{
}

bool Group::isReactive() const
{
    // Being selected is only needed when the group is not always reactive; visibility and being
    // enabled are needed in both cases.
    return isVisibleInTree() && !isDisabledInTree() && (m_alwaysReactive || isSelected());
}

void Group::setSelected(bool selected)
{
    Widget::setSelected(selected);
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Widget* c = child(i))
            c->setSelected(selected);
}

void Group::setInnerMargin(int16_t margin)
{
    Widget::setInnerMargin(margin);
    layout();
}

void Group::setParent(Object* parent)
{
    Widget::setParent(parent);
    layout();
}

void Group::setChildren(Widget* const* children, uint16_t count)
{
    Object::setChildren(children, count);
    layout();
}

void Group::setLayoutMode(int32_t mode)
{
    m_layoutMode = mode;
    layout();
}

void Group::layout()
{
    // In None mode the size set from outside stays untouched.
    if (m_layoutMode == None)
        return;
    // Children of heights 20 and 30 with an inner margin of 2 give a height of 34 in Row and 54 in
    // Column. In Free mode, at y 0 and 25, the lowest edge is 55 and the height 59. Hidden
    // children count here, unlike in arrange().
    int childrenHeight = 0;
    for (uint16_t i = 0; i < childCount(); ++i) {
        const Widget* c = child(i);
        if (!c)
            continue;
        if (m_layoutMode == Row)
            childrenHeight = std::max<int>(childrenHeight, c->height());
        else if (m_layoutMode == Column)
            childrenHeight += c->height();
        else if (m_layoutMode == Free)
            childrenHeight = std::max<int>(childrenHeight, c->y() + c->height());
    }
    // Under a page there is no width to follow; the group keeps its own.
    if (const Widget* pw = parentWidget())
        setWidth(int16_t(pw->width() - 2 * pw->innerMargin()));
    setHeight(int16_t(childrenHeight + 2 * innerMargin()));
}

void Group::drawContent(Painter& painter, const Rect& rect)
{
    Rect content = rect;
    // The contrast check is made only for a group without children whose fill shows its state, and
    // only when the painter's watcher is a Readability.
    if (auto* readability = dynamic_cast<Readability*>(painter.watcher); readability && m_fillShowsState && childCount() == 0)
        readability->fill(painter, rect, painter.background, surfaceBelow());
    drawBackground(painter, content);
    // Positions are set before the children draw, so a child shown, hidden or resized since the
    // last frame is already accounted for in this one.
    if (m_layoutMode == Row || m_layoutMode == Column)
        arrange(content);
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Widget* c = child(i))
            c->draw(painter);
}

// Walks up from the parent, leaving out the group's own colour, to the nearest background whose
// top byte, the alpha, is 0xff. Translucent ancestors are passed over; after them comes the page's
// colour, or 0 without a page.
Color Group::surfaceBelow() const
{
    for (const Widget* w = parentWidget(); w; w = w->parentWidget())
        if (w->currentBackground() >> 24 == 0xff)
            return w->currentBackground();
    const Page* p = page();
    return p ? p->backgroundColor() : 0;
}

// Children positions are relative to the group, so the screen content rectangle is first
// brought into the group's own coordinates.
void Group::arrange(const Rect& content)
{
    int originX = 0, originY = 0;
    toAbsolute(originX, originY);
    const int left = content.x - originX, top = content.y - originY;
    const bool row = m_layoutMode == Row;

    // Hidden children take no room, so they do not count for the alignment either.
    int total = 0;
    for (uint16_t i = 0; i < childCount(); ++i)
        if (const Widget* c = child(i); c && c->isVisibleInTree())
            total += row ? c->width() : c->height();

    // Centred in a row with left 2 and width 100, children 30 and 20 wide have a total of 50, so
    // the first starts at 27 and the second at 57.
    int run = row ? alignedStart(hAlign(), left, content.width, total) : alignedStart(vAlign(), top, content.height, total);
    for (uint16_t i = 0; i < childCount(); ++i) {
        Widget* c = child(i);
        if (!c || !c->isVisibleInTree())
            continue;
        if (row) {
            c->setX(int16_t(run));
            c->setY(int16_t(alignedStart(vAlign(), top, content.height, c->height())));
            run += c->width();
        } else {
            c->setY(int16_t(run));
            c->setX(int16_t(alignedStart(hAlign(), left, content.width, c->width())));
            run += c->height();
        }
    }
}

void Group::setVisible(bool visible)
{
    Object::setVisible(visible);
    if (visible || !m_focusTarget)
        return;
    // The focus target is given the focus only if a descendant had it; hiding a group that had
    // none must not pull the focus away from elsewhere.
    if (removeFocusInTree(this))
        m_focusTarget->setFocus(true);
    restoreTargetSelection();
}

void Group::setDisabled(bool disabled)
{
    Object::setDisabled(disabled);
    if (!disabled || !m_focusTarget)
        return;
    if (removeFocusInTree(this))
        if (Page* p = page())
            p->addFocus(m_focusTarget);
    // Unless its list keeps it, a row greyed under the highlight hands it on.
    if (showsGreyedSelection())
        return;
    restoreTargetSelection();
}

bool Group::showsGreyedSelection() const
{
    // A dynamic_cast of a null target gives null, so a group without a target, or with one that is
    // no List, answers false.
    const auto* list = dynamic_cast<const List*>(m_focusTarget);
    return list && list->keepsGreyedSelection() && isSelected();
}

void Group::refreshState()
{
    // Setting the flags to the values they already have looks redundant, but it runs the focus
    // handover of setDisabled() and setVisible() again.
    setDisabled(hasFlag(Disabled));
    setVisible(hasFlag(Visible));
}

// The root only supplies the page to remove focus from; the search starts at this group's children
// whatever root is passed.
bool Group::removeFocusInTree(Widget* root) { return findFocus(*this, root ? root->page() : nullptr); }

// A target on a page that is not shown restores its selection when the page is next entered.
void Group::restoreTargetSelection()
{
    // The target is dereferenced unchecked: both callers have returned before this when it is
    // null.
    Page* p = m_focusTarget->page();
    auto* observer = dynamic_cast<Observer*>(m_focusTarget);
    if (!p || !observer)
        return;
    if (p->isEntered())
        observer->update();
    else
        p->addPendingObserver(observer);
}

} // namespace Engine
