/*
 * Lists the shared blocks and broker events of the diopter service and starts the program with
 * them. The block set that startProgram returns is what Diopter is built on. An id handled in
 * Diopter::dispatch must also be subscribed here, or the broker does not deliver it.
 */
#include "DiopterApp.h"

#include "StartupContext.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstddef>

namespace {

// Every block that the Diopter constructor asks for has to be in this list.
constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemPersistent>(), gen::blockInfo<gen::MemGuiLocal>(),
    gen::blockInfo<gen::MemSemiPersistent>(), gen::blockInfo<gen::MemMedia>(),
    gen::blockInfo<gen::MemDiopter>(), gen::blockInfo<gen::MemLens>(),
    gen::blockInfo<gen::MemExternalDevices>(), gen::blockInfo<gen::MemCamera>(),
    gen::blockInfo<gen::MemHwControl>(), gen::blockInfo<gen::MemApp>(),
};

using namespace gen;

// The shim thickness is sent twice, as the system always has.
constexpr uint32_t subscribedEvents[] = {
    VarDiopterShimThicknessChanged, VarDiopterClearChanged, VarDiopterFavouriteActiveChanged,
    VarDiopterFavouriteFolderChanged, VarLoadDiopterFileNameChanged,
    // The diopter file browser.
    VarFileBrowserDirectoryChanged, VarFileBrowserFilterChanged, VarFileBrowserSelectionNameChanged,
    VarFileBrowserSelectionVisibleChanged, VarFileBrowserFunctionChanged, VarFileBrowserOperationStartChanged,
    VarFileBrowserHighlightIndexChanged, VarFileBrowserGuiFunctionChanged, VarFileBrowserTypeChanged,
    // Settings, key pad, lens and units.
    VarDiopterTypeChanged, VarDiopterDistanceChanged, VarDiopterPowerChanged, VarDiopterDistanceEditCommitChanged,
    VarDiopterActiveChanged, VarDiopterShimThicknessChanged, VarLensTableDescriptionChanged, VarCamUnitChanged,
    VarDisplayUnitChanged, VarMruDiopterFileListChanged, VarMruDiopterFileListSizeChanged,
};
// Counts the repeated shim entry: 24 different ids. The broker keeps one bit per id, so the
// repetition does not double the delivery.
static_assert(std::size(subscribedEvents) == 25);

} // namespace

std::span<const uint32_t> diopterEvents()
{
    return subscribedEvents;
}

const gen::BlockSet& initDiopterApp()
{
    return startProgram(programBlocks, subscribedEvents, offsetof(gen::MemApp, AppDiopterLogLevel));
}
