/*
 * Makes temporary roots, each a folder under /tmp plus a prefix for IPC names, and removes both
 * when the root goes. Live roots are listed in one vector, so the abort, terminate and sanitizer
 * hooks can reach them when no destructor runs. The file helpers write and read what tests put
 * there, and LogMark remembers an offset in a log to return only what came later.
 */
#include "TestRoot.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// The roots alive in this process, for the removal on an abnormal end.
std::vector<TestRoot*>& liveRoots()
{
    // Made on first use, as the process root is built before main. The first TestRoot constructor
    // finishes after this vector exists, so the vector outlives a static root.
    static std::vector<TestRoot*> roots;
    return roots;
}

std::atomic<unsigned> rootCount { 0 };

// An aborted, terminated or sanitizer-stopped test removes its roots too: nothing else would.
// Not async-signal-safe, but the process is ending anyway and leftovers are the worse harm.
void removeAllRoots();

// Returning is enough: abort() raises the signal again, and SA_RESETHAND has put the default
// action back by then.
void onAbort(int)
{
    removeAllRoots();
}

void installEndHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onAbort;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    // The earlier handler is kept and called after the removal, so its report still appears.
    static const std::terminate_handler previous = std::set_terminate([] {
        removeAllRoots();
        if (previous)
            previous();
        std::abort();
    });
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(removeAllRoots);
#endif
}

} // namespace

// A friend of TestRoot, which lets the hooks call the private remove().
struct RootRemoval {
    static void all()
    {
        std::vector<TestRoot*> roots;
        // Emptied before the removal starts: terminate leads on to SIGABRT, and the second pass
        // then finds no roots.
        roots.swap(liveRoots());
        for (TestRoot* root : roots)
            root->remove();
    }
};

namespace {

void removeAllRoots()
{
    RootRemoval::all();
}

} // namespace

TestRoot::TestRoot(std::string_view name)
    : m_owner(::getpid())
{
    std::string pattern = "/tmp/" + std::string(name) + "-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so pattern names the new folder afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    m_folder = fs::canonical(pattern).string();
    // The third root of process 4242 gets "hu4242-2.". The closing dot keeps the prefix
    // "hu4242-1." from matching names of "hu4242-10.".
    m_prefix = "hu" + std::to_string(m_owner) + "-" + std::to_string(rootCount++) + ".";
    m_log = m_folder + "/test.log";
    installEndHooks();
    liveRoots().push_back(this);
}

TestRoot::~TestRoot()
{
    std::vector<TestRoot*>& roots = liveRoots();
    roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
    remove();
}

void TestRoot::remove() noexcept
{
    // A forked child leaves the root to the process that made it.
    if (::getpid() != m_owner || m_folder.empty())
        return;
    // Listing the names can throw, and an exception leaving a noexcept function would end the
    // process before the folder is removed.
    try {
        removeIpcNames();
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    // An empty folder name marks the root as removed, so a later call does nothing.
    m_folder.clear();
}

std::string TestRoot::path(std::string_view fixedPath) const
{
    return m_folder + std::string(fixedPath);
}

std::string TestRoot::ipcName(std::string_view name) const
{
    // "/MemDynamic" and "MemDynamic" give the same name, with a single slash in front.
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    return "/" + m_prefix + std::string(name);
}

void TestRoot::exportEnvironment() const
{
    ::setenv("HU_ROOT", m_folder.c_str(), 1);
    ::setenv("HU_IPC_PREFIX", m_prefix.c_str(), 1);
    ::setenv("HU_LOG", m_log.c_str(), 1);
}

std::vector<std::string> TestRoot::ipcFiles() const
{
    // POSIX shared memory and named semaphores live in /dev/shm on Linux, semaphores as
    // "sem.<name>".
    std::vector<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(m_prefix, 0) == 0 || file.rfind("sem." + m_prefix, 0) == 0)
            files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> TestRoot::ipcNames() const
{
    std::vector<std::string> names;
    for (std::string file : ipcFiles()) {
        // With prefix "hu42-0.", "hu42-0.MemDynamic" becomes "MemDynamic", while
        // "sem.hu42-0.ready" loses the prefix from position 4 on and becomes "sem.ready".
        const bool semaphore = file.rfind("sem.", 0) == 0 && file.rfind(m_prefix, 0) != 0;
        file.erase(semaphore ? 4 : 0, m_prefix.size());
        names.push_back(file);
    }
    return names;
}

void TestRoot::removeIpcNames() const
{
    for (const std::string& file : ipcFiles()) {
        std::error_code ignored;
        fs::remove("/dev/shm/" + file, ignored);
    }
}

void TestRoot::clear() const
{
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
        // The log stays because LogMark objects hold offsets into it.
        if (entry.path() != m_log)
            fs::remove_all(entry.path());
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, std::string_view text)
{
    const fs::path file(path);
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open also ends here, as the stream stays in its failed state.
    if (!out.flush())
        throw std::runtime_error("could not write " + path);
}

void replaceFile(const std::string& path, std::string_view text)
{
    // Staged beside the target, hence normally on the same file system, where rename replaces the
    // old file in one step.
    const std::string staged = path + ".new";
    writeFile(staged, text);
    fs::rename(staged, path);
}

void writeScript(const std::string& path, std::string_view text)
{
    writeFile(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

namespace {

uint64_t sizeOf(const std::string& file)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    // A file that does not exist yet counts as empty, so a mark made before it covers everything
    // written later.
    return error ? 0 : uint64_t(size);
}

} // namespace

LogMark::LogMark(std::string file)
    : m_file(file.empty() ? TestRoot::process().logFile() : std::move(file))
    , m_offset(sizeOf(m_file))
{
}

std::string LogMark::text() const
{
    const std::string all = readFile(m_file);
    // Marked at 100 bytes and now 130 long, the file gives its last 30; one that has become
    // shorter than the mark gives nothing.
    return m_offset < all.size() ? all.substr(m_offset) : std::string();
}

int countOf(std::string_view text, std::string_view part)
{
    int found = 0;
    // Moving on by one finds overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

int LogMark::count(std::string_view line) const
{
    return countOf(text(), line);
}

std::string LogMark::advance()
{
    const std::string all = readFile(m_file);
    const std::string fresh = m_offset < all.size() ? all.substr(m_offset) : std::string();
    // Taken from the text just read, not from a new look at the file, so lines appended meanwhile
    // come with the next call.
    m_offset = all.size();
    return fresh;
}

} // namespace testsupport
