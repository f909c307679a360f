// optics-keeper: the lens manager. Keeps the active lens in MemLens, its lens files, markers
// and generic scales, until SIGINT or SIGTERM.
//
//   optics-keeper [-r]      -r: empty the internal lens folder first

#include "OpticsKeeper.h"
#include "OpticsKeeperApp.h"
#include "StartupContext.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

int usage(int argc, char** argv)
{
    std::fprintf(stderr, "Usage: %s [-r]\n", argv[0]);
    for (int i = 0; i < argc; ++i)
        std::fprintf(stderr, "%s ", argv[i]);
    std::fputc('\n', stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool removeContent = false;
    opterr = 0; // the usage text says it all
    for (int option; (option = getopt(argc, argv, "r")) != -1;) {
        if (option != 'r')
            return usage(argc, argv);
        removeContent = true;
    }
    try {
        const gen::BlockSet& blocks = initOpticsKeeperApp();
        EventPoll& poll = *getEventPoll();
        {
            OpticsKeeper keeper(poll, blocks);
            getServerConnection()->handler = &keeper;
            keeper.init(removeContent);
            while (poll.wait(-1) != EventPoll::Quit) {
            }
            getServerConnection()->handler = nullptr;
            closeServerConnection();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
