#pragma once

// An image widget: aligned in its content, optionally with a halo, as a nine-patch over the
// whole widget, or tiled along its row and column.

#include "widget-engine/Widget.h"

namespace Engine {

class Icon final : public Widget {
public:
    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const Widget::Descriptor* widget;
        const Image* image;
        uint8_t tile;
        uint8_t ninePatch;
        // Only shapes the screen (a notch, a corner): it shows no state, so its contrast
        // with its ground is not held to that of an indicator.
        uint8_t decoration;
    };

    explicit Icon(const Descriptor& descriptor);

    const char* name() const override { return nameOr("Icon"); }
    // Without an image nothing is drawn, not even the background.
    void drawContent(Painter& painter, const Rect& rect) override;

    void setImage(const Image* image);
    const Image* image() const { return m_image; }
    uint8_t isNinePatch() const { return m_ninePatch; }
    void setNinePatch(uint8_t ninePatch);
    uint8_t tile() const { return m_tile; }
    bool isDecoration() const { return m_decoration != 0; }

private:
    const Image* m_image;
    uint8_t m_tile;
    uint8_t m_ninePatch;
    uint8_t m_decoration;
};

} // namespace Engine
