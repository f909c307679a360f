/*
 * Lays a scale, which may be longer than the view, along the height of a widget and lets its
 * elements draw on it. layout() turns value, zoom and direction into m_origin, the y of the
 * scale's upper end relative to the container. The conversions between fractions, pixels and point
 * positions build on that origin, so drawContent() lays out before it draws the elements. The
 * points come from a table whose columns 0 to 4 hold flags, position, value and two labels.
 * Elements draw their adopted widgets as stamps, moved for each use and put back.
 */
#include "widget-engine/ScaleContainer.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Variables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Engine {
namespace {

// To the nearest pixel, halves upwards, also above the content top: truncating there would
// put a negative position one pixel below its place.
int nearest(double v)
{
    // NaN would pass both range tests below, and converting it or a value outside int is
    // undefined. For -2.7 the floor gives -3, where truncating after the added half would give -2.
    if (std::isnan(v))
        return 0;
    const double r = std::floor(v + 0.5);
    return r < INT_MIN ? INT_MIN : r > INT_MAX ? INT_MAX : int(r);
}

template <typename T>
T cell(ScalarVariable<T>* variable)
{
    return variable ? variable->value() : T {};
}

void copyText(char (&to)[16], StringVariable* variable)
{
    const char* text = variable ? variable->value() : nullptr;
    // Copies at most 15 characters and leaves the last byte alone, so the target must start out
    // zeroed to be terminated.
    if (text)
        std::strncpy(to, text, sizeof to - 1);
}

// A stamp greyed without disabled colours is not drawn.
bool leftOut(const Widget& widget, bool greyed)
{
    return greyed && widget.disabledForegroundColor() == 0 && widget.disabledBackgroundColor() == 0;
}

} // namespace

ScaleContainer::ScaleContainer(const Descriptor& d)
    : Widget(*d.widget)
    , m_value(d.value)
    , m_elements(d.elements)
    , m_elementCount(d.elementCount)
    , m_centred(d.centred)
    , m_rangeStart(d.rangeStart)
    , m_rangeEnd(d.rangeEnd)
    , m_zoom(d.zoom)
    , m_reversed(d.reversed)
    , m_points(d.points)
    , m_visibleStartVariable(d.visibleStartVariable)
    , m_visibleEndVariable(d.visibleEndVariable)
{
}

void ScaleContainer::setVisibleVariables(ScalarVariable<float>* start, ScalarVariable<float>* end)
{
    m_visibleStartVariable = start;
    m_visibleEndVariable = end;
}

// m_contentRect is in absolute coordinates; the positions here count from the container's own top.
int ScaleContainer::contentTop() const { return m_contentRect.y - absoluteRect().y; }

void ScaleContainer::layout()
{
    const double y0 = contentTop(), h = m_contentRect.height;
    const double a = m_reversed ? 1.0 - m_value : m_value;
    const double l = h * m_zoom;
    // Centred, the value's place lies in the middle of the content; otherwise 0 aligns the upper
    // ends and 1 the lower ends. With y0 0, height 100, zoom 2 and value 0.25 the origin is 50 -
    // 50 = 0 when centred, else -(200 - 100) * 0.25 = -25.
    m_origin = m_centred ? nearest(y0 + h / 2 - a * l) : nearest(y0 - (l - h) * a);
}

void ScaleContainer::drawContent(Painter& painter, const Rect& rect)
{
    Rect content = rect;
    drawBackground(painter, content);
    m_contentRect = content;
    layout();
    // Drawn in the order of the array, so a later element covers an earlier one.
    if (m_points && m_elements)
        for (int32_t i = 0; i < m_elementCount; ++i)
            if (ScaleContainerElement* e = m_elements[i]; e && e->isEnabled())
                e->draw(painter, content);
    const float l = length();
    // Without a length there is no fraction to give, so the variables keep their values.
    if (l == 0.0f)
        return;
    const int y0 = contentTop();
    // With origin -25, length 200 and a content of height 100 at y 0, the visible part runs from
    // 0.125 to 0.625.
    if (m_visibleStartVariable)
        setVariable(m_visibleStartVariable, float(y0 - m_origin) / l);
    if (m_visibleEndVariable)
        setVariable(m_visibleEndVariable, float(y0 + content.height - m_origin) / l);
}

void ScaleContainer::keepDrawState(DrawStash& stash)
{
    // drawContent() overwrites both of these, and the conversions depend on them between draws.
    stash.keep(m_contentRect);
    stash.keep(m_origin);
    if (m_elements)
        for (int32_t i = 0; i < m_elementCount; ++i)
            if (ScaleContainerElement* e = m_elements[i])
                e->keepDrawState(stash);
    Widget::keepDrawState(stash);
}

void ScaleContainer::refresh()
{
    if (!m_points || !m_elements || m_elementCount <= 0)
        return;
    for (int32_t i = 0; i < m_elementCount; ++i)
        if (ScaleContainerElement* e = m_elements[i])
            e->refresh();
    invalidate(false);
}

void ScaleContainer::setValue(float value)
{
    m_value = value;
    // Laid out at once, so that a conversion asked for before the next draw already follows the
    // new value.
    layout();
    invalidate(false);
}

void ScaleContainer::setZoom(float zoom)
{
    m_zoom = zoom;
    layout();
    invalidate(false);
}

void ScaleContainer::setReversed(bool reversed)
{
    m_reversed = reversed;
    invalidate(false);
}

void ScaleContainer::setCentred(bool centred)
{
    m_centred = centred;
    invalidate(false);
}

void ScaleContainer::setRangeStart(float value)
{
    m_rangeStart = value;
    invalidate(false);
}

void ScaleContainer::setRangeEnd(float value)
{
    m_rangeEnd = value;
    invalidate(false);
}

int ScaleContainer::positionOf(float fraction) const
{
    const double l = length();
    // With origin -25 and length 200, fraction 0.25 lies at 25, or at 125 when reversed.
    return nearest(m_origin + l * (m_reversed ? 1.0 - fraction : fraction));
}

// Counts down from the origin, without the mirroring that positionOf() does on a reversed scale. A
// length of 0 gives 0.
float ScaleContainer::fractionAt(int y) const
{
    const float l = length();
    return l == 0.0f ? 0.0f : float(y - m_origin) / l;
}

// For a distance, so the origin plays no part: 20 pixels of 200 are 0.1.
float ScaleContainer::fractionOfLength(int length) const
{
    const float l = this->length();
    return l == 0.0f ? 0.0f : float(length) / l;
}

ScaleContainer::PointEnds ScaleContainer::pointEnds() const
{
    const int count = pointCount();
    // The ends are those of the first and last row, not the least and greatest position: in a
    // descending table first is the greater.
    return count > 0 ? PointEnds { pointPosition(0), pointPosition(count - 1) } : PointEnds {};
}

int ScaleContainer::positionOfPoint(int position) const { return positionOfPoint(position, pointEnds()); }

// Takes the ends from the caller, so that placing many points reads them from the table once.
int ScaleContainer::positionOfPoint(int position, const PointEnds& ends) const
{
    if (ends.first == ends.last)
        return 0;
    // The difference is taken in double, where two far apart int positions cannot overflow. With
    // ends 100 and 300, position 150 is fraction 0.25.
    return positionOf(float((double(position) - ends.first) / (double(ends.last) - ends.first)));
}

// Goes from a fraction back to a position: between 100 and 300, fraction 0.25 is 150. It does not
// depend on zoom or direction.
int ScaleContainer::pointPositionAt(float fraction) const
{
    const PointEnds ends = pointEnds();
    return nearest(ends.first + (double(ends.last) - ends.first) * fraction);
}

int ScaleContainer::pointCount() const { return m_points ? int(std::min(m_points->rowSize(), unsigned(INT_MAX))) : 0; }

// Reads only the cells asked for, which spares the table accesses and text copies for the rest;
// these stay as ScalePoint sets them up. A row out of range gives such an untouched point.
ScalePoint ScaleContainer::point(int row, uint8_t cells) const
{
    ScalePoint p;
    if (!m_points || row < 0 || row >= pointCount())
        return p;
    const unsigned r = unsigned(row);
    if (cells & FlagsCell)
        p.flags = cell(m_points->getIntVariable(0, r));
    if (cells & PositionCell)
        p.position = cell(m_points->getIntVariable(1, r));
    if (cells & ValueCell)
        p.value = cell(m_points->getFloatVariable(2, r));
    if (cells & LabelCell)
        copyText(p.label, m_points->getStringVariable(3, r));
    if (cells & Label2Cell)
        copyText(p.label2, m_points->getStringVariable(4, r));
    return p;
}

// The array gives no cell outside its shape; below the count is the caller's.
int32_t ScaleContainer::pointPosition(int row) const
{
    return m_points && row >= 0 ? cell(m_points->getIntVariable(1, unsigned(row))) : 0;
}

int32_t ScaleContainer::pointFlags(int row) const
{
    return m_points && row >= 0 ? cell(m_points->getIntVariable(0, unsigned(row))) : 0;
}

// Looks at the text in place, so a caller can test many rows without copying labels.
bool ScaleContainer::pointHasLabel(int row) const
{
    if (!m_points || row < 0)
        return false;
    const StringVariable* label = m_points->getStringVariable(3, unsigned(row));
    const char* text = label ? label->value() : nullptr;
    return text && text[0] != '\0';
}

void ScaleContainerElement::setEnabled(bool enabled)
{
    if (uint8_t(enabled) == m_enabled)
        return;
    m_enabled = enabled;
    if (m_container)
        m_container->invalidate(false);
}

void ScaleContainerElement::adopt(Widget* widget)
{
    if (!widget)
        return;
    widget->setParent(m_container);
    widget->setFlag(Object::Stamp, true);
    // A widget may serve in several roles or be set again; listed once, its state is kept once.
    if (std::find(m_adopted.begin(), m_adopted.end(), widget) == m_adopted.end())
        m_adopted.push_back(widget);
}

void ScaleContainerElement::keepDrawState(DrawStash& stash)
{
    for (Widget* w : m_adopted)
        w->keepDrawState(stash);
}

void ScaleContainerElement::drawAt(Painter& painter, Widget* widget, const Widget::StampFill& fill, int dy)
{
    // An unusable fill means that the widget has to be drawn in full. Past this point widget must
    // not be null.
    if (!fill.usable) {
        drawAt(painter, widget, dy);
        return;
    }
    if (!leftOut(*widget, widget->hasFlag(Object::Disabled) || fill.greyedAbove))
        widget->drawStampFill(painter, fill, dy);
}

void ScaleContainerElement::drawAt(Painter& painter, Widget* widget, int dy, int dx)
{
    if (!widget || leftOut(*widget, widget->isDisabledInTree()))
        return;
    const int16_t x = widget->x(), y = widget->y();
    // Summed in 64 bits and then clamped, so a stamp far off the view stays far off instead of
    // wrapping round into it.
    const auto moved = [](int16_t from, int by) { return int16_t(std::clamp(int64_t(from) + by, int64_t(INT16_MIN), int64_t(INT16_MAX))); };
    widget->moveStamp(moved(x, dx), moved(y, dy));
    widget->draw(painter);
    // Put back, since the offsets count from the widget's own place: at y 5, rows at 40 and 60
    // draw at 45 and 65.
    widget->moveStamp(x, y);
}

} // namespace Engine
