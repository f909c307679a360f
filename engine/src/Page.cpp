/*
 * Keeps one screen of widgets: the area to repaint, the painting, the search for the widget under
 * a touch, and the focus. Changes collect in a bounding rectangle and a list of areas, which draw
 * empties before it paints the ground, the children and then the widgets queued to lie on top.
 * Observers that change while the page or their layer is hidden wait in lists here and run when it
 * is shown. The focus slots and the widgets' own focus state change together, so focus should go
 * through the page's methods.
 */
#include "widget-engine/Page.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/PageObservers.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Widget.h"

#include "widget-engine/EditWidget.h"
#include "widget-engine/Group.h"
#include "widget-engine/Label.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Engine {
namespace {

constexpr int16_t unbounded = std::numeric_limits<int16_t>::max();

bool isWholeScreen(const Rect& rect) { return rect.width == -1 || rect.height == -1; }

// A one-pixel frame just outside the widget, in its current foreground colour.
void frameWidget(Painter& painter, const Widget& widget)
{
    if (!widget.isVisibleInTree())
        return;
    const Rect r = widget.absoluteRect();
    // A widget at x 10 and 20 wide gives left 9 and w 22; the right-hand line then falls on x 30,
    // the first column past the widget.
    const int16_t left = int16_t(r.x - 1), top = int16_t(r.y - 1);
    const int16_t w = int16_t(r.width + 2), h = int16_t(r.height + 2);
    painter.background = widget.currentForeground();
    painter.setColors(painter.foreground, painter.background);
    painter.fillRect(Rect { left, top, w, 1 });
    painter.fillRect(Rect { left, int16_t(top + h - 1), w, 1 });
    painter.fillRect(Rect { left, top, 1, h });
    painter.fillRect(Rect { int16_t(left + w - 1), top, 1, h });
    for (uint16_t i = 0; i < widget.childCount(); ++i)
        if (const Widget* c = widget.child(i))
            frameWidget(painter, *c);
}

} // namespace

Page::Page() = default;

Page::Page(const Descriptor& d)
    : Object(d.name)
    , m_modelElementId(d.modelElementId)
    , m_backgroundColor(d.backgroundColor)
{
    setFlag(Visible, d.visible != 0);
    setFlag(KeptInHistory, d.keptInHistory != 0);
    setFlag(Transparent, d.transparent != 0);
    setFlag(Modal, d.modal != 0);
}

const char* Page::name() const { return objectName() ? objectName() : "Page"; }

void Page::invalidate(bool)
{
    m_dirtyRect = Rect { 0, 0, -1, -1 };
    m_dirtyAreas.clear();
}

void Page::setVisible(bool visible)
{
    invalidate(false);
    setFlag(Visible, visible);
}

void Page::setBackgroundColor(Color color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    invalidate(false);
}

void Page::setEntered(bool entered)
{
    if (entered) {
        // Caught up first, as it would have followed while shown: what waits for the entry
        // (a list that restores its selection) then runs once, with everything in place.
        bringUpToDate();
        setFlag(Entered, true);
        onPageEvent(Event_PageEntered);
        invalidate(false);
        notifyPendingObservers();
    } else {
        // The exit event goes out while the Entered flag still stands; on entry the flag is set
        // before the event.
        onPageEvent(Event_PageExited);
        setFlag(Entered, false);
    }
}

// A page sliding in during a transition counts as shown before it is entered. Catching up counts
// too, else PageObservers::update would put the observers straight back on the waiting list.
bool Page::isShown() const
{
    return isEntered() || m_catchingUp || GuiManager::instance().transitionPage() == this;
}

void Page::bringUpToDate()
{
    std::vector<StaleObserver*> stale;
    // The list is taken away first, so an observer that registers again during the loop lands in
    // the fresh member list and does not disturb the vector being walked.
    stale.swap(m_staleObservers);
    m_catchingUp = true;
    for (StaleObserver* o : stale)
        o->catchUp();
    m_catchingUp = false;
}

// Runs the observers whose layer is the child just shown and keeps the others waiting. The layer
// number is looked up as a child index, and a negative one names no layer.
void Page::onChildShown(Object* child)
{
    if (m_hiddenLayerObservers.empty())
        return;
    std::vector<PageObservers*> waiting;
    waiting.swap(m_hiddenLayerObservers);
    for (PageObservers* o : waiting) {
        if (o->layer() >= 0 && this->child(o->layer()) == child)
            o->catchUp();
        else
            m_hiddenLayerObservers.push_back(o);
    }
}

void Page::addDirtyRect(const Rect& rect)
{
    // A page marked dirty in full stays so; uniting the -1 sizes would shrink it to the new
    // area. An empty area adds nothing to repaint.
    if (rect.isEmpty() || isWholeScreen(m_dirtyRect))
        return;
    m_dirtyRect.unite(rect);
    m_dirtyAreas.add(rect);
}

Rect Page::currentDirtyRect() const { return isWholeScreen(m_dirtyRect) ? screenRect() : m_dirtyRect; }

Areas Page::currentDirtyAreas() const
{
    if (isWholeScreen(m_dirtyRect))
        return screenRect();
    return isDirty() ? m_dirtyAreas : Areas {};
}

Rect Page::screenRect() const
{
    const Painter* painter = GuiManager::instance().painter();
    if (!painter)
        return Rect { 0, 0, unbounded, unbounded };
    return Rect { 0, 0, int16_t(painter->width()), int16_t(painter->height()) };
}

// Whether the children that fill their whole area with an opaque ground (groups, labels and
// editors without a border) cover area in bands as wide as it: then nothing of the page's own
// ground would be seen, and filling it first would only be painted over.
bool Page::coversWithOpaqueChildren(const Rect& area) const
{
    std::vector<std::pair<int, int>> bands;
    for (uint16_t i = 0; i < childCount(); ++i) {
        const Widget* c = child(i);
        if (!c || !c->isVisibleInTree() || c->border() || c->hasFlag(Unclipped))
            continue;
        if (!dynamic_cast<const Group*>(c) && !dynamic_cast<const Label*>(c) && !dynamic_cast<const EditWidget*>(c))
            continue;
        // Both the colour in use now and the ordinary one must have alpha 0xff; if either lets
        // something through, the page's ground is still needed.
        if (c->currentBackground() >> 24 != 0xff || c->backgroundColor() >> 24 != 0xff)
            continue;
        const Rect r = c->absoluteRect();
        if (r.x <= area.x && r.x + r.width >= area.x + area.width)
            bands.push_back({ r.y, r.y + r.height });
    }
    // Sorted by top edge, one pass finds the gaps. For an area from y 0 to 100, bands 0-40, 30-70
    // and 70-100 move covered to 40, 70 and 100, so the ground is hidden; had the second begun at
    // 45, the pass would stop at 40 and the ground be filled.
    std::sort(bands.begin(), bands.end());
    int covered = area.y;
    for (const auto& [top, bottom] : bands) {
        if (top > covered)
            break;
        covered = std::max(covered, bottom);
    }
    return covered >= area.y + area.height;
}

void Page::setOffset(int16_t x, int16_t y)
{
    m_offsetX = x;
    m_offsetY = y;
}

void Page::draw(Painter& painter)
{
    // Emptied before anything is painted, so that what a widget marks dirty while it draws
    // survives for the next pass.
    m_dirtyRect = Rect {};
    m_dirtyAreas.clear();
    setFlag(Drawing, true);
    if (!hasFlag(Transparent)) {
        painter.background = m_backgroundColor;
        painter.setColors(painter.foreground, painter.background);
        if (m_offsetX != 0 || m_offsetY != 0)
            painter.fillRect(screenRect());
        else if (!coversWithOpaqueChildren(painter.clipStack().empty() ? screenRect() : painter.clipStack().back()))
            painter.clear();
    }
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Widget* c = child(i))
            c->draw(painter);
    // Widgets that ask to be drawn on top while on top are not drawn again in this pass.
    std::vector<Widget*> onTop;
    onTop.swap(m_onTopWidgets);
    setFlag(Unclipped, true);
    for (Widget* w : onTop)
        if (w)
            w->draw(painter);
    m_onTopWidgets.clear();
    setFlag(Unclipped, false);
    setFlag(Drawing, false);
}

void Page::keepDrawState(DrawStash& stash)
{
    stash.keep(m_dirtyRect);
    stash.keep(m_dirtyAreas);
    stash.keep(m_onTopWidgets);
    stash.keep(m_offsetX);
    stash.keep(m_offsetY);
    Object::keepDrawState(stash);
}

// Leaves the page's lists as a finished draw would, but without painting, so the skipped changes
// are no longer pending.
void Page::skipDraw()
{
    m_dirtyRect = Rect {};
    m_dirtyAreas.clear();
    m_onTopWidgets.clear();
}

Widget* Page::findTouchTarget(const TouchPoint& point)
{
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Widget* hit = hitTest(point, child(i)))
            return hit;
    return nullptr;
}

// Children get the point before their parent, and the first widget whose touch returns true ends
// the search. Asking is already delivering, so a widget that refuses has still seen the touch. A
// child that sticks out of its parent is not reached there, as the parent's bounds are tested
// first.
Widget* Page::hitTest(const TouchPoint& point, Widget* widget)
{
    if (!widget || !widget->isVisibleInTree() || widget->isDisabledInTree())
        return nullptr;
    int x = point.x, y = point.y;
    widget->toLocal(x, y);
    if (x < 0 || x >= widget->width() || y < 0 || y >= widget->height())
        return nullptr;
    for (uint16_t i = 0; i < widget->childCount(); ++i)
        if (Widget* hit = hitTest(point, widget->child(i)))
            return hit;
    if (widget->acceptsTouch() && widget->touch(point))
        return widget;
    return nullptr;
}

bool Page::refuseUnfocusable(Widget* widget) const
{
    if (widget && widget->isFocusable())
        return false;
    ENGINE_LOG(Warning, "Widget (%s) not focusable", widget ? widget->name() : "Widget");
    return true;
}

bool Page::setFocus(Widget* widget)
{
    if (refuseUnfocusable(widget))
        return false;
    // A widget already in a slot is told that it lost the focus and then that it has it again.
    clearFocus();
    m_focusSlots[0] = widget;
    Trace::instance().focus(true, name(), widget->name());
    widget->setFocus(true);
    return true;
}

bool Page::addFocus(Widget* widget)
{
    if (refuseUnfocusable(widget))
        return false;
    if (widget->hasFocus())
        return true;
    // Takes the first free slot. With all slots taken the newcomer is turned away and no other
    // widget loses the focus.
    for (Widget*& slot : m_focusSlots) {
        if (slot)
            continue;
        slot = widget;
        Trace::instance().focus(true, name(), widget->name());
        widget->setFocus(true);
        return true;
    }
    return false;
}

bool Page::removeFocus(Widget* widget)
{
    bool found = false;
    for (Widget*& slot : m_focusSlots) {
        // The null test keeps a null argument from matching the empty slots.
        if (!widget || slot != widget)
            continue;
        Trace::instance().focus(false, name(), widget->name());
        slot = nullptr;
        widget->setFocus(false);
        found = true;
    }
    return found;
}

void Page::clearFocus()
{
    for (Widget*& slot : m_focusSlots) {
        if (!slot)
            continue;
        Widget* widget = slot;
        Trace::instance().focus(false, name(), widget->name());
        // Emptied before the widget is told, so anything it asks the page from setFocus finds the
        // slot already free; the local pointer keeps the widget at hand.
        slot = nullptr;
        widget->setFocus(false);
    }
}

Widget* Page::focusSlot(int index) const
{
    return index >= 0 && index < focusSlotCount ? m_focusSlots[index] : nullptr;
}

void Page::drawOutlines(Painter& painter)
{
    for (uint16_t i = 0; i < childCount(); ++i)
        if (const Widget* c = child(i))
            frameWidget(painter, *c);
}

} // namespace Engine
