#include "CanCommunication.h"

#include "Log.h"
#include "MotorHubBlocks.h"
#include "SetAndPost.h"
#include "StartupContext.h"
#include "VLinkDataTypeConverter.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <sys/epoll.h>

const std::string CanCommunication::CINEFADE_DEVICENAME = "Cinefade";

namespace {

// The bus library's log lines at their own level, 0 DebugAll .. 7 Error; any other is dropped.
int busLog(unsigned level, const char* file, int line, const char* format, ...)
{
    if (level > unsigned(Error))
        return 0;
    va_list args;
    va_start(args, format);
    logMessageV(logThreshold, LogLevel(level), file, line, format, args);
    va_end(args);
    return 0;
}

template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

constexpr int normalPeriod = 16;
constexpr int performancePeriod = 5;
// Timer ticks between two logs of the sensor temperatures: about a minute at 16 ms.
constexpr int temperatureLogTicks = 3750;

// The motor records of the four lens axes, with their change events.
struct LensMotor {
    gen::Motor gen::MemMotors::*record;
    uint32_t event;
};
constexpr LensMotor lensMotors[] = {
    { &gen::MemMotors::FocusMotor, gen::VarFocusMotorChanged },
    { &gen::MemMotors::IrisMotor, gen::VarIrisMotorChanged },
    { &gen::MemMotors::ZoomMotor, gen::VarZoomMotorChanged },
    { &gen::MemMotors::AUXMotor, gen::VarAUXMotorChanged },
};

// Assigns the force pad to an axis and gives the axis it drove before, so that a manual
// calibration can hand it back.
gen::Axis handForcePad(const gen::BlockSet& blocks, gen::Axis axis)
{
    gen::Axis& assignment = blocks.get<gen::MemPersistent>().ForcePadAssignment;
    const gen::Axis previous = assignment;
    setAndPost(assignment, Notify { gen::VarForcePadAssignmentChanged, 0, 0 }, axis);
    return previous;
}

} // namespace

const gen::BlockSet& CanCommunication::startUp()
{
    StartupPlan plan;
    plan.blocks = motorhub::blocks();
    plan.subscribe = [](ServerConnection& connection) {
        for (uint32_t id : subscribedEvents())
            connection.subscribe(Notify { id, 0, 0 });
    };
    plan.logLevelOffset = offsetof(gen::MemApp, AppMotorHubLogLevel);
    return runStartup(plan);
}

CanCommunication::State::State(CanCommunication& owner)
    : blocks(startUp())
    , axisHandling(getEventPoll(), blocks)
    , busManager(blocks,
                 [&owner](unsigned id, const unsigned char* data, unsigned char length,
                          bool extended) { owner.sendCanFrame(id, data, length, extended, true); },
                 [this] {
                     // An update that ended takes its start request back.
                     gen::MemExternalDevices& external = blocks.get<gen::MemExternalDevices>();
                     setAndPost(external.VLinkUpdateStart, Notify { gen::VarVLinkUpdateStartChanged, 0, 0 },
                                uint8_t(0));
                 },
                 [] { return logThreshold && *logThreshold < LogAll; }, &axisHandling)
    , unified(
          blocks, "CAN",
          [&owner](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
              owner.sendCanFrame(id, data, length, extended, false);
          },
          [&owner](std::vector<unsigned char>& message, bool extended) { owner.sendPackedFrame(message, extended); },
          lensTablesDone, lensTableMask, [this](int axis) { return int(handForcePad(blocks, gen::Axis(axis))); },
          [this](int axis) { return int(axisHandling.sensorInputFor(gen::Axis(axis))); })
    , cameraLink(unified)
    , qmt(blocks,
          [&owner](unsigned id, const unsigned char* data, unsigned char length,
                   bool extended) { owner.sendCanFrame(id, data, length, extended, false); },
          [this, &owner](gen::Axis axis, float& position, float& speed) {
              if (!blocks.get<gen::MemServiceMode>().ServiceModeEnabled)
                  owner.computeAxisDemand(axis, position, speed);
          },
          [this](gen::Axis axis) { return int(axisHandling.sensorInputFor(axis)); }, &cameraLink, &lensTableMask)
    , focusbug(blocks)
    , camera(blocks, unified, qmt)
    , can(makeCan("can0", 800))
    , access(blocks)
{
}

CanCommunication::CanCommunication()
    : m_state(*this)
{
    m_state.unified.markReady();
    m_state.busManager.setLogCallback(&busLog);
    const gen::MemPersistent& persistent = m_state.blocks.get<gen::MemPersistent>();
    const std::string name = fieldText(persistent.ProductName);
    m_state.busManager.init(fieldText(m_state.blocks.get<gen::MemStatic>().ProductSerial).c_str(), 134,
                            fieldText(persistent.ProductVersion).c_str(), &name);
    m_state.restartTime = m_state.focusbugCycle = m_state.filterActivity = Clock::now();
    getServerConnection()->handler = this;
}

CanCommunication::~CanCommunication()
{
    m_state.canWatch.reset();
    if (m_state.can)
        m_state.can->close();
    if (getServerConnection())
        getServerConnection()->handler = nullptr;
    closeServerConnection();
}

void CanCommunication::setConnectState(gen::CanConnectState state)
{
    setAndPost(m_state.blocks.get<gen::MemDynamic>().CanConnectState, Notify { gen::VarCanConnectStateChanged, 0, 0 }, state);
}

bool CanCommunication::startCommunication()
{
    if (!m_state.can->waitOpen())
        return false;
    setConnectState(gen::CanConnectState::Unknown);
    m_state.can->start(m_state.bitRate);
    m_state.canWatch = getEventPoll()->add(m_state.can->fd(), this, EPOLLIN);
    m_state.axisHandling.init();

    using VLinkDataTypeConverter::toGen;
    using VLinkDataTypeConverter::toVLink;
    m_state.busManager.axisInputHook = [this](VLinkDataTypes::Axis axis, float& position, float& speed) {
        if (!m_state.blocks.get<gen::MemServiceMode>().ServiceModeEnabled)
            computeAxisDemand(toGen(axis), position, speed);
    };
    m_state.busManager.axisEnabledHook = [this](VLinkDataTypes::Axis axis) {
        return m_state.axisHandling.sensorInputFor(toGen(axis)) != AxisHandling::SensorNone;
    };
    m_state.busManager.cycleHook = [this] { mirrorBusDevices(); };
    m_state.busManager.motorRemovedHook = [this](VLinkDataTypes::Axis axis) { resetAxisOnRemoval(axis); };
    m_state.busManager.knobValueHook = [this] { return m_state.axisHandling.knob.getValue(); };
    m_state.busManager.motorSideHook = [this](VLinkDataTypes::Axis axis) { return int(motorSideOf(axis)); };
    m_state.busManager.setMotorHook([this](int axis) {
        return int(toVLink(handForcePad(m_state.blocks, toGen(VLinkDataTypes::Axis(axis)))));
    });
    m_state.qmt.linkStateHook = [this] { onQmtLinkState(); };
    return true;
}

int CanCommunication::run()
{
    for (uint32_t id : { gen::VarKnobReverseChanged, gen::VarSliderReverseChanged, gen::VarForcePadReverseChanged })
        handleEvent(Notify { id, 0, 0 });
    m_state.linkLost = true;
    m_state.busManager.resetTimers();
    getEventPoll()->setTimer(normalPeriod);
    m_state.timerPeriod = normalPeriod;

    int timeout = -1;
    for (;;) {
        const int result = getEventPoll()->wait(timeout, false);
        if (result == EventPoll::Quit)
            break;
        if (result == EventPoll::TimerExpired || m_state.busManager.isUpdateRunning())
            tick(result == EventPoll::TimerExpired);
        afterWakeUp();
        timeout = waitTimeout();
    }
    return 0;
}

void CanCommunication::tick(bool timerFired)
{
    const gen::MemMotors& motors = m_state.blocks.get<gen::MemMotors>();
    const gen::MemDebug& debug = m_state.blocks.get<gen::MemDebug>();
    const bool healthy = checkBusErrors();
    bool passThrough = false;
    for (const LensMotor& motor : lensMotors)
        passThrough = passThrough || (motors.*motor.record).ConnectState == gen::MotorConnection::ConnectedToModem;
    // A lens-control master gets the lens motors when it appears (and AUX and Filter where the
    // camera link drives them; a running calibration ends), then keeps those of the axes its
    // motor status names and no other. Serving a slave as master the unit drives its motors
    // itself, so a master that goes while a slave stays leaves the motors it drove to the unit.
    if (m_state.qmt.isMasterDetected()) {
        if (!m_state.motorsYielded)
            m_state.busManager.releaseMotors(m_state.unified.isAuxMotorConnected(),
                                             m_state.unified.isFilterMotorConnected());
        m_state.busManager.yieldLensAxes([this](VLinkDataTypes::Axis axis) {
            return m_state.qmt.drivesAxis(VLinkDataTypeConverter::toGen(axis));
        });
        m_state.motorsYielded = true;
    } else if (m_state.motorsYielded) {
        m_state.motorsYielded = false;
        m_state.busManager.takeMotors(m_state.unified.isAuxMotorConnected(), m_state.unified.isFilterMotorConnected());
    }
    m_state.busManager.run(passThrough ? 1 : 0, healthy, debug.MotorPerformanceTestMode != 0);
    m_state.busManager.updateAuxFilterControl(m_state.unified.isAuxMotorConnected(), m_state.unified.isFilterMotorConnected());

    if (debug.MotorPerformanceTestMode) {
        if (m_state.timerPeriod != performancePeriod) {
            getEventPoll()->setTimer(performancePeriod);
            m_state.timerPeriod = performancePeriod;
        }
        return;
    }
    if (m_state.timerPeriod != normalPeriod) {
        getEventPoll()->setTimer(normalPeriod);
        m_state.timerPeriod = normalPeriod;
    }

    focusbugTick();
    if (motors.CinefadeMotor.ConnectState == gen::MotorConnection::ConnectedToCable)
        updateCinefadeGui();
    if (timerFired && ++m_state.temperatureTicks > temperatureLogTicks) {
        m_state.temperatureTicks = 0;
        m_state.axisHandling.logSensorTemperatures();
    }

    if (m_state.busManager.isUpdateRunning()) {
        setConnectState(gen::CanConnectState::VLink);
    } else {
        m_state.qmt.tick(healthy);
        if (m_state.blocks.get<gen::MemStatic>().ModemType > gen::ModemType::Telx) {
            const gen::MemDistanceMeasure& distance = m_state.blocks.get<gen::MemDistanceMeasure>();
            m_state.qmt.sendFocusDistance(distance.CtmDistanceFeet,
                                  m_state.blocks.get<gen::MemCamera>().CamUnit == gen::LenUnit::Meter,
                                  distance.CtmDistanceMeter, distance.CtmDistanceInch);
        }
        checkLensControlLink();
    }
    applyRadioRule();
}

void CanCommunication::checkLensControlLink()
{
    if (!m_state.qmt.isLinkPresent()) {
        if (m_state.blocks.get<gen::MemDynamic>().CanConnectState == gen::CanConnectState::QmtMaster) {
            setConnectState(gen::CanConnectState::Unknown);
        } else if (!m_state.linkLost) {
            // The records of motors on the unit's own bus stay as the bus mirrors them.
            m_state.unified.resetConnection([this](int axis) { return getConnectedVLinkMotor(gen::Axis(axis)) != nullptr; });
            setConnectState(gen::CanConnectState::Unknown);
        }
        // The link gave the motors to the camera's lens control (or took them while passing the
        // bus through); without it they are the unit's again.
        if (!m_state.linkLost)
            m_state.busManager.takeMotors(m_state.unified.isAuxMotorConnected(), m_state.unified.isFilterMotorConnected());
        m_state.extendedFormat = false;
        m_state.linkLost = true;
        return;
    }
    if (!m_state.linkLost)
        return;
    m_state.linkLost = false;
    // The link itself takes no motor: a master gets them once it is proven (above), the camera
    // link's AUX and Filter are driven from there (the bus manager's control from elsewhere),
    // and a slave is served with the unit's own.
    gen::MemMotors& motors = m_state.blocks.get<gen::MemMotors>();
    for (const LensMotor& motor : lensMotors) {
        (motors.*motor.record).ManualCalibrationPossible = 0;
        post(int(motor.event), 0, 0);
    }
    m_state.unified.requestFullUpdate();
    // The camera is told the unit's software version as the settings manager published it.
    m_state.unified.setFirmwareVersion(fieldText(m_state.blocks.get<gen::MemPersistent>().ProductVersion), 1);
    m_state.unified.restoreUserButtons();
}

void CanCommunication::applyRadioRule()
{
    uint8_t& radioPower = m_state.blocks.get<gen::MemStatic>().EnableRadioPower;
    uint8_t wanted = radioPower;
    if (m_state.busManager.hasMotor() || m_state.qmt.isMasterDetected()) {
        if (radioPower) {
            LOG(LogAll, "VLink/QMT connected -> ignore Radio");
            wanted = 0;
        }
    } else if (!radioPower) {
        LOG(LogAll, "VLink/QMT disconnected -> accept Radio");
        m_state.radioAccepted = true;
        wanted = 1;
    }
    setAndPost(radioPower, Notify { gen::VarEnableRadioPowerChanged, 0, 0 }, wanted);
}

void CanCommunication::afterWakeUp()
{
    if (m_state.busManager.hasMotor())
        setConnectState(gen::CanConnectState::VLink);
    if (m_state.blocks.get<gen::MemStatic>().SimulateMotors)
        simulateMotors();
}

int CanCommunication::waitTimeout() const
{
    if (m_state.busManager.isUpdateRunning())
        return 0;
    return m_state.blocks.get<gen::MemStatic>().SimulateMotors ? normalPeriod : -1;
}

void CanCommunication::simulateMotors()
{
    // The sensors are read for their side effects on the shared values (the focus target
    // among them); each axis keeps its position between the reads, as the drives do.
    const gen::Axis axes[] = { gen::Axis::Focus, gen::Axis::ManualTStop, gen::Axis::ManualFocalLength };
    for (size_t i = 0; i < std::size(axes); ++i) {
        float speed = 0;
        m_state.axisHandling.getSensorInput(axes[i], m_state.simulatedInputs[i], speed);
    }
    const gen::LensTable& table = m_state.access.calculations().getFocusLensTable();
    gen::Motor& focus = m_state.blocks.get<gen::MemMotors>().FocusMotor;
    if (table.TableActive) {
        focus.BndUpper = table.LensTableUpperBound;
        focus.BndLower = table.LensTableLowerBound;
        focus.ActPosValid = 1;
        focus.MotorAxis = gen::Axis::Focus;
        focus.State = gen::MotorStatus::Present;
    }
    // A target another program left as no number moves nothing.
    const float target = m_state.blocks.get<gen::MemDynamic>().FocusTargetValue;
    if (!std::isfinite(target))
        return;
    const double span = double(focus.BndUpper) - double(focus.BndLower);
    const double moved = std::clamp(std::trunc(span * double(target)), double(INT32_MIN), double(INT32_MAX));
    const auto position = int32_t(std::clamp(double(focus.BndLower) + moved, double(INT32_MIN), double(INT32_MAX)));
    setAndPost(focus.ActPosition, Notify { gen::VarFocusMotorChanged, 0, 0 }, position);
}
