#include "widget-engine/FancyBorder.h"

#include "widget-engine/Glue.h"
#include "widget-engine/Trace.h"

namespace Engine {
namespace {

// The cells are a third of the image each way; other sizes still draw, with cells cut short.
void checkImage(const Image* image)
{
    if (image && (image->width % 3 != 0 || image->height % 3 != 0))
        ENGINE_LOG(Error, "Fancy border image width (%i) and/or height (%i) are not a multiple of 3.", image->width,
                   image->height);
}

} // namespace

FancyBorder::FancyBorder(const Image* image, Color color)
    : Border(color)
    , m_image(image)
{
    checkImage(image);
}

void FancyBorder::setImage(const Image* image)
{
    checkImage(image);
    m_image = image;
    invalidate();
}

void FancyBorder::draw(Painter& painter, const Rect& rect)
{
    Trace::instance().borderDrawBegin(typeName(), color(), width());
    if (m_image) {
        const Painter::Style saved { painter.wrap,       painter.hAlign,     painter.vAlign,
                                     painter.foreground, painter.background, painter.elide };
        // The mask takes the foreground colour.
        painter.foreground = color();
        painter.setColors(painter.foreground, painter.background);
        painter.drawNinePatch(m_image, rect);
        painter.setStyle(saved);
    }
    Trace::instance().borderDrawEnd(typeName());
}

} // namespace Engine
