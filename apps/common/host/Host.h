#pragma once

// The host contract: how a program finds its fixed paths, IPC names and log sink when it runs
// under a test root instead of on the device. Every variable is read once, on first use.

#include <string>
#include <string_view>

namespace host {

// HU_ROOT: a folder prefixed to every absolute fixed path; empty on the device.
const std::string& root();

// HU_IPC_PREFIX: text put after the leading slash of shared-memory and semaphore names.
const std::string& ipcPrefix();

// HU_LOG: empty (the kernel log), "-" (standard error) or a file path.
const std::string& logTarget();

// Opens the log sink for writing (close-on-exec): the HU_LOG file appended, a copy of
// standard error for "-", else the kernel log device. -1 with errno set when it cannot.
int openLogSink();

// The one place that builds a fixed path: "/dev/kmsg" becomes "<root>/dev/kmsg".
std::string path(std::string_view fixedPath);

// The other way: a path under the root as the device spells it ("<root>/home/root/x" becomes
// "/home/root/x"); any other path as it is. Paths are kept and shared in this form, and joined
// with the root where they are opened.
std::string devicePath(std::string_view hostPath);

// A path as a message names it to the user: the device's path, each run of slashes one.
std::string shownPath(std::string_view hostPath);

// A path kept or shared by the programs as the file system finds it here: joined with the
// root, also when it was kept with the root already.
std::string openPath(std::string_view keptPath);

// "/MemDynamic" becomes "/<prefix>MemDynamic".
std::string ipcName(std::string_view name);

} // namespace host
