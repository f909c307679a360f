// scale-planner: the ring mapper. Generates the standard ring files, loads and publishes the
// ring in use and programs custom rings, until SIGINT or SIGTERM.

#include "ScalePlanner.h"
#include "ScalePlannerApp.h"
#include "StartupContext.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        const gen::BlockSet& blocks = initScalePlannerApp();
        EventPoll& poll = *getEventPoll();
        {
            ScalePlanner planner(poll, blocks);
            getServerConnection()->handler = &planner;
            planner.init();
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
