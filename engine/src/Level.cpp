/*
 * Shows a number between two limits as a bar that grows or a marker that travels, drawn as a plain
 * rectangle or from an image. The setters clamp the value; drawing rounds it down to a whole step,
 * turns it into a part of the range and has shape cut or move the rectangle to match. With a range
 * that is zero or not finite, the rectangle stays unshaped.
 */
#include "widget-engine/Level.h"

#include <cmath>

namespace Engine {

Level::Level(const Descriptor& d)
    : Widget(*d.widget)
    , m_direction(d.direction)
    , m_steps(d.steps)
    , m_markerMode(d.markerMode)
    , m_markerSize(d.markerSize)
    , m_image(d.image)
    , m_value(d.value)
    , m_minimum(d.minimum)
    , m_maximum(d.maximum)
{
}

float Level::clamped(float value) const
{
    // NaN compares false with both limits, so it needs a test of its own; it becomes the minimum.
    if (std::isnan(value) || value < m_minimum)
        return m_minimum;
    if (value > m_maximum)
        return m_maximum;
    return value;
}

void Level::setValue(float value)
{
    invalidate();
    m_value = clamped(value);
}

void Level::setMinimum(float minimum)
{
    invalidate();
    m_minimum = minimum;
    invalidate();
    // Raising the minimum to 20 lifts a value of 5 to 20, and lowering it again does not bring the
    // 5 back.
    m_value = clamped(m_value);
}

void Level::setMaximum(float maximum)
{
    invalidate();
    m_maximum = maximum;
    invalidate();
    m_value = clamped(m_value);
}

float Level::shownValue() const
{
    if (m_steps == 0)
        return m_value;
    const float step = (m_maximum - m_minimum) / m_steps;
    if (step == 0 || !std::isfinite(step))
        return m_value;
    // With limits 0 and 100 and 4 steps, a step is 25 and a value of 60 shows as 50.
    return step * std::floor(m_value / step);
}

// part is the shown value above the minimum, already within 0..range.
int Level::shape(Rect& rect, float part, float range) const
{
    if (m_direction < RightToLeft || m_direction > TopDown)
        return 0;
    const bool horizontal = m_direction == RightToLeft || m_direction == LeftToRight;
    const bool fromEnd = m_direction == RightToLeft || m_direction == BottomUp;
    int16_t& position = horizontal ? rect.x : rect.y;
    int16_t& length = horizontal ? rect.width : rect.height;
    const int old = length;
    if (!m_markerMode) {
        // A length of 200 at part 30 of range 120 keeps 50; filled from the end, the start moves
        // by 150.
        const int kept = int(float(old) * part / range);
        const int removed = fromEnd ? old - kept : 0;
        position = int16_t(position + removed);
        length = int16_t(kept);
        return removed;
    }
    // The marker's own size is taken off the way, so at full range it ends flush with the far
    // edge.
    const int offset = int(float(old - m_markerSize) * part / range);
    position = int16_t(fromEnd ? position + old - m_markerSize - offset : position + offset);
    length = int16_t(m_markerSize);
    return 0;
}

void Level::drawContent(Painter& painter, const Rect& rect)
{
    Rect content = rect;
    drawBackground(painter, content);
    const float range = m_maximum - m_minimum;
    const bool shaped = range != 0 && std::isfinite(range);
    // A shown value below the minimum (whole steps counted from zero) draws no bar rather
    // than a negative one.
    float part = shownValue() - m_minimum;
    part = std::isnan(part) ? 0.0f : std::fmin(range, std::fmax(0.0f, part));
    const bool horizontal = m_direction == RightToLeft || m_direction == LeftToRight;

    if (!m_image) {
        Rect area = content;
        if (shaped)
            shape(area, part, range);
        painter.background = currentForeground();
        painter.setColors(painter.foreground, painter.background);
        watchIndicator(painter, area, painter.background);
        painter.fillRect(area);
        return;
    }
    const ImageColours shown = painter.watcher ? imageColours(*m_image, painter.foreground) : ImageColours {};
    Rect aligned { 0, 0, int16_t(m_image->width), int16_t(m_image->height) };
    painter.alignRect(aligned, content);
    if (!m_markerMode) {
        const int removed = shaped ? shape(aligned, part, range) : 0;
        watchIndicator(painter, aligned, shown.main, shown.outline);
        painter.drawImage(m_image, horizontal ? removed : 0, horizontal ? 0 : removed, aligned);
        return;
    }
    // The marker travels over the whole content; only its place across that direction comes from
    // the aligned image.
    Rect marker = content;
    if (shaped)
        shape(marker, part, range);
    if (horizontal)
        marker.y = aligned.y;
    else
        marker.x = aligned.x;
    watchIndicator(painter, marker, shown.main, shown.outline);
    painter.drawImage(m_image, 0, 0, marker);
}

} // namespace Engine
