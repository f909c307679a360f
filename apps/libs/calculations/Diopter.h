#pragma once

// Focus distances with a close-up diopter in front of or behind the lens, and the lens's
// entrance pupil that the rear diopter's model needs. Distances in metres, +infinity for
// infinity. The blocks come from setSharedBlocks.

#include <span>
#include <string_view>

namespace Calculations {

// Front diopter: the distance the lens focuses at, seen through a diopter of DiopterPower at
// DiopterDistance; at or below DiopterDistance the result is DiopterDistance.
float correctFocusDistance(float x);

// The focus distance with the diopter of the settings taken into account. Unchanged when
// not enabled, without an active diopter or while the camera reports its own diopter; for a
// rear diopter also while the focal length, the stop, the entrance pupil or the diopter
// curve is missing.
float applyFocusCompensation(bool enabled, float x);

// The lens series of the loaded lens description (brand, a blank and the lens text):
// 1 "KOVA TR", 2 "KOVA TM", 3 "KOVA VN", else 0.
int getLensSeries();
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

// The built-in pupil tables of the current lens series; empty for a series without one.
std::span<const PrimeLensPupil> getPrimeLensPupilTable();
std::span<const ZoomLensPupil> getZoomLensPupilTable();

// The entrance pupil from the built-in tables, in metres, +infinity when none is known. A
// change of lens publishes DiopterLensStaticEntrancePupil1 and 2 (zoom: at the shortest and
// the longest focal length, interpolated by CamFocalLength; prime: the first only).
float getStaticEntrancePupil();
// The measured EntrancePupil when the lens reports one, else the static one.
float getEntrancePupil();

} // namespace Calculations
