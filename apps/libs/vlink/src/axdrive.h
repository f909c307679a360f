#pragma once

// The drive of one lens axis for the maker's lens motors. Every control cycle it turns the
// axis demand of the input sensors into a speed and a target for the core's per-cycle demand,
// applies the limits, soft limits, motor side and offset hold, takes or gives up control of
// the motor, and runs the motor's calibration. It finds its motor by the axis's function key
// and attaches to it on the first cycle that has a slot.

#include "vlinkcalibration.h"
#include "vlinkdrive.h"
#include "vlinklog.h"
#include "vlinktimers.h"

#include <cstdint>
#include <functional>

// Control modes of a cycle, as the bus layer passes them.
enum VLinkControlMode : int {
    VLinkControlSpeed = 3,      // the demand is a signed speed towards a soft limit
    VLinkControlPosition = 11,  // the demand is a position on the limits' scale
    VLinkControlDisabled = 17,  // the axis may not be driven
};

// Device ids of the two motor families; knots of type 142 are the larger one.
constexpr int32_t VLinkMotorDeviceId = 8;
constexpr int32_t VLinkLargeMotorDeviceId = 11;
constexpr uint8_t VLinkLargeMotorType = 142;

class AxDrive : public VLinkMotor {
public:
    // Whether the drive's motor is still one of the bus layer's devices.
    using DevicePredicate = std::function<bool(const VLinkDevice&)>;
    // Whether an axis may be driven.
    using AxisPredicate = std::function<bool(VLinkDataTypes::Axis)>;
    // Told when a manual calibration starts (the axis) and ends (what it answered at the start).
    using MotorHook = std::function<int(int)>;

    // Drive flags.
    static constexpr uint8_t FlagDriven = 1 << 5;
    static constexpr uint8_t FlagSpeedMode = 1 << 7;
    // Soft limits closer together than this are not used.
    static constexpr int32_t SoftLimitMinimumSpan = 500;

    explicit AxDrive(VLinkDataTypes::Axis axis, VLinkTimers::Clock clock = VLinkTimers::steadyNanoseconds);
    // The calibration holds a reference to its drive.
    AxDrive(const AxDrive&) = delete;
    AxDrive& operator=(const AxDrive&) = delete;

    void reset() override;
    void setMode(int32_t mode) override { m_mode = mode; }
    uint32_t toAxisPosition(uint32_t counts) const override;
    int32_t toMotorCounts(int32_t position) const override;
    int notifyCalibration(int value) override;

    // The demand operation: mode 11 takes the position, mode 3 and a manual calibration the speed.
    void setInput(int mode, float position, float speed);
    void setDemand(int32_t demand, int mode);
    // The next cycle sends the motor no target (it is not ready for one: uncalibrated,
    // calibrating or suspended); control is asked for and kept as in every cycle.
    void holdTarget() { m_holdTarget = true; }
    void cycle(int mode, int passThrough);
    void attach(MotorUserSlot* slot, int32_t deviceId, int passThrough);
    void changeMode(int32_t mode, bool force);
    void restoreMode() { setMode(m_previousMode); }

    // Torque types 1-4 and setting T types 2-4 as the bus layer numbers them.
    void setTorque(int32_t type);
    int32_t torque() const { return m_torqueType; }
    // Settings the motor did not take: its own torque is the drive's again. True once for each
    // such refusal.
    bool takeRefusedSettings();
    // The torque type that a motor's setting S stands for.
    static int32_t torqueOfSetting(uint8_t settingS);
    void setSettingT(int32_t type);
    int32_t settingTType() const { return m_settingTType; }
    // Gives the motor another function (axes 1-4).
    void setMotorAxis(int32_t axis);

    void captureSoftLimit();
    void requestSoftLimitReset() { m_resetSoftLimits = true; }
    bool softLimitsInUse() const { return m_softLimitsInUse; }
    int32_t softLowerLimit() const { return m_softLower; }
    int32_t softUpperLimit() const { return m_softUpper; }

    void setOffsetHold(bool on);
    void resetOffset();
    bool offsetActive() const { return m_offset != 0; }

    bool isInPosition() const;
    // The motor's position (+ 1000) as the axis sees it: mirrored when the drive runs inverted.
    uint32_t relativePosition() const;
    void setControlFromElsewhere(bool aux, bool filter);

    void setSide(int32_t side) { m_side = side; }
    int32_t side() const { return m_side; }
    int32_t referenceSide() const { return m_referenceSide; }
    bool inverted() const { return m_side != m_referenceSide; }
    void setSuspended(bool suspended) { m_suspend = suspended; }
    bool suspended() const { return m_suspend; }

    // Calibration.
    MotorCalibration& calibration() { return m_calibration; }
    const MotorCalibration& calibration() const { return m_calibration; }
    bool isReady() const { return m_calibration.isReady(); }
    void startAutomaticCalibration() { m_calibration.startAutomatic(); }
    void startManualCalibration();
    void stopManualCalibration();
    bool manualCalibrationRunning() const { return m_calibration.manualRunning(); }
    void setManualCalibrationPoint() { m_calibration.setManualPoint(); }
    void releaseMotor() { m_calibration.release(); }

    // Set-up by the bus layer.
    void setLogFunction(VLinkLogFunction log);
    void setPredicates(DevicePredicate device, AxisPredicate axis);
    void setMotorHook(MotorHook hook) { m_motorHook = std::move(hook); }
    // Control requested in the last cycle.
    bool requestFlag() const { return m_request; }

    uint16_t speed() const { return m_speed; }
    int16_t lastSpeed() const { return m_lastSpeed; }
    int32_t target() const { return m_target; }
    uint8_t driveFlags() const { return m_driveFlags; }
    uint16_t axisBit() const { return m_axisBit; }
    int32_t deviceId() const { return m_deviceId; }
    // The gear teeth the drive converts with: a count set by the user (both conversion bytes),
    // or 0 for the motor's own gearing, which its device id gives.
    void setGearTeeth(int teeth);
    bool gearTeethAuto() const { return !m_teethSet; }
    uint8_t conversionNumerator() const { return m_teethNumerator; }
    uint8_t conversionDenominator() const { return m_teethDenominator; }
    bool highPriority() const { return m_highPriority; }
    float offset() const { return m_offset; }

private:
    // Settings, limits and demand as a reset or a new motor leaves them.
    void setDefaults();
    void applyDeviceGearing();
    void afterCycle();
    void driveMotor(int mode);

    MotorCalibration m_calibration;
    bool m_settingsEnabled { true };
    bool m_suspend { false };
    bool m_captureStarted { false };
    bool m_softLimitsInUse { false };
    bool m_offsetHold { false };
    uint8_t m_request { 0 };
    bool m_holdTarget { false };
    bool m_inactiveReported { false };
    bool m_highPriority { false };
    uint8_t m_teethNumerator { 40 };
    uint8_t m_teethDenominator { 40 };
    bool m_teethSet { false };
    uint8_t m_driveFlags { 0 };
    uint16_t m_speed { 0xFFFF };
    int16_t m_lastSpeed { 0 };
    uint16_t m_axisBit { 0 };
    float m_currentInput { 0 };
    float m_offset { 0 };
    float m_referenceInput { 0 };
    bool m_resetSoftLimits { false };
    int32_t m_softLower { 0 };
    int32_t m_softUpper { VLinkFullScale };
    int32_t m_firstSoftPoint { 0 };
    int32_t m_secondSoftPoint { 0 };
    int32_t m_target { 0 };
    int32_t m_deviceId { 0 };
    int32_t m_torqueType { 3 };
    int32_t m_settingTType { 0 };
    int32_t m_side { VLinkDataTypes::Right };
    int32_t m_referenceSide { VLinkDataTypes::Right };
    MotorHook m_motorHook;
    DevicePredicate m_isDevice;
    AxisPredicate m_axisEnabled;
    VLinkLogFunction m_log { nullptr };
};
