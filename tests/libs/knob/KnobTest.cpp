// The focus knob against the sensor simulator: scripted angles on its SPI node, read back
// through the filter, the hysteresis, the dead-arc folding and the linearization.

#include "SensorTestRoot.h"
#include "knob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

using sensortest::LogMark;
using sensortest::SensorSim;

namespace {

constexpr float tolerance = 1e-5f;
// Evenly spread points are whole counts, so a linear travel is linear to a count or so.
constexpr float spreadTolerance = 2e-4f;

class KnobTest : public testing::Test {
protected:
    void SetUp() override
    {
        sensortest::resetBoardInfo();
        knob.sliderPosition = 0.5f; // no cross-talk unless a test asks for it
        knob.open();
    }

    // Scripts one angle per read and reads them all.
    void turn(std::initializer_list<int> angles)
    {
        std::string text = "knob";
        for (int a : angles)
            text += " " + std::to_string(a);
        sim.request(text);
        for (size_t i = 0; i < angles.size(); ++i)
            knob.readAngle();
    }
    // A fresh calibration from the record, with evenly spread points unless given.
    void calibrate(int b0, int b1, const std::string& linearization = {})
    {
        sensortest::resetBoardInfo();
        sensortest::storeCalibration({ "knob_position_min=" + std::to_string(b0),
                                       "knob_position_max=" + std::to_string(b1) });
        if (!linearization.empty())
            sensortest::storeCalibration({ "knob_linearization=" + linearization });
        knob.loadCalibration();
        ASSERT_TRUE(knob.isCalibrated());
    }
    // The position of an angle that the filter takes at once (a jump of more than 50 counts).
    float positionAt(int angle)
    {
        knob.filteredAngle = float((angle + 32768) % 65536);
        knob.angle = uint16_t((angle + 32768) % 65536);
        sim.request("knob " + std::to_string(angle));
        const float p = knob.position();
        EXPECT_EQ(knob.angle, angle);
        return p;
    }

    SensorSim sim;
    Knob knob;
};

TEST_F(KnobTest, AJumpIsTakenAtOnceAndTheRawAngleIsBigEndian)
{
    turn({ 0x7531 });
    EXPECT_EQ(knob.rawAngle, 0x7531);
    EXPECT_FLOAT_EQ(knob.filteredAngle, 30001.0f);
    EXPECT_EQ(knob.angle, 30001);
}

TEST_F(KnobTest, SmallStepsAreSmoothedAndHeldByTheHysteresis)
{
    turn({ 30000 });
    // 25 counts: the filter moves half way, and the output follows once it is 4 or more away.
    turn({ 30025 });
    EXPECT_FLOAT_EQ(knob.filteredAngle, 30012.5f);
    EXPECT_EQ(knob.angle, 30013);

    // 2 counts: the filter creeps towards it, the output stays put however long it lasts.
    turn({ 30015, 30015, 30015, 30015, 30015, 30015, 30015, 30015, 30015, 30015 });
    EXPECT_GT(knob.filteredAngle, 30013.0f);
    EXPECT_EQ(knob.angle, 30013);
    EXPECT_EQ(knob.rawAngle, 30015);

    // A slow drift moves the output in steps of the hysteresis, never by less.
    uint16_t last = knob.angle;
    for (int i = 0; i < 200; ++i) {
        turn({ 30040 });
        if (knob.angle != last) {
            EXPECT_GE(knob.angle - last, 4);
            last = knob.angle;
        }
    }
    EXPECT_GE(knob.angle, 30036);
}

TEST_F(KnobTest, CrossingZeroNeverJumps)
{
    turn({ 65530 });
    for (int i = 0; i < 300; ++i)
        turn({ 65530 });
    EXPECT_NEAR(knob.filteredAngle, 65530.0f, 1.0f);
    EXPECT_NEAR(knob.angle, 65530, 3); // the hysteresis stops it up to 3 counts short

    for (int i = 0; i < 300; ++i) {
        turn({ 10 });
        const bool nearZero = knob.angle >= 65530 || knob.angle <= 10;
        EXPECT_TRUE(nearZero) << "read " << i << ": " << knob.angle;
        EXPECT_TRUE(knob.filteredAngle >= -0.5f && knob.filteredAngle <= 65536.5f) << knob.filteredAngle;
    }
    EXPECT_NEAR(knob.angle, 10, 3);
}

struct CrossTalkCase {
    float slider;
    int raw;
    int angle;
};

TEST_F(KnobTest, SliderMagnetsCorrectTheRawAngle)
{
    const CrossTalkCase cases[] = {
        { 0.5f, 0xA000, 0xA000 },      // slider in the middle: no correction anywhere
        { 0.5f, 0xF000, 0xF000 },
        { 0.0f, 0xA000, 0xA000 - 4 },  // at the near end 4 counts at most, a quarter turn past 0x6000
        { 0.0f, 0x2000, 0x2000 + 4 },
        { 1.0f, 0xF000, 0xF000 - 5 },  // at the far end 5 counts, a quarter turn past 0xB000
        { 1.0f, 0x7000, 0x7000 + 5 },
        { 0.0f, 0x6000, 0x6000 },      // on the phase itself: none
        { 0.0f, 0, 3 },                // near zero the first reading is taken as it is,
        { 1.0f, 0, 65531 },            // across the ends of the turn too
        { 0.0f, 65534, 1 },
    };
    for (const CrossTalkCase& c : cases) {
        Knob fresh;
        fresh.open();
        fresh.sliderPosition = c.slider;
        sim.request("knob " + std::to_string(c.raw));
        fresh.readAngle();
        EXPECT_EQ(fresh.rawAngle, c.raw);
        EXPECT_EQ(fresh.angle, c.angle) << c.slider << " " << c.raw;
    }
}

TEST_F(KnobTest, UncalibratedPositionIsTheAngleOverTheFullCircle)
{
    turn({ 32768 });
    sim.request("knob 32768");
    EXPECT_NEAR(knob.position(), 32768.0f / 65535.0f, tolerance);
    EXPECT_EQ(knob.rawRange, 65535);
}

struct FoldCase {
    int b0;
    int b1;
    int angle;
    float position;
};

TEST_F(KnobTest, DeadArcFoldsOntoTheNearerEnd)
{
    const FoldCase cases[] = {
        // Travel through zero; the dead arc 5000..60000 has its middle at 32500.
        { 60000, 5000, 60000, 0.0f }, { 60000, 5000, 5000, 1.0f }, { 60000, 5000, 20000, 1.0f },
        { 60000, 5000, 40000, 0.0f }, { 60000, 5000, 65268, 0.5f }, { 60000, 5000, 32499, 1.0f },
        { 60000, 5000, 32500, 0.0f },
        // Travel inside the circle, dead arc through zero with its middle at 62767.
        { 10000, 50000, 30000, 0.5f }, { 10000, 50000, 5000, 0.0f }, { 10000, 50000, 55000, 1.0f },
        { 10000, 50000, 63000, 0.0f },
        // A short travel whose dead arc's middle (67767) lies past zero, at 2231.
        { 30000, 40000, 1000, 1.0f }, { 30000, 40000, 5000, 0.0f }, { 30000, 40000, 50000, 1.0f },
        { 30000, 40000, 35000, 0.5f },
    };
    for (const FoldCase& c : cases) {
        calibrate(c.b0, c.b1);
        EXPECT_NEAR(positionAt(c.angle), c.position, spreadTolerance) << c.b0 << ".." << c.b1 << " at " << c.angle;
    }
}

// A knob resting at its dead arc's middle keeps the end it was folded onto while the slider's
// magnets pull its reading across the middle by a few counts, and folds onto the other end once
// it is turned on past the middle. Travels inside the circle (the host's, middle at the seam)
// and through zero.
TEST_F(KnobTest, AKnobAtItsFoldKeepsItsEndWhileTheSliderMoves)
{
    const struct {
        int b0, b1;
        int rest; // near the dead arc's middle
        int beyond; // turned on through the middle, well past it
    } cases[] = {
        { 4096, 61440, 65535, 64000 }, { 4096, 61440, 1, 64000 }, { 4096, 61440, 65534, 2000 },
        { 60000, 5000, 32498, 34000 }, { 60000, 5000, 32500, 31000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.b0) + ".." + std::to_string(c.b1) + " at " + std::to_string(c.rest));
        calibrate(c.b0, c.b1);
        const float start = positionAt(c.rest);
        ASSERT_TRUE(start == 0.0f || start == 1.0f) << start;
        // The slider end to end and back, in the reads of half a second at each place.
        for (int step = 0; step <= 40; ++step) {
            const float slider = step <= 20 ? 0.5f - float(step) / 40.0f : float(step - 20) / 20.0f;
            knob.sliderPosition = std::clamp(slider, 0.0f, 1.0f);
            for (int read = 0; read < 30; ++read) {
                sim.request("knob " + std::to_string(c.rest));
                ASSERT_EQ(knob.position(), start) << "slider " << knob.sliderPosition << " angle " << knob.angle;
            }
        }
        knob.sliderPosition = 0.5f;
        sim.request("knob " + std::to_string(c.beyond));
        EXPECT_EQ(knob.position(), 1.0f - start);
    }
}

TEST_F(KnobTest, StoredLinearizationShapesTheTravel)
{
    // The first segment is four times as long as each of the other sixteen.
    std::string points = "10000";
    for (int k = 1; k < 18; ++k)
        points += " " + std::to_string(14000 + 1000 * (k - 1));
    calibrate(10000, 30000, points);
    const std::pair<int, float> cases[] = {
        { 10000, 0.0f },
        { 12000, 0.5f / 17 },         // half the first segment
        { 14000, 1.0f / 17 },
        { 14500, 1.5f / 17 },
        { 22000, 9.0f / 17 },
        { 29900, (0.9f + 16) / 17 },
        { 30000, 1.0f },
    };
    for (const auto& [angle, position] : cases)
        EXPECT_NEAR(positionAt(angle), position, tolerance) << angle;
}

TEST_F(KnobTest, ScriptedTurnReadsBackAsTheNormalisedPosition)
{
    calibrate(61000, 4000); // 8536 counts through zero
    std::vector<float> seen;
    for (int step = 0; step <= 40; ++step) {
        const int angle = (61000 + step * 250) % 65536;
        sim.request("knob " + std::to_string(angle));
        seen.push_back(knob.getValue());
    }
    // The first reading comes from a filter at rest at 0, which is on the travel already.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]) << i;
        const float expected = std::min(1.0f, SensorIFace::clamp(float(i * 250) / 8536.0f));
        EXPECT_NEAR(seen[i], expected, 5e-4f) << i;
    }
    // On into the dead arc: the reading stays at the end until it has passed the middle of the
    // arc (32500) by the fold's margin.
    for (int angle : { 4500, 10000, 30000, 32000, 33000 }) {
        sim.request("knob " + std::to_string(angle));
        EXPECT_FLOAT_EQ(knob.getValue(), 1.0f) << angle;
    }
    sim.request("knob 34000");
    EXPECT_FLOAT_EQ(knob.getValue(), 0.0f);
}

TEST_F(KnobTest, OverrideLockAndReverse)
{
    calibrate(10000, 50000);
    sim.request("knob 20000");
    EXPECT_NEAR(knob.getValue(), 0.25f, spreadTolerance);

    knob.reversed = true;
    EXPECT_NEAR(knob.getValue(), 0.75f, spreadTolerance);

    // The override is mirrored too, and the sensor is not read meanwhile.
    const long long before = sim.number("requests spidev0.0");
    knob.overrideActive = true;
    knob.overrideValue = 0.1f;
    EXPECT_NEAR(knob.getValue(), 0.9f, tolerance);
    knob.reversed = false;
    EXPECT_NEAR(knob.getValue(), 0.1f, tolerance);
    EXPECT_EQ(sim.number("requests spidev0.0"), before);

    knob.overrideActive = false;
    knob.locked = true;
    sim.request("knob 40000");
    EXPECT_NEAR(knob.getValue(), 0.1f, tolerance);
    EXPECT_EQ(sim.number("requests spidev0.0"), before);
    knob.locked = false;
    EXPECT_NEAR(knob.getValue(), 0.75f, spreadTolerance);
}

TEST_F(KnobTest, FailedShortAndUnansweredReadsChangeNothing)
{
    turn({ 30000 });
    for (const char* trouble : { "fail", "short", "silent" }) {
        sim.request(std::string(trouble) + " spidev0.0 1");
        sim.request("knob 40000");
        knob.readAngle();
        EXPECT_EQ(knob.rawAngle, 30000) << trouble;
        EXPECT_EQ(knob.angle, 30000) << trouble;
        EXPECT_FLOAT_EQ(knob.filteredAngle, 30000.0f) << trouble;
        sim.request("knob 30000");
    }
    // The next good read goes on as before.
    turn({ 40000 });
    EXPECT_EQ(knob.angle, 40000);
}

// A dead sensor freezes the knob's axis: that is said once when it begins and once with its
// count when the sensor answers again, not on every tick and not never.
TEST_F(KnobTest, ADeadSensorIsSaidWhenItBeginsAndWhenItEnds)
{
    turn({ 30000 });
    LogMark mark;
    sim.request("fail spidev0.0 25");
    for (int i = 0; i < 25; ++i)
        knob.readAngle();
    const std::string said = "Knob: the angle sensor does not answer, the knob's axis holds";
    EXPECT_EQ(mark.count(said), 1) << mark.text();
    turn({ 40000 });
    EXPECT_EQ(mark.count(said + " (24 times more, then it ended)"), 1) << mark.text();
    EXPECT_EQ(knob.angle, 40000);
}

TEST_F(KnobTest, LateAnswerIsNeverTakenForTheNextRead)
{
    turn({ 30000 });
    sim.request("late spidev0.0 1");
    sim.request("knob 40000");
    knob.readAngle(); // times out; its answer comes in front of the next one
    EXPECT_EQ(knob.angle, 30000);
    sim.request("knob 50000");
    knob.readAngle();
    EXPECT_EQ(knob.rawAngle, 50000);
    EXPECT_EQ(knob.angle, 50000);
}

TEST_F(KnobTest, SavedCalibrationIsLoadedByTheNextKnob)
{
    knob.boundaries = { 62000, 3000 };
    for (size_t k = 0; k < 18; ++k)
        knob.linearization[k] = int32_t((62000 + 400 * k) % 65536);
    knob.saveCalibration();

    Knob next;
    next.loadCalibration();
    EXPECT_EQ(next.boundaries, knob.boundaries);
    EXPECT_EQ(next.linearization, knob.linearization);
    EXPECT_EQ(next.rawRange, 3000 - 62000 + 65536);
}

TEST(KnobDevice, MissingDeviceIsAnError)
{
    std::filesystem::remove(sensortest::root() + "/dev/spidev0.0");
    LogMark mark;
    Knob knob;
    EXPECT_THROW(
        {
            try {
                knob.open();
            } catch (const std::runtime_error& error) {
                EXPECT_THAT(error.what(), testing::EndsWith(" Knob: Could not open input device.\n"));
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(knob.isOpen());
    EXPECT_EQ(mark.count("Knob: Could not open input device."), 1);
    // Reading a knob that never opened is no crash.
    knob.readAngle();
    EXPECT_EQ(knob.angle, 0);
}

TEST(KnobDevice, PlainDeviceNodeIsReadWithReadCalls)
{
    // Not a socket: the spidev implementation, whose reads are plain read(2) calls.
    const std::string path = sensortest::root() + "/dev/spidev0.0";
    std::filesystem::remove(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const uint8_t bytes[] = { 0x9C, 0x40, 0x12 };
    ASSERT_EQ(::write(fd, bytes, sizeof bytes), ssize_t(sizeof bytes));
    ::close(fd);

    Knob knob;
    knob.sliderPosition = 0.5f;
    knob.open();
    knob.readAngle();
    EXPECT_EQ(knob.rawAngle, 40000);
    knob.readAngle(); // one byte left: a short read
    EXPECT_EQ(knob.rawAngle, 40000);
    EXPECT_EQ(knob.angle, 40000);
    std::filesystem::remove(path);
}

} // namespace
