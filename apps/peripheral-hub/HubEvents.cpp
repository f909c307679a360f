#include "PeripheralHub.h"

#include "CommandRunner.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

using namespace gen;

namespace {

// Every event the program acts on, in the order it subscribes them.
constexpr uint32_t subscriptions[] = {
    VarLedRunRChanged, VarLedRunBChanged, VarLedRunGChanged, VarLedPwmDispChanged, VarLedPwmTopChanged,
    VarLedPwmBottomChanged, VarLedKnobWChanged, VarLedKnobRChanged, VarLedKnobGChanged, VarLedKnobBChanged,
    VarServiceModeLedTestChanged, VarVibrationStartChanged, VarPlaySoundChanged, VarEnableSpeakerChanged,
    VarDisplayBrightnessAutoChanged, VarDisplayBrightnessChanged, VarButtonBrightnessChanged,
    VarKnobBrightnessChanged, VarKnobColorChanged, VarStealthModeChanged, VarLedRunBrightnessChanged,
    VarLedRunColorChanged, VarServiceModeEnabledChanged, VarPowerStateChanged, VarJoystickControlsGuiChanged,
    VarDateYearChanged, VarDateMonthChanged, VarDateDayChanged, VarDateHourChanged, VarDateMinuteChanged,
    VarDateUpdateChanged, VarDateTimezoneContinentChanged, VarDateTimezoneCountryChanged,
    VarServiceModeCalibKnobChanged, VarServiceModeCalibKnobLinChanged, VarServiceModeCalibSliderChanged,
    VarServiceModeCalibForcePadChanged, VarServiceModeCalibVibrationChanged,
    VarServiceModeWritingToModem1WireChanged, VarSystemPowerOffChanged, VarPowerHoldIsVisible_LocalChanged,
    VarPowerHoldTimer_LocalChanged, VarExportLogFilesChanged, VarServiceMode1WireInitInternalChanged,
    VarFirmwareLoaderStartChanged, VarDisableForcePadChanged, VarDisableTouchscreenChanged,
    VarRemoveLogFilesChanged, VarUserButtonCategoryChanged, VarScreenSaverActiveChanged,
    VarEnableNormalizedSensorReadChanged, VarPrintRevisionChanged, VarTimerStartChanged, VarTimerStopChanged,
    VarTimerResetChanged,
};
static_assert(std::size(subscriptions) == 55);

using Handler = void (PeripheralHub::*)();
struct Row {
    uint32_t id;
    Handler handler;
};

constexpr Row dispatch[] = {
    { VarPowerStateChanged, &PeripheralHub::onPowerState },
    { VarStealthModeChanged, &PeripheralHub::onPowerState },
    { VarPowerHoldIsVisible_LocalChanged, &PeripheralHub::onPowerHoldVisible },
    { VarPowerHoldTimer_LocalChanged, &PeripheralHub::onPowerHoldTimer },
    { VarDisableTouchscreenChanged, &PeripheralHub::onLockoutTouch },
    { VarDisableForcePadChanged, &PeripheralHub::onLockoutForcePad },
    { VarUserButtonCategoryChanged, &PeripheralHub::onUserButtonCategory },
    { VarServiceModeEnabledChanged, &PeripheralHub::onInputControl },
    { VarJoystickControlsGuiChanged, &PeripheralHub::onInputControl },
    { VarServiceModeCalibKnobChanged, &PeripheralHub::onCalibKnob },
    { VarServiceModeCalibSliderChanged, &PeripheralHub::onCalibSlider },
    { VarServiceModeCalibForcePadChanged, &PeripheralHub::onCalibForcePad },
    { VarServiceModeCalibKnobLinChanged, &PeripheralHub::onCalibKnobLin },
    { VarServiceModeLedTestChanged, &PeripheralHub::onLedTest },
    { VarDisplayBrightnessAutoChanged, &PeripheralHub::onBrightnessAuto },
    { VarDisplayBrightnessChanged, &PeripheralHub::onDisplayBrightness },
    { VarButtonBrightnessChanged, &PeripheralHub::onButtonBrightness },
    { VarKnobBrightnessChanged, &PeripheralHub::onKnobColor },
    { VarKnobColorChanged, &PeripheralHub::onKnobColor },
    { VarLedRunBrightnessChanged, &PeripheralHub::onRunLed },
    { VarLedRunColorChanged, &PeripheralHub::onRunLed },
    { VarScreenSaverActiveChanged, &PeripheralHub::onScreenSaver },
    { VarSystemPowerOffChanged, &PeripheralHub::onSystemPowerOff },
    { VarEnableNormalizedSensorReadChanged, &PeripheralHub::onPollRelevant },
    { VarPrintRevisionChanged, &PeripheralHub::checkProductRevision },
    { VarTimerStartChanged, &PeripheralHub::onTimerStart },
    { VarTimerStopChanged, &PeripheralHub::onTimerStop },
    { VarTimerResetChanged, &PeripheralHub::onTimerReset },
    { VarServiceModeCalibVibrationChanged, &PeripheralHub::onCalibVibration },
    { VarServiceModeWritingToModem1WireChanged, &PeripheralHub::onModemOneWire },
    { VarServiceMode1WireInitInternalChanged, &PeripheralHub::onInternalOneWire },
    { VarRemoveLogFilesChanged, &PeripheralHub::clearLogFiles },
    { VarVibrationStartChanged, &PeripheralHub::onVibrationStart },
    { VarPlaySoundChanged, &PeripheralHub::onPlaySound },
    { VarEnableSpeakerChanged, &PeripheralHub::onEnableSpeaker },
    { VarDateYearChanged, &PeripheralHub::onDateField },
    { VarDateMonthChanged, &PeripheralHub::onDateField },
    { VarDateDayChanged, &PeripheralHub::onDateField },
    { VarDateHourChanged, &PeripheralHub::onDateField },
    { VarDateMinuteChanged, &PeripheralHub::onDateField },
    { VarDateTimezoneContinentChanged, &PeripheralHub::onTimeZoneArea },
    { VarDateTimezoneCountryChanged, &PeripheralHub::onTimeZoneLocation },
    { VarDateUpdateChanged, &PeripheralHub::onPollRelevant },
    { VarExportLogFilesChanged, &PeripheralHub::onExportLogFiles },
    { VarFirmwareLoaderStartChanged, &PeripheralHub::onFirmwareLoaderStart },
};

// The raw LED channels that other programs (and the LED test) set, with the LED each drives.
struct Channel {
    uint32_t id;
    int32_t MemHwControl::*value;
    PeripheralHub::LedIndex led;
};
constexpr Channel channels[] = {
    { VarLedRunRChanged, &MemHwControl::LedRunR, PeripheralHub::RunR },
    { VarLedRunBChanged, &MemHwControl::LedRunB, PeripheralHub::RunB },
    { VarLedRunGChanged, &MemHwControl::LedRunG, PeripheralHub::RunG },
    { VarLedPwmDispChanged, &MemHwControl::LedPwmDisp, PeripheralHub::Display },
    { VarLedPwmTopChanged, &MemHwControl::LedPwmTop, PeripheralHub::KeyTop },
    { VarLedPwmBottomChanged, &MemHwControl::LedPwmBottom, PeripheralHub::KeyBottom },
    { VarLedKnobWChanged, &MemHwControl::LedKnobW, PeripheralHub::KnobW },
    { VarLedKnobRChanged, &MemHwControl::LedKnobR, PeripheralHub::KnobR },
    { VarLedKnobGChanged, &MemHwControl::LedKnobG, PeripheralHub::KnobG },
    { VarLedKnobBChanged, &MemHwControl::LedKnobB, PeripheralHub::KnobB },
};

// The user-button functions each category offers, as UserButton values; 0 ends a list.
constexpr uint8_t categoryButtons[][20] = {
    {},
    { 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 64 },
    { 8, 9, 10, 11, 14, 15, 16, 17, 18 },
    { 1, 2, 3, 4, 5, 6 },
    { 7, 39, 40, 41, 42, 43, 44 },
    { 18, 37, 38 },
    { 19, 20, 21, 22, 23, 24, 26 },
    { 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75 },
    { 12, 32, 33, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59 },
    { 13, 60, 61, 62, 63 },
};
constexpr uint32_t focusbugCategory = 8;

// The radio module's update tool and what it is started with.
constexpr const char* firmwareLoaderProgram = "/usr/bin/firmware-loader";
constexpr const char* radioModuleSerial = "/dev/ttymxc2";
constexpr const char* radioModuleFirmware = "/usr/lib/firmware/telx4-app.1.22.module";
constexpr uint8_t nextZvjToggle = 45;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

} // namespace

std::span<const uint32_t> PeripheralHub::subscribedEvents()
{
    return subscriptions;
}

void PeripheralHub::handleEvent(const Notify& event)
{
    try {
        for (const Row& row : dispatch) {
            if (row.id == event.id) {
                (this->*row.handler)();
                return;
            }
        }
        for (const Channel& channel : channels) {
            if (channel.id == event.id) {
                onLedChannel(event.id);
                return;
            }
        }
        LOG(Error, "Unhandled Event: %s", eventName(event));
    } catch (const std::exception& e) {
        // Logged where it was raised; one failed request never ends the program.
        LOG(Error, "%s failed: %s", eventName(event), e.what());
    }
}

void PeripheralHub::onPowerState()
{
    updateFadeTimes();
    updateLights();
    updateRunLed();
}

void PeripheralHub::onLockoutTouch()
{
    MemPersistent& persistent = blocks.get<MemPersistent>();
    if (persistent.DisableTouchscreen && persistent.DisableForcePad) {
        LOG(LogLight, "Reanabling force pad to prevent lockout");
        postValue(persistent.DisableForcePad, VarDisableForcePadChanged, uint8_t(0));
    }
}

void PeripheralHub::onLockoutForcePad()
{
    MemPersistent& persistent = blocks.get<MemPersistent>();
    if (persistent.DisableTouchscreen && persistent.DisableForcePad) {
        LOG(LogLight, "Reanabling touch screen to prevent lockout");
        postValue(persistent.DisableTouchscreen, VarDisableTouchscreenChanged, uint8_t(0));
    }
}

void PeripheralHub::onUserButtonCategory()
{
    applyUserButtonCategory(uint32_t(blocks.get<MemGuiLocal>().UserButtonCategory));
}

void PeripheralHub::applyUserButtonCategory(uint32_t category)
{
    MemGuiLocal& gui = blocks.get<MemGuiLocal>();
    uint8_t flags[sizeof gui.UserButtonsFlags] {};
    auto set = [&flags](unsigned bit) { flags[bit / 8] |= uint8_t(1u << (bit % 8)); };
    if (category < std::size(categoryButtons)) {
        for (uint8_t button : categoryButtons[category]) {
            if (button == 0)
                break;
            set(button);
        }
        if (category == focusbugCategory && blocks.get<MemPersistent>().EnableNextZxqFeatures)
            set(nextZvjToggle);
    }
    if (std::memcmp(gui.UserButtonsFlags, flags, sizeof flags) != 0) {
        std::memcpy(gui.UserButtonsFlags, flags, sizeof flags);
        post(int(VarUserButtonsFlagsChanged), 0, 0);
    }
    postValue(gui.UserButtonCategoryChanged, VarUserButtonCategoryChangedChanged, uint8_t(1));
}

void PeripheralHub::onCalibKnob()
{
    if (!blocks.get<MemServiceMode>().ServiceModeCalibKnob)
        calibration.cancelKnob();
}

void PeripheralHub::onCalibSlider()
{
    if (!blocks.get<MemServiceMode>().ServiceModeCalibSlider)
        calibration.cancelSlider();
}

void PeripheralHub::onCalibForcePad()
{
    if (!blocks.get<MemServiceMode>().ServiceModeCalibForcePad)
        calibration.cancelForcePad();
}

void PeripheralHub::onCalibKnobLin()
{
    if (!blocks.get<MemServiceMode>().ServiceModeCalibKnobLin)
        calibration.cancelLinearization();
}

void PeripheralHub::onLedTest()
{
    if (blocks.get<MemServiceMode>().ServiceModeLedTest)
        return;
    updateLights();
    MemHwControl& hw = blocks.get<MemHwControl>();
    postValue(hw.LedRunR, VarLedRunRChanged, int32_t(0));
    postValue(hw.LedRunG, VarLedRunGChanged, int32_t(0));
    postValue(hw.LedRunB, VarLedRunBChanged, int32_t(0));
    postValue(blocks.get<MemServiceMode>().ServiceModeDisplayTest, VarServiceModeDisplayTestChanged, DisplayTest::Off);
}

void PeripheralHub::onBrightnessAuto()
{
    updateFadeTimes();
    if (blocks.get<MemPersistent>().DisplayBrightnessAuto)
        lightSensor.trigger();
    else
        updateLights();
}

void PeripheralHub::onDisplayBrightness()
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    if (persistent.DisplayBrightnessAuto)
        return;
    led(Display).setLevel(brightnessLevel(persistent.DisplayBrightness, 0), false);
    postValue(blocks.get<MemHwControl>().LedPwmDisp, VarLedPwmDispChanged, int32_t(led(Display).targetBrightness()));
}

void PeripheralHub::onButtonBrightness()
{
    const int level = brightnessLevel(blocks.get<MemPersistent>().ButtonBrightness, 0);
    led(KeyTop).setLevel(level, false);
    led(KeyBottom).setLevel(level, false);
    MemHwControl& hw = blocks.get<MemHwControl>();
    postValue(hw.LedPwmTop, VarLedPwmTopChanged, int32_t(led(KeyTop).targetBrightness()));
    postValue(hw.LedPwmBottom, VarLedPwmBottomChanged, int32_t(led(KeyBottom).targetBrightness()));
}

void PeripheralHub::onKnobColor()
{
    updateKnobColor(true);
}

void PeripheralHub::onRunLed()
{
    updateRunLed();
    if (blocks.get<MemPersistent>().KnobColor == KnobColor::TallyStatus)
        updateKnobColor(true);
}

void PeripheralHub::onScreenSaver()
{
    updatePollTimeout();
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    colorWave.mode = int(persistent.ScreenSaverMode);
    colorWave.speed = persistent.ScreenSaverSpeed;
    colorWave.colour = int(persistent.ScreenSaverMode);
    stepScreenSaver();
}

void PeripheralHub::onLedChannel(uint32_t id)
{
    const MemHwControl& hw = blocks.get<MemHwControl>();
    for (const Channel& channel : channels) {
        if (channel.id != id)
            continue;
        if (channel.led == Display && blocks.get<MemPersistent>().DisplayBrightnessAuto)
            return;
        led(channel.led).setBrightness(hw.*channel.value);
        return;
    }
}

void PeripheralHub::onPowerHoldVisible()
{
    if (blocks.get<MemGuiLocal>().PowerHoldIsVisible_Local)
        ::sync();
}

void PeripheralHub::onPowerHoldTimer()
{
    if (blocks.get<MemGuiLocal>().PowerHoldTimer_Local == 0)
        postValue(blocks.get<MemHwControl>().SystemPowerOff, VarSystemPowerOffChanged, uint8_t(1));
}

void PeripheralHub::onSystemPowerOff()
{
    updateLights();
    const bool off = blocks.get<MemHwControl>().SystemPowerOff;
    displayPower.setDisplay(!off);
    if (!off)
        return;
    LOG(LogLight, "System Power Off");
    // Flush, remount read-only, power off: one open, write and close each.
    for (const char* request : { "s", "u", "o" }) {
        const int fd = ::open(host::path("/proc/sysrq-trigger").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::write(fd, request, 1) != 1)
            LOG(Warn, "sysrq %s failed", request);
        ::close(fd);
    }
}

void PeripheralHub::onPollRelevant()
{
    updatePollTimeout();
}

void PeripheralHub::onTimerStart()
{
    timer.onStart();
    updatePollTimeout();
}

void PeripheralHub::onTimerStop()
{
    timer.onStop();
    updatePollTimeout();
}

void PeripheralHub::onTimerReset()
{
    timer.onReset();
    updatePollTimeout();
}

void PeripheralHub::onFirmwareLoaderStart()
{
    MemDeviceState& device = blocks.get<MemDeviceState>();
    if (device.FirmwareLoaderStart != FirmwareLoaderType::Telx)
        return;
    if (firmwareLoader.running()) {
        LOG(Warn, "firmware-loader is running already");
        return;
    }
    host::Command command;
    command.argv = { firmwareLoaderProgram, "-d", radioModuleSerial, radioModuleFirmware };
    command.output = host::Command::Output::Log;
    std::string error;
    if (firmwareLoader.start(command, error)) {
        LOG(LogLight, "Started firmware-loader for the radio module");
        return;
    }
    // Nobody else would take the request back: the tool does so only once it runs.
    LOG(Error, "Could not start firmware-loader: %s", error.c_str());
    postValue(device.FirmwareLoaderStart, VarFirmwareLoaderStartChanged, FirmwareLoaderType::None);
}

void PeripheralHub::onFirmwareLoaderEnded(int status)
{
    MemDeviceState& device = blocks.get<MemDeviceState>();
    LOG(LogLight, "firmware-loader ended with status %d", status);
    if (firmwareLoaderRecovers) {
        firmwareLoaderRecovers = false;
        // A request the menu made meanwhile found the tool running.
        onFirmwareLoaderStart();
        return;
    }
    // The tool takes the request back itself; one that could not run or died did not.
    const bool unfinished = device.FirmwareLoaderStart != FirmwareLoaderType::None;
    if (unfinished) {
        LOG(Error, "firmware-loader ended without finishing the update");
        postValue(device.FirmwareLoaderStart, VarFirmwareLoaderStartChanged, FirmwareLoaderType::None);
    }
    // 127: it never ran. A run killed midway left the radio keeper suspended and the update
    // shown under way: the tool's own recovery hands the module back and marks the update
    // failed, as it does at the radio keeper's start.
    if (status == 127 || (!unfinished && status < 128))
        return;
    host::Command command;
    command.argv = { firmwareLoaderProgram, "-r" };
    command.output = host::Command::Output::Log;
    std::string error;
    if (firmwareLoader.start(command, error)) {
        LOG(LogLight, "Started firmware-loader -r to give the radio module back");
        firmwareLoaderRecovers = true;
        return;
    }
    LOG(Error, "Could not start firmware-loader -r: %s", error.c_str());
    postValue(device.FirmwareLoaderState, VarFirmwareLoaderStateChanged, UpdateState::Failed);
    postValue(blocks.get<MemDynamic>().SuspendRadioKeeper, VarSuspendRadioKeeperChanged, uint8_t(0));
}
