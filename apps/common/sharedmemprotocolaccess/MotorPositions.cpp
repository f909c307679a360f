// Motor positions that a protocol reports as fractions, the lens tables of the axes, and the
// position of a motor within its calibrated range.

#include "MotorAxes.h"
#include "SharedMemProtocolAccess.h"

#include "FloatToInt.h"

#include <algorithm>
#include <cstring>

using namespace protocolaccess;

namespace {

constexpr MotorOperation focusToZoom { axisRange(1, 3) };
constexpr MotorOperation lensTables { axisRange(1, 3), axisRange(4, 8), "Missing Implementation for " };

// The encoder count at a fraction of the motor's calibrated range, cut toward zero.
int positionInRange(const gen::Motor& record, float fraction)
{
    const int64_t range = int64_t(record.BndUpper) - record.BndLower;
    return Calculations::truncateTo<int>(float(record.BndLower) + float(range) * fraction);
}

bool hasActiveTable(SharedMemProtocolAccess& access, gen::Axis axis)
{
    const gen::MemLens& tables = access.lens();
    switch (axis) {
    case gen::Axis::Focus:
        return tables.LensTableFocusMeter.TableActive || tables.LensTableFocusImperial.TableActive;
    case gen::Axis::Iris:
        return tables.LensTableIris.TableActive;
    default:
        return tables.LensTableZoom.TableActive;
    }
}

// The table a lens being programmed is measured against: for focus the unit being programmed.
const gen::LensTable& programmingTable(SharedMemProtocolAccess& access, gen::Axis axis)
{
    const gen::MemLens& tables = access.lens();
    switch (axis) {
    case gen::Axis::Focus:
        return access.lensProgramming().LensProgrammingUnit == gen::LenUnit::Feet ? tables.LensTableFocusImperial
                                                                                  : tables.LensTableFocusMeter;
    case gen::Axis::Iris:
        return tables.LensTableIris;
    default:
        return tables.LensTableZoom;
    }
}

// Focus, Iris or Zoom at a fraction from a protocol. While a lens is programmed the motor is
// not driven by a lens table, so its position is simulated in the record for the GUI.
void setLensAxisPosition(SharedMemProtocolAccess& access, gen::Axis axis, float fraction)
{
    const AxisVariables& row = *servedAxis(int(axis), focusToZoom);
    if (access.lensProgramming().LensProgrammingActive) {
        gen::Motor& record = recordOf(access.motors(), row);
        const gen::Motor before = record;
        // A zoom motor turns the other way round on the same side.
        const bool onRight = record.Side == gen::MotorSide::Right;
        const bool mirrored = axis == gen::Axis::Zoom ? onRight : !onRight;
        record.ActPosValid = 0;
        record.ActPosition = positionInRange(record, mirrored ? 1.0f - fraction : fraction);
        if (std::memcmp(&before, &record, sizeof record) != 0)
            post(int(row.record.event), 0, 0);
        writeVariable(access.dynamic(), row.actPosNorm,
                      access.normalizedPosition(record, programmingTable(access, axis)));
        return;
    }
    // An active lens table positions the axis itself.
    if (hasActiveTable(access, axis))
        return;
    writeVariable(access.dynamic(), row.actPosNorm, fraction);
}

} // namespace

float SharedMemProtocolAccess::normalizedPosition(const gen::Motor& record, const gen::LensTable& table)
{
    int shift = 0;
    if (lensProgramming().LensEditingActive) {
        // Tables of lenses that count in 15 or 14 bits.
        shift = table.LensTableLowerBound == 52 ? 1 : table.LensTableLowerBound == 26 ? 2 : 0;
    } else {
        // Narrowed until bits 14 and 15 of the upper bound are clear.
        for (int candidate : { 0, 1, 2, 4, 8, 16 }) {
            shift = candidate;
            if (((record.BndUpper >> shift) & 0xC000) == 0)
                break;
        }
    }
    const int64_t lower = record.BndLower >> shift;
    const int64_t upper = record.BndUpper >> shift;
    const int64_t position = record.ActPosition >> shift;
    if (upper <= lower)
        return 0.0f;
    return std::clamp(float(position - lower) / float(upper - lower), 0.0f, 1.0f);
}

void SharedMemProtocolAccess::setFocusPosition(float fraction)
{
    setLensAxisPosition(*this, gen::Axis::Focus, fraction);
}

void SharedMemProtocolAccess::setIrisPosition(float fraction)
{
    setLensAxisPosition(*this, gen::Axis::Iris, fraction);
}

void SharedMemProtocolAccess::setZoomPosition(float fraction)
{
    setLensAxisPosition(*this, gen::Axis::Zoom, fraction);
}

void SharedMemProtocolAccess::setAuxPosition(float fraction)
{
    gen::MemDynamic& dyn = dynamic();
    setAndPost(dyn.AUXActPosNorm, event(gen::VarAUXActPosNormChanged), fraction);
    if (lensProgramming().LensProgrammingActive) {
        gen::Motor& record = motors().AUXMotor;
        record.ActPosition = positionInRange(record, fraction);
        post(gen::VarAUXMotorChanged, 0, 0);
    }
}

void SharedMemProtocolAccess::setCinefadePosition(int hundredths, int valid)
{
    if (valid != 1)
        return;
    float& stored = externalDevices().CinefadeActVal;
    setAndPost(stored, event(gen::VarCinefadeActValChanged), float(hundredths) / 100.0f);
    LOG(LogAll, "Cinefade/Rotapola/VariND position is: %f", double(stored));
}

float SharedMemProtocolAccess::getActPosNorm(int axis)
{
    const AxisVariables* row = servedAxis(axis, focusToZoom);
    return row ? dynamic().*row->actPosNorm.field : 0.0f;
}

const gen::LensTable* SharedMemProtocolAccess::getLensTable(int axis)
{
    if (!servedAxis(axis, lensTables))
        return nullptr;
    const gen::MemLens& tables = lens();
    switch (gen::Axis(axis)) {
    case gen::Axis::Focus:
        return showsFeetFocusScale() ? &tables.LensTableFocusImperial : &tables.LensTableFocusMeter;
    case gen::Axis::Iris:
        return &tables.LensTableIris;
    default:
        return &tables.LensTableZoom;
    }
}
