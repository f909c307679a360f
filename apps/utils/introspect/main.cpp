// introspect: looks into the running system. Lists the blocks and their variables, reads,
// sets and ramps single variables, posts events by name and watches changes, running the
// options of its command line in the order given.

#include "BrokerAddress.h"
#include "Commands.h"
#include "Host.h"
#include "Log.h"
#include "Printing.h"
#include "StartupContext.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens all 23 blocks in memory-table order and connects, subscribing nothing (only -w
// does); from then on AppIntrospectLogLevel governs the log.
const gen::BlockSet& initIntrospectApp(int, char**)
{
    StartupPlan plan;
    plan.blocks = gen::blocksInMemoryOrder;
    plan.logLevelOffset = offsetof(gen::MemApp, AppIntrospectLogLevel);
    const gen::BlockSet& blocks = runStartup(plan);
    // Double quotes in the texts of records get a backslash, as in the web service, so that
    // a record's value stays JSON that other tools can read.
    Introspection::setEscapePattern("[\\\"]");
    return blocks;
}

// Whether the running system is there to look into: its first block and the broker's socket.
// Without them the start-up would only fail, and log that where the variables point (the real
// kernel log, when they are not set), so the user is told here instead.
bool systemFound()
{
    const std::string block = host::ipcName(std::string("/") + gen::blocksInMemoryOrder[0].name);
    const int fd = ::shm_open(block.c_str(), O_RDONLY, 0);
    if (fd >= 0)
        ::close(fd);
    struct stat socket {};
    if (fd >= 0 && ::stat(broker::socketPath().c_str(), &socket) == 0)
        return true;
    std::fprintf(stderr,
                 "No running system found (shared memory %s, broker socket %s).\n"
                 "On a host, set HU_ROOT, HU_IPC_PREFIX and HU_LOG as scripts/run prints them "
                 "(the line is in the file env of its root).\n",
                 block.c_str(), broker::socketPath().c_str());
    return false;
}

void logCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        line += argv[i];
        line += ' ';
    }
    LOG(LogLight, "%s", line.c_str());
}

int runOptions(int argc, char** argv, const gen::BlockSet& blocks)
{
    using namespace Introspect;
    if (argc == 1) {
        printAll(PrintMode::Brief);
        return 0;
    }
    bool refused = false;
    try {
        int option;
        while ((option = getopt(argc, argv, "hje:s:g:t:mv:w::")) != -1) {
            switch (option) {
            case 'j': printAll(PrintMode::Json); break;
            case 'm': printMemories();
            case 'v': printMemoryVariables(optarg);
            case 'g': getVariable(optarg); break;
            case 's': refused |= !setVariable(optarg); break;
            case 'e': postEvent(optarg); break;
            case 'w': watchEvents(optarg); break;
            case 't': runTest(optarg, blocks); break;
            default: printUsage(); // -h, and getopt's '?' after its own diagnostic
            }
        }
    } catch (const ProgramEnd& end) {
        return end.status == 0 && refused ? refusedSetStatus : end.status;
    }
    return refused ? refusedSetStatus : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Introspect::rememberProgramName(argc > 0 ? argv[0] : "introspect");
    // Help asked for is all that is done, with or without a running system.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0) {
            Introspect::printHelp(stdout);
            return 0;
        }
    }
    if (!systemFound())
        return Introspect::failureStatus;
    int status;
    try {
        const gen::BlockSet& blocks = initIntrospectApp(argc, argv);
        logCommandLine(argc, argv);
        status = runOptions(argc, argv, blocks);
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        status = Introspect::failureStatus;
    }
    closeServerConnection();
    return status;
}
