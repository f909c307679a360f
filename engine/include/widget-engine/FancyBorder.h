#pragma once

// A frame cut from a small alpha-mask image of 3 x 3 cells: the corners drawn as they are,
// the edges stretched along the widget's sides, in the border's colour.

#include "widget-engine/Border.h"

namespace Engine {

class FancyBorder : public Border {
public:
    explicit FancyBorder(const Image* image, Color color = 0);

    void draw(Painter& painter, const Rect& rect) override;
    // One cell: a third of the image's width.
    int width() const override { return m_image ? m_image->width / 3 : 0; }
    const char* typeName() const override { return "FancyBorder"; }

    const Image* image() const { return m_image; }
    void setImage(const Image* image);

private:
    const Image* m_image;
};

} // namespace Engine
