#pragma once

// The file-browser tests' view of the process's test root (TestRoot.h): the device's folders
// under HU_ROOT, the log file instead of the kernel log, and helpers to make files and to start
// other processes.

#include "TestRoot.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// The process's test root (HU_ROOT, with HU_LOG in it).
const std::filesystem::path& root();

// A fixed device path under the root, as the programs build it.
std::filesystem::path device(std::string_view fixedPath);

// Removes everything below the root except the log.
void clear();

// Writes a file, making its folders.
void writeFile(const std::filesystem::path& path, std::string_view content = "data");
std::string readFile(const std::filesystem::path& path);
// A chain of levels folders "d", each made in the one above it from top (made first): no path
// is needed, so it may reach past the longest path; returns the lowest one opened, or -1.
int makeChain(const std::filesystem::path& top, int levels);
// Sets the modification time to now plus offset (negative: in the past).
void setAge(const std::filesystem::path& path, std::chrono::seconds offset);

// Runs a program as a process of its own (without a shell) and returns its raw wait status.
// Spawned, not forked: a forked child of an emulated test (the armhf build) does not survive.
int run(const std::string& file, const std::vector<std::string>& argv);

// Bytes in the log so far.
std::uintmax_t logSize();

// The log records written since the mark was made.
using testsupport::LogMark;

} // namespace sandbox
