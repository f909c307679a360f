// The gui program's command line, its account of missed frames and the read-only pages it gives
// back.
#include "FramePace.h"
#include "Options.h"
#include "ResidentPages.h"

#include "widget-engine/Fonts.h"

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

Options parse(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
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
    const Case cases[] = {
        { 16666667, 0 }, { 20000000, 0 }, { 24000000, 0 }, { 30000000, 1 }, { 60000000, 3 }, { 1000000000, 59 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(missedFrames(c.elapsedNs), c.missed) << c.elapsedNs;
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

namespace {

// Constants of the program's own, 256 pages of them.
constexpr size_t constantBytes = 1024 * 1024;
struct Constants {
    uint8_t bytes[constantBytes];
};
constexpr Constants makeConstants()
{
    Constants c {};
    // Rows of a kilobyte: the compiler counts the steps of each loop.
    for (size_t row = 0; row < constantBytes / 1024; ++row)
        for (size_t i = row * 1024; i < (row + 1) * 1024; ++i)
            c.bytes[i] = uint8_t(i * 7 + 1);
    return c;
}
constexpr Constants constants = makeConstants();

// Data the program wrote and pointers the loader relocated: writable segments.
int written = 0;
const char* const relocated[] = { "first", "second" };

unsigned sumOf(const uint8_t* bytes, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += static_cast<const volatile uint8_t*>(bytes)[i];
    return sum;
}

// Whole pages of [bytes, bytes + size) in the process's resident set, of how many.
std::pair<int, int> residentPages(const uint8_t* bytes, size_t size)
{
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    EXPECT_GE(fd, 0);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(bytes) + page - 1) / page;
    const uintptr_t end = (uintptr_t(bytes) + size) / page;
    int resident = 0;
    for (uintptr_t p = begin; p < end; ++p) {
        uint64_t entry = 0;
        EXPECT_EQ(::pread(fd, &entry, sizeof entry, off_t(p * sizeof entry)), ssize_t(sizeof entry));
        resident += int(entry >> 63);
    }
    ::close(fd);
    return { resident, int(end - begin) };
}

} // namespace

// Whatever a test reads next to the pages given back (its texts) brings back the neighbours that
// the kernel maps with a page it faults in: a few at either end.
TEST(ResidentPages, ReadOnlyPagesLeaveTheResidentSetAndReadBackTheSameWhileWrittenDataStays)
{
    written = 12345;
    const unsigned sum = sumOf(constants.bytes, constantBytes);
    const auto [read, pages] = residentPages(constants.bytes, constantBytes);
    ASSERT_EQ(read, pages) << "read, every page is resident";
    EXPECT_GE(releaseReadOnlyPages(), constantBytes);
    EXPECT_LE(residentPages(constants.bytes, constantBytes).first, pages / 8);
    EXPECT_EQ(sumOf(constants.bytes, constantBytes), sum) << "read again from the program's file";
    EXPECT_EQ(residentPages(constants.bytes, constantBytes).first, pages);
    EXPECT_EQ(written, 12345);
    EXPECT_STREQ(relocated[1], "second");
}

TEST(ResidentPages, EveryFontAtlasLeavesTheResidentSetAndReadsBackTheSame)
{
    std::vector<unsigned> sums;
    for (const Engine::NamedFont& named : Engine::allFonts) {
        const Engine::Image& atlas = named.font->data->atlas;
        sums.push_back(sumOf(atlas.pixels, atlas.byteSize));
    }
    EXPECT_GT(releaseGlyphPages(), 0u);
    for (size_t i = 0; i < std::size(Engine::allFonts); ++i) {
        SCOPED_TRACE(Engine::allFonts[i].name);
        const Engine::Image& atlas = Engine::allFonts[i].font->data->atlas;
        const auto [resident, pages] = residentPages(atlas.pixels, atlas.byteSize);
        // The atlas read before it brings back a window of 16 pages at most.
        EXPECT_LE(resident, std::min(pages / 2, 20)) << "of " << pages;
        EXPECT_EQ(sumOf(atlas.pixels, atlas.byteSize), sums[i]);
    }
}

