#pragma once

// Values derived from the lens state and published as shared variables. Each is written with
// setAndPost, so an unchanged value posts nothing. The blocks come from setSharedBlocks; the
// program must be connected to the broker.

namespace Calculations {

// Publishes the near and far limits of the depth of field as positions on the focus table in
// use (DofNearValue, DofFarValue). A far limit beyond infinity is published as -1 or 2, the
// side of infinity outside 0..1 by KnobReverse and FocusTableInverted_GuiLocal. Publishes
// nothing, and returns false, during lens programming or editing and while the focal length,
// the focus distance or a stop (an open iris and a positive circle of confusion) is missing.
bool updateDepthOfField();

// Publishes the variable-ND filter's working range as positions on the iris table
// (CinefadeStart at the filter's sync reference, CinefadeEnd 5 stops further with
// CinefadeSafeArea, else 8, never below iris value 0). code is the sync reference, 4096 counts
// per stop; the same code as last time is ignored unless force is set (false is returned).
bool updateCinefadeRange(int code, bool force);

// DisplayUnitConversion: M2Ft while the display shows feet for a metric camera, Ft2M while
// it shows metres for an imperial camera, else None.
void updateDisplayUnitConversion();

} // namespace Calculations
