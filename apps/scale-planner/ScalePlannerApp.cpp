/*
 * Describes to the shared start-up code what this program needs: the memory blocks it opens, the
 * events it subscribes to and where its log level lies. initScalePlannerApp passes all three to
 * startProgram and returns the resulting block set, from which the rest of the program takes its
 * variables. Both tables are constants backed by compile-time checks.
 */
#include "ScalePlannerApp.h"

#include "StartupContext.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstddef>
#include <iterator>

namespace {

// A block has to be listed here before code in this program can fetch it from the set. An addition
// also needs its size in the assertion below.
constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemPersistent>(),   gen::blockInfo<gen::MemSemiPersistent>(),
    gen::blockInfo<gen::MemScalePlanner>(), gen::blockInfo<gen::MemDeviceState>(),
    gen::blockInfo<gen::MemLens>(),         gen::blockInfo<gen::MemDynamic>(),
    gen::blockInfo<gen::MemExternalDevices>(), gen::blockInfo<gen::MemMedia>(),
    gen::blockInfo<gen::MemGuiLocal>(),     gen::blockInfo<gen::MemDiopter>(),
    gen::blockInfo<gen::MemCamera>(),       gen::blockInfo<gen::MemHwControl>(),
    gen::blockInfo<gen::MemApp>(),
};
// The blocks are memory shared with other programs, so their layout is a contract. A field added
// or resized in one of them stops the build here instead of shifting data at run time.
static_assert(sizeof(gen::MemPersistent) == 1716 && sizeof(gen::MemSemiPersistent) == 10460
              && sizeof(gen::MemScalePlanner) == 15000 && sizeof(gen::MemDeviceState) == 24
              && sizeof(gen::MemLens) == 59292 && sizeof(gen::MemDynamic) == 492
              && sizeof(gen::MemExternalDevices) == 3712 && sizeof(gen::MemMedia) == 20392
              && sizeof(gen::MemGuiLocal) == 40840 && sizeof(gen::MemDiopter) == 904
              && sizeof(gen::MemCamera) == 140224 && sizeof(gen::MemHwControl) == 7264 && sizeof(gen::MemApp) == 72);

using namespace gen;

// 1128 twice: the broker keeps one bit per id, so the repeat costs nothing.
constexpr uint32_t subscribedEvents[] = {
    VarRingProgrammingActiveChanged, VarRingProgrammingEditingActiveChanged,
    VarRingProgrammingMultiInputPressedChanged, VarRingFileAcceptSaveFileNameChanged,
    VarRingProgrammingOverwriteFileChanged, VarRingProgrammingCurrentStepChanged,
    VarRingProgrammingToggleLogLinChanged, VarKnobChanged, VarRingProgrammingOverwriteFileChanged,
    VarRingProgrammingRingNameChanged, VarRingTableValueListChanged, VarRingProgrammingKnobDirectionChanged,
    VarRingProgrammingMoveStartChanged, VarRingProgrammingMoveStopChanged, VarRingProgrammingSnapChanged,
    VarRingProgrammingEditCommitChanged,
    // The custom-ring file browser.
    VarFileBrowserDirectoryChanged, VarFileBrowserFilterChanged, VarFileBrowserSelectionVisibleChanged,
    VarFileBrowserFunctionChanged, VarFileBrowserOperationStartChanged, VarFileBrowserHighlightIndexChanged,
    VarFileBrowserGuiFunctionChanged, VarFileBrowserTypeChanged, VarCustomRingFavouriteFolderChanged,
    VarCustomRingFavouriteActiveChanged,
    VarLensTableFocusMeterChanged, VarLensTableFocusImperialChanged,
    VarRingCreateIrisStartChanged, VarCustomRingActionStartChanged,
    VarSvgExportActiveChanged, VarSvgExportDetailsChanged, VarSvgExportStartChanged,
    VarFileBrowserSelectionNameChanged, VarMruCustomRingFileListChanged, VarMruCustomRingFileListSizeChanged,
};
// Counts entries, not distinct ids: the overwrite event appears twice, so 36 entries name 35
// events. Adding or dropping a subscription means changing this number too.
static_assert(std::size(subscribedEvents) == 36);

} // namespace

std::span<const uint32_t> scalePlannerEvents()
{
    // The span refers to a constant with static storage, so it stays valid for the whole run.
    return subscribedEvents;
}

const gen::BlockSet& initScalePlannerApp()
{
    // The log level is named by its byte offset within the MemApp block, which lets the common
    // start-up code find it without knowing this program's field.
    return startProgram(programBlocks, subscribedEvents, offsetof(gen::MemApp, AppScalePlannerLogLevel));
}
