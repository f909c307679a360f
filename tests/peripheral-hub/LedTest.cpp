// One LED channel on its brightness file under the test root, with a clock of the test's own:
// the level table, fades, immediate levels, the inverted channels and the give-up after
// three failed writes.

#include "led.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs a Led against a plain file while time moves by hand: sleep adds to the stored time instead
// of blocking, so fades of seconds take no real time. The tests open the channel, set a brightness
// or level, advance the clock and call update, then compare the text in the file. A fade moves on
// in update, so advancing the clock alone changes nothing.
class FakeClock final : public DelayedOpen::Clock {
public:
    int64_t now() override { return time; }
    void sleep(int64_t nanoseconds) override { time += nanoseconds; }
    void advanceMs(int64_t ms) { time += ms * 1000000; }
    int64_t time { 1'000'000'000 };
};

class LedTest : public ::testing::Test {
protected:
    // The root is shared by the whole process, so the folder is rebuilt for each test; a link or a
    // missing file left by an earlier one would otherwise remain.
    void SetUp() override
    {
        fs::remove_all(root.path("/sys/class/leds"));
        fs::create_directories(root.path("/sys/class/leds/test"));
        std::ofstream(brightnessPath()).flush();
    }
    std::string brightnessPath() const { return root.path("/sys/class/leds/test/brightness"); }
    std::string written() const { return testsupport::readFile(brightnessPath()); }

    testsupport::TestRoot& root { testsupport::TestRoot::process() };
    FakeClock clock;
};

TEST_F(LedTest, LevelsAreSpacedByAConstantFactor)
{
    Led led("test", 1, 255, 10, false, false, clock);
    // The figures are 255^((i + 1) / 11) cut to whole numbers, a factor of about 1.655 a step:
    // index 0 is 1.655, giving 1, and index 6 is 33.996, giving 33.
    EXPECT_EQ(led.levels(), (std::vector<int> { 1, 2, 4, 7, 12, 20, 33, 56, 93, 154, 255 }));
}

TEST_F(LedTest, FadeWritesTheLinearValueOfItsTimeAndEndsAtTheTarget)
{
    Led led("test", 1, 255, 10, false, false, clock);
    led.open();
    led.setBrightness(0);
    EXPECT_EQ(written(), "0");
    led.setFadeTime(5000);
    led.setBrightness(255);
    // Half of the 5000 ms gives 255 * 2500 / 5000 = 127.5, which is cut to 127.
    clock.advanceMs(2500);
    led.update();
    EXPECT_EQ(written(), "127");
    clock.advanceMs(2500);
    led.update();
    // The file holds the last value only, never "255" over a longer older one.
    EXPECT_EQ(written(), "255");
    led.setBrightness(7);
    clock.advanceMs(5000);
    led.update();
    EXPECT_EQ(written(), "7");
}

TEST_F(LedTest, ImmediateLevelSkipsTheFade)
{
    Led led("test", 1, 255, 10, false, false, clock);
    led.open();
    led.setFadeTime(5000);
    led.setLevel(3, true);
    EXPECT_EQ(written(), "7");
    led.setLevel(10, false);
    EXPECT_EQ(written(), "7");
    clock.advanceMs(5000);
    led.update();
    EXPECT_EQ(written(), "255");
}

TEST_F(LedTest, LongerFadeTimeKeepsABrightnessReached)
{
    Led led("test", 1, 255, 10, false, false, clock);
    led.open();
    led.setLevel(10, false);
    EXPECT_EQ(written(), "255");
    // The new fade time must not reopen a finished change: reckoned again from 0, one second of
    // five would show 51 instead of 255.
    led.setFadeTime(5000);
    EXPECT_EQ(written(), "255");
    clock.advanceMs(1000);
    led.update();
    EXPECT_EQ(written(), "255");
}

TEST_F(LedTest, LinearLevelsAndInvertedValues)
{
    Led knob("test", 0, 63, 10, true, false, clock);
    knob.open();
    knob.setLevel(7, false);
    // 63 * 7 / 10 is 44.1, cut to 44; the inverted channel below writes 255 - 55 = 200.
    EXPECT_EQ(written(), "44");
    knob.setBrightness(63);
    EXPECT_EQ(knob.level(), 10);

    Led backlight("test", 4, 255, 10, false, true, clock);
    backlight.open();
    backlight.setBrightness(55);
    EXPECT_EQ(written(), "200");
}

TEST_F(LedTest, GivesUpAfterThreeFailedWrites)
{
    fs::remove(brightnessPath());
    // The device /dev/full can be opened but refuses every write for lack of space, so open
    // succeeds and the failures come from the writes. The last two of the five values must leave
    // no further log line.
    fs::create_symlink("/dev/full", brightnessPath());
    testsupport::LogMark log;
    Led led("test", 1, 255, 10, false, false, clock);
    led.open();
    for (int value : { 10, 20, 30, 40, 50 })
        led.setBrightness(value);
    EXPECT_EQ(log.count("write test"), 3);
    EXPECT_EQ(log.count("test permanently failed"), 1);
    EXPECT_FALSE(led.isOpen());
}

TEST_F(LedTest, MissingFileIsLoggedAndLaterUpdatesDoNothing)
{
    fs::remove_all(root.path("/sys/class/leds/test"));
    testsupport::LogMark log;
    Led led("test", 1, 255, 10, false, false, clock);
    led.open();
    led.setBrightness(100);
    EXPECT_TRUE(log.contains("open test"));
    EXPECT_FALSE(fs::exists(brightnessPath()));
}

} // namespace
