// The kernel-log reader as a real child process: a stand-in dmesg under the test's root,
// read through the event loop.

#include "Logging.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The process's test root, with a folder for the stand-ins of outside programs.
const std::string rootFolder = testsupport::TestRoot::process().folder();

class Root final : public ::testing::Environment {
public:
    void SetUp() override { std::filesystem::create_directories(rootFolder + "/bin"); }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new Root);

using testsupport::readFile;

class LoggingTest : public ::testing::Test {
protected:
    // The stand-in writes its arguments to a file and the prepared output to the pipe, then
    // ends, as dmesg would when killed.
    void installReader(const std::string& output)
    {
        std::ofstream(rootFolder + "/dmesg.out", std::ios::binary) << output;
        const std::string reader = rootFolder + "/bin/dmesg";
        std::ofstream(reader) << "#!/bin/sh\necho \"$@\" > \"$HU_ROOT/dmesg.args\"\nexec cat \"$HU_ROOT/dmesg.out\"\n";
        ::chmod(reader.c_str(), 0755);
    }
    void TearDown() override
    {
        std::filesystem::remove(rootFolder + "/bin/dmesg");
        std::filesystem::remove(rootFolder + "/dmesg.args");
    }

    // Runs the loop until the reader has ended; then its pipe no longer wakes the loop.
    void runUntilEnded(const Logging& logging)
    {
        for (int i = 0; i < 600 && logging.following(); ++i)
            poll.wait(100);
        ASSERT_FALSE(logging.following());
        EXPECT_EQ(poll.wait(50), EventPoll::Timeout);
    }

    EventPoll poll;
};

TEST_F(LoggingTest, CollectsTheReadersOutputAsHtml)
{
    installReader("\x1b[31mred <b> & more\x1b[0m\nplain\n");
    Logging logging(poll);
    logging.start();
    runUntilEnded(logging);
    EXPECT_EQ(logging.text(), "<span style='color: #AA0000'>red &lt;b&gt; &amp; more</span>\nplain\n");
    EXPECT_EQ(readFile(rootFolder + "/dmesg.args"), "--color=always -w\n");
}

TEST_F(LoggingTest, OutputInWholeBuffersArrivesOnce)
{
    for (size_t size : { size_t(256), size_t(768), size_t(100000) }) {
        std::string output;
        for (size_t i = 0; i < size; ++i)
            output += char('a' + i % 26);
        installReader(output);
        Logging logging(poll);
        logging.start();
        runUntilEnded(logging);
        EXPECT_EQ(logging.text(), output) << size;
        TearDown();
    }
}

TEST_F(LoggingTest, OnlyTheNewestLinesAreKeptAndOffsetsCountFromTheStart)
{
    // Several times what is kept, in numbered lines, and one line longer than all of it.
    std::string output;
    for (unsigned line = 0; output.size() < 5 * Logging::maxKeptBytes; ++line)
        output += "line " + std::to_string(line) + " of the kernel log, some text to fill it\n";
    for (const std::string& last : { std::string("end\n"), std::string(Logging::maxKeptBytes + 10, 'x') }) {
        installReader(output + last);
        Logging logging(poll);
        logging.start();
        runUntilEnded(logging);
        const std::string all = output + last;
        EXPECT_EQ(logging.size(), all.size());
        EXPECT_LE(logging.text().size(), Logging::maxKeptBytes);
        EXPECT_GE(logging.text().size(), Logging::maxKeptBytes / 2);
        EXPECT_EQ(logging.keptFrom() + logging.text().size(), all.size());
        EXPECT_TRUE(logging.text() == all.substr(logging.keptFrom())) << logging.keptFrom();
        if (last == "end\n") {
            EXPECT_EQ(all[logging.keptFrom() - 1], '\n') << "the kept text starts inside a line";
        }
        TearDown();
    }
}

TEST_F(LoggingTest, AReaderThatCannotRunLeavesTheTextEmpty)
{
    Logging logging(poll);
    logging.start(); // no program under the root: the child ends at once
    runUntilEnded(logging);
    EXPECT_EQ(logging.text(), "");
}

} // namespace
