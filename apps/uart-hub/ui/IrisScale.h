#pragma once

// The iris strip: a marker column on the left pointing at the iris position, and a scale of
// iris marks on the right.

#include "Scale.h"
#include "UiItem.h"
#include "View.h"

namespace Ui {

class IrisScale : public Item {
public:
    IrisScale(AddonBase* addon, const Geometry& geometry, float value);

    void setValue(float value) { m_value = value; }
    void addItem(const Scale::ItemData& data) { m_scale.addItem(data); }
    void setItems(const Scale::ItemData* data, int count) { m_scale.setItems(data, count); }
    void clearItems() { m_scale.clearItems(); }
    void setVisible(bool visible) override { m_visible = visible; }
    void setAlpha(unsigned char alpha) override { setAlphaOf(m_background, alpha); }
    void setUiSize(UiSize size) override { m_scale.setUiSize(size); }
    void create() override;
    void update() override;
    void remove() override;

    const Scale& scale() const { return m_scale; }
    const View& marker() const { return m_marker; }

    static constexpr float markerColumn = 5.0f / 22;
    static constexpr float scaleWidth = 17.0f / 22;
    static constexpr int markerIcon = 2;
    static const Scale::Style style;

private:
    int markerY(const Pixels& strip) const;

    View m_backgroundView;
    View m_marker;
    Property<float> m_value;
    Property<Color> m_background { Color(0, 0), true };
    Property<bool> m_visible { true, true };
    Scale m_scale;
};

} // namespace Ui
