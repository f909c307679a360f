// The supervisor as a real process, with /bin/sh children that play the supervised program:
// they send SIGUSR1 to their parent when "ready" and take their orders from standard input.

#include "TestProgram.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One supervisor process. Its fd 3 is the write end of a readiness pipe, its standard input
// and output are pipes of ours.
class SupervisorRun {
public:
    explicit SupervisorRun(const std::vector<std::string>& args)
    {
        int ready[2], input[2], output[2];
        if (pipe2(ready, O_CLOEXEC) || pipe2(input, O_CLOEXEC) || pipe2(output, O_CLOEXEC))
            throw std::runtime_error(std::strerror(errno));
        testsupport::ProgramCommand command = testsupport::programCommand(SUPERVISOR_PATH, args);
        std::vector<char*> argv = command.execArgv();
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error(std::strerror(errno));
        if (m_pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            dup2(ready[1], 3);
            // As a shell's background job would start it.
            std::signal(SIGINT, SIG_IGN);
            execv(command.file.c_str(), argv.data());
            _exit(126);
        }
        close(ready[1]);
        close(input[0]);
        close(output[1]);
        m_readyFd = ready[0];
        m_inputFd = input[1];
        m_outputFd = output[0];
    }

    ~SupervisorRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : { m_readyFd, m_inputFd, m_outputFd })
            if (fd >= 0)
                close(fd);
    }

    // What arrived on the readiness pipe, up to its end.
    std::string readyBytes()
    {
        std::string bytes;
        char buffer[64];
        for (ssize_t n; (n = read(m_readyFd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    std::string outputLine()
    {
        std::string line;
        for (char c; read(m_outputFd, &c, 1) == 1 && c != '\n';)
            line += c;
        return line;
    }

    void signal(int sig) { kill(m_pid, sig); }

    // Closes the child's standard input and returns the exit status (128 + n for signal n).
    int finish()
    {
        close(m_inputFd);
        m_inputFd = -1;
        int status = 0;
        EXPECT_EQ(waitpid(m_pid, &status, 0), m_pid);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid { -1 };
    int m_readyFd { -1 };
    int m_inputFd { -1 };
    int m_outputFd { -1 };
};

class SupervisorTest : public ::testing::Test {
protected:
    // The arguments of `supervisor OPTIONS -- /bin/sh -c SCRIPT`; the script sees our
    // folder as $1.
    std::vector<std::string> shell(std::vector<std::string> options, const std::string& script)
    {
        options.insert(options.end(), { "--", "/bin/sh", "-c", script, "sh", dir.string() });
        return options;
    }

    // The child's files, removed with the test.
    const testsupport::TestRoot scratch { "supervisor" };
    const std::filesystem::path dir = scratch.folder();
};

// The child reports ready, then ends with status 3 once its standard input closes.
const std::string ReadyThenExit3 = "kill -USR1 $PPID; read line; exit 3";

TEST_F(SupervisorTest, ReadyByteOnFdThenChildStatus)
{
    SupervisorRun run(shell({ "--ready-fd", "3" }, ReadyThenExit3));
    // One byte, then the end: the supervisor closed the pipe and the child never held it.
    EXPECT_EQ(run.readyBytes(), "1");
    EXPECT_EQ(run.finish(), 3);
}

TEST_F(SupervisorTest, ReadyLineOnStdoutByDefault)
{
    SupervisorRun run(shell({}, ReadyThenExit3));
    EXPECT_EQ(run.outputLine(), "ready");
    EXPECT_EQ(run.finish(), 3);
}

TEST_F(SupervisorTest, ReadyFileCreated)
{
    // The child waits for the file itself, so the supervisor's status 0 proves it appeared.
    SupervisorRun run(shell({ "--ready-file", (dir / "ready").string() },
                            R"(kill -USR1 $PPID; while [ ! -e "$1/ready" ]; do sleep 0.05; done)"));
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "ready"));
}

// The child's factory-reset request (SIGUSR2) leaves the reset file for whoever restarts the run,
// and the child goes on: it waits for the file itself, so its status 4 proves the file came.
TEST_F(SupervisorTest, AFactoryResetRequestOfTheChildLeavesTheResetFile)
{
    SupervisorRun run(shell({ "--ready-fd", "3", "--reset-file", (dir / "reset").string() },
                            R"(kill -USR1 $PPID; kill -USR2 $PPID; while [ ! -e "$1/reset" ]; do sleep 0.05; done; exit 4)"));
    ASSERT_EQ(run.readyBytes(), "1");
    EXPECT_EQ(run.finish(), 4);
    EXPECT_TRUE(std::filesystem::exists(dir / "reset"));
}

TEST_F(SupervisorTest, ForwardsTerminationSignalsAndPassesTheChildsStatus)
{
    for (const int sig : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(sig));
        SupervisorRun run(shell({ "--ready-fd", "3" }, "kill -USR1 $PPID; exec sleep 1000"));
        ASSERT_EQ(run.readyBytes(), "1");
        run.signal(sig);
        EXPECT_EQ(run.finish(), 128 + sig);
    }
}

TEST_F(SupervisorTest, ChildEndingBeforeReadyPassesItsStatusWithoutReadiness)
{
    SupervisorRun run(shell({ "--ready-fd", "3" }, "exit 5"));
    EXPECT_EQ(run.readyBytes(), "");
    EXPECT_EQ(run.finish(), 5);
}

TEST_F(SupervisorTest, NotReadyInTimeStopsTheChild)
{
    // A grandchild's SIGUSR1 is not the program's readiness.
    SupervisorRun run(shell({ "--ready-fd", "3", "--timeout", "0.5" },
                            R"(sh -c "kill -USR1 $PPID"; exec sleep 1000)"));
    EXPECT_EQ(run.readyBytes(), "");
    EXPECT_EQ(run.finish(), 1);
}

TEST_F(SupervisorTest, ProgramThatCannotStart)
{
    SupervisorRun run({ "--ready-fd", "3", "--", (dir / "missing").string() });
    EXPECT_EQ(run.readyBytes(), "");
    EXPECT_EQ(run.finish(), 127);
}

TEST_F(SupervisorTest, BadCommandLinesAreRefused)
{
    const std::vector<std::vector<std::string>> cases {
        {},
        { "--" },
        { "true" },
        { "--ready-fd", "3", "--ready-file", "x", "--", "true" },
        { "--ready-fd", "-1", "--", "true" },
        { "--ready-fd", "99", "--", "true" }, // not open
        { "--timeout", "0", "--", "true" },
        { "--timeout", "soon", "--", "true" },
        { "--bogus", "1", "--", "true" },
        { "--ready-file" },
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        SupervisorRun run(args);
        EXPECT_EQ(run.finish(), 2);
    }
}

} // namespace
