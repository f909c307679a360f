#include "vlinkcalibration.h"

#include "Log.h"
#include "vlinkdrive.h"

#include <cstdlib>

namespace {

// Smaller demands hold the motor during a manual calibration.
constexpr int32_t JogThreshold = 199;

// Jog codes by the magnitude m = |2 × demand|: for a positive and for a negative demand.
struct JogBand {
    int32_t upTo;
    uint8_t positive;
    uint8_t negative;
};
constexpr JogBand jogBands[] = {
    { 6553, 12, 10 },
    { 13106, 13, 9 },
    { 26212, 14, 8 },
    { 52424, 15, 7 },
    { 104848, 0, 6 },
};

} // namespace

MotorCalibration::MotorCalibration(VLinkMotor& drive, VLinkTimers::Clock clock)
    : m_drive(drive)
    , m_clock(std::move(clock))
{
}

bool MotorCalibration::motorBusy() const
{
    const MotorUserSlot* slot = m_drive.slot();
    return slot && (slot->stateFlags & VLinkStateSpecial);
}

bool MotorCalibration::active() const { return motorBusy(); }

void MotorCalibration::reset()
{
    m_skip = false;
    m_pending = true;
    m_mode = None;
    // A release meant for the motor before this attach must not cancel the next calibration.
    m_release = false;
    const MotorUserSlot* slot = m_drive.slot();
    if (slot && slot->extraState && !(slot->stateFlags & VLinkStateC)) {
        m_skip = true;
        m_pending = false;
        m_drive.requestSpecial(VLinkSpecialCalibrated);
    }
}

void MotorCalibration::startAutomatic()
{
    if (m_mode != None)
        return;
    m_skip = false;
    m_mode = Automatic;
    m_drive.setPreviousMode(m_drive.mode());
    m_drive.setMode(VLinkModeCalibrating);
    m_drive.sendValueE(VLinkValueNone);
    m_drive.storeDemand(VLinkFullScale);
    m_drive.markStop();
}

void MotorCalibration::startManual()
{
    if (m_mode != None)
        return;
    VLINK_LOG(m_log, LogLight, "Start Manual Calibration");
    m_savedValue = m_drive.notifyCalibration(m_drive.axis());
    m_mode = Manual;
    m_skip = false;
    m_points = 0;
    m_manualStep = Started;
}

void MotorCalibration::stopManual()
{
    if (m_mode != Manual)
        return;
    VLINK_LOG(m_log, LogLight, "Stop Manual Calibration");
    m_drive.notifyCalibration(m_savedValue);
    m_mode = None;
    if (MotorUserSlot* slot = m_drive.slot()) {
        // The motor leaves the manual mode by itself; nothing is sent for it.
        slot->valueE = VLinkValueNone;
        slot->pending &= uint8_t(~VLinkPendingValueE);
    }
}

void MotorCalibration::setManualPoint()
{
    if (m_points == 0) {
        VLINK_LOG(m_log, LogLight, "Set first manual calib point");
        m_points = 1;
        m_manualStep = FirstPointSet;
    } else if (m_points == 1) {
        VLINK_LOG(m_log, LogLight, "Set second manual calib point");
        m_points = 2;
        m_manualStep = SecondPointSet;
    }
}

void MotorCalibration::step()
{
    if (m_mode == Manual)
        stepManual();
    else
        stepAutomatic();
}

bool MotorCalibration::isReady() const
{
    const MotorUserSlot* slot = m_drive.slot();
    if (!m_skip && slot && (slot->stateFlags & VLinkStateC))
        return false;
    if (m_mode == Automatic)
        return false;
    return !m_pending;
}

void MotorCalibration::setPending(bool pending)
{
    m_pending = pending;
    if (pending)
        m_drive.requestSpecial(VLinkSpecialCalibrate);
}

void MotorCalibration::markSkipped(bool value, uint8_t requests)
{
    m_skip = value;
    m_pending = !value;
    m_third = false;
    if (value)
        m_drive.requestSpecial(requests);
}

void MotorCalibration::skip(bool value) { markSkipped(value, VLinkSpecialCalibrated); }

void MotorCalibration::skipAndApply(bool value) { markSkipped(value, VLinkSpecialApply | VLinkSpecialCalibrated); }

void MotorCalibration::cancel()
{
    VLINK_LOG(m_log, LogLight, "Calibration canceled");
    m_skip = false;
    m_pending = true;
    m_third = false;
    m_release = false;
    m_mode = None;
}

void MotorCalibration::stepAutomatic()
{
    const int64_t now = m_clock();
    if (motorBusy() && !m_release) {
        if (m_phase == Waiting && now - m_asked > AutomaticLimit) {
            cancel();
            m_phase = Asking;  // a new start asks the motor again
            m_drive.setMode(m_drive.previousMode());
        }
        return;
    }
    switch (m_phase) {
    case Waiting:
        if (now > m_deadline)
            m_phase = Restoring;
        return;
    case Restoring:
        m_drive.setMode(m_drive.previousMode());
        VLINK_LOG(m_log, DebugMost, "Calib Bnds: Low: %d, Upper: %d, clm2-cnts: %d \n",
            m_drive.toMotorCounts(m_drive.lowerLimit()), m_drive.toMotorCounts(m_drive.upperLimit()),
            int(m_drive.settingValue1()));
        m_mode = None;
        m_phase = Asking;
        return;
    case Asking:
        if (m_release) {
            cancel();
        } else if (!m_drive.slot()) {
            m_third = false;
            m_skip = true;
            m_pending = false;
        } else {
            skipAndApply(!(m_drive.slot()->stateFlags & VLinkStateC));
        }
        m_phase = Waiting;
        m_asked = now;
        m_deadline = now + AutomaticWait;
        return;
    }
}

void MotorCalibration::stepManual()
{
    switch (m_manualStep) {
    case Started:
        m_drive.storeDemand(VLinkFullScale);
        m_drive.sendValueE(VLinkValueManualMoving);
        m_manualStep = Moving;
        return;
    case Moving:
        if (!motorBusy())
            m_drive.sendValueE(VLinkValueManualMoving);
        else if (std::abs(m_drive.demand()) > JogThreshold)
            jog();
        else
            m_drive.sendValueE(VLinkValueHold);
        return;
    case FirstPointSet:
        m_drive.sendValueE(VLinkValueFirstPoint);
        m_manualStep = Moving;
        return;
    case SecondPointSet:
        m_drive.sendValueE(VLinkValueSecondPoint);
        m_manualStep = Finishing;
        return;
    case Finishing:
        skipAndApply(true);
        stopManual();
        VLINK_LOG(m_log, DebugMost, "Calib Bnds: Low: %d, Upper: %d, clm2-cnts: %d\n",
            m_drive.toMotorCounts(m_drive.lowerLimit()), m_drive.toMotorCounts(m_drive.upperLimit()),
            int(m_drive.settingValue1()));
        m_manualStep = Idle;
        return;
    case Idle:
        return;
    }
}

void MotorCalibration::jog()
{
    int32_t demand = m_drive.demand();
    if (!m_drive.optionBit())
        demand = 1 - demand;  // the motor's direction is the other way round
    m_drive.storeDemand(demand);
    const int32_t m = std::abs(2 * demand);
    uint8_t code = VLinkValueNone;
    if (m > 0) {
        for (const JogBand& band : jogBands) {
            if (m <= band.upTo) {
                code = demand > 0 ? band.positive : band.negative;
                break;
            }
        }
    }
    m_drive.sendValueE(code);
}
