#pragma once

// The calibration of one motor drive. The automatic calibration asks the motor to learn its
// range, waits while the motor is busy with it and then restores the drive mode; the manual
// calibration lets the user jog the motor to two end points with the axis input and confirm
// each. Both talk to the motor only through the drive's slot: value E codes and the special
// request bits. The status flags tell the bus layer whether the axis may be driven.

#include "vlinklog.h"
#include "vlinktimers.h"

#include <cstdint>

class VLinkMotor;

// Special request bits of a slot (sent as subkind 12). What a motor does with them is its own
// business; the unit sends Apply when it attaches, Calibrate to ask for a calibration, and
// Calibrated (with Apply after a calibration) once the motor needs none.
enum VLinkSpecialRequest : uint8_t {
    VLinkSpecialApply = 1 << 0,
    VLinkSpecialCalibrate = 1 << 1,
    VLinkSpecialCalibrated = 1 << 2,
};

// Value E codes the calibration and the drive send.
enum VLinkValueE : uint8_t {
    VLinkValueNone = 0,
    VLinkValueManualMoving = 2,
    VLinkValueFirstPoint = 3,
    VLinkValueSecondPoint = 4,
    VLinkValueSuspended = 5,
    VLinkValueHold = 11,
};

class MotorCalibration {
public:
    enum Mode : int32_t { None = 0, Automatic = 1, Manual = 2 };
    enum ManualStep : int32_t { Idle = 0, Started = 1, Moving = 2, FirstPointSet = 3, SecondPointSet = 4, Finishing = 5 };
    enum Phase : int32_t { Asking = 0, Waiting = 1, Restoring = 2 };

    // The shortest wait after the motor was asked.
    static constexpr int64_t AutomaticWait = 450'000'000;
    // A motor that stays busy longer than this (it never finds its end stops) ends the
    // calibration as cancelled instead of holding the axis for ever.
    static constexpr int64_t AutomaticLimit = 60'000'000'000;

    MotorCalibration(VLinkMotor& drive, VLinkTimers::Clock clock);

    void reset();
    void startAutomatic();
    void startManual();
    void stopManual();
    void setManualPoint();
    // One control cycle while a calibration runs.
    void step();

    // The drive may follow the axis demand.
    bool isReady() const;
    // The motor reports its special state: it is busy calibrating.
    bool active() const;
    Mode mode() const { return m_mode; }
    bool manualRunning() const { return m_mode == Manual; }
    ManualStep manualStep() const { return m_manualStep; }
    Phase automaticPhase() const { return m_phase; }
    int manualPoints() const { return m_points; }
    bool skipped() const { return m_skip; }
    bool pending() const { return m_pending; }
    bool thirdFlag() const { return m_third; }
    bool releaseRequested() const { return m_release; }

    // The pending flag follows the motor's state bit C.
    void followMotor(bool stateC) { m_pending = stateC; }
    // Pending; when set the motor is asked for a calibration.
    void setPending(bool pending);
    // Skip (the bus layer's skipCalibration passes true): the motor needs no calibration.
    void skip(bool value);
    // The same, with Apply as well.
    void skipAndApply(bool value);
    void setThirdFlag(bool value) { m_third = value; }
    // The bus layer gives up the motor: a starting automatic calibration is cancelled.
    void release() { m_release = true; }

    void setLogFunction(VLinkLogFunction log) { m_log = log; }

private:
    void markSkipped(bool value, uint8_t requests);
    void stepAutomatic();
    void stepManual();
    void jog();
    void cancel();
    bool motorBusy() const;

    ManualStep m_manualStep { Idle };
    Phase m_phase { Asking };
    int64_t m_deadline { 0 };
    int64_t m_asked { 0 };  // when the motor was asked
    VLinkMotor& m_drive;
    Mode m_mode { None };
    int m_savedValue { 0 };
    bool m_skip { false };
    bool m_pending { true };
    bool m_third { false };
    bool m_release { false };
    int m_points { 0 };
    VLinkLogFunction m_log { nullptr };
    VLinkTimers::Clock m_clock;
};
