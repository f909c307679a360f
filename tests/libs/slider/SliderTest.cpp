// The slider against the simulated magnet and its three chips: positions from the weighted
// chips, the hysteresis, the calibrated travel, and chips that fail.

#include "SensorTestRoot.h"
#include "slider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

using sensortest::LogMark;
using sensortest::SensorSim;
using testing::HasSubstr;

namespace {

// The chips' counts are whole numbers, so a position comes out to within a micrometre.
constexpr float micrometre = 1.0f;

std::string magnetAt(float millimetres)
{
    return "magnet " + std::to_string(millimetres);
}

class SliderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The record outlives a single test, so a calibration stored by an earlier one has to go
        // before the slider is opened.
        sensortest::resetBoardInfo();
        slider.open();
    }
    void calibrate(int b0, int b1)
    {
        sensortest::storeCalibration({ "slider_position_min=" + std::to_string(b0),
                                       "slider_position_max=" + std::to_string(b1) });
        // SetUp has already opened the slider, so the boundaries just stored must be loaded
        // explicitly.
        slider.loadCalibration();
    }
    // Returns the raw position, which follows the magnet even where the hysteresis keeps
    // heldPosition unchanged.
    float measureAt(float millimetres)
    {
        sim.request(magnetAt(millimetres));
        slider.measure();
        return slider.rawPosition;
    }

    // Declared before the slider, so the simulator runs before the slider is built and is stopped
    // only after the slider is gone.
    SensorSim sim;
    Slider slider;
};

TEST_F(SliderTest, OpenStartsAllThreeChipsOnTheirNodes)
{
    for (const char* node : { "spidev2.0", "spidev2.1", "spidev2.2" }) {
        EXPECT_EQ(sim.request(std::string("commands ") + node), "ok f0 80 60 60 60 60 60 60 1f") << node;
        EXPECT_EQ(sim.number(std::string("register ") + node + " 1"), 0x47C0) << "compensation on";
        EXPECT_EQ(sim.number(std::string("speed ") + node), 10000000);
    }
    // Chips 0, 1 and 2 sit on spidev2.1, spidev2.0 and spidev2.2, so the path left here is that of
    // chip 2.
    EXPECT_EQ(slider.devicePath, "/dev/spidev2.2");
    for (const MagnetAngle& angle : slider.angles) {
        EXPECT_FLOAT_EQ(angle.minAngle, -90);
        EXPECT_FLOAT_EQ(angle.maxAngle, 90);
    }
}

TEST_F(SliderTest, MagnetOverTheMiddleChipIsItsCentre)
{
    EXPECT_NEAR(measureAt(20.25f), 20250, micrometre);
    EXPECT_FLOAT_EQ(slider.angles[1].weight, 1);
    EXPECT_EQ(slider.angles[0].weight, 0);
    EXPECT_EQ(slider.angles[2].weight, 0);
}

TEST_F(SliderTest, TwoChipsAtFortyFiveDegreesShareTheWeight)
{
    // The angles are set chip by chip instead of through a magnet position, so weights and offsets
    // can be checked against known angles.
    sim.request("angle spidev2.1 45");  // chip 0
    sim.request("angle spidev2.0 -45"); // chip 1
    sim.request("angle spidev2.2 180"); // chip 2 does not see it
    slider.measure();
    EXPECT_NEAR(slider.angles[0].weight, 0.5f, 1e-4);
    EXPECT_NEAR(slider.angles[1].weight, 0.5f, 1e-4);
    EXPECT_NEAR(slider.angles[0].offset, 4.339f, 1e-3);
    EXPECT_NEAR(slider.angles[1].offset, -4.339f, 1e-3);
    // Equal weights and opposite offsets cancel: 0.5 * 4.339 - 0.5 * 4.339 = 0.
    EXPECT_NEAR(slider.rawPosition, 27000, micrometre);
}

// Steps of 0.75 are exact in a float, so the loop does reach 42.0: 43.5 / 0.75 = 58 steps, 59
// positions.
TEST_F(SliderTest, PositionFollowsTheMagnetAlongTheWholeTravel)
{
    // From below the last chip to beyond the first: wherever one chip sees the magnet.
    for (float mm = -1.5f; mm <= 42.0f; mm += 0.75f)
        EXPECT_NEAR(measureAt(mm), mm * 1000, micrometre) << mm;
}

TEST_F(SliderTest, PositionHoldsWhileNoChipSeesTheMagnet)
{
    measureAt(10.0f);
    sim.request("magnet away");
    // Losing the magnet is no error: measure() returns normally and both positions keep their last
    // value.
    slider.measure();
    EXPECT_NEAR(slider.rawPosition, 10000, micrometre);
    EXPECT_NEAR(slider.heldPosition, 10000, micrometre);
}

TEST_F(SliderTest, HysteresisHoldsChangesOfFiftyMicrometres)
{
    measureAt(15.0f);
    const float held = slider.heldPosition;
    EXPECT_NEAR(held, 15000, micrometre);
    // 40 away from the held 15000: the raw position moves, the held one does not.
    measureAt(15.04f);
    EXPECT_FLOAT_EQ(slider.heldPosition, held);
    EXPECT_NEAR(slider.rawPosition, 15040, micrometre);
    // The distance counts from the held 15000, not from the last raw 15040: 60 gets through
    // although the magnet moved only 20.
    measureAt(15.06f);
    EXPECT_NEAR(slider.heldPosition, 15060, micrometre);
    // The band now lies around 15060, so 40 back is held as well.
    measureAt(15.02f);
    EXPECT_NEAR(slider.heldPosition, 15060, micrometre);
}

TEST_F(SliderTest, CalibratedTravelRunsFromOneAtTheLowerBoundaryToZeroAtTheUpper)
{
    calibrate(2000, 40000);
    EXPECT_EQ(slider.rawRange, 38000);
    // The value is (40000 - position) / 38000: 30.5 mm gives 9500 / 38000 = 0.25. Positions of 1.0
    // and 41.5 mm lie outside the travel and stop at 1 and 0.
    const std::pair<float, float> cases[] = {
        { 1.0f, 1.0f }, { 2.0f, 1.0f }, { 21.0f, 0.5f }, { 30.5f, 0.25f }, { 40.0f, 0.0f }, { 41.5f, 0.0f },
    };
    for (const auto& [mm, value] : cases) {
        sim.request(magnetAt(mm));
        // getValue() measures by itself, so moving the magnet is enough.
        EXPECT_NEAR(slider.getValue(), value, 1e-4) << mm;
        EXPECT_NEAR(slider.lastPosition, value, 1e-4);
    }
}

TEST_F(SliderTest, UncalibratedPositionIsMicrometresOverTheFullRange)
{
    sim.request(magnetAt(30.0f));
    // One micrometre is 1 / 65535, about 1.5e-5, so the tolerance of 2e-5 allows a reading that is
    // one off.
    EXPECT_NEAR(slider.getPosition(), 30000.0f / 65535.0f, 2e-5);
}

TEST_F(SliderTest, ReverseMirrorsButLastPositionDoesNot)
{
    calibrate(2000, 40000);
    slider.reversed = true;
    sim.request(magnetAt(30.5f));
    // 1 - 0.25; only the returned value is mirrored.
    EXPECT_NEAR(slider.getValue(), 0.75f, 1e-4);
    EXPECT_NEAR(slider.lastPosition, 0.25f, 1e-4);
}

TEST_F(SliderTest, OverrideTakesNoMeasurement)
{
    measureAt(10.0f);
    slider.overrideActive = true;
    slider.overrideValue = 0.3f;
    const long long before = sim.number("requests spidev2.0");
    // Moves the magnet 20 mm so that a measurement would show in heldPosition as well as in the
    // request count.
    sim.request(magnetAt(30.0f));
    EXPECT_FLOAT_EQ(slider.getValue(), 0.3f);
    slider.reversed = true;
    EXPECT_FLOAT_EQ(slider.getValue(), 0.7f);
    EXPECT_EQ(sim.number("requests spidev2.0"), before);
    EXPECT_NEAR(slider.heldPosition, 10000, micrometre);
}

TEST_F(SliderTest, CoincidingBoundariesReadZeroNotNaN)
{
    // The range is 5000 - 5000 = 0, which cannot be divided by; the expected value is a plain 0.
    calibrate(5000, 5000);
    EXPECT_EQ(slider.rawRange, 0);
    sim.request(magnetAt(12.0f));
    const float value = slider.getValue();
    EXPECT_FALSE(std::isnan(value));
    EXPECT_EQ(value, 0.0f);
}

TEST_F(SliderTest, FailedTransferIsTheChipsErrorAndTheNextMeasurementGoesOn)
{
    measureAt(20.0f);
    sim.request("fail spidev2.0 1"); // chip 1
    sim.request(magnetAt(25.0f));
    try {
        slider.measure();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("SPI transfer: Input/output error"));
    }
    // The magnet is already at 25 mm, but a measurement that throws must leave the held position
    // alone.
    EXPECT_NEAR(slider.heldPosition, 20000, micrometre);
    slider.measure();
    EXPECT_NEAR(slider.heldPosition, 25000, micrometre);
}

// A chip whose transfers keep failing fails every measurement, every 16 ms on the unit: its
// error is one line when it begins and one with the count when it ends, not one a reading.
TEST_F(SliderTest, AChipThatKeepsFailingIsLoggedWhenItBeginsAndWhenItEnds)
{
    measureAt(20.0f);
    LogMark mark;
    sim.request("fail spidev2.0 40");
    int failed = 0;
    // Ends with the first measurement that succeeds; the limit of 100 keeps the test from hanging
    // if none does.
    for (bool failing = true; failing && failed < 100;) {
        try {
            slider.measure();
            failing = false;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr("SPI transfer: Input/output error"));
            ++failed;
        }
    }
    // The closing line counts the failures after the first, so it takes at least two to have any
    // to report.
    ASSERT_GE(failed, 2);
    // The closing line repeats the error text, so first and last line both match. After 5 failed
    // measurements the last one says 4 times more.
    EXPECT_EQ(mark.count("SPI transfer: Input/output error"), 2) << mark.text();
    EXPECT_EQ(mark.count("SPI transfer: Input/output error (" + std::to_string(failed - 1) + " times more, then it ended)"),
              1)
        << mark.text();
}

TEST(SliderDevice, MissingChipEndsOpenWithItsError)
{
    // Without the fixture no simulator runs, so the first chip's node is absent and open() gets no
    // further than chip 0.
    Slider slider;
    LogMark mark;
    try {
        slider.open();
        ADD_FAILURE() << "opened without chips";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("open: No such file or directory"));
    }
    EXPECT_EQ(mark.count("Slider open"), 1);
    EXPECT_EQ(mark.count("Init chip 0(/dev/spidev2.1)"), 1);
    EXPECT_THROW(slider.measure(), std::runtime_error);
}

} // namespace
