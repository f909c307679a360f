#include "Host.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

std::string readVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

const std::string& root()
{
    static const std::string value = [] {
        std::string r = readVariable("HU_ROOT");
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r == "/" ? std::string() : r;
    }();
    return value;
}

const std::string& ipcPrefix()
{
    static const std::string value = readVariable("HU_IPC_PREFIX");
    return value;
}

const std::string& logTarget()
{
    static const std::string value = readVariable("HU_LOG");
    return value;
}

int openLogSink()
{
    const std::string& target = logTarget();
    if (target == "-")
        return ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (!target.empty())
        return ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return ::open(path("/dev/kmsg").c_str(), O_WRONLY | O_CLOEXEC);
}

std::string path(std::string_view fixedPath)
{
    // Relative paths belong to the caller's working folder, not to the system.
    if (fixedPath.empty() || fixedPath.front() != '/')
        return std::string(fixedPath);
    std::string result = root();
    result += fixedPath;
    return result;
}

std::string devicePath(std::string_view hostPath)
{
    const std::string& r = root();
    if (!r.empty() && hostPath.size() > r.size() && hostPath.substr(0, r.size()) == r && hostPath[r.size()] == '/')
        return std::string(hostPath.substr(r.size()));
    return std::string(hostPath);
}

std::string shownPath(std::string_view hostPath)
{
    std::string shown;
    for (const char c : devicePath(hostPath))
        if (c != '/' || shown.empty() || shown.back() != '/')
            shown += c;
    return shown;
}

std::string openPath(std::string_view keptPath)
{
    return path(devicePath(keptPath));
}

std::string ipcName(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::string result = "/";
    result += ipcPrefix();
    result += name;
    return result;
}

} // namespace host
