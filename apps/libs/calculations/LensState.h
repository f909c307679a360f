#pragma once

// The lens as the shared variables describe it: which focus table is in use, positions of
// focus distances, and the focal length, focus distance and stop of the moment, each from
// the first source that has it (motor and lens table, lens or camera data, manual entry).
// The blocks come from setSharedBlocks.

#include "gen/Records.h"

namespace Calculations {

// Metric when DisplayUnit is Meter, or Default while the camera counts in metres.
bool isMeterFocusTable();
// LensTableFocusMeter or LensTableFocusImperial by that rule.
const gen::LensTable& getFocusLensTable();

// The normalised position of a distance in metres on LensTableFocusMeter when that table is
// active (whatever DisplayUnit says), else on LensTableFocusImperial when active, else 0.
float focusDistanceToPosition(float distanceMetres);

// A motor position x, as a fraction of the motor's calibrated range, as a fraction of the
// table's range. Lenses that report their own range (CamLensType MVQLens or Cooke) use the
// table's bounds as the motor's range. An inactive table passes x through.
float motorToTablePosition(const gen::Motor& motor, const gen::LensTable& table, float x);

// Each reader returns true when it produced a value, and leaves out untouched otherwise.
// AxialEffFocalLength and EntrancePupil (MemDynamic), when not 0; micrometres.
bool getAxialEffFocalLength(int& out);
bool getEntrancePupilValue(int& out);
// Thousandths of a millimetre: the zoom motor on the zoom table, else the lens's FocalLength,
// else ManualFocalLength.
bool getFocalLength(unsigned& out);
// Millimetres, -1 for infinity: FocusTargetValue on the given focus table while the focus
// motor's position is valid, else the camera's distance.
bool getFocusDistance(float& out, const gen::LensTable& table);
// The T-number: the iris motor on the iris table, else LensActIris, else ManualTStop; 0 for
// a closed iris (a negative iris value).
bool getTStop(float& out);

} // namespace Calculations
