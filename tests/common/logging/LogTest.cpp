#include "Log.h"
#include "RepeatedFailure.h"
#include "TestProgram.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

std::string pad(const std::string& text, size_t width)
{
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The exact bytes of one record.
std::string record(const std::string& program, const std::string& level, const std::string& base, int line,
                   const std::string& message)
{
    char location[64];
    snprintf(location, sizeof location, "%20s:%4i ", base.c_str(), line);
    std::string body = location + message;
    if (body.size() > 511)
        body.resize(511);
    return pad(program, 20) + "  " + level + std::string(12 - level.size(), ' ') + body + "\n";
}

struct ProbeRun {
    std::string log;    // what reached the HU_LOG file, each record without its time stamp
    std::string stderrText;
    std::vector<double> stamps; // the records' stamps, in seconds; -1 for a record without one
};

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Takes the "[seconds.micros] " in front of each record off into stamps.
void splitStamps(const std::string& text, ProbeRun& run)
{
    static const std::regex stamp(R"(^\[ *([0-9]+\.[0-9]{6})\] )");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, stamp)) {
            run.stamps.push_back(std::stod(match[1]));
            line.erase(0, size_t(match.length(0)));
        } else {
            run.stamps.push_back(-1);
        }
        run.log += line + "\n";
    }
}

// Runs the probe under the given program name in a fresh folder.
class LogProbe : public ::testing::Test {
protected:

    ProbeRun run(const std::string& name, const std::vector<std::string>& lines, bool withSink = true)
    {
        const fs::path program = dir / name;
        fs::create_symlink(fs::canonical("/proc/self/exe").parent_path() / "log_probe", program);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string err = (dir / "stderr").string();
            freopen(err.c_str(), "w", stderr);
            setenv("HU_ROOT", dir.c_str(), 1);
            if (withSink)
                setenv("HU_LOG", (dir / "log").c_str(), 1);
            else
                unsetenv("HU_LOG"); // <root>/dev/kmsg does not exist
            auto command = testsupport::programCommand(program.string(), lines);
            auto argv = command.execArgv();
            execv(command.file.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ProbeRun result { "", readFile(dir / "stderr"), {} };
        splitStamps(readFile(dir / "log"), result);
        fs::remove(program);
        fs::remove(dir / "log");
        fs::remove(dir / "stderr");
        return result;
    }

    // The probe's own root, removed with the test.
    testsupport::TestRoot scratch { "logtest" };
    const fs::path dir = scratch.folder();
};

} // namespace

TEST_F(LogProbe, RecordsAndThresholds)
{
    struct Case {
        const char* what;
        std::string arg;
        std::string expected;
    };
    const std::string longText(600, 'x');
    const std::vector<Case> cases = {
        { "no threshold writes debug", "0:-:src/a/abcdefghij.cpp:28:hello",
          record("gui", "DebugAll", "abcdefghij.cpp", 28, "hello") },
        { "below the threshold is dropped", "5:6:x.cpp:1:dropped", "" },
        { "equal to the threshold passes", "6:6:x.cpp:2:kept", record("gui", "Warn", "x.cpp", 2, "kept") },
        { "error over a warn threshold", "7:6:dir/y.cpp:1234:bad", record("gui", "Error", "y.cpp", 1234, "bad") },
        { "line cut at 511 characters", "4:-:z.cpp:7:" + longText, record("gui", "LogMost", "z.cpp", 7, longText) },
        // A record is one line of whole characters, whatever the words hold.
        { "control bytes escaped", "6:-:n.cpp:3:Processing description: \x1b[31m\nforged\tend",
          record("gui", "Warn", "n.cpp", 3, "Processing description: \\x1B[31m\\x0Aforged\\x09end") },
        { "bytes of no character escaped", "6:-:n.cpp:4:name \xff\xfe\xc3 \xe2\x88",
          record("gui", "Warn", "n.cpp", 4, "name \\xFF\\xFE\\xC3 \\xE2\\x88") },
        { "characters kept", "6:-:n.cpp:5:\u221e \u00c4 \u20ac\x7f", record("gui", "Warn", "n.cpp", 5, "\u221e \u00c4 \u20ac\\x7F") },
        { "a closing line feed is the record's own", "6:-:n.cpp:6:ends\n", record("gui", "Warn", "n.cpp", 6, "ends") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbeRun r = run("gui", { c.arg });
        EXPECT_EQ(r.log, c.expected);
        EXPECT_EQ(r.stderrText, "");
    }
    // The cut record is exactly 22 + 12 + 511 + 1 bytes.
    EXPECT_EQ(record("gui", "LogMost", "z.cpp", 7, longText).size(), 546u);
}

TEST_F(LogProbe, RecordsCarryTheKernelLogsTimeStamp)
{
    const double before = monotonicSeconds();
    const ProbeRun r = run("gui", { "5:-:f.cpp:1:one", "5:-:f.cpp:2:two" });
    const double after = monotonicSeconds();
    ASSERT_EQ(r.stamps.size(), 2u) << r.log;
    // Seconds since boot, as the kernel stamps its own log, in the order written.
    EXPECT_GE(r.stamps[0], before - 1e-6);
    EXPECT_LE(r.stamps[0], r.stamps[1]);
    EXPECT_LE(r.stamps[1], after + 1e-6);
}

TEST_F(LogProbe, ProgramNamePrefix)
{
    const ProbeRun r = run("gui", { "5:-:f.cpp:1:m" });
    EXPECT_EQ(r.log.substr(0, 22), std::string(17, ' ') + "gui  ");
    // A long name is cut so the prefix stays 22 bytes.
    const ProbeRun longName = run("averyveryverylongprogramname", { "5:-:f.cpp:1:m" });
    EXPECT_EQ(longName.log.substr(0, 22), std::string("averyveryverylongprog").substr(0, 20) + "  ");
    EXPECT_EQ(longName.log.substr(22, 12), "LogLight    ");
}

TEST_F(LogProbe, MissingKernelLogReportsEachLineOnStderr)
{
    const ProbeRun r = run("gui", { "5:-:f.cpp:1:one", "5:-:f.cpp:2:two" }, false);
    const std::string fatal = "FATAL: Logging: Write failed: Bad file descriptor\n";
    EXPECT_EQ(r.stderrText, fatal + fatal);
}

TEST(Log, ExceptionsCarryTheLocationHeader)
{
    int32_t high = Error + 1; // nothing would pass this threshold
    logThreshold = &high;
    try {
        raiseError("some/dir/module.cpp", 28, "value %d refused", 5);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), (std::string(10, ' ') + "module.cpp:  28 value 5 refused").c_str());
    }
    try {
        errno = ENOENT;
        throwSystemError("b.cpp", 3, "open");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), (pad("b.cpp", 20) + ":   3 open: No such file or directory").c_str());
    }
    try {
        errno = EACCES;
        throwSystemErrorQuiet("c.cpp", 4, "spidev");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), (pad("c.cpp", 20) + ":   4 spidev: Permission denied").c_str());
    }
    logThreshold = nullptr;
}

TEST(Log, FormatWarningJoinsHeadlineAndDetail)
{
    const char* text = formatWarning(nullptr, "w.cpp", 9, "device gone", "Lens file %s", "A.tab");
    EXPECT_STREQ(text, "Lens file A.tab:\ndevice gone");
}

namespace {

// A failure that goes on is one line when it begins, one a minute with the count since, and
// one when it ends with what the last line did not count; back within the minute of its last
// line, it is counted on, its end written once that minute is over; after it, it begins afresh.
TEST(RepeatedFailureLog, OneLineWhenItBeginsThenAMinuteApartAndOneWhenItEnds)
{
    std::chrono::steady_clock::time_point now {};
    RepeatedFailure failure([&] { return now; });
    testsupport::LogMark log;
    const auto fail = [&] { LOG_REPEATED(failure, Error, "Transfer failed: %s", "EIO"); };
    for (int i = 0; i < 1000; ++i) {
        fail();
        now += std::chrono::milliseconds(16);
    }
    // 16 s of failures: the first line only.
    EXPECT_EQ(log.count("Transfer failed: EIO"), 1) << log.text();
    now += RepeatedFailure::interval;
    fail();
    EXPECT_EQ(log.count("Transfer failed: EIO (1000 times more in the last minute)"), 1) << log.text();
    fail();
    fail();
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Transfer failed: EIO (2 times more, then it ended)"), 1) << log.text();
    // Back at once: counted on, its end not yet due.
    fail();
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Transfer failed: EIO"), 3) << log.text();
    now += RepeatedFailure::interval;
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Transfer failed: EIO (1 times more, then it ended)"), 1) << log.text();
    // A minute after that line: a new run with its own first line; ended with nothing
    // uncounted, no line.
    now += RepeatedFailure::interval;
    fail();
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Transfer failed: EIO"), 5) << log.text();
    EXPECT_EQ(log.count("  Error  "), 5) << log.text();
    // Another failure is written at once and ends the one before it.
    fail();
    fail();
    LOG_REPEATED(failure, Error, "Transfer failed: %s", "ETIMEDOUT");
    EXPECT_EQ(log.count("Transfer failed: EIO (2 times more, then it ended)"), 2) << log.text();
    EXPECT_EQ(log.count("Transfer failed: ETIMEDOUT"), 1) << log.text();
}

// A device that fails and recovers over and over (a loose contact: a bad read, a good one) is
// one line a minute with the count of its outages, not a line an outage; once it stays good
// for a minute, one line ends it.
TEST(RepeatedFailureLog, OutagesOneAfterAnotherAreOneLineAMinute)
{
    std::chrono::steady_clock::time_point now {};
    RepeatedFailure failure([&] { return now; });
    testsupport::LogMark log;
    for (int second = 0; second < 150; ++second) {
        LOG_REPEATED(failure, Warn, "Sensor does not answer");
        now += std::chrono::milliseconds(500);
        LOG_REPEATED_END(failure);
        now += std::chrono::milliseconds(500);
    }
    // 2.5 minutes: the first line, then one a minute.
    EXPECT_EQ(log.count("Sensor does not answer"), 3) << log.text();
    EXPECT_EQ(log.count("Sensor does not answer (60 times more in the last minute)"), 2) << log.text();
    for (int second = 0; second < 60; ++second) {
        LOG_REPEATED_END(failure);
        now += std::chrono::seconds(1);
    }
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Sensor does not answer (29 times more, then it ended)"), 1) << log.text();
    EXPECT_EQ(log.count("Sensor does not answer"), 4) << log.text();
}

// A value that goes unknown and is known again: its return is written after an outage that
// had its own line; outages counted on within the minute end in the count line alone.
TEST(RepeatedFailureLog, AValueKnownAgainSaysSoOnlyAfterAnOutageWithItsOwnLine)
{
    std::chrono::steady_clock::time_point now {};
    RepeatedFailure failure([&] { return now; });
    testsupport::LogMark log;
    const std::string lost = "Gauge does not give its voltage", back = "Gauge gives its voltage again";
    LOG_REPEATED_RECOVERED(failure, LogLight, "%s", back.c_str());
    EXPECT_EQ(log.count(back), 0) << "nothing had failed";
    // 4 s out, 4 s back, for 150 s.
    for (int cycle = 0; cycle < 19; ++cycle) {
        LOG_REPEATED(failure, Warn, "%s", lost.c_str());
        now += std::chrono::seconds(4);
        for (int read = 0; read < 8; ++read) {
            LOG_REPEATED_RECOVERED(failure, LogLight, "%s", back.c_str());
            now += std::chrono::milliseconds(500);
        }
    }
    // The first outage with its return; those counted on end in a count line once the minute
    // of the line before is over (60 s); the first outage a minute after that line has its
    // line with the count, and its return (120 s, 124 s).
    EXPECT_EQ(log.count(lost + " (7 times more, then it ended)"), 1) << log.text();
    EXPECT_EQ(log.count(lost + " (8 times more in the last minute)"), 1) << log.text();
    EXPECT_EQ(log.count(lost), 3) << log.text();
    EXPECT_EQ(log.count(back), 2) << log.text();
    // The outages since, the last at 152 s, end in their count at 184 s.
    LOG_REPEATED(failure, Warn, "%s", lost.c_str());
    for (int read = 0; read < 130; ++read) {
        LOG_REPEATED_RECOVERED(failure, LogLight, "%s", back.c_str());
        now += std::chrono::milliseconds(500);
    }
    EXPECT_EQ(log.count(lost + " (4 times more, then it ended)"), 1) << log.text();
    EXPECT_EQ(log.count(lost), 4) << log.text();
    EXPECT_EQ(log.count(back), 2) << log.text();
    // Quiet for more than a minute: the next outage has its own line and its return.
    now += RepeatedFailure::interval;
    LOG_REPEATED(failure, Warn, "%s", lost.c_str());
    LOG_REPEATED_RECOVERED(failure, LogLight, "%s", back.c_str());
    EXPECT_EQ(log.count(lost), 5) << log.text();
    EXPECT_EQ(log.count(back), 3) << log.text();
}

// One kind of failure whose details vary (frames of many ids, rows beyond a list) is one
// failure: the first's details are written, the others counted in the minute's line.
TEST(RepeatedFailureLog, FailuresAlikeWhateverTheirDetailsAreOneFailure)
{
    std::chrono::steady_clock::time_point now {};
    RepeatedFailure failure([&] { return now; });
    testsupport::LogMark log;
    for (unsigned id = 0; id < 500; ++id) {
        LOG_REPEATED_ALIKE(failure, Warn, "Frame 0x%03X of %u bytes refused", id, id % 9);
        now += std::chrono::milliseconds(10);
    }
    EXPECT_EQ(log.count("Frame 0x000 of 0 bytes refused"), 1) << log.text();
    EXPECT_EQ(log.count(" refused"), 1) << log.text();
    now += RepeatedFailure::interval;
    LOG_REPEATED_ALIKE(failure, Warn, "Frame 0x%03X of %u bytes refused", 0x473u, 3u);
    EXPECT_EQ(log.count("Frame 0x473 of 3 bytes refused (500 times more in the last minute)"), 1) << log.text();
    LOG_REPEATED_ALIKE(failure, Warn, "Frame 0x%03X of %u bytes refused", 0x474u, 2u);
    LOG_REPEATED_END(failure);
    EXPECT_EQ(log.count("Frame 0x473 of 3 bytes refused (1 times more, then it ended)"), 1) << log.text();
    EXPECT_EQ(log.count(" refused"), 3) << log.text();
}

// Good ones among the failures end nothing; the first good one after a quiet time ends it.
TEST(RepeatedFailureLog, AFailureAmongGoodOnesEndsOnlyWhenItStaysAway)
{
    std::chrono::steady_clock::time_point now {};
    RepeatedFailure failure([&] { return now; });
    testsupport::LogMark log;
    constexpr auto quiet = RepeatedFailure::quiet;
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0)
            LOG_REPEATED(failure, Warn, "Garbage frame");
        else
            LOG_REPEATED_SETTLED(failure);
        now += std::chrono::milliseconds(10);
    }
    EXPECT_EQ(log.count("Garbage frame"), 1) << log.text();
    LOG_REPEATED(failure, Warn, "Garbage frame");
    now += quiet - std::chrono::milliseconds(1);
    LOG_REPEATED_SETTLED(failure);
    EXPECT_EQ(log.count("Garbage frame"), 1) << log.text();
    now += std::chrono::milliseconds(1);
    LOG_REPEATED_SETTLED(failure);
    LOG_REPEATED_SETTLED(failure);
    EXPECT_EQ(log.count("Garbage frame (1000 times more, then it ended)"), 1) << log.text();
    EXPECT_EQ(log.count("Garbage frame"), 2) << log.text();
}

} // namespace
