#pragma once

// An invisible widget that turns a two-finger pinch inside its rectangle into a scale factor,
// read and written through two functions and kept between two bounds.

#include "widget-engine/Widget.h"

#include <functional>

namespace Engine {

class PinchScaleWidget : public Widget {
public:
    using GetScale = std::function<float()>;
    using SetScale = std::function<void(float)>;

    // Filled by the generated page modules; the functions at start-up.
    struct Descriptor {
        const Widget::Descriptor* widget;
        GetScale getScale;
        SetScale setScale;
        float minScale;
        float maxScale;
    };

    PinchScaleWidget() = default;
    explicit PinchScaleWidget(const Descriptor& descriptor);

    const char* name() const override { return nameOr("PinchScaleWidget"); }
    bool acceptsTouch() const override { return true; }
    // True while both fingers are down: the widget then holds the gesture.
    bool touch(const TouchPoint& point) override;
    void drawContent(Painter&, const Rect&) override {}

    // Writes ratio x the scale read at the start of the pinch, within the bounds.
    void applyScale(float ratio);
    // Each bound applies to the current scale at once.
    void setMinScale(float scale);
    void setMaxScale(float scale);
    void setScaleFunctions(GetScale getScale, SetScale setScale);

    float minScale() const { return m_minScale; }
    float maxScale() const { return m_maxScale; }
    float baseScale() const { return m_baseScale; }
    bool isPinching() const { return m_pinching; }

private:
    GetScale m_getScale;
    SetScale m_setScale;
    float m_minScale { 0.0f };
    float m_maxScale { 0.0f };
    float m_baseScale { 1.0f };
    TouchPoint m_startPoints[2] { { 0, 0, TouchPoint::Release, 0 }, { 0, 0, TouchPoint::Release, 1 } };
    TouchPoint m_currentPoints[2] { { 0, 0, TouchPoint::Release, 0 }, { 0, 0, TouchPoint::Release, 1 } };
    float m_startDistance { 0.0f };
    bool m_pinching { false };
};

} // namespace Engine
