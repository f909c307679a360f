#pragma once

// The private world of a file-browser test process: a temporary HU_ROOT holding the device's
// folders, a log file instead of the kernel log, and helpers to make files and to start other
// processes.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// The process's temporary root (HU_ROOT, with HU_LOG in it), made before the first test and
// removed when the process ends.
const std::filesystem::path& root();

// A fixed device path under the root, as the programs build it.
std::filesystem::path device(std::string_view fixedPath);

// Removes everything below the root except the log.
void clear();

// Writes a file, making its folders.
void writeFile(const std::filesystem::path& path, std::string_view content = "data");
std::string readFile(const std::filesystem::path& path);
// Sets the modification time to now plus offset (negative: in the past).
void setAge(const std::filesystem::path& path, std::chrono::seconds offset);

// Runs a program as a process of its own (without a shell) and returns its raw wait status.
// Spawned, not forked: a forked child of an emulated test (the armhf build) does not survive.
int run(const std::string& file, const std::vector<std::string>& argv);

// Bytes in the log so far.
std::uintmax_t logSize();

// The log records written since the mark was made.
class LogMark {
public:
    LogMark();
    std::string text() const;
    bool contains(std::string_view line) const { return text().find(line) != std::string::npos; }

private:
    std::uintmax_t m_offset { 0 };
};

} // namespace sandbox
