// The force pad on the host's ADC: dead band, hysteresis and limit around the calibrated
// zero, the uncalibrated reading, and the holds and mirrors of the sensor base.

#include "IioTree.h"
#include "SensorTestRoot.h"
#include "joystick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

using sensortest::LogMark;

namespace {

constexpr int channelX = 3;
constexpr int channelY = 2;

class JoystickTest : public testing::Test {
protected:
    void SetUp() override
    {
        sensortest::resetBoardInfo();
        iiotree::build();
        pad.open();
    }
    void calibrate(int zeroX, int zeroY)
    {
        sensortest::storeCalibration({ "zoom_zero_pos_x=" + std::to_string(zeroX),
                                       "zoom_zero_pos_y=" + std::to_string(zeroY) });
        pad.loadCalibration();
        ASSERT_TRUE(pad.isCalibrated());
    }
    float x(int raw)
    {
        iiotree::setRaw(channelX, std::to_string(raw) + "\n");
        return pad.valueX();
    }
    float y(int raw)
    {
        iiotree::setRaw(channelY, std::to_string(raw) + "\n");
        return pad.valueY();
    }

    EventPoll poll;
    Joystick pad { &poll };
};

TEST_F(JoystickTest, ConstructedWithTheNominalZero)
{
    Joystick fresh(&poll);
    EXPECT_EQ(fresh.boundaries, (std::vector<int32_t> { 2048, 2048 }));
    EXPECT_FALSE(fresh.isCalibrated());
}

struct AxisCase {
    int raw;
    float value;
    const char* why;
};

TEST_F(JoystickTest, DeadBandHysteresisAndLimitAroundTheZero)
{
    calibrate(2048, 2048);
    const AxisCase steps[] = {
        { 2090, 0.0f, "inside the dead band" },
        { 1999, 0.0f, "49 counts below: still inside" },
        { 2198, 150.0f / 2048, "outside: taken at once" },
        { 2200, 150.0f / 2048, "2 counts: held" },
        { 2203, 150.0f / 2048, "5 counts: still held" },
        { 2204, 156.0f / 2048, "6 counts: taken" },
        { 4095, 0.6f, "limited" },
        { 0, -0.6f, "limited below" },
        { 1900, -148.0f / 2048, "outside below" },
        { 2060, 0.0f, "back inside" },
    };
    for (const AxisCase& c : steps)
        EXPECT_NEAR(x(c.raw), c.value, 1e-6) << c.raw << ": " << c.why;
    // Each axis keeps its own zero and held value.
    calibrate(2048, 1000);
    EXPECT_NEAR(y(1100), 100.0f / 2048, 1e-6);
    EXPECT_NEAR(x(2100), 52.0f / 2048, 1e-6);
}

TEST_F(JoystickTest, UncalibratedReadingHasNoDeadBandNoHysteresisNoLimit)
{
    pad.loadCalibration(); // both zero fields 0
    EXPECT_FALSE(pad.isCalibrated());
    EXPECT_EQ(pad.boundaries, (std::vector<int32_t> { 0, 0 }));
    EXPECT_FLOAT_EQ(x(0), -1.0f);
    EXPECT_FLOAT_EQ(x(2050), 2.0f / 2048);
    EXPECT_FLOAT_EQ(x(2051), 3.0f / 2048);
    EXPECT_FLOAT_EQ(y(4095), 2047.0f / 2048);
}

TEST_F(JoystickTest, FailedReadKeepsTheLastRawValue)
{
    calibrate(2048, 2048);
    EXPECT_EQ(pad.rawX(), 2048);
    iiotree::setRaw(channelX, "3000\n");
    EXPECT_EQ(pad.rawX(), 3000);
    iiotree::setRaw(channelX, "garbage\n");
    EXPECT_EQ(pad.rawX(), 3000);
    EXPECT_NEAR(pad.valueX(), 952.0f / 2048, 1e-6);
}

// A pad whose ADC stops answering while it is pushed must not keep driving its axis: a
// failed read or two keep the push, from the third in a row the axis reads no deflection,
// whatever form the failure takes, while the other axis keeps its reading; the ADC's next
// answer counts again. Each axis's failures are one line when they begin, not one a read.
TEST_F(JoystickTest, AnAxisWhoseAdcStopsAnsweringIsReleasedAfterAFewReads)
{
    struct Failure {
        const char* what;
        std::function<void(int channel)> make;
    };
    const auto rawFile = [](int channel) { return iiotree::adcFolder() + "/in_voltage" + std::to_string(channel) + "/raw"; };
    const Failure failures[] = {
        { "not a number", [](int channel) { iiotree::setRaw(channel, "garbage\n"); } },
        { "empty", [](int channel) { iiotree::setRaw(channel, ""); } },
        { "gone", [&](int channel) { std::filesystem::remove(rawFile(channel)); } },
    };
    struct AxisUnderTest {
        const char* name;
        int channel;
        int other;
        std::function<float()> value;
        std::function<float()> otherValue;
    };
    const AxisUnderTest axes[] = {
        { "X", channelX, channelY, [&] { return pad.valueX(); }, [&] { return pad.valueY(); } },
        { "Y", channelY, channelX, [&] { return pad.valueY(); }, [&] { return pad.valueX(); } },
    };
    calibrate(2048, 2048);
    for (const AxisUnderTest& axis : axes) {
        LogMark log;
        const std::string line = std::string("Force pad: the ADC gives no ") + axis.name + " reading";
        bool first = true;
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(axis.name) + ", " + failure.what);
            iiotree::setRaw(axis.channel, "3500\n");
            iiotree::setRaw(axis.other, "500\n");
            ASSERT_NEAR(axis.value(), 0.6f, 1e-6);
            ASSERT_NEAR(axis.otherValue(), -0.6f, 1e-6);
            failure.make(axis.channel);
            EXPECT_NEAR(axis.value(), 0.6f, 1e-6) << "one failed read keeps the push";
            EXPECT_NEAR(axis.value(), 0.6f, 1e-6) << "two keep it";
            EXPECT_EQ(axis.value(), 0.0f) << "the third releases the axis";
            // A minute of reads every 16 ms.
            for (int read = 0; read < 3750; ++read)
                ASSERT_EQ(axis.value(), 0.0f);
            EXPECT_NEAR(axis.otherValue(), -0.6f, 1e-6) << "the other axis keeps its reading";
            EXPECT_EQ(log.count(line), first ? 1 : 2) << log.text();
            iiotree::setRaw(axis.channel, "3500\n");
            EXPECT_NEAR(axis.value(), 0.6f, 1e-6) << "the ADC's answer counts again";
            // The first outage ends with its count; the next ones, within the minute of that
            // line, are counted on without a line of their own.
            EXPECT_EQ(log.count(line), 2) << "with the count, when it ended\n" << log.text();
            EXPECT_EQ(log.count(line + " (3752 times more, then it ended)"), 1) << log.text();
            first = false;
        }
    }
}

TEST_F(JoystickTest, AnAdcThatNeverAnsweredIsNoDeflection)
{
    calibrate(2048, 2048);
    iiotree::setRaw(channelY, "garbage\n");
    EXPECT_EQ(pad.rawY(), Joystick::noReading);
    EXPECT_EQ(pad.valueY(), 0.0f);
    sensortest::resetBoardInfo();
    pad.loadCalibration();
    EXPECT_EQ(pad.valueY(), 0.0f) << "uncalibrated too";
}

TEST_F(JoystickTest, ReadValueIsTheYAxisWithReverseOverrideAndFreeze)
{
    calibrate(2048, 2048);
    iiotree::setRaw(channelY, "2248\n");
    iiotree::setRaw(channelX, "1000\n");
    EXPECT_NEAR(pad.getValue(), 200.0f / 2048, 1e-6);
    pad.reversed = true;
    EXPECT_NEAR(pad.getValue(), -200.0f / 2048, 1e-6);

    pad.overrideActive = true;
    pad.overrideX = 0.4f;
    pad.overrideY = -0.3f;
    EXPECT_FLOAT_EQ(pad.getValue(), 0.3f) << "the override is mirrored too";
    EXPECT_FLOAT_EQ(pad.valueX(), 0.4f);
    pad.overrideActive = false;

    // Frozen while the joystick drives the GUI: the axis value holds, the axes still read.
    pad.frozen = true;
    iiotree::setRaw(channelY, "2548\n");
    EXPECT_NEAR(pad.getValue(), 0.3f, 1e-6);
    EXPECT_NEAR(pad.valueY(), 500.0f / 2048, 1e-6);
    pad.frozen = false;
    EXPECT_NEAR(pad.getValue(), -500.0f / 2048, 1e-6);
}

TEST_F(JoystickTest, SavedZeroIsLoadedByTheNextJoystick)
{
    pad.boundaries = { 2001, 2102 };
    pad.saveCalibration();
    EXPECT_EQ(sensortest::storedNumber("zoom_zero_pos_x"), 2001u);
    EXPECT_EQ(sensortest::storedNumber("zoom_zero_pos_y"), 2102u);
    Joystick next(&poll);
    next.loadCalibration();
    EXPECT_EQ(next.boundaries, (std::vector<int32_t> { 2001, 2102 }));
}

TEST(JoystickDevice, MissingAdcIsTheOpenError)
{
    iiotree::buildEmpty();
    EventPoll poll;
    Joystick pad(&poll);
    EXPECT_THROW(pad.open(), std::runtime_error);
    // A pad that never opened has no channels to read: an error, not a crash.
    EXPECT_THROW(pad.rawX(), std::runtime_error);
}

} // namespace
