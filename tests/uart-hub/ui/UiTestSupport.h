#pragma once

// What the overlay items' tests share: the test face (DejaVu Sans) under the two font names in
// the process root, and the literal measurement (a fresh library, face and full-size surface
// per call) that the cached one must agree with.

#include "TextMetrics.h"

namespace uitest {

// Places the two font files; removes them again on destruction.
class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
};

// Resets cairo's static data: only for a process (or a phase of one) in which the cached
// faces have not been opened.
bool measureTextLiteral(int font, int size, const char* text, TextExtents* extents);

} // namespace uitest
