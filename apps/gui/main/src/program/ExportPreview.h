#pragma once
// The preview of a printed ring scale on its export page: the value label and the mark lines
// of the major and of the minor marks follow the export settings as the user edits them.

#include "gen/BlockSet.h"

#include <array>
#include <cstdint>

namespace Engine {
class Widget;
}

// The widgets of one mark kind; null entries are left out.
struct ExportMarkPreview {
    Engine::Widget* reference { nullptr };
    Engine::Widget* holder { nullptr };
    Engine::Widget* label { nullptr };
    std::array<Engine::Widget*, 2> lines {};
};

// Moves the widgets of the setting whose change event the id is (the eight SvgExport value
// position, line length and line thickness settings); any other id changes nothing. Values
// become whole pixels by truncation, within the range a widget can hold (NaN gives 0).
void moveExportPreview(uint32_t eventId, const gen::MemPersistent& persistent, const ExportMarkPreview& major,
                       const ExportMarkPreview& minor);

// The preview widgets of the export page: the scale of the mark kind is the reference, its value
// text the holder, the text beside it the label, its major and crowded marks the lines.
ExportMarkPreview exportPreviewMajorMarks();
ExportMarkPreview exportPreviewMinorMarks();
