/*
 * Stores the border's colour and has the owning widget, if any, invalidated.
 */
#include "widget-engine/Border.h"

#include "widget-engine/Widget.h"

namespace Engine {

void Border::setColor(Color color)
{
    m_color = color;
    invalidate();
}

void Border::invalidate()
{
    if (m_owner)
        m_owner->invalidate(false);
}

} // namespace Engine
