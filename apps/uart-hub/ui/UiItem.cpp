#include "UiItem.h"

namespace Ui {

int Layout::sVp_x = 0;
int Layout::sVp_y = 0;
int Layout::sVp_w = 1920;
int Layout::sVp_h = 1200;

Pixels toPixels(const Pair& position, const Pair& size)
{
    Pixels p;
    p.x = Layout::sVp_x + scaleX(position.first);
    p.y = Layout::sVp_y + scaleY(position.second);
    p.width = scaleX(size.first);
    p.height = scaleY(size.second);
    return p;
}

} // namespace Ui
