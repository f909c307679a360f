#include "W1Util.h"

#include "CommandRunner.h"
#include "Host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace onewire {
namespace {

// The input goes into the pipe in one write before the tool runs; more than a pipe surely
// holds would be cut short without notice.
constexpr size_t maxInput = 4096;

std::string describeStatus(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "w1-util could not be executed (exit status 127)";
    if (WIFEXITED(status))
        return "w1-util exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "w1-util was ended by signal " + std::to_string(WTERMSIG(status));
    return "w1-util ended in an unknown way";
}

enum class Wait { Ended, TimedOut, Lost };

// Waits for the child until the deadline.
Wait waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status)
{
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return Wait::Ended;
        if (ended < 0 && errno != EINTR)
            return Wait::Lost;
        if (std::chrono::steady_clock::now() >= deadline)
            return Wait::TimedOut;
        ::poll(nullptr, 0, 2);
    }
}

} // namespace

std::string findOnSearchPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream entries(path ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(entries, folder, ':');) {
        // Only absolute entries are fixed paths; a relative one would depend on the folder
        // the service was started in.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        const std::string file = host::path(candidate);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ToolRun runW1Util(const std::string& input, std::chrono::milliseconds limit)
{
    if (input.size() > maxInput)
        return { false, "w1-util input of " + std::to_string(input.size()) + " bytes is too long" };
    const std::string program = findOnSearchPath("w1-util");
    if (program.empty())
        return { false, "w1-util is not on the search path" };

    host::Command command;
    command.argv = { program, "-e", "-m", "knob" };
    command.input = input;
    command.output = host::Command::Output::File;
    command.outputFile = "/dev/kmsg";
    command.appendOutput = true;
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const pid_t pid = host::startCommand(command, &error);
    if (pid < 0)
        return { false, "w1-util could not be started: " + error };

    int status = 0;
    switch (waitUntil(pid, deadline, status)) {
    case Wait::Ended:
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return { true, {} };
        return { false, describeStatus(status) };
    case Wait::Lost:
        return { false, std::string("w1-util could not be waited for: ") + std::strerror(errno) };
    case Wait::TimedOut:
        break;
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return { false, "w1-util did not end within " + std::to_string(limit.count()) + " ms and was killed" };
}

} // namespace onewire
