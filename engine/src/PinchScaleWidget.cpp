#include "widget-engine/PinchScaleWidget.h"

#include <cmath>

namespace Engine {
namespace {

float distance(const TouchPoint& a, const TouchPoint& b)
{
    // 64 bits: coordinates from a misbehaving device must not overflow the squares.
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return float(std::sqrt(double(dx * dx + dy * dy)));
}

} // namespace

PinchScaleWidget::PinchScaleWidget(const Descriptor& d)
    : Widget(*d.widget)
    , m_getScale(d.getScale)
    , m_setScale(d.setScale)
    , m_minScale(d.minScale)
    , m_maxScale(d.maxScale)
{
}

void PinchScaleWidget::setScaleFunctions(GetScale getScale, SetScale setScale)
{
    m_getScale = std::move(getScale);
    m_setScale = std::move(setScale);
}

bool PinchScaleWidget::touch(const TouchPoint& point)
{
    if (point.finger != 0 && point.finger != 1)
        return false;
    const int f = point.finger;
    switch (point.phase) {
    case TouchPoint::Touch:
        m_startPoints[f] = m_currentPoints[f] = point;
        m_startDistance = distance(m_startPoints[0], m_startPoints[1]);
        break;
    case TouchPoint::Release:
        m_startPoints[f] = m_currentPoints[f] = point;
        break;
    case TouchPoint::Move:
        m_currentPoints[f] = point;
        break;
    default:
        break;
    }
    if (m_startPoints[0].phase != TouchPoint::Touch || m_startPoints[1].phase != TouchPoint::Touch ||
        m_currentPoints[0].phase == TouchPoint::Release || m_currentPoints[1].phase == TouchPoint::Release) {
        m_pinching = false;
        return false;
    }
    // Both fingers down on one pixel give no ratio: the pinch holds the gesture but scales
    // nothing until the fingers go down again apart.
    if (m_startDistance <= 0.0f)
        return true;
    applyScale(distance(m_currentPoints[0], m_currentPoints[1]) / m_startDistance);
    m_pinching = true;
    return true;
}

void PinchScaleWidget::applyScale(float ratio)
{
    if (!m_getScale || !m_setScale)
        return;
    if (!m_pinching) {
        m_baseScale = m_getScale();
        // A scale that is no number (a variable with no range of its own takes NaN) starts
        // from the smallest.
        if (!std::isfinite(m_baseScale))
            m_baseScale = m_minScale;
    }
    float value = ratio * m_baseScale;
    if (value < m_minScale)
        value = m_minScale;
    else if (value > m_maxScale)
        value = m_maxScale;
    m_setScale(value);
}

void PinchScaleWidget::setMinScale(float scale)
{
    m_minScale = scale;
    applyScale(1.0f);
}

void PinchScaleWidget::setMaxScale(float scale)
{
    m_maxScale = scale;
    applyScale(1.0f);
}

} // namespace Engine
