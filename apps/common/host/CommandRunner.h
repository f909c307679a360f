#pragma once

// Outside programs (reboot, w1-util, log-bundle, ...) are started only through here: by their
// absolute device path joined with HU_ROOT, with an argument vector and no shell, so tests can
// put stubs in their place and no argument is ever interpreted as shell syntax.

#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

struct Command {
    std::vector<std::string> argv; // argv[0]: absolute device path of the program
    std::string input;             // bytes written to the program's standard input
    enum class Output { Inherit, Capture, File, Discard } output { Output::Inherit };
    std::string outputFile;        // fixed path (joined with the root) for Output::File
    bool appendOutput { false };
};

struct CommandResult {
    // Exit status of the program; 128 + n when signal n ended it; -1 when it could not be
    // started at all (error holds why); 127 when the program file could not be executed.
    int status { -1 };
    std::string output; // standard output with Output::Capture
    std::string error;
};

// Runs the command to its end.
CommandResult runCommand(const Command& command);

// Starts the command and returns at once; the caller reaps the child (waitpid). Standard
// input and output are as for runCommand except that Capture is not available (Discard).
// Returns -1 and fills error when it could not be started.
pid_t startCommand(const Command& command, std::string* error = nullptr);

} // namespace host
