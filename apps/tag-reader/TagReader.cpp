/*
 * Runs the tag reader as a small state machine: each timer tick makes one pass, which starts a
 * search, advances it, or does one step of writing a custom ring. Searches alternate between the
 * knob's and the modem's branch, and what they read comes back through the handler given to the
 * detection. Events end up in handleEvent, which for longer work sets only state, suspended,
 * knobOnly or a pending flag and leaves the rest to a later pass. The loop ends on Quit or once
 * the shared OneWireFailed flag is set.
 */
#include "TagReader.h"

#include "Gpio.h"
#include "Host.h"
#include "Log.h"
#include "Publish.h"
#include "SharedText.h"
#include "StartupContext.h"

#include "gen/Enums.h"
#include "gen/EventIds.h"

#include <cstddef>
#include <istream>
#include <iterator>

using namespace tagreader;

namespace {

// The one block set built from this list is also handed to the lens state, the rings, the writer
// and the detection, so it is not limited to the blocks the constructor fetches itself.
constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemPersistent>(),      gen::blockInfo<gen::MemStatic>(),
    gen::blockInfo<gen::MemDynamic>(),         gen::blockInfo<gen::MemDeviceState>(),
    gen::blockInfo<gen::MemLensProgramming>(), gen::blockInfo<gen::MemCamera>(),
    gen::blockInfo<gen::MemGuiLocal>(),        gen::blockInfo<gen::MemServiceMode>(),
    gen::blockInfo<gen::MemLens>(),            gen::blockInfo<gen::MemExternalDevices>(),
    gen::blockInfo<gen::MemScalePlanner>(),    gen::blockInfo<gen::MemDiopter>(),
    gen::blockInfo<gen::MemApp>(),
};

// In this order; 544 is taken and left to the default branch.
constexpr uint32_t subscribedEvents[] = {
    gen::VarCamStateChanged,
    gen::VarOnewireDisconnectModemChanged,
    gen::VarSuspendRadioKeeperChanged,
    gen::VarPreMarkedRingAutoDetChanged,
    gen::VarRingProgrammingActiveChanged,
    gen::VarRingProgrammingEditingActiveChanged,
    gen::VarRingProgrammingUploadStartChanged,
    gen::VarRingFileUploadStartChanged,
    gen::VarRingUploadCancelChanged,
    gen::VarCustomRingClearChanged,
    gen::VarPreMarkedRingNoneChanged,
    gen::VarServiceMode1WireInitInternalChanged,
    gen::VarProductRevisionChanged,
};

// Indexed with the value of gen::ModemType in onModemData, so the order must follow that enum and
// a new type needs its name here.
constexpr const char* modemTypeNames[] = { "Unknown", "Telx", "Dune", "Halo" };

// Called from the first entry of the constructor's initializer list, because the block references
// and the helpers after it are built from the returned set.
const gen::BlockSet& initTagReaderApp()
{
    StartupPlan plan;
    plan.blocks = programBlocks;
    plan.subscribe = [](ServerConnection& connection) {
        for (uint32_t id : subscribedEvents)
            connection.subscribe(Notify { id, 0, 0 });
    };
    plan.logLevelOffset = offsetof(gen::MemApp, AppTagReaderLogLevel);
    return runStartup(plan);
}

const char* yesNo(bool value) { return value ? "true" : "false"; }

} // namespace

TagReader::TagReader(EepromFiles* files)
    : blocks(initTagReaderApp())
    , persistent(blocks.get<gen::MemPersistent>())
    , statics(blocks.get<gen::MemStatic>())
    , dynamic(blocks.get<gen::MemDynamic>())
    , deviceState(blocks.get<gen::MemDeviceState>())
    , lensProgramming(blocks.get<gen::MemLensProgramming>())
    , camera(blocks.get<gen::MemCamera>())
    , gui(blocks.get<gen::MemGuiLocal>())
    , planner(blocks.get<gen::MemScalePlanner>())
    , lensState(blocks)
    , rings(blocks, lensState)
    , writer(blocks, files ? *files : chipFiles)
    , detection(*getEventPoll(), blocks, rings, [this] { ring.resetToEmptyCustom(); })
{
    // The handler is registered before initGpio, which throws when the chip or the switch line
    // cannot be had.
    getServerConnection()->handler = this;
    initGpio();
    // run() returns as soon as OneWireFailed is set, so a value left in the shared block would end
    // the loop at its first wake-up.
    setFlag(deviceState.OneWireFailed, gen::VarOneWireFailedChanged, false);
    setFlag(deviceState.OneWireRingCorrupted, gen::VarOneWireRingCorruptedChanged, false);
}

TagReader::~TagReader()
{
    // The detection holds a plain pointer to the line, so it must let go before the line is
    // destroyed; the line in turn goes before the chip it was requested from.
    detection.setGpioLine(nullptr);
    gpioLine.reset();
    gpioChip.reset();
    // The connection may be gone already. If it is there, it must not keep a pointer to this
    // object.
    if (ServerConnection* connection = getServerConnection())
        connection->handler = nullptr;
    closeServerConnection();
}

const char* TagReader::stateName(TagReaderState state)
{
    switch (state) {
    case TagReaderState::InitSearch:
        return "InitSearch";
    case TagReaderState::DoWork:
        return "DoWork";
    case TagReaderState::WriteToCustomRing:
        return "WriteToCustomRing";
    }
    return "UNKNOWN";
}

bool TagReader::run()
{
    EventPoll& poll = *getEventPoll();
    // A steady pace: broker events between two passes do not hurry the bus.
    poll.setTimer(loopMs);
    for (;;) {
        const int result = poll.wait(-1);
        // The flag is looked at after every wake-up, not only after a timer tick. A failure also
        // wins over Quit: with both, the result is false.
        if (result == EventPoll::Quit || deviceState.OneWireFailed)
            return !deviceState.OneWireFailed;
        if (result == EventPoll::TimerExpired)
            pass();
    }
}

void TagReader::pass()
{
    // Logged before the suspend check, so the passes skipped while suspended show up too.
    LOG(DebugAll, "Suspend = %s, State = %s, Handle = %s", yesNo(suspended), stateName(state), detection.stateName());
    if (suspended)
        return;
    switch (state) {
    case TagReaderState::InitSearch:
        startSearch();
        state = TagReaderState::DoWork;
        break;
    case TagReaderState::DoWork:
        // A search takes many passes; DoWork is kept until step() reports the end of the cycle.
        // The next search then starts one pass later, after the work below.
        if (!detection.step())
            break;
        state = TagReaderState::InitSearch;
        // Only after a search of the knob's branch: the ring's chip is not listed after the
        // modem's, also when the knob became the only branch while the modem's was searched.
        if (uploadPending && detection.knobSearched()) {
            uploadPending = false;
            uploadRingTable();
            setFlag(planner.RingProgrammingUploadStart, gen::VarRingProgrammingUploadStartChanged, false);
        }
        // currentBus is 0 once startSearch has taken the modem's turn, so the check waits for
        // that. While PrintRevision is empty it is repeated at such turns even without a pending
        // request.
        if ((printCheckPending || statics.PrintRevision[0] == '\0') && currentBus == 0) {
            printCheckPending = false;
            checkPrintRevision();
        }
        break;
    case TagReaderState::WriteToCustomRing:
        writeStepRun();
        break;
    }
}

void TagReader::startSearch()
{
    const auto ringHandler = [this](std::istream& content, const uint64_t& id) { onRingData(content, id); };
    // currentBus is left alone here, so the alternation later goes on where it stopped.
    if (knobOnly) {
        detection.startSearch(ringHandler, true);
        return;
    }
    if (suspended)
        return;
    // The value is switched before the search starts and then names the branch being searched: 0
    // becomes 1 for the knob, and the next call turns 1 back to 0 for the modem.
    if (currentBus == 0) {
        currentBus = 1;
        detection.startSearch(ringHandler, true);
    } else {
        currentBus = 0;
        detection.startSearch([this](std::istream& content, const uint64_t& id) { onModemData(content, id); }, false);
    }
}

void TagReader::initGpio()
{
    LOG(DebugLight, "initializing GPIO's");
    // releaseGpio gives back only the line, so on resuming the chip is still open and just the
    // line is requested again.
    if (!gpioChip) {
        gpioChip = openGpioChip(gpioChipPath);
        if (!gpioChip)
            THROW_SYSTEM_ERROR("Gpio8 open");
    }
    gpioLine = gpioChip->requestOutput(switchLine, "1WireSelect", 1, true);
    if (!gpioLine)
        THROW_SYSTEM_ERROR("request 1WireSelect");
    detection.setGpioLine(gpioLine.get());
}

void TagReader::releaseGpio()
{
    LOG(DebugLight, "releasing GPIO's");
    // Must come before the reset, or the detection would be left with a dangling pointer.
    detection.setGpioLine(nullptr);
    gpioLine.reset();
    LOG(DebugLight, "GPIO's released");
}

void TagReader::onRingData(std::istream& content, const uint64_t& id)
{
    // Contents that arrive during lens programming, lens editing or a running camera are dropped,
    // so ring and the published values keep their last state. cameraStateChanged makes up for a
    // ring exchanged during a run.
    if (lensProgramming.LensProgrammingActive || lensProgramming.LensEditingActive
        || camera.CamState == gen::CameraState::Run)
        return;
    ring.readEeprom(content, id);
    publishRing();
}

void TagReader::onModemData(std::istream& content, const uint64_t& id)
{
    modemData.read(content, id);
    gen::ModemType type = gen::ModemType::Unknown;
    if (modemData.typeCode == "A")
        type = gen::ModemType::Telx;
    else if (modemData.typeCode == "C" || modemData.typeCode == "D")
        type = gen::ModemType::Dune;
    else if (modemData.typeCode == "B")
        type = gen::ModemType::Halo;
    else
        LOG(Error, "Unknown device name found");
    // The list has no entry for Unknown, hence the minus one: Dune, at 2 in the name table, uses
    // entry 1. An unknown type code leaves channel and region as they were, but ModemType is still
    // set to Unknown below.
    if (type != gen::ModemType::Unknown) {
        const gen::RadioStruct& stored = persistent.RadioModuleList[unsigned(type) - 1];
        setValue(dynamic.RadioChannel, gen::VarRadioChannelChanged, stored.Channel);
        setValue(dynamic.RadioRegion, gen::VarRadioRegionChanged, stored.Region);
    }
    LOG(LogAll, "Found Modem Type: %s", modemTypeNames[unsigned(type)]);
    setValue(statics.ModemType, gen::VarModemTypeChanged, type);
}

void TagReader::publishRing()
{
    ring.setLabelPrefix("A: ");
    // Without automatic detection the ring's values are held back, but the export and import flags
    // still follow the chip last read. handleEvent calls this again when detection is switched on,
    // which publishes that ring without waiting for a search.
    if (persistent.PreMarkedRingAutoDet)
        rings.publish(ring);
    setFlag(planner.RingProgrammingExportPossible, gen::VarRingProgrammingExportPossibleChanged, ring.isCustom());
    setFlag(planner.RingProgrammingImportPossible, gen::VarRingProgrammingImportPossibleChanged,
            ring.isCustom() && !ring.isCustomEmpty());
}

void TagReader::clearCustomRing()
{
    LOG(LogLight, "Clear Custom Ring");
    writer.clearing = true;
    // Assigned directly instead of through setFlag, so no change is posted; the upload branch of
    // handleEvent runs within this call. It needs the field to be nonzero and clears it again
    // itself.
    planner.RingFileUploadStart = 1;
    handleEvent(Notify { gen::VarRingFileUploadStartChanged, 0, 0 });
}

void TagReader::cameraStateChanged()
{
    const auto cameraState = unsigned(camera.CamState);
    // The state comes from a shared block, so it is checked against the table's size before it is
    // used as an index.
    LOG(LogLight, "Camera State: %s",
        cameraState < std::size(gen::enumTexts::CameraState) ? gen::enumTexts::CameraState[cameraState] : "?");
    if (camera.CamState == gen::CameraState::Run) {
        cameraWasRunning = true;
        ringPresentAtRun = detection.ringPresent();
        return;
    }
    // Only Standby ends a run. States in between leave cameraWasRunning set, so Run, another
    // state, then Standby is still handled as the end of that run.
    if (camera.CamState != gen::CameraState::Standby || !cameraWasRunning)
        return;
    // Comparing presence at both ends misses a ring swapped for another, which is present both
    // times; the detection's change flag covers that case.
    if (persistent.PreMarkedRingAutoDet
        && (detection.ringPresent() != ringPresentAtRun || detection.ringChangedDuringRun()))
        rings.clearRing();
    // Reset even when automatic detection is off, so that a change from this run is not counted
    // against the next one.
    detection.clearRingChanged();
    ringPresentAtRun = false;
    cameraWasRunning = false;
}

void TagReader::handleEvent(const Notify& record)
{
    switch (record.id) {
    case gen::VarPreMarkedRingAutoDetChanged:
        if (persistent.PreMarkedRingAutoDet) {
            // The file name is emptied first, since a detected ring now takes the place of one
            // chosen by file.
            setText(persistent.ActiveRingFileName, gen::VarActiveRingFileNameChanged, "");
            publishRing();
        } else {
            rings.clearRing();
        }
        if (camera.CamType == gen::CameraType::Init
            && (dynamic.PreMarkedRingMeter != 0.0f || dynamic.PreMarkedRingFeet != 0 || dynamic.PreMarkedRingInch != 0.0f))
            setFlag(dynamic.PreMarkedValueValid, gen::VarPreMarkedValueValidChanged, false);
        break;
    case gen::VarPreMarkedRingNoneChanged:
        // The flag is a request that is cleared once carried out; an event that finds it already
        // cleared does nothing. Other requests below work the same way.
        if (!dynamic.PreMarkedRingNone)
            break;
        setFlag(persistent.PreMarkedRingAutoDet, gen::VarPreMarkedRingAutoDetChanged, false);
        rings.clearRing();
        setText(persistent.ActiveRingFileName, gen::VarActiveRingFileNameChanged, "");
        setFlag(dynamic.PreMarkedRingNone, gen::VarPreMarkedRingNoneChanged, false);
        break;
    case gen::VarProductRevisionChanged:
        // Only noted here; pass() makes the check when a search has ended.
        printCheckPending = true;
        break;
    case gen::VarSuspendRadioKeeperChanged:
        if (dynamic.SuspendRadioKeeper) {
            suspended = true;
            releaseGpio();
        } else {
            // The line is still held if this event comes without an earlier suspend, and is then
            // not requested a second time.
            if (!gpioLine)
                initGpio();
            // After a resume the first pass begins a new search instead of waiting for the one
            // that lost its switch line.
            state = TagReaderState::InitSearch;
            suspended = false;
        }
        detection.setSuspended(suspended);
        break;
    case gen::VarCamStateChanged:
        cameraStateChanged();
        break;
    case gen::VarRingProgrammingActiveChanged:
        // Four events write knobOnly, each from its own flag, so the latest one decides whether
        // the modem's branch is left out.
        knobOnly = planner.RingProgrammingActive;
        break;
    case gen::VarRingProgrammingEditingActiveChanged:
        knobOnly = planner.RingProgrammingEditingActive;
        break;
    case gen::VarRingProgrammingUploadStartChanged:
        // The flag stays set until pass() has done the upload after a search of the knob's branch,
        // and is cleared there.
        if (planner.RingProgrammingUploadStart)
            uploadPending = true;
        break;
    case gen::VarRingFileUploadStartChanged:
        // Copied before the flag is cleared below, so knobOnly stays true when this branch is left
        // with a write started.
        knobOnly = planner.RingFileUploadStart;
        if (!planner.RingFileUploadStart)
            break;
        // Each write starts from step 0, also when an earlier one had not finished; the steps
        // themselves run in later passes.
        writeStep = 0;
        state = TagReaderState::WriteToCustomRing;
        setFlag(planner.RingFileUploadStart, gen::VarRingFileUploadStartChanged, false);
        break;
    case gen::VarRingUploadCancelChanged:
        if (planner.RingUploadCancel)
            setFlag(planner.RingProgrammingDone, gen::VarRingProgrammingDoneChanged, true);
        break;
    case gen::VarCustomRingClearChanged:
        knobOnly = planner.CustomRingClear;
        if (!planner.CustomRingClear)
            break;
        clearCustomRing();
        setFlag(planner.CustomRingClear, gen::VarCustomRingClearChanged, false);
        break;
    case gen::VarOnewireDisconnectModemChanged:
        if (!dynamic.OnewireDisconnectModem)
            break;
        detection.disconnectModemIfKnown();
        setFlag(dynamic.OnewireDisconnectModem, gen::VarOnewireDisconnectModemChanged, false);
        break;
    default:
        LOG(Warn, "Unhandled Event: %s", eventName(record));
        break;
    }
}
