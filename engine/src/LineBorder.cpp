/*
 * Draws a frame of four filled strips inside a rectangle, borrowing the painter's background for
 * the border colour and putting it back afterwards.
 */
#include "widget-engine/LineBorder.h"

#include "widget-engine/Trace.h"

namespace Engine {

void LineBorder::draw(Painter& painter, const Rect& rect)
{
    Trace::instance().borderDrawBegin(typeName(), color(), m_lineWidth);
    const Color saved = painter.background;
    painter.background = color();
    painter.setColors(painter.foreground, painter.background);
    const int x = rect.x, y = rect.y, w = rect.width, h = rect.height, line = m_lineWidth;
    auto strip = [&](int left, int top, int width, int height) {
        painter.fillRect(Rect { int16_t(left), int16_t(top), int16_t(width), int16_t(height) });
    };
    // The sides overlap the top and bottom strips, so a half-transparent colour shows
    // darker corners.
    strip(x, y, w, line);
    // In a rectangle 50 high with a line of 2, this strip starts 48 down, so the border stays
    // inside.
    strip(x, y + h - line, w, line);
    strip(x, y, line, h);
    strip(x + w - line, y, line, h);
    painter.background = saved;
    painter.setColors(painter.foreground, painter.background);
    Trace::instance().borderDrawEnd(typeName());
}

} // namespace Engine
