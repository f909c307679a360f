#include "PeripheralHub.h"

#include "Gpio.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

using namespace gen;

namespace {

constexpr uint32_t toneFrequency = 2500;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

} // namespace

void PeripheralHub::playSound(float duration)
{
    const MemPersistent& persistent = blocks.get<MemPersistent>();
    if (persistent.SoundVolume == 0)
        return;
    if (speakerLine)
        speakerLine->setValue(1);
    const float amplitude = float(persistent.SoundVolume) * 0.1f;
    if (persistent.SoundType == SoundType::Sine)
        tone.play(WaveController::Sine, toneFrequency, amplitude, duration);
    else if (persistent.SoundType == SoundType::Square)
        tone.play(WaveController::Square, toneFrequency, amplitude, duration);
    if (speakerLine)
        speakerLine->setValue(blocks.get<MemHwControl>().EnableSpeaker ? 1 : 0);
}

void PeripheralHub::vibrateIfOpen(int strength, float duration)
{
    if (haptics.tryOpen())
        haptics.vibrate(strength, duration);
}

void PeripheralHub::onVibrationStart()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    if (!hw.VibrationStart)
        return;
    vibrateIfOpen(hw.VibrationStrength, hw.VibrationDuration);
    postValue(hw.VibrationStart, VarVibrationStartChanged, uint8_t(0));
}

void PeripheralHub::onPlaySound()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    if (!hw.PlaySound)
        return;
    playSound(hw.SoundDuration);
    postValue(hw.PlaySound, VarPlaySoundChanged, uint8_t(0));
}

void PeripheralHub::onEnableSpeaker()
{
    if (speakerLine)
        speakerLine->setValue(blocks.get<MemHwControl>().EnableSpeaker ? 1 : 0);
}

void PeripheralHub::onCalibVibration()
{
    const MemServiceMode& service = blocks.get<MemServiceMode>();
    if (service.ServiceModeEnabled && service.ServiceModeCalibVibration && !vibrationCalibrating)
        vibrationCalibrating = true;
}

void PeripheralHub::stepVibrationCalibration()
{
    MemServiceMode& service = blocks.get<MemServiceMode>();
    std::string label = sharedtext::read(service.ServiceModeVibrationLabel);
    vibrationCalibrating = haptics.calibrateStep(label);
    setAndPost(service.ServiceModeVibrationLabel, Notify { VarServiceModeVibrationLabelChanged, 0, 0 }, label.c_str());
    if (!vibrationCalibrating)
        postValue(service.ServiceModeCalibVibration, VarServiceModeCalibVibrationChanged, uint8_t(0));
}
