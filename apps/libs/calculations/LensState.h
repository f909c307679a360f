#pragma once

// The lens as the shared variables describe it, and the values derived from it that are
// published as shared variables: which focus table is in use, positions of focus distances,
// the focal length, focus distance and stop of the moment (each from the first source that
// has it: motor and lens table, lens or camera data, manual entry), the depth of field, the
// variable-ND filter's range, the display-unit conversion, and focus distances through a
// close-up diopter with the lens's entrance pupil that the rear diopter's model needs.
//
// One object reads the program's blocks from the set it is built with; a block the program
// does not hold raises an error naming it when an operation needs it. The publishing
// operations write with setAndPost, so an unchanged value posts nothing, and need the
// program's broker connection. The object keeps what it last published from (the filter's
// sync reference, the lens of the static entrance pupil), so a new object publishes afresh.

#include "Diopter.h"

#include "gen/BlockSet.h"
#include "gen/Records.h"

#include <climits>
#include <optional>
#include <span>

namespace Calculations {

class LensState {
public:
    explicit LensState(const gen::BlockSet& blocks);

    // ---- The lens state (LensState.cpp) ----------------------------------------------------

    // Metric when DisplayUnit is Meter, or Default while the camera counts in metres.
    bool isMeterFocusTable() const;
    // LensTableFocusMeter or LensTableFocusImperial by that rule.
    const gen::LensTable& getFocusLensTable() const;

    // The normalised position of a distance in metres on LensTableFocusMeter when that table
    // is active (whatever DisplayUnit says), else on LensTableFocusImperial when active, else 0.
    float focusDistanceToPosition(float distanceMetres) const;

    // A motor position x, as a fraction of the motor's calibrated range, as a fraction of the
    // table's range. Lenses that report their own range (CamLensType MVQLens or Cooke) use the
    // table's bounds as the motor's range. An inactive table passes x through.
    float motorToTablePosition(const gen::Motor& motor, const gen::LensTable& table, float x) const;

    // Each reader returns true when it produced a value, and leaves out untouched otherwise.
    // AxialEffFocalLength and EntrancePupil (MemDynamic), when not 0; micrometres.
    bool getAxialEffFocalLength(int& out) const;
    bool getEntrancePupilValue(int& out) const;
    // Thousandths of a millimetre: the zoom motor on the zoom table, else the lens's
    // FocalLength, else ManualFocalLength.
    bool getFocalLength(unsigned& out) const;
    // Millimetres, -1 for infinity: FocusTargetValue on the given focus table while the focus
    // motor's position is valid, else the camera's distance.
    bool getFocusDistance(float& out, const gen::LensTable& table) const;
    // The T-number: the iris motor on the iris table, else LensActIris, else ManualTStop; 0
    // for a closed iris (a negative iris value).
    bool getTStop(float& out) const;

    // ---- Published values (DepthOfField.cpp) -----------------------------------------------

    // Publishes the near and far limits of the depth of field as positions on the focus table
    // in use (DofNearValue, DofFarValue). A far limit beyond infinity is published as -1 or 2,
    // the side of infinity outside 0..1 by KnobReverse and FocusTableInverted_GuiLocal.
    // Publishes nothing, and returns false, during lens programming or editing and while the
    // focal length, the focus distance or a stop (an open iris and a positive circle of
    // confusion) is missing.
    bool updateDepthOfField();

    // Publishes the variable-ND filter's working range as positions on the iris table
    // (CinefadeStart at the filter's sync reference, CinefadeEnd 5 stops further with
    // CinefadeSafeArea, else 8, never below iris value 0). code is the sync reference, 4096
    // counts per stop; the same code as last time is ignored unless force is set (false is
    // returned).
    bool updateCinefadeRange(int code, bool force);

    // DisplayUnitConversion: M2Ft while the display shows feet for a metric camera, Ft2M while
    // it shows metres for an imperial camera, else None.
    void updateDisplayUnitConversion();

    // ---- Diopter (Diopter.cpp): distances in metres, +infinity for infinity -----------------

    // Front diopter: the distance the lens focuses at, seen through a diopter of DiopterPower
    // at DiopterDistance; at or below DiopterDistance the result is DiopterDistance.
    float correctFocusDistance(float x) const;

    // The focus distance with the diopter of the settings taken into account. Unchanged when
    // not enabled, without an active diopter or while the camera reports its own diopter; for
    // a rear diopter also while the focal length, the stop, the entrance pupil or the diopter
    // curve is missing.
    float applyFocusCompensation(bool enabled, float x);

    // The lens series of the loaded lens description (brand, a blank and the lens text):
    // 1 "KOVA TR", 2 "KOVA TM", 3 "KOVA VN", else 0.
    int getLensSeries() const;

    // The built-in pupil tables of the current lens series; empty for a series without one.
    std::span<const PrimeLensPupil> getPrimeLensPupilTable() const;
    std::span<const ZoomLensPupil> getZoomLensPupilTable() const;

    // The entrance pupil from the built-in tables, in metres, +infinity when none is known. A
    // change of lens publishes DiopterLensStaticEntrancePupil1 and 2 (zoom: at the shortest
    // and the longest focal length, interpolated by CamFocalLength; prime: the first only).
    float getStaticEntrancePupil();
    // The measured EntrancePupil when the lens reports one, else the static one.
    float getEntrancePupil();

private:
    gen::MemPersistent& persistentBlock() const;
    gen::MemDynamic& dynamicBlock() const;
    gen::MemCamera& cameraBlock() const;
    gen::MemLens& lensBlock() const;
    gen::MemMotors& motorsBlock() const;
    gen::MemGuiLocal& guiLocalBlock() const;
    gen::MemLensProgramming& lensProgrammingBlock() const;
    gen::MemDiopter& diopterBlock() const;
    gen::MemExternalDevices& externalDevicesBlock() const;

    const gen::BlockSet* m_blocks;
    // The filter's last sync reference; none before the first update.
    std::optional<int> m_filterCode;
    // The lens whose static entrance pupil was last published: its zoom range in whole
    // millimetres (a prime's focal length twice) and its lens series.
    int m_pupilLow { INT_MIN };
    int m_pupilHigh { INT_MIN };
    int m_pupilSeries { -1 };
};

} // namespace Calculations
