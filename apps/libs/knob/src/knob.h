#pragma once

// The focus knob: a magnetic angle sensor that clocks out a 16-bit angle (65536 counts a
// turn, big-endian) on every two-byte read of its SPI device. Each raw angle is corrected for
// the slider magnets' field, low-pass filtered, held by a hysteresis of 4 counts, folded onto
// the calibrated travel (keeping its end near the dead arc's middle) and mapped through 18
// linearization points onto 0..1.

#include "RepeatedFailure.h"
#include "SpiPort.h"
#include "boardinfo.h"
#include "sensoriface.h"

#include <cstdint>
#include <memory>

class Knob final : public SensorIFaceRangeBased {
public:
    static constexpr int linearizationPoints = 18;

    Knob();
    ~Knob();

    // Opens "/dev/spidev0.0"; the program does not go on without its knob, so failing is an
    // error (logged and thrown).
    void open();
    void close();
    bool isOpen() const { return port != nullptr; }

    // One sample: updates rawAngle, filteredAngle and angle. A short or failed read changes
    // nothing.
    void readAngle();
    // readAngle, then the calibrated position 0..1.
    float position();

    float readValue() override;

    // A new calibration folds anew: the end the knob was held at belongs to the old travel.
    void loadCalibration()
    {
        m_fold = Fold::None;
        SensorIFaceRangeBased::loadCalibration(KnobCalibrationKeys);
    }
    void saveCalibration() { SensorIFace::saveCalibration(KnobCalibrationKeys); }

    std::unique_ptr<SpiPort> port;
    // A knob whose sensor stops answering holds its axis where it was: said when it begins,
    // counted while it goes on, and said again when the sensor answers.
    RepeatedFailure readFailures;
    // False from a failed read to the next good one.
    bool sensorAnswers { true };
    // The slider's latest position 0..1 before mirroring; set before every reading.
    float sliderPosition { 0 };
    // The slider magnets' share of the last raw angle, taken off before filtering.
    float correction { 0 };
    float filteredAngle { 0 };
    uint16_t rawAngle { 0 };
    // The output angle after the hysteresis: the knob's reading before calibration.
    uint16_t angle { 0 };
    float overrideValue { 0 };

private:
    // Which end an angle of the dead arc was last folded onto; None while in the travel.
    enum class Fold { None, Lower, Upper };

    float calibratedPosition(float a);
    // The angle, or the end of the travel an angle of the dead arc is folded onto.
    float foldedAngle(float a);

    // The filter starts at the first sample, not at zero.
    bool m_started { false };
    Fold m_fold { Fold::None };
};
