#pragma once

// The main of the system's service programs, written once: the one option -r (the program
// starts after a factory reset and empties what it keeps), its usage text, and the top-level
// catch that ends the program with status 1; and the loop of a service object that is built on
// the program's blocks, handles the broker's records and serves until SIGINT or SIGTERM.

#include "StartupContext.h"

#include "gen/BlockSet.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

// Runs `run`; the exit status: 1 when an error ends it.
template <typename Run>
int guardedMain(Run&& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

// Parses the command line; runs `run` with whether -r was given. Returns the exit status:
// 1 for a wrong command line (usage written) or an error that ends `run`.
template <typename Run>
int programMain(int argc, char** argv, Run&& run)
{
    bool reset = false;
    opterr = 0; // the usage text says it all
    for (int option; (option = getopt(argc, argv, "r")) != -1;) {
        if (option != 'r') {
            std::fprintf(stderr, "Usage: %s [-r]\n", argv[0]);
            for (int i = 0; i < argc; ++i)
                std::fprintf(stderr, "%s ", argv[i]);
            std::fputc('\n', stderr);
            return 1;
        }
        reset = true;
    }
    return guardedMain([&] { run(reset); });
}

// Service(EventPoll&, const gen::BlockSet&) with init(reset), or init() for a program without
// -r: handles the broker's records until the program is asked to quit, then lets the broker go.
template <typename Service>
void serveUntilQuit(const gen::BlockSet& blocks, bool reset = false)
{
    EventPoll& poll = *getEventPoll();
    Service service(poll, blocks);
    getServerConnection()->handler = &service;
    if constexpr (requires { service.init(reset); })
        service.init(reset);
    else
        service.init();
    while (poll.wait(-1) != EventPoll::Quit) {
    }
    getServerConnection()->handler = nullptr;
    closeServerConnection();
}
