#include "widget-engine/EditWidget.h"

#include "widget-engine/Border.h"
#include "widget-engine/DrawStash.h"
#include "widget-engine/Events.h"
#include "widget-engine/Font.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Utf8.h"

#include <algorithm>
#include <cstdlib>

namespace Engine {
namespace {

int16_t narrow(int value) { return int16_t(std::clamp(value, -32768, 32767)); }

int sign(int value) { return (value > 0) - (value < 0); }

int lineHeightOf(const Font* font) { return font ? font->lineHeight() : 0; }

// Byte offset of the code point at index, or of the text's end when it has fewer; a
// malformed sequence ends the text, as it does for drawing.
const char* codePointAt(const char* text, int index)
{
    const char* cursor = text;
    for (int i = 0; i < index; ++i) {
        const char* before = cursor;
        if (decodeUtf8(cursor) == 0)
            return before;
    }
    return cursor;
}

int codePointCount(const char* text)
{
    int count = 0;
    for (const char* cursor = text; decodeUtf8(cursor) != 0;)
        ++count;
    return count;
}

} // namespace

EditWidget::EditWidget(const Descriptor& d)
    : Widget(*d.widget)
    , m_scrollThumbColor(d.scrollThumbColor)
    , m_scrollTrackColor(d.scrollTrackColor)
    , m_cursorForeground(d.cursorForeground)
    , m_cursorBackground(d.cursorBackground)
    , m_templateLabel(d.templateLabel)
    , m_scrollbarWidth(int16_t(d.scrollbarWidth))
    , m_editStyle(d.editStyle)
    , m_colorMode(d.colorMode)
{
    setFlag(RollbackOnFocusLoss, true);
    setFlag(CommitOnChange, d.commitOnChange != 0);
}

void EditWidget::setFocus(bool focus)
{
    if (hasFlag(Focused) == focus)
        return;
    invalidate();
    setFlag(Focused, focus);
    publish(m_focusVariable, focus);
    // An edit that was not committed is discarded.
    if (!focus && hasFlag(RollbackOnFocusLoss))
        rollback();
}

void EditWidget::setCursorForeground(Color color)
{
    if (m_cursorForeground == color)
        return;
    m_cursorForeground = color;
    invalidate(false);
}

void EditWidget::setScrollThumbColor(Color color)
{
    if (m_scrollThumbColor == color)
        return;
    m_scrollThumbColor = color;
    invalidate(false);
}

void EditWidget::publish(BoolVariable* variable, bool value)
{
    if (variable)
        setVariable(variable, value);
}

void EditWidget::publishPosition(int value)
{
    if (m_positionVariable)
        setVariable(m_positionVariable, value);
}

bool EditWidget::useOwnColors() const
{
    if (m_colorMode == 0)
        return true;
    if (m_colorMode == 1)
        return hasFocus();
    return false;
}

bool EditWidget::fingerDown() { return GuiManager::instance().touchState().pressed; }

void EditWidget::settleScroll()
{
    if (m_scrollOffset == 0 || fingerDown())
        return;
    setScrollPosition(m_scrollPosition + m_scrollOffset);
    m_scrollOffset = 0;
}

void EditWidget::setScrollPosition(int position) { m_scrollPosition = narrow(position); }

void EditWidget::logMissingTemplate() const { ENGINE_LOG(Error, "EditWidget has no template label, please fix this."); }

void EditWidget::draw(Painter& painter)
{
    if (!isVisibleInTree())
        return;
    const char* traceName = name();
    const uint32_t colors[6] = { foregroundColor(),         backgroundColor(),         disabledForegroundColor(),
                                 disabledBackgroundColor(), selectedForegroundColor(), selectedBackgroundColor() };
    Trace::instance().widgetDrawBegin(traceName, x(), y(), width(), height(), colors);
    applyStyle(painter);
    if (useOwnColors()) {
        painter.background = backgroundColor();
        painter.foreground = foregroundColor();
        painter.setColors(painter.foreground, painter.background);
    }
    clipAndRedraw(painter, [&](Rect& area) {
        // A strip that may only have moved copies its ground with its items: the ground is
        // filled where it does not.
        if (mayCopyStrip(painter)) {
            m_pendingGround = area;
            m_groundPending = true;
        } else {
            drawBackground(painter, area);
        }
        drawContent(painter, area);
        fillPendingGround(painter);
    });
    Trace::instance().widgetDrawEnd(traceName);
}

bool EditWidget::mayCopyStrip(const Painter& painter) const
{
    // What the ground would be filled with otherwise (drawBackground) is what drawMoved copies.
    return isList() && m_drawnStrip.painter == &painter && m_drawnStrip.frame + 1 == painter.frameNumber() &&
           !painter.watcher && !border() && !selectedBorder() && innerMargin() == 0 && !hasFlag(Unclipped);
}

void EditWidget::fillPendingGround(Painter& painter)
{
    if (!m_groundPending)
        return;
    m_groundPending = false;
    painter.fillRect(m_pendingGround);
}

void EditWidget::keepDrawState(DrawStash& stash)
{
    stash.keep(m_scrollOffset);
    stash.keep(m_scrollPosition);
    stash.keep(m_scrollVelocity);
    stash.keep(m_textScroll);
    stash.keep(m_drawnStrip);
    stash.keep(m_drawnItems);
    if (m_templateLabel)
        m_templateLabel->keepDrawState(stash);
    Widget::keepDrawState(stash);
}

bool EditWidget::touch(const TouchPoint& point)
{
    const GuiManager::TouchState& state = GuiManager::instance().touchState();
    switch (point.phase) {
    case TouchPoint::Touch:
        m_scrollVelocity = 0;
        setFlag(Dragging, false);
        return false;
    case TouchPoint::Move:
        if (hasFlag(Dragging)) {
            setScrollOffset(narrow(state.deltaY + m_scrollOffset), true);
            invalidate(true);
            return true;
        }
        if (std::abs(point.y - state.startY) > dragStartY && state.pathX <= dragSlackX) {
            setFlag(Dragging, true);
            return true;
        }
        return false;
    case TouchPoint::Release:
        if (hasFlag(Dragging)) {
            setFlag(Dragging, false);
            return false;
        }
        if (selectAt(point.x, point.y))
            GuiManager::instance().postEvent(Event_SelectionOnTouchChanged);
        return false;
    default:
        setFlag(Dragging, false);
        return false;
    }
}

bool EditWidget::isSnappingStyle() const
{
    return m_editStyle == SnappingList || m_editStyle == CentredWheel || m_editStyle == NumberWheel;
}

bool EditWidget::snappingTouch(const TouchPoint& point)
{
    if (point.phase == TouchPoint::Release && hasFlag(Dragging) && isSnappingStyle() &&
        std::abs(int(m_scrollVelocity)) < settleVelocity)
        m_scrollVelocity = int16_t(-settleVelocity * sign(m_scrollOffset));
    return EditWidget::touch(point);
}

bool EditWidget::selectAt(int px, int py)
{
    // A list's rows where its latest frame drew them: what the user saw and aimed at, and what
    // the rows' own reactions go by, also when rows came or went since. The live layout before
    // a first frame.
    if (isList() && !m_drawnItems.empty()) {
        if (px < m_drawnStrip.content.x || px >= m_drawnStrip.content.x + m_drawnStrip.content.width)
            return false;
        for (const DrawnItem& item : m_drawnItems) {
            const int top = m_drawnStrip.top + item.top;
            if (py >= top && py < top + item.height)
                return (item.state & 1) != 0 && select(item.index);
        }
        return false;
    }
    toLocal(px, py);
    // Items are stacked from the top of the content area, inside the border and the margin.
    int y = py - contentInset() - (m_scrollPosition + m_scrollOffset);
    const int count = itemCount();
    for (int i = 0; i < count; ++i) {
        const int h = itemHeight(i);
        if (h <= 0)
            continue;
        if (y >= 0 && y < h)
            return select(i);
        y -= h;
    }
    return false;
}

int EditWidget::itemHeight(int index) const
{
    if ((itemState(index) & 1) == 0)
        return 0;
    if (!m_templateLabel)
        return lineHeightOf(font());
    const Label& label = *m_templateLabel;
    const bool selectedFont = label.selectedFont() &&
                              (isItemSelected(index) || m_editStyle == CentredWheel || m_editStyle == NumberWheel);
    return lineHeightOf(selectedFont ? label.selectedFont() : label.font()) + 2 * label.innerMargin();
}

void EditWidget::setScrollOffset(int16_t offset, bool trackVelocity)
{
    if (trackVelocity && offset != m_scrollOffset)
        m_scrollVelocity = narrow((int(offset) - int(m_scrollOffset)) * 100);
    m_scrollOffset = offset;
    invalidate();
}

// A snap runs within the draw that moved the strip, which is drawn where the motion put it: the
// next frame draws where the snap put it.
void EditWidget::settleOffset(int16_t offset)
{
    if (offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    invalidate(true);
}

void EditWidget::snapScroll()
{
    if (m_scrollOffset == 0 && m_scrollVelocity == 0)
        return;
    // A positive offset drags toward earlier items, a negative one toward later items.
    if ((m_scrollOffset > 0 && !hasFurtherItem(false)) || (m_scrollOffset < 0 && !hasFurtherItem(true))) {
        settleOffset(0);
        return;
    }
    const int h = currentItemHeight();
    if (std::abs(int(m_scrollOffset)) > h / 2) {
        const bool later = m_scrollOffset < 0;
        stepItem(later);
        settleOffset(narrow(later ? m_scrollOffset + h : m_scrollOffset - h));
    }
    if (fingerDown() || std::abs(int(m_scrollVelocity)) >= settleVelocity)
        return;
    if (m_scrollOffset == 0)
        m_scrollVelocity = 0;
    else if (std::abs(int(m_scrollOffset)) <= restOffset)
        settleOffset(0);
    else
        m_scrollVelocity = int16_t(settleVelocity * sign(m_scrollVelocity));
}

void EditWidget::prepareItem(Painter&, int index, bool selected, const Rect&)
{
    if (!m_templateLabel) {
        logMissingTemplate();
        return;
    }
    const int state = itemState(index);
    m_templateLabel->setDisabled((state & 2) == 0);
    m_templateLabel->setSelected(selected);
}

void EditWidget::drawItems(Painter& painter, const Rect& content, int index, int kind)
{
    // Only a strip may copy its ground.
    if (kind != 2 && kind != 3)
        fillPendingGround(painter);
    switch (kind) {
    case 1:
        if (!m_templateLabel) {
            logMissingTemplate();
            return;
        }
        m_templateLabel->setSelected(true);
        drawItem(painter, content, index);
        return;
    case 2:
    case 3: layoutStrip(painter, content, itemCount(), index, kind == 3); return;
    default: return;
    }
}

void EditWidget::fillColour(Painter& painter, Color colour, const Rect& rect)
{
    painter.background = colour;
    painter.setColors(painter.foreground, painter.background);
    painter.fillRect(rect);
}

void EditWidget::drawStripItem(Painter& painter, int index, bool selected, const Rect& item)
{
    prepareItem(painter, index, selected, item);
    drawItem(painter, item, index);
}

// One frame's strip: which item is selected and how, the heights before, of and after the
// selection (page-wise also the rows after it that end below the view), and its top on screen.
struct EditWidget::Strip {
    int count { 0 };
    int selected { 0 };
    bool hasSelection { true };
    bool centring { false };
    bool pageWise { false };
    int before { 0 };
    int size { 0 };
    int after { 0 };
    int below { 0 };
    int top { 0 };
    int total() const { return before + size + after; }
};

void EditWidget::layoutStrip(Painter& painter, const Rect& r, int count, int selected, bool centring)
{
    Strip strip = measureStrip(count, selected, centring, r.height);
    if (strip.total() <= 0) {
        fillPendingGround(painter);
        setFlag(StripOverflows, false);
        return;
    }
    placeStrip(strip, r.height);
    strip.top = moveStrip(strip, r);
    // It draws nothing until it knows it covers the content.
    if (drawMoved(painter, r, strip)) {
        m_groundPending = false;
        return;
    }
    fillPendingGround(painter);
    m_drawingItems.clear();
    const Colours ground { painter.foreground, painter.background };
    drawStripItems(painter, r, strip);
    drawScrollbar(painter, r, strip);
    rememberStrip(painter, r, strip, ground, drawnOver(r));
}

void EditWidget::rememberStrip(const Painter& painter, const Rect& r, const Strip& strip, const Colours& ground,
                               const Rect& cover)
{
    m_drawnItems.swap(m_drawingItems);
    m_drawingItems.clear();
    // A centred strip draws items in two parts, and a watched draw is not the screen's.
    const bool known = !strip.centring && painter.frameNumber() != 0 && !painter.watcher;
    m_drawnStrip = DrawnStrip { known ? &painter : nullptr,
                                painter.frameNumber(),
                                r,
                                scrollThumb(r, strip),
                                int32_t(strip.top),
                                ground.foreground,
                                ground.background,
                                m_scrollThumbColor,
                                m_scrollTrackColor,
                                isDisabledInTree(),
                                hasScrollbar(r, strip),
                                cover };
}

void EditWidget::drawNotingAnimation(Painter& painter, const Rect& item, int index, bool& animated)
{
    const Page* p = page();
    const uint32_t before = p ? p->redrawsAskedWhileDrawing() : 0;
    drawItem(painter, item, index);
    if (p && p->redrawsAskedWhileDrawing() != before)
        animated = true;
}

Rect EditWidget::drawnOver(const Rect& area) const
{
    const Page* own = page();
    const GuiManager& manager = GuiManager::instance();
    if (!own || own != manager.activePage() || own->hasOnTopWidgets() || manager.drawsOutlines())
        return area;
    Rect over {};
    bool whole = false;
    auto add = [&](const Widget* w) {
        if (!w || !w->isVisibleInTree() || (!w->drawsPixels() && w->childCount() == 0))
            return;
        if (w->hasFlag(Unclipped))
            whole = true;
        Rect r = w->absoluteRect();
        r.intersect(area);
        if (!r.isEmpty())
            over.unite(r);
    };
    // The siblings after the widget and after each of its ancestors draw later.
    for (const Object* o = this; o && o->parent(); o = o->parent()) {
        const Object* parent = o->parent();
        bool after = false;
        for (uint16_t i = 0; i < parent->childCount(); ++i) {
            const Widget* c = parent->child(i);
            if (after)
                add(c);
            after = after || c == o;
        }
    }
    for (uint32_t i = 0; i < manager.overlayPageCount(); ++i) {
        const Page* p = manager.overlayPages()[i];
        if (!p || !p->hasFlag(Visible))
            continue;
        if (!p->hasFlag(Transparent) || p->hasOnTopWidgets())
            return area;
        for (uint16_t c = 0; c < p->childCount(); ++c)
            add(p->child(c));
    }
    return whole ? area : over;
}

bool EditWidget::drawMoved(Painter& painter, const Rect& r, const Strip& strip)
{
    const DrawnStrip& last = m_drawnStrip;
    const int d = strip.top - last.top;
    // What moves and the edge that comes into view are those of the part of the strip that every
    // ancestor shows (the clip they pushed): past it the previous frame holds their ground.
    Rect shown = r;
    if (!painter.clipStack().empty())
        shown.intersect(painter.clipStack().back());
    if (strip.centring || last.painter != &painter || last.frame + 1 != painter.frameNumber() || last.cover == r ||
        painter.watcher || !(last.content == r) || shown.isEmpty() || std::abs(d) >= shown.height)
        return false;
    // Every pixel of the widget is the opaque ground, the items and the scroll bar (items drawn
    // into a margin or a border would lie outside the content).
    if (border() || selectedBorder() || innerMargin() != 0 || hasFlag(Unclipped) ||
        (painter.background >> 24) != 0xff)
        return false;
    if (last.foreground != painter.foreground || last.background != painter.background ||
        last.thumbColour != m_scrollThumbColor || last.trackColour != m_scrollTrackColor ||
        last.disabled != isDisabledInTree())
        return false;
    const Rect thumb = scrollThumb(r, strip);
    const Rect cover = drawnOver(r);
    if (hasScrollbar(r, strip) != last.scrollbar || cover == r)
        return false;
    // Items rewritten since (a list's texts replaced) are drawn again: where most of them were,
    // a whole draw is cheaper, which the old items' own marks tell before any is prepared.
    size_t rewritten = 0;
    for (const DrawnItem& item : m_drawnItems)
        rewritten += item.animated || !item.widget || item.widget->needsRedraw();
    if (2 * rewritten > m_drawnItems.size())
        return false;
    // Whether the painter holds the previous frame: a copy of nothing tells.
    if (!painter.copyFromPrevious(Rect {}, 0, 0))
        return false;

    // Each item is prepared as a whole draw prepares it (the rows take their places and
    // objects); the items that changed, or came into view, are drawn again.
    m_drawingItems.clear();
    m_changedAreas.clear();
    auto changed = [&](const Rect& area) {
        Rect a = area;
        a.intersect(shown);
        if (!a.isEmpty())
            m_changedAreas.push_back(a);
    };
    size_t previous = 0;
    int top = strip.top;
    for (int i = 0; i < strip.count; ++i) {
        const int h = itemHeight(i);
        if (h <= 0)
            continue;
        const Rect item { r.x, narrow(top), r.width, narrow(h) };
        top += h;
        Rect seen = item;
        seen.intersect(shown);
        if ((itemState(i) & 1) == 0) {
            changed(item);
            continue;
        }
        const bool selected = i == strip.selected;
        prepareItem(painter, i, selected, item);
        if (seen.isEmpty())
            continue;
        const Widget* w = itemWidget(i);
        if (!w)
            return false;
        const DrawnItem now { w, i, item.y - strip.top, h, itemState(i), selected, false };
        while (previous < m_drawnItems.size() && m_drawnItems[previous].index < i)
            ++previous;
        const DrawnItem* was = previous < m_drawnItems.size() && m_drawnItems[previous].index == i
                                   ? &m_drawnItems[previous]
                                   : nullptr;
        const bool same = was && was->widget == w && was->top == now.top && was->height == h &&
                          was->state == now.state && was->selected == selected && !was->animated &&
                          !w->needsRedraw();
        if (!same)
            changed(item);
        m_drawingItems.push_back(now);
    }
    // The ground around the strip, the edge that came into view and the thumb where it was
    // (moved with the pixels) and where it is.
    const int bottom = shown.y + shown.height;
    if (strip.top > shown.y)
        changed(Rect { r.x, shown.y, r.width, narrow(strip.top - shown.y) });
    if (top < bottom)
        changed(Rect { r.x, narrow(top), r.width, narrow(bottom - top) });
    Rect moved = shown;
    if (d > 0) {
        changed(Rect { r.x, shown.y, r.width, narrow(d) });
        moved.y = narrow(shown.y + d);
        moved.height = narrow(shown.height - d);
    } else if (d < 0) {
        changed(Rect { r.x, narrow(bottom + d), r.width, narrow(-d) });
        moved.height = narrow(shown.height + d);
    }
    // What others drew on the strip is drawn again over what moved in; where the pixels moved
    // it to, the items are drawn again.
    changed(Rect { last.cover.x, narrow(last.cover.y + d), last.cover.width, last.cover.height });
    if (last.scrollbar && (d != 0 || !(thumb == last.thumb))) {
        changed(Rect { last.thumb.x, narrow(last.thumb.y + d), last.thumb.width, last.thumb.height });
        changed(thumb);
    }
    // An area inside another is drawn with it. Where most of the strip changed, one whole draw
    // costs less than a copy and many parts.
    const auto inside = [](const Rect& a, const Rect& b) {
        return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
    };
    for (size_t i = 0; i < m_changedAreas.size();) {
        bool covered = false;
        for (size_t j = 0; j < m_changedAreas.size() && !covered; ++j)
            covered = j != i && inside(m_changedAreas[i], m_changedAreas[j]) &&
                      (!(m_changedAreas[i] == m_changedAreas[j]) || j < i);
        if (covered)
            m_changedAreas.erase(m_changedAreas.begin() + ptrdiff_t(i));
        else
            ++i;
    }
    int area = 0;
    for (const Rect& a : m_changedAreas)
        area += a.width * a.height;
    if (2 * area > shown.width * shown.height)
        return false;
    painter.copyFromPrevious(moved, 0, d);
    const Color foreground = painter.foreground, background = painter.background;
    const Colours ground { foreground, background };
    for (const Rect& area : m_changedAreas) {
        painter.pushClip(area);
        painter.background = background;
        painter.foreground = foreground;
        painter.setColors(foreground, background);
        painter.fillRect(area);
        for (DrawnItem& item : m_drawingItems) {
            const Rect place { r.x, narrow(strip.top + item.top), r.width, narrow(item.height) };
            Rect part = place;
            part.intersect(area);
            if (part.isEmpty())
                continue;
            prepareItem(painter, item.index, item.selected, place);
            drawNotingAnimation(painter, place, item.index, item.animated);
        }
        drawScrollbar(painter, r, strip);
        painter.popClip();
    }
    painter.background = background;
    painter.foreground = foreground;
    painter.setColors(foreground, background);
    rememberStrip(painter, r, strip, ground, cover);
    return true;
}

EditWidget::Strip EditWidget::measureStrip(int count, int selected, bool centring, int viewHeight) const
{
    Strip strip;
    strip.count = count;
    strip.selected = selected;
    strip.centring = centring;
    if (centring && selected < 0) {
        strip.hasSelection = false;
        strip.selected = 0;
    }
    strip.pageWise = m_colorMode == 2;
    int shownIndex = 0;
    for (int i = 0; i < count; ++i) {
        const int h = itemHeight(i);
        if (h <= 0)
            continue;
        const int position = strip.pageWise ? shownIndex++ : i;
        if (position < strip.selected) {
            strip.before += h;
        } else if (position == strip.selected) {
            strip.size = h;
        } else {
            strip.after += h;
            if (strip.pageWise && strip.size + strip.after > viewHeight)
                ++strip.below;
        }
    }
    return strip;
}

// The strip's resting position: page-wise the selection on top, centring it in the middle,
// else the least scroll that keeps the selection in view.
void EditWidget::placeStrip(const Strip& strip, int viewHeight)
{
    const int total = strip.total();
    int position = m_scrollPosition;
    if (strip.pageWise) {
        position = -strip.before;
    } else if (strip.centring) {
        position = (viewHeight - strip.size) / 2 - strip.before;
    } else {
        if (position + total < viewHeight)
            position = viewHeight - total <= 0 ? viewHeight - total : 0;
        if (position + strip.before < 0)
            position = -strip.before;
        else if (position + strip.before + strip.size > viewHeight)
            position = viewHeight - (strip.before + strip.size);
    }
    setScrollPosition(position);
    setFlag(StripOverflows, m_scrollPosition + total > viewHeight);
}

// Where the strip is drawn in this frame: a snapping step below moves the selection and the
// offset by one item, and the strip stays where the motion put it.
int EditWidget::moveStrip(const Strip& strip, const Rect& r)
{
    const int y0 = r.y + m_scrollPosition;
    if (m_scrollOffset == 0)
        return y0;
    int v = y0 + m_scrollOffset;
    if (!fingerDown() && m_scrollVelocity != 0) {
        v += m_scrollVelocity / 100;
        m_scrollVelocity = int16_t(m_scrollVelocity * 95 / 100);
        if (std::abs(int(m_scrollVelocity)) < settleVelocity && std::abs(int(m_scrollOffset)) <= restOffset) {
            m_scrollVelocity = 0;
            v = y0;
        }
    }
    const int k = strip.centring ? r.height / 2 - strip.size / 2 : 0;
    const int lowest = r.y + r.height - strip.total() - k;
    const int highest = r.y + k;
    if (v < lowest) {
        v = lowest;
        m_scrollVelocity = 0;
    }
    if (v > highest) {
        v = highest;
        m_scrollVelocity = 0;
    }
    setScrollOffset(narrow(v - y0), false);
    if (m_scrollVelocity != 0)
        invalidate(true);
    return v;
}

void EditWidget::drawStripItems(Painter& painter, const Rect& r, const Strip& strip)
{
    int top = strip.top;
    for (int i = 0; i < strip.count; ++i) {
        const int h = itemHeight(i);
        if (h <= 0)
            continue;
        const Rect item { r.x, narrow(top), r.width, narrow(h) };
        top += h;
        if ((itemState(i) & 1) == 0)
            continue;
        if (strip.centring) {
            drawCentredItem(painter, r, strip, i, item);
            continue;
        }
        const bool selected = i == strip.selected;
        prepareItem(painter, i, selected, item);
        Rect seen = item;
        seen.intersect(r);
        if (seen.isEmpty()) {
            drawItem(painter, item, i);
            continue;
        }
        DrawnItem drawn { itemWidget(i), i, item.y - strip.top, h, itemState(i), selected, false };
        drawNotingAnimation(painter, item, i, drawn.animated);
        m_drawingItems.push_back(drawn);
    }
}

// The selection band is the middle of the view, one selected item high.
void EditWidget::drawCentredItem(Painter& painter, const Rect& r, const Strip& strip, int index, const Rect& item)
{
    const int bandTop = r.y + (r.height - strip.size) / 2;
    const int bandBottom = bandTop + strip.size;
    const int h = item.height;
    const int itemTop = item.y, itemBottom = item.y + h;
    const int inside = std::max(0, std::min(itemBottom, bandBottom) - std::max(itemTop, bandTop));
    if (!strip.hasSelection || inside == 0) {
        drawStripItem(painter, index, false, item);
        return;
    }
    if (itemTop == bandTop || inside == h) {
        drawStripItem(painter, index, true, item);
        return;
    }
    // Straddling an edge of the band: the part outside unselected, the part inside selected;
    // the item that is mostly inside becomes the selection.
    const Rect band { r.x, narrow(bandTop), r.width, narrow(strip.size) };
    Rect in = item;
    in.intersect(band);
    const Rect out = itemTop < bandTop ? Rect { r.x, item.y, r.width, narrow(bandTop - itemTop) }
                                       : Rect { r.x, narrow(bandBottom), r.width, narrow(itemBottom - bandBottom) };
    painter.pushClip(out);
    drawStripItem(painter, index, false, item);
    painter.popClip();
    painter.pushClip(in);
    drawStripItem(painter, index, true, item);
    painter.popClip();
    if (inside * 2 > h && !isItemSelected(index))
        select(index);
}

bool EditWidget::hasScrollbar(const Rect& r, const Strip& strip) const
{
    return r.height < strip.total() && m_scrollbarWidth > 0;
}

Rect EditWidget::scrollThumb(const Rect& r, const Strip& strip) const
{
    const int total = strip.total();
    if (!hasScrollbar(r, strip))
        return Rect {};
    const Rect track { narrow(r.x + r.width - m_scrollbarWidth), r.y, m_scrollbarWidth, r.height };
    Rect thumb = track;
    if (strip.pageWise) {
        const int pages = strip.selected + strip.below + 1;
        thumb.height = narrow(r.height / pages);
        thumb.y = narrow(r.y + r.height - (strip.below + 1) * r.height / pages);
    } else {
        thumb.height = narrow(r.height * r.height / total);
        thumb.y = narrow(r.y + int(double(r.y - strip.top) / total * r.height));
    }
    return thumb;
}

void EditWidget::drawScrollbar(Painter& painter, const Rect& r, const Strip& strip)
{
    if (!hasScrollbar(r, strip))
        return;
    const Rect thumb = scrollThumb(r, strip);
    const Rect track { narrow(r.x + r.width - m_scrollbarWidth), r.y, m_scrollbarWidth, r.height };
    fillColour(painter, m_scrollTrackColor, track);
    watchIndicator(painter, thumb, m_scrollThumbColor);
    fillColour(painter, m_scrollThumbColor, thumb);
}

void EditWidget::fitHeightToItems(int visibleItems)
{
    int h = visibleItems * lineHeightOf(font());
    if (border())
        h += 2 * border()->width();
    if (selectedBorder())
        h += 2 * selectedBorder()->width();
    const Painter* screen = GuiManager::instance().painter();
    const int screenHeight = screen ? screen->height() : 32767;
    const int top = absoluteRect().y;
    int newTop = top;
    if (top + h > screenHeight) {
        if (screenHeight - h < 0) {
            newTop = 0;
            h = screenHeight;
        } else {
            newTop = screenHeight - h;
        }
    }
    setY(narrow(y() + newTop - top));
    setHeight(narrow(h));
}

void EditWidget::drawTextWithCursor(Painter& painter, const Rect& r, const char* text, int start, int length)
{
    if (!text)
        text = "";
    const int count = codePointCount(text);
    start = std::clamp(start, 0, count);
    const int cursorCount = std::clamp(length, 0, count - start);
    const char* cursorText = codePointAt(text, start);
    const char* tailText = codePointAt(cursorText, cursorCount);
    // A cursor past the last character is a highlighted blank.
    const bool blankCursor = length > 0 && start == count;
    const char* shownCursor = blankCursor ? " " : cursorText;
    const int shownCount = blankCursor ? 1 : cursorCount;

    // One line, aligned here as a whole; the pieces are drawn from their start.
    const uint8_t wrap = painter.wrap;
    const int8_t hAlign = painter.hAlign;
    const int32_t elide = painter.elide;
    painter.wrap = 0;
    painter.elide = 0;
    int16_t headWidth = 0, cursorWidth = 0, tailWidth = 0;
    painter.measureText(text, r, &headWidth, nullptr, start);
    painter.measureText(shownCursor, r, &cursorWidth, nullptr, shownCount);
    painter.measureText(tailText, r, &tailWidth, nullptr);
    const int total = headWidth + cursorWidth + tailWidth;

    int scroll = 0;
    if (total > r.width) {
        scroll = m_textScroll;
        if (scroll > headWidth)
            scroll = headWidth;
        else if (scroll < headWidth + cursorWidth - r.width)
            scroll = headWidth + cursorWidth - r.width;
        else if (scroll > total - r.width)
            scroll = total - r.width;
    }
    m_textScroll = narrow(scroll);
    int x = r.x - scroll;
    if (total <= r.width) {
        if (hAlign == Painter::Centre)
            x = r.x + (r.width - total) / 2;
        else if (hAlign == Painter::End)
            x = r.x + r.width - total;
    }
    painter.hAlign = Painter::Start;

    const Color foreground = painter.foreground, background = painter.background;
    painter.drawText(text, r, x - r.x, 0, start);
    const int cursorX = x + headWidth;
    if (shownCount > 0) {
        const bool own = useOwnColors();
        painter.foreground = own ? m_cursorForeground : currentForeground();
        painter.background = own ? m_cursorBackground : currentBackground();
        painter.setColors(painter.foreground, painter.background);
        Rect highlight { narrow(cursorX), r.y, cursorWidth, r.height };
        // Not being edited, the cursor may show in the widget's own colours: as no cursor.
        if (painter.watcher)
            painter.watcher->selection(painter, highlight, painter.background, currentBackground());
        if (own && selectedBorder())
            selectedBorder()->draw(painter, highlight);
        else
            painter.fillRect(highlight);
        painter.drawText(shownCursor, r, cursorX - r.x, 0, shownCount);
        painter.foreground = foreground;
        painter.background = background;
        painter.setColors(foreground, background);
    } else {
        // A caret: the children follow the cursor.
        int localX = cursorX, localY = 0;
        toLocal(localX, localY);
        for (uint16_t i = 0; i < childCount(); ++i) {
            if (Widget* caret = child(i)) {
                caret->setX(narrow(localX));
                caret->draw(painter);
            }
        }
    }
    painter.drawText(tailText, r, cursorX + cursorWidth - r.x, 0);
    painter.wrap = wrap;
    painter.hAlign = hAlign;
    painter.elide = elide;
}

} // namespace Engine
