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

// Every cell keeps this much of each of its edges free, so that what two neighbouring cells
// show stays twice as far apart; a caption keeps captionGap from the icons after it.
constexpr int cellInset = 2;
constexpr int captionGap = 3;

void placeInCell(Engine::Painter& painter, const AxisLabel& axis, int32_t column)
{
    Engine::Label* label = axis.label;
    if (!shown(label))
        return;
    // The caption and its icons share the cell, each in a room of its own: the icons at the
    // text's end, both within the cell's insets. A caption too wide for the room the icons
    // leave is given that room (its text in a smaller font, else cut with dots) and the icons
    // stand at the end of the cell.
    const int widest = widestShownGroup(axis);
    const int margin = label->innerMargin();
    const int icons = widest == 0 ? 0 : widest + captionGap;
    const int room = cellWidth - 2 * cellInset - icons;
    const int text = textWidth(painter, *label);
    label->setHorizontalAlignment(Engine::Painter::Start);
    if (text > room) {
        label->setX(int16_t(cellInset - margin));
        label->setWidth(int16_t(room + 2 * margin));
        placeGroups(axis, cellInset + room + captionGap);
        return;
    }
    // Left and right keep the caption's own margin from the outer edge, where it fits.
    const int block = text + icons;
    const int edge = std::max(margin, cellInset);
    int x = (cellWidth - block) / 2;
    if (column == 0)
        x = std::min(edge, cellWidth - cellInset - block);
    else if (column == rightColumn)
        x = std::max(cellInset, cellWidth - edge - block);
    label->setX(int16_t(x - margin));
    label->setWidth(int16_t(text + 2 * margin));
    placeGroups(axis, x + text + captionGap);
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
    for (size_t slot = 0; slot < labels.combined.size(); ++slot)
        for (const AxisLabel& cell : labels.combined[slot])
            placeInCell(painter, cell, int32_t(slot) * cellWidth);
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
