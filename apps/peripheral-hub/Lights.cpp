#include "PeripheralHub.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

using namespace gen;

namespace {

// Share of the knob level per channel for each knob colour.
struct KnobMix {
    double r, g, b, w;
};
constexpr KnobMix knobMixes[] = {
    { 0, 0, 0, 1 },     // White
    { 1, 0.5, 0.5, 0 }, // Pink
    { 1, 0, 0, 0 },     // Red
    { 1, 0.7, 0, 0 },   // Orange
    { 1, 1, 0, 0 },     // Yellow
    { 0, 1, 0, 0 },     // Green
    { 0, 1, 1, 0 },     // Cyan
    { 0, 0, 1, 0 },     // Blue
    { 1, 0, 1, 0 },     // Magenta
};

// The run LED's levels (r, g, b) per LedColor, as shares of its brightness.
constexpr int runMixes[][3] = {
    { 1, 0, 0 }, // Red
    { 0, 1, 0 }, // Green
    { 0, 0, 1 }, // Blue
    { 1, 1, 0 }, // Orange
};

constexpr int64_t autoFadeMs = 5000;
constexpr int64_t ledTestStepNs = 1'000'000'000;

// The light the unit's own LEDs add to the sensor's clear channel at full brightness.
struct OwnLight {
    PeripheralHub::LedIndex led;
    int64_t counts;
};
constexpr OwnLight ownLights[] = {
    { PeripheralHub::KeyTop, 3000 },
    { PeripheralHub::RunR, 300 },
    { PeripheralHub::RunG, 400 },
    { PeripheralHub::RunB, 700 },
};

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

// The auto level (1..10) a reading stands for.
int32_t autoLevelOf(int64_t counts)
{
    return int32_t(std::clamp<int64_t>(counts, 26, 255) * 10 / 255);
}

} // namespace

int PeripheralHub::brightnessLevel(int level, int stealthLevel) const
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    if (blocks.get<MemHwControl>().SystemPowerOff)
        return 0;
    if (persistent.StealthMode)
        return stealthLevel;
    if (persistent.DisplayBrightnessAuto)
        return autoLevel;
    if (blocks.get<MemDynamic>().PowerState == PowerState::GoldCap)
        return std::min(level, 2);
    return level;
}

void PeripheralHub::updateLights()
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    led(Display).setLevel(brightnessLevel(persistent.DisplayBrightness, 1), false);
    int keys = brightnessLevel(persistent.ButtonBrightness, 0);
    if (persistent.DisplayBrightnessAuto)
        keys = std::min(keys, 3);
    led(KeyTop).setLevel(keys, false);
    led(KeyBottom).setLevel(keys, false);
    updateKnobColor(false);
}

void PeripheralHub::updateKnobColor(bool immediate)
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    MemHwControl& hw = blocks.get<MemHwControl>();
    const int level = brightnessLevel(persistent.KnobBrightness, 0);
    const auto colour = size_t(persistent.KnobColor);
    int w = 0, r = 0, g = 0, b = 0;
    if (colour < std::size(knobMixes)) {
        const KnobMix& mix = knobMixes[colour];
        w = int(level * mix.w);
        r = int(level * mix.r);
        g = int(level * mix.g);
        b = int(level * mix.b);
    } else if (persistent.KnobColor == KnobColor::TallyStatus) {
        const int m = std::max({ hw.LedRunR, hw.LedRunG, hw.LedRunB });
        if (m > 0) {
            r = level * hw.LedRunR / m;
            g = level * hw.LedRunG / m;
            b = level * hw.LedRunB / m;
        }
    }
    led(KnobW).setLevel(w, immediate);
    led(KnobR).setLevel(r, immediate);
    led(KnobG).setLevel(g, immediate);
    led(KnobB).setLevel(b, immediate);
    postValue(hw.LedKnobW, VarLedKnobWChanged, int32_t(led(KnobW).targetBrightness()));
    postValue(hw.LedKnobR, VarLedKnobRChanged, int32_t(led(KnobR).targetBrightness()));
    postValue(hw.LedKnobG, VarLedKnobGChanged, int32_t(led(KnobG).targetBrightness()));
    postValue(hw.LedKnobB, VarLedKnobBChanged, int32_t(led(KnobB).targetBrightness()));
}

void PeripheralHub::updateRunLed()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    int brightness = blocks.get<MemPersistent>().LedRunBrightness;
    if (blocks.get<MemPersistent>().StealthMode)
        brightness = 1;
    const auto colour = size_t(hw.LedRunColor);
    const int* mix = colour < std::size(runMixes) ? runMixes[colour] : nullptr;
    led(RunR).setLevel(mix ? mix[0] * brightness : 0, false);
    led(RunG).setLevel(mix ? mix[1] * brightness : 0, false);
    led(RunB).setLevel(mix ? mix[2] * brightness : 0, false);
    postValue(hw.LedRunR, VarLedRunRChanged, int32_t(led(RunR).targetBrightness()));
    postValue(hw.LedRunG, VarLedRunGChanged, int32_t(led(RunG).targetBrightness()));
    postValue(hw.LedRunB, VarLedRunBChanged, int32_t(led(RunB).targetBrightness()));
}

void PeripheralHub::updateFadeTimes()
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    const int64_t fade = persistent.DisplayBrightnessAuto && !persistent.StealthMode ? autoFadeMs : 0;
    for (LedIndex index : { Display, KnobR, KnobW, KnobB, KnobG })
        led(index).setFadeTime(fade);
}

void PeripheralHub::onLightSample()
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    MemServiceMode& service = blocks.get<MemServiceMode>();
    if (!lightSensorInUse())
        return;
    // A capture that failed is no reading: the last one stands until its silence.
    const bool sampled = lightSensor.hasSample();
    if (sampled) {
        int64_t clear = lightSensor.clearValue();
        for (const OwnLight& own : ownLights) {
            const Led& one = led(own.led);
            if (one.highest() > 0)
                clear -= own.counts * std::max(one.targetBrightness(), 0) / int64_t(one.highest());
        }
        ambientClear = int32_t(clear);
        ambientIr = int32_t(lightSensor.irValue());
    }
    if (sampled && ambientClear > 0) {
        // The level moves only once the reading has passed a band of 12 counts around a
        // boundary, so a reading on the edge does not flicker between two levels.
        const int64_t half = ambientClear / 2;
        const int32_t target = autoLevelOf(half);
        if (target < autoLevel)
            autoLevel = autoLevelOf(half + 12);
        else if (target > autoLevel)
            autoLevel = autoLevelOf(half - 12);
    }
    if (service.ServiceModeEnabled) {
        if (lightUnknown)
            postServiceSensors(0, 0);
        else
            postServiceSensors(ambientClear, ambientIr);
    }
    if (!persistent.StealthMode)
        updateLights();
    lightSensor.trigger();
}

void PeripheralHub::postServiceSensors(int32_t clear, int32_t ir)
{
    MemServiceMode& service = blocks.get<MemServiceMode>();
    postValue(service.LightSensorClearValue, VarLightSensorClearValueChanged, clear);
    postValue(service.LightSensorIrValue, VarLightSensorIrValueChanged, ir);
    postValue(service.AccelerationX, VarAccelerationXChanged, int32_t(accelerometer.readX()));
    postValue(service.AccelerationY, VarAccelerationYChanged, int32_t(accelerometer.readY()));
    postValue(service.AccelerationZ, VarAccelerationZChanged, int32_t(accelerometer.readZ()));
}

void PeripheralHub::onLightCapture()
{
    if (lightSensor.hasSample()) {
        lightAnswerTime = clock.now();
        if (lightUnknown)
            LOG_REPEATED_RECOVERED(lightSilences, LogLight, "Light sensor gives samples again");
        lightUnknown = false;
    }
    onLightSample();
}

bool PeripheralHub::lightSensorInUse() const
{
    return blocks.get<MemPersistent>().DisplayBrightnessAuto || blocks.get<MemServiceMode>().ServiceModeEnabled;
}

void PeripheralHub::watchLightSensor()
{
    const int64_t now = clock.now();
    const bool inUse = lightSensorInUse();
    // Its silence counts from the start of its use.
    if (inUse && !lightWasInUse) {
        lightAnswerTime = now;
        lightRetriggerTime = now;
    }
    lightWasInUse = inUse;
    if (!inUse || now - lightAnswerTime <= lightSilenceNs)
        return;
    if (!lightUnknown) {
        // The unit's level stays where the last reading put it; the values shown are none (the
        // sensor's reading while it is not there, 0).
        LOG_REPEATED(lightSilences, Warn, "Light sensor gave no sample for %lld s, its values are unknown",
                     static_cast<long long>(lightSilenceNs / 1'000'000'000));
        lightUnknown = true;
        if (blocks.get<MemServiceMode>().ServiceModeEnabled)
            postServiceSensors(0, 0);
    }
    if (now - lightRetriggerTime > lightSilenceNs) {
        lightRetriggerTime = now;
        lightSensor.trigger();
    }
}

void PeripheralHub::stepScreenSaver()
{
    if (!blocks.get<MemGuiLocal>().ScreenSaverActive) {
        updateLights();
        return;
    }
    const float phase = colorWave.phase();
    const float level = phase >= -1.0f && phase <= 1.0f ? (std::cos(std::numbers::pi_v<float> * phase) + 1.0f) / 2.0f : 0.0f;
    const ColorWave::Color colour = colorWave.color(level);
    led(KnobR).setBrightness(int(float(led(KnobR).highest()) * colour.red));
    led(KnobG).setBrightness(int(float(led(KnobG).highest()) * colour.green));
    led(KnobB).setBrightness(int(float(led(KnobB).highest()) * colour.blue));
}

void PeripheralHub::stepLedTest()
{
    const int64_t now = clock.now();
    if (now - ledTestTime <= ledTestStepNs)
        return;
    MemHwControl& hw = blocks.get<MemHwControl>();
    const uint32_t k = ledTestStep;
    const uint32_t p = k % 4;
    postValue(hw.LedRunR, VarLedRunRChanged, int32_t(p == 0 || p == 3 ? 255 : 0));
    postValue(hw.LedRunG, VarLedRunGChanged, int32_t(p == 1 || p == 3 ? 255 : 0));
    postValue(hw.LedRunB, VarLedRunBChanged, int32_t(p == 2 || p == 3 ? 255 : 0));
    postValue(hw.LedKnobR, VarLedKnobRChanged, int32_t(p == 0 ? 255 : 0));
    postValue(hw.LedKnobG, VarLedKnobGChanged, int32_t(p == 1 ? 255 : 0));
    postValue(hw.LedKnobB, VarLedKnobBChanged, int32_t(p == 2 ? 255 : 0));
    postValue(hw.LedKnobW, VarLedKnobWChanged, int32_t(p == 3 ? 255 : 0));
    const int32_t v = (int32_t(1) << (k % 9)) - 1;
    postValue(hw.LedPwmDisp, VarLedPwmDispChanged, v);
    postValue(hw.LedPwmTop, VarLedPwmTopChanged, v);
    postValue(hw.LedPwmBottom, VarLedPwmBottomChanged, v);
    postValue(blocks.get<MemServiceMode>().ServiceModeDisplayTest, VarServiceModeDisplayTestChanged, DisplayTest(6));
    ledTestTime = now;
    ledTestStep = k + 1;
}

void PeripheralHub::advanceAutoFades()
{
    for (LedIndex index : { Display, KnobR, KnobW, KnobG, KnobB })
        led(index).update();
}
