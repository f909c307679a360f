#pragma once

#include <cstdio>

// What the options of the command line do, one function each. Failures of a single option
// are reported on standard error and the run goes on; the options that end the program
// throw ProgramEnd with the exit status.

#include <string>

namespace gen {
class BlockSet;
}

namespace Introspect {

// Exit statuses besides 0.
constexpr int usageStatus = 1;       // usage text, unknown block of -v, unknown event name
constexpr int refusedSetStatus = 2;  // a value that -s could not store; the other options still ran
constexpr int failureStatus = 3;     // start-up failed, or the broker connection broke

struct ProgramEnd {
    int status;
};

// The usage text names the program as it was started.
void rememberProgramName(const char* name);
// The options, asked for (-h: on standard output) or after a wrong command line (printUsage:
// on standard error, ending with the usage status).
void printHelp(std::FILE* to);
[[noreturn]] void printUsage();

// -g: the value text of one element and a line end.
void getVariable(const std::string& path);
// -s: MEM.VAR[INDEX]=VALUE or MEM.VAR=(START STOP STEP DELAY). Returns false when the value
// was refused (its reason is on standard error); ends the program for a malformed argument.
bool setVariable(const std::string& argument);
// -v: every variable of the block, or the block names and status 1.
[[noreturn]] void printMemoryVariables(const std::string& name);
// -m
[[noreturn]] void printMemories();

// -e: posts {id, 0, 0} of the first event (in id order) whose name begins with the text.
void postEvent(const std::string& name);
// -w: every change until SIGINT/SIGTERM, or with a name the first batch of that event.
void watchEvents(const char* name);

// -t, on the program's blocks
void runTest(const std::string& name, const gen::BlockSet& blocks);

} // namespace Introspect
