/*
 * Converts viewport fractions to host pixels and fills in descriptions of plain rectangles.
 */
#include "UiItem.h"

namespace Ui {

int Layout::sVp_x = 0;
int Layout::sVp_y = 0;
int Layout::sVp_w = 1920;
int Layout::sVp_h = 1200;

Pixels toPixels(const Pair& position, const Pair& size)
{
    Pixels p;
    // Only positions get the viewport's origin added. At width 1920 and origin 0, 0.25 gives 480;
    // fractions of a pixel are cut off.
    p.x = Layout::sVp_x + scaleX(position.first);
    p.y = Layout::sVp_y + scaleY(position.second);
    p.width = scaleX(size.first);
    p.height = scaleY(size.second);
    return p;
}

ViewDescription rectangle(int x, int y, int width, int height, uint32_t color, bool visible)
{
    ViewDescription d {};
    d.visible = visible;
    d.alpha = 255;
    d.x = x;
    d.y = y;
    d.rect.bg_color = color;
    d.rect.width = width;
    d.rect.height = height;
    return d;
}

} // namespace Ui
