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
        drawBackground(painter, area);
        drawContent(painter, area);
    });
    Trace::instance().widgetDrawEnd(traceName);
}

void EditWidget::keepDrawState(DrawStash& stash)
{
    stash.keep(m_scrollOffset);
    stash.keep(m_scrollPosition);
    stash.keep(m_scrollVelocity);
    stash.keep(m_textScroll);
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

void EditWidget::snapScroll()
{
    if (m_scrollOffset == 0 && m_scrollVelocity == 0)
        return;
    // A positive offset drags toward earlier items, a negative one toward later items.
    if ((m_scrollOffset > 0 && !hasFurtherItem(false)) || (m_scrollOffset < 0 && !hasFurtherItem(true))) {
        m_scrollOffset = 0;
        return;
    }
    const int h = currentItemHeight();
    if (std::abs(int(m_scrollOffset)) > h / 2) {
        const bool later = m_scrollOffset < 0;
        stepItem(later);
        m_scrollOffset = narrow(later ? m_scrollOffset + h : m_scrollOffset - h);
    }
    if (fingerDown() || std::abs(int(m_scrollVelocity)) >= settleVelocity)
        return;
    if (m_scrollOffset == 0)
        m_scrollVelocity = 0;
    else if (std::abs(int(m_scrollOffset)) <= restOffset)
        m_scrollOffset = 0;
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
        setFlag(StripOverflows, false);
        return;
    }
    placeStrip(strip, r.height);
    strip.top = moveStrip(strip, r);
    drawStripItems(painter, r, strip);
    drawScrollbar(painter, r, strip);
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
        if (strip.centring)
            drawCentredItem(painter, r, strip, i, item);
        else
            drawStripItem(painter, i, i == strip.selected, item);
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

void EditWidget::drawScrollbar(Painter& painter, const Rect& r, const Strip& strip)
{
    const int total = strip.total();
    if (r.height >= total || m_scrollbarWidth <= 0)
        return;
    const Rect track { narrow(r.x + r.width - m_scrollbarWidth), r.y, m_scrollbarWidth, r.height };
    fillColour(painter, m_scrollTrackColor, track);
    Rect thumb = track;
    if (strip.pageWise) {
        const int pages = strip.selected + strip.below + 1;
        thumb.height = narrow(r.height / pages);
        thumb.y = narrow(r.y + r.height - (strip.below + 1) * r.height / pages);
    } else {
        thumb.height = narrow(r.height * r.height / total);
        thumb.y = narrow(r.y + int(double(r.y - strip.top) / total * r.height));
    }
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
