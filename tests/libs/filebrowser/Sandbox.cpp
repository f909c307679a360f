#include "Sandbox.h"

#include "Host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sandbox {

const fs::path& root()
{
    static const fs::path folder = testsupport::TestRoot::process().folder();
    return folder;
}

fs::path device(std::string_view fixedPath)
{
    root();
    return host::path(fixedPath);
}

void clear()
{
    testsupport::TestRoot::process().clear();
}

void writeFile(const fs::path& path, std::string_view content)
{
    testsupport::writeFile(path.string(), content);
}

std::string readFile(const fs::path& path)
{
    return testsupport::readFile(path.string());
}

int makeChain(const fs::path& top, int levels)
{
    fs::create_directories(top);
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && at >= 0; ++level) {
        ::mkdirat(at, "d", 0755);
        const int below = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = below;
    }
    return at;
}

void setAge(const fs::path& path, std::chrono::seconds offset)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() + offset);
}

int run(const std::string& file, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

std::uintmax_t logSize()
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(testsupport::TestRoot::process().logFile(), error);
    return error ? 0 : size;
}

} // namespace sandbox
