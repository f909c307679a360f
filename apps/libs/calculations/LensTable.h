#pragma once

// Lens-scale arithmetic over one lens table: a motor encoder value to the engraved value of
// the scale and back, by linear interpolation between the table's used entries (bit 2 of
// TableEntryFlags), and encoder values as positions between the table's bounds.
//
// Engraved values (InterpolEngravedVal): focus, the reciprocal of the distance in millimetres
// (0 is infinity); iris, the iris value; zoom, the focal length in thousandths of a millimetre.
//
// Beyond the used entries the first or last pair extrapolates. Degenerate tables give defined
// values instead of a division by zero: no entry or no used entry gives 0, a single used
// entry gives that entry's value, and a pair of entries at the same encoder value (at the same
// engraved value, going back) gives the value of the pair's first entry. A size beyond the
// record's 256 entries counts as 256.

#include "gen/Records.h"

namespace Calculations {

float getLinearValue(const gen::LensTable& table, int encoderValue);
// The encoder value whose engraved value is value (times 0.001 with scaleThousandth),
// rounded to the nearest count.
int getAbsValue(const gen::LensTable& table, float value, bool scaleThousandth);

// The encoder value's place between LensTableLowerBound (0) and LensTableUpperBound (1),
// clamped to 0..1; the bounds may run either way. Equal bounds give 0.
float normalize(const gen::LensTable& table, int encoderValue);
// The power of two (1 to 64) that a table's encoder values divide this motor's positions by:
// the one the ratio of the motor's calibrated range to the table's range lies within an eighth
// of. A table counts the positions of the motor it was made on divided so that they fit 14
// bits; read on a motor whose calibration differs by some per cent its counts stay motor counts
// divided alike. A table of another range (a scale over part of the motor's travel) counts
// motor positions as they are: 1, as when either range is empty. Every reader of a table on a
// motor takes the divider from here.
int tableDivider(const gen::Motor& motor, const gen::LensTable& table);

// normalize on an active table, else 0.
float getNormalizedPosition(const gen::LensTable& table, int encoderValue);
// The position of an engraved value on an active table, else 0.
float getNormalizedFromValue(const gen::LensTable& table, bool scaleThousandth, float value);

} // namespace Calculations
