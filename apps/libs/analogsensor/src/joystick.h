#pragma once

// The unit's two-axis force pad (the joystick of the calibration texts) on two channels of
// the board's ADC: each axis a signed value around a calibrated zero position, with a dead
// band of 50 counts, a hysteresis of 5 counts and a limit of ±0.6. 2048 counts is the
// nominal zero, one count 1/2048 of the output unit.

#include "analogsensor.h"
#include "boardinfo.h"
#include "sensoriface.h"

#include <cstdint>

class Joystick final : public SensorIFace {
public:
    static constexpr int32_t nominalZero = 2048;
    // Far from any reading: the first calibrated reading outside the dead band is taken at once.
    static constexpr int32_t noReading = 0x7FFFFFFF;
    // Readings this close to the zero are no push.
    static constexpr int32_t deadBand = 50;
    // How far from the nominal zero a pad at rest may read (a tenth of the ADC's 4096 counts):
    // a zero beyond it was taken with the pad pressed, or from no reading.
    static constexpr int32_t restRange = 410;
    static bool isRestPosition(int32_t raw) { return raw >= nominalZero - restRange && raw <= nominalZero + restRange; }
    // A pad that stayed at rest while its zero was sampled: every sample within the dead band
    // of the zero, so the pad at rest then reads no push. A wider spread was a hand on it.
    static bool isSteadyAt(int32_t zero, int32_t lowest, int32_t highest)
    {
        return highest - zero < deadBand && zero - lowest < deadBand;
    }

    explicit Joystick(EventPoll* poll);
    ~Joystick() = default;

    // Opens the ADC "2198000.adc"; its errors are those of AnalogSensor::open.
    void open();

    // A pad whose ADC stops answering must not go on pushing its axis: a failed read gives the
    // last value, but from this many failed reads in a row on, the axis reads no value at all
    // (noReading, which is no deflection) until the ADC answers again.
    static constexpr int silentReads = 3;

    // The raw ADC values (X on channel 3, Y on channel 2); a failed read gives the last one, a
    // silent axis noReading.
    int rawX();
    int rawY();
    float valueX();
    float valueY();

    float readValue() override;

    void loadCalibration() { SensorIFace::loadCalibration(JoystickCalibrationKeys); }
    void saveCalibration() { SensorIFace::saveCalibration(JoystickCalibrationKeys); }

    int32_t lastRawX { noReading };
    int32_t lastRawY { noReading };
    int32_t heldX { noReading };
    int32_t heldY { noReading };
    AnalogSensor adc;
    float overrideX { 0 };
    float overrideY { 0 };

private:
    struct Axis {
        int channel;
        const char* name;
        int failedReads { 0 };
        RepeatedFailure failures {};
    };
    int readRaw(Axis& axis, int32_t& last);
    float axisValue(int32_t raw, int32_t zero, int32_t& held) const;

    Axis m_x { 3, "X" };
    Axis m_y { 2, "Y" };
};
