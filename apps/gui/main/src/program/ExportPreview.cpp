#include "ExportPreview.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include "widget-engine/Widget.h"

#include <cmath>
#include <limits>

namespace {

// The settings are floats any program may store: NaN, infinities and huge values must not
// reach the conversion to int, which would be undefined for them.
int16_t pixels(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int16_t>::min();
    constexpr double high = std::numeric_limits<int16_t>::max();
    return int16_t(value < low ? low : value > high ? high : value);
}

enum class Setting { ValuePosX, ValuePosY, LineLength, LineThickness };

void move(Setting setting, float v, const ExportMarkPreview& mark)
{
    Engine::Widget* reference = mark.reference;
    const float referenceWidth = reference ? float(reference->width()) : 0.0f;
    switch (setting) {
    case Setting::ValuePosX: {
        const int16_t x = pixels(referenceWidth * v * 0.01f);
        if (mark.holder)
            mark.holder->setWidth(x);
        if (mark.label)
            mark.label->setX(x);
        break;
    }
    case Setting::ValuePosY:
        if (mark.holder)
            mark.holder->setY(pixels(mark.holder->height() * (v / 200.0f - 0.5f)));
        if (mark.label)
            mark.label->setY(pixels(mark.label->height() * (v / 200.0f - 0.5f)));
        break;
    case Setting::LineLength:
        for (Engine::Widget* line : mark.lines)
            if (line)
                line->setWidth(pixels(referenceWidth * v * 0.01f));
        break;
    case Setting::LineThickness:
        for (Engine::Widget* line : mark.lines)
            if (line) {
                line->setHeight(6.0f * v > 1 ? pixels(6.0f * v) : int16_t(1));
                line->setY(pixels(-3.0f * v));
            }
        break;
    }
    if (reference)
        reference->invalidate();
}

} // namespace

void moveExportPreview(uint32_t eventId, const gen::MemPersistent& persistent, const ExportMarkPreview& major,
                       const ExportMarkPreview& minor)
{
    struct Row {
        uint32_t event;
        float gen::MemPersistent::*value;
        Setting setting;
        bool majorMarks;
    };
    static constexpr Row rows[] = {
        { gen::VarSvgExportMajorValuePosXChanged, &gen::MemPersistent::SvgExportMajorValuePosX, Setting::ValuePosX, true },
        { gen::VarSvgExportMajorValuePosYChanged, &gen::MemPersistent::SvgExportMajorValuePosY, Setting::ValuePosY, true },
        { gen::VarSvgExportMajorLineLengthChanged, &gen::MemPersistent::SvgExportMajorLineLength, Setting::LineLength, true },
        { gen::VarSvgExportMajorLineThicknessChanged, &gen::MemPersistent::SvgExportMajorLineThickness,
          Setting::LineThickness, true },
        { gen::VarSvgExportMinorValuePosXChanged, &gen::MemPersistent::SvgExportMinorValuePosX, Setting::ValuePosX, false },
        { gen::VarSvgExportMinorValuePosYChanged, &gen::MemPersistent::SvgExportMinorValuePosY, Setting::ValuePosY, false },
        { gen::VarSvgExportMinorLineLengthChanged, &gen::MemPersistent::SvgExportMinorLineLength, Setting::LineLength,
          false },
        { gen::VarSvgExportMinorLineThicknessChanged, &gen::MemPersistent::SvgExportMinorLineThickness,
          Setting::LineThickness, false },
    };
    for (const Row& row : rows)
        if (row.event == eventId)
            move(row.setting, persistent.*row.value, row.majorMarks ? major : minor);
}
