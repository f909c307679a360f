#include "LensState.h"

#include "FloatToInt.h"
#include "LensTable.h"
#include "SharedState.h"
#include "UnitConversions.h"

#include <cstdint>

namespace Calculations {

namespace {

// The encoder value at a fraction of the table's range, cut toward zero.
int tableEncoderValue(const gen::LensTable& table, float fraction)
{
    const int64_t range = int64_t(table.LensTableUpperBound) - table.LensTableLowerBound;
    return truncateTo<int>(float(table.LensTableLowerBound) + float(range) * fraction);
}

// A lens reports 0 for a value it does not know.
bool takeUnlessZero(int value, int& out)
{
    if (value == 0)
        return false;
    out = value;
    return true;
}

} // namespace

bool isMeterFocusTable()
{
    const gen::DisplayUnit unit = shared::persistent().DisplayUnit;
    return unit == gen::DisplayUnit::Meter
           || (unit == gen::DisplayUnit::Default && shared::camera().CamUnit == gen::LenUnit::Meter);
}

const gen::LensTable& getFocusLensTable()
{
    const gen::MemLens& lens = shared::lens();
    return isMeterFocusTable() ? lens.LensTableFocusMeter : lens.LensTableFocusImperial;
}

float focusDistanceToPosition(float distanceMetres)
{
    const gen::MemLens& lens = shared::lens();
    const gen::LensTable* table = lens.LensTableFocusMeter.TableActive ? &lens.LensTableFocusMeter
                                  : lens.LensTableFocusImperial.TableActive ? &lens.LensTableFocusImperial
                                                                            : nullptr;
    if (!table)
        return 0.0f;
    return normalize(*table, getAbsValue(*table, 1.0f / distanceMetres, true));
}

float motorToTablePosition(const gen::Motor& motor, const gen::LensTable& table, float x)
{
    if (!table.TableActive)
        return x;
    const gen::LensType lensType = shared::camera().CamLensType;
    const bool tableRange = lensType == gen::LensType::MVQLens || lensType == gen::LensType::Cooke;
    const int lower = tableRange ? table.LensTableLowerBound : motor.BndLower;
    const int upper = tableRange ? table.LensTableUpperBound : motor.BndUpper;
    return normalize(table, truncateTo<int>(float(lower) + float(int64_t(upper) - lower) * x));
}

bool getAxialEffFocalLength(int& out)
{
    return takeUnlessZero(shared::dynamic().AxialEffFocalLength, out);
}

bool getEntrancePupilValue(int& out)
{
    return takeUnlessZero(shared::dynamic().EntrancePupil, out);
}

bool getFocalLength(unsigned& out)
{
    const gen::Motor& zoom = shared::motors().ZoomMotor;
    const gen::LensTable& zoomTable = shared::lens().LensTableZoom;
    if (zoom.ActPosValid && zoomTable.TableActive) {
        out = truncateTo<unsigned>(getLinearValue(zoomTable, zoom.ActPosition));
        return true;
    }
    if (const int focalLength = shared::dynamic().FocalLength; focalLength > 0) {
        out = unsigned(focalLength);
        return true;
    }
    if (const float manual = shared::guiLocal().ManualFocalLength; manual > 0.0f) {
        out = truncateTo<unsigned>(manual * 1000.0f);
        return true;
    }
    return false;
}

bool getFocusDistance(float& out, const gen::LensTable& table)
{
    if (shared::motors().FocusMotor.ActPosValid && table.TableActive) {
        const float reciprocal
            = getLinearValue(table, tableEncoderValue(table, shared::dynamic().FocusTargetValue));
        out = reciprocal == 0.0f ? -1.0f : 1.0f / reciprocal;
        return true;
    }
    // The camera counts in metres, the focus tables in millimetres.
    if (const float metres = shared::camera().CamFocusDistanceMeter; metres > 0.0f) {
        out = metres * 1000.0f;
        return true;
    }
    return false;
}

bool getTStop(float& out)
{
    int value = 0;
    const gen::LensTable& irisTable = shared::lens().LensTableIris;
    if (shared::motors().IrisMotor.ActPosValid && irisTable.TableActive) {
        value = truncateTo<int>(getLinearValue(irisTable, tableEncoderValue(irisTable, shared::dynamic().IrisActPosNorm)));
    } else if (const int lensIris = shared::dynamic().LensActIris; lensIris > 0) {
        value = lensIris;
    } else if (const int manual = truncateTo<int>(shared::guiLocal().ManualTStop); manual > 0) {
        value = manual;
    } else {
        return false;
    }
    out = value < 0 ? 0.0f : irisValueToTStop(value);
    return true;
}

} // namespace Calculations
