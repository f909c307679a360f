#pragma once

// Text metrics with the faces the host draws with, so that measured and drawn texts agree.

#include <cstdint>
#include <string>

struct TextExtents {
    int32_t x_bearing = 0;
    int32_t y_bearing = 0;
    int32_t width = 0;
    int32_t height = 0;
};

namespace Ui {

// The font files by font number, in the fonts folder under the root.
extern const char* const fontFiles[2];
std::string fontPath(int font);

// Bearings floored, width and height ceiled. False (extents untouched) when FreeType cannot
// start or the font file cannot be opened. One face per font number stays open for the life of
// the process; a face that failed to open is tried again on the next call.
bool measureText(int font, int size, const char* text, TextExtents* extents);

// Copies a text into a view description's field of 256 characters and a NUL, cut at a
// character boundary.
void copyViewText(char (&field)[257], const std::string& text);

} // namespace Ui
