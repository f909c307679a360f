#include "HomeScreenLayout.h"

#include "DisplayLayout.h"

#include "gen/Blocks.h"
#include "guivars/GuiVar.h"

#include "widget-engine/Label.h"
#include "widget-engine/Painter.h"
#include "widget-engine/Widget.h"

#include <algorithm>

namespace {

constexpr int screenWidth = 240;
constexpr int cellWidth = 80;
constexpr int rightColumn = 160;

// One row of the column table: widths and x positions upright and upside down.
struct Placement {
    bool narrowShown;
    bool wideShown;
    int16_t mainWidth;
    int16_t upright[3]; // narrow, main, wide
    int16_t rotated[3];
};

constexpr Placement normalScreen { true, true, 128, { 0, 44, 172 }, { 196, 68, 0 } };
constexpr Placement simpleByKnob { false, true, 172, { 0, 0, 172 }, { 240, 68, 0 } };
constexpr Placement simpleBySliderOrPad { true, false, 196, { 0, 44, 240 }, { 196, 0, 0 } };
constexpr Placement simpleWithoutAxis { false, false, 240, { 0, 0, 240 }, { 240, 0, 0 } };

const Placement& placementOf(const gen::MemPersistent& persistent)
{
    if (!persistent.SimpleQXW)
        return normalScreen;
    if (isAssignedToAxis(persistent.KnobAssignment))
        return simpleByKnob;
    if (isAssignedToAxis(persistent.SliderAssignment) || isAssignedToAxis(persistent.ForcePadAssignment))
        return simpleBySliderOrPad;
    return simpleWithoutAxis;
}

bool shown(const Engine::Widget* widget) { return widget && widget->hasFlag(Engine::Object::Visible); }

// The label's text on one line in its own font, as wide as it draws without a limit. The
// painter's text state is the caller's: it is put back.
int textWidth(Engine::Painter& painter, const Engine::Label& label)
{
    Engine::Font* const font = painter.font;
    const uint8_t wrap = painter.wrap;
    const int32_t elide = painter.elide;
    painter.font = label.currentFont();
    painter.wrap = 0;
    painter.elide = 0;
    int16_t width = 0;
    painter.measureText(label.text(), Engine::Rect { 0, 0, int16_t(screenWidth), label.height() }, &width, nullptr);
    painter.font = font;
    painter.wrap = wrap;
    painter.elide = elide;
    return width;
}

int widestShownGroup(const AxisLabel& axis)
{
    int widest = 0;
    for (const Engine::Widget* group : axis.groups)
        if (shown(group))
            widest = std::max(widest, int(group->width()));
    return widest;
}

void placeGroups(const AxisLabel& axis, int x)
{
    for (Engine::Widget* group : axis.groups)
        if (group)
            group->setX(int16_t(x));
}

void placeInCell(Engine::Painter& painter, const AxisLabel& axis, int32_t column)
{
    Engine::Label* label = axis.label;
    if (!shown(label))
        return;
    // The text and the icons share the cell. A caption wider than the room the icons leave
    // gives up its margins (its text a pixel off the cell's edge, up to the icons' own padding)
    // and, still too wide, is drawn in a smaller font to fit.
    const int widest = widestShownGroup(axis);
    const int margin = label->innerMargin();
    const int room = cellWidth - widest;
    const int w = textWidth(painter, *label) + 2 * margin;
    if (w > room) {
        label->setHorizontalAlignment(Engine::Painter::Start);
        label->setX(int16_t(1 - margin));
        label->setWidth(int16_t(room - 1 + 2 * margin));
        placeGroups(axis, room);
        return;
    }
    // A narrower label, left so by a longer text, would cut this one.
    if (label->width() < w)
        label->setWidth(int16_t(w));
    if (column == 0) {
        label->setHorizontalAlignment(Engine::Painter::Start);
        label->setX(0);
        placeGroups(axis, w);
    } else if (column == rightColumn) {
        label->setHorizontalAlignment(Engine::Painter::End);
        label->setX(int16_t(room - label->width()));
        if (widest != 0)
            placeGroups(axis, room);
    } else {
        label->setHorizontalAlignment(Engine::Painter::Start);
        const int x = (room - w) / 2;
        label->setX(int16_t(x));
        placeGroups(axis, w + x);
    }
}

Engine::Painter::Align alignmentOf(int32_t column)
{
    if (column == 0)
        return Engine::Painter::Start;
    if (column == rightColumn)
        return Engine::Painter::End;
    return Engine::Painter::Centre;
}

} // namespace

HomeScreenLayout::HomeScreenLayout(Engine::Widget& narrow, Engine::Widget& main, Engine::Widget& wide,
                                   Engine::Widget& shifted)
    : m_narrow(narrow)
    , m_main(main)
    , m_wide(wide)
    , m_shifted(shifted)
{
}

void HomeScreenLayout::update(const gen::BlockSet& blocks, Backend::Var<bool>* simple) const
{
    const auto& persistent = blocks.get<gen::MemPersistent>();
    const Placement& placement = placementOf(persistent);
    const bool rotated = persistent.GuiRotate;
    const int16_t* x = rotated ? placement.rotated : placement.upright;
    m_narrow.setVisible(placement.narrowShown);
    m_wide.setVisible(placement.wideShown);
    m_narrow.setX(x[0]);
    m_main.setX(x[1]);
    m_wide.setX(x[2]);
    m_main.setWidth(placement.mainWidth);
    m_shifted.setX(rotated ? 20 : 0);
    if (simple && simple->value() == bool(persistent.SimpleQXW))
        simple->syncData(true);
}

void layoutAxisLabels(Engine::Painter& painter, const AxisLabels& labels, const gen::MemGuiLocal& gui)
{
    const int32_t columns[3] = { gui.IrisPositionX, gui.ZoomPositionX, gui.FocusPositionX };
    for (int i = 0; i < 3; ++i)
        placeInCell(painter, labels.first[size_t(i)], columns[i]);
    for (int i = 0; i < 3; ++i)
        placeInCell(painter, labels.second[size_t(i)], columns[i]);
    for (int i = 0; i < 3; ++i)
        if (Engine::Widget* caption = labels.aligned[size_t(i)])
            caption->setHorizontalAlignment(alignmentOf(columns[i]));
    for (int i = 0; i < 3; ++i)
        placeInCell(painter, labels.third[size_t(i)], columns[i]);
    placeInCell(painter, labels.focusFourth, gui.FocusPositionX);
}

void fitFrameToLabel(Engine::Painter& painter, const LabelFrame& frame)
{
    if (!frame.frame)
        return;
    for (Engine::Label* label : frame.labels) {
        if (!shown(label))
            continue;
        const int width = std::min(textWidth(painter, *label), screenWidth);
        frame.frame->setWidth(int16_t(width + 2 * (label->x() - frame.frame->x()) + 1));
    }
}
