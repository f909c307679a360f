// A manual calibration from start to finish: the payloads it gives, the speed steps of the
// driving input, and the control elements handed back their axes when it stops.

#include "AccessWorld.h"
#include "ManualCalibration.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using accesstest::AccessWorld;
using Bytes = std::vector<uint8_t>;

namespace {

// Holds one calibration working on the fixture's blocks, with two hooks that stand in for its
// owner. The hooks read and write the same persistent record the tests look at, so a reassignment
// made by start or stop shows there directly.
class ManualCalibrationRun : public AccessWorld {
protected:
    // As the CAN manager hands them over: the force pad takes the axis and its earlier axis
    // comes back; the control element is the first input assigned to the axis.
    ManualCalibration calibration {
        blocks(),
        [this](int axis) {
            // Read before the write below, because the caller needs the axis that is about to be
            // overwritten in order to give it back later.
            const int earlier = int(persistent->ForcePadAssignment);
            setAndPost(persistent->ForcePadAssignment, Notify { gen::VarForcePadAssignmentChanged, 0, 0 },
                       gen::Axis(axis));
            return earlier;
        },
        [this](int axis) {
            // The order decides when two inputs share an axis, as during a run, when the force pad
            // holds the calibrated axis too: the knob or slider is found first. 3 means that no
            // input has the axis.
            if (int(persistent->KnobAssignment) == axis)
                return 0;
            if (int(persistent->SliderAssignment) == axis)
                return 1;
            if (int(persistent->ForcePadAssignment) == axis)
                return 2;
            return 3;
        }
    };

    // Not a mere read: appendMessage() also ends the calibration once the second point is
    // prepared, so an extra call can change what follows. The new vector keeps each message apart.
    // Its first byte tells the kind, 1 for a speed and 2 for a point; the second is the signed
    // speed or, for a point, 1 when it is the last.
    Bytes payload()
    {
        Bytes bytes;
        calibration.appendMessage(bytes);
        return bytes;
    }
};

} // namespace

TEST_F(ManualCalibrationRun, SpeedStepsOfTheDrivingInput)
{
    struct Case {
        float input;
        bool latch;
        int8_t lastBefore;
        int8_t speed;
        int8_t lastAfter;
        bool latchAfter;
    };
    const Case cases[] = {
        { 0.05f, false, 3, 0, 3, false },  // standing: the last speed is kept
        { 0.1f, false, 0, -1, -1, false },
        { 0.15f, false, 0, -1, -1, false },
        { 0.2f, false, 0, -2, -2, false },
        { 0.45f, false, 0, -3, -3, false },
        { -0.7f, false, 0, 5, 5, false },
        { 0.75f, false, 0, -5, -5, false },
        { 0.8f, false, 4, 0, 0, false },    // beyond the last band
        // With the latch a change of direction is awaited.
        { 0.2f, true, 3, -2, -2, false },
        { -0.2f, true, 3, 0, 3, true },
        { 0.9f, true, 3, 0, 0, false },
        { 0.9f, true, 0, 0, 0, true },
        { 0.05f, true, 3, 0, 3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << ", latch " << c.latch << ", last "
                                        << int(c.lastBefore));
        // A new object for each row, as the last speed would otherwise carry over. start() is not
        // called, so the hooks can be empty.
        ManualCalibration fresh(blocks(), {}, {});
        // Reach the last speed through the operation itself.
        uint8_t noLatch = 0;
        // Picks an input inside the wanted band: for 3 it is -0.1 - 0.15 * 2 = -0.4, for 4 it is
        // -0.55. A negative last speed can only be -1 this way. The lead-in has a latch of its
        // own, leaving the one under test untouched.
        if (c.lastBefore != 0)
            fresh.updateSpeed(noLatch, c.lastBefore > 0 ? -0.1f - 0.15f * float(c.lastBefore - 1) : 0.12f);
        ASSERT_EQ(fresh.lastSpeed(), c.lastBefore);
        uint8_t latch = c.latch ? 1 : 0;
        fresh.updateSpeed(latch, c.input);
        EXPECT_EQ(fresh.speed(), c.speed);
        EXPECT_EQ(fresh.lastSpeed(), c.lastAfter);
        EXPECT_EQ(latch != 0, c.latchAfter);
    }
}

TEST_F(ManualCalibrationRun, WholeCalibrationOfTheFocusDrivenByTheKnob)
{
    persistent->KnobAssignment = gen::Axis::Focus;
    persistent->ForcePadAssignment = gen::Axis::Zoom;

    // The force pad gives up the zoom for the focus here, and the zoom has to be remembered until
    // the end.
    calibration.start(1, int(gen::Axis::Focus));
    EXPECT_TRUE(calibration.isActive());
    EXPECT_EQ(calibration.slot(), 1);
    EXPECT_EQ(calibration.axis(), int(gen::Axis::Focus));
    EXPECT_EQ(persistent->ForcePadAssignment, gen::Axis::Focus);
    // A second start while it runs changes nothing.
    calibration.start(2, int(gen::Axis::Iris));
    EXPECT_EQ(calibration.axis(), int(gen::Axis::Focus));
    newLog();

    // Neither a speed nor a point has been given yet, so the message is two zeros and the state is
    // logged as unknown.
    EXPECT_EQ(payload(), (Bytes { 0, 0 }));
    EXPECT_NE(newLog().find("unknown manual calibration state"), std::string::npos);
    uint8_t latch = 0;
    calibration.updateSpeed(latch, -0.5f);
    EXPECT_EQ(payload(), (Bytes { 1, 4 }));
    calibration.updateSpeed(latch, 0.3f);
    // The speed travels as one two's complement byte, so -2 is sent as 254.
    EXPECT_EQ(payload(), (Bytes { 1, uint8_t(-2) }));

    calibration.preparePoint();
    EXPECT_EQ(payload(), (Bytes { 2, 0 }));
    // Any new speed, even 0, leaves the point state, and the next message is a speed again. The
    // first point still counts.
    calibration.updateSpeed(latch, 0.0f);
    EXPECT_EQ(payload(), (Bytes { 1, 0 }));
    calibration.preparePoint();
    // Preparing the second point finishes nothing by itself; that happens when its message is
    // built below.
    EXPECT_EQ(motors->ManualCalibrationFinished, 0);
    // Clears the events of the start, so the list checked at the end holds only those of the
    // finish.
    published();

    EXPECT_EQ(payload(), (Bytes { 2, 1 }));
    EXPECT_EQ(motors->ManualCalibrationFinished, 1);
    EXPECT_FALSE(calibration.isActive());
    EXPECT_EQ(calibration.slot(), -1);
    EXPECT_EQ(calibration.axis(), 0);
    EXPECT_EQ(calibration.state(), ManualCalibration::Started);
    // The force pad drives the zoom again, the knob the focus.
    EXPECT_EQ(persistent->ForcePadAssignment, gen::Axis::Zoom);
    EXPECT_EQ(persistent->KnobAssignment, gen::Axis::Focus);
    const auto events = publishedIds();
    EXPECT_EQ(events, (std::vector<uint32_t> { gen::VarManualCalibrationFinishedChanged, gen::VarForcePadAssignmentChanged }));
}

TEST_F(ManualCalibrationRun, StopHandsTheAxisBackToItsControlElement)
{
    // sliderAfter counts only where the slider had the calibrated axis. In the other rows the Off
    // set during the run has to stay.
    struct Case {
        const char* what;
        gen::Axis knob;
        gen::Axis slider;
        gen::Axis forcePad;
        gen::Axis calibrated;
        gen::Axis knobAfter;
        gen::Axis sliderAfter;
        gen::Axis forcePadAfter;
    };
    const Case cases[] = {
        { "slider", gen::Axis::Zoom, gen::Axis::Iris, gen::Axis::AUX, gen::Axis::Iris, gen::Axis::Zoom, gen::Axis::Iris,
          gen::Axis::AUX },
        { "no control element", gen::Axis::Focus, gen::Axis::Zoom, gen::Axis::Off, gen::Axis::AUX, gen::Axis::Focus,
          gen::Axis::Zoom, gen::Axis::Off },
        { "the force pad itself", gen::Axis::Focus, gen::Axis::Zoom, gen::Axis::Iris, gen::Axis::Iris, gen::Axis::Focus,
          gen::Axis::Zoom, gen::Axis::Iris },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        persistent->KnobAssignment = c.knob;
        persistent->SliderAssignment = c.slider;
        persistent->ForcePadAssignment = c.forcePad;
        // The rows share one calibration. Had the stop of the row before left it active, this
        // start would be ignored and the force pad check would fail.
        calibration.start(2, int(c.calibrated));
        EXPECT_EQ(persistent->ForcePadAssignment, c.calibrated);
        // While it runs the slider may have been given another axis; stop restores it.
        persistent->SliderAssignment = gen::Axis::Off;
        calibration.stop();
        EXPECT_EQ(persistent->KnobAssignment, c.knobAfter);
        EXPECT_EQ(persistent->SliderAssignment, c.slider == c.calibrated ? c.sliderAfter : gen::Axis::Off);
        EXPECT_EQ(persistent->ForcePadAssignment, c.forcePadAfter);
        EXPECT_FALSE(calibration.isActive());
        calibration.stopIfActive();
        published();
    }
}

TEST_F(ManualCalibrationRun, WithoutHooksNothingIsReassigned)
{
    // Calling an empty std::function throws, so start and finish have to get by without either
    // hook.
    ManualCalibration bare(blocks(), {}, {});
    persistent->ForcePadAssignment = gen::Axis::Zoom;
    bare.start(0, int(gen::Axis::Zoom));
    // Two points in a row, with no message or speed between them: the points are counted when
    // prepared, not when sent, so the first message is already the final one.
    bare.preparePoint();
    bare.preparePoint();
    Bytes bytes;
    bare.appendMessage(bytes);
    EXPECT_EQ(bytes, (Bytes { 2, 1 }));
    EXPECT_FALSE(bare.isActive());
    EXPECT_EQ(persistent->ForcePadAssignment, gen::Axis::Zoom);
    EXPECT_EQ(publishedIds(), (std::vector<uint32_t> { gen::VarManualCalibrationFinishedChanged }));
}
