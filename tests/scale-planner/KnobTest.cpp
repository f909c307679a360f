// The ring programming with the real knob: the real peripheral-hub reads the knob from the
// sensor simulator and publishes it normalised while scale-planner, the real program too,
// asks for it; a point is set where the simulator's knob stands.

#include "EventuallyAfter.h"
#include "HubWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using phtest::eventually;
using testsupport::eventuallyAfter;

class RingKnobTest : public phtest::HubWorld {
protected:
    void SetUp() override
    {
        startProgram();
        planner = start(SCALE_PLANNER_BINARY, "scale-planner");
        planner->waitForLog("Connected after", "scale-planner");
    }
    void TearDown() override
    {
        planner->signal(SIGTERM);
        planner->wait();
        stopProgram();
    }
    void knobAt(int angle) { ASSERT_EQ(simulator->request("knob " + std::to_string(angle)), "ok"); }
    void press()
    {
        rings.RingProgrammingMultiInputPressed = 1;
        post(gen::VarRingProgrammingMultiInputPressedChanged, 0, 0);
        ASSERT_TRUE(eventually([&] { return rings.RingProgrammingMultiInputPressed == 0; })) << planner->log();
    }

    gen::MemScalePlanner& rings { mem<gen::MemScalePlanner>() };
    std::unique_ptr<testsupport::ChildProgram> planner;
};

TEST_F(RingKnobTest, ProgrammingReadsTheNormalisedKnobAndSetsAPointThere)
{
    knobAt(20000);
    // Posted each time: set() would post nothing for the flag it already holds.
    const auto startProgramming = [&] {
        rings.RingProgrammingActive = 1;
        post(int(gen::VarRingProgrammingActiveChanged), 0, 0);
    };
    ASSERT_TRUE(eventuallyAfter(startProgramming, [&] { return dynamic.EnableNormalizedSensorRead == 1; }))
        << planner->log();
    set(rings.RingProgrammingAxis, gen::VarRingProgrammingAxisChanged, gen::Axis::Focus);
    set(rings.RingProgrammingCurrentStep, gen::VarRingProgrammingCurrentStepChanged,
        gen::RingStep::SectionProgramming);
    ASSERT_TRUE(eventually([&] { return rings.RingTableValueListSize == 2; })) << planner->log();
    // About a quarter of the calibrated travel.
    ASSERT_TRUE(eventually([&] { return dynamic.Knob > 0.2f && dynamic.Knob < 0.4f; })) << dynamic.Knob;

    ASSERT_TRUE(eventually([&] { return rings.RingProgrammingInputMode == gen::CustomRingInputMode::Grab; }));
    press();
    ASSERT_EQ(rings.RingProgrammingInputMode, gen::CustomRingInputMode::Set);
    knobAt(40000);
    ASSERT_TRUE(eventually([&] { return dynamic.Knob > 0.6f; })) << dynamic.Knob;
    // The grabbed point follows the knob.
    ASSERT_TRUE(eventually([&] { return rings.RingGrabTableValueList[1].EncoderValue == int(dynamic.Knob * 65535.0f); }));
    press();
    ASSERT_EQ(rings.RingTableValueListSize, 3);
    EXPECT_EQ(rings.RingTableValueList[1].EncoderValue, int(dynamic.Knob * 65535.0f));

    set(rings.RingProgrammingActive, gen::VarRingProgrammingActiveChanged, 0);
    EXPECT_TRUE(eventually([&] { return dynamic.EnableNormalizedSensorRead == 0; }));
}

} // namespace
