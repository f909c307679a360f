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
    if (text)
        std::strncpy(to, text, sizeof to - 1);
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

int ScaleContainer::contentTop() const { return m_contentRect.y - absoluteRect().y; }

void ScaleContainer::layout()
{
    const double y0 = contentTop(), h = m_contentRect.height;
    const double a = m_reversed ? 1.0 - m_value : m_value;
    const double l = h * m_zoom;
    m_origin = m_centred ? nearest(y0 + h / 2 - a * l) : nearest(y0 - (l - h) * a);
}

void ScaleContainer::drawContent(Painter& painter, const Rect& rect)
{
    Rect content = rect;
    drawBackground(painter, content);
    m_contentRect = content;
    layout();
    if (m_points && m_elements)
        for (int32_t i = 0; i < m_elementCount; ++i)
            if (ScaleContainerElement* e = m_elements[i]; e && e->isEnabled())
                e->draw(painter, content);
    const float l = length();
    if (l == 0.0f)
        return;
    const int y0 = contentTop();
    if (m_visibleStartVariable)
        setVariable(m_visibleStartVariable, float(y0 - m_origin) / l);
    if (m_visibleEndVariable)
        setVariable(m_visibleEndVariable, float(y0 + content.height - m_origin) / l);
}

void ScaleContainer::keepDrawState(DrawStash& stash)
{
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
    return nearest(m_origin + l * (m_reversed ? 1.0 - fraction : fraction));
}

float ScaleContainer::fractionAt(int y) const
{
    const float l = length();
    return l == 0.0f ? 0.0f : float(y - m_origin) / l;
}

float ScaleContainer::fractionOfLength(int length) const
{
    const float l = this->length();
    return l == 0.0f ? 0.0f : float(length) / l;
}

void ScaleContainer::pointEnds(int& first, int& last) const
{
    const int count = pointCount();
    first = count > 0 ? cell(m_points->getIntVariable(1, 0)) : 0;
    last = count > 0 ? cell(m_points->getIntVariable(1, unsigned(count - 1))) : 0;
}

int ScaleContainer::positionOfPoint(int position) const
{
    int first, last;
    pointEnds(first, last);
    if (first == last)
        return 0;
    return positionOf(float((double(position) - first) / (double(last) - first)));
}

int ScaleContainer::pointPositionAt(float fraction) const
{
    int first, last;
    pointEnds(first, last);
    return nearest(first + (double(last) - first) * fraction);
}

int ScaleContainer::pointCount() const { return m_points ? int(std::min(m_points->rowSize(), unsigned(INT_MAX))) : 0; }

ScalePoint ScaleContainer::point(int row) const
{
    ScalePoint p;
    if (!m_points || row < 0 || row >= pointCount())
        return p;
    const unsigned r = unsigned(row);
    p.flags = cell(m_points->getIntVariable(0, r));
    p.position = cell(m_points->getIntVariable(1, r));
    p.value = cell(m_points->getFloatVariable(2, r));
    copyText(p.label, m_points->getStringVariable(3, r));
    copyText(p.label2, m_points->getStringVariable(4, r));
    return p;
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
    if (std::find(m_adopted.begin(), m_adopted.end(), widget) == m_adopted.end())
        m_adopted.push_back(widget);
}

void ScaleContainerElement::keepDrawState(DrawStash& stash)
{
    for (Widget* w : m_adopted)
        w->keepDrawState(stash);
}

void ScaleContainerElement::drawAt(Painter& painter, Widget* widget, int dy, int dx)
{
    if (!widget)
        return;
    if (widget->isDisabledInTree() && widget->disabledForegroundColor() == 0 && widget->disabledBackgroundColor() == 0)
        return;
    const int16_t x = widget->x(), y = widget->y();
    const auto moved = [](int16_t from, int by) { return int16_t(std::clamp(int64_t(from) + by, int64_t(INT16_MIN), int64_t(INT16_MAX))); };
    widget->setX(moved(x, dx));
    widget->setY(moved(y, dy));
    widget->draw(painter);
    widget->setX(x);
    widget->setY(y);
}

} // namespace Engine
