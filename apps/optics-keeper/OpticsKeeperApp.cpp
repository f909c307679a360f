#include "OpticsKeeperApp.h"

#include "StartupContext.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstddef>

namespace {

constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemLens>(),          gen::blockInfo<gen::MemLensMarkers>(),
    gen::blockInfo<gen::MemHwControl>(),     gen::blockInfo<gen::MemDynamic>(),
    gen::blockInfo<gen::MemPersistent>(),    gen::blockInfo<gen::MemLensProgramming>(),
    gen::blockInfo<gen::MemMedia>(),         gen::blockInfo<gen::MemMotors>(),
    gen::blockInfo<gen::MemDistanceMeasure>(), gen::blockInfo<gen::MemDeviceState>(),
    gen::blockInfo<gen::MemGuiLocal>(),      gen::blockInfo<gen::MemCamera>(),
    gen::blockInfo<gen::MemExternalDevices>(), gen::blockInfo<gen::MemSemiPersistent>(),
    gen::blockInfo<gen::MemScalePlanner>(),  gen::blockInfo<gen::MemDiopter>(),
    gen::blockInfo<gen::MemApp>(),
};

using namespace gen;

constexpr uint32_t subscribedEvents[] = {
    // Lens files.
    VarActivateLensFileNameChanged, VarLoadLensFileNameChanged,
    // Raw records from the camera link.
    VarLensTableFocusMeterRawChanged, VarLensTableFocusImperialRawChanged, VarLensTableIrisRawChanged,
    VarLensTableZoomRawChanged, VarLensTableDescriptionRawChanged,
    // Marker requests.
    VarLensMarkerFocusAddValueChanged, VarLensMarkerFocusClearAllValueChanged, VarLensMarkerIrisAddValueChanged,
    VarLensMarkerIrisClearValueChanged, VarLensMarkerIrisClearAllValueChanged, VarLensMarkerZoomAddValueChanged,
    VarLensMarkerZoomClearValueChanged, VarLensMarkerZoomClearAllValueChanged,
    // Lens programming.
    VarLensProgrammingPrepareChanged, VarLensProgrammingActiveChanged, VarLensProgrammingFocalLengthChanged,
    VarLensProgrammingFocalLength_LocalChanged, VarLensProgrammingSerialNumberChanged,
    VarLensProgrammingSerialNumberSetRandomChanged, VarLensProgrammingSetButtonPressedChanged,
    VarLensProgrammingFinishButtonPressedChanged, VarLensProgrammingSaveButtonPressedChanged,
    VarLensProgrammingDeleteButtonPressedChanged, VarLensProgrammingActiveAxisChanged,
    VarLensProgrammingForcePadPressedChanged, VarLensProgrammingIncrementChanged, VarLensProgrammingDecrementChanged,
    VarLensEditingActiveChanged, VarLensEditingUpdatePointBlancNumericChanged, VarLensEditingScaleOffsetChanged,
    VarLensEditingMoveStartChanged, VarLensEditingMoveStopChanged, VarLensEditingSnapChanged,
    VarLensFileAcceptSaveFileNameChanged, VarLensFileOverwriteFileChanged,
    VarFocusMotorChanged, VarIrisMotorChanged, VarZoomMotorChanged,
    // Axis positions for the markers.
    VarFocusTargetValueChanged, VarIrisTargetValueChanged, VarZoomTargetValueChanged,
    // The lens file browser.
    VarFileBrowserDirectoryChanged, VarFileBrowserFilterChanged, VarFileBrowserSelectionVisibleChanged,
    VarFileBrowserFunctionChanged, VarFileBrowserOperationStartChanged, VarFileBrowserHighlightIndexChanged,
    VarFileBrowserGuiFunctionChanged, VarFileBrowserTypeChanged,
    VarLensFileFavouriteFolderChanged, VarLensFileFavouriteActiveChanged, VarMruLensFileListChanged,
    VarMruLensFileListSizeChanged,
    // Display flags and generic scales.
    VarFocusTableInvertedChanged, VarIrisTableInvertedChanged, VarZoomTableInvertedChanged,
    VarGenerateGenericScalesChanged, VarGenerateMissingScaleChanged,
    VarFocusMarkerClearValueChanged,
    VarLensTableFocusMeterChanged, VarLensTableFocusImperialChanged, VarLensTableIrisChanged, VarLensTableZoomChanged,
    VarUsbStateChanged,
    VarSliderAssignmentChanged, VarForcePadAssignmentChanged,
    // Manual T-stop.
    VarManualTStopIncrementChanged, VarManualTStopDecrementChanged, VarManualTStopEditStartChanged,
    VarManualTStopEditConfirmChanged,
};
static_assert(std::size(subscribedEvents) == 72);

} // namespace

std::span<const uint32_t> opticsKeeperEvents()
{
    return subscribedEvents;
}

const gen::BlockSet& initOpticsKeeperApp()
{
    return startProgram(programBlocks, subscribedEvents, offsetof(gen::MemApp, AppOpticsKeeperLogLevel));
}
