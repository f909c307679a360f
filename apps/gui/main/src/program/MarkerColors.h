#pragma once
// The colours of the lens marks on the main lens-data page: one colour for every mark, or each
// mark its own from a rainbow of eight, by the marker colour setting.

#include "gen/Enums.h"

#include "widget-engine/Painter.h"

#include <span>

namespace Engine {
class Widget;
}

// ARGB of mark index under a MarkColor setting (any value outside White..Magenta is Rainbow).
Engine::Color markerColor(gen::MarkColor setting, int index);

// One internal mark: its frame group takes the colour as background, the mark as foreground.
struct InternalMark {
    Engine::Widget* frame;
    Engine::Widget* mark;
};
// One external mark: frame group background, label and icon foreground.
struct ExternalMark {
    Engine::Widget* frame;
    Engine::Widget* label;
    Engine::Widget* icon;
};

// Colours marks[i] with markerColor(setting, i); a null widget is left out, and a widget whose
// colour stays is not repainted.
void applyInternalMarkerColors(gen::MarkColor setting, std::span<const InternalMark> marks);
void applyExternalMarkerColors(gen::MarkColor setting, std::span<const ExternalMark> marks);
