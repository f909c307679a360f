#include "FocusAssist.h"

#include "TextMetrics.h"

namespace Ui {

namespace {

constexpr int margin = 20;
constexpr int frameExtra = 160;
constexpr int markWidth = 20;
constexpr int markHeight = 3;
constexpr int arrowHeight = 20;
constexpr int labelGap = 10;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t bandColor = 0x70FFFF80u;
constexpr uint32_t markColor = 0xFFFFFF80u;

int labelFontSize(UiSize size)
{
    switch (size) {
    case UiSizeSmall:
        return 36;
    case UiSizeLarge:
        return 70;
    default:
        return 48;
    }
}

ViewDescription icon(int x, int y, int resource, bool visible)
{
    ViewDescription d {};
    d.visible = visible;
    d.alpha = 255;
    d.x = x;
    d.y = y;
    d.icon.resource = resource;
    d.icon.height = arrowHeight;
    return d;
}

} // namespace

FocusAssist* FocusAssist::s_selected = nullptr;

FocusAssist::FocusAssist(AddonBase* addon, FocusScale* focusScale)
    : Item(addon, Geometry { { Pair(0, 0), true }, { Pair(0, 0), true } }), m_focusScale(focusScale),
      m_frame(addon, 18),
      m_touchArea(
          addon, [this](addon_api_touch_type type, int sx, int sy, int cx, int cy) { onTouch(type, sx, sy, cx, cy); },
          m_frame, 18),
      m_label(addon, m_frame, 22), m_centreTick(addon, m_touchArea, 18), m_band(addon, m_touchArea, 26),
      m_focusMark(addon, m_touchArea, 26), m_upArrow(addon, m_frame, 26), m_downArrow(addon, m_frame, 26)
{
}

FocusAssist::~FocusAssist()
{
    if (s_selected == this)
        s_selected = nullptr;
}

void FocusAssist::setPosition(float cx, float cy)
{
    const Pair s = size;
    position = Pair(cx - s.first * 0.5f, cy - s.second * 0.5f);
}

void FocusAssist::setSize(float side)
{
    const Pair p = position;
    const Pair s = size;
    const float width = float(Layout::sVp_h) * side / float(Layout::sVp_w);
    size = Pair(width, side);
    position = Pair(p.first + s.first * 0.5f - width * 0.5f, p.second + s.second * 0.5f - side * 0.5f);
}

void FocusAssist::setDistance(std::string_view text, float value)
{
    m_distance = value;
    m_distanceText = std::string(text);
}

void FocusAssist::onTouch(addon_api_touch_type type, int, int, int, int)
{
    if (type != 1)
        return;
    if (m_selection) {
        m_selection = false;
        s_selected = nullptr;
    } else {
        m_selection = true;
        if (s_selected)
            s_selected->setSelected(false);
        s_selected = this;
    }
    m_selection.setDirty(true);
}

void FocusAssist::setSelected(bool selected)
{
    m_selection = selected;
    s_selected = nullptr;
}

FocusAssist::Marks FocusAssist::marks(const Pixels& area) const
{
    const float c = float(area.height) * 0.5f;
    const float s = float(m_focusScale->scaleSpan());
    const float d = m_distance;
    const DoF& dof = m_dof;
    Marks m;
    m.p = int(c + s * (dof.focus - d));
    m.bandY = int(c + s * (dof.far - d));
    m.bandHeight = int(s * (dof.near - dof.far));
    return m;
}

void FocusAssist::placeArrows(const Pixels& area, int p)
{
    const float c = float(area.height) * 0.5f;
    const float s = float(m_focusScale->scaleSpan());
    const float d = m_distance;
    const float span = float(area.width - markWidth);
    const float top = c - s * d;
    if (top != 0)
        m_upX = int(span * (1 - float(p) / top));
    const float bottom = c + s * (1 - d) - float(area.height);
    if (bottom != 0)
        m_downX = int(span * (1 - float(p - area.height) / bottom));
}

ViewDescription FocusAssist::labelDescription(const Pixels& area)
{
    const int fontSize = labelFontSize(m_size.take());
    const int offset = 6 * fontSize / 5;
    TextExtents extents;
    measureText(1, fontSize, m_distanceText.take().c_str(), &extents);
    ViewDescription d {};
    d.visible = 1;
    d.alpha = 255;
    d.x = area.width + labelGap;
    d.y = (area.height - extents.height) / 2 - (extents.y_bearing + offset) + margin;
    copyViewText(d.text.text, m_distanceText.get());
    d.text.font = 1;
    d.text.size = fontSize;
    d.text.text_color = green;
    return d;
}

void FocusAssist::create()
{
    position.setDirty(false);
    size.setDirty(false);
    const Pixels area = pixels();
    const Marks m = marks(area);
    m_dof.setDirty(false);
    m_distance.setDirty(false);
    const ViewDescription label = labelDescription(area);
    placeArrows(area, m.p);

    m_frame.create(0, rectangle(area.x, area.y - margin, area.width + frameExtra, area.height + 2 * margin,
                                wireColor(m_background.take()), m_visible.take()));
    ViewDescription touch = rectangle(0, margin, area.width, area.height, 0, true);
    touch.touch_enabled = 1;
    touch.rect.border_w = 1;
    touch.rect.border_color = m_selection.take() ? red : green;
    m_touchArea.create(0, touch);
    m_upArrow.create(2, icon(m_upX, 0, upArrowIcon, m.p <= 0));
    m_downArrow.create(2, icon(m_downX, area.height + margin, downArrowIcon, m.p >= area.height));
    m_label.create(1, label);
    m_centreTick.create(0, rectangle(area.width - markWidth, area.height / 2, markWidth, markHeight, green, true));
    m_band.create(0, rectangle(area.width - markWidth, m.bandY, markWidth, m.bandHeight, bandColor, true));
    m_focusMark.create(0, rectangle(area.width - markWidth, m.p, markWidth, markHeight, markColor, true));
    created = true;
}

void FocusAssist::update()
{
    const Pixels area = pixels();
    const bool moved = position.dirty();
    const bool resized = size.dirty();
    const bool distance = m_distance.dirty();
    const bool magnified = m_magnification.dirty();
    m_magnification.setDirty(false);
    if (resized) {
        size.setDirty(false);
        m_frame.setSize(area.width + frameExtra, area.height + 2 * margin);
        m_touchArea.setSize(area.width, area.height);
    }
    if (moved) {
        position.setDirty(false);
        m_frame.setPosition(area.x, area.y - margin);
    }
    if (m_size.dirty()) {
        const ViewDescription label = labelDescription(area);
        m_label.remove();
        m_label.create(1, label);
    }
    if (m_visible.dirty())
        m_frame.setVisible(m_visible.take());
    if (m_background.dirty()) {
        const Color color = m_background.take();
        m_frame.setBackgroundColor(color.first, color.second);
    }
    if (m_selection.dirty()) {
        if (m_selection.take())
            m_touchArea.setBorderColor(0xFF0000, 255);
        else
            m_touchArea.setBorderColor(0x00FF00, 255);
    }
    if (m_distanceText.dirty())
        m_label.setText(m_distanceText.take());
    if (m_dof.dirty() || moved || resized || distance || magnified) {
        m_dof.setDirty(false);
        m_distance.setDirty(false);
        const Marks m = marks(area);
        m_focusMark.setPosition(area.width - markWidth, m.p);
        m_band.setSize(markWidth, m.bandHeight);
        m_band.setPosition(area.width - markWidth, m.bandY);
        m_upArrow.setVisible(m.p <= 0);
        m_downArrow.setVisible(m.p >= area.height);
        placeArrows(area, m.p);
        if (m.p <= 0)
            m_upArrow.setPosition(m_upX, 0);
        else if (m.p >= area.height)
            m_downArrow.setPosition(m_downX, area.height + margin);
    }
}

void FocusAssist::remove()
{
    m_frame.remove();
    created = false;
}

} // namespace Ui
