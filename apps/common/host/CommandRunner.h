#pragma once

// Outside programs (reboot, w1-util, log-bundle, ...) are started only through here: by their
// absolute device path joined with HU_ROOT, with an argument vector and no shell, so tests can
// put stubs in their place and no argument is ever interpreted as shell syntax.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

struct Command {
    std::vector<std::string> argv; // argv[0]: absolute device path of the program
    std::string input;             // bytes written to the program's standard input
    // Log: standard output and standard error both go to the log sink (HU_LOG, else the
    // kernel log), where the program's own records go.
    // Pipe: both go into a pipe that the caller reads (startCommand hands back its end); the
    // program ignores SIGPIPE, so a reader that goes away fails its writes instead of ending it.
    enum class Output { Inherit, Capture, File, Discard, Log, Pipe } output { Output::Inherit };
    std::string outputFile;        // fixed path (joined with the root) for Output::File
    bool appendOutput { false };
    // With Output::Capture or File: standard error goes into the captured text or the file
    // too, where a program says why it failed.
    bool captureErrors { false };
    // runCommand: when not zero, a program still running after this long is killed with
    // everything it started (it runs in a process group of its own).
    std::chrono::milliseconds timeLimit { 0 };
    // startCommand: the program gets a session of its own, so no signal meant for the
    // caller's process group or terminal reaches it.
    bool detach { false };
};

struct CommandResult {
    // Exit status of the program; 128 + n when signal n ended it; -1 when it could not be
    // started at all (error holds why); 127 when the program file could not be executed.
    int status { -1 };
    int signal { 0 };       // the signal that ended it, 0 when it exited
    bool timedOut { false }; // killed at the time limit
    std::string output;     // standard output with Output::Capture
    std::string error;
};

// Runs the command to its end, or to its time limit.
CommandResult runCommand(const Command& command);

// Starts the command and returns at once; the caller reaps the child (waitpid). Standard
// input and output are as for runCommand except that Capture is not available (Discard).
// With Output::Pipe, *output receives the pipe's reading end (non-blocking, close-on-exec),
// which the caller closes. Returns -1 and fills error when it could not be started.
pid_t startCommand(const Command& command, std::string* error = nullptr, int* output = nullptr);

// The decoded wait status: the exit status, or 128 + n for signal n.
int decodeStatus(int waitStatus);

// The fixed path of a program on PATH (the system's default search path when PATH is unset),
// looked up under the root; empty when no entry holds an executable file of that name. Only
// absolute entries count: a relative one would depend on the caller's working folder.
std::string findOnSearchPath(const std::string& name);

// The unit's 1-Wire writer, which the hardware controller and the web service both run from
// the search path.
constexpr const char* oneWireTool = "w1-util.py";

} // namespace host
