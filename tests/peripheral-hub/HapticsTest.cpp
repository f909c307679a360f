// The vibration motor in the test process, on the host's stand-ins of its two nodes under
// the test root and the factory's hardware-information record, with a clock of the test's
// own: pulses and their spacing, the give-up after 42 failures, the calibration steps and the
// write-back of the stored calibration.

#include "haptics.h"

#include "FactoryUnit.h"
#include "FakeClock.h"
#include "boardinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using phtest::FakeClock;

class HapticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::provisionFactoryUnit(root);
        testsupport::writeFile(root.path("/dev/input/event4"), "");
        testsupport::writeFile(root.path("/dev/drv260x"), "");
    }
    std::string pulses() const { return testsupport::readFile(root.path("/dev/input/event4")); }
    std::string driver() const { return testsupport::readFile(root.path("/dev/drv260x")); }
    static uint32_t stored(const char* name)
    {
        BoardInfo info;
        info.load();
        uint32_t value = 0;
        info.getInt(name, value);
        return value;
    }

    testsupport::TestRoot& root { testsupport::TestRoot::process() };
    FakeClock clock;
};

TEST_F(HapticsTest, APulseIsUploadedAndPlayedOnceAndOneOverItIsSkipped)
{
    Haptics haptics(clock);
    haptics.vibrate(50, 0.2f);
    EXPECT_EQ(pulses(), "effect 0 63 200\nplay 0\n");
    // 50 ms later the 200 ms pulse still runs.
    clock.advanceMs(50);
    haptics.vibrate(100, 0.1f);
    EXPECT_EQ(pulses(), "effect 0 63 200\nplay 0\n");
    // Its length and 100 ms after, the next one plays, on the same effect.
    clock.advanceMs(250);
    haptics.vibrate(100, 0.1f);
    EXPECT_EQ(pulses(), "effect 0 63 200\nplay 0\neffect 0 127 100\nplay 0\n");
}

// The amplitude is a shared percentage that any client may set: it is taken within 0 to 100.
TEST_F(HapticsTest, AnAmplitudeOutsideItsPercentIsTakenAtItsLimit)
{
    struct Case {
        int amplitude;
        const char* effect;
    };
    const Case cases[] = {
        { 200, "effect 0 127 100\n" },
        { INT32_MAX, "effect 0 127 100\n" },
        { -10, "effect 0 0 100\n" },
        { INT32_MIN, "effect 0 0 100\n" },
    };
    for (const Case& c : cases) {
        testsupport::writeFile(root.path("/dev/input/event4"), "");
        Haptics haptics(clock);
        haptics.vibrate(c.amplitude, 0.1f);
        EXPECT_EQ(pulses(), std::string(c.effect) + "play 0\n") << c.amplitude;
        clock.advanceMs(1000);
    }
}

TEST_F(HapticsTest, AMissingDriverGivesNoPulseAndAfter42FailuresTheDeviceStaysClosed)
{
    std::filesystem::remove(root.path("/dev/drv260x"));
    {
        Haptics haptics(clock);
        haptics.vibrate(100, 0.1f);
        EXPECT_EQ(pulses(), "");
        EXPECT_FALSE(haptics.isOpen());
    }
    testsupport::writeFile(root.path("/dev/drv260x"), "");
    Haptics haptics(clock);
    for (int i = 0; i < 41; ++i)
        haptics.fail("driver failed");
    EXPECT_TRUE(haptics.tryOpen());
    haptics.fail("driver failed");
    EXPECT_EQ(haptics.failures(), 42);
    haptics.restart();
    EXPECT_FALSE(haptics.tryOpen());
    clock.advanceMs(1000);
    haptics.vibrate(100, 0.1f);
    EXPECT_FALSE(haptics.isOpen());
    EXPECT_EQ(pulses(), "");
}

TEST_F(HapticsTest, CalibrationRunsWhileTheDriverIsBusyAndStoresItsResult)
{
    struct Case {
        const char* report;
        uint32_t gain, compensation, backEmf;
        const char* label;
    } const cases[] = {
        { "busy 2\nresult 0 3 14 110\n", 3, 14, 110, "BEMF_GAIN=0x03, CAL_COMP=0x0e, A_CAL_BEMF=0x6e" },
        { "busy 1\nresult 1 3 14 110\n", 2, 12, 108, "Calibration was not successful" },
    };
    for (const Case& c : cases) {
        testsupport::writeFile(root.path("/dev/drv260x"), c.report);
        Haptics haptics(clock);
        std::string label = "-";
        EXPECT_TRUE(haptics.calibrateStep(label));
        EXPECT_EQ(label, "Calibration is ongoing");
        int steps = 0;
        while (haptics.calibrateStep(label))
            ASSERT_LT(++steps, 10) << c.report;
        // The start, one status read per busy report and the one that sees it idle, the result.
        EXPECT_EQ(steps, c.report[5] - '0' + 1) << c.report;
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(stored("bemf_gain"), c.gain);
        EXPECT_EQ(stored("cal_comp"), c.compensation);
        EXPECT_EQ(stored("cal_bemf"), c.backEmf);
        EXPECT_EQ(haptics.calibrationState(), 0);
    }
}

TEST_F(HapticsTest, TheStoredCalibrationIsWrittenBackAndAMissingDriverIsReported)
{
    Haptics haptics(clock);
    EXPECT_TRUE(haptics.restoreCalibration());
    EXPECT_EQ(driver(), "write 0 2 12 140\n");

    std::filesystem::remove(root.path("/dev/drv260x"));
    Haptics missing(clock);
    // The retry window runs out on the test's clock.
    EXPECT_FALSE(missing.restoreCalibration());
    EXPECT_TRUE(missing.isFailed());
    std::string label;
    EXPECT_FALSE(missing.calibrateStep(label));
    EXPECT_EQ(label, "Calibration Error. Check log-file for more information");
}

} // namespace
