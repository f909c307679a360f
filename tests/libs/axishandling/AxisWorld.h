#pragma once

// The world the axis handling works in, for real: the sensor simulator serves the knob's and
// the slider chips' SPI nodes, a host IIO tree stands in for the force pad's ADC, the
// calibrations sit in the hardware-information record, the test plays the settings manager
// and creates the blocks under its root, and it is connected to the real broker with every
// event subscribed, so it sees what was posted, in order.

#include "EventPoll.h"
#include "PostedEvents.h"
#include "SensorTestRoot.h"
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

class AxisWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // init, after the test has stored its assignments and locks.
    void start();

    // The records posted since the last call.
    std::vector<Notify> published();
    std::vector<uint32_t> publishedIds();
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
    OwnedBlock<gen::MemPersistent> persistentBlock;
    OwnedBlock<gen::MemDynamic> dynamicBlock;
    OwnedBlock<gen::MemDistanceMeasure> distanceBlock;
    OwnedBlock<gen::MemGuiLocal> guiLocalBlock;
    OwnedBlock<gen::MemMotors> motorsBlock;
    OwnedBlock<gen::MemLens> lensBlock;
    OwnedBlock<gen::MemCamera> cameraBlock;
    OwnedBlock<gen::MemLensProgramming> lensProgrammingBlock;
    OwnedBlock<gen::MemServiceMode> serviceModeBlock;
    OwnedBlock<gen::MemDebug> debugBlock;
    OwnedBlock<gen::MemScalePlanner> scalePlannerBlock;
    OwnedBlock<gen::MemExternalDevices> externalDevicesBlock;
    OwnedBlock<gen::MemDiopter> diopterBlock;

    gen::MemPersistent& persistent { *persistentBlock.get() };
    gen::MemDynamic& dynamic { *dynamicBlock.get() };
    gen::MemDistanceMeasure& distance { *distanceBlock.get() };
    gen::MemGuiLocal& guiLocal { *guiLocalBlock.get() };
    gen::MemMotors& motors { *motorsBlock.get() };
    gen::MemLens& lens { *lensBlock.get() };
    gen::MemCamera& camera { *cameraBlock.get() };
    gen::MemLensProgramming& lensProgramming { *lensProgrammingBlock.get() };
    gen::MemScalePlanner& scalePlanner { *scalePlannerBlock.get() };
    gen::MemExternalDevices& externalDevices { *externalDevicesBlock.get() };
    // The blocks above, as the program's set holds them.
    gen::BlockSet blocks;

    std::unique_ptr<AxisHandling> axes;

private:
    std::unique_ptr<PostedEvents> m_events;
};

// A table of two used entries, encoder values to engraved values, between the given bounds.
void linearTable(gen::LensTable& table, int lowerBound, int upperBound, int encoder0, float value0, int encoder1,
                 float value1);

} // namespace axistest
