/*
 * Checks the path and name rules of the host layer and how it runs outside programs, with small
 * shell scripts in place of those programs. A file-scope object sets the environment and writes
 * the main script before the first test, and all tests share its folder as the root of the file
 * system. Commands name programs by device path, such as /sbin/stub, and the runner finds them
 * under that root. Runs are judged by status, output and error text, or by files and log lines
 * that a script leaves. Files stay in the folder between tests, so marker files are removed before
 * they are used.
 */
#include "CommandRunner.h"
#include "Host.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The contract is read once per process, so the root is set up before the first test runs: the
// process's test root, named with a trailing slash and a fixed IPC prefix.
struct Root {
    fs::path dir = testsupport::TestRoot::process().folder();
    Root()
    {
        setenv("HU_ROOT", (dir.string() + "/").c_str(), 1); // a trailing slash is tolerated
        setenv("HU_IPC_PREFIX", "t42.", 1);
        fs::create_directories(dir / "sbin");
        fs::create_directories(dir / "tmp");
        // A stub for an outside program: prints its arguments one per line, then its input.
        std::ofstream stub(dir / "sbin/stub");
        // After its arguments the stub copies its input until that ends, so it finishes only once
        // its standard input is closed. An argument "exit3" then loses its "exit" and gives status
        // 3, and "kill" makes the script kill itself with signal 9.
        stub << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\ncat\n"
                "[ -n \"$STUB_EXIT\" ] && exit \"$STUB_EXIT\"\n"
                "case \"$1\" in exit*) exit \"${1#exit}\";; kill) kill -9 $$;; esac\nexit 0\n";
        // Must come before the first run: text still in the stream's buffer would be missing, and
        // Linux can refuse to run a file that is open for writing.
        stub.close();
        // A file made by ofstream has no execute permission.
        fs::permissions(dir / "sbin/stub", fs::perms::owner_all);
    }
};
Root root;

using testsupport::readFile;

} // namespace

TEST(Host, PathsAndNames)
{
    const std::string r = root.dir.string();
    // The slash added to HU_ROOT is gone here, so joining with "/var" gives no double slash.
    EXPECT_EQ(host::root(), r);
    EXPECT_EQ(host::path("/var/volatile/event-hub.socket"), r + "/var/volatile/event-hub.socket");
    EXPECT_EQ(host::path("relative/file"), "relative/file");
    // The name may come with or without its leading slash; either way the result has one slash,
    // then the prefix.
    EXPECT_EQ(host::ipcName("/MemDynamic"), "/t42.MemDynamic");
    EXPECT_EQ(host::ipcName("event-hub-ready"), "/t42.event-hub-ready");
}

// Paths are kept as the device spells them and joined with the root where they are opened.
TEST(Host, DevicePathsDropTheRootAndOpenPathsJoinItOnce)
{
    const std::string r = root.dir.string();
    const struct {
        std::string path, device, opened;
    } cases[] = {
        { r + "/home/root/DIOPTERS/a.dpt", "/home/root/DIOPTERS/a.dpt", r + "/home/root/DIOPTERS/a.dpt" },
        { "/home/root/DIOPTERS/a.dpt", "/home/root/DIOPTERS/a.dpt", r + "/home/root/DIOPTERS/a.dpt" },
        { r, r, r + r },              // the root itself is no path under it
        { r + "x/a", r + "x/a", r + r + "x/a" }, // nor a sibling whose name begins like it
        { "a.dpt", "a.dpt", "a.dpt" }, // relative paths are the caller's
    };
    // The first two cases spell the same file with and without the root and must open the same
    // path, so a path that is already joined is not joined twice.
    for (const auto& c : cases) {
        EXPECT_EQ(host::devicePath(c.path), c.device) << c.path;
        EXPECT_EQ(host::openPath(c.path), c.opened) << c.path;
    }
}

TEST(CommandRunner, ArgumentsAreNeverShellSyntax)
{
    host::Command command;
    command.argv = { "/sbin/stub", "a b", "$(touch /tmp/x)", ";", "*" };
    command.output = host::Command::Output::Capture;
    command.input = "line from stdin\n";
    const host::CommandResult result = host::runCommand(command);
    EXPECT_EQ(result.status, 0) << result.error;
    // Each argument comes out as one bracketed line. A shell would have split "a b", run the
    // touch, ended the command at the semicolon and expanded the star.
    EXPECT_EQ(result.output, "[a b]\n[$(touch /tmp/x)]\n[;]\n[*]\nline from stdin\n");
}

TEST(CommandRunner, LargeInputAndOutputDoNotDeadlock)
{
    host::Command command;
    command.argv = { "/sbin/stub" };
    // 1 MiB is far more than a pipe holds by default. If the runner wrote all input before
    // reading, cat would block on its full output, stop reading, and both sides would wait for
    // each other.
    command.input = std::string(1 << 20, 'z');
    command.output = host::Command::Output::Capture;
    const host::CommandResult result = host::runCommand(command);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, command.input);
}

TEST(CommandRunner, ExitStatusesAndFailures)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    // A program ended by a signal gives 128 plus its number, here 137, and one that cannot be
    // found gives 127. A relative program path or an empty argument list gives -1.
    const std::vector<Case> cases = {
        { { "/sbin/stub", "exit3" }, 3 },
        { { "/sbin/stub", "kill" }, 128 + 9 },
        { { "/sbin/missing" }, 127 },
        { { "relative/stub" }, -1 },
        { {}, -1 },
    };
    for (const Case& c : cases) {
        host::Command command;
        command.argv = c.argv;
        command.output = host::Command::Output::Discard;
        const host::CommandResult result = host::runCommand(command);
        EXPECT_EQ(result.status, c.status) << (c.argv.empty() ? "" : c.argv[0]);
        // These two stand for a program that did not run, so a text has to say why. A status from
        // the program itself needs none.
        if (c.status == 127 || c.status == -1) {
            EXPECT_FALSE(result.error.empty());
        }
    }
}

TEST(CommandRunner, OutputToAFileUnderTheRoot)
{
    host::Command command;
    command.argv = { "/sbin/stub", "one" };
    command.output = host::Command::Output::File;
    command.outputFile = "/tmp/out.txt";
    ASSERT_EQ(host::runCommand(command).status, 0);
    command.argv = { "/sbin/stub", "two" };
    // Without this the second run would start the file anew and "[one]" would be lost.
    command.appendOutput = true;
    ASSERT_EQ(host::runCommand(command).status, 0);
    EXPECT_EQ(readFile(root.dir / "tmp/out.txt"), "[one]\n[two]\n");
}

TEST(CommandRunner, StartedCommandRunsOnItsOwn)
{
    host::Command command;
    command.argv = { "/sbin/stub", "exit5" };
    command.output = host::Command::Output::Discard;
    std::string error;
    const pid_t pid = host::startCommand(command, &error);
    ASSERT_GT(pid, 0) << error;
    int status = 0;
    // A started command is the caller's child and has to be reaped here. The status is the raw one
    // from waitpid, hence the macros below, unlike the decoded status of runCommand.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(CommandRunner, APipedCommandOutlivesItsReader)
{
    // Both streams reach the reader; once it has gone, the program's writes fail and it goes on.
    std::ofstream(root.dir / "sbin/talk") << "#!/bin/sh\necho out\necho err >&2\n"
                                             "while [ ! -e \"$HU_ROOT/tmp/gone\" ]; do sleep 0.01; done\n"
                                             "echo after; echo after >&2\ntouch \"$HU_ROOT/tmp/talked\"\n";
    fs::permissions(root.dir / "sbin/talk", fs::perms::owner_all);
    // A file left by an earlier run would let the script go on before its reader has gone.
    fs::remove(root.dir / "tmp/gone");
    fs::remove(root.dir / "tmp/talked");
    host::Command command;
    command.argv = { "/sbin/talk" };
    command.output = host::Command::Output::Pipe;
    // A piped command needs somewhere to hand over the reading end; without that argument it is
    // refused.
    EXPECT_EQ(host::startCommand(command), -1);
    int output = -1;
    std::string error;
    const pid_t pid = host::startCommand(command, &error, &output);
    ASSERT_GT(pid, 0) << error;
    ASSERT_GE(output, 0);
    EXPECT_TRUE(fcntl(output, F_GETFL) & O_NONBLOCK);
    std::string text;
    // 8 bytes are "out\n" and "err\n", which may arrive in one read or in several. The descriptor
    // does not block, so each read waits for poll first.
    while (text.size() < 8) {
        pollfd ready { output, POLLIN, 0 };
        ASSERT_EQ(poll(&ready, 1, 30000), 1);
        char buffer[64];
        const ssize_t n = read(output, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        text.append(buffer, size_t(n));
    }
    EXPECT_EQ(text, "out\nerr\n");
    // Closing comes before the file is made: the script writes again once it sees the file, and by
    // then the pipe must have no reader.
    close(output);
    std::ofstream(root.dir / "tmp/gone").close();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A normal exit shows that SIGPIPE did not end the script; its echo commands merely failed,
    // and it went on to its last line.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(fs::exists(root.dir / "tmp/talked"));
}

TEST(CommandRunner, AProgramPastItsTimeLimitIsKilledWithWhatItStarted)
{
    // The stand-in starts a child of its own and waits for it, as a hung script does.
    std::ofstream(root.dir / "sbin/hang") << "#!/bin/sh\nsleep 600 &\necho $! > \"$HU_ROOT/tmp/child\"\nwait\n";
    fs::permissions(root.dir / "sbin/hang", fs::perms::owner_all);
    // Otherwise the process number of an earlier run could be read below.
    fs::remove(root.dir / "tmp/child");
    host::Command command;
    command.argv = { "/sbin/hang" };
    command.output = host::Command::Output::Discard;
    // Long enough for the stand-in to note its child even on a loaded emulator.
    command.timeLimit = std::chrono::milliseconds(3000);
    // The script waits for a sleep of 600 s. Killing the shell alone would leave that sleep
    // running, so the checks below follow the child as well.
    const host::CommandResult result = host::runCommand(command);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, 9);
    EXPECT_EQ(result.error, "did not end within 3000 ms and was killed");
    const std::string child = readFile(root.dir / "tmp/child");
    ASSERT_FALSE(child.empty()) << "the stand-in was killed before it started its child";
    // The orphaned sleep is reaped by whoever adopts it; it must at least die, which the
    // kernel does a moment after the kill.
    const std::string stat = "/proc/" + std::to_string(std::stoi(child)) + "/stat";
    // The process is dead when its stat file is gone or shows state Z, a zombie not yet reaped.
    // The state follows the name in brackets, as in "1234 (sleep) Z 1".
    const auto dead = [&stat] {
        const std::string text = readFile(stat);
        return text.empty() || text.find(") Z ") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dead() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(dead()) << readFile(stat);

    // Within the limit nothing changes.
    command.argv = { "/sbin/stub", "exit4" };
    // The command still carries its limit of 3000 ms, and the stub ends well within it. Signal 0
    // means that none ended the program.
    const host::CommandResult quick = host::runCommand(command);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.status, 4);
    EXPECT_EQ(quick.signal, 0);
}

TEST(CommandRunner, LogOutputTakesStandardOutputAndErrorToTheLogSink)
{
    // Replaces the script of the same name that the piped test writes, so each of the two tests
    // has to write its own before running it.
    std::ofstream(root.dir / "sbin/talk") << "#!/bin/sh\necho to-output\necho to-error >&2\n";
    fs::permissions(root.dir / "sbin/talk", fs::perms::owner_all);
    testsupport::LogMark log(testsupport::TestRoot::process().logFile());
    host::Command command;
    command.argv = { "/sbin/talk" };
    command.output = host::Command::Output::Log;
    ASSERT_EQ(host::runCommand(command).status, 0);
    EXPECT_TRUE(log.contains("to-output\n")) << log.text();
    EXPECT_TRUE(log.contains("to-error\n")) << log.text();
}

TEST(CommandRunner, CapturedErrorsJoinTheOutputOnlyWhenAskedFor)
{
    // The error line lies between two output lines. Its place in the text shows that both streams
    // go into one, as errors gathered apart would come out before or after the rest.
    std::ofstream(root.dir / "sbin/complain") << "#!/bin/sh\necho first\necho why >&2\necho last\nexit 1\n";
    fs::permissions(root.dir / "sbin/complain", fs::perms::owner_all);
    for (const auto output : { host::Command::Output::Capture, host::Command::Output::File }) {
        for (const bool errors : { false, true }) {
            SCOPED_TRACE(std::to_string(int(output)) + (errors ? " with errors" : ""));
            host::Command command;
            command.argv = { "/sbin/complain" };
            command.output = output;
            command.outputFile = "/complain.out";
            command.captureErrors = errors;
            const host::CommandResult result = host::runCommand(command);
            EXPECT_EQ(result.status, 1);
            // The file is under the root, though outputFile names it by device path. The second
            // run must replace what the first wrote, or the text would hold both.
            const std::string text = output == host::Command::Output::File ? readFile(root.dir / "complain.out")
                                                                           : result.output;
            EXPECT_EQ(text, errors ? "first\nwhy\nlast\n" : "first\nlast\n");
        }
    }
}

TEST(CommandRunner, TheSearchPathIsWalkedInOrderUnderTheRoot)
{
    fs::create_directories(root.dir / "opt/tools");
    fs::create_directories(root.dir / "usr/bin");
    for (const char* place : { "opt/tools/tool", "usr/bin/tool" }) {
        std::ofstream(root.dir / place) << "#!/bin/sh\n";
        fs::permissions(root.dir / place, fs::perms::owner_all);
    }
    std::ofstream(root.dir / "usr/bin/readonly") << "#!/bin/sh\n";
    // Present but not executable, so the search has to pass it over.
    fs::permissions(root.dir / "usr/bin/readonly", fs::perms::owner_read);
    const char* saved = std::getenv("PATH");
    // Copied into a string, because the setenv calls below may invalidate what getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("PATH", "relative/bin:/opt/tools:/usr/bin", 1);
    // Both folders hold the tool and the earlier entry wins. The result is a device path without
    // the root, ready to be used as argv[0].
    EXPECT_EQ(host::findOnSearchPath("tool"), "/opt/tools/tool");
    setenv("PATH", "/nowhere:/usr/bin", 1);
    EXPECT_EQ(host::findOnSearchPath("tool"), "/usr/bin/tool");
    EXPECT_EQ(host::findOnSearchPath("readonly"), "");
    EXPECT_EQ(host::findOnSearchPath("missing"), "");
    // PATH belongs to the whole process, and scripts run later need it to find programs such as
    // cat and sleep.
    setenv("PATH", previous.c_str(), 1);
}
