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

CanCommunication::CanCommunication()
    : blocks(startUp())
    , axisHandling(getEventPoll(), blocks)
    , busManager(blocks,
                 [this](unsigned id, const unsigned char* data, unsigned char length,
                        bool extended) { sendCanFrame(id, data, length, extended, true); },
                 [this] {
                     // An update that ended takes its start request back.
                     gen::MemExternalDevices& external = blocks.get<gen::MemExternalDevices>();
                     setAndPost(external.VLinkUpdateStart, Notify { gen::VarVLinkUpdateStartChanged, 0, 0 },
                                uint8_t(0));
                 },
                 [] { return logThreshold && *logThreshold < LogAll; }, &axisHandling)
    , unified(
          blocks, "CAN",
          [this](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
              sendCanFrame(id, data, length, extended, false);
          },
          [this](std::vector<unsigned char>& message, bool extended) { sendPackedFrame(message, extended); },
          lensTablesDone, lensTableMask, [](int axis) { return axis; },
          [this](int axis) { return int(axisHandling.sensorInputFor(gen::Axis(axis))); })
    , cameraLink(unified)
    , qmt(blocks,
          [this](unsigned id, const unsigned char* data, unsigned char length,
                 bool extended) { sendCanFrame(id, data, length, extended, false); },
          [this](gen::Axis axis, float& position, float& speed) {
              if (!blocks.get<gen::MemServiceMode>().ServiceModeEnabled)
                  computeAxisDemand(axis, position, speed);
          },
          [this](gen::Axis axis) { return int(axisHandling.sensorInputFor(axis)); }, &cameraLink, &lensTableMask)
    , focusbug(blocks)
    , camera(blocks, unified, qmt)
    , can(makeCan("can0", 800))
    , access(blocks)
{
    unified.markReady();
    busManager.setLogCallback(&busLog);
    const gen::MemPersistent& persistent = blocks.get<gen::MemPersistent>();
    const std::string name = fieldText(persistent.ProductName);
    busManager.init(fieldText(blocks.get<gen::MemStatic>().ProductSerial).c_str(), 134,
                    fieldText(persistent.ProductVersion).c_str(), &name);
    restartTime = focusbugCycle = filterActivity = Clock::now();
    getServerConnection()->handler = this;
}

CanCommunication::~CanCommunication()
{
    canWatch.reset();
    if (can)
        can->close();
    if (getServerConnection())
        getServerConnection()->handler = nullptr;
    closeServerConnection();
}

void CanCommunication::setConnectState(gen::CanConnectState state)
{
    setAndPost(blocks.get<gen::MemDynamic>().CanConnectState, Notify { gen::VarCanConnectStateChanged, 0, 0 }, state);
}

bool CanCommunication::startCommunication()
{
    if (!can->waitOpen())
        return false;
    setConnectState(gen::CanConnectState::Unknown);
    can->start(bitRate);
    canWatch = getEventPoll()->add(can->fd(), this, EPOLLIN);
    axisHandling.init();

    using VLinkDataTypeConverter::toGen;
    using VLinkDataTypeConverter::toVLink;
    busManager.axisInputHook = [this](VLinkDataTypes::Axis axis, float& position, float& speed) {
        if (!blocks.get<gen::MemServiceMode>().ServiceModeEnabled)
            computeAxisDemand(toGen(axis), position, speed);
    };
    busManager.axisEnabledHook = [this](VLinkDataTypes::Axis axis) {
        return axisHandling.sensorInputFor(toGen(axis)) != AxisHandling::SensorNone;
    };
    busManager.cycleHook = [this] { mirrorBusDevices(); };
    busManager.motorRemovedHook = [this](VLinkDataTypes::Axis axis) { resetAxisOnRemoval(axis); };
    busManager.knobValueHook = [this] { return axisHandling.knob.getValue(); };
    busManager.motorSideHook = [this](VLinkDataTypes::Axis axis) { return int(motorSideOf(axis)); };
    busManager.setMotorHook([this](int axis) {
        gen::Axis& assignment = blocks.get<gen::MemPersistent>().ForcePadAssignment;
        const gen::Axis previous = assignment;
        setAndPost(assignment, Notify { gen::VarForcePadAssignmentChanged, 0, 0 }, toGen(VLinkDataTypes::Axis(axis)));
        return int(toVLink(previous));
    });
    qmt.linkStateHook = [this] { onQmtLinkState(); };
    return true;
}

int CanCommunication::run()
{
    for (uint32_t id : { gen::VarKnobReverseChanged, gen::VarSliderReverseChanged, gen::VarForcePadReverseChanged })
        handleEvent(Notify { id, 0, 0 });
    linkLost = true;
    busManager.resetTimers();
    getEventPoll()->setTimer(normalPeriod);
    timerPeriod = normalPeriod;

    int timeout = -1;
    for (;;) {
        const int result = getEventPoll()->wait(timeout, false);
        if (result == EventPoll::Quit)
            break;
        if (result == EventPoll::TimerExpired || busManager.isUpdateRunning())
            tick(result == EventPoll::TimerExpired);
        afterWakeUp();
        timeout = waitTimeout();
    }
    return 0;
}

void CanCommunication::tick(bool timerFired)
{
    const gen::MemMotors& motors = blocks.get<gen::MemMotors>();
    const gen::MemDebug& debug = blocks.get<gen::MemDebug>();
    const bool healthy = checkBusErrors();
    bool passThrough = false;
    for (const LensMotor& motor : lensMotors)
        passThrough = passThrough || (motors.*motor.record).ConnectState == gen::MotorConnection::ConnectedToModem;
    if (!passThrough)
        passThrough = qmt.isMasterDetected();
    busManager.run(passThrough ? 1 : 0, healthy, debug.MotorPerformanceTestMode != 0);
    busManager.updateAuxFilterControl(unified.isAuxMotorConnected(), unified.isFilterMotorConnected());

    if (debug.MotorPerformanceTestMode) {
        if (timerPeriod != performancePeriod) {
            getEventPoll()->setTimer(performancePeriod);
            timerPeriod = performancePeriod;
        }
        return;
    }
    if (timerPeriod != normalPeriod) {
        getEventPoll()->setTimer(normalPeriod);
        timerPeriod = normalPeriod;
    }

    focusbugTick();
    if (motors.CinefadeMotor.ConnectState == gen::MotorConnection::ConnectedToCable)
        updateCinefadeGui();
    if (timerFired && ++temperatureTicks > temperatureLogTicks) {
        temperatureTicks = 0;
        axisHandling.logSensorTemperatures();
    }

    if (busManager.isUpdateRunning()) {
        setConnectState(gen::CanConnectState::VLink);
    } else {
        qmt.tick(healthy);
        if (blocks.get<gen::MemStatic>().ModemType > gen::ModemType::Telx) {
            const gen::MemDistanceMeasure& distance = blocks.get<gen::MemDistanceMeasure>();
            qmt.sendFocusDistance(distance.CtmDistanceFeet,
                                  blocks.get<gen::MemCamera>().CamUnit == gen::LenUnit::Meter,
                                  distance.CtmDistanceMeter, distance.CtmDistanceInch);
        }
        checkLensControlLink();
    }
    applyRadioRule();
}

void CanCommunication::checkLensControlLink()
{
    if (!qmt.isLinkPresent()) {
        if (blocks.get<gen::MemDynamic>().CanConnectState == gen::CanConnectState::QmtMaster) {
            setConnectState(gen::CanConnectState::Unknown);
        } else if (!linkLost) {
            unified.resetConnection();
            setConnectState(gen::CanConnectState::Unknown);
        }
        extendedFormat = false;
        linkLost = true;
        return;
    }
    if (!linkLost)
        return;
    linkLost = false;
    busManager.releaseMotors(unified.isAuxMotorConnected(), unified.isFilterMotorConnected());
    gen::MemMotors& motors = blocks.get<gen::MemMotors>();
    for (const LensMotor& motor : lensMotors) {
        (motors.*motor.record).ManualCalibrationPossible = 0;
        post(int(motor.event), 0, 0);
    }
    unified.requestFullUpdate();
    unified.setFirmwareVersionCount(1);
}

void CanCommunication::applyRadioRule()
{
    uint8_t& radioPower = blocks.get<gen::MemStatic>().EnableRadioPower;
    uint8_t wanted = radioPower;
    if (busManager.hasMotor() || qmt.isMasterDetected()) {
        if (radioPower) {
            LOG(LogAll, "VLink/QMT connected -> ignore Radio");
            wanted = 0;
        }
    } else if (!radioPower) {
        LOG(LogAll, "VLink/QMT disconnected -> accept Radio");
        radioAccepted = true;
        wanted = 1;
    }
    setAndPost(radioPower, Notify { gen::VarEnableRadioPowerChanged, 0, 0 }, wanted);
}

void CanCommunication::afterWakeUp()
{
    if (busManager.hasMotor())
        setConnectState(gen::CanConnectState::VLink);
    if (blocks.get<gen::MemStatic>().SimulateMotors)
        simulateMotors();
}

int CanCommunication::waitTimeout() const
{
    if (busManager.isUpdateRunning())
        return 0;
    return blocks.get<gen::MemStatic>().SimulateMotors ? normalPeriod : -1;
}

void CanCommunication::simulateMotors()
{
    // The sensors are read for their side effects on the shared values (the focus target
    // among them); each axis keeps its position between the reads, as the drives do.
    const gen::Axis axes[] = { gen::Axis::Focus, gen::Axis::ManualTStop, gen::Axis::ManualFocalLength };
    for (size_t i = 0; i < std::size(axes); ++i) {
        float speed = 0;
        axisHandling.getSensorInput(axes[i], simulatedInputs[i], speed);
    }
    const gen::LensTable& table = access.calculations().getFocusLensTable();
    gen::Motor& focus = blocks.get<gen::MemMotors>().FocusMotor;
    if (table.TableActive) {
        focus.BndUpper = table.LensTableUpperBound;
        focus.BndLower = table.LensTableLowerBound;
        focus.ActPosValid = 1;
        focus.MotorAxis = gen::Axis::Focus;
        focus.State = gen::MotorStatus::Present;
    }
    // A target another program left as no number moves nothing.
    const float target = blocks.get<gen::MemDynamic>().FocusTargetValue;
    if (!std::isfinite(target))
        return;
    const double span = double(focus.BndUpper) - double(focus.BndLower);
    const double moved = std::clamp(std::trunc(span * double(target)), double(INT32_MIN), double(INT32_MAX));
    const auto position = int32_t(std::clamp(double(focus.BndLower) + moved, double(INT32_MIN), double(INT32_MAX)));
    setAndPost(focus.ActPosition, Notify { gen::VarFocusMotorChanged, 0, 0 }, position);
}
