#include "PeripheralHub.h"

#include "CommandRunner.h"
#include "Gpio.h"
#include "Host.h"
#include "Log.h"
#include "RepeatedFailure.h"
#include "StartupContext.h"
#include "introspection_enum.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fstream>

namespace {

// The 19 blocks of the program, in the order of opening.
constexpr gen::BlockInfo openingOrder[] = {
    gen::blockInfo<gen::MemScalePlanner>(),    gen::blockInfo<gen::MemHwControl>(),
    gen::blockInfo<gen::MemPersistent>(),      gen::blockInfo<gen::MemServiceMode>(),
    gen::blockInfo<gen::MemMotors>(),          gen::blockInfo<gen::MemDebug>(),
    gen::blockInfo<gen::MemDynamic>(),         gen::blockInfo<gen::MemDistanceMeasure>(),
    gen::blockInfo<gen::MemLens>(),            gen::blockInfo<gen::MemGuiLocal>(),
    gen::blockInfo<gen::MemLensMarkers>(),     gen::blockInfo<gen::MemMedia>(),
    gen::blockInfo<gen::MemLensProgramming>(), gen::blockInfo<gen::MemCamera>(),
    gen::blockInfo<gen::MemDeviceState>(),     gen::blockInfo<gen::MemExternalDevices>(),
    gen::blockInfo<gen::MemDiopter>(),         gen::blockInfo<gen::MemStatic>(),
    gen::blockInfo<gen::MemApp>(),
};
static_assert(std::size(openingOrder) == 19);

struct LedSetup {
    const char* name;
    uint32_t lowest;
    uint32_t highest;
    int steps;
    bool linear;
    bool inverted;
};
// In the order of PeripheralHub::LedIndex.
constexpr LedSetup ledSetups[] = {
    { "run_b", 0, 255, 10, false, false },   { "run_g", 0, 255, 10, false, false },
    { "run_r", 0, 255, 10, false, false },   { "key-top", 4, 255, 10, false, true },
    { "key-bottom", 4, 255, 10, false, true }, { "display", 4, 255, 10, false, true },
    { "led_r", 0, 63, 10, true, false },     { "led_w", 0, 63, 10, true, false },
    { "led_b", 0, 63, 10, true, false },     { "led_g", 0, 63, 10, true, false },
};
static_assert(std::size(ledSetups) == PeripheralHub::LedCount);

constexpr const char* inputDevices[] = {
    "/dev/input/by-path/platform-gpio-keys1-event",
    "/dev/input/by-path/platform-gpio-keys2-event",
    "/dev/input/by-path/platform-20cc000.snvs:snvs-powerkey-event",
    "/dev/input/touchscreen0",
};

constexpr unsigned speakerLineOffset = 8;
constexpr int64_t temperaturePeriodNs = 60'000'000'000;
constexpr uint32_t toneSampleRate = 44100;

template <typename Block>
const Block& block(const gen::BlockSet& blocks)
{
    return blocks.get<Block>();
}

} // namespace

const gen::BlockSet& PeripheralHub::startUp()
{
    StartupPlan plan;
    plan.blocks = openingOrder;
    plan.subscribe = [](ServerConnection& connection) {
        for (uint32_t id : subscribedEvents())
            connection.subscribe(Notify { id, 0, 0 });
    };
    plan.logLevelOffset = offsetof(gen::MemApp, AppPeripheralHubLogLevel);
    return runStartup(plan);
}

PeripheralHub::PeripheralHub(Clock& clock)
    : blocks(startUp())
    , clock(clock)
    , haptics(clock)
    , tone(toneSampleRate, clock)
    , axisHandling(getEventPoll(), blocks)
    , lightSensor(getEventPoll(), [this] { onLightCapture(); }, clock)
    , calibration(axisHandling, blocks)
    , displayPower("/dev/spidev3.0", clock)
    , accelerometer(getEventPoll(), clock)
    , mountMonitor(*getEventPoll(), blocks)
    , timer(blocks, clock)
    , systemClock(makeSystemClock())
    , firmwareLoader(*getEventPoll())
{
    for (size_t i = 0; i < LedCount; ++i) {
        const LedSetup& setup = ledSetups[i];
        leds[i] = std::make_unique<Led>(setup.name, setup.lowest, setup.highest, setup.steps, setup.linear,
                                        setup.inverted, clock);
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = std::make_unique<EventHandling>(inputDevices[i], clock);
    timer.beep = [this] { playSound(0.1f); };
    timer.buzz = [this] { vibrateIfOpen(100, 0.1f); };
    firmwareLoader.ended = [this](int status) { onFirmwareLoaderEnded(status); };
    getServerConnection()->handler = this;
}

PeripheralHub::~PeripheralHub()
{
    for (auto& one : leds)
        one->close();
    haptics.close();
    if (ServerConnection* connection = getServerConnection())
        connection->handler = nullptr;
    closeServerConnection();
}

void PeripheralHub::init()
{
    loadLocalZone();
    readTimeZone();
    loadTimeZoneList(nullptr);
    for (auto& one : leds)
        one->open();
    lightSensor.createTrigger();
    lightSensor.tryOpen();
    updatePollTimeout();
    autoLevel = block<gen::MemPersistent>(blocks).DisplayBrightness;
    handleEvent(Notify { gen::VarScreenSaverActiveChanged, 0, 0 });
    updateRunLed();

    gpioChip = openGpioChip("/dev/gpiochip0");
    if (gpioChip)
        speakerLine = gpioChip->requestOutput(speakerLineOffset, "mSpkrEnable", 0);
    if (!speakerLine)
        THROW_SYSTEM_ERROR("request mSpkrEnable");

    buttonNameEnum = IntrospectionEnum::findEnum("ButtonName");
    for (size_t i = 0; i < 3; ++i)
        inputs[i]->setKeyCallback([this](const input_event& event) { handleKeyEvent(event); });
    inputs[3]->setTouchCallback([this](int x, int y, EventHandling::TouchEvent phase, int id) {
        handleTouchEvent(x, y, phase, id);
    });
    axisHandling.init();
    haptics.restoreCalibration();
    checkHardwareInfo();
    applyUserButtonCategory(uint32_t(block<gen::MemGuiLocal>(blocks).UserButtonCategory));
    try {
        mountMonitor.start();
    } catch (const std::exception&) {
        // Logged where it was raised; the unit runs on without knowing the data partition.
    }
}

void PeripheralHub::doWork()
{
    if (block<gen::MemPersistent>(blocks).DisplayBrightnessAuto)
        lightSensor.trigger();
    handleEvent(Notify { gen::VarDisplayBrightnessAutoChanged, 0, 0 });
    handleEvent(Notify { gen::VarTimerResetChanged, 0, 0 });
    temperatureTime = clock.now();
    checkProductRevision();
    LOG(LogLight, "peripheral-hub running");
    EventPoll* poll = getEventPoll();
    while (poll->wait(timeout) != EventPoll::Quit)
        periodicSteps();
}

namespace {

// One step of the loop: a failure is logged and ends only that step, never the program. A step
// that fails on every pass (a device gone) is said when it begins, then counted: each call site
// is its own instantiation, and so has its own account.
template <typename Step>
void guarded(const char* name, Step&& step)
{
    static RepeatedFailure failures;
    try {
        step();
        LOG_REPEATED_END(failures);
    } catch (const std::exception& e) {
        LOG_REPEATED(failures, Error, "%s failed: %s", name, e.what());
    }
}

} // namespace

void PeripheralHub::periodicSteps()
{
    const gen::MemGuiLocal& gui = block<gen::MemGuiLocal>(blocks);
    const gen::MemServiceMode& service = block<gen::MemServiceMode>(blocks);
    const gen::MemDynamic& dynamic = block<gen::MemDynamic>(blocks);
    if (gui.ScreenSaverActive)
        guarded("Screen saver", [this] { stepScreenSaver(); });
    if (clock.now() - temperatureTime > temperaturePeriodNs)
        guarded("CPU temperature", [this] { logTemperature(); });
    if (dynamic.TimerActive)
        guarded("Timer", [this] { timer.step(); });
    // Also while the light sensor is still missing: each pass is one more attempt, until it
    // opens or its retry window ends, and the wait follows.
    guarded("Poll timeout", [this] { updatePollTimeout(); });
    guarded("Light sensor", [this] { watchLightSensor(); });
    if (service.ServiceModeEnabled) {
        guarded("Service inputs", [this] {
            readInputs();
            publishSensors();
        });
        guarded("Calibration", [this, &service] {
            calibration.step(service.ServiceModeCalibKnob, service.ServiceModeCalibKnobLin,
                             service.ServiceModeCalibSlider, service.ServiceModeCalibForcePad,
                             service.ServiceModeCalibVibration);
        });
    }
    if (service.ServiceModeEnabled || dynamic.JoystickControlsGui)
        guarded("Joystick", [this] { publishJoystick(); });
    if (block<gen::MemHwControl>(blocks).DateUpdate)
        guarded("Date", [this] { updateDateTime(false); });
    if (dynamic.EnableNormalizedSensorRead)
        guarded("Normalized knob", [this] { publishNormalizedKnob(); });
    if (vibrationCalibrating)
        guarded("Vibration calibration", [this] { stepVibrationCalibration(); });
    if (service.ServiceModeLedTest)
        guarded("LED test", [this] { stepLedTest(); });
    if (block<gen::MemPersistent>(blocks).DisplayBrightnessAuto)
        guarded("Brightness fade", [this] { advanceAutoFades(); });
    // Where the kernel gave no process descriptor, an ended loader is found here.
    firmwareLoader.reap();
}

void PeripheralHub::logTemperature()
{
    temperatureTime = clock.now();
    std::ifstream file(host::path("/sys/class/thermal/thermal_zone0/temp"));
    long long millidegrees = 0;
    if (!(file >> millidegrees)) {
        // Said once: a unit without the zone would repeat it every minute.
        if (!temperatureWarned)
            LOG(Warn, "Cannot read the CPU temperature");
        temperatureWarned = true;
        return;
    }
    LOG(LogAll, "CPU temperature is %.1f\u00b0C", double(millidegrees) * 0.001);
}

void PeripheralHub::updatePollTimeout()
{
    const gen::MemServiceMode& service = block<gen::MemServiceMode>(blocks);
    const gen::MemDynamic& dynamic = block<gen::MemDynamic>(blocks);
    int32_t wait = 60000;
    if (!lightSensor.tryOpen() && !lightSensor.isFailed())
        wait = 100;
    if (service.ServiceModeEnabled || dynamic.JoystickControlsGui || service.ServiceModeCalibKnob
        || service.ServiceModeCalibSlider || service.ServiceModeCalibForcePad)
        wait = 100;
    if (block<gen::MemHwControl>(blocks).DateUpdate)
        wait = 100;
    if (dynamic.TimerActive)
        wait = 100;
    if (block<gen::MemGuiLocal>(blocks).ScreenSaverActive)
        wait = 20;
    if (dynamic.EnableNormalizedSensorRead)
        wait = 20;
    // A light sensor in use is watched for its silence.
    if (lightSensorInUse())
        wait = std::min<int32_t>(wait, int32_t(lightSilenceNs / 1'000'000));
    if (wait != timeout)
        LOG(DebugLight, "Poll timeout %d ms", int(wait));
    timeout = wait;
}

host::CommandResult PeripheralHub::runOutside(const std::string& program, std::vector<std::string> args,
                                              const std::string& input, std::chrono::milliseconds limit, bool capture)
{
    host::Command command;
    command.argv.push_back(program.find('/') == std::string::npos ? host::findOnSearchPath(program) : program);
    if (command.argv[0].empty()) {
        host::CommandResult missing;
        missing.error = "not on the search path";
        LOG(Warn, "%s is not on the search path", program.c_str());
        return missing;
    }
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = input;
    command.output = capture ? host::Command::Output::Capture : host::Command::Output::Log;
    command.captureErrors = capture;
    command.timeLimit = limit;
    const host::CommandResult result = host::runCommand(command);
    if (result.timedOut)
        LOG(Warn, "%s did not end within %lld ms and was killed", program.c_str(), static_cast<long long>(limit.count()));
    else if (result.status < 0 || result.status == 127)
        LOG(Warn, "%s could not be run: %s", program.c_str(), result.error.c_str());
    return result;
}
