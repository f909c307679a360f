#include "FocusScale.h"

#include <cmath>

namespace Ui {

namespace {

constexpr int priority = 20;
constexpr uint32_t lineColor = 0xFFFFFF80u;

} // namespace

const Scale::Style FocusScale::style { 11.0f / 28, 45.0f / 56, 5.0f / 56, 1 };

FocusScale::FocusScale(AddonBase* addon, const Geometry& geometry, const DoF& dof)
    : Item(addon, geometry), m_frame(addon, priority), m_centreLine(addon, m_frame, priority),
      m_band(addon, m_frame, priority), m_dof(dof, true),
      m_scale(addon, Geometry { { Pair(0, 0), true }, { Pair(0, 0), true } }, style, m_frame)
{
}

void FocusScale::sizeScale()
{
    const Pair s = size;
    m_scale.size = Pair(s.first * scaleWidth, s.second * m_magnification.get());
}

void FocusScale::placeScale()
{
    m_scale.position = Pair(0, 0.5f - m_scale.valueToFraction(m_dof.get().focus) * m_magnification.get());
}

FocusScale::Band FocusScale::band(const Pixels& frame) const
{
    const float m = m_magnification;
    const float fw = float(frame.width);
    const float fh = float(frame.height);
    const DoF& d = m_dof;
    // The band runs from whichever limit lies higher on the strip: on a lens whose distance
    // grows along the scale that is the near one, and a size is never negative.
    const float far = m_scale.valueToFraction(d.far);
    const float near = m_scale.valueToFraction(d.near);
    const float top = std::fmin(far, near);
    Band b;
    b.x = int(std::floor(fw * scaleWidth));
    b.width = int(std::ceil(fw * bandWidth));
    b.height = int(std::fabs(near - far) * m * fh);
    b.y = frame.height / 2 - int((m_scale.valueToFraction(d.focus) - top) * m * fh);
    return b;
}

void FocusScale::create()
{
    position.setDirty(false);
    size.setDirty(false);
    const Pixels frame = pixels();
    sizeScale();
    m_magnification.setDirty(false);
    placeScale();
    m_dof.setDirty(false);

    m_frame.create(0, rectangle(frame.x, frame.y, frame.width, frame.height, wireColor(m_background.take()),
                             m_visible.take()));
    m_centreLine.create(0, rectangle(0, frame.height / 2, frame.width, centreLineHeight, lineColor, true));
    const Band b = band(frame);
    m_band.create(0, rectangle(b.x, b.y, b.width, b.height, lineColor, true));
    m_scale.create();
    created = true;
}

void FocusScale::update()
{
    const Pixels frame = pixels();
    const bool moved = position.dirty();
    const bool resized = size.dirty();
    const bool magnified = m_magnification.dirty();
    position.setDirty(false);
    size.setDirty(false);
    m_magnification.setDirty(false);
    if (moved)
        m_frame.setPosition(frame.x, frame.y);
    if (resized) {
        m_frame.setSize(frame.width, frame.height);
        m_centreLine.setPosition(0, frame.height / 2);
        m_scale.position.setDirty(true);
        m_scale.size.setDirty(true);
    }
    if (m_visible.dirty())
        m_frame.setVisible(m_visible.take());
    if (m_background.dirty()) {
        const Color color = m_background.take();
        m_frame.setBackgroundColor(color.first, color.second);
    }
    if (magnified)
        sizeScale();
    if (m_dof.dirty() || resized || magnified) {
        m_dof.setDirty(false);
        const Band b = band(frame);
        m_band.setSize(b.width, b.height);
        m_band.setPosition(b.x, b.y);
        placeScale();
    }
    m_scale.update();
}

void FocusScale::remove()
{
    m_frame.remove();
    created = false;
}

} // namespace Ui
