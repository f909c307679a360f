// Two programs with the record open at once, each with its own mapping of the same files:
// the helper program is started as a real second process under the same root.

#include "HelperCommand.h"
#include "BoardInfoDevices.h"
#include "boardinfo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

pid_t startHelper(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words(std::begin(helperCommand), std::end(helperCommand));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runHelper(const std::vector<std::string>& arguments) { return finish(startHelper(arguments)); }

bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Waits until the writer has made its first write; false when it ended before that.
bool waitReady(pid_t writer, const std::string& readyFile)
{
    while (!exists(readyFile)) {
        if (::waitpid(writer, nullptr, WNOHANG) == writer)
            return false;
        ::usleep(1000);
    }
    return true;
}

class SharedBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        boardtest::resetDevices();
        BoardInfo info;
        info.load();
        info.setString("serial", "SN-START");
    }
};

TEST_F(SharedBlockTest, AnotherProgramsWritesShowInThisMapping)
{
    BoardInfo info;
    info.load();
    ASSERT_EQ(runHelper({ "assign", "serial=SN-FROM-HELPER", "knob_position_min=4711", "update_requested=1" }), 0);

    std::string serial;
    uint32_t knob = 0, update = 0;
    EXPECT_TRUE(info.getString("serial", serial));
    EXPECT_TRUE(info.getInt("knob_position_min", knob));
    EXPECT_TRUE(info.getInt("update_requested", update));
    EXPECT_EQ(serial, "SN-FROM-HELPER");
    EXPECT_EQ(knob, 4711u);
    EXPECT_EQ(update, 1u);
    EXPECT_EQ(boardtest::readFile(boardtest::memPath(), boardtest::flagWordOffset, 4),
              (std::vector<uint8_t> { 0, 0, 0, 0x80 }));

    // And the other way round: this program's write is what the helper's next load finds valid.
    EXPECT_TRUE(info.setString("board", "Jq-6 host"));
    boardtest::LogMark mark;
    ASSERT_EQ(runHelper({ "load", "1" }), 0);
    EXPECT_EQ(mark.text(), "");
}

TEST_F(SharedBlockTest, LoadNeverMistakesAWriteInProgressForDamage)
{
    const std::string ready = boardtest::root() + "/writer-ready";
    ::unlink(ready.c_str());
    boardtest::LogMark mark;
    const pid_t writer = startHelper({ "write", "serial", ready });
    ASSERT_TRUE(waitReady(writer, ready));

    EXPECT_EQ(runHelper({ "load", "3000" }), 0);
    ::kill(writer, SIGTERM);
    EXPECT_EQ(finish(writer), 0);
    EXPECT_EQ(mark.count("Wrong checksum"), 0);

    BoardInfo info;
    info.load();
    std::string serial;
    info.getString("serial", serial);
    EXPECT_EQ(serial, "last-serial");
}

} // namespace
