#pragma once

// The world the axis handling works in, for real: the sensor simulator serves the knob's and
// the slider chips' SPI nodes, a host IIO tree stands in for the force pad's ADC, the
// calibrations sit in the hardware-information record, and the test world (World.h) holds the
// blocks as the settings manager creates them and the real broker with every event recorded,
// so the test sees what was posted, in order.

#include "EventPoll.h"
#include "SensorTestRoot.h"
#include "World.h"
#include "axishandling.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace axistest {

// The knob's calibrated travel in the tests: evenly spread points from 1000 to 60000 counts.
constexpr int knobLow = 1000;
constexpr int knobHigh = 60000;

class AxisWorld : public testsupport::WorldTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // init, after the test has stored its assignments and locks.
    void start();

    // Plays the CAN manager: hands each assignment event back to the axis handling, until
    // the swaps it causes have settled.
    void serveAssignmentEvents();

    // The knob turned to a raw angle (a jump the filter takes at once) and the axis asked.
    void turnKnob(int angle);
    // The axis asked once with the given position; the position it leaves.
    float ask(gen::Axis axis, float position = 0.0f);
    // The knob's position without reading the hardware.
    void holdKnobAt(float position);

    EventPoll poll;
    std::unique_ptr<sensortest::SensorSim> sim;
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemDistanceMeasure& distance { mem<gen::MemDistanceMeasure>() };
    gen::MemGuiLocal& guiLocal { mem<gen::MemGuiLocal>() };
    gen::MemMotors& motors { mem<gen::MemMotors>() };
    gen::MemLens& lens { mem<gen::MemLens>() };
    gen::MemCamera& camera { mem<gen::MemCamera>() };
    gen::MemLensProgramming& lensProgramming { mem<gen::MemLensProgramming>() };
    gen::MemScalePlanner& scalePlanner { mem<gen::MemScalePlanner>() };
    gen::MemExternalDevices& externalDevices { mem<gen::MemExternalDevices>() };
    std::unique_ptr<AxisHandling> axes;
};

// A table of two used entries, encoder values to engraved values, between the given bounds.
void linearTable(gen::LensTable& table, int lowerBound, int upperBound, int encoder0, float value0, int encoder1,
                 float value1);

} // namespace axistest
