/*
 * Keeps a widget's geometry, colours and state, and turns changes to them into dirty rectangles on
 * the page at the root of its parent chain. Most setters compare, store and call invalidate(),
 * which ends in invalidateRect(). In the other direction draw() finds the widget's place, skips it
 * outside the painter's clip, applies the style for its state and draws the content. Stamps
 * differ: they move without invalidation, and are repainted through their parent. stampFill() and
 * drawStampFill() are a shorter path for stamps that are plain fills.
 */
#include "widget-engine/Widget.h"

#include "widget-engine/Border.h"
#include "widget-engine/DrawStash.h"
#include "widget-engine/Font.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Page.h"
#include "widget-engine/Trace.h"

#include <algorithm>

namespace Engine {
namespace {

// Each edge moves inwards, so the size loses twice the amount: 10, 10, 100, 40 shrunk by 2 becomes
// 12, 12, 96, 36.
void shrink(Rect& rect, int by)
{
    rect.x = int16_t(rect.x + by);
    rect.y = int16_t(rect.y + by);
    rect.width = int16_t(rect.width - 2 * by);
    rect.height = int16_t(rect.height - 2 * by);
}

} // namespace

Widget::Widget() = default;

Widget::Widget(const Descriptor& d)
    : m_font(d.font)
    , m_border(d.border)
    , m_x(d.x)
    , m_y(d.y)
    , m_width(d.width)
    , m_height(d.height)
    , m_foregroundColor(d.foregroundColor)
    , m_backgroundColor(d.backgroundColor)
    , m_disabledForegroundColor(d.disabledForegroundColor)
    , m_disabledBackgroundColor(d.disabledBackgroundColor)
    , m_selectedForegroundColor(0)
    , m_selectedBackgroundColor(0)
    , m_selectedFont(d.selectedFont)
    , m_selectedBorder(d.selectedBorder)
    , m_outlineColor(d.outlineColor)
    , m_contentOffsetX(int16_t(d.contentOffsetX))
    , m_contentOffsetY(int16_t(d.contentOffsetY))
    , m_innerMargin(int16_t(d.innerMargin))
    , m_hAlign(d.hAlign)
    , m_vAlign(d.vAlign)
    , m_outlineRadius(uint8_t(d.outlineRadius))
{
    setObjectName(d.name);
    Object::setVisible(d.visible);
    Object::setDisabled(d.disabled);
    if (d.wordWrap != hasFlag(WordWrap)) {
        setFlag(WordWrap, d.wordWrap);
        Widget::invalidate(false);
    }
    // 0 means "not set": the widget keeps its normal colours while selected.
    if (d.selectedForegroundColor)
        Widget::setSelectedForegroundColor(d.selectedForegroundColor);
    if (d.selectedBackgroundColor)
        Widget::setSelectedBackgroundColor(d.selectedBackgroundColor);
    attachBorder(m_border);
    attachBorder(m_selectedBorder);
}

void Widget::attachBorder(Border* border)
{
    if (!border)
        return;
    border->setOwner(this);
    border->invalidate();
}

const char* Widget::nameOr(const char* fallback) const { return objectName() ? objectName() : fallback; }

// Stricter than isActive(): a focusable widget must also hold the focus.
bool Widget::isReactive() const
{
    return isVisibleInTree() && !isDisabledInTree() && (!isFocusable() || hasFocus());
}

const char* Widget::name() const { return nameOr("Widget"); }

void Widget::keepDrawState(DrawStash& stash)
{
    stash.keep(m_x);
    stash.keep(m_y);
    stash.keep(m_width);
    stash.keep(m_height);
    Object::keepDrawState(stash);
}

// The rectangle is in the widget's own coordinates; invalidateRect() adds the place on screen.
void Widget::invalidate(bool force) { invalidateRect(Rect { 0, 0, m_width, m_height }, force); }

// Invalidates once with the old value and once with the new, because the dirty area is computed
// from the members at the time of the call. Moving x from 10 to 30 at width 50 dirties 10 to 60,
// then 30 to 80; without the first call the old picture would stay on screen.
template <typename T>
void Widget::moveEdge(T& member, T value)
{
    if (member == value)
        return;
    invalidate(false);
    member = value;
    invalidate(false);
}

void Widget::setHeight(int16_t height)
{
    // moveEdge() makes the same test, but here it also spares the parent list a repaint.
    if (height == m_height)
        return;
    moveEdge(m_height, height);
    // A list stacks its rows: the rows after this one move, wherever the list draws them.
    if (m_parent && m_parent->isList())
        m_parent->invalidate(false);
}
void Widget::setX(int16_t x) { moveEdge(m_x, x); }
void Widget::setY(int16_t y) { moveEdge(m_y, y); }
void Widget::setWidth(int16_t width) { moveEdge(m_width, width); }

// A stamp's place is only where it is drawn next, so its fields are written directly. Through
// setX() and setY(), a move made outside a draw would invalidate the stamper.
void Widget::moveStamp(int16_t x, int16_t y)
{
    if (!hasFlag(Stamp)) {
        setX(x);
        setY(y);
        return;
    }
    m_x = x;
    m_y = y;
}

// For members that leave the place and size alone: the area is the same before and after, so one
// invalidate() is enough.
template <typename T>
void Widget::repaintOnChange(T& member, T value)
{
    if (member == value)
        return;
    member = value;
    invalidate(false);
}

void Widget::setForegroundColor(Color color) { repaintOnChange(m_foregroundColor, color); }
void Widget::setBackgroundColor(Color color) { repaintOnChange(m_backgroundColor, color); }
void Widget::setDisabledForegroundColor(Color color) { repaintOnChange(m_disabledForegroundColor, color); }
void Widget::setDisabledBackgroundColor(Color color) { repaintOnChange(m_disabledBackgroundColor, color); }
void Widget::setInnerMargin(int16_t margin) { repaintOnChange(m_innerMargin, margin); }
void Widget::setOutlineRadius(uint8_t radius) { repaintOnChange(m_outlineRadius, radius); }
void Widget::setOutlineColor(Color color) { repaintOnChange(m_outlineColor, color); }
// The cast gives both arguments the same type, which the template needs to deduce T.
void Widget::setHorizontalAlignment(Painter::Align align) { repaintOnChange(m_hAlign, uint8_t(align)); }
void Widget::setFont(Font* font) { repaintOnChange(m_font, font); }
void Widget::setSelectedFont(Font* font) { repaintOnChange(m_selectedFont, font); }

// The flag puts the colour in force even when the colour itself stays.
void Widget::setSelectedForegroundColor(Color color)
{
    setFlag(SelectedForegroundSet, true);
    repaintOnChange(m_selectedForegroundColor, color);
}

void Widget::setSelectedBackgroundColor(Color color)
{
    setFlag(SelectedBackgroundSet, true);
    repaintOnChange(m_selectedBackgroundColor, color);
}

void Widget::setSelected(bool selected)
{
    if (isSelected() == selected)
        return;
    // The flag changes before the variable is written, so if that write leads back here with the
    // same value, the test above ends it.
    setFlag(Selected, selected);
    if (m_selectedVariable)
        setVariable(m_selectedVariable, selected);
    invalidate(false);
}

bool Widget::isActive() const { return isVisibleInTree() && !isDisabledInTree(); }

void Widget::setBorder(Border* border)
{
    if (border == m_border)
        return;
    // The old border loses its owner before the new one is attached. The selected border is not
    // touched.
    if (m_border) {
        m_border->setOwner(nullptr);
        m_border->invalidate();
    }
    m_border = border;
    attachBorder(border);
    invalidate(false);
}

Page* Widget::page() const
{
    const Object* root = this;
    while (Object* p = root->parent())
        root = p;
    return root->isPage() ? static_cast<Page*>(const_cast<Object*>(root)) : nullptr;
}

// Adds to x and y instead of overwriting them, so a local point goes in and a screen point comes
// out. With a page offset of 5, a parent at 20 and this widget at 10, x = 3 becomes 38.
void Widget::toAbsolute(int& x, int& y) const
{
    const Page* p = nullptr;
    const Rect area = placeOnScreen(p);
    x += area.x;
    y += area.y;
}

// Returns the area on screen and sets page to the root page, or to null when the root is not a
// page. Sums are kept in int and narrowed to 16 bits only at the end.
Rect Widget::placeOnScreen(const Page*& page) const
{
    int x = 0, y = 0;
    const Object* top = this;
    for (const Widget* w = this; w; w = w->parentWidget()) {
        x += w->m_x;
        y += w->m_y;
        top = w;
    }
    // The widget chain may end below the root, so the climb goes on over plain objects; they add
    // no position.
    const Object* root = top;
    while (const Object* above = root->parent())
        root = above;
    page = root->isPage() ? static_cast<const Page*>(root) : nullptr;
    if (page) {
        x += page->offsetX();
        y += page->offsetY();
    }
    return Rect { int16_t(x), int16_t(y), m_width, m_height };
}

void Widget::toLocal(int& x, int& y) const
{
    // Starting from 0, 0 yields the widget's origin, which makes this the inverse of toAbsolute().
    int originX = 0, originY = 0;
    toAbsolute(originX, originY);
    x -= originX;
    y -= originY;
}

Rect Widget::absoluteRect() const
{
    int ax = 0, ay = 0;
    toAbsolute(ax, ay);
    return Rect { int16_t(ax), int16_t(ay), m_width, m_height };
}

// A disabled text on a selection's highlight (a row that is picked, a value of it that is off)
// takes the selection's colour: no disabled grey reads on the highlight.
Color Widget::currentForeground() const { return currentForeground(isDisabledInTree()); }

// The caller supplies the disabled state, so drawStampFill() can reuse what it already knows about
// the parents.
Color Widget::currentForeground(bool disabled) const
{
    const bool selected = hasFlag(Selected) && hasFlag(SelectedForegroundSet);
    if (disabled && !(selected && highlight() != 0))
        return m_disabledForegroundColor;
    if (selected)
        return m_selectedForegroundColor;
    return m_foregroundColor;
}

// Finds the selection background this widget lies on: the nearest selected widget from here
// upwards that has one set. Only fully opaque colours count, so a result of 0 can safely mean that
// there is none.
Color Widget::highlight() const
{
    // A disabled widget shows its disabled background, not the highlight, unless the selection
    // it lies in is kept while greyed.
    bool keptGreyed = false;
    for (const Widget* w = this; w; w = w->parentWidget()) {
        // Once set, this holds for the ancestors further up too, so their selection counts even
        // where they are disabled.
        keptGreyed = keptGreyed || w->showsGreyedSelection();
        if (w->hasFlag(Selected) && w->hasFlag(SelectedBackgroundSet) && (keptGreyed || !w->isDisabledInTree()) &&
            w->m_selectedBackgroundColor >> 24 == 0xff)
            return w->m_selectedBackgroundColor;
    }
    return 0;
}

Color Widget::currentBackground() const { return currentBackground(isDisabledInTree()); }

Color Widget::currentBackground(bool disabled) const
{
    // A widget that shows its greyed selection skips the disabled colour even when it is not
    // selected itself, and then gets its normal background.
    if (disabled && !showsGreyedSelection())
        return m_disabledBackgroundColor;
    if (hasFlag(Selected) && hasFlag(SelectedBackgroundSet))
        return m_selectedBackgroundColor;
    return m_backgroundColor;
}

Font* Widget::currentFont() const { return isSelected() && m_selectedFont ? m_selectedFont : m_font; }

int Widget::contentInset() const { return m_innerMargin + (m_border ? m_border->width() : 0); }

namespace {

// Folds the children into one number, starting at 0: widths 30 and 50 give a sum of 80 and a
// maximum of 50. A widget that is not visible measures 0, and null children are skipped. A child's
// own visibility is not looked at here.
template <typename Combine>
int childMetric(const Widget& widget, Combine combine)
{
    if (!widget.isVisibleInTree())
        return 0;
    int result = 0;
    for (uint16_t i = 0; i < widget.childCount(); ++i)
        if (const Widget* c = widget.child(i))
            result = combine(result, *c);
    return result;
}

} // namespace

int Widget::sumChildWidths() const
{
    return childMetric(*this, [](int sum, const Widget& c) { return sum + c.width(); });
}

int Widget::sumChildHeights() const
{
    return childMetric(*this, [](int sum, const Widget& c) { return sum + c.height(); });
}

int Widget::maxChildWidth() const
{
    return childMetric(*this, [](int most, const Widget& c) { return std::max<int>(most, c.width()); });
}

int Widget::maxChildHeight() const
{
    return childMetric(*this, [](int most, const Widget& c) { return std::max<int>(most, c.height()); });
}

// Marks the widget for redrawing and reports a rectangle, given in its own coordinates, to the
// page. Nothing happens, not even the mark, if the widget or an ancestor is hidden or the root is
// not a page.
void Widget::invalidateRect(const Rect& rect, bool force)
{
    // One walk up finds both whether the widget shows and its page.
    const Object* root = this;
    for (const Object* o = this; o; o = o->parent()) {
        if (!o->hasFlag(Visible))
            return;
        root = o;
    }
    Page* p = root->isPage() ? static_cast<Page*>(const_cast<Object*>(root)) : nullptr;
    if (!p)
        return;
    const bool drawing = p->hasFlag(Drawing);
    if (!drawing)
        setFlag(NeedsRedraw, true);
    // While the page draws, an ordinary request is dropped; a forced one goes on and is noted on
    // the page.
    if (drawing && !force)
        return;
    if (drawing)
        p->noteRedrawAskedWhileDrawing();
    // A stamp, and every part of one, is drawn wherever its stamper puts it, not where it stands.
    for (const Widget* w = this; w; w = w->parentWidget())
        if (w->hasFlag(Stamp)) {
            // The stamper takes over the whole request, and the given rectangle is ignored. A
            // stamp with no parent widget is treated like any other widget.
            if (Widget* stamper = w->parentWidget()) {
                stamper->invalidate(force);
                return;
            }
            break;
        }
    // A page dirty in full takes no area more: what follows is the widget's place on screen.
    if (p->isDirtyWhole())
        return;
    int ax = rect.x, ay = rect.y;
    toAbsolute(ax, ay);
    Rect dirty { int16_t(ax), int16_t(ay), rect.width, rect.height };
    // Limits the area to what the parent can show: a child at x = 80, 50 wide, in a parent from 0
    // to 100 dirties only 80 to 100. Without a parent widget the page's screen rectangle is the
    // limit.
    if (m_parent && clipsToParent()) {
        if (const Widget* pw = parentWidget())
            dirty.intersect(pw->absoluteRect());
        else
            dirty.intersect(p->screenRect());
    }
    p->addDirtyRect(dirty);
}

void Widget::applyStyle(Painter& painter, bool disabled) const
{
    painter.background = currentBackground(disabled);
    painter.foreground = currentForeground(disabled);
    painter.setColors(painter.foreground, painter.background);
    painter.font = currentFont();
    if (painter.font)
        painter.font->prepare();
    painter.hAlign = int8_t(m_hAlign);
    painter.vAlign = int8_t(m_vAlign);
    painter.wrap = hasFlag(WordWrap) ? 1 : 0;
}

void Widget::draw(Painter& painter)
{
    if (!isVisibleInTree())
        return;
    const Page* p = nullptr;
    const Rect area = placeOnScreen(p);
    // Leaving here keeps NeedsRedraw set, since nothing was drawn.
    if (missesClip(painter, area, p))
        return;
    // A draw the trace was off for at its start is not told at all, not half.
    Trace& trace = Trace::instance();
    const bool traced = trace.isOn(Trace::WidgetDraw);
    const char* traceName = traced ? name() : nullptr;
    if (traced) {
        const uint32_t colors[6] = { m_foregroundColor,         m_backgroundColor,         m_disabledForegroundColor,
                                     m_disabledBackgroundColor, m_selectedForegroundColor, m_selectedBackgroundColor };
        trace.widgetDrawBegin(traceName, m_x, m_y, m_width, m_height, colors);
    }
    applyStyle(painter);
    clipAndRedraw(painter, area, p, [&](const Rect& shown) { drawContent(painter, shown); });
    if (traced)
        trace.widgetDrawEnd(traceName);
}

// Works out once what repeated fills of the same stamp share: its area, its page and whether a
// parent is disabled. The conditions rule out whatever drawStampFill() leaves out, such as
// tracing, selection and unclipped drawing. If one fails, the result comes back before usable is
// set.
Widget::StampFill Widget::stampFill(const Painter& painter) const
{
    StampFill fill;
    if (!fillsOnly() || (painter.watcher && fillShowsState()) || isSelected() || hasFlag(Unclipped)
        || painter.clipStack().empty() || !isVisibleInTree()
        || Trace::instance().isOn(Trace::WidgetDraw))
        return fill;
    fill.area = placeOnScreen(fill.page);
    if (fill.page && fill.page->hasFlag(Unclipped))
        return fill;
    // Only the parents' state is kept; drawStampFill() reads the widget's own Disabled flag at
    // each fill.
    fill.greyedAbove = m_parent && m_parent->isDisabledInTree();
    fill.usable = true;
    return fill;
}

// Fills the stamp as if it had been moved down by dy, without changing m_y.
void Widget::drawStampFill(Painter& painter, const StampFill& fill, int dy)
{
    // Where moveStamp and placeOnScreen put it: the place kept to 16 bits, then the sum.
    const int64_t y = std::clamp(int64_t(m_y) + dy, int64_t(INT16_MIN), int64_t(INT16_MAX));
    Rect area = fill.area;
    // Swaps the widget's own y for the moved one and keeps the rest of the place: area y 120, m_y
    // 20 and dy 30 give 120 - 20 + 50 = 150.
    area.y = int16_t(fill.area.y - m_y + y);
    if (!painter.reaches(area))
        return;
    applyStyle(painter, hasFlag(Disabled) || fill.greyedAbove);
    // A fill of the area stays inside it under any clip: the area's own clip changes nothing, and
    // the watcher is not told of fills.
    painter.fillRect(area);
    redrawn(fill.page);
}

// Whatever a clipped widget draws stays inside its area, so one that lies outside the painter's
// clip (a frame repainting only what changed) has nothing to draw.
bool Widget::missesClip(const Painter& painter, const Rect& area, const Page* page) const
{
    // With no clip there is nothing to miss, and an unclipped widget may paint outside its area,
    // so its area proves nothing.
    if (painter.clipStack().empty() || hasFlag(Unclipped))
        return false;
    if (page && page->hasFlag(Unclipped))
        return false;
    return !painter.reaches(area);
}

// Pairs with popAreaClip(), which must be given the returned value so that it pops only a clip
// that was pushed. An unclipped page passes its flag on to the widget for this draw.
bool Widget::pushAreaClip(Painter& painter, const Rect& area, const Page* page)
{
    if (page && page->hasFlag(Unclipped))
        setFlag(Unclipped, true);
    if (hasFlag(Unclipped))
        return false;
    painter.pushClip(area);
    return true;
}

void Widget::popAreaClip(Painter& painter, bool clipped, const Page* page)
{
    // The flag lasts for one draw. NeedsRedraw stays as it is on this path.
    if (!clipped) {
        setFlag(Unclipped, false);
        return;
    }
    painter.popClip();
    redrawn(page);
}

void Widget::redrawn(const Page* page)
{
    // On a page with widgets on top the mark stays set even after drawing.
    if (!page || !page->hasOnTopWidgets())
        setFlag(NeedsRedraw, false);
}

// Paints the background and shrinks rect to the space left for content: 0, 0, 100, 40 with a
// border of 2 and an inner margin of 3 ends as 5, 5, 90, 30.
void Widget::drawBackground(Painter& painter, Rect& rect)
{
    // A selection shows in its own background; inside a selection of the same colour it
    // only continues it.
    if (painter.watcher && isSelected() && hasFlag(SelectedBackgroundSet) && (!isDisabledInTree() || showsGreyedSelection())) {
        const Widget* pw = parentWidget();
        if (!(pw && pw->isSelected() && pw->currentBackground() == currentBackground()))
            painter.watcher->selection(painter, rect, currentBackground(), m_backgroundColor);
    }
    Border* frame = isSelected() && m_selectedBorder ? m_selectedBorder : m_border;
    // With a frame there is no fill here: the whole rectangle is handed to the frame's draw().
    if (frame) {
        frame->draw(painter, rect);
        shrink(rect, frame->width());
    } else {
        painter.fillRect(rect);
    }
    if (m_innerMargin != 0)
        shrink(rect, m_innerMargin);
}

} // namespace Engine
