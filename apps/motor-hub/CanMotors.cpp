/*
 * Routes motor demands, settings and calibrations between drives on the VLink bus and the qmt and
 * unified sides. Side, offset and calibration requests first look up a drive for the axis and turn
 * to the other sides when none is found. Demands come from axisHandling and are mirrored where a
 * lens table or control runs the other way. Results go into the shared memory blocks through
 * setAndPost, which pairs a value with its change event. The Filter demand, the step request and
 * the overlay update share filterActivity and cinefadeStepPending, so activity noted by one
 * changes what the others do next.
 */
#include "CanCommunication.h"

#include "Log.h"
#include "Requests.h"
#include "SetAndPost.h"
#include "VLinkDataTypeConverter.h"

#include "gen/EventIds.h"

namespace {

using Access = SharedMemProtocolAccess;

bool onCable(Access& access, gen::Axis axis)
{
    return access.isConnectedToCable(int(axis));
}

bool onModem(Access& access, gen::Axis axis)
{
    return access.isConnectedToModem(int(axis));
}

// An axis without a lens table counts as not inverted, so callers need no null test of their own.
bool tableInverted(Access& access, gen::Axis axis)
{
    const gen::LensTable* table = access.getLensTable(int(axis));
    return table && table->LensTableInverse;
}

const char* axisText(gen::Axis axis)
{
    // The cast to an unsigned type turns a negative axis into a huge index, so the single
    // comparison below covers both ends of the table. An axis out of range then logs as "?".
    const auto index = size_t(axis);
    return index < std::size(gen::enumTexts::Axis) ? gen::enumTexts::Axis[index] : "?";
}

// The Filter overlay falls back to its default after this long without a step or a demand.
constexpr auto FilterIdleTime = std::chrono::nanoseconds(1'999'999'999);
// Applies only to poll(); channel values are published on each focusbugTick call.
constexpr auto FocusbugPollPeriod = std::chrono::nanoseconds(200'000'000);

// The wanted side of each axis that has one, as the GUI sets it.
const gen::MotorSide* sideSetOf(const gen::MemMotors& motors, VLinkDataTypes::Axis axis)
{
    switch (axis) {
    case VLinkDataTypes::Focus: return &motors.FocusSideSet;
    case VLinkDataTypes::Iris: return &motors.IrisSideSet;
    case VLinkDataTypes::Zoom: return &motors.ZoomSideSet;
    case VLinkDataTypes::AUX: return &motors.AUXSideSet;
    // The null makes motorSideOf answer Right for an axis that has no wanted side.
    default: return nullptr;
    }
}

} // namespace

// ---- Motor lookup ---------------------------------------------------------------------------

AxDrive* CanCommunication::getConnectedVLinkMotor(gen::Axis axis)
{
    // Without this test a drive whose axis converts to Off would be returned as a match for "no
    // axis".
    if (axis == gen::Axis::Off)
        return nullptr;
    return m_state.busManager.findDrive([axis](const AxDrive& drive) {
        return VLinkDataTypeConverter::toGen(drive.axis()) == axis && drive.present();
    });
}

// Asks for controlled() where getConnectedVLinkMotor asks for present(). Torque, side, offset and
// ordinary calibration depend on this lookup, while manual calibration and Filter steps use the
// other.
AxDrive* CanCommunication::getControlledVLinkMotor(gen::Axis axis)
{
    if (axis == gen::Axis::Off)
        return nullptr;
    return m_state.busManager.findDrive([axis](const AxDrive& drive) {
        return VLinkDataTypeConverter::toGen(drive.axis()) == axis && drive.controlled();
    });
}

// ---- Demands --------------------------------------------------------------------------------

void CanCommunication::computeAxisDemand(gen::Axis axis, float& position, float& speed)
{
    // position and speed are in-out: on an early return they keep what the caller put in, so the
    // caller must fill them with usable values first.
    switch (axis) {
    case gen::Axis::Focus:
    case gen::Axis::Iris:
        if (!onCable(m_state.access, axis))
            return;
        m_state.axisHandling.getSensorInput(axis, position, speed);
        // Mirrors within 0 to 1, so a reading of 0.2 becomes 0.8. Speed keeps its sign.
        if (tableInverted(m_state.access, axis))
            position = 1.0f - position;
        return;
    case gen::Axis::Zoom: {
        if (!onCable(m_state.access, axis))
            return;
        m_state.axisHandling.getSensorInput(axis, position, speed);
        // Zoom can be turned twice, and two turns cancel out. With an inverted table and the
        // slider on Zoom, invert goes from true to false and a reading of 0.3 stays 0.3.
        bool invert = tableInverted(m_state.access, axis);
        // While lens programming is active, only the presence of a bus motor decides the second
        // turn; the slider and knob assignment is not looked at.
        if (m_state.blocks.get<gen::MemLensProgramming>().LensProgrammingActive) {
            if (m_state.busManager.hasMotor())
                invert = !invert;
        } else if (m_state.axisHandling.sliderAxis == gen::Axis::Zoom || m_state.axisHandling.knobAxis == gen::Axis::Zoom) {
            invert = !invert;
        }
        if (invert)
            position = 1.0f - position;
        return;
    }
    case gen::Axis::AUX:
        if (onCable(m_state.access, axis))
            m_state.axisHandling.getSensorInput(axis, position, speed);
        return;
    // This axis needs no cable connection, unlike the others handled here.
    case gen::Axis::ZVJ:
        m_state.axisHandling.getSensorInput(axis, position, speed);
        return;
    case gen::Axis::Filter:
        if (!onCable(m_state.access, axis))
            return;
        // The unsigned cast makes a negative mode large, so only modes 0, 1 and 2 read the sensor.
        if (uint32_t(m_state.blocks.get<gen::MemExternalDevices>().CinefadeMode) < 3)
            m_state.axisHandling.getSensorInput(axis, position, speed);
        // Movement restarts the idle time that updateCinefadeGui measures. With a mode of 3 or
        // more this tests the speed the caller passed in.
        if (speed != 0.0f)
            m_state.filterActivity = Clock::now();
        return;
    default:
        return;
    }
}

// ---- Motor settings: the bus motor when there is one, else the camera side ------------------

void CanCommunication::setTorque(gen::Axis axis, int torque)
{
    // Walks the slots instead of using the lookup, and writes only a torque that differs from the
    // one the bus manager reports, which spares the bus repeated settings.
    for (int slot = 0; slot < VLinkWrapper::DriveCount; ++slot) {
        const AxDrive& drive = m_state.busManager.drive(slot);
        if (VLinkDataTypeConverter::toGen(drive.axis()) == axis && drive.controlled()
            && m_state.busManager.getTorque(int(axis)) != torque)
            m_state.busManager.setTorque(torque, int(axis));
    }
    // Runs whether or not a bus drive took the torque: AUX hands the value on, while other axes
    // only ask qmt for an update and pass no torque here.
    if (axis == gen::Axis::AUX)
        m_state.unified.setAuxMotorValue(int(gen::Axis::AUX), torque);
    else
        m_state.qmt.requestAxisUpdate();
}

void CanCommunication::handleMotorSoftLimitSetting(bool value, gen::Axis axis)
{
    // A controlled drive captures its limit for either value. Without one, only false has an
    // effect, by raising the request flag.
    if (getControlledVLinkMotor(axis))
        m_state.busManager.captureSoftLimit(int(axis));
    else if (!value)
        m_state.unified.setRequestFlag(5, true);
}

void CanCommunication::handleMotorOffset(gen::Axis axis, bool on)
{
    if (getControlledVLinkMotor(axis))
        m_state.busManager.setOffsetHold(int(axis), on);
    else
        m_state.qmt.setAxisValue(on, axis);
}

void CanCommunication::startCalibration(gen::Axis axis)
{
    if (getControlledVLinkMotor(axis)) {
        LOG(LogLight, "Calibrating %s motor", axisText(axis));
        m_state.busManager.startCalibration(int(axis));
    } else if (axis == gen::Axis::AUX) {
        // Reached only without a controlled AUX drive. For other axes without a drive the call
        // does nothing.
        m_state.unified.requestAuxCalibration();
    }
}

void CanCommunication::skipCalibration(gen::Axis axis, int mode)
{
    if (getControlledVLinkMotor(axis)) {
        // On the bus, mode 1 runs the calibration after all and mode 0 skips it; other values are
        // ignored. Without a drive only mode 0 is passed on.
        if (mode == 1)
            m_state.busManager.startCalibration(int(axis));
        else if (mode == 0)
            m_state.busManager.skipCalibration(int(axis));
    } else if (mode == 0) {
        m_state.qmt.skipCalibration(axis);
    }
}

void CanCommunication::setMotorSide(gen::Axis axis, gen::MotorSide side)
{
    if (getControlledVLinkMotor(axis)) {
        const int busSide = int(VLinkDataTypeConverter::toVLink(side));
        // Compared in the bus numbering, after conversion, so that an unchanged side is not
        // written to the drive again.
        if (m_state.busManager.getMotorSide(int(axis)) != busSide)
            m_state.busManager.setMotorSide(busSide, int(axis));
    } else {
        // The unified side takes a flag instead of a side: true for Right, false for anything
        // else.
        m_state.unified.setMotorSide(int(axis), side == gen::MotorSide::Right);
    }
}

void CanCommunication::selectManualCalibrationAxis(gen::Axis axis)
{
    if (axis != gen::Axis::Off) {
        if (getConnectedVLinkMotor(axis))
            m_state.busManager.setManualCalibration(true, int(axis));
        // Remembered even when no motor is present, because the later call with Off names no axis
        // and must find here which one to stop.
        m_state.manualCalibrationAxis = axis;
        return;
    }
    // Must come before the reset below, which loses the axis. The motor is looked up again because
    // it may have gone since the selection.
    if (m_state.manualCalibrationAxis != gen::Axis::Off && getConnectedVLinkMotor(m_state.manualCalibrationAxis))
        m_state.busManager.setManualCalibration(false, int(m_state.manualCalibrationAxis));
    m_state.manualCalibrationAxis = gen::Axis::Off;
}

bool CanCommunication::nextManualCalibrationPoint(gen::Axis axis)
{
    // The order matters: a point is set only after the motor was found and its manual calibration
    // is running. True therefore means that setManualCalibrationPoint itself succeeded.
    return getConnectedVLinkMotor(axis) && m_state.busManager.isManualCalibrationRunning(int(axis))
        && m_state.busManager.setManualCalibrationPoint(int(axis));
}

void CanCommunication::endManualCalibration(bool motorHasRange)
{
    // Three endings: an answer due and a motor with a range reports success, an answer due without
    // a range logs a failure, and no answer due logs an early end. Only the first sets
    // ManualCalibrationFinished.
    gen::MemMotors& motors = m_state.blocks.get<gen::MemMotors>();
    const gen::Axis axis = motors.ManualCalibrationAxis;
    if (m_state.manualCalibrationAnswerDue && motorHasRange)
        setAndPost(motors.ManualCalibrationFinished, motorhub::changed(gen::VarManualCalibrationFinishedChanged), uint8_t(1));
    else if (m_state.manualCalibrationAnswerDue)
        LOG(Warn, "Manual calibration of the %s motor failed: it still needs a calibration after its second limit",
            axisText(axis));
    else
        LOG(Warn, "Manual calibration of the %s motor ended before its second limit", axisText(axis));
    // Both flags are cleared and the axis goes to Off in all three endings, so that the next
    // calibration does not inherit this one's state.
    m_state.manualCalibrationAnswerDue = false;
    m_state.manualCalibration = false;
    setAndPost(motors.ManualCalibrationAxis, motorhub::changed(gen::VarManualCalibrationAxisChanged), gen::Axis::Off);
}

// ---- The Filter (Cinefade) motor ------------------------------------------------------------

void CanCommunication::stepCinefade(bool decrement)
{
    // Both are needed: the axis assigned to the cable and a Filter drive present on the bus.
    // Otherwise the press does not count as activity either.
    if (!onCable(m_state.access, gen::Axis::Filter) || !getConnectedVLinkMotor(gen::Axis::Filter))
        return;
    // Set even for a press that makes no step, so the next updateCinefadeGui sees recent activity
    // and can show the overlay.
    m_state.filterActivity = Clock::now();
    // The first press after a quiet spell only wakes the overlay.
    if (m_state.cinefadeStepPending)
        m_state.cinefadeStepPending = false;
    else
        m_state.busManager.stepCinefade(decrement);
}

void CanCommunication::updateCinefadeGui()
{
    gen::MemExternalDevices& devices = m_state.blocks.get<gen::MemExternalDevices>();
    const Notify changed = motorhub::changed(gen::VarCinefadeShowGuiChanged);
    // Without a distance reading there is nothing to alternate with: the overlay follows
    // CinefadeAvailable, and clearing the pending flag lets the very next press step the motor.
    if (m_state.blocks.get<gen::MemDistanceMeasure>().CtmState != gen::CtmStates::Reading) {
        setAndPost(devices.CinefadeShowGui, changed, devices.CinefadeAvailable);
        m_state.cinefadeStepPending = false;
        return;
    }
    switch (m_state.blocks.get<gen::MemPersistent>().CinefadeDisplayModeValue) {
    case gen::CinefadeDisplayMode::Filter:
        setAndPost(devices.CinefadeShowGui, changed, uint8_t(1));
        break;
    case gen::CinefadeDisplayMode::Distance:
        setAndPost(devices.CinefadeShowGui, changed, uint8_t(0));
        break;
    default:
        // An elapsed time of exactly 2 s already exceeds the limit of 1,999,999,999 ns. Hiding the
        // overlay and arming the wake-up press go together; while idle both are repeated on each
        // call.
        if (Clock::now() - m_state.filterActivity > FilterIdleTime) {
            setAndPost(devices.CinefadeShowGui, changed, uint8_t(0));
            m_state.cinefadeStepPending = true;
        } else if (devices.CinefadeAvailable) {
            // If Cinefade is not available, recent activity leaves the shown state as it was.
            setAndPost(devices.CinefadeShowGui, changed, uint8_t(1));
        }
        break;
    }
}

void CanCommunication::updateCinefadeValidArea()
{
    gen::MemExternalDevices& devices = m_state.blocks.get<gen::MemExternalDevices>();
    // Until a range is set, the published flag keeps its last value.
    if (!devices.CinefadeSet)
        return;
    const float t = m_state.blocks.get<gen::MemDynamic>().IrisTargetValue;
    const float s = devices.CinefadeStart;
    const float e = devices.CinefadeEnd;
    // Start lies above end on a normal iris table and below it on an inverted one, and both ends
    // count as inside. With start 0.8, end 0.3 and target 0.5 the normal test holds and gives 1;
    // an inverted table would give 0.
    const bool valid = tableInverted(m_state.access, gen::Axis::Iris) ? s <= t && t <= e : e <= t && t <= s;
    setAndPost(devices.CinefadeValidArea, motorhub::changed(gen::VarCinefadeValidAreaChanged), uint8_t(valid ? 1 : 0));
}

// ---- Hooks of the bus manager and the lens-control protocol ---------------------------------

void CanCommunication::resetAxisOnRemoval(VLinkDataTypes::Axis busAxis)
{
    const gen::Axis axis = VLinkDataTypeConverter::toGen(busAxis);
    // The position goes with the motor, before its record says it went.
    if (onCable(m_state.access, axis))
        dropMirroredPosition(axis);
    switch (axis) {
    case gen::Axis::Focus:
    case gen::Axis::Zoom:
    case gen::Axis::AUX:
        if (onCable(m_state.access, axis))
            m_state.axisHandling.resetMotorAxis(axis);
        return;
    case gen::Axis::Iris:
    case gen::Axis::Filter:
        if (onCable(m_state.access, axis)) {
            // Iris shares this case with Filter, so removing either motor clears the stored Filter
            // range.
            m_state.filterRange = 0;
            m_state.axisHandling.resetMotorAxis(axis);
        }
        return;
    case gen::Axis::ZVJ:
        // Reset without asking for a cable connection, just as computeAxisDemand reads this axis
        // without one.
        m_state.axisHandling.resetMotorAxis(axis);
        return;
    default:
        return;
    }
}

VLinkDataTypes::Motorside CanCommunication::motorSideOf(VLinkDataTypes::Axis axis)
{
    const gen::MotorSide* side = sideSetOf(m_state.blocks.get<gen::MemMotors>(), axis);
    if (!side)
        return VLinkDataTypes::Right;
    // A side no program could have meant keeps the drive's own; its event logged the refusal.
    if (!VLinkDataTypeConverter::validSide(*side))
        return VLinkDataTypes::Motorside(m_state.busManager.getMotorSide(int(axis)));
    return VLinkDataTypeConverter::toVLink(*side);
}

void CanCommunication::onQmtLinkState()
{
    gen::MemDynamic& dynamic = m_state.blocks.get<gen::MemDynamic>();
    const Notify changed = motorhub::changed(gen::VarCanConnectStateChanged);
    // The two tests are independent. Should both hold, the slave state is posted last and is the
    // one that stays.
    if (m_state.qmt.isAnnouncing() && m_state.qmt.isSlavePresent())
        setAndPost(dynamic.CanConnectState, changed, gen::CanConnectState::QmtMaster);
    if (m_state.qmt.isMasterDetected()) {
        disableRadioForCable();
        setAndPost(dynamic.CanConnectState, changed, gen::CanConnectState::QmtSlave);
        // Comes after the radio was switched off, because the refresh looks at the modem
        // connection of the Iris axis.
        refreshSliderAxisInput();
    }
}

void CanCommunication::disableRadioForCable()
{
    // One of these four axes on the modem is enough to go on. With none there, the radio power
    // setting stays untouched.
    bool onRadio = false;
    for (gen::Axis axis : { gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom, gen::Axis::AUX })
        onRadio = onRadio || onModem(m_state.access, axis);
    if (!onRadio)
        return;
    gen::MemStatic& statics = m_state.blocks.get<gen::MemStatic>();
    if (statics.EnableRadioPower) {
        LOG(LogAll, "Cable connected -> disable Radio");
        // AUX and Filter are reset only if the unified side has no motor for them, and only while
        // radio power was still on, so a repeated call does not reset them again once it reads 0.
        if (!m_state.unified.isAuxMotorConnected())
            m_state.axisHandling.resetMotorAxis(gen::Axis::AUX);
        if (!m_state.unified.isFilterMotorConnected())
            m_state.axisHandling.resetMotorAxis(gen::Axis::Filter);
    }
    setAndPost(statics.EnableRadioPower, motorhub::changed(gen::VarEnableRadioPowerChanged), uint8_t(0));
}

void CanCommunication::refreshSliderAxisInput()
{
    // Both values are dropped at the end: getSensorInput is called here only for what it does
    // inside axisHandling.
    float position = 0;
    float speed = 0;
    if (m_state.axisHandling.sliderAxis == gen::Axis::ManualTStop) {
        m_state.axisHandling.getSensorInput(gen::Axis::ManualTStop, position, speed);
        return;
    }
    if (m_state.axisHandling.sliderAxis != gen::Axis::Iris || onModem(m_state.access, gen::Axis::Iris))
        return;
    // RadioPower alone is not enough; a known modem type is needed too. With an unknown modem the
    // Iris input is still read.
    const bool radioInUse = m_state.blocks.get<gen::MemPersistent>().RadioPower
                            && m_state.blocks.get<gen::MemStatic>().ModemType != gen::ModemType::Unknown;
    if (!radioInUse)
        m_state.axisHandling.getSensorInput(gen::Axis::Iris, position, speed);
}

// ---- The distance device's step of the tick -------------------------------------------------

void CanCommunication::focusbugTick()
{
    // Service mode stops the sensor reading only; publishing and polling below go on. The position
    // starts from the present target and the result is not used here.
    if (m_state.focusbug.channelA >= 0 && !m_state.blocks.get<gen::MemServiceMode>().ServiceModeEnabled) {
        float position = m_state.blocks.get<gen::MemDistanceMeasure>().ZvjTargetValue;
        float speed = 0;
        m_state.axisHandling.getSensorInput(gen::Axis::ZVJ, position, speed);
    }
    // Published after the sensor reading and before the poll, so channels that poll() opens carry
    // their first value on the next tick.
    if (m_state.focusbug.channelA >= 0)
        m_state.focusbug.publishChannels();
    const Clock::time_point now = Clock::now();
    // The cycle time is set to now and not advanced by one period, so a late tick does not cause a
    // burst of polls to catch up.
    if (now - m_state.focusbugCycle > FocusbugPollPeriod) {
        m_state.focusbugCycle = now;
        m_state.focusbug.poll();
    }
}
