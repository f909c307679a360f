#pragma once

// A plain frame of lineWidth pixels in the border's colour, blended by its alpha.

#include "widget-engine/Border.h"

namespace Engine {

class LineBorder : public Border {
public:
    // reserved is kept for the page data's sake and not used in drawing.
    LineBorder(int32_t reserved, int32_t lineWidth, Color color)
        : Border(color)
        , m_reserved(reserved)
        , m_lineWidth(lineWidth)
    {
    }

    void draw(Painter& painter, const Rect& rect) override;
    int width() const override { return m_lineWidth; }
    const char* typeName() const override { return "LineBorder"; }

    int32_t reserved() const { return m_reserved; }

private:
    int32_t m_reserved;
    int32_t m_lineWidth;
};

} // namespace Engine
