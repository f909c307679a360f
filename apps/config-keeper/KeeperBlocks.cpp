#include "KeeperBlocks.h"

#include "Log.h"
#include "ServerConnection.h"
#include "StartupContext.h"
#include "introspection.h"

#include "gen/Blocks.h"
#include "gen/Defaults.h"
#include "gen/EventIds.h"

#include <cstddef>

namespace {

// The requests of the user-setup browser and the file browser, in the order they are sent.
// LandingPage and the recently used setups are block variables as well; the broker ignores a
// second subscription of an id.
constexpr uint32_t requestEvents[] = {
    gen::VarUserSetupAcceptSaveFileNameChanged,
    gen::VarUserSetupAddNewChanged,
    gen::VarFactoryResetChanged,
    gen::VarUserSetupOverwriteFileChanged,
    gen::VarLandingPageChanged,
    gen::VarMruUserSetupFileListChanged,
    gen::VarMruUserSetupFileListSizeChanged,
    gen::VarFileBrowserDirectoryChanged,
    gen::VarFileBrowserFilterChanged,
    gen::VarFileBrowserSelectionVisibleChanged,
    gen::VarFileBrowserFunctionChanged,
    gen::VarFileBrowserOperationStartChanged,
    gen::VarFileBrowserHighlightIndexChanged,
    gen::VarFileBrowserGuiFunctionChanged,
    gen::VarFileBrowserTypeChanged,
};

constexpr uint32_t persistedBlocks[] = {
    gen::BlockTraits<gen::MemPersistent>::memoryIndex,
    gen::BlockTraits<gen::MemSemiPersistent>::memoryIndex,
};

} // namespace

const gen::BlockSet& initSettingsApp()
{
    StartupPlan plan;
    plan.blocks = gen::blocksInMemoryOrder;
    plan.createBlocks = true;
    // Also over an object an earlier run left behind: a new start begins from the defaults.
    plan.mapped = [](uint32_t memory, void* data) { gen::writeDefaultImage(memory, data); };
    plan.subscribe = subscribeConfigEvents;
    static_assert(sizeof(gen::LogLevel) == sizeof(int32_t));
    plan.logLevelOffset = offsetof(gen::MemApp, AppConfigKeeperLogLevel);
    return runStartup(plan);
}

void subscribeConfigEvents(ServerConnection& connection)
{
    for (const uint32_t id : requestEvents)
        connection.subscribe({ id, 0, 0 });
    for (const uint32_t block : persistedBlocks) {
        const unsigned count = Introspection::getVariableCount(block);
        for (unsigned variable = 0; variable < count; ++variable)
            connection.subscribe({ Introspection::getVariableEvent(block, variable).eventId, 0, 0 });
    }
}

void closeSettingsBlocks()
{
    closeStartupBlocks();
}
