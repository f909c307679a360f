#pragma once

// What the diopter model of the lens state (LensState.h) is built from: the built-in entrance
// pupil tables of the lens series, and how a lens series is told from the lens text.

#include <string_view>

namespace Calculations {

// Whether the first occurrence of prefix in text is followed by a blank or a digit.
bool matchLensSeries(std::string_view text, std::string_view prefix);

struct PrimeLensPupil {
    float focalLength; // millimetres
    float pupil;       // millimetres
};
struct ZoomLensPupil {
    float shortFocalLength;
    float pupilAtShort;
    float longFocalLength;
    float pupilAtLong;
};

} // namespace Calculations
