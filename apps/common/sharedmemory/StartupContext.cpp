#include "StartupContext.h"

#include "Log.h"

#include <memory>

EventPoll* getEventPoll()
{
    static EventPoll poll;
    return &poll;
}

namespace {

// Built during static initialisation, so it exists (and SIGINT/SIGTERM are handled) before
// main's first statement.
[[maybe_unused]] EventPoll* const earlyPoll = getEventPoll();

} // namespace

void runStartup(const StartupPlan& plan)
{
    emptyInitHook();
    for (BlockRecord& block : plan.blocks) {
        if (plan.createBlocks)
            block.memory.create();
        else
            block.memory.open();
        block.data = block.memory.address();
    }

    // The connection is handed over only once its constructor has succeeded.
    setServerConnection(std::make_unique<ServerConnection>(*getEventPoll()));

    if (plan.subscribe)
        plan.subscribe(*getServerConnection());

    if (plan.logLevelBlock && plan.logLevelBlock->data)
        logThreshold = reinterpret_cast<const int32_t*>(static_cast<const char*>(plan.logLevelBlock->data) +
                                                        plan.logLevelOffset);
    emptyReadyHook();
}
