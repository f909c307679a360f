#include "GuiContext.h"

#include "gen/Subscriptions.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

template <size_t... I>
std::array<BlockRecord, sizeof...(I)> makeGuiRecords(std::index_sequence<I...>)
{
    return { BlockRecord(gen::blocksInGuiOrder[I].name, gen::blocksInGuiOrder[I].dataSize)... };
}

std::array<BlockRecord, gen::blockCount> records = makeGuiRecords(std::make_index_sequence<gen::blockCount>());

// Asked for after the records exist, so at exit the loop goes first and the blocks after it.
[[maybe_unused]] EventPoll* const pollAfterBlocks = getEventPoll();

} // namespace

std::span<BlockRecord> guiBlocks()
{
    return records;
}

void subscribeGuiEvents(ServerConnection& connection)
{
    for (const gen::EventRange& range : gen::guiSubscriptionRanges) {
        for (uint32_t id = range.first; id <= range.last; ++id)
            connection.subscribe(Notify { id, 0, 0 });
    }
}

void initGuiApp()
{
    StartupPlan plan;
    plan.blocks = records;
    plan.subscribe = subscribeGuiEvents;
    plan.logLevelBlock = &records[guiBlockIndex<gen::MemApp>()];
    plan.logLevelOffset = offsetof(gen::MemApp, AppGuiLogLevel);
    runStartup(plan);
}
