/*
 * Picks a colour for each mark from one palette and applies it to the mark's widgets. Both apply
 * functions pass the mark's position to markerColor, which uses it only when the setting names no
 * fixed colour.
 */
#include "MarkerColors.h"

#include "widget-engine/Widget.h"

#include <iterator>

namespace {

constexpr Engine::Color palette[] = {
    0xffffffff, 0xff80ff80, 0xffa5a5a5, 0xffff8080, 0xff3278c8,
    0xffff00ff, 0xff00ffff, 0xffffc880, 0xffffff80, 0xffffb4d5,
};
// A strip holds eight marks: the rainbow runs through the first eight entries.
constexpr int rainbowCount = 8;

// Palette entry of each fixed setting, White (1) to Magenta (10).
constexpr int entryOfSetting[] = { 0, 9, 3, 7, 8, 1, 6, 4, 2, 5 };

void setForeground(Engine::Widget* widget, Engine::Color colour)
{
    if (widget)
        widget->setForegroundColor(colour);
}

void setBackground(Engine::Widget* widget, Engine::Color colour)
{
    if (widget)
        widget->setBackgroundColor(colour);
}

} // namespace

// Setting 2 reads entryOfSetting[1] = 9 and so the last palette entry. Under the rainbow, index 9
// wraps to entry 1.
Engine::Color markerColor(gen::MarkColor setting, int index)
{
    // As unsigned, a negative setting becomes a large number and falls through to the rainbow with
    // the other unknown values.
    const auto value = uint32_t(setting);
    if (value >= 1 && value <= std::size(entryOfSetting))
        return palette[entryOfSetting[value - 1]];
    return palette[unsigned(index) % rainbowCount];
}

void applyInternalMarkerColors(gen::MarkColor setting, std::span<const InternalMark> marks)
{
    for (size_t i = 0; i < marks.size(); ++i) {
        const Engine::Color colour = markerColor(setting, int(i));
        setBackground(marks[i].frame, colour);
        setForeground(marks[i].mark, colour);
    }
}

void applyExternalMarkerColors(gen::MarkColor setting, std::span<const ExternalMark> marks)
{
    for (size_t i = 0; i < marks.size(); ++i) {
        const Engine::Color colour = markerColor(setting, int(i));
        setBackground(marks[i].frame, colour);
        setForeground(marks[i].label, colour);
        setForeground(marks[i].icon, colour);
    }
}
