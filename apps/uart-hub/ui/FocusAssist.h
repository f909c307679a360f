#pragma once

// A focus assist window: a section of the focus scale centred on a measured distance, with the
// distance as a green centre tick, the focus position as a mark, the depth of field as a band,
// arrows above or below when the focus lies outside, and the distance as text beside it. A
// touch selects or deselects it; at most one assist is selected.

#include "FocusScale.h"
#include "UiItem.h"
#include "View.h"

#include <string>
#include <string_view>

namespace Ui {

class FocusAssist : public Item {
public:
    FocusAssist(AddonBase* addon, FocusScale* focusScale);
    ~FocusAssist() override;

    void setPosition(float cx, float cy);
    void setSize(float side);
    void setDistance(std::string_view text, float value);
    void setDoF(const DoF& dof) { m_dof = dof; }
    void setMagnification(float magnification) { m_magnification = magnification; }
    void setVisible(bool visible) override { m_visible = visible; }
    void setAlpha(unsigned char alpha) override { setAlphaOf(m_background, alpha); }
    void setUiSize(UiSize size) override { m_size = size; }
    void onTouch(addon_api_touch_type type, int startX, int startY, int curX, int curY);
    void setSelected(bool selected);
    static FocusAssist* selected() { return s_selected; }

    void create() override;
    void update() override;
    void remove() override;

    bool isSelected() const { return m_selection; }
    const View& frame() const { return m_frame; }
    const View& touchArea() const { return m_touchArea; }
    const View& label() const { return m_label; }
    const View& centreTick() const { return m_centreTick; }
    const View& band() const { return m_band; }
    const View& focusMark() const { return m_focusMark; }
    const View& upArrow() const { return m_upArrow; }
    const View& downArrow() const { return m_downArrow; }

    static constexpr int upArrowIcon = 4;
    static constexpr int downArrowIcon = 5;

private:
    struct Marks {
        int p;
        int bandY, bandHeight;
    };
    Marks marks(const Pixels& area) const;
    // Recomputes the arrows' columns where their denominators allow.
    void placeArrows(const Pixels& area, int p);
    ViewDescription labelDescription(const Pixels& area);

    static FocusAssist* s_selected;

    FocusScale* m_focusScale;
    View m_frame;
    View m_touchArea;
    View m_label;
    View m_centreTick;
    View m_band;
    View m_focusMark;
    View m_upArrow;
    View m_downArrow;
    Property<Color> m_background { Color(0, 0), true };
    Property<bool> m_visible { true, true };
    Property<bool> m_selection { false, true };
    Property<DoF> m_dof;
    Property<float> m_distance;
    Property<std::string> m_distanceText;
    Property<float> m_magnification { 1.0f, true };
    Property<UiSize> m_size { UiSizeMedium, true };
    // The arrows' last columns: kept where a column cannot be computed.
    int m_upX = 0;
    int m_downX = 0;
};

} // namespace Ui
