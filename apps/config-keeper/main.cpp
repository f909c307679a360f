// config-keeper: the settings manager. The first program after the broker: it creates the 23
// shared-memory blocks with their defaults, tells its supervisor (SIGUSR1) that they are
// ready, and keeps the settings files while the other programs run.
//
//   config-keeper [-r]      -r: started after a factory reset

#include "ConfigKeeper.h"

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
    bool reset = false;
    opterr = 0; // the usage text says it all
    for (int option; (option = getopt(argc, argv, "r")) != -1;) {
        if (option != 'r')
            return usage(argc, argv);
        reset = true;
    }
    try {
        ConfigKeeper keeper;
        keeper.init(reset);
        keeper.run();
        keeper.shutdown();
    } catch (const std::exception&) {
        // The reason was logged where it was raised; the blocks are gone again.
        return 1;
    }
    return 0;
}
