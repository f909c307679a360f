/*
 * Puts a real AxisHandling on top of simulated sensors and lets a test drive it. SetUp prepares
 * calibration, force pad inputs and simulator before it builds the axis handling; the test then
 * stores its assignments and calls start. After that it moves or overrides the knob, reads
 * positions with ask, and passes posted assignment events back by hand.
 */
#include "AxisWorld.h"

#include "IioTree.h"

#include "gen/EventIds.h"

namespace axistest {

void linearTable(gen::LensTable& table, int lowerBound, int upperBound, int encoder0, float value0, int encoder1,
                 float value1)
{
    // Clearing first keeps entries of an earlier, longer table out. Bounds and interpolation range
    // are separate: bounds 0 and 1000 with encoders 100 and 900 interpolate from 100 to 900 only.
    table = {};
    table.TableActive = 1;
    table.LensTableLowerBound = lowerBound;
    table.LensTableUpperBound = upperBound;
    table.LensTableMinInterpolPos = encoder0;
    table.LensTableMaxInterpolPos = encoder1;
    table.LensTableValueListSize = 2;
    const int encoders[2] = { encoder0, encoder1 };
    const float values[2] = { value0, value1 };
    for (int i = 0; i < 2; ++i) {
        gen::ScaleValues& entry = table.LensTableValueList[i];
        entry.TableEntryFlags = 4; // takes part in the interpolation
        entry.EncoderValue = encoders[i];
        entry.EngravedValue = values[i];
        entry.InterpolEngravedVal = values[i];
    }
}

void AxisWorld::SetUp()
{
    sensortest::resetBoardInfo();
    sensortest::storeCalibration(
        { "knob_position_min=" + std::to_string(knobLow), "knob_position_max=" + std::to_string(knobHigh) });
    iiotree::build();
    // The force pad at rest on both axes.
    iiotree::setRaw(2, "2048\n");
    iiotree::setRaw(3, "2048\n");
    sim = std::make_unique<sensortest::SensorSim>();
    // The magnet in the middle of the travel: no cross-talk into the knob worth counting.
    sim->request("magnet 20.25");

    axes = std::make_unique<AxisHandling>(&poll, blocks());
    ASSERT_TRUE(published().empty());
}

void AxisWorld::TearDown()
{
    // The axis handling goes first, while the simulator serving its sensors still runs.
    axes.reset();
    sim.reset();
}

void AxisWorld::start()
{
    axes->init();
    ASSERT_TRUE(axes->knob.isCalibrated());
}

void AxisWorld::serveAssignmentEvents()
{
    // A handler may post further assignment events, so one pass is not enough. One of the ten
    // rounds must find nothing posted; handlers that keep triggering each other fail the test
    // instead of hanging it.
    for (int round = 0; round < 10; ++round) {
        const std::vector<uint32_t> ids = publishedIds();
        if (ids.empty())
            return;
        for (uint32_t id : ids) {
            if (id == gen::VarKnobAssignmentChanged)
                axes->setKnobAssignment();
            else if (id == gen::VarSliderAssignmentChanged)
                axes->updateSliderAssignment();
            else if (id == gen::VarForcePadAssignmentChanged)
                axes->setForcePadAssignment();
        }
    }
    ADD_FAILURE() << "the assignments never settled";
}

void AxisWorld::turnKnob(int angle)
{
    sim->request("knob " + std::to_string(angle));
}

float AxisWorld::ask(gen::Axis axis, float position)
{
    float speed = 0.0f;
    axes->getSensorInput(axis, position, speed);
    return position;
}

void AxisWorld::holdKnobAt(float position)
{
    axes->knob.overrideActive = true;
    axes->knob.overrideValue = position;
}

} // namespace axistest
