#pragma once

// The one temporary root of the tests (library hu_test_root).
//
//   TestRoot::process()      the root of the whole test program: a fresh folder under /tmp,
//                            HU_ROOT, HU_IPC_PREFIX (unique to this process) and HU_LOG (this
//                            process's own lines) set to it before main, so no reader of the
//                            host contract sees anything else. Linking a test against
//                            anything that calls process() is all it takes.
//   TestRoot root("name")    a fresh root of its own for one test case (folder and prefix);
//                            exportEnvironment() hands it to the programs the test starts.
//
// A root removes its folder and every shared-memory and semaphore name under its prefix
// when it goes: at the end of the process for the process root, also when a test failed, threw
// or the process aborted. A forked child never removes its parent's root.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class TestRoot {
public:
    static TestRoot& process();

    explicit TestRoot(std::string_view name = "hu-test");
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    // The folder, without a trailing slash.
    const std::string& folder() const { return m_folder; }
    // A fixed system path under the root, as host::path joins it: "/dev/mem" is
    // "<folder>/dev/mem".
    std::string path(std::string_view fixedPath) const;
    // The text after the leading slash of every IPC name of this root.
    const std::string& ipcPrefix() const { return m_prefix; }
    // "/MemDynamic" is "/<prefix>MemDynamic", as host::ipcName builds it.
    std::string ipcName(std::string_view name) const;
    // Where this process's own log lines go (HU_LOG of the process root).
    const std::string& logFile() const { return m_log; }

    // Sets HU_ROOT, HU_IPC_PREFIX and HU_LOG to this root. In-process readers of the host
    // contract keep what they read first; programs started afterwards get this root.
    void exportEnvironment() const;

    // The shared-memory and semaphore objects under the prefix as /dev/shm lists them
    // ("MemDynamic", "sem.event-hub-ready"), and their removal.
    std::vector<std::string> ipcNames() const;
    void removeIpcNames() const;
    // Removes everything inside the folder except the log file.
    void clear() const;

private:
    friend struct RootRemoval;
    void remove() noexcept;
    std::vector<std::string> ipcFiles() const;

    std::string m_folder;
    std::string m_prefix;
    std::string m_log;
    pid_t m_owner { -1 };
};

// A whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes a file whole, making its folders; raises when it cannot.
void writeFile(const std::string& path, std::string_view text);
// The file's new text in one step, as a device file changes: a program reading it meanwhile
// sees the old text or the new, never an empty or half-written one.
void replaceFile(const std::string& path, std::string_view text);
// The same, executable by its owner: a stand-in for an outside program.
void writeScript(const std::string& path, std::string_view text);

// How often part occurs in text (overlapping occurrences counted).
int countOf(std::string_view text, std::string_view part);

// What was appended to a log file since the mark was made (or last moved).
class LogMark {
public:
    // At the current end of `file`; the process root's log by default.
    explicit LogMark(std::string file = {});

    std::string text() const;
    bool contains(std::string_view line) const { return text().find(line) != std::string::npos; }
    int count(std::string_view line) const;
    // The text since the mark, after which the mark stands at the end.
    std::string advance();

private:
    std::string m_file;
    uint64_t m_offset { 0 };
};

} // namespace testsupport
