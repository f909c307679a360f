// The motor records of MemMotors and the per-axis variables beside them, as the protocols
// read and write them. Each operation is its descriptor walked over the axis table.

#include "MotorAxes.h"
#include "SharedMemProtocolAccess.h"

#include <cstdint>

using namespace protocolaccess;

namespace {

constexpr AxisSet none {};
constexpr AxisSet focusToAux = axisRange(1, 4);
constexpr AxisSet focusToZvj = axisRange(1, 5);
constexpr AxisSet allMotors = axisRange(1, 6);
constexpr AxisSet manualAxes = axisRange(7, 8);
constexpr AxisSet filterToManual = axisRange(6, 8);
constexpr AxisSet zvjToManual = axisRange(5, 8);
constexpr AxisSet cinefadeOnly = axisRange(6, 6);

constexpr const char* missingCapital = "Missing Implementation for ";

namespace op {

// Setters of record fields.
constexpr MotorOperation calActive { allMotors, manualAxes, "Motor - SetCalActive: Missing implementation for ",
                                     " cal active: " };
constexpr MotorOperation calRequest { allMotors, manualAxes, "Motor - SetCalRequest: Missing implementation for ",
                                      " cal request: " };
constexpr MotorOperation calSkippable { allMotors, manualAxes,
                                        "Motor - SetCalSkippable: Missing implementation for ", " cal skippable: " };
constexpr MotorOperation offsetActive { focusToAux | cinefadeOnly, manualAxes, missingCapital };
constexpr MotorOperation softBndActive { allMotors, manualAxes,
                                         "Motor - SetSoftBndActive: Missing implementation for ",
                                         " soft upper limit active: " };
constexpr MotorOperation manualCalib { focusToZvj, manualAxes, "Motor - SetManualCalib: Missing implementation for " };
constexpr MotorOperation motorOnBnd { focusToZvj, filterToManual,
                                      "Motor - SetMotorOnBnd: Missing implementation for " };
constexpr MotorOperation upperLimit { focusToZvj, manualAxes, "Motor - SetUpperLimits: Missing implementation for ",
                                      " upper limit: ", LogAll };
constexpr MotorOperation lowerLimit { focusToZvj, manualAxes, "Motor - SetLowerLimits: Missing implementation for ",
                                      " lower limit: ", LogAll };
constexpr MotorOperation upperSoftLimit { focusToZvj, manualAxes,
                                          "Motor - SetUpperSoftLimits: Missing implementation for ",
                                          " soft upper limit: ", LogAll };
constexpr MotorOperation lowerSoftLimit { focusToZvj, manualAxes,
                                          "Motor - SetLowerSoftLimits: Missing implementation for ",
                                          " soft lower limit: ", LogAll };
constexpr MotorOperation softBndRequest { focusToZvj, filterToManual,
                                          "Motor - SetSoftBndRequest: Missing implementation for " };
constexpr MotorOperation decrementSoftBndRequest { focusToZvj, filterToManual,
                                                   "Motor - DecrementSoftBndRequest: Missing implementation for " };
// Axes beyond the last gen::Axis are reported by the operations themselves.
constexpr MotorOperation state { allMotors, none, "", " motor is: " };
constexpr MotorOperation connectionState { allMotors, none, "", " motor connection is: " };
constexpr MotorOperation side { allMotors, manualAxes, "Motor - SetRight: Missing implementation for ", " side to ",
                                LogLight, "Change " };
constexpr MotorOperation cinefadeSide { allMotors, manualAxes, "", " Zoom side to " };
constexpr MotorOperation gearTeeth { focusToZvj, manualAxes, "Motor - SetGearTeeth: Missing implementation for " };

// Setters of the neighbouring variables.
constexpr MotorOperation calStart { focusToAux, zvjToManual, "Motor - SetCalStart: Missing implementation for ",
                                    " start calib: " };
constexpr MotorOperation resetSkipCalib { focusToAux, zvjToManual, missingCapital };
constexpr MotorOperation torque { focusToZvj };
constexpr MotorOperation overrideForGui { focusToAux, manualAxes, missingCapital };

// Getters.
constexpr MotorOperation getCalActive { focusToZvj, filterToManual, "Motor - CalActive: Missing implementation for " };
constexpr MotorOperation getCalRequest { focusToZvj, filterToManual,
                                         "Motor - CalRequest: Missing implementation for " };
constexpr MotorOperation getUpperLimit { focusToZvj, filterToManual,
                                         "Motor - UpperLimits: Missing implementation for " };
constexpr MotorOperation getLowerLimit { focusToZvj, filterToManual,
                                         "Motor - LowerLimits: Missing implementation for " };
constexpr MotorOperation getUpperSoftLimit { focusToZvj, filterToManual,
                                             "Motor - UpperSoftLimits: Missing implementation for " };
constexpr MotorOperation getLowerSoftLimit { focusToZvj, filterToManual,
                                             "Motor - LowerSoftLimits: Missing implementation for " };
constexpr MotorOperation getSoftBndActive { focusToZvj, filterToManual,
                                            "Motor - SoftBndActive: Missing implementation for " };
constexpr MotorOperation anyMotor { allMotors };
constexpr MotorOperation zvjAndBefore { focusToZvj };
constexpr MotorOperation gearSettings { focusToAux, zvjToManual, missingCapital };
// AUX has no limit request of its own and answers false without a word.
constexpr MotorOperation setMotorLimit { focusToAux, zvjToManual, missingCapital };
constexpr MotorOperation getOverrideForGui { focusToAux, manualAxes, missingCapital };
constexpr MotorOperation takeCalStart { focusToAux, zvjToManual, missingCapital };

} // namespace op

template <typename T>
void writeRecord(gen::MemMotors& motors, int axis, const MotorOperation& operation, T gen::Motor::*field, T value)
{
    if (const AxisVariables* row = servedAxis(axis, operation))
        writeRecordField(motors, *row, operation, field, value);
}

template <typename T>
T readRecord(gen::MemMotors& motors, int axis, const MotorOperation& operation, T gen::Motor::*field)
{
    const AxisVariables* row = servedAxis(axis, operation);
    return row ? recordOf(motors, *row).*field : T {};
}

// A soft limit and, written in place before it without an event of its own, its place in the
// calibrated range (emptyRange while the range is empty).
void writeSoftLimit(gen::MemMotors& motors, int axis, const MotorOperation& operation, int32_t gen::Motor::*limit,
                    float gen::Motor::*fraction, float emptyRange, int value)
{
    const AxisVariables* row = servedAxis(axis, operation);
    if (!row)
        return;
    gen::Motor& record = recordOf(motors, *row);
    const int64_t range = int64_t(record.BndUpper) - record.BndLower;
    record.*fraction = range == 0 ? emptyRange : float(int64_t(value) - record.BndLower) / float(range);
    writeRecordField(motors, *row, operation, limit, int32_t(value));
}

bool logBeyondAxes(int axis)
{
    return axis > int(gen::Axis::ManualFocalLength) || axis < 0;
}

} // namespace

namespace protocolaccess {

std::string axisText(int axis)
{
    if (axis >= 0) {
        if (const char* text = gen::enumText(gen::Axis(axis)))
            return text;
    }
    return std::to_string(axis);
}

const AxisVariables* servedAxis(int axis, const MotorOperation& operation)
{
    if (operation.served.has(axis) && axis >= firstMotorAxis && axis <= lastMotorAxis)
        return &motorAxes[axis - firstMotorAxis];
    if (operation.reported.has(axis))
        LOG(LogLight, "%s%s", operation.missing, axisText(axis).c_str());
    return nullptr;
}

} // namespace protocolaccess

void SharedMemProtocolAccess::setCalActive(int axis, bool active)
{
    writeRecord(motors(), axis, op::calActive, &gen::Motor::CalActive, flag(active));
}

void SharedMemProtocolAccess::setCalRequest(int axis, bool request)
{
    writeRecord(motors(), axis, op::calRequest, &gen::Motor::CalRequest, flag(request));
}

void SharedMemProtocolAccess::setCalSkippable(int axis, bool skippable)
{
    // No calibration may be offered as skippable while one of these axes calibrates.
    for (gen::Axis calibrating : { gen::Axis::AUX, gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom })
        if (getCalActive(int(calibrating)))
            skippable = false;
    writeRecord(motors(), axis, op::calSkippable, &gen::Motor::CalSkippable, flag(skippable));
}

void SharedMemProtocolAccess::setOffsetActive(int axis, bool active)
{
    writeRecord(motors(), axis, op::offsetActive, &gen::Motor::OffsetActive, flag(active));
}

void SharedMemProtocolAccess::setSoftBndActive(int axis, bool active)
{
    writeRecord(motors(), axis, op::softBndActive, &gen::Motor::SoftBndActive, flag(active));
}

void SharedMemProtocolAccess::setManualCalib(int axis, bool possible)
{
    writeRecord(motors(), axis, op::manualCalib, &gen::Motor::ManualCalibrationPossible, flag(possible));
}

void SharedMemProtocolAccess::setMotorOnBnd(int axis, bool onBoundary)
{
    writeRecord(motors(), axis, op::motorOnBnd, &gen::Motor::MotorIsOnBoundary, flag(onBoundary));
}

void SharedMemProtocolAccess::setUpperLimit(int axis, int value)
{
    writeRecord(motors(), axis, op::upperLimit, &gen::Motor::BndUpper, int32_t(value));
}

void SharedMemProtocolAccess::setLowerLimit(int axis, int value)
{
    writeRecord(motors(), axis, op::lowerLimit, &gen::Motor::BndLower, int32_t(value));
}

void SharedMemProtocolAccess::setUpperSoftLimit(int axis, int value)
{
    writeSoftLimit(motors(), axis, op::upperSoftLimit, &gen::Motor::SoftBndUpper, &gen::Motor::SoftBndUpperNorm, 2.0f,
                   value);
}

void SharedMemProtocolAccess::setLowerSoftLimit(int axis, int value)
{
    writeSoftLimit(motors(), axis, op::lowerSoftLimit, &gen::Motor::SoftBndLower, &gen::Motor::SoftBndLowerNorm, -1.0f,
                   value);
}

void SharedMemProtocolAccess::setSoftBndRequest(int axis, int count)
{
    writeRecord(motors(), axis, op::softBndRequest, &gen::Motor::MotorRequestSoftBnd, int32_t(count));
}

void SharedMemProtocolAccess::decrementSoftBndRequest(int axis)
{
    if (const AxisVariables* row = servedAxis(axis, op::decrementSoftBndRequest)) {
        // Counts on below 0; wraps instead of overflowing at the end of the range.
        const int32_t next = int32_t(uint32_t(recordOf(motors(), *row).MotorRequestSoftBnd) - 1u);
        writeRecordField(motors(), *row, op::decrementSoftBndRequest, &gen::Motor::MotorRequestSoftBnd, next);
    }
}

void SharedMemProtocolAccess::setState(int axis, gen::MotorStatus status)
{
    if (logBeyondAxes(axis))
        LOG(LogLight, "Motor - SetState: Missing implementation for %s axis.", axisText(axis).c_str());
    const AxisVariables* row = servedAxis(axis, op::state);
    if (!row)
        return;
    // The GUI re-checks the pre-marked ring whenever a focus motor comes.
    if (axis == int(gen::Axis::Focus) && status == gen::MotorStatus::Present
        && recordOf(motors(), *row).State != gen::MotorStatus::Present && dynamic().PreMarkedRingMeter != 0.0f)
        post(gen::VarPreMarkedRingMeterChanged, 0, 0);
    writeRecordField(motors(), *row, op::state, &gen::Motor::State, status);
}

void SharedMemProtocolAccess::setConnectionState(int axis, gen::MotorConnection connection)
{
    if (logBeyondAxes(axis))
        LOG(LogLight, "Motor - SetConnectionState: Missing implementation for %s - %s", axisText(axis).c_str(),
            enumName(connection).c_str());
    writeRecord(motors(), axis, op::connectionState, &gen::Motor::ConnectState, connection);
}

void SharedMemProtocolAccess::setSide(int axis, gen::MotorSide side)
{
    const MotorOperation& operation = axis == int(gen::Axis::Filter) ? op::cinefadeSide : op::side;
    if (const AxisVariables* row = servedAxis(axis, operation)) {
        writeRecordField(motors(), *row, operation, &gen::Motor::Side, side);
        writeVariable(motors(), row->sideSet, side);
    }
}

void SharedMemProtocolAccess::setGearTeeth(int axis, uint8_t gear)
{
    const AxisVariables* row = servedAxis(axis, op::gearTeeth);
    if (!row)
        return;
    const uint8_t detected = flag((gear & 0x80) != 0);
    const int32_t teeth = gear & 0x7F;
    gen::MemMotors& block = motors();
    writeRecordField(motors(), *row, op::gearTeeth, &gen::Motor::GearTeethAuto, detected);
    writeVariable(block, row->gearTeethAutoSet, detected);
    writeRecordField(motors(), *row, op::gearTeeth, &gen::Motor::GearTeethAct, teeth);
    writeVariable(block, row->gearTeethSet, teeth);
}

void SharedMemProtocolAccess::setCalStart(int axis, bool start)
{
    if (const AxisVariables* row = servedAxis(axis, op::calStart))
        writeLogged(*row, op::calStart, motors().*row->startCalibSet.field, row->startCalibSet.event, flag(start));
}

void SharedMemProtocolAccess::resetSkipCalibSet(int axis)
{
    if (const AxisVariables* row = servedAxis(axis, op::resetSkipCalib))
        writeVariable(motors(), row->skipCalibSet, gen::SkipCalibration::None);
}

void SharedMemProtocolAccess::setTorque(int axis, int level)
{
    if (const AxisVariables* row = servedAxis(axis, op::torque))
        writeVariable(persistent(), row->torque, int32_t(level < 1 || level > 4 ? 2 : level));
}

void SharedMemProtocolAccess::keepMotorTorque(int axis, int level)
{
    setTorque(axis, level);
    if (const AxisVariables* row = servedAxis(axis, op::torque))
        writeVariable(motors(), row->torqueSet, int32_t(level < 1 || level > 4 ? 2 : level));
}

void SharedMemProtocolAccess::setOverrideForGui(int axis, int flags)
{
    if (const AxisVariables* row = servedAxis(axis, op::overrideForGui)) {
        const gen::MotorPriorityForGui priority = (flags & 1) ? gen::MotorPriorityForGui::Override
                                                  : (flags & 2) ? gen::MotorPriorityForGui::Catch
                                                                : gen::MotorPriorityForGui::Normal;
        writeVariable(dynamic(), row->overrideForGui, priority);
    }
}

bool SharedMemProtocolAccess::getCalActive(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::getCalActive);
    if (!row)
        return false;
    // A manual calibration runs on the radio side; the record does not know of it.
    const bool manual = axis <= int(gen::Axis::AUX) && int(motors().ManualCalibrationAxis) == axis;
    return recordOf(motors(), *row).CalActive || manual;
}

bool SharedMemProtocolAccess::getCalRequest(int axis)
{
    return readRecord(motors(), axis, op::getCalRequest, &gen::Motor::CalRequest) != 0;
}

int SharedMemProtocolAccess::getUpperLimit(int axis)
{
    return readRecord(motors(), axis, op::getUpperLimit, &gen::Motor::BndUpper);
}

int SharedMemProtocolAccess::getLowerLimit(int axis)
{
    return readRecord(motors(), axis, op::getLowerLimit, &gen::Motor::BndLower);
}

int SharedMemProtocolAccess::getUpperSoftLimit(int axis)
{
    return readRecord(motors(), axis, op::getUpperSoftLimit, &gen::Motor::SoftBndUpper);
}

int SharedMemProtocolAccess::getLowerSoftLimit(int axis)
{
    return readRecord(motors(), axis, op::getLowerSoftLimit, &gen::Motor::SoftBndLower);
}

bool SharedMemProtocolAccess::getSoftBndActive(int axis)
{
    return readRecord(motors(), axis, op::getSoftBndActive, &gen::Motor::SoftBndActive) != 0;
}

gen::MotorStatus SharedMemProtocolAccess::getState(int axis)
{
    return readRecord(motors(), axis, op::anyMotor, &gen::Motor::State);
}

gen::MotorConnection SharedMemProtocolAccess::getConnectionState(int axis)
{
    return readRecord(motors(), axis, op::anyMotor, &gen::Motor::ConnectState);
}

bool SharedMemProtocolAccess::isConnectedToCable(int axis)
{
    return getConnectionState(axis) == gen::MotorConnection::ConnectedToCable;
}

bool SharedMemProtocolAccess::isConnectedToModem(int axis)
{
    return getConnectionState(axis) == gen::MotorConnection::ConnectedToModem;
}

int SharedMemProtocolAccess::getGearTeethAct(int axis)
{
    return readRecord(motors(), axis, op::zvjAndBefore, &gen::Motor::GearTeethAct);
}

bool SharedMemProtocolAccess::getGearTeethAutoSet(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::gearSettings);
    return row && motors().*row->gearTeethAutoSet.field != 0;
}

int SharedMemProtocolAccess::getGearTeethSet(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::gearSettings);
    return row ? motors().*row->gearTeethSet.field : 0;
}

uint8_t SharedMemProtocolAccess::getMotorRequestSoftBnd(int axis)
{
    return uint8_t(readRecord(motors(), axis, op::zvjAndBefore, &gen::Motor::MotorRequestSoftBnd));
}

bool SharedMemProtocolAccess::getMotorIsOnBoundary(int axis)
{
    return readRecord(motors(), axis, op::zvjAndBefore, &gen::Motor::MotorIsOnBoundary) != 0;
}

uint8_t SharedMemProtocolAccess::getTorque(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::zvjAndBefore);
    if (!row)
        return 0;
    // What the GUI set for the motor; ZVJ has no such setting and sends its stored level.
    if (row->torqueSet)
        return uint8_t(motors().*row->torqueSet.field);
    return uint8_t(persistent().*row->torque.field);
}

bool SharedMemProtocolAccess::getSetMotorLimit(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::setMotorLimit);
    return row && row->setMotorLimit && motors().*row->setMotorLimit.field != 0;
}

gen::MotorPriorityForGui SharedMemProtocolAccess::getOverrideForGui(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::getOverrideForGui);
    if (!row)
        return gen::MotorPriorityForGui::Normal;
    const gen::MotorPriorityForGui priority = dynamic().*row->overrideForGui.field;
    if (priority == gen::MotorPriorityForGui::Override || priority == gen::MotorPriorityForGui::Catch)
        return priority;
    return gen::MotorPriorityForGui::Normal;
}

gen::Motor* SharedMemProtocolAccess::getMotorRecord(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::zvjAndBefore);
    return row ? &recordOf(motors(), *row) : nullptr;
}

bool SharedMemProtocolAccess::isAxisAssigned(int axis)
{
    const gen::MemPersistent& settings = persistent();
    for (gen::Axis assigned : { settings.KnobAssignment, settings.SliderAssignment, settings.ForcePadAssignment })
        if (int64_t(uint32_t(assigned)) == axis)
            return true;
    return false;
}

bool SharedMemProtocolAccess::isForcePadAxis(int axis)
{
    return int64_t(uint32_t(persistent().ForcePadAssignment)) == axis;
}

bool SharedMemProtocolAccess::isNotForcePadAxis(int axis)
{
    return !isForcePadAxis(axis);
}

int SharedMemProtocolAccess::axisSlot(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::zvjAndBefore);
    return row ? row->slot : -1;
}

bool SharedMemProtocolAccess::takeCalStart(int axis)
{
    const AxisVariables* row = servedAxis(axis, op::takeCalStart);
    if (!row)
        return false;
    uint8_t& holdOff = m_calStartHoldOff[axis];
    const bool requested = motors().*row->startCalibSet.field != 0;
    if (requested && holdOff == 0) {
        holdOff = 20;
        setCalStart(axis, false);
        return true;
    }
    if (holdOff > 0)
        --holdOff;
    return requested;
}

bool SharedMemProtocolAccess::isCalStartHoldOff(int axis) const
{
    return axis >= 0 && axis < stateAxes && m_calStartHoldOff[axis] != 0;
}

void SharedMemProtocolAccess::setLimitRequestPending(int axis, bool pending)
{
    if (axis >= 0 && axis < stateAxes)
        m_limitRequestPending[axis] = flag(pending);
}

bool SharedMemProtocolAccess::isLimitRequestPending(int axis) const
{
    return axis >= 0 && axis < stateAxes && m_limitRequestPending[axis] != 0;
}

void SharedMemProtocolAccess::touchStatusTime(int axis)
{
    if (axis >= 0 && axis < stateAxes)
        m_statusTime[axis] = std::chrono::steady_clock::now();
}
