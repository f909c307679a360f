#pragma once

// The introspect tests run the real programs: the test plays the settings manager (it
// creates the 23 blocks and writes their bytes directly), the real event-hub routes the
// records, and introspect runs as a process of its own whose standard output, standard
// error and exit status are compared byte for byte. Broker peers in Python stand in for the
// other programs where a test needs to post or see a record.

#include "TestProgram.h"

#include "gen/Blocks.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <sys/types.h>
#include <vector>

class SharedMemory;

namespace introspecttest {

// The blocks of this test program, zeroed before every test.
class TestBlocks {
public:
    TestBlocks();
    ~TestBlocks();
    TestBlocks(const TestBlocks&) = delete;
    TestBlocks& operator=(const TestBlocks&) = delete;

    template <typename Block>
    Block& get()
    {
        return *static_cast<Block*>(data(gen::BlockTraits<Block>::memoryIndex));
    }
    void clear();

private:
    void* data(unsigned memoryIndex);

    std::vector<std::unique_ptr<SharedMemory>> m_blocks;
};

TestBlocks& blocks();
const std::string& root();
std::string readFile(const std::string& path);

struct Result {
    std::string out;
    std::string err;
    int status;
};

// A child process; its standard output goes to a file (or a pipe, for line-by-line
// reading), its standard error to a file. Killed when the test ends, if still running.
using Environment = std::vector<std::pair<std::string, std::string>>;

class Program {
public:
    Program(testsupport::ProgramCommand command, bool pipeOutput, const Environment& environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next line of a piped standard output, without its line end; throws at its end.
    std::string readLine();
    // The lines of a piped standard output up to its end.
    std::vector<std::string> remainingLines();
    std::string output() const;
    std::string errors() const;
    bool running();
    void signal(int number = SIGTERM);
    // Exit status, 128 + n for signal n.
    int wait();

private:
    pid_t m_pid { -1 };
    int m_status { -1 };
    FILE* m_pipe { nullptr };
    std::string m_outPath;
    std::string m_errPath;
};

// argv[0] is "introspect", as when it is started from a shell's search path; `environment`
// is set on top of this test's own.
Result introspect(const std::vector<std::string>& args, const Environment& environment = {});
std::unique_ptr<Program> startIntrospect(const std::vector<std::string>& args);

// Python peers are host programs; a cross build's tests leave them to the native builds.
bool peersAvailable();
// tests/utils/introspect/peer.py: "watch ID..." (prints "ready", then "id a b" per record
// until the marker {5, 0, 0}), or "post ID A B".
std::unique_ptr<Program> startPeer(const std::vector<std::string>& args);
void postWithPeer(uint32_t id, int32_t a, int32_t b);
// The records a watching peer printed, once the marker has ended its watch.
std::vector<std::string> recordsSeenBy(Program& peer);
// One record as a watching peer prints it: "id a b".
std::string peerRecord(uint32_t id, int a = 0, int b = 0);

// Repeats `step` until `done` holds; fails the test when that takes far too long.
void repeatUntil(const std::function<bool()>& done, const std::function<void()>& step);

// Errors raised inside the tool begin with the fixed-width location "%20s:%4i " of the
// source line; each line's header becomes "@ ", so a test holds the message itself.
std::string located(const std::string& text);

// One variable's line in the tool's listing: "  <name right-aligned in 30> = <value>".
std::string valueLine(const char* name, const std::string& value);

// The 23 block names in memory-table order, one per line.
extern const std::string memoryNames;

} // namespace introspecttest
