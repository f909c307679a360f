#pragma once
// The geometry of the main lens-data page that follows the assignments, the simple screen and
// the rotation: the two scale columns and the centre column between them, the value labels of
// the axis cells inside their 80-pixel cells, and frames that fit their label's text.

#include "gen/BlockSet.h"

#include <array>
#include <span>

namespace Backend {
template <typename T>
class Var;
}
namespace Engine {
class Label;
class Painter;
class Widget;
} // namespace Engine

class HomeScreenLayout {
public:
    // narrow: the 44-pixel scale column; main: the centre column; wide: the 68-pixel scale
    // column; shifted: the group moved 20 pixels right when the screen is upside down.
    HomeScreenLayout(Engine::Widget& narrow, Engine::Widget& main, Engine::Widget& wide, Engine::Widget& shifted);

    // Shows, hides, moves and sizes the columns from the shared values. Only x, width and
    // visibility change: the centre column's children keep their offsets, and the page's own
    // bindings on SimpleQXW size them, so simple, when it already holds the shared value, is
    // notified once more (when it does not, the dispatcher's update that follows notifies it).
    void update(const gen::BlockSet& blocks, Backend::Var<bool>* simple) const;

private:
    Engine::Widget& m_narrow;
    Engine::Widget& m_main;
    Engine::Widget& m_wide;
    Engine::Widget& m_shifted;
};

// A value label of an axis cell and the groups (unit, symbol, icon slots) that follow its text;
// null entries are left out.
struct AxisLabel {
    Engine::Label* label { nullptr };
    std::array<Engine::Widget*, 2> groups {};
};

// The axis labels in their layout order, each row in the order iris, zoom, focus.
struct AxisLabels {
    std::array<AxisLabel, 3> first;
    std::array<AxisLabel, 3> second;
    // Whose horizontal alignment follows the column: left, centred or right.
    std::array<Engine::Widget*, 3> aligned {};
    std::array<AxisLabel, 3> third;
    AxisLabel focusFourth;
    // The combined row's fixed slots, left to right (lock, limit, mark), each with its axes' cells.
    std::array<std::array<AxisLabel, 3>, 3> combined {};
};

// Places each visible label and its groups inside its 80-pixel cell by the axis's column
// (FocusPositionX, IrisPositionX, ZoomPositionX; the combined row's by its slot): left at 0,
// right at 160, centred otherwise, measuring the texts with painter; caption and icons keep
// clear of the cell's edges and of each other, a caption too wide for the room its icons leave
// fills that room (in a smaller font where it must, else cut) and the icons follow it.
void layoutAxisLabels(Engine::Painter& painter, const AxisLabels& labels, const gen::MemGuiLocal& gui);

// A frame group whose width follows its labels: each visible label in turn sets it to its text
// width (at most 240 pixels) plus twice its x offset from the frame, plus 1.
struct LabelFrame {
    Engine::Widget* frame { nullptr };
    std::span<Engine::Label* const> labels;
};
void fitFrameToLabel(Engine::Painter& painter, const LabelFrame& frame);
