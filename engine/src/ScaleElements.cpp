#include "widget-engine/ScaleElements.h"

#include "widget-engine/Label.h"
#include "widget-engine/Variables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Engine {

Scale::Scale(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_majorTick(d.majorTick)
    , m_minorTick(d.minorTick)
    , m_crowdedTick(d.crowdedTick)
    , m_label(d.label)
    , m_label2(d.label2)
    , m_appendLabel2(d.appendLabel2)
{
    for (Widget* w : { m_majorTick, m_minorTick, m_crowdedTick, static_cast<Widget*>(m_label),
                       static_cast<Widget*>(m_label2) })
        adopt(w);
}

void Scale::draw(Painter& painter, const Rect&)
{
    ScaleContainer& c = *container();
    const int count = c.pointCount();
    if (count <= 0)
        return;
    const int64_t first = c.point(0).position;
    // The least distance between labels, in point positions: one label height.
    const int64_t spacing = m_label ? c.pointPositionAt(c.fractionOfLength(m_label->height())) - first : 0;
    const bool labelAll = m_label && m_label->disabledForegroundColor() != 0;
    int64_t lastLabelled = first - spacing;
    for (int i = 0; i < count; ++i) {
        const ScalePoint p = c.point(i);
        const int y = c.positionOfPoint(p.position);
        const bool tick = (p.flags & ScalePoint::HasTick) != 0;
        const bool labelled = (p.flags & ScalePoint::Labelled) != 0;
        for (Widget* w : { m_majorTick, m_minorTick, m_crowdedTick })
            if (w)
                w->setDisabled(!tick);
        for (Label* l : { m_label, m_label2 })
            if (l)
                l->setDisabled(!labelled);
        const bool farEnough = std::llabs(p.position - lastLabelled) >= spacing;
        if ((labelled || labelAll) && p.label[0] != '\0') {
            if (!farEnough) {
                drawAt(painter, m_crowdedTick, y);
                continue;
            }
            drawAt(painter, m_majorTick, y);
            if (m_label) {
                m_label->setText(p.label);
                drawAt(painter, m_label, y);
            }
            drawLabel2(painter, p, y);
            lastLabelled = p.position;
        } else if (m_minorTick) {
            drawAt(painter, m_minorTick, y);
        } else {
            drawAt(painter, farEnough ? m_majorTick : m_crowdedTick, y);
        }
    }
}

void Scale::drawLabel2(Painter& painter, const ScalePoint& p, int y)
{
    if (!m_label2 || p.label2[0] == '\0')
        return;
    m_label2->setText(p.label2);
    const int16_t x = m_label2->x();
    const int dx = m_appendLabel2 && m_label ? m_label->textEndXLocal() - x : 0;
    drawAt(painter, m_label2, y, dx);
}

MarkerIndicator::MarkerIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_value(d.value)
    , m_marker(d.marker)
    , m_aboveMarker(d.aboveMarker)
    , m_belowMarker(d.belowMarker)
{
    for (Widget* w : { m_marker, m_aboveMarker, m_belowMarker })
        adopt(w);
}

void MarkerIndicator::setValue(float value)
{
    m_value = value;
    container()->invalidate(false);
}

void MarkerIndicator::setMarker(Widget* marker)
{
    m_marker = marker;
    adopt(marker);
    container()->invalidate(false);
}

void MarkerIndicator::draw(Painter& painter, const Rect& content)
{
    if (!m_marker)
        return;
    ScaleContainer& c = *container();
    const int p = c.positionOf(m_value);
    const int top = content.y - c.absoluteRect().y;
    if (p < top && m_aboveMarker)
        drawAt(painter, m_aboveMarker, top);
    else if (p > top + content.height && m_belowMarker)
        drawAt(painter, m_belowMarker, top + content.height);
    else
        drawAt(painter, m_marker, p);
}

RangeIndicator::RangeIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_value1(d.value1)
    , m_value2(d.value2)
    , m_bar(d.bar)
{
    adopt(m_bar);
}

void RangeIndicator::setValue1(float value)
{
    if (value == m_value1)
        return;
    m_value1 = value;
    container()->invalidate(false);
}

void RangeIndicator::setValue2(float value)
{
    if (value == m_value2)
        return;
    m_value2 = value;
    container()->invalidate(false);
}

void RangeIndicator::draw(Painter& painter, const Rect&)
{
    if (!m_bar)
        return;
    const int p1 = container()->positionOf(m_value1), p2 = container()->positionOf(m_value2);
    m_bar->setY(int16_t(std::clamp(std::min(p1, p2), int(INT16_MIN), int(INT16_MAX))));
    m_bar->setHeight(int16_t(std::min(std::abs(int64_t(p2) - p1), int64_t(INT16_MAX))));
    m_bar->draw(painter);
}

ObjectIndicator::ObjectIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_objects(d.objects)
    , m_marker(d.marker)
    , m_spread(d.spread)
{
    adopt(m_marker);
}

void ObjectIndicator::refresh() { container()->invalidate(false); }

void ObjectIndicator::draw(Painter& painter, const Rect&)
{
    if (!m_marker || !m_objects)
        return;
    for (unsigned row = 0; row < m_objects->rowSize(); ++row) {
        ScalarVariable<int>* active = m_objects->getIntVariable(0, row);
        if (!active || active->value() == 0)
            continue;
        ScalarVariable<float>* spread = m_objects->getFloatVariable(3, row);
        ScalarVariable<float>* fraction = m_objects->getFloatVariable(4, row);
        const float s = spread && !std::isnan(spread->value()) ? spread->value() : 0.0f;
        const int dx = int(std::clamp(double(m_spread) * s * 0.5, double(INT16_MIN), double(INT16_MAX)));
        drawAt(painter, m_marker, container()->positionOf(fraction ? fraction->value() : 0.0f), dx);
    }
}

} // namespace Engine
