#pragma once

// The unit's three input sensors (focus knob, slider, force pad) and the lens axes they
// drive. Each sensor is assigned one gen::Axis through shared variables; on every request for
// an axis the sensor assigned to it is read and its reading becomes the axis demand: a
// normalised position 0..1 (for the force pad also a speed), mirrored as the lens scale and
// the unit's orientation want, routed through a marking ring or the lens table and the
// motor's soft limits, and posted as the axis's target value.
//
// The blocks are the program's mapped blocks, which the lens calculations it uses work on as
// well. Writers need the program's broker connection.

#include "LensState.h"
#include "joystick.h"
#include "knob.h"
#include "slider.h"

#include "gen/Blocks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class EventPoll;

class AxisHandling {
public:
    // The sensors in the numbering every operation that takes a sensor uses.
    enum SensorInput : int { SensorKnob = 0, SensorSlider = 1, SensorForcePad = 2, SensorNone = 3 };

    // The program's blocks must hold MemPersistent, MemDynamic, MemDistanceMeasure, MemGuiLocal,
    // MemMotors, MemLens, MemCamera, MemLensProgramming, MemServiceMode, MemDebug,
    // MemScalePlanner and MemExternalDevices; a missing one is an error.
    AxisHandling(EventPoll* poll, const gen::BlockSet& blocks);
    AxisHandling(const AxisHandling&) = delete;
    AxisHandling& operator=(const AxisHandling&) = delete;

    // Loads the calibrations, takes the assignments and stored locks from shared memory and
    // opens the three sensors (their open errors end it).
    void init();

    void loadCalibration(int sensor);
    void saveCalibration(int sensor);
    // Raw readings for the interactive calibration.
    void sampleBoundary(int sensor, int index);
    void sampleLinearizationPoint(int sensor, int index);
    std::vector<int32_t> getLinearization(int sensor) const;

    // Follow the assignment variables after their change events.
    void setKnobAssignment();
    void updateSliderAssignment();
    void setForcePadAssignment();
    void setSliderReverse(bool value);
    // The sensor's axis becomes newAxis; the sensor that had it takes the old axis (or Off).
    void setAssignment(gen::Axis newAxis, gen::Axis& current, int sensor);

    void setLock(gen::Axis axis, bool locked);

    // The demand of one axis: position in and out, speed out. Axes outside Focus..
    // ManualFocalLength are an error.
    void getSensorInput(gen::Axis axis, float& position, float& speed);

    float forcePadX();
    float forcePadY();

    void resetMotorAxis(gen::Axis axis);
    void logSensorTemperatures();

    SensorInput sensorInputFor(gen::Axis axis) const;
    // A knob whose sensor stops answering holds its axis: an outage of knobOutage and more is
    // said on the screen once, as a motor that goes is, and taken back once the sensor has
    // answered for knobSteady without a break. Called after each reading of the knob.
    void sayWhenKnobStops();
    static constexpr std::chrono::milliseconds knobOutage { 500 };
    static constexpr std::chrono::seconds knobSteady { 5 };
    // What the outage is timed by: the steady clock unless a test gives its own.
    std::function<std::chrono::steady_clock::time_point()> m_clock { [] { return std::chrono::steady_clock::now(); } };

    Knob knob;
    Slider slider;
    Joystick forcePad;
    float manualFocalLength { 20 };
    gen::Axis knobAxis { gen::Axis::Off };
    gen::Axis sliderAxis { gen::Axis::Off };
    gen::Axis forcePadAxis { gen::Axis::Off };

private:
    std::optional<std::chrono::steady_clock::time_point> m_knobFailingSince;
    std::optional<std::chrono::steady_clock::time_point> m_knobAnsweringSince;
    bool m_knobSaid { false };
    // An assignment as another program stored it; nothing outside the enumeration is taken.
    std::optional<gen::Axis> storedAxis(gen::Axis stored, const char* variable) const;
    void applyStoredLock(gen::Axis axis, SensorIFace& sensor, const char* name);

    float readKnob();
    float readSlider(gen::Axis axis);
    bool readForcePad(gen::Axis axis, float& position, float& speed);

    bool programmingMode() const;
    bool lensReportsItself() const;
    const gen::LensTable& focusTable() const;

    // Each leaves the position as the axis's own scale and the marking rings turned it.
    void demandFocus(float& position);
    void demandIris(float& position);
    void demandZoom(float& position, bool direct);
    void demandManualTStop(float position);

    float motorDemand(const gen::Motor& motor, const gen::LensTable& table, bool hold, float x) const;
    float motorDemandDirect(const gen::Motor& motor, const gen::LensTable& table, float x) const;

    bool focusFromPreMarkedRing(float& position, const gen::LensTable& table);
    bool irisFromPreMarkedRing(float& position);
    bool focusFromCustomRing(float& position, const gen::LensTable& table);
    bool irisFromCustomRing(float& position, const gen::LensTable& table);
    void stepManualFocalLength(float speed);

    const gen::BlockSet& m_blocks;
    Calculations::LensState m_calculations;
};
