#pragma once

// peripheral-hub's main object: the unit's own hardware. It owns the status LEDs, the
// vibration motor, the tone generator and the speaker line, the display power, the light
// sensor and the accelerometer, the four input devices (read only in service mode), the input
// sensors through the axis handling with the interactive calibration, the mount monitor, the
// countdown timer, the clock, RTC and time zone, the log files and the service writes to the
// 1-Wire chips. Other programs drive it through shared variables and their events; it answers
// the same way. One thread, one EventPoll loop whose wait depends on what is active, with the
// periodic steps after every wake-up.
//
// The methods are grouped by what they do; each group lives in its own source file.

#include "CountdownTimer.h"
#include "DelayedOpen.h"
#include "DetachedProgram.h"
#include "RepeatedFailure.h"
#include "EventHandling.h"
#include "ServerConnection.h"
#include "SystemClock.h"
#include "accelerometer.h"
#include "axishandling.h"
#include "displayspi.h"
#include "haptics.h"
#include "led.h"
#include "ltr329.h"
#include "mountmonitor.h"
#include "sensorcalibration.h"
#include "wavecontroller.h"

#include "ColorWave.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {
struct CommandResult;
}

class GpioChip;
class GpioLine;

class PeripheralHub final : public ServerConnection::EventHandler {
public:
    using Clock = DelayedOpen::Clock;

    // Opens the blocks, connects to the broker and subscribes, then builds the members.
    explicit PeripheralHub(Clock& clock = DelayedOpen::systemClock());
    ~PeripheralHub();
    PeripheralHub(const PeripheralHub&) = delete;
    PeripheralHub& operator=(const PeripheralHub&) = delete;

    // ---- Process and main loop (PeripheralHub.cpp) -----------------------------------------

    void init();
    // The loop; returns on a quit request.
    void doWork();
    // The periodic steps after every wake-up, each caught at its edge.
    void periodicSteps();
    void updatePollTimeout();
    void logTemperature();

    // ---- Broker events (HubEvents.cpp) -------------------------------------------------------

    void handleEvent(const Notify& event) override;
    // The events the program subscribes, in their order.
    static std::span<const uint32_t> subscribedEvents();
    void applyUserButtonCategory(uint32_t category);

    void onPowerState();
    void onLockoutTouch();
    void onLockoutForcePad();
    void onUserButtonCategory();
    void onInputControl();
    void onCalibKnob();
    void onCalibSlider();
    void onCalibForcePad();
    void onCalibKnobLin();
    void onLedTest();
    void onBrightnessAuto();
    void onDisplayBrightness();
    void onButtonBrightness();
    void onKnobColor();
    void onRunLed();
    void onScreenSaver();
    void onLedChannel(uint32_t id);
    void onPowerHoldVisible();
    void onPowerHoldTimer();
    void onSystemPowerOff();
    void onPollRelevant();
    void onCalibVibration();
    void onTimerStart();
    void onTimerStop();
    void onTimerReset();
    void onFirmwareLoaderStart();
    void onFirmwareLoaderEnded(int status);

    // ---- Lights (Lights.cpp) ---------------------------------------------------------------

    int brightnessLevel(int level, int stealthLevel) const;
    void updateLights();
    void updateKnobColor(bool immediate);
    void updateRunLed();
    void updateFadeTimes();
    void onLightSample();
    // The sensor's capture callback: a whole sample is an answer, then onLightSample.
    void onLightCapture();
    // While the light sensor is in use, a sensor that gave no sample for lightSilenceNs has
    // unknown values, and is asked again once a silence, so a lost sample does not end the
    // chain of measurements for good.
    void watchLightSensor();
    bool lightSensorInUse() const;
    void postServiceSensors(int32_t clear, int32_t ir);
    void stepScreenSaver();
    void stepLedTest();
    void advanceAutoFades();

    // ---- Keys, touch and the input devices (Inputs.cpp) ------------------------------------

    void handleKeyEvent(const input_event& event);
    void handleTouchEvent(int x, int y, EventHandling::TouchEvent phase, int id);
    void readInputs();
    void closeInputs();
    void reopenInputs();
    void publishSensors();
    void publishJoystick();
    void publishNormalizedKnob();

    // ---- Sound, vibration and the speaker line (Sound.cpp) ------------------------------------

    void playSound(float duration);
    // One pulse when the vibration device is open (one open attempt).
    void vibrateIfOpen(int strength, float duration);
    void stepVibrationCalibration();
    void onVibrationStart();
    void onPlaySound();
    void onEnableSpeaker();

    // ---- Time, time zone and RTC (Time.cpp) --------------------------------------------------

    void readTimeZone();
    // Sets the clock and the RTC from the date variables, or refreshes them from the clock.
    void updateDateTime(bool set);
    // The area list (null) or the location list of one area, from the zone table.
    void loadTimeZoneList(const char* area);
    // False when the zone was refused and nothing changed.
    bool setTimeZone();
    void onDateField();
    void onTimeZoneArea();
    void onTimeZoneLocation();

    // ---- Log files (LogFiles.cpp) ------------------------------------------------------------

    void exportLogFiles();
    void clearLogFiles();
    void removeOldLogFiles(int32_t days);
    void onExportLogFiles();

    // ---- Hardware information and 1-Wire (HardwareInfo.cpp) ----------------------------------

    void checkHardwareInfo();
    void checkProductRevision();
    void updateProductRevision(const char* text);
    void writeModemOneWire(const std::vector<std::string>& parameters);
    void writeInternalOneWire();
    void onModemOneWire();
    void onInternalOneWire();

    // An outside program the loop waits for, without a shell: a name without a slash is
    // looked up on the search path. Its output goes to the log sink (or, with capture, into the
    // result, standard error included), and one still running at the limit is killed.
    // Failures to start it, or the kill, are logged.
    host::CommandResult runOutside(const std::string& program, std::vector<std::string> args,
                                   const std::string& input, std::chrono::milliseconds limit, bool capture = false);

    // ---- Members, in the order of construction ----------------------------------------------

    // The LEDs by their place in `leds`.
    enum LedIndex : size_t { RunB, RunG, RunR, KeyTop, KeyBottom, Display, KnobR, KnobW, KnobB, KnobG, LedCount };

    static const gen::BlockSet& startUp();
    const gen::BlockSet& blocks;
    Clock& clock;

    int32_t timeout { -1 };
    uint32_t buttonNameEnum { 0 };
    std::array<std::unique_ptr<Led>, LedCount> leds;
    Haptics haptics;
    WaveController tone;
    std::unique_ptr<GpioChip> gpioChip;
    std::unique_ptr<GpioLine> speakerLine;
    std::array<std::unique_ptr<EventHandling>, 4> inputs;
    AxisHandling axisHandling;
    Ltr329 lightSensor;
    SensorCalibration calibration;
    DisplaySpi displayPower;
    Accelerometer accelerometer;
    int32_t ambientClear { 0 };
    int32_t ambientIr { 0 };
    int32_t autoLevel { 0 };
    static constexpr int64_t lightSilenceNs = 6'000'000'000;
    // The last whole sample, or the start of the sensor's use; the last time it was asked anew.
    int64_t lightAnswerTime { 0 };
    int64_t lightRetriggerTime { 0 };
    bool lightWasInUse { false };
    bool lightUnknown { false };
    // A sensor that comes and goes is counted, not a line each time.
    RepeatedFailure lightSilences { [this] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock.now()));
    } };
    bool vibrationCalibrating { false };
    bool inputsClosed { false };
    int64_t ledTestTime { 0 };
    uint32_t ledTestStep { 0 };
    ColorWave colorWave;
    MountMonitor mountMonitor;
    CountdownTimer timer;
    std::unique_ptr<SystemClock> systemClock;
    DetachedProgram firmwareLoader;
    // The run under way is `firmware-loader -r`, handing the module back after a run that
    // did not finish.
    bool firmwareLoaderRecovers { false };
    int64_t temperatureTime { 0 };
    bool temperatureWarned { false };

    Led& led(LedIndex index) { return *leds[index]; }
    const Led& led(LedIndex index) const { return *leds[index]; }
};
