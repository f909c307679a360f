#include "StartupContext.h"

#include "Log.h"
#include "SharedMemory.h"

#include "gen/Blocks.h"

#include <cassert>
#include <memory>
#include <optional>

EventPoll* getEventPoll()
{
    static EventPoll poll;
    return &poll;
}

namespace {

// The block records in the order of opening and the set they fill. Constant-initialised,
// so at exit they go after the loop, the records from the last to the first.
struct BlockRecords {
    std::optional<SharedMemory> memory[gen::blockCount];
    size_t count { 0 };
    gen::BlockSet set;

    void close()
    {
        for (size_t i = 0; i < count; ++i)
            memory[i]->close();
        for (size_t i = count; i-- > 0;)
            memory[i].reset();
        count = 0;
        set = {};
    }
};

constinit BlockRecords records;

// Built during static initialisation, so it exists (and SIGINT/SIGTERM are handled) before
// main's first statement.
[[maybe_unused]] EventPoll* const earlyPoll = getEventPoll();

} // namespace

const gen::BlockSet& runStartup(const StartupPlan& plan)
{
    if (records.count > 0)
        closeStartupBlocks();
    records.set = {};
    assert(plan.blocks.size() <= gen::blockCount);
    emptyInitHook();
    for (const gen::BlockInfo& info : plan.blocks) {
        SharedMemory& block = records.memory[records.count].emplace(info.name, info.dataSize);
        ++records.count;
        if (plan.createBlocks)
            block.create();
        else
            block.open();
        void* data = block.address();
        records.set.set(info.memoryIndex, data);
        if (plan.mapped)
            plan.mapped(info.memoryIndex, data);
    }

    // The connection is handed over only once its constructor has succeeded.
    setServerConnection(std::make_unique<ServerConnection>(*getEventPoll()));

    if (plan.subscribe)
        plan.subscribe(*getServerConnection());

    if (const auto* app = static_cast<const char*>(records.set.data(gen::BlockTraits<gen::MemApp>::memoryIndex));
        app && plan.logLevelOffset)
        logThreshold = reinterpret_cast<const int32_t*>(app + *plan.logLevelOffset);
    emptyReadyHook();
    return records.set;
}

const gen::BlockSet& startupBlocks()
{
    return records.set;
}

void setStartupBlocks(const gen::BlockSet& blocks)
{
    records.set = blocks;
}

void closeStartupBlocks()
{
    logThreshold = nullptr;
    records.close();
}

const gen::BlockSet& startProgram(std::span<const gen::BlockInfo> blocks, std::span<const uint32_t> events,
                                  size_t logLevelOffset)
{
    emptyInitHook();
    StartupPlan plan;
    plan.blocks = blocks;
    plan.subscribe = [events](ServerConnection& connection) {
        for (const uint32_t id : events)
            connection.subscribe(Notify { id, 0, 0 });
    };
    plan.logLevelOffset = logLevelOffset;
    const gen::BlockSet& set = runStartup(plan);
    emptyReadyHook();
    return set;
}
