#pragma once

// A value between a minimum and a maximum, shown as a bar cut to the value or as a marker
// moved along the track, filled in the foreground colour or drawn from an image.

#include "widget-engine/Widget.h"

namespace Engine {

class Level : public Widget {
public:
    enum Direction : int32_t { RightToLeft = 0, LeftToRight = 1, BottomUp = 2, TopDown = 3 };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const Widget::Descriptor* widget;
        int32_t direction;
        int32_t markerMode; // 0: bar; otherwise a marker of markerSize pixels
        int32_t markerSize;
        float steps; // 0: continuous
        const Image* image;
        float value;
        float minimum;
        float maximum;
    };

    explicit Level(const Descriptor& descriptor);

    const char* name() const override { return nameOr("Level"); }
    void drawContent(Painter& painter, const Rect& rect) override;

    // Clamped into [minimum, maximum]; a value that is no number shows as the minimum.
    void setValue(float value);
    void setValue(int value) { setValue(float(value)); }
    void setMinimum(float minimum);
    void setMaximum(float maximum);

    float value() const { return m_value; }
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }
    // The value as shown: rounded down to whole steps.
    float shownValue() const;

private:
    float clamped(float value) const;
    // Cuts or places rect along the axis by part of range; gives the length removed at the
    // start (bar mode).
    int shape(Rect& rect, float part, float range) const;

    int32_t m_direction;
    float m_steps;
    int32_t m_markerMode;
    int32_t m_markerSize;
    const Image* m_image;
    float m_value;
    float m_minimum;
    float m_maximum;
};

} // namespace Engine
