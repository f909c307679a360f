#include "IrisScale.h"

namespace Ui {

namespace {

constexpr int backgroundPriority = 12;

} // namespace

const Scale::Style IrisScale::style { 1.0f / 17, 13.0f / 17, 13.0f / 17, 0 };

IrisScale::IrisScale(AddonBase* addon, const Geometry& geometry, float value)
    : Item(addon, geometry), m_backgroundView(addon, backgroundPriority), m_marker(addon, m_backgroundView, 0),
      m_value(value, true),
      m_scale(addon, Geometry { { Pair(0, 0), true }, { Pair(0, 0), true } }, style, m_backgroundView)
{
    // Derived once: later moves of the strip do not move the scale.
    const Pair p = position;
    const Pair s = size;
    m_scale.size = Pair(s.first * scaleWidth, s.second);
    m_scale.position = Pair(p.first + s.first * markerColumn, p.second);
}

int IrisScale::markerY(const Pixels& strip) const
{
    const int m = int(float(strip.width) * markerColumn);
    return m_scale.valueToPixel(m_value) - m / 2;
}

void IrisScale::create()
{
    position.setDirty(false);
    size.setDirty(false);
    const Pixels strip = pixels();

    const bool visible = m_visible.take();
    const ViewDescription rect =
        rectangle(strip.x, strip.y, strip.width, strip.height, wireColor(m_background.take()), visible);
    m_backgroundView.create(0, rect);

    ViewDescription icon {};
    icon.visible = 1;
    icon.alpha = 255;
    icon.icon.resource = markerIcon;
    icon.icon.height = int(float(strip.width) * markerColumn);
    icon.x = 0;
    m_value.setDirty(false);
    icon.y = markerY(strip);
    m_marker.create(2, icon);

    m_scale.create();
    created = true;
}

void IrisScale::update()
{
    const Pixels strip = pixels();
    if (position.dirty()) {
        position.setDirty(false);
        m_backgroundView.setPosition(strip.x, strip.y);
    }
    bool resized = false;
    if (size.dirty()) {
        size.setDirty(false);
        resized = true;
        m_backgroundView.setSize(strip.width, strip.height);
        m_scale.position.setDirty(true);
        m_scale.size.setDirty(true);
    }
    if (m_visible.dirty())
        m_backgroundView.setVisible(m_visible.take());
    if (m_background.dirty()) {
        const Color color = m_background.take();
        m_backgroundView.setBackgroundColor(color.first, color.second);
    }
    if (m_value.dirty() || resized) {
        m_value.setDirty(false);
        m_marker.setPosition(0, markerY(strip));
    }
    m_scale.update();
}

void IrisScale::remove()
{
    m_backgroundView.remove();
    created = false;
}

} // namespace Ui
