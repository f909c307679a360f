/*
 * Draws one image over the widget's background, with an optional outline, either as a nine-patch
 * or placed by alignment and offset and then perhaps repeated. The setters store a new value and
 * invalidate only when it differs, and drawContent reads the stored values. The image is held by
 * pointer, so it must outlive its use here.
 */
#include "widget-engine/Icon.h"

namespace Engine {

Icon::Icon(const Descriptor& d)
    : Widget(*d.widget)
    , m_image(d.image)
    , m_tile(d.tile)
    , m_ninePatch(d.ninePatch)
    , m_decoration(d.decoration)
{
}

void Icon::setImage(const Image* image)
{
    // Pointers are compared, not pixels, so editing the same image in place causes no redraw here.
    if (image == m_image)
        return;
    m_image = image;
    invalidate();
}

void Icon::setNinePatch(uint8_t ninePatch)
{
    if (ninePatch == m_ninePatch)
        return;
    m_ninePatch = ninePatch;
    invalidate();
}

void Icon::drawContent(Painter& painter, const Rect& rect)
{
    if (!m_image)
        return;
    Rect content = rect;
    drawBackground(painter, content);
    const int w = m_image->width;
    const int h = m_image->height;
    Rect placed { 0, 0, int16_t(w), int16_t(h) };
    painter.alignRect(placed, content);
    placed.x = int16_t(placed.x + contentOffsetX());
    placed.y = int16_t(placed.y + contentOffsetY());
    // The outline is drawn first so that the image lies on top of it.
    if (outlineRadius() != 0) {
        painter.background = outlineColor();
        painter.setColors(painter.foreground, painter.background);
        painter.drawImageOutline(m_image, 0, 0, placed, outlineRadius());
    }
    if (m_ninePatch) {
        painter.drawNinePatch(m_image, rect);
        return;
    }
    if (painter.watcher && !m_decoration) {
        const ImageColours shown = imageColours(*m_image, painter.foreground);
        watchIndicator(painter, placed, shown.main, shown.outline);
    }
    painter.drawImage(m_image, 0, 0, placed);
    // The loops below step by w and h, so a zero size could keep them running forever.
    if (!m_tile || w <= 0 || h <= 0)
        return;
    // Copies only in the row and the column of the aligned image.
    const auto copyAt = [&](int x, int y) {
        painter.drawImage(m_image, 0, 0, Rect { int16_t(x), int16_t(y), int16_t(w), int16_t(h) });
    };
    const int left = content.x, right = content.x + content.width;
    const int top = content.y, bottom = content.y + content.height;
    // With content from 0 to 100, w 30 and placed.x 35, copies land at 5 and -25, then at 65 and
    // 95.
    for (int x = placed.x - w; x + w > left; x -= w)
        copyAt(x, placed.y);
    for (int x = placed.x + w; x < right; x += w)
        copyAt(x, placed.y);
    for (int y = placed.y - h; y + h > top; y -= h)
        copyAt(placed.x, y);
    for (int y = placed.y + h; y < bottom; y += h)
        copyAt(placed.x, y);
}

} // namespace Engine
