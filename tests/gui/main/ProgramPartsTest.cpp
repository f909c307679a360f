// The gui program's command line and its account of missed frames.
#include "FramePace.h"
#include "Options.h"


#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

// Takes the arguments by value because argv points into these strings' own writable buffers, which
// last only until parse returns.
Options parse(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // Ends the array with a null as main's argv does; the count passed on comes from args, so it
    // leaves the null out.
    argv.push_back(nullptr);
    return parseOptions(int(args.size()), argv.data());
}

TEST(GuiOptions, OnlyTAndRAreOptionsAndStrayArgumentsAreIgnored)
{
    struct Case {
        std::vector<std::string> args;
        bool usage;
        std::optional<int> textTest;
    };
    const Case cases[] = {
        { { "gui" }, false, std::nullopt },
        { { "gui", "-r", "stray" }, false, std::nullopt },
        { { "gui", "-t", "2" }, false, 2 },
        { { "gui", "-t2", "-r" }, false, 2 },
        { { "gui", "-h" }, true, std::nullopt },
        { { "gui", "-x" }, true, std::nullopt },
        // -t without its index.
        { { "gui", "-t" }, true, std::nullopt },
    };
    for (const Case& c : cases) {
        // All rows run in one process, so parseOptions must start afresh on each call: state kept
        // from one row would spoil the next.
        const Options options = parse(c.args);
        EXPECT_EQ(options.usage, c.usage) << c.args.size();
        EXPECT_EQ(options.textTest, c.textTest) << c.args.size();
    }
}

TEST(FramePace, AFrameLongerThan20MsCountsTheRefreshesItHid)
{
    struct Case {
        int64_t elapsedNs;
        int missed;
    };
    // The rows fit elapsed time rounded to whole 60 Hz refreshes, less the one expected: 24 ms is
    // 1.44, so 1 - 1 = 0; 30 ms is 1.8, so 2 - 1 = 1.
    const Case cases[] = {
        { 16666667, 0 }, { 20000000, 0 }, { 24000000, 0 }, { 30000000, 1 }, { 60000000, 3 }, { 1000000000, 59 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(missedFrames(c.elapsedNs), c.missed) << c.elapsedNs;
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so a huge time still gives a
    // positive int.
    EXPECT_EQ(missedFrames(INT64_MAX), 2147483520 - 1);
}

// The total is shared memory that any client may set: it stops at its limits.
TEST(FramePace, TheSharedTotalStopsAtItsLimits)
{
    struct Case {
        int32_t total;
        int missed;
        int32_t after;
    };
    // A negative total is counted up from where it stands, not reset.
    const Case cases[] = {
        { 0, 3, 3 },
        { INT32_MAX - 1, 1, INT32_MAX },
        { INT32_MAX - 1, 5, INT32_MAX },
        { INT32_MAX, INT32_MAX, INT32_MAX },
        { INT32_MIN, 1, INT32_MIN + 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(addMissedFrames(c.total, c.missed), c.after) << c.total << " + " << c.missed;
}

} // namespace
