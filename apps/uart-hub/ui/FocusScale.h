#pragma once

// The focus strip: the marks of the focus scale move past a fixed centre line so that the
// focus position stands at the middle, with a band beside them over the depth of field; a
// magnification stretches the scale about the focus position.

#include "Scale.h"
#include "UiItem.h"
#include "View.h"

namespace Ui {

class FocusScale : public Item {
public:
    FocusScale(AddonBase* addon, const Geometry& geometry, const DoF& dof);

    void setDoF(const DoF& dof) { m_dof = dof; }
    void setMagnification(float magnification) { m_magnification = magnification; }
    const DoF& dof() const { return m_dof; }
    float magnification() const { return m_magnification; }
    void addItem(const Scale::ItemData& data) { m_scale.addItem(data); }
    void setItems(const Scale::ItemData* data, int count) { m_scale.setItems(data, count); }
    void clearItems() { m_scale.clearItems(); }
    // Pixels between values 0 and 1 on the scale as currently sized.
    int scaleSpan() const { return m_scale.valueToPixel(1.0f) - m_scale.valueToPixel(0.0f); }
    void setVisible(bool visible) override { m_visible = visible; }
    void setAlpha(unsigned char alpha) override { setAlphaOf(m_background, alpha); }
    void setUiSize(UiSize size) override { m_scale.setUiSize(size); }
    void create() override;
    void update() override;
    void remove() override;

    const Scale& scale() const { return m_scale; }
    const View& frame() const { return m_frame; }
    const View& centreLine() const { return m_centreLine; }
    const View& band() const { return m_band; }

    static constexpr float scaleWidth = 28.0f / 33;
    static constexpr float bandWidth = 5.0f / 33;
    static constexpr int centreLineHeight = 6;
    static const Scale::Style style;

private:
    struct Band {
        int x, y, width, height;
    };
    Band band(const Pixels& frame) const;
    void sizeScale();
    void placeScale();

    View m_frame;
    View m_centreLine;
    View m_band;
    Property<DoF> m_dof;
    Property<Color> m_background { Color(0, 0), true };
    Property<bool> m_visible { true, true };
    Property<float> m_magnification { 1.0f, true };
    Scale m_scale;
};

} // namespace Ui
