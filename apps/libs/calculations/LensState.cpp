/*
 * Answers questions about the lens from the shared blocks: focal length, focus distance, stop, and
 * where a motor stands on a lens table. The getters try their sources in a fixed order, a valid
 * motor position on an active table first, then reported values and, for focal length and stop,
 * the manual entry; they return false when nothing is known. Blocks are looked up through held at
 * each access, so a missing one raises its error on first use and not at construction.
 */
#include "LensState.h"

#include "FloatToInt.h"
#include "LensTable.h"
#include "Log.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>

namespace Calculations {

namespace {

// The encoder value at a fraction of the table's range, cut toward zero.
int tableEncoderValue(const gen::LensTable& table, float fraction)
{
    // Widened before subtracting, so bounds far apart can't overflow. Bounds of 1000 and 5000 with
    // a fraction of 0.25 give 2000.
    const int64_t range = int64_t(table.LensTableUpperBound) - table.LensTableLowerBound;
    return truncateTo<int>(float(table.LensTableLowerBound) + float(range) * fraction);
}

// The table's encoder value of a motor position: the position divided as the table divides
// its motor's positions.
int tablePositionOfMotor(const gen::Motor& motor, const gen::LensTable& table, double position)
{
    // Without a calibrated motor range or a table range there is nothing to derive a divider from,
    // so the position is taken as a table position already.
    if (int64_t(motor.BndUpper) - motor.BndLower <= 0 || table.LensTableUpperBound == table.LensTableLowerBound)
        return truncateTo<int>(position);
    return int(int64_t(std::llround(position)) / tableDivider(motor, table));
}

// The same for a fraction of the motor's calibrated range.
int tablePositionAt(const gen::Motor& motor, const gen::LensTable& table, float fraction)
{
    // An uncalibrated motor has no range to take the fraction of; the table's own range stands in.
    if (motor.BndUpper <= motor.BndLower)
        return tableEncoderValue(table, fraction);
    // Calculated in double because a float holds whole counts exactly only up to 2^24.
    return tablePositionOfMotor(motor, table,
                                double(motor.BndLower) + double(int64_t(motor.BndUpper) - motor.BndLower) * fraction);
}

// A lens reports 0 for a value it does not know.
bool takeUnlessZero(int value, int& out)
{
    if (value == 0)
        return false;
    out = value;
    return true;
}

// A block of the program's set, or the error that names the one it does not hold.
template <typename Block>
Block& held(const gen::BlockSet& blocks)
{
    Block* block = blocks.find<Block>();
    // RAISE_ERROR must leave the function, since the pointer is dereferenced right after it.
    if (!block)
        RAISE_ERROR("Calculations: block %s not handed over", gen::BlockTraits<Block>::name);
    return *block;
}

} // namespace

// Keeps only a pointer, so the block set must outlive this object.
LensState::LensState(const gen::BlockSet& blocks)
    : m_blocks(&blocks)
{
}

// These accessors are const yet return writable references: the blocks are shared memory and not
// part of this object's own state.
gen::MemPersistent& LensState::persistentBlock() const { return held<gen::MemPersistent>(*m_blocks); }
gen::MemDynamic& LensState::dynamicBlock() const { return held<gen::MemDynamic>(*m_blocks); }
gen::MemCamera& LensState::cameraBlock() const { return held<gen::MemCamera>(*m_blocks); }
gen::MemLens& LensState::lensBlock() const { return held<gen::MemLens>(*m_blocks); }
gen::MemMotors& LensState::motorsBlock() const { return held<gen::MemMotors>(*m_blocks); }
gen::MemGuiLocal& LensState::guiLocalBlock() const { return held<gen::MemGuiLocal>(*m_blocks); }
gen::MemLensProgramming& LensState::lensProgrammingBlock() const { return held<gen::MemLensProgramming>(*m_blocks); }
gen::MemDiopter& LensState::diopterBlock() const { return held<gen::MemDiopter>(*m_blocks); }
gen::MemExternalDevices& LensState::externalDevicesBlock() const { return held<gen::MemExternalDevices>(*m_blocks); }

// An explicit display unit wins; only Default follows the camera's unit.
bool LensState::isMeterFocusTable() const
{
    const gen::DisplayUnit unit = persistentBlock().DisplayUnit;
    return unit == gen::DisplayUnit::Meter
           || (unit == gen::DisplayUnit::Default && cameraBlock().CamUnit == gen::LenUnit::Meter);
}

// The chosen table may be inactive; callers check TableActive before they rely on it.
const gen::LensTable& LensState::getFocusLensTable() const
{
    const gen::MemLens& lens = lensBlock();
    return isMeterFocusTable() ? lens.LensTableFocusMeter : lens.LensTableFocusImperial;
}

// Takes the metre table whenever it is active, whatever the display unit, unlike
// getFocusLensTable. Focus tables hold reciprocal distances, so 2 m is looked up as 0.5. The 0
// returned without an active table can't be told from a real position.
float LensState::focusDistanceToPosition(float distanceMetres) const
{
    const gen::MemLens& lens = lensBlock();
    const gen::LensTable* table = lens.LensTableFocusMeter.TableActive ? &lens.LensTableFocusMeter
                                  : lens.LensTableFocusImperial.TableActive ? &lens.LensTableFocusImperial
                                                                            : nullptr;
    if (!table)
        return 0.0f;
    return normalize(*table, getAbsValue(*table, 1.0f / distanceMetres, true));
}

float LensState::motorToTablePosition(const gen::Motor& motor, const gen::LensTable& table, float x) const
{
    if (!table.TableActive)
        return x;
    const gen::LensType lensType = cameraBlock().CamLensType;
    // For these lens types x is a fraction of the table's own bounds and the motor's calibration
    // is left out.
    const bool tableRange = lensType == gen::LensType::MVQLens || lensType == gen::LensType::Cooke;
    // The motor's range counts as the table counts it.
    const int divider = tableRange ? 1 : tableDivider(motor, table);
    const int lower = tableRange ? table.LensTableLowerBound : motor.BndLower / divider;
    const int upper = tableRange ? table.LensTableUpperBound : motor.BndUpper / divider;
    // With motor bounds of 0 and 40000 and a divider of 10, x = 0.25 becomes table position 1000,
    // which is then normalised.
    return normalize(table, truncateTo<int>(float(lower) + float(int64_t(upper) - lower) * x));
}

bool LensState::getAxialEffFocalLength(int& out) const
{
    return takeUnlessZero(dynamicBlock().AxialEffFocalLength, out);
}

bool LensState::getEntrancePupilValue(int& out) const
{
    return takeUnlessZero(dynamicBlock().EntrancePupil, out);
}

// The result is in micrometres; the manual entry is in millimetres, so 50 becomes 50000.
bool LensState::getFocalLength(unsigned& out) const
{
    const gen::Motor& zoom = motorsBlock().ZoomMotor;
    const gen::LensTable& zoomTable = lensBlock().LensTableZoom;
    if (zoom.ActPosValid && zoomTable.TableActive) {
        out = truncateTo<unsigned>(getLinearValue(zoomTable, tablePositionOfMotor(zoom, zoomTable, zoom.ActPosition)));
        return true;
    }
    if (const int focalLength = dynamicBlock().FocalLength; focalLength > 0) {
        out = unsigned(focalLength);
        return true;
    }
    if (const float manual = guiLocalBlock().ManualFocalLength; manual > 0.0f) {
        out = truncateTo<unsigned>(manual * 1000.0f);
        return true;
    }
    return false;
}

// The result is in millimetres, with -1 for infinity, which callers must test before calculating
// with it. On the motor path the distance follows FocusTargetValue, not the motor's actual
// position.
bool LensState::getFocusDistance(float& out, const gen::LensTable& table) const
{
    if (motorsBlock().FocusMotor.ActPosValid && table.TableActive) {
        const float reciprocal = getLinearValue(
            table, tablePositionAt(motorsBlock().FocusMotor, table, dynamicBlock().FocusTargetValue));
        // A reciprocal of 0 is infinity and can't be divided by; 0.0005 gives 2000 mm.
        out = reciprocal == 0.0f ? -1.0f : 1.0f / reciprocal;
        return true;
    }
    // The camera counts in metres, the focus tables in millimetres.
    if (const float metres = cameraBlock().CamFocusDistanceMeter; metres > 0.0f) {
        out = metres * 1000.0f;
        return true;
    }
    return false;
}

// Returns true with a stop of 0 when the table gives a negative value, so a caller that divides by
// the stop must check for 0, as updateDepthOfField does through its hyperfocal test.
bool LensState::getTStop(float& out) const
{
    int value = 0;
    const gen::LensTable& irisTable = lensBlock().LensTableIris;
    if (motorsBlock().IrisMotor.ActPosValid && irisTable.TableActive) {
        value = truncateTo<int>(getLinearValue(
            irisTable, tablePositionAt(motorsBlock().IrisMotor, irisTable, dynamicBlock().IrisActPosNorm)));
    } else if (const int lensIris = dynamicBlock().LensActIris; lensIris > 0) {
        // The manual value is cut to an integer before the test, so an entry below 1 counts as
        // missing.
        value = lensIris;
    } else if (const int manual = truncateTo<int>(guiLocalBlock().ManualTStop); manual > 0) {
        value = manual;
    } else {
        return false;
    }
    out = value < 0 ? 0.0f : irisValueToTStop(value);
    return true;
}

} // namespace Calculations
