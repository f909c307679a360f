#pragma once

// What every input sensor shares: the calibrated reference points ("boundaries"), the
// linearization points, the flags that hold, mirror or override a reading, the last value and
// an optional debug log of every reading. The calibration lives in the hardware-information
// record under field names that the concrete sensor supplies.

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Field names of one sensor's calibration: the boundary keys in the order of `boundaries`,
// then optionally the key of the linearization text.
using CalibrationKeys = std::span<const std::string_view>;

class SensorIFace {
public:
    SensorIFace(size_t boundaryCount, size_t linearizationCount);
    SensorIFace(const SensorIFace&) = delete;
    SensorIFace& operator=(const SensorIFace&) = delete;

    // The reading as the axis handling consumes it; held while locked or frozen, and kept
    // from the last reading when a reading fails.
    float getValue();

    void openDebugFile(const std::string& path);
    bool isDebugFileOpen() const { return debugLog.is_open(); }
    void closeDebugFile();

    bool isCalibrated() const { return calibrated; }

    // Snaps readings within 0.0006 of either end onto that end.
    static float clamp(float x);

    void saveCalibration(CalibrationKeys keys);
    void loadCalibration(CalibrationKeys keys);

    // The concrete sensor's normalised reading: 0..1 for knob and slider, -1..1 for the
    // joystick's axes.
    virtual float readValue() = 0;

    std::vector<int32_t> boundaries;
    std::vector<int32_t> linearization;
    bool calibrated { false };
    bool locked { false };
    bool frozen { false };
    bool reversed { false };
    float lastValue { 0 };
    bool overrideActive { false };
    std::ofstream debugLog;

protected:
    // Owners always destroy the concrete sensor, never through this base.
    ~SensorIFace() = default;

private:
    void readLinearization(const std::string& text);
    void spreadLinearization();
};

// A sensor whose reading is a position between two calibrated ends on a 16-bit circle.
class SensorIFaceRangeBased : public SensorIFace {
public:
    static constexpr int32_t uncalibratedRange = 0xFFFF;

    SensorIFaceRangeBased();
    explicit SensorIFaceRangeBased(size_t linearizationCount);

    void loadCalibration(CalibrationKeys keys);

    // Counts from boundaries[0] to boundaries[1], through zero when needed.
    int32_t rawRange { uncalibratedRange };

protected:
    ~SensorIFaceRangeBased() = default;
};
