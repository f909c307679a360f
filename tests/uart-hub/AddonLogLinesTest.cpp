// The add-on layer's lines in the serial manager's log: graded by their own level, and each
// kind a repeated failure on a clock of the test's own.

#include "AddonLogLines.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(AddonLogLines, EachLevelIsWrittenAtItsGrade)
{
    struct Case {
        int level;
        const char* text;
        const char* grade; // as the record shows it
    };
    const Case cases[] = {
        { 0, "addon_lib: no answer in stage 3 to 5 requests, back to the handshake", "  Warn  " },
        { 1, "Text of view 4 sent again", "  Warn  " },
        { 2, "connected", "  LogLight  " },
        { 3, "Heartbeat timeout !!!", "  DebugLight  " },
    };
    const int32_t threshold = DebugAll;
    const int32_t* before = logThreshold;
    logThreshold = &threshold;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AddonLogLines lines;
        testsupport::LogMark log;
        lines.write(c.level, c.text);
        const std::string text = log.text();
        EXPECT_EQ(log.count(std::to_string(c.level) + " " + c.text), 1) << text;
        EXPECT_NE(text.find(c.grade), std::string::npos) << text;
    }
    logThreshold = before;
}

// A link that goes back to the handshake every 2 s for two minutes, with the notices of each
// try between: each kind is a few lines a minute, whatever its numbers.
TEST(AddonLogLines, ALinkThatKeepsFailingIsAFewLinesAMinute)
{
    std::chrono::steady_clock::time_point now {};
    AddonLogLines lines([&] { return now; });
    testsupport::LogMark log;
    for (int attempt = 0; attempt < 60; ++attempt) {
        lines.write(2, "connecting");
        lines.write(0, "addon_lib: no answer in stage " + std::to_string(attempt % 3) + " for 500 ms, asking again");
        lines.write(0, "addon_lib: no answer in stage " + std::to_string(attempt % 3) + " to 3 requests, back to the handshake");
        lines.write(2, "Handshake timeout");
        now += 2s;
    }
    for (const char* text : { "connecting", "asking again", "back to the handshake", "Handshake timeout" })
        EXPECT_LE(log.count(text), 4) << text << "\n" << log.text();
    EXPECT_GE(log.count("back to the handshake"), 1);
}

} // namespace
