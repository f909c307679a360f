#include "Sandbox.h"

#include "Host.h"

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sandbox {
namespace {

const fs::path logName = "test.log";

// The root and its removal at the end of the process.
struct Root {
    fs::path path;

    Root()
    {
        std::string pattern = (fs::temp_directory_path() / "hu-filebrowser.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = fs::canonical(pattern);
        setenv("HU_ROOT", path.c_str(), 1);
        setenv("HU_LOG", (path / logName).c_str(), 1);
    }
    ~Root()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

const fs::path& root()
{
    static const Root made;
    return made.path;
}

namespace {

// Made before main, so that the host contract reads these variables before anything logs.
[[maybe_unused]] const fs::path& processRoot = root();

} // namespace

fs::path device(std::string_view fixedPath)
{
    root();
    return host::path(fixedPath);
}

void clear()
{
    for (const fs::directory_entry& entry : fs::directory_iterator(root())) {
        if (entry.path().filename() != logName)
            fs::remove_all(entry.path());
    }
}

void writeFile(const fs::path& path, std::string_view content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("could not write " + path.string());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
    const std::uintmax_t size = fs::file_size(root() / logName, error);
    return error ? 0 : size;
}

LogMark::LogMark()
    : m_offset(logSize())
{
}

std::string LogMark::text() const
{
    const std::string all = readFile(root() / logName);
    return m_offset < all.size() ? all.substr(m_offset) : std::string();
}

} // namespace sandbox
