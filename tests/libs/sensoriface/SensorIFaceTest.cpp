// The sensor base: holding, the debug log's test signal and the calibration kept in the
// hardware-information record, through a probe sensor whose readings the test sets.

#include "SensorTestRoot.h"
#include "boardinfo.h"
#include "sensoriface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

using sensortest::LogMark;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

const char* const notCalibrated = "Boundaries couldn't be read or are not calibrated.";

class ProbeSensor final : public SensorIFaceRangeBased {
public:
    explicit ProbeSensor(size_t points = 0)
        : SensorIFaceRangeBased(points)
    {
    }
    float readValue() override
    {
        ++reads;
        return reading;
    }
    float reading { 0.25f };
    int reads { 0 };
};

constexpr std::array<std::string_view, 3> knobKeys { KnobCalibrationKeys };
constexpr std::array<std::string_view, 2> sliderKeys { SliderCalibrationKeys };

class SensorIFaceTest : public testing::Test {
protected:
    void SetUp() override { sensortest::resetBoardInfo(); }
};

struct HoldCase {
    bool locked;
    bool frozen;
    bool reads;
};

TEST_F(SensorIFaceTest, LockAndFreezeHoldTheLastValue)
{
    for (const HoldCase& c : { HoldCase { false, false, true }, HoldCase { true, false, false },
                               HoldCase { false, true, false }, HoldCase { true, true, false } }) {
        ProbeSensor sensor;
        EXPECT_FLOAT_EQ(sensor.getValue(), 0.25f);
        sensor.locked = c.locked;
        sensor.frozen = c.frozen;
        sensor.reading = 0.75f;
        EXPECT_FLOAT_EQ(sensor.getValue(), c.reads ? 0.75f : 0.25f) << c.locked << c.frozen;
        EXPECT_EQ(sensor.reads, c.reads ? 2 : 1);
        EXPECT_FLOAT_EQ(sensor.lastValue, c.reads ? 0.75f : 0.25f);
    }
}

TEST_F(SensorIFaceTest, HeldValueCanBePresetBeforeAnyReading)
{
    // The axis handling restores a locked axis' last demand this way at start-up.
    ProbeSensor sensor;
    sensor.locked = true;
    sensor.lastValue = 0.4f;
    EXPECT_FLOAT_EQ(sensor.getValue(), 0.4f);
    EXPECT_EQ(sensor.reads, 0);
}

TEST_F(SensorIFaceTest, ClampSnapsOnlyTheLastFractionOfEitherEnd)
{
    const std::pair<float, float> cases[] = {
        { -0.2f, 0.0f }, { 0.0005f, 0.0f }, { 0.0007f, 0.0007f }, { 0.5f, 0.5f },
        { 0.9993f, 0.9993f }, { 0.9995f, 1.0f }, { 1.3f, 1.0f },
    };
    for (const auto& [in, out] : cases)
        EXPECT_FLOAT_EQ(SensorIFace::clamp(in), out) << in;
}

int64_t secondsInCycle()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) % 1000;
}

TEST_F(SensorIFaceTest, DebugLogLaysTheTestStepOnTheReadingAndLogsIt)
{
    const std::string path = sensortest::root() + "/knob-debug";
    ProbeSensor sensor;
    sensor.openDebugFile(path);
    ASSERT_TRUE(sensor.isDebugFileOpen());
    std::vector<std::pair<float, int64_t>> taken;
    int checked = 0;
    for (int i = 0; i < 200 && checked < 3; ++i) {
        const int64_t before = secondsInCycle();
        const float value = sensor.getValue();
        const int64_t after = secondsInCycle();
        taken.push_back({ value, before });
        // Only readings whose whole call fell into one second say which half they were in.
        if (before == after) {
            EXPECT_FLOAT_EQ(value, (before & 2) == 0 ? 0.45f : 0.25f) << "second " << before;
            ++checked;
        }
    }
    sensor.closeDebugFile();
    EXPECT_FALSE(sensor.isDebugFileOpen());

    std::ifstream log(path);
    for (const auto& [value, second] : taken) {
        int64_t microseconds = -1;
        double logged = 0;
        ASSERT_TRUE(log >> microseconds >> logged);
        EXPECT_FLOAT_EQ(float(logged), value);
        EXPECT_GE(microseconds, 0);
        EXPECT_LT(microseconds, 1000000000);
    }
    EXPECT_FALSE(log >> checked) << "one line per reading";
}

TEST_F(SensorIFaceTest, DebugLogThatCannotBeOpenedLeavesReadingsAlone)
{
    ProbeSensor sensor;
    sensor.openDebugFile(sensortest::root() + "/no/such/folder/knob");
    EXPECT_FALSE(sensor.isDebugFileOpen());
    EXPECT_TRUE(sensor.debugLog.fail());
    EXPECT_FLOAT_EQ(sensor.getValue(), 0.25f);
}

struct SpreadCase {
    uint32_t b0;
    uint32_t b1;
    int32_t rawRange;
    std::array<int32_t, 18> points;
};

std::array<int32_t, 18> evenly(int64_t b0, int64_t span)
{
    std::array<int32_t, 18> points {};
    for (int k = 0; k < 18; ++k)
        points[size_t(k)] = int32_t((b0 + k * span / 17) % 65536);
    return points;
}

TEST_F(SensorIFaceTest, MissingLinearizationIsSpreadEvenlyBetweenTheBoundaries)
{
    const SpreadCase cases[] = {
        { 1000, 60000, 59000, evenly(1000, 59000) },
        // A travel through zero: the span runs on past 65535.
        { 60000, 1000, 6536, evenly(60000, 6536) },
    };
    for (const SpreadCase& c : cases) {
        sensortest::resetBoardInfo();
        sensortest::storeCalibration({ "knob_position_min=" + std::to_string(c.b0),
                                       "knob_position_max=" + std::to_string(c.b1) });
        ProbeSensor sensor(18);
        LogMark mark;
        sensor.loadCalibration(knobKeys);
        EXPECT_TRUE(sensor.isCalibrated());
        EXPECT_EQ(sensor.rawRange, c.rawRange);
        EXPECT_THAT(sensor.boundaries, ElementsAre(int32_t(c.b0), int32_t(c.b1)));
        EXPECT_THAT(sensor.linearization, ElementsAreArray(c.points));
        EXPECT_EQ(sensor.linearization.back(), int32_t(c.b1));
        EXPECT_EQ(mark.count(notCalibrated), 0);
    }
    EXPECT_EQ(evenly(1000, 59000)[1], 1000 + 59000 / 17);
}

TEST_F(SensorIFaceTest, ZeroBoundariesLeaveTheSensorUncalibratedWithOneWarning)
{
    for (bool withLinearization : { true, false }) {
        ProbeSensor sensor(withLinearization ? 18 : 0);
        sensor.calibrated = true;
        sensor.rawRange = 100;
        LogMark mark;
        if (withLinearization)
            sensor.loadCalibration(knobKeys);
        else
            sensor.loadCalibration(sliderKeys);
        EXPECT_FALSE(sensor.isCalibrated());
        EXPECT_EQ(sensor.rawRange, 65535);
        EXPECT_EQ(mark.count(notCalibrated), 1) << mark.text();
        EXPECT_EQ(mark.count("Warn"), 1);
    }
}

TEST_F(SensorIFaceTest, OneNonZeroBoundaryIsEnoughToCountAsCalibrated)
{
    sensortest::storeCalibration({ "slider_position_max=40000" });
    ProbeSensor sensor;
    sensor.loadCalibration(sliderKeys);
    EXPECT_TRUE(sensor.isCalibrated());
    EXPECT_EQ(sensor.rawRange, 40000);
}

TEST_F(SensorIFaceTest, StoredLinearizationIsReadPointByPoint)
{
    std::string text;
    std::vector<int32_t> points;
    for (int k = 0; k < 18; ++k) {
        points.push_back(5000 + k * k * 100);
        text += (k ? " " : "") + std::to_string(points.back());
    }
    sensortest::storeCalibration({ "knob_position_min=5000", "knob_position_max=33900",
                                   "knob_linearization=" + text });
    ProbeSensor sensor(18);
    sensor.loadCalibration(knobKeys);
    EXPECT_THAT(sensor.linearization, ElementsAreArray(points));
}

TEST_F(SensorIFaceTest, UnusableLinearizationTextFallsBackToAnEvenSpread)
{
    const std::string texts[] = {
        "1000 2000 3000",                                           // cut short
        "1000 2000 three 4000 5000 6000 7000 8000 9000 10000 11000 12000 13000 14000 15000 16000 17000 18000",
        "1000 2000 -3 4000 5000 6000 7000 8000 9000 10000 11000 12000 13000 14000 15000 16000 17000 18000",
        "1000 2000 70000 4000 5000 6000 7000 8000 9000 10000 11000 12000 13000 14000 15000 16000 17000 18000",
    };
    for (const std::string& text : texts) {
        sensortest::resetBoardInfo();
        sensortest::storeCalibration({ "knob_position_min=1000", "knob_position_max=60000",
                                       "knob_linearization=" + text });
        ProbeSensor sensor(18);
        LogMark mark;
        sensor.loadCalibration(knobKeys);
        EXPECT_THAT(sensor.linearization, ElementsAreArray(evenly(1000, 59000))) << text;
        EXPECT_EQ(mark.count("spreading them evenly"), 1) << text;
    }
}

TEST_F(SensorIFaceTest, SavedCalibrationIsWhatTheNextLoadReads)
{
    ProbeSensor saved(18);
    saved.boundaries = { 61000, 4000 };
    for (size_t k = 0; k < 18; ++k)
        saved.linearization[k] = int32_t((61000 + k * 500) % 65536);
    saved.saveCalibration(knobKeys);
    EXPECT_TRUE(saved.isCalibrated());

    EXPECT_EQ(sensortest::storedNumber("knob_position_min"), 61000u);
    EXPECT_EQ(sensortest::storedNumber("knob_position_max"), 4000u);
    const std::string text = sensortest::storedText("knob_linearization");
    EXPECT_EQ(text.front(), '6');
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 17);

    ProbeSensor loaded(18);
    loaded.loadCalibration(knobKeys);
    EXPECT_EQ(loaded.boundaries, saved.boundaries);
    EXPECT_EQ(loaded.linearization, saved.linearization);
    EXPECT_EQ(loaded.rawRange, 4000 - 61000 + 65536);
}

TEST_F(SensorIFaceTest, TwoKeySaveLeavesTheLinearizationTextAlone)
{
    sensortest::storeCalibration({ "knob_linearization=1 2 3" });
    ProbeSensor sensor;
    sensor.boundaries = { 2000, 40000 };
    sensor.saveCalibration(sliderKeys);
    EXPECT_EQ(sensortest::storedNumber("slider_position_min"), 2000u);
    EXPECT_EQ(sensortest::storedNumber("slider_position_max"), 40000u);
    EXPECT_EQ(sensortest::storedText("knob_linearization"), "1 2 3");
}

TEST_F(SensorIFaceTest, KeysTheRecordDoesNotHaveKeepTheOldBoundaries)
{
    constexpr std::array<std::string_view, 2> unknown { "no_such_min", "no_such_max" };
    ProbeSensor sensor;
    sensor.boundaries = { 7, 9 };
    LogMark mark;
    sensor.loadCalibration(unknown);
    EXPECT_THAT(sensor.boundaries, ElementsAre(7, 9));
    EXPECT_FALSE(sensor.isCalibrated());
    EXPECT_EQ(mark.count(notCalibrated), 1);
}

TEST_F(SensorIFaceTest, ShortKeyListsAreNoCrash)
{
    constexpr std::array<std::string_view, 1> one { "slider_position_min" };
    sensortest::storeCalibration({ "slider_position_min=300" });
    ProbeSensor sensor;
    sensor.loadCalibration(one);
    EXPECT_THAT(sensor.boundaries, ElementsAre(300, 0));
    sensor.boundaries = { 500, 600 };
    sensor.saveCalibration(one);
    EXPECT_EQ(sensortest::storedNumber("slider_position_min"), 500u);
}

} // namespace
