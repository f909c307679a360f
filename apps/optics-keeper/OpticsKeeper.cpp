/*
 * Reacts to change events on the shared lens, camera and display variables and keeps the lens
 * tables, manual axes, marks and focus scale in step with them. Every record enters through
 * handleEvent, which catches exceptions, and goes on to dispatch; what its switch does not take is
 * offered to the marks, the lens programming and the generic tables in turn. Handlers mostly
 * answer by changing a shared variable and posting its event, so one action can run over several
 * events. The manual iris and zoom tables rely on this, with a requested and an in-use flag each
 * to carry their state from one event to the next.
 */
#include "OpticsKeeper.h"

#include "Calculations.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <exception>
#include <cstring>
#include <vector>

namespace {

constexpr Notify changed(uint32_t id)
{
    return Notify { id, 0, 0 };
}

// A request the program acted on goes back to false, with its event.
void clearRequest(uint8_t& request, uint32_t event)
{
    // A request already at 0 posts nothing, so the event posted here cannot set off an endless
    // chain when it is handled in turn.
    if (request) {
        request = 0;
        post(int(event), 0, 0);
    }
}

// The user's flag and the table's own inversion cancel out: set on both sides or on neither gives
// false, set on one gives true.
bool inverted(uint8_t flag, const gen::LensTable& table)
{
    return (flag != 0) != (table.LensTableInverse != 0);
}

} // namespace

OpticsKeeper::OpticsKeeper(EventPoll& poll, const gen::BlockSet& blocks)
    : poll(poll)
    , blocks(blocks)
    , lens(blocks.get<gen::MemLens>())
    , markers(blocks.get<gen::MemLensMarkers>())
    , hw(blocks.get<gen::MemHwControl>())
    , dynamic(blocks.get<gen::MemDynamic>())
    , persistent(blocks.get<gen::MemPersistent>())
    , programming(blocks.get<gen::MemLensProgramming>())
    , motors(blocks.get<gen::MemMotors>())
    , distance(blocks.get<gen::MemDistanceMeasure>())
    , deviceState(blocks.get<gen::MemDeviceState>())
    , gui(blocks.get<gen::MemGuiLocal>())
    , camera(blocks.get<gen::MemCamera>())
    , lensProgramming(blocks)
    , lensFileBrowser(poll, gen::FileBrowserType::LensFiles, blocks)
    , genericTable(blocks)
{
}

void OpticsKeeper::init(bool removeContent)
{
    // The browser and the marks are set up before the first event is replayed below, because
    // dispatch hands records to both. The replays use handleEvent, so an exception in one does not
    // stop the start.
    bindLensFileBrowser(removeContent);
    buildMarkers();
    // Generic tables asked for before a restart, and those of the manual inputs.
    if (lens.GenerateGenericScales)
        handleEvent(changed(gen::VarGenerateGenericScalesChanged));
    if (persistent.ForcePadAssignment == gen::Axis::ManualFocalLength)
        handleEvent(changed(gen::VarForcePadAssignmentChanged));
    if (persistent.SliderAssignment == gen::Axis::ManualTStop)
        handleEvent(changed(gen::VarSliderAssignmentChanged));
}

void OpticsKeeper::handleEvent(const Notify& record)
{
    // What other programs put into shared variables and files must not end the program.
    try {
        dispatch(record);
    } catch (const std::exception& error) {
        LOG(Warn, "Event %s failed: %s", eventName(record), error.what());
    }
}

void OpticsKeeper::dispatch(const Notify& record)
{
    // The browser sees every record first, including those the switch then handles. Its answer
    // matters only at the end, where it suppresses the warning about an unhandled event.
    const bool browserHandled = lensFileBrowser.handleEvent(record);
    switch (record.id) {
    case gen::VarSliderAssignmentChanged:
        sliderOrForcePadAssigned(true);
        return;
    case gen::VarForcePadAssignmentChanged:
        sliderOrForcePadAssigned(false);
        return;
    case gen::VarFocusTableInvertedChanged:
        focusTableInverted();
        return;
    case gen::VarIrisTableInvertedChanged:
        setAndPost(gui.IrisTableInverted_GuiLocal, changed(gen::VarIrisTableInverted_GuiLocalChanged),
                   uint8_t(inverted(persistent.IrisTableInverted, lens.LensTableIris)));
        return;
    case gen::VarZoomTableInvertedChanged:
        // During lens editing the user's flag is shown alone; otherwise it is combined with the
        // inversion of the zoom table.
        setAndPost(gui.ZoomTableInverted_GuiLocal, changed(gen::VarZoomTableInverted_GuiLocalChanged),
                   uint8_t(programming.LensEditingActive ? persistent.ZoomTableInverted != 0
                                                         : inverted(persistent.ZoomTableInverted, lens.LensTableZoom)));
        return;
    case gen::VarActivateLensFileNameChanged: {
        const std::string name = sharedtext::read(lens.ActivateLensFileName);
        // The name given back after a refusal: its lens is the one in use.
        const bool restored = restoredName && *restoredName == name;
        // Forgotten on any name that arrives, matching or not, so a restored name suppresses one
        // activation at most and choosing the same lens later activates it.
        restoredName.reset();
        if (restored)
            return;
        activateLensFile(name);
        updateFocusScaleMagnification();
        return;
    }
    case gen::VarLoadLensFileNameChanged:
        loadLensFileForTransfer(sharedtext::read(lens.LoadLensFileName));
        return;
    case gen::VarLensTableFocusMeterChanged:
    case gen::VarLensTableFocusImperialChanged:
        if (lens.LensTableFocusMeter.TableActive)
            focusMarkers.recomputeFromAbsolute();
        return;
    case gen::VarLensTableIrisChanged:
        lensTableChanged(true);
        return;
    case gen::VarLensTableZoomChanged:
        lensTableChanged(false);
        return;
    case gen::VarManualTStopIncrementChanged:
        if (gui.ManualTStopIncrement) {
            stepManualTStop(1000.0f);
            clearRequest(gui.ManualTStopIncrement, gen::VarManualTStopIncrementChanged);
        }
        return;
    case gen::VarManualTStopDecrementChanged:
        if (gui.ManualTStopDecrement) {
            stepManualTStop(-1000.0f);
            clearRequest(gui.ManualTStopDecrement, gen::VarManualTStopDecrementChanged);
        }
        return;
    case gen::VarManualTStopEditStartChanged:
        if (gui.ManualTStopEditStart) {
            // The edit starts from the confirmed stop, or from 4000 when there is none. The step
            // of 0 leaves the value alone and only publishes its text and the two step flags.
            manualTStopEdit = gui.ManualTStop > 0 ? gui.ManualTStop : 4000.0f;
            stepManualTStop(0.0f);
            clearRequest(gui.ManualTStopEditStart, gen::VarManualTStopEditStartChanged);
        }
        return;
    case gen::VarManualTStopEditConfirmChanged:
        if (gui.ManualTStopEditConfirm)
            confirmManualTStop();
        return;
    case gen::VarLensTableFocusMeterRawChanged:
        intakeRawTable(lens.LensTableFocusMeterRaw, lens.LensTableFocusMeterRawSize, sizeof lens.LensTableFocusMeterRaw,
                       lens.LensTableFocusMeter, gen::VarLensTableFocusMeterChanged, FocusMetric);
        return;
    case gen::VarLensTableFocusImperialRawChanged:
        intakeRawTable(lens.LensTableFocusImperialRaw, lens.LensTableFocusImperialRawSize,
                       sizeof lens.LensTableFocusImperialRaw, lens.LensTableFocusImperial,
                       gen::VarLensTableFocusImperialChanged, FocusImperial);
        return;
    case gen::VarLensTableIrisRawChanged:
        intakeRawTable(lens.LensTableIrisRaw, lens.LensTableIrisRawSize, sizeof lens.LensTableIrisRaw,
                       lens.LensTableIris, gen::VarLensTableIrisChanged, Iris);
        return;
    case gen::VarLensTableZoomRawChanged:
        intakeRawTable(lens.LensTableZoomRaw, lens.LensTableZoomRawSize, sizeof lens.LensTableZoomRaw,
                       lens.LensTableZoom, gen::VarLensTableZoomChanged, Zoom);
        return;
    case gen::VarLensTableDescriptionRawChanged:
        intakeRawDescription();
        return;
    case gen::VarFileBrowserGuiFunctionChanged:
        // A function meant for another browser type is left in place, neither applied nor reset.
        if (gui.FileBrowserType != gen::FileBrowserType::LensFiles)
            return;
        applyFileBrowserGuiFunction(gui.FileBrowserGuiFunction);
        // Resetting posts the same event again; that second pass finds NoFunction and posts
        // nothing more.
        if (gui.FileBrowserGuiFunction != gen::FileBrowserGuiFunction::NoFunction) {
            gui.FileBrowserGuiFunction = gen::FileBrowserGuiFunction::NoFunction;
            post(gen::VarFileBrowserGuiFunctionChanged, 0, 0);
        }
        return;
    default:
        break;
    }
    // An edit's prepare empties the lens identity; the lens in use is the one to edit when the
    // name to activate already names it (then no activation follows to fill it again).
    const bool editPrepared = record.id == gen::VarLensProgrammingPrepareChanged && programming.LensProgrammingPrepare
        && programming.LensEditingActive;
    // The first handler to return true ends the chain, so the order here decides who gets a record
    // that more than one could take.
    if (handleMarkerEvent(record) || lensProgramming.handleEvent(record) || genericTable.handleEvent(record)) {
        if (editPrepared && !lensInUse.empty() && lensInUse == sharedtext::read(lens.ActivateLensFileName)
            && lens.LensTableDescription.TableActive)
            fillProgrammingFromLens();
        return;
    }
    if (!browserHandled)
        LOG(Warn, "Unhandled event %s", eventName(record));
}

// Starts or renews the manual table of an axis. With none in use, it only posts the table's event,
// and lensTableChanged does the rest. With one in use, the table is cleared and its event posted,
// unless a requested table is still outstanding, which must not be disturbed.
void OpticsKeeper::sliderOrForcePadAssigned(bool iris)
{
    bool& inUse = iris ? manualIrisTableInUse : manualZoomTableInUse;
    const bool requested = iris ? manualIrisTableRequested : manualZoomTableRequested;
    gen::LensTable& table = iris ? lens.LensTableIris : lens.LensTableZoom;
    gen::Motor& motor = iris ? motors.IrisMotor : motors.ZoomMotor;
    const uint32_t event = iris ? gen::VarLensTableIrisChanged : gen::VarLensTableZoomChanged;
    const bool manual = iris ? persistent.SliderAssignment == gen::Axis::ManualTStop
                             : persistent.ForcePadAssignment == gen::Axis::ManualFocalLength;
    if (inUse) {
        if (!requested) {
            GenericTable::clearLensTable(table);
            motor.RealLowerLimit = 0.0f;
            motor.RealUpperLimit = 0.0f;
            post(int(event), 0, 0);
        }
    } else if (manual) {
        post(int(event), 0, 0);
    }
}

// Tells a generated table from a lens's own by the order of events. No active table on a manual
// axis: requested and inUse become true and a generic table is asked for. The next active table is
// taken as the answer: requested goes false, inUse stays true. A further active table, which
// nobody requested, is taken as the lens's own and ends inUse.
void OpticsKeeper::lensTableChanged(bool iris)
{
    bool& requested = iris ? manualIrisTableRequested : manualZoomTableRequested;
    bool& inUse = iris ? manualIrisTableInUse : manualZoomTableInUse;
    const gen::LensTable& table = iris ? lens.LensTableIris : lens.LensTableZoom;
    gen::Motor& motor = iris ? motors.IrisMotor : motors.ZoomMotor;
    const bool manual = iris ? persistent.SliderAssignment == gen::Axis::ManualTStop
                             : persistent.ForcePadAssignment == gen::Axis::ManualFocalLength;
    if (table.TableActive) {
        if (requested)
            requested = false;
        else
            inUse = false;
        (iris ? irisMarkers : zoomMarkers).recomputeFromAbsolute();
    } else if (manual) {
        requested = true;
        inUse = true;
        // The motor's limits for the manual axis are in place before the request for the table
        // goes out.
        motor.RealLowerLimit = iris ? 1000.0f : 5.0f;
        motor.RealUpperLimit = iris ? 11000.0f : 1000.0f;
        setAndPost(lens.GenerateGenericScales, changed(gen::VarGenerateGenericScalesChanged), uint8_t(1));
    }
}

// The table of the display unit decides if it is active; otherwise the camera's unit picks one,
// active or not. With the display in feet, no active feet table and a camera in metres, the metre
// table's inversion is shown.
void OpticsKeeper::focusTableInverted()
{
    const gen::LensTable* table = nullptr;
    if (persistent.DisplayUnit == gen::DisplayUnit::Meter && lens.LensTableFocusMeter.TableActive)
        table = &lens.LensTableFocusMeter;
    else if (persistent.DisplayUnit == gen::DisplayUnit::Feet && lens.LensTableFocusImperial.TableActive)
        table = &lens.LensTableFocusImperial;
    else
        table = camera.CamUnit != gen::LenUnit::Meter ? &lens.LensTableFocusImperial : &lens.LensTableFocusMeter;
    setAndPost(gui.FocusTableInverted_GuiLocal, changed(gen::VarFocusTableInverted_GuiLocalChanged),
               uint8_t(inverted(persistent.FocusTableInverted, *table)));
}

void OpticsKeeper::intakeRawTable(const uint8_t* raw, int32_t size, size_t capacity, gen::LensTable& target,
                                  uint32_t event, int kind)
{
    // A negative size must become 0 before the cast: as size_t, -1 would be huge and be cut to the
    // full capacity. Check and conversion both work on the private copy, so a later write to the
    // shared buffer cannot come between them.
    const size_t length = std::min(size_t(std::max(size, 0)), capacity);
    const std::vector<uint8_t> copy(raw, raw + length);
    if (programming.LensEditingActive)
        return;
    // A table refused keeps the one in use.
    if (length > 0) {
        // An empty log text means the table was accepted.
        if (const Refusal refusal = tableRefusal(copy, kind); !refusal.log.empty()) {
            showRefusal(refusal, true);
            return;
        }
    }
    // The whole table is zeroed first, so no entry of the previous one survives a shorter record.
    // A record of length 0 stops there and thereby removes the table.
    static const gen::LensTable empty {};
    target = empty;
    if (length > 0) {
        convertScaleRecord(copy, target, event, kind);
        const uint32_t invertedEvent = kind == Iris ? gen::VarIrisTableInvertedChanged
                                       : kind == Zoom ? gen::VarZoomTableInvertedChanged
                                                      : gen::VarFocusTableInvertedChanged;
        // The displayed inversion depends on the table's own flag as well as the user's, so it is
        // worked out again for the new table.
        post(int(invertedEvent), 0, 0);
    }
    if (kind == FocusMetric || kind == FocusImperial)
        updateFocusScaleMagnification();
}

// Unlike the tables, a description is also taken in while a lens is being edited. The old identity
// is zeroed first; with a size of 0 it stays blank and TableActive is 0.
void OpticsKeeper::intakeRawDescription()
{
    const size_t length = std::min(size_t(std::max(lens.LensTableDescriptionRawSize, 0)),
                                   sizeof lens.LensTableDescriptionRaw);
    const std::vector<uint8_t> copy(lens.LensTableDescriptionRaw, lens.LensTableDescriptionRaw + length);
    std::memset(&lens.LensTableDescription, 0, sizeof lens.LensTableDescription);
    if (length > 0)
        processDescription(copy);
}

void OpticsKeeper::stepManualTStop(float delta)
{
    // A camera that reports no precision counts in whole stops.
    const int precision = camera.CamTStopPrecision > 0 ? camera.CamTStopPrecision : 1;
    // The value stays a float so that fractions of a stop add up: with precision 3, a step from
    // 4000 gives about 4333.3, and only the text is made from the truncated 4333.
    manualTStopEdit += delta / float(precision);
    const std::string text = Calculations::formatIrisValue(int(manualTStopEdit), precision, true);
    setAndPost(gui.ManualTStopEditString, changed(gen::VarManualTStopEditStringChanged), text.c_str());
    // The flags tell the display whether another step is possible: at 12000 no further increment,
    // at 1000 no further decrement.
    setAndPost(gui.ManualTStopIncrementPossible, changed(gen::VarManualTStopIncrementPossibleChanged),
               uint8_t(manualTStopEdit < 12000.0f));
    setAndPost(gui.ManualTStopDecrementPossible, changed(gen::VarManualTStopDecrementPossibleChanged),
               uint8_t(manualTStopEdit > 1000.0f));
}

void OpticsKeeper::confirmManualTStop()
{
    const int precision = camera.CamTStopPrecision > 0 ? camera.CamTStopPrecision : 1;
    setAndPost(gui.ManualTStop, changed(gen::VarManualTStopChanged), manualTStopEdit);
    const char* stopText = "";
    int remainder = 0;
    // One call gives the complete text and, through the two pointers, the full stop and the
    // remainder that are published separately.
    const std::string text = Calculations::formatIrisValue(int(manualTStopEdit), precision, true, &stopText, &remainder);
    setAndPost(gui.ManualTStopString, changed(gen::VarManualTStopStringChanged), text.c_str());
    setAndPost(gui.ManualTStopFull, changed(gen::VarManualTStopFullChanged), stopText ? stopText : "");
    setAndPost(gui.ManualTStopPart, changed(gen::VarManualTStopPartChanged), int32_t(remainder));
    // Ends the edit; the next one starts from the confirmed value in gui.ManualTStop.
    manualTStopEdit = 0.0f;
    clearRequest(gui.ManualTStopEditConfirm, gen::VarManualTStopEditConfirmChanged);
}

// The feet table's divider as its record or its programming says it; a table that does not say
// it is an earlier unit's, whose lower bound 105 / divider tells it. 0 without a lower bound.
int OpticsKeeper::feetTableDivider() const
{
    const gen::LensTable& feet = lens.LensTableFocusImperial;
    // Also guards the division below, which is in whole numbers: a lower bound of 52 gives 105 /
    // 52 = 2.
    if (feet.LensTableLowerBound == 0)
        return 0;
    const int known = lensProgramming.dividers().of(feet);
    return known != TableDividers::fromMotorRange ? known : 105 / feet.LensTableLowerBound;
}

// Derives the focus scale's magnification from the encoder span of the metre table, else the feet
// table, else 12000 for an MVRLens without either. A span of 6000 gives 6000 / 1500 = 4 with a
// maximum of 8.
void OpticsKeeper::updateFocusScaleMagnification()
{
    const gen::LensTable& metre = lens.LensTableFocusMeter;
    const gen::LensTable& feet = lens.LensTableFocusImperial;
    const bool mvrLens = camera.CamLensType == gen::LensType::MVRLens;
    float value = 0.0f;
    if (metre.TableActive || feet.TableActive || mvrLens) {
        float span = metre.TableActive ? float(metre.LensTableUpperBound - metre.LensTableLowerBound)
                     : feet.TableActive ? float(feet.LensTableUpperBound - feet.LensTableLowerBound)
                                        : 12000.0f;
        // A divider of 2 leaves the span as it is, and 1 halves it. Without a lower bound in the
        // feet table the divider is 0, so the value becomes 0 and the defaults below apply.
        if (mvrLens)
            span = float(feetTableDivider()) * span * 0.5f;
        value = span / 1500.0f;
    }
    // 0 stands for "nothing to derive from" and gives 8 with a maximum of 16, the same pair as an
    // undivided span of 12000.
    const float maximum = value == 0.0f ? 16.0f : 2.0f * value;
    if (value == 0.0f)
        value = 8.0f;
    setAndPost(gui.FocusScaleMagnificationMax, changed(gen::VarFocusScaleMagnificationMaxChanged), maximum);
    setAndPost(gui.FocusScaleMagnificationValue, changed(gen::VarFocusScaleMagnificationValueChanged), value);
    setAndPost(gui.FocusScaleMagnificationDefault, changed(gen::VarFocusScaleMagnificationDefaultChanged), value);
}
