#include "axdrive.h"

#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t MaxSpeedDemand = 32767;
// Priorities of this unit's control requests (lower wins).
constexpr uint8_t ManualCalibrationPriority = 1;
constexpr uint8_t DrivePriority = 4;
// The target of a motor that has left the bus.
constexpr int32_t ParkedTarget = 2;

// Torque types of the bus layer and the motor's setting S, both ways.
int32_t settingOfTorque(int32_t type)
{
    switch (type) {
    case 1:
        return 2;
    case 3:
        return 0;
    case 4:
        return 1;
    default:
        return 3;
    }
}

constexpr int32_t torqueBySetting[] = { 3, 4, 1, 2 };

uint8_t settingTCode(int32_t type)
{
    switch (type) {
    case 2:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 1;
    }
}

// The axis bit the drive announces for its axis.
uint16_t axisBitOf(VLinkDataTypes::Axis axis)
{
    switch (axis) {
    case VLinkDataTypes::Focus:
        return 0x01;
    case VLinkDataTypes::Iris:
        return 0x02;
    case VLinkDataTypes::Zoom:
        return 0x04;
    case VLinkDataTypes::AUX:
        return 0x80;
    case VLinkDataTypes::Filter:
        return 0x40;
    default:
        return 0;
    }
}

// Axes 1-4 that a motor can be given: function key and axis bit.
struct MotorAxis {
    uint32_t functionKey;
    uint16_t axisBit;
};
constexpr MotorAxis motorAxes[] = { { VLinkKeyFocus, 0x01 }, { VLinkKeyIris, 0x02 }, { VLinkKeyZoom, 0x04 },
    { VLinkKeyAux, 0x80 } };

// An input (nominally -1..1 or 0..1) scaled to the full-scale demand; NaN counts as 0.
int32_t scaleInput(double value)
{
    if (std::isnan(value))
        return 0;
    return int32_t(std::lround(std::clamp(value * VLinkFullScale, -2.0 * VLinkFullScale, 2.0 * VLinkFullScale)));
}

int16_t toInt16(int32_t value) { return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

} // namespace

AxDrive::AxDrive(VLinkDataTypes::Axis axis, VLinkTimers::Clock clock)
    : VLinkMotor(axis)
    , m_calibration(*this, std::move(clock))
{
    AxDrive::reset();
}

void AxDrive::reset()
{
    VLinkDevice::reset();
    setDefaults();
}

void AxDrive::setDefaults()
{
    m_settingsEnabled = true;
    m_torqueType = 3;
    m_offset = 0;
    m_speed = 0xFFFF;
    m_suspend = false;
    m_inactiveReported = false;
    m_demand = 0;
    m_settingTType = 0;
    m_lowerLimit = 0;
    m_upperLimit = VLinkFullScale;
    m_softLower = 0;
    m_softUpper = VLinkFullScale;
    m_driveFlags = 0;
    m_lastSpeed = 0;
    m_axisBit = 0;
}

uint32_t AxDrive::toAxisPosition(uint32_t counts) const
{
    const uint32_t range = settingValue1();
    // No range reported yet (the motor's 1000 means zero counts): nothing to scale by.
    if (range <= VLinkPositionOffset || m_teethDenominator == 0)
        return m_slot ? uint32_t(m_lowerLimit) : 0;
    uint64_t c = std::min<uint64_t>(counts, range - 895);
    c = c > 104 ? c - 105 : 0;
    const uint64_t span = uint64_t(std::max(m_upperLimit - m_lowerLimit, 0));
    const uint64_t scaled = c * span / (range - VLinkPositionOffset);
    return uint32_t(uint64_t(m_lowerLimit) + m_teethNumerator * scaled / m_teethDenominator);
}

int32_t AxDrive::toMotorCounts(int32_t position) const
{
    if (!m_slot)
        return 0;
    const int64_t span = std::max<int64_t>(int64_t(settingValue1()) - VLinkPositionOffset, 0);
    int64_t counts = (span * (std::max(position, 0) - m_lowerLimit)) >> 16;
    if (m_teethNumerator != 0)
        counts = counts * m_teethDenominator / m_teethNumerator;
    return int32_t(counts + 105);
}

int AxDrive::notifyCalibration(int value) { return m_motorHook ? m_motorHook(value) : 0; }

void AxDrive::setInput(int mode, float position, float speed)
{
    int32_t demand = 0;
    if (mode == VLinkControlPosition && m_calibration.mode() == MotorCalibration::None) {
        m_currentInput = position;
        if (m_offsetHold)
            m_offset = position - m_referenceInput;
        demand = std::max(scaleInput(double(position) - double(m_offset)), 0);
    } else if (mode == VLinkControlSpeed || m_calibration.manualRunning()) {
        demand = scaleInput(speed);
    } else {
        return;
    }
    setDemand(demand, mode);
}

void AxDrive::setDemand(int32_t demand, int mode)
{
    if (m_calibration.manualRunning() || mode == VLinkControlSpeed) {
        // A signed speed; the soft limits bound it through the target.
        m_demand = std::clamp(demand / 2, -MaxSpeedDemand, MaxSpeedDemand);
        return;
    }
    if (m_calibration.mode() == MotorCalibration::None && mode == VLinkControlPosition)
        m_speed = 0xFFFF;
    demand = std::clamp(demand, 0, VLinkFullScale);
    if (m_softLimitsInUse)
        demand = int32_t(int64_t(m_softUpper - m_softLower) * demand / VLinkFullScale + m_softLower);
    m_demand = demand;
}

void AxDrive::driveMotor(int mode)
{
    if (mode == VLinkControlSpeed) {
        if (!inverted())
            m_demand = 1 - m_demand;
        m_target = m_demand < 0 ? m_softLower : m_softUpper;
        m_lastSpeed = toInt16(m_demand);
        m_driveFlags |= FlagSpeedMode | FlagDriven;
        m_speed = uint16_t(m_demand < 0 ? ~m_demand : m_demand);
    } else if (mode == VLinkControlPosition) {
        m_driveFlags = uint8_t((m_driveFlags | FlagDriven) & ~FlagSpeedMode);
        m_lastSpeed = int16_t(m_speed);
        // Soft limits are motor positions: an inverted drive is mirrored inside their window.
        const int32_t ends = m_softLimitsInUse ? m_softLower + m_softUpper : m_lowerLimit + m_upperLimit;
        m_target = inverted() ? ends - m_demand : m_demand;
    }
}

void AxDrive::cycle(int mode, int passThrough)
{
    m_request = 0;
    // A drive not yet attached to its motor gives up nothing and sends nothing: a motor that
    // still has the unit as its master (this program started again) stays held until the
    // attach has set the drive up; the next cycle asks for it as every cycle does (a settings
    // frame without the control request would let it go).
    const bool attaching = !present() && !m_isDevice(*this);
    if (attaching) {
        changeMode(m_previousMode, false);
        if (m_axis == VLinkDataTypes::None)
            return;
        MotorUserSlot* slot = vlink_motor_by_key(functionKey());
        if (!slot) {
            reset();
            return;
        }
        const bool large = slot->user && slot->user->type == VLinkLargeMotorType;
        attach(slot, large ? VLinkLargeMotorDeviceId : VLinkMotorDeviceId, passThrough);
        afterCycle();
        return;
    }
    if (!m_isDevice(*this)) {
        if (m_inactiveReported)
            return;
        // One last cycle parks the motor and gives up control.
        m_target = ParkedTarget;
        m_lastSpeed = int16_t(m_speed);
        m_driveFlags = uint8_t((m_driveFlags & ~FlagSpeedMode) | FlagDriven);
        m_inactiveReported = true;
    } else {
        if (m_calibration.mode() == MotorCalibration::None)
            driveMotor(mode);
        else
            m_calibration.step();
        if (m_axisEnabled)
            m_request = m_axisEnabled(m_axis);
    }
    changeMode(m_previousMode, false);
    if (m_axis == VLinkDataTypes::None)
        return;
    // A manual calibration that ended by itself gives the motor back to the normal priority.
    if (!m_calibration.manualRunning())
        m_highPriority = false;
    uint8_t priority = ManualCalibrationPriority;
    if (!m_highPriority) {
        priority = DrivePriority;
        if (!m_controlled)
            m_request = 0;
    }
    const bool hold = m_holdTarget;
    m_holdTarget = false;
    MotorUserSlot* slot = hold ? vlink_motor_hold(functionKey(), m_request, priority)
                               : vlink_motor_demand(functionKey(), m_speed,
                                     uint16_t(std::clamp(m_target, 0, VLinkFullScale)), m_request, priority);
    if (!slot) {
        reset();
        return;
    }
    // Another motor drives the function now (one swapped in at another address): it is set up.
    if (!present() || slot != m_slot) {
        const bool large = slot->user && slot->user->type == VLinkLargeMotorType;
        attach(slot, large ? VLinkLargeMotorDeviceId : VLinkMotorDeviceId, passThrough);
    }
    afterCycle();
}

void AxDrive::applyDeviceGearing()
{
    if (m_deviceId == VLinkMotorDeviceId) {
        m_teethNumerator = 40;
        m_teethDenominator = 40;
    } else if (m_deviceId == VLinkLargeMotorDeviceId) {
        m_teethNumerator = 60;
        m_teethDenominator = 60;
    }
}

void AxDrive::setGearTeeth(int teeth)
{
    if (teeth <= 0 || teeth > 255) {
        m_teethSet = false;
        applyDeviceGearing();
        return;
    }
    // Both bytes: the positions keep their scale, the gear in use is the one reported.
    m_teethSet = true;
    m_teethNumerator = uint8_t(teeth);
    m_teethDenominator = uint8_t(teeth);
}

void AxDrive::attach(MotorUserSlot* slot, int32_t deviceId, int passThrough)
{
    attachKnot(slot ? slot->user : nullptr);
    m_slot = slot;
    setDefaults();
    m_calibration.reset();

    m_deviceId = deviceId;
    if (!slot) {
        m_previousMode = m_mode;
        changeMode(VLinkModeDetached, true);
    }
    // A motor new on the bus detects its gear again.
    m_teethSet = false;
    applyDeviceGearing();
    m_axisBit = axisBitOf(m_axis);
    VLINK_LOG(m_log, LogAll, "Added Vlink Motor: %s, SerNr: %d, DevId: %d, scale: %d, subAdd: %d",
        vlink_function_key_name(slotFunctionKey()), int(knotSerial()), int(knotType()), int(slotFunctionKey()),
        int(motorIndex()));
    if (slot) {
        m_torqueType = torqueOfSetting(slot->settingS);
        if (m_settingTType != 2) {
            slot->settingT = 0;
            slot->pending |= VLinkPendingSettingT;
            m_settingTType = 2;
        }
        slot->extraFlag = 0;
        slot->specialFlags |= VLinkSpecialApply;
        slot->pending |= VLinkPendingSpecial;
        m_referenceSide = optionBit() ? 0 : 1;
    } else if (m_settingTType != 2) {
        m_settingTType = 0;
    }
    if (m_axis == VLinkDataTypes::AUX)
        m_calibration.setThirdFlag(true);
    registerDevice();
    m_controlled = !passThrough;
}

void AxDrive::afterCycle()
{
    MotorUserSlot& slot = *m_slot;
    if (m_stopMarker == VLinkStopRequested) {
        m_stopMarker = 0;
        sendValueE(VLinkValueNone);
    }
    if (m_suspend)
        sendValueE(VLinkValueSuspended);
    else if (m_driveFlags & FlagSpeedMode)
        slot.stateFlags |= VLinkStateReverse;
    else
        slot.stateFlags &= uint8_t(~VLinkStateReverse);
    const bool stateC = slot.stateFlags & VLinkStateC;
    m_calibration.followMotor(stateC);
    if (m_mode == VLinkModeDetached) {
        m_calibration.setPending(true);
        restoreMode();
    }
    if (slot.extraState && !stateC && m_calibration.pending()) {
        VLINK_LOG(m_log, DebugLight, "reactivate the old motor mode!");
        m_calibration.skip(true);
    }
}

void AxDrive::changeMode(int32_t mode, bool force)
{
    if (m_mode == VLinkModeCalibrating) {
        if (mode == VLinkModeCalibrating)
            return;
        m_previousMode = mode;
        if (mode == VLinkModeNormal)
            setMode(mode);
        return;
    }
    if (m_mode == VLinkModeDetached)
        return;
    if (mode != m_mode || force)
        setMode(mode);
}

int32_t AxDrive::torqueOfSetting(uint8_t settingS) { return settingS < 4 ? torqueBySetting[settingS] : 2; }

void AxDrive::setTorque(int32_t type)
{
    if (!m_settingsEnabled || !m_slot || type == m_torqueType)
        return;
    if (m_mode != VLinkModeCalibrating) {
        m_slot->settingS = uint8_t(settingOfTorque(type));
        m_slot->pending |= VLinkPendingSettingS;
    }
    m_torqueType = type;
}

bool AxDrive::takeRefusedSettings()
{
    if (!m_slot || !m_slot->settingsRefused)
        return false;
    m_slot->settingsRefused = false;
    m_torqueType = torqueOfSetting(m_slot->settingS);
    return true;
}

void AxDrive::setSettingT(int32_t type)
{
    if (type == m_settingTType)
        return;
    if (!m_slot) {
        m_settingTType = 0;
        return;
    }
    m_slot->settingT = settingTCode(type);
    m_slot->pending |= VLinkPendingSettingT;
    m_settingTType = type;
}

void AxDrive::setMotorAxis(int32_t axis)
{
    if (axis < 1 || axis > 4 || !m_slot)
        return;
    const MotorAxis& entry = motorAxes[axis - 1];
    m_slot->functionKey = entry.functionKey;
    m_axisBit = entry.axisBit;
    m_slot->pending |= VLinkPendingFunctionKey;
}

void AxDrive::captureSoftLimit()
{
    if (m_resetSoftLimits) {
        m_resetSoftLimits = false;
        m_softLower = m_lowerLimit;
        m_softUpper = m_upperLimit;
        m_captureStarted = false;
        m_softLimitsInUse = false;
        return;
    }
    if (!m_slot || m_slot->position == 0)
        return;  // the motor has not told where it is
    // Soft limits are motor positions, as the targets that go out; the slot holds them + 1000.
    const int32_t point = std::clamp(int32_t(m_slot->position) - int32_t(VLinkPositionOffset), 0, VLinkFullScale);
    if (!m_captureStarted) {
        m_firstSoftPoint = point;
        m_captureStarted = true;
        VLINK_LOG(m_log, DebugMost, "mSoftBndLower: %d", m_firstSoftPoint);
        return;
    }
    m_secondSoftPoint = point;
    m_softLower = std::min(m_firstSoftPoint, m_secondSoftPoint);
    m_softUpper = std::max(m_firstSoftPoint, m_secondSoftPoint);
    VLINK_LOG(m_log, DebugMost, "mSoftBndUpper: %d, mSoftBndLower: %d", m_softUpper, m_softLower);
    m_softLimitsInUse = m_softUpper - m_softLower > SoftLimitMinimumSpan;
    if (!m_softLimitsInUse) {
        m_softLower = m_lowerLimit;
        m_softUpper = m_upperLimit;
    }
    m_captureStarted = false;
}

void AxDrive::setOffsetHold(bool on)
{
    m_offsetHold = on;
    if (on) {
        m_offset = 0;
        m_referenceInput = m_currentInput;
    }
}

void AxDrive::resetOffset()
{
    m_offset = 0;
    m_offsetHold = false;
    m_referenceInput = m_currentInput;
}

bool AxDrive::isInPosition() const
{
    // Both the position and the last demand are held + 1000; 0 and none are unknown.
    if (!m_slot || m_slot->position == 0 || m_slot->lastDemand == VLinkNoValue)
        return false;
    return std::abs(int64_t(m_slot->position) - int64_t(m_slot->lastDemand)) < 6;
}

uint32_t AxDrive::relativePosition() const
{
    if (!m_slot)
        return 0;
    const uint32_t position = m_slot->position;
    if (position == 0 || !inverted())
        return position;
    // Mirrored on the plain position, so that the + 1000 coding stays.
    const int64_t mirrored = int64_t(m_lowerLimit) + m_upperLimit - (int64_t(position) - VLinkPositionOffset);
    return uint32_t(std::max<int64_t>(mirrored, 0) + VLinkPositionOffset);
}

void AxDrive::setControlFromElsewhere(bool aux, bool filter)
{
    if (!present())
        m_controlled = false;
    else if (m_axis == VLinkDataTypes::AUX)
        m_controlled = !aux;
    else if (m_axis == VLinkDataTypes::Filter)
        m_controlled = !filter;
}

void AxDrive::startManualCalibration()
{
    m_calibration.startManual();
    m_highPriority = m_calibration.manualRunning();
}

void AxDrive::stopManualCalibration()
{
    m_calibration.stopManual();
    m_highPriority = false;
}

void AxDrive::setLogFunction(VLinkLogFunction log)
{
    m_log = log;
    m_calibration.setLogFunction(log);
}

void AxDrive::setPredicates(DevicePredicate device, AxisPredicate axis)
{
    m_isDevice = std::move(device);
    m_axisEnabled = std::move(axis);
}
