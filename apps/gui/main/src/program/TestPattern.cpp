#include "TestPattern.h"

#include "widget-engine/Painter.h"

#include <iterator>

namespace {

void fillWith(Engine::Painter& painter, const Engine::Rect& rect, Engine::Color colour)
{
    painter.background = colour;
    painter.fill(rect, false);
}

// Line i of n at level 255 * i / n in the grey, red, green and blue quarters of the width.
void drawBars(Engine::Painter& painter)
{
    const int lines = painter.height();
    const int quarter = painter.width() / 4;
    for (int i = 0; i < lines; ++i) {
        const uint32_t level = uint32_t(255 * i / lines);
        const Engine::Color colours[4] = { level << 16 | level << 8 | level, level << 16, level << 8, level };
        for (int k = 0; k < 4; ++k)
            fillWith(painter, Engine::Rect { int16_t(k * quarter), int16_t(i), int16_t(quarter), 1 }, colours[k]);
    }
}

} // namespace

void drawTestPattern(Engine::Painter& painter, gen::DisplayTest pattern)
{
    // Red, Green, Blue, White and Black, in the order of their values 1 to 5.
    static constexpr Engine::Color fills[] = { 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000 };
    painter.resetClip();
    const Engine::Rect whole { 0, 0, int16_t(painter.width()), int16_t(painter.height()) };
    const auto value = uint32_t(pattern);
    if (value >= 1 && value <= std::size(fills))
        fillWith(painter, whole, fills[value - 1]);
    else if (pattern == gen::DisplayTest::Bars)
        drawBars(painter);
    else
        painter.fill(whole, false);
}
