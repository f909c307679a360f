#include "CommandRunner.h"

#include "Host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace host {
namespace {

struct Pipe {
    int fd[2] { -1, -1 };
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void closeEnd(int i)
    {
        if (fd[i] >= 0)
            ::close(fd[i]);
        fd[i] = -1;
    }
};

std::string systemText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

using SteadyClock = std::chrono::steady_clock;

enum class Grouping { Inherit, OwnGroup, OwnSession };

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* file, char* const* argv, int in, int out, bool errorToo, bool ignorePipe,
                            Grouping grouping)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec.
    signal(SIGPIPE, ignorePipe ? SIG_IGN : SIG_DFL);
    if (grouping == Grouping::OwnGroup)
        setpgid(0, 0);
    else if (grouping == Grouping::OwnSession)
        setsid();
    if (in >= 0)
        dup2(in, STDIN_FILENO);
    if (out >= 0)
        dup2(out, STDOUT_FILENO);
    if (out >= 0 && errorToo)
        dup2(out, STDERR_FILENO);
    execv(file, argv);
    _exit(127);
}

// Milliseconds left until the deadline for poll: -1 without one, at least 0.
int remainingMs(SteadyClock::time_point deadline)
{
    if (deadline == SteadyClock::time_point::max())
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

struct Prepared {
    std::string file;
    std::vector<char*> argv;
    Pipe input;
    Pipe output;
    int outputFd { -1 };
    std::string error;

    ~Prepared()
    {
        if (outputFd >= 0)
            ::close(outputFd);
    }

    bool prepare(const Command& command, bool capture)
    {
        if (command.argv.empty() || command.argv[0].empty() || command.argv[0][0] != '/') {
            error = "command needs an absolute program path";
            return false;
        }
        file = path(command.argv[0]);
        for (const std::string& arg : command.argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!input.open()) {
            error = systemText("pipe");
            return false;
        }
        switch (command.output) {
        case Command::Output::Inherit:
            break;
        case Command::Output::Pipe:
            capture = true;
            [[fallthrough]];
        case Command::Output::Capture:
            if (capture) {
                if (!output.open()) {
                    error = systemText("pipe");
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Command::Output::Discard:
            outputFd = ::open(path("/dev/null").c_str(), O_WRONLY | O_CLOEXEC);
            if (outputFd < 0)
                outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            break;
        case Command::Output::Log:
            outputFd = openLogSink();
            if (outputFd < 0) {
                error = systemText("log sink");
                return false;
            }
            break;
        case Command::Output::File: {
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (command.appendOutput ? O_APPEND : O_TRUNC);
            outputFd = ::open(path(command.outputFile).c_str(), flags, 0644);
            if (outputFd < 0) {
                error = systemText(command.outputFile.c_str());
                return false;
            }
            break;
        }
        }
        return true;
    }

    pid_t fork(const Command& command, Grouping grouping)
    {
        const bool errorToo = command.output == Command::Output::Log || command.output == Command::Output::Pipe
            || ((command.output == Command::Output::Capture || command.output == Command::Output::File)
                && command.captureErrors);
        const bool ignorePipe = command.output == Command::Output::Pipe;
        const pid_t pid = ::fork();
        if (pid < 0) {
            error = systemText("fork");
            return -1;
        }
        if (pid == 0)
            execChild(file.c_str(), argv.data(), input.fd[0], output.fd[1] >= 0 ? output.fd[1] : outputFd, errorToo,
                      ignorePipe, grouping);
        // Also here, so a kill of the group right after the fork cannot miss it.
        if (grouping == Grouping::OwnGroup)
            ::setpgid(pid, pid);
        input.closeEnd(0);
        output.closeEnd(1);
        return pid;
    }
};

// Feeds the input and collects the output at the same time, so neither side can block the
// other on a full pipe.
// False when the deadline came first.
bool exchange(Prepared& p, const std::string& input, std::string& output, SteadyClock::time_point deadline)
{
    size_t written = 0;
    if (input.empty())
        p.input.closeEnd(1);
    else
        fcntl(p.input.fd[1], F_SETFL, O_NONBLOCK);
    while (p.input.fd[1] >= 0 || p.output.fd[0] >= 0) {
        pollfd fds[2] = { { p.input.fd[1], POLLOUT, 0 }, { p.output.fd[0], POLLIN, 0 } };
        const int ready = ::poll(fds, 2, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            if (SteadyClock::now() >= deadline)
                return false;
            continue;
        }
        if (fds[0].revents) {
            const ssize_t n = ::write(p.input.fd[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += size_t(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                p.input.closeEnd(1);
        }
        if (fds[1].revents) {
            char buffer[4096];
            const ssize_t n = ::read(p.output.fd[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                p.output.closeEnd(0);
        }
    }
    return true;
}

// Waits for the child until the deadline; false when it was still running then.
bool reap(pid_t pid, SteadyClock::time_point deadline, int& status, std::string& error)
{
    const bool limited = deadline != SteadyClock::time_point::max();
    int pause = 1;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, limited ? WNOHANG : 0);
        if (ended == pid)
            return true;
        if (ended < 0 && errno != EINTR) {
            error = systemText("waitpid");
            return true;
        }
        if (ended == 0) {
            if (SteadyClock::now() >= deadline)
                return false;
            ::poll(nullptr, 0, std::min(pause, remainingMs(deadline)));
            pause = std::min(pause * 2, 50);
        }
    }
}

void killGroup(pid_t pid, int& status)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int decodeStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

CommandResult runCommand(const Command& command)
{
    CommandResult result;
    Prepared p;
    if (!p.prepare(command, true)) {
        result.error = p.error;
        return result;
    }
    // Our own SIGPIPE handling must not hide a child that stops reading its input early.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const bool limited = command.timeLimit.count() > 0;
    const auto deadline = limited ? SteadyClock::now() + command.timeLimit : SteadyClock::time_point::max();
    const pid_t pid = p.fork(command, limited ? Grouping::OwnGroup : Grouping::Inherit);
    bool inTime = true;
    if (pid > 0)
        inTime = exchange(p, command.input, result.output, deadline);
    sigaction(SIGPIPE, &previous, nullptr);
    if (pid < 0) {
        result.error = p.error;
        return result;
    }
    int status = 0;
    if (inTime)
        inTime = reap(pid, deadline, status, result.error);
    if (!inTime) {
        killGroup(pid, status);
        result.timedOut = true;
        result.error = "did not end within " + std::to_string(command.timeLimit.count()) + " ms and was killed";
    } else if (!result.error.empty()) {
        return result;
    }
    result.status = decodeStatus(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (result.status == 127 && !result.timedOut)
        result.error = "could not execute " + p.file;
    return result;
}

pid_t startCommand(const Command& command, std::string* error, int* output)
{
    Prepared p;
    if (command.output == Command::Output::Pipe && !output) {
        if (error)
            *error = "a piped command needs its reader";
        return -1;
    }
    if (!p.prepare(command, false)) {
        if (error)
            *error = p.error;
        return -1;
    }
    const pid_t pid = p.fork(command, command.detach ? Grouping::OwnSession : Grouping::Inherit);
    if (pid < 0) {
        if (error)
            *error = p.error;
        return -1;
    }
    if (command.output == Command::Output::Pipe) {
        ::fcntl(p.output.fd[0], F_SETFL, O_NONBLOCK);
        *output = std::exchange(p.output.fd[0], -1);
    }
    // The input is written in one go; a program that wants more than a pipe holds must be run
    // with runCommand instead.
    if (!command.input.empty()) {
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        fcntl(p.input.fd[1], F_SETFL, O_NONBLOCK);
        [[maybe_unused]] const ssize_t n = ::write(p.input.fd[1], command.input.data(), command.input.size());
        sigaction(SIGPIPE, &previous, nullptr);
    }
    return pid;
}

std::string findOnSearchPath(const std::string& name)
{
    const char* entries = std::getenv("PATH");
    std::istringstream folders(entries ? entries : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        const std::string file = path(candidate);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace host
