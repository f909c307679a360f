// event-hub: the message broker. Accepts the programs on its unix socket and forwards every
// record to each client that subscribed to its id.

#include "BrokerAddress.h"
#include "EventPoll.h"
#include "EventServer.h"
#include "Log.h"

#include <exception>
#include <memory>
#include <unistd.h>

namespace {

// The broker opens no shared memory, so its threshold is fixed: no debug lines.
const int32_t brokerLogThreshold = LogMost;

constexpr int shutdownWaits = 10;
constexpr int shutdownWaitMs = 100;

int run()
{
    const std::string socketPath = broker::socketPath();
    // A socket file left by an earlier run would make the bind fail.
    ::unlink(socketPath.c_str());
    LOG(LogLight, "Starting up...");
    EventPoll poll;
    auto server = std::make_unique<EventServer>(poll);
    LOG(LogLight, "Ready.");
    while (poll.wait(-1, false) != EventPoll::Quit) {
        server->flush();
        server->destroyRemoved();
    }
    server->flush();
    server->destroyRemoved();

    // Clients that are shutting down still get their last records routed; give them about a
    // second to leave, and stop as soon as the last one has.
    LOG(Warn, "Waiting for clients...");
    for (int i = 0; i < shutdownWaits && server->hasClients(); ++i) {
        poll.wait(shutdownWaitMs, true);
        server->flush();
        server->destroyRemoved();
    }
    LOG(Warn, "Quitting.");
    ::unlink(socketPath.c_str());
    server.reset();
    return 0;
}

} // namespace

int main()
{
    logThreshold = &brokerLogThreshold;
    try {
        return run();
    } catch (const std::exception&) {
        // The reason was logged where it was raised.
        return 1;
    }
}
