/*
 * Starts the GUI program by running a startup plan filled with its block order, its event
 * subscriptions and the offset of its log level.
 */
#include "GuiContext.h"

#include "gen/Blocks.h"
#include "gen/Subscriptions.h"

#include <cstddef>

void subscribeGuiEvents(ServerConnection& connection)
{
    for (const gen::EventRange& range : gen::guiSubscriptionRanges) {
        // The range includes last: 5 to 7 makes three requests.
        for (uint32_t id = range.first; id <= range.last; ++id)
            connection.subscribe(Notify { id, 0, 0 });
    }
}

void initGuiApp()
{
    StartupPlan plan;
    plan.blocks = gen::blocksInGuiOrder;
    plan.subscribe = subscribeGuiEvents;
    plan.logLevelOffset = offsetof(gen::MemApp, AppGuiLogLevel);
    runStartup(plan);
}
