// diopter: the diopter service. Loads diopter model files, checks the diopter against the lens
// and keeps the diopter texts, until SIGINT or SIGTERM.
//
//   diopter [-r]      -r: empty the internal diopter folder first

#include "Diopter.h"
#include "DiopterApp.h"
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
        const gen::BlockSet& blocks = initDiopterApp();
        EventPoll& poll = *getEventPoll();
        {
            Diopter service(poll, blocks);
            getServerConnection()->handler = &service;
            service.init(removeContent);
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
