// The parts of the 1-Wire routes that need no request: the premarked ring's input lines,
// the sign date, and runs of stand-ins for w1-util placed on the search path under a root.

#include "DeviceTestRoot.h"
#include "OneWireData.h"
#include "W1Util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace {

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new devicetest::RootEnvironment({ "dev", "usr/bin" }));

using devicetest::failureOf;
using devicetest::readFile;

// Days count from 0 and weekdays from Sunday as 0. Month and day of the month stay 0, so the
// expected dates hold only if signDate works without them.
std::tm dayOfYear(int year, int yday, int wday)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_yday = yday;
    t.tm_wday = wday;
    return t;
}

// The expected number is (year - 2000) * 100 plus the Sundays so far, (yday + 7 - wday) / 7. Day
// 365, a Tuesday, gives 370 / 7 = 52, so 2452. Years before 2000 come out negative.
TEST(OneWireSignDate, YearAndSundayWeek)
{
    struct Case {
        std::tm time;
        int date;
    } const cases[] = {
        { dayOfYear(2024, 6, 0), 2401 },    // Sunday 7 January 2024: the first Sunday
        { dayOfYear(2024, 5, 6), 2400 },    // the Saturday before
        { dayOfYear(2024, 0, 1), 2400 },    // Monday 1 January
        { dayOfYear(2023, 0, 0), 2301 },    // a year that starts on a Sunday
        { dayOfYear(2024, 365, 2), 2452 },  // 31 December of a leap year, a Tuesday
        { dayOfYear(1970, 0, 4), -3000 },   // 1 January 1970, a Thursday
        { dayOfYear(2000, 0, 6), 0 },       // 1 January 2000, a Saturday
    };
    for (const Case& c : cases)
        EXPECT_EQ(onewire::signDate(c.time), c.date) << c.time.tm_year + 1900 << " day " << c.time.tm_yday;
}

TEST(OneWirePremarkedInput, EachRingTypeGivesItsDigitAndReadsItsOwnValue)
{
    struct Case {
        const char* type;
        const char* digit;
        bool iris;
    } const cases[] = {
        { "Focus Metric", "1", false },         { "Focus Imperial", "2", false },
        { "Focus Custom", "3", false },         { "Iris", "4", true },
        { "Iris Custom", "5", true },           { "Focus Metric Left", "6", false },
        { "Focus Imperial Left", "7", false },  { "Focus Metric Reverse", "8", false },
        { "Focus Imperial Reverse", "9", false },
    };
    const std::tm date = dayOfYear(2024, 6, 0);
    for (const Case& c : cases) {
        // Each body holds both values, so reading the one that belongs to the other kind of ring
        // shows up.
        const nlohmann::json body = { { "ringType", c.type }, { "focusCloseValue", "0.45m" }, { "irisValue", "2.8" } };
        const std::string value = c.iris ? "2.8" : "0.45m";
        // The tool's input is the date, the ring's digit and the value, each on its own line, then
        // an empty line.
        EXPECT_EQ(onewire::premarkedToolInput(body, date), "2401\n" + std::string(c.digit) + "\n" + value + "\n\n")
            << c.type;
    }
}

TEST(OneWirePremarkedInput, ValuesPassAsTheyAreShellCharactersIncluded)
{
    const nlohmann::json body = { { "ringType", "Iris" }, { "irisValue", "2.8'; $(reboot) `x` \"q\"" } };
    EXPECT_EQ(onewire::premarkedToolInput(body, dayOfYear(2024, 6, 0)), "2401\n4\n2.8'; $(reboot) `x` \"q\"\n\n");
}

TEST(OneWirePremarkedInput, BodiesThatNameNoRingOrValueAreRefused)
{
    // The first two rows give only the value of the other kind of ring, which must not stand in.
    // Ring names match exactly, so a changed case or a leading space is refused.
    struct Case {
        const char* body;
        const char* failure; // start of the error's text
    } const cases[] = {
        { R"({"ringType": "Focus Metric", "irisValue": "2.8"})", "Key: 'focusCloseValue' is missing" },
        { R"({"ringType": "Iris", "focusCloseValue": "1m"})", "Key: 'irisValue' is missing" },
        { R"({"focusCloseValue": "1m"})", "Key: 'ringType' is missing" },
        { R"(["Iris", "2.8"])", "Key: 'ringType' is missing" },
        { R"({"ringType": "focus metric", "focusCloseValue": "1m"})", "Unit has an invalid value: focus metric\n" },
        { R"({"ringType": " Iris", "irisValue": "1"})", "Unit has an invalid value:  Iris\n" },
        { R"({"ringType": 4, "irisValue": "2.8"})", "[json.exception.type_error" },
        { R"({"ringType": "Iris", "irisValue": 2.8})", "[json.exception.type_error" },
    };
    for (const Case& c : cases) {
        const std::string failure = failureOf([&] {
            onewire::premarkedToolInput(nlohmann::json::parse(c.body), dayOfYear(2024, 6, 0));
        });
        // Only the start is compared, because the JSON library's messages go on with an error
        // number and details.
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.body;
    }
}

class W1UtilRun : public ::testing::Test {
protected:
    std::string toolPath() const { return devicetest::root() + "/usr/bin/w1-util.py"; }

    // A stand-in that notes its arguments and input and then runs the script's last lines.
    void placeTool(const std::string& ending)
    {
        // Notes of an earlier run go first, so that no check passes on them and a missing args
        // file means the tool never ran.
        std::filesystem::remove(devicetest::root() + "/args");
        std::filesystem::remove(devicetest::root() + "/input");
        std::ofstream file(toolPath());
        // The bar after each argument shows where it ends. cat reads to the end of its input, so
        // the ending runs only once the writing end of the pipe is closed.
        file << "#!/bin/sh\n"
                "printf '%s|' \"$@\" > \"$HU_ROOT/args\"\n"
                "cat > \"$HU_ROOT/input\"\n"
             << ending << "\n";
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        std::filesystem::permissions(toolPath(), std::filesystem::perms::owner_all);
    }

    // Leaves no tool behind, which the test that expects none on the search path relies on.
    void TearDown() override { std::filesystem::remove(toolPath()); }
};

TEST_F(W1UtilRun, TheToolGetsItsOptionsAndExactlyTheInputAndItsOutputGoesToTheKernelLog)
{
    placeTool("echo written; exit 0");
    const onewire::ToolRun run = onewire::runW1Util("2401\n4\n2.8\n\n");
    EXPECT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(readFile(devicetest::root() + "/args"), "-e|-m|knob|");
    EXPECT_EQ(readFile(devicetest::root() + "/input"), "2401\n4\n2.8\n\n");
    EXPECT_NE(readFile(devicetest::root() + "/dev/kmsg").find("written\n"), std::string::npos);
}

TEST_F(W1UtilRun, EveryOtherEndIsAFailureThatSaysHow)
{
    struct Case {
        const char* ending;
        const char* failure;
    } const cases[] = {
        { "exit 1", "w1-util exited with status 1" },
        { "exit 3", "w1-util exited with status 3" },
        { "kill -TERM $$", "w1-util was ended by signal 15" },
    };
    for (const Case& c : cases) {
        placeTool(c.ending);
        const onewire::ToolRun run = onewire::runW1Util("1\n2\n3\n\n");
        EXPECT_FALSE(run.ok) << c.ending;
        EXPECT_EQ(run.failure, c.failure) << c.ending;
        EXPECT_EQ(readFile(devicetest::root() + "/input"), "1\n2\n3\n\n") << c.ending;
    }
}

TEST_F(W1UtilRun, AToolThatHangsIsKilledAtTheLimit)
{
    // The limit leaves the stand-in time to write its pid even on a loaded emulator.
    placeTool("echo $$ > \"$HU_ROOT/pid\"\nexec sleep 600");
    // exec keeps the shell's pid, so the noted pid is that of the sleep, which would far outlast
    // the limit.
    const onewire::ToolRun run = onewire::runW1Util("1\n", std::chrono::milliseconds(2000));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.failure, "w1-util did not end within 2000 ms and was killed");
    const std::string pidText = readFile(devicetest::root() + "/pid");
    ASSERT_FALSE(pidText.empty()) << "the stand-in was killed before it wrote its pid";
    const pid_t pid = std::stoi(pidText);
    // Signal 0 only asks whether the process exists. A killed child still exists until it is
    // waited for, so an error here shows that the run collected it as well.
    EXPECT_NE(::kill(pid, 0), 0) << "the tool is gone and reaped";
}

TEST_F(W1UtilRun, NoToolOrAnInputTooLongForThePipeStartsNothing)
{
    EXPECT_EQ(onewire::runW1Util("1\n").failure, "w1-util.py is not on the search path");
    // Not executable: not a candidate.
    placeTool("exit 0");
    std::filesystem::permissions(toolPath(), std::filesystem::perms::owner_read);
    EXPECT_EQ(onewire::runW1Util("1\n").failure, "w1-util.py is not on the search path");

    placeTool("exit 0");
    EXPECT_EQ(onewire::runW1Util(std::string(5000, 'x')).failure, "w1-util input of 5000 bytes is too long");
    EXPECT_FALSE(std::filesystem::exists(devicetest::root() + "/args"));
}

} // namespace
