/*
 * Finds the process to signal by climbing at most two parents through /proc, then sends it the
 * signal. The target is looked up afresh on each call to tell, as no pid is kept. A failed lookup
 * yields an empty path or -1.
 */
#include "Supervisor.h"

#include "Host.h"
#include "Log.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The supervisor's program name on the device.
constexpr std::string_view supervisorName = "super";

std::string procEntry(pid_t pid, const char* entry)
{
    return host::path("/proc/" + std::to_string(pid) + "/" + entry);
}

std::string executableOf(pid_t pid)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(procEntry(pid, "exe").c_str(), target, sizeof target);
    // readlink adds no terminating null, so the returned length has to bound the text.
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

pid_t parentOf(pid_t pid)
{
    std::ifstream status(procEntry(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0) {
            try {
                // For "PPid:\t412", substr(5) leaves the tab and 412, and stol skips the tab.
                return pid_t(std::stol(line.substr(5)));
            } catch (const std::exception&) {
                return -1;
            }
        }
    }
    return -1;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process to tell, or -1 when there is none to be found. Process 1 is never it: a parent
// of 1 means the supervisor has gone.
pid_t findSupervisor()
{
    const pid_t parent = ::getppid();
    // An unreadable exe link gives an empty path, which holds no "gdb", so the parent then counts
    // as no debugger.
    if (executableOf(parent).find("gdb") == std::string::npos)
        return parent > 1 ? parent : -1;
    const pid_t above = parentOf(parent);
    if (above > 1 && baseName(executableOf(above)) == supervisorName)
        return above;
    return -1;
}

} // namespace

namespace supervisor {

void tell(int signal)
{
    const pid_t pid = findSupervisor();
    // -1 must not reach kill, which would take it as every process it may signal.
    if (pid < 0) {
        LOG(Warn, "No supervisor to send SIG%s to", sigabbrev_np(signal));
        return;
    }
    if (::kill(pid, signal) < 0)
        LOG(Error, "Could not send SIG%s to the supervisor (pid %d): %s", sigabbrev_np(signal), int(pid),
            std::strerror(errno));
    else
        LOG(LogAll, "Sent SIG%s to the supervisor (pid %d)", sigabbrev_np(signal), int(pid));
}

} // namespace supervisor
