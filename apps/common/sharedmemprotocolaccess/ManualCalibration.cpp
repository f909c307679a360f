/*
 * Keeps the state of one manual calibration and turns it into two-byte payloads. start() moves the
 * axis over through the two hooks; from then on updateSpeed() makes a motor step of the input and
 * preparePoint() records a confirmed point, while appendMessage() writes whichever of the two the
 * state asks for. Writing the second point also raises the finished flag and stops the
 * calibration, which hands the earlier axes back.
 */
#include "ManualCalibration.h"

#include "AccessShared.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>

using namespace protocolaccess;

namespace {

constexpr uint8_t speedPhase = 1;
constexpr uint8_t pointPhase = 2;

// Upper ends of the input bands of the speed steps 1..5; below the first band's start, or
// above the last band, the motor stands.
constexpr float standBelow = 0.1f;
constexpr float bandTops[] = { 0.15f, 0.30f, 0.45f, 0.60f, 0.75f };

} // namespace

ManualCalibration::ManualCalibration(const gen::BlockSet& blocks, ExchangeHook exchange, AssignmentHook assignment)
    : m_blocks(&blocks)
    , m_exchange(std::move(exchange))
    , m_assignment(std::move(assignment))
{
}

void ManualCalibration::start(int slot, int axis)
{
    if (m_active)
        return;
    LOG(LogLight, "Start Manual Calibration");
    m_state = Started;
    m_axis = axis;
    m_slot = slot;
    m_pointData[0] = 0;
    m_pointData[1] = 0;
    // Asked before the exchange below: that one puts the force pad on the axis, and the element
    // that drove it until now could no longer be found.
    if (m_assignment)
        m_controlElement = m_assignment(axis);
    m_keptValue = m_exchange ? m_exchange(axis) : 0;
    m_active = 1;
    m_reserved = 0;
    m_pointCounter = 0;
}

// The counter goes into the payload before it moves on, so the first point carries 0 and the
// second 1. It then stays at 1, and a further call prepares the second point again until stop()
// clears it.
void ManualCalibration::preparePoint()
{
    m_pointData[0] = pointPhase;
    m_pointData[1] = m_pointCounter;
    if (m_pointCounter == 0) {
        LOG(LogLight, "Prepare for sending first manual calibration point");
        m_state = FirstPoint;
        m_pointCounter = 1;
    } else if (m_pointCounter == 1) {
        LOG(LogLight, "Prepare for sending second manual calibration point");
        m_state = SecondPoint;
    }
}

void ManualCalibration::updateSpeed(uint8_t& reversalLatch, float input)
{
    const float magnitude = std::fabs(input);
    if (magnitude < standBelow) {
        m_speed = 0;
        return;
    }
    if (magnitude > bandTops[std::size(bandTops) - 1]) {
        m_speed = 0;
        // Beyond the last band the remembered direction is dropped. With the latch set, that also
        // ends the wait for a reversal, provided there was a direction to drop.
        if (!reversalLatch) {
            m_lastSpeed = 0;
        } else if (m_lastSpeed != 0) {
            m_lastSpeed = 0;
            reversalLatch = 0;
        }
        return;
    }
    // An input of 0.5 passes the tops 0.15, 0.30 and 0.45 and fits under 0.60, which gives step 4
    // and, being positive, the code -4.
    int step = 0;
    for (size_t band = 0; band < std::size(bandTops); ++band) {
        if (magnitude <= bandTops[band]) {
            step = int(band) + 1;
            break;
        }
    }
    if (step == 0) { // not a number
        m_speed = 0;
        return;
    }
    // Pushing forward drives the motor down its scale.
    const auto code = int8_t(input > 0.0f ? -step : step);
    if (!reversalLatch) {
        m_speed = code;
        m_lastSpeed = code;
        return;
    }
    // With the latch set and -3 remembered, an input of 0.2 gives -2 and the motor stands; -0.2
    // gives 2, which runs and clears the latch.
    const bool reversed = (code < 0 && m_lastSpeed > 0) || (code > 0 && m_lastSpeed < 0);
    if (reversed) {
        m_speed = code;
        m_lastSpeed = code;
        reversalLatch = 0;
    } else {
        m_speed = 0;
    }
}

void ManualCalibration::appendMessage(std::vector<uint8_t>& bytes)
{
    // Kept because stopIfActive() below resets m_state, and the choice of the next state still
    // needs to know which point was written.
    const int was = m_state;
    if (m_state == SendingSpeed) {
        bytes.push_back(speedPhase);
        bytes.push_back(uint8_t(m_speed));
        LOG(DebugMost, "Manual Calib MANUAL_CAL_SPEED: %x and %x", unsigned(speedPhase), unsigned(uint8_t(m_speed)));
        return;
    }
    if (m_state == FirstPoint) {
        LOG(LogLight, "Set first manual calibration point");
    } else if (m_state == SecondPoint) {
        LOG(LogLight, "Set second manual calibration point");
        setAndPost(m_blocks->get<gen::MemMotors>().ManualCalibrationFinished,
                   event(gen::VarManualCalibrationFinishedChanged), uint8_t(1));
        stopIfActive();
    } else {
        LOG(Warn, "unknown manual calibration state");
    }
    // stop() leaves the point data alone, so the second point is still written in full after the
    // calibration has ended.
    bytes.push_back(m_pointData[0]);
    bytes.push_back(m_pointData[1]);
    LOG(DebugMost, "Manual Calib Data: %x and %x", unsigned(m_pointData[0]), unsigned(m_pointData[1]));
    // The second point ends the calibration; anything before it goes on with the speed.
    if (was == SecondPoint)
        m_state = Started;
    else
        m_state = SendingSpeed;
}

void ManualCalibration::stop()
{
    LOG(LogLight, "Stop Manual Calibration");
    m_state = Started;
    m_slot = -1;
    if (m_exchange)
        m_exchange(m_keptValue);
    gen::MemPersistent& settings = m_blocks->get<gen::MemPersistent>();
    const auto axis = gen::Axis(m_axis);
    switch (m_controlElement) {
    case 0:
        setAndPost(settings.KnobAssignment, event(gen::VarKnobAssignmentChanged), axis);
        break;
    case 1:
        setAndPost(settings.SliderAssignment, event(gen::VarSliderAssignmentChanged), axis);
        break;
    case 2:
        setAndPost(settings.ForcePadAssignment, event(gen::VarForcePadAssignmentChanged), axis);
        break;
    default:
        break;
    }
    // Cleared only now, since the assignment above restores this axis to its control element.
    m_axis = 0;
    m_active = 0;
    m_pointCounter = 0;
}

void ManualCalibration::stopIfActive()
{
    if (m_active)
        stop();
}

void ManualCalibration::setPointData(uint8_t first, uint8_t second)
{
    m_pointData[0] = first;
    m_pointData[1] = second;
}
