/*
 * Drives the lens wizard by events: handleEvent takes a variable's change, acts on the members and
 * the shared memory blocks, and resets the request flags it served. m_axis picks which of the
 * three axis programmers gets the point and value commands. A run goes from saving the input
 * assignments, through clearing the tables unless a loaded lens is edited, to programming axis by
 * axis, naming, saving and putting the inputs back. The tables stay in the lens block throughout;
 * m_loaded, m_file and m_description remember what a loaded file said, so that save can write an
 * edit into that file's own bytes.
 */
#include "LensProgramming.h"

#include "AtomicFile.h"
#include "ConfinedPath.h"
#include "FailureText.h"
#include "Host.h"
#include "LensTableFile.h"
#include "LensTableRecordEncoder.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

using programming::store;
using programming::storeText;

namespace {

// A run of full stops is looked for among the first 14 of the series.
constexpr const int (&fullStops)[15] = IrisProgramming::fullStops;
constexpr int searchedStops = 14;

constexpr int lineEngraved = 1;
// Caps the size a table states before it is used to index the value list.
constexpr int maxEntries = 256;

// The closed mark is told by its engraved text, not by its value, so the iris walk tests for it
// before comparing numbers.
bool isClosed(const gen::ScaleValues& entry)
{
    return sharedtext::read(entry.PrimaryEngravedValueAsString) == "CL";
}

// The comparison is exact: a value between two full stops gives -1, as does one beyond the
// searched part of the series.
int seriesPosition(float value)
{
    for (int s = 0; s < searchedStops; ++s) {
        if (float(fullStops[s]) == value)
            return s;
    }
    return -1;
}

// Millimetres of the FocalLength rows.
constexpr int focalLengthRows[] = { 0,  1,  8,  10, 12, 14, 15, 16,  18,  20,  21,  24,  25,  27,  28,  29,  30,  32,
                                    35, 40, 45, 47, 50, 58, 65, 75, 85, 95, 100, 125, 135, 150, 180, 200, 280, 300 };

constexpr const char* stateText(bool on)
{
    return on ? "on" : "off";
}

// Resets a request flag together with its event. The handler of such an event acts on a non-zero
// flag, so the event of the reset itself starts nothing.
void clearFlag(uint8_t& flag, uint32_t event)
{
    store(flag, event, 0);
}

// The serial number as a decimal integer (blanks, a sign, the digits up to the first other
// character); false without digits or beyond int.
bool parseSerial(const std::string& text, long& value)
{
    // strtol leaves errno alone on success, so it is zeroed first; otherwise an older ERANGE would
    // refuse a good number. "123R" gives 123, "R123" leaves end at begin and fails. 3000000000
    // fails by the int bounds where long has 64 bits and by ERANGE where it has 32.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtol(begin, &end, 10);
    return end != begin && errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
}

// Ids of the text table: why a save writes nothing.
constexpr unsigned noName = 540;
constexpr unsigned noFileName = 541; // "%0": the name
constexpr unsigned noScale = 542;
constexpr unsigned focusOutOfOrder = 543;
constexpr unsigned irisOutOfOrder = 544;
constexpr unsigned zoomOutOfOrder = 545;
constexpr unsigned notWritten = 546; // "%0": the name

// Replaces the last occurrence and leaves earlier ones: "50 A 50" with "50" changed to "85"
// becomes "50 A 85". A text that does not occur changes nothing.
void replaceLast(std::string& text, const std::string& what, const std::string& with)
{
    // rfind of an empty string matches at the end of the text, so without this return the
    // replacement would be appended.
    if (what.empty())
        return;
    if (const size_t at = text.rfind(what); at != std::string::npos)
        text.replace(at, what.size(), with);
}

// The value-initialized table is static, so one empty copy serves every call.
void clearTable(gen::LensTable& table, uint32_t event)
{
    static const gen::LensTable empty {};
    setAndPost(table, Notify { event, 0, 0 }, empty);
}

} // namespace

// The references bind to members of m_blocks, which therefore has to be declared before them in
// the class, and m_persistent before the saved values. Those start as the present assignments and
// locks, so an endProgramming without an earlier saveInputs puts back what was set at
// construction.
LensProgramming::LensProgramming(const gen::BlockSet& blocks, RandomSource random)
    : m_blocks(blocks)
    , m_lens(m_blocks.lens)
    , m_persistent(m_blocks.persistent)
    , m_gui(m_blocks.gui)
    , m_vars(m_blocks.programming)
    , m_lensState(blocks)
    , m_rings(blocks, m_lensState)
    , m_random(std::move(random))
    , focus(m_blocks)
    , iris(m_blocks)
    , zoom(m_blocks)
    , m_savedKnob(m_persistent.KnobAssignment)
    , m_savedSlider(m_persistent.SliderAssignment)
    , m_savedForcePad(m_persistent.ForcePadAssignment)
    , m_savedKnobLock(m_persistent.KnobLock)
    , m_savedSliderLock(m_persistent.SliderLock)
    , m_savedForcePadLock(m_persistent.ForcePadLock)
{
    // An empty std::function counts as no source. srand seeds the generator of the whole process,
    // not one of this object.
    if (!m_random) {
        std::srand(unsigned(std::time(nullptr)));
        m_random = [] { return std::rand(); };
    }
}

// Request flags are served first and reset afterwards, also when no axis is active and the request
// had no effect. An id outside the switch returns false, which leaves the event to others.
bool LensProgramming::handleEvent(const Notify& record)
{
    switch (record.id) {
    case gen::VarFocusMotorChanged:
        // A motor's move counts only while its own axis is being programmed; for another axis the
        // event is taken and ignored.
        if (m_axis == gen::SteeringAxis::Focus) {
            focus.limitValueToNeighbours();
            focus.checkPointDistance();
            focus.interpolateValueAtPosition();
        }
        return true;
    case gen::VarIrisMotorChanged:
        // Unlike focus and zoom, the iris takes its value straight from the position, with no
        // limiting to neighbours and no interpolation.
        if (m_axis == gen::SteeringAxis::Iris) {
            iris.updateValueFromPosition();
            iris.checkPointDistance();
        }
        return true;
    case gen::VarZoomMotorChanged:
        if (m_axis == gen::SteeringAxis::Zoom) {
            zoom.limitValueToNeighbours();
            zoom.checkPointDistance();
            zoom.interpolateValueAtPosition();
        }
        return true;
    case gen::VarLensProgrammingFocalLengthChanged: {
        // The cast turns a negative row into a huge one, so a single comparison refuses both ends.
        // Row 22 gives 50 mm; row 36 and beyond give 0, which focalLengthText treats as no fixed
        // focal length.
        const uint32_t row = uint32_t(m_vars.LensProgrammingFocalLength);
        m_focalLength = row < std::size(focalLengthRows) ? focalLengthRows[row] : 0;
        return true;
    }
    case gen::VarLensProgrammingFocalLength_LocalChanged:
        // Writes the same member as the row selection above, without a table: whichever of the two
        // events is handled last decides the focal length.
        m_focalLength = m_vars.LensProgrammingFocalLength_Local;
        return true;
    case gen::VarLensProgrammingSerialNumberChanged:
        checkSerialNumber();
        return true;
    case gen::VarLensProgrammingSerialNumberSetRandomChanged:
        if (m_vars.LensProgrammingSerialNumberSetRandom)
            randomSerialNumber();
        return true;
    case gen::VarLensProgrammingPrepareChanged:
        if (m_vars.LensProgrammingPrepare)
            prepare();
        return true;
    case gen::VarLensProgrammingActiveChanged:
        // Programming and editing have separate flags but share endProgramming. Running it for
        // both is harmless to the inputs, because it puts back the same saved values and does not
        // change them.
        if (m_vars.LensProgrammingActive)
            beginProgramming();
        else
            endProgramming();
        return true;
    case gen::VarLensProgrammingSetButtonPressedChanged:
        if (m_vars.LensProgrammingSetButtonPressed) {
            if (ScaleProgramming* programmer = active())
                programmer->setPoint();
            clearFlag(m_vars.LensProgrammingSetButtonPressed, gen::VarLensProgrammingSetButtonPressedChanged);
        }
        return true;
    case gen::VarLensProgrammingFinishButtonPressedChanged:
        if (m_vars.LensProgrammingFinishButtonPressed) {
            finishAxis();
            clearFlag(m_vars.LensProgrammingFinishButtonPressed, gen::VarLensProgrammingFinishButtonPressedChanged);
        }
        return true;
    case gen::VarLensProgrammingDeleteButtonPressedChanged:
        if (m_vars.LensProgrammingDeleteButtonPressed) {
            deletePoint();
            clearFlag(m_vars.LensProgrammingDeleteButtonPressed, gen::VarLensProgrammingDeleteButtonPressedChanged);
        }
        return true;
    case gen::VarLensProgrammingActiveAxisChanged:
        selectAxis(m_vars.LensProgrammingActiveAxis);
        return true;
    case gen::VarLensProgrammingIncrementChanged:
    case gen::VarLensProgrammingDecrementChanged: {
        // Both directions share this body: the event id gives the direction, the flag to test and
        // the event to reset it with.
        const bool down = record.id == gen::VarLensProgrammingDecrementChanged;
        uint8_t& flag = down ? m_vars.LensProgrammingDecrement : m_vars.LensProgrammingIncrement;
        if (flag) {
            if (ScaleProgramming* programmer = active())
                programmer->changeValue(down);
            clearFlag(flag, record.id);
        }
        return true;
    }
    case gen::VarLensEditingActiveChanged:
        // Editing only saves the inputs here. The programming roles are assigned by
        // beginProgramming, which also sees this flag and then keeps the loaded tables.
        if (m_vars.LensEditingActive)
            saveInputs();
        else
            endProgramming();
        return true;
    case gen::VarLensEditingUpdatePointBlancNumericChanged:
        if (m_vars.LensEditingUpdatePointBlancNumeric) {
            if (ScaleProgramming* programmer = active())
                programmer->updatePointMarks();
            clearFlag(m_vars.LensEditingUpdatePointBlancNumeric, gen::VarLensEditingUpdatePointBlancNumericChanged);
        }
        return true;
    case gen::VarLensEditingScaleOffsetChanged:
        // The offset is a lasting state, not a request, so zero is passed on as well and the
        // variable is not reset.
        if (ScaleProgramming* programmer = active())
            programmer->setScaleOffset(m_vars.LensEditingScaleOffset != 0);
        return true;
    case gen::VarLensEditingMoveStartChanged:
        // A move has two halves: the start picks the point nearest to the present position, the
        // stop moves that picked point. Snap below does both in one event.
        if (m_vars.LensEditingMoveStart) {
            if (ScaleProgramming* programmer = active())
                programmer->selectNearestPoint();
            clearFlag(m_vars.LensEditingMoveStart, gen::VarLensEditingMoveStartChanged);
        }
        return true;
    case gen::VarLensEditingMoveStopChanged:
        if (m_vars.LensEditingMoveStop) {
            if (ScaleProgramming* programmer = active())
                programmer->moveSelectedPoint();
            clearFlag(m_vars.LensEditingMoveStop, gen::VarLensEditingMoveStopChanged);
        }
        return true;
    case gen::VarLensEditingSnapChanged:
        if (m_vars.LensEditingSnap) {
            if (ScaleProgramming* programmer = active()) {
                programmer->selectNearestPoint();
                programmer->moveSelectedPoint();
            }
            clearFlag(m_vars.LensEditingSnap, gen::VarLensEditingSnapChanged);
        }
        return true;
    case gen::VarLensFileAcceptSaveFileNameChanged:
        if (m_lens.LensFileAcceptSaveFileName) {
            // The first attempt refuses to replace an existing file and raises FileAlreadyExists
            // instead; the overwrite event below saves again without that check.
            save(false);
            clearFlag(m_lens.LensFileAcceptSaveFileName, gen::VarLensFileAcceptSaveFileNameChanged);
        }
        return true;
    case gen::VarLensFileOverwriteFileChanged:
        if (m_lens.LensFileOverwriteFile) {
            save(true);
            clearFlag(m_lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
        }
        return true;
    default:
        return false;
    }
}

ScaleProgramming* LensProgramming::active()
{
    switch (m_axis) {
    case gen::SteeringAxis::Focus:
        return &focus;
    case gen::SteeringAxis::Iris:
        return &iris;
    case gen::SteeringAxis::Zoom:
        return &zoom;
    default:
        return nullptr;
    }
}

void LensProgramming::forgetLens()
{
    m_lensName.clear();
    m_focalLengthText.clear();
    m_focalLength = 0;
    zoom.clearRangeTexts();
}

// Puts the wizard's variables back to their defaults for a new lens. The tables are not touched
// here; beginProgramming clears them.
void LensProgramming::prepare()
{
    forgetLens();
    store(m_vars.LensProgrammingBrand, gen::VarLensProgrammingBrandChanged, gen::LensBrand::KOVA);
    storeText(m_vars.LensProgrammingType, gen::VarLensProgrammingTypeChanged, "");
    storeText(m_vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged, "");
    store(m_vars.LensProgrammingUnit, gen::VarLensProgrammingUnitChanged, gen::LenUnit::Meter);
    storeText(m_vars.LensProgrammingBrandTemp_Local, gen::VarLensProgrammingBrandTemp_LocalChanged, "");
    store(m_vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, 1);
    store(m_vars.LensProgrammingFocalLength, gen::VarLensProgrammingFocalLengthChanged, gen::FocalLength(0));
    store(m_vars.LensProgrammingFocalLength_Local, gen::VarLensProgrammingFocalLength_LocalChanged, 0);
    // m_axis is not changed here but in selectAxis, when the event of this variable is handled.
    store(m_vars.LensProgrammingActiveAxis, gen::VarLensProgrammingActiveAxisChanged, gen::SteeringAxis::None);
    clearFlag(m_vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
}

// Takes the snapshot endProgramming restores. It copies whatever is assigned at the moment, so it
// has to run before assignProgrammingInputs, or the programming roles would be saved as the user's
// own.
void LensProgramming::saveInputs()
{
    m_savedKnob = m_persistent.KnobAssignment;
    m_savedSlider = m_persistent.SliderAssignment;
    m_savedForcePad = m_persistent.ForcePadAssignment;
    m_savedKnobLock = m_persistent.KnobLock;
    m_savedSliderLock = m_persistent.SliderLock;
    m_savedForcePadLock = m_persistent.ForcePadLock;
    // The settings manager keeps the programming roles meanwhile: after a crash these are the
    // assignments to put back by hand.
    LOG(LogAll, "Inputs saved for lens programming: knob %s (lock %s), slider %s (lock %s), force pad %s (lock %s)",
        gen::enumText(m_savedKnob), stateText(m_savedKnobLock), gen::enumText(m_savedSlider),
        stateText(m_savedSliderLock), gen::enumText(m_savedForcePad), stateText(m_savedForcePadLock));
}

// These are the same three roles leaveAxis gives back between axes; the locks are released so that
// the inputs can move their axes.
void LensProgramming::assignProgrammingInputs()
{
    store(m_persistent.KnobAssignment, gen::VarKnobAssignmentChanged, gen::Axis::Focus);
    store(m_persistent.SliderAssignment, gen::VarSliderAssignmentChanged, gen::Axis::Iris);
    store(m_persistent.ForcePadAssignment, gen::VarForcePadAssignmentChanged, gen::Axis::Zoom);
    store(m_persistent.KnobLock, gen::VarKnobLockChanged, 0);
    store(m_persistent.SliderLock, gen::VarSliderLockChanged, 0);
    store(m_persistent.ForcePadLock, gen::VarForcePadLockChanged, 0);
}

void LensProgramming::zeroRawImages(bool ending)
{
    struct Raw {
        uint8_t* bytes;
        size_t size;
        uint32_t event;
        int32_t* sizeWord;
        uint32_t sizeEvent;
    };
    // The sizes are taken here with sizeof, while the members are still arrays; through the
    // pointer in Raw it would give the size of a pointer. The description has no size variable,
    // and its null sizeWord is what the loop tells it by.
    const Raw raws[] = {
        { m_lens.LensTableFocusMeterRaw, sizeof m_lens.LensTableFocusMeterRaw, gen::VarLensTableFocusMeterRawChanged,
          &m_lens.LensTableFocusMeterRawSize, gen::VarLensTableFocusMeterRawSizeChanged },
        { m_lens.LensTableFocusImperialRaw, sizeof m_lens.LensTableFocusImperialRaw,
          gen::VarLensTableFocusImperialRawChanged, &m_lens.LensTableFocusImperialRawSize,
          gen::VarLensTableFocusImperialRawSizeChanged },
        { m_lens.LensTableIrisRaw, sizeof m_lens.LensTableIrisRaw, gen::VarLensTableIrisRawChanged,
          &m_lens.LensTableIrisRawSize, gen::VarLensTableIrisRawSizeChanged },
        { m_lens.LensTableZoomRaw, sizeof m_lens.LensTableZoomRaw, gen::VarLensTableZoomRawChanged,
          &m_lens.LensTableZoomRawSize, gen::VarLensTableZoomRawSizeChanged },
        { m_lens.LensTableDescriptionRaw, sizeof m_lens.LensTableDescriptionRaw,
          gen::VarLensTableDescriptionRawChanged, nullptr, 0 },
    };
    for (const Raw& raw : raws) {
        // Programming begins with the four tables and their sizes; the end zeroes all five.
        if (!raw.sizeWord && !ending)
            continue;
        // The bytes are zeroed before their event is posted, so a receiver that reads the block
        // finds the empty image. The size words are reset at the beginning of programming, not at
        // its end.
        std::memset(raw.bytes, 0, raw.size);
        if (raw.sizeWord && !ending)
            store(*raw.sizeWord, raw.sizeEvent, 0);
        post(int(raw.event), 0, 0);
    }
}

// Saving comes before assigning, since assigning overwrites the values to be saved.
void LensProgramming::beginProgramming()
{
    saveInputs();
    assignProgrammingInputs();
    m_rings.clearRing();
    // An edit stops here: clearing the tables would throw away the loaded lens together with
    // m_loaded and m_file, which save needs to write into the file's own bytes.
    if (m_vars.LensEditingActive)
        return;
    clearLensTables();
    zeroRawImages(false);
    store(m_gui.FocusTableInverted_GuiLocal, gen::VarFocusTableInverted_GuiLocalChanged, 0);
    store(m_gui.IrisTableInverted_GuiLocal, gen::VarIrisTableInverted_GuiLocalChanged, 0);
    store(m_gui.ZoomTableInverted_GuiLocal, gen::VarZoomTableInverted_GuiLocalChanged, 0);
}

// Forgets the loaded file and the tables and gives the inputs back their saved assignments and
// locks. Slider reversal and zoom inversion are switched off, not restored. m_axis stays as it is,
// as it follows its own variable.
void LensProgramming::endProgramming()
{
    forgetLens();
    storeText(m_lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
    store(m_lens.LoadLensFileSize, gen::VarLoadLensFileSizeChanged, 0);
    storeText(m_lens.LoadLensFileName, gen::VarLoadLensFileNameChanged, "");
    storeText(m_lens.LensFileSave, gen::VarLensFileSaveChanged, "");
    std::memset(m_lens.LoadLensFile, 0, sizeof m_lens.LoadLensFile);
    post(gen::VarLoadLensFileChanged, 0, 0);
    clearLensTables();
    zeroRawImages(true);
    store(m_lens.LensFileInvalidMark, gen::VarLensFileInvalidMarkChanged, 0);
    store(m_persistent.SliderAssignment, gen::VarSliderAssignmentChanged, m_savedSlider);
    store(m_persistent.ForcePadAssignment, gen::VarForcePadAssignmentChanged, m_savedForcePad);
    store(m_persistent.KnobAssignment, gen::VarKnobAssignmentChanged, m_savedKnob);
    store(m_persistent.KnobLock, gen::VarKnobLockChanged, m_savedKnobLock);
    store(m_persistent.SliderLock, gen::VarSliderLockChanged, m_savedSliderLock);
    store(m_persistent.ForcePadLock, gen::VarForcePadLockChanged, m_savedForcePadLock);
    store(m_persistent.SliderReverse, gen::VarSliderReverseChanged, 0);
    store(m_persistent.ZoomTableInverted, gen::VarZoomTableInvertedChanged, 0);
}

// Brings the inputs and the three programmers back to a neutral state between axes. All three are
// reset, not just the one being left, so a new axis must be started after this and not before.
void LensProgramming::leaveAxis()
{
    // Outside programming the assignments are the user's and stay. Within it, an input that is Off
    // stays Off; the others return to their programming role.
    if (m_vars.LensProgrammingActive) {
        if (m_persistent.SliderAssignment != gen::Axis::Off)
            store(m_persistent.SliderAssignment, gen::VarSliderAssignmentChanged, gen::Axis::Iris);
        if (m_persistent.ForcePadAssignment != gen::Axis::Off)
            store(m_persistent.ForcePadAssignment, gen::VarForcePadAssignmentChanged, gen::Axis::Zoom);
        if (m_persistent.KnobAssignment != gen::Axis::Off)
            store(m_persistent.KnobAssignment, gen::VarKnobAssignmentChanged, gen::Axis::Focus);
    }
    store(m_persistent.SliderReverse, gen::VarSliderReverseChanged, 0);
    store(m_persistent.ZoomTableInverted, gen::VarZoomTableInvertedChanged, 0);
    focus.resetAxis();
    iris.resetAxis();
    zoom.resetAxis();
}

void LensProgramming::selectAxis(gen::SteeringAxis axis)
{
    // Read before m_axis changes, because active() depends on it.
    const ScaleProgramming* previous = active();
    m_axis = axis;
    // Set before startAxis below, so that whatever the programmer decides for its own axis comes
    // last and stands.
    store(m_vars.LensProgrammingIncrementPossible, gen::VarLensProgrammingIncrementPossibleChanged, 1);
    store(m_vars.LensProgrammingDecrementPossible, gen::VarLensProgrammingDecrementPossibleChanged, 1);
    store(m_vars.LensProgrammingValueVisible, gen::VarLensProgrammingValueVisibleChanged, 1);
    ScaleProgramming* programmer = active();
    // Going straight from one axis to another leaves the first as going through None does.
    if (!programmer || (previous && previous != programmer))
        leaveAxis();
    // Choosing the same axis again skips leaveAxis but starts the axis anew. None, or an axis
    // without a programmer, starts nothing.
    if (programmer)
        programmer->startAxis();
    LOG(LogAll, "Lens Axis set to: %s", gen::enumText(axis));
}

// Finishing the zoom rebuilds the lens name, because the wide and tele ends in it come from the
// zoom programmer. Without an active axis nothing happens.
void LensProgramming::finishAxis()
{
    ScaleProgramming* programmer = active();
    if (!programmer)
        return;
    programmer->finishAxis();
    if (m_axis == gen::SteeringAxis::Zoom)
        buildLensName(true);
}

// The invalid mark is cleared only when the programmer reports that a point was really deleted.
void LensProgramming::deletePoint()
{
    ScaleProgramming* programmer = active();
    if (programmer && programmer->deletePoint() && m_lens.LensFileInvalidMark)
        store(m_lens.LensFileInvalidMark, gen::VarLensFileInvalidMarkChanged, 0);
}

// Zero counts as invalid, just like text without leading digits; a negative number passes. The
// name is rebuilt from the text as typed, so "123R" is checked as 123 but appears as "123R".
void LensProgramming::checkSerialNumber()
{
    long value = 0;
    const bool valid = parseSerial(sharedtext::read(m_vars.LensProgrammingSerialNumber), value) && value != 0;
    store(m_vars.LensProgrammingSerialNumberValid, gen::VarLensProgrammingSerialNumberValidChanged, valid);
    if (valid)
        buildLensName(false);
}

// The remainder lies between -65533 and 65533, so the number runs from 1 to 65534 and cannot be
// the 0 that checkSerialNumber refuses. A source giving 70000 leaves 4466 and makes "4467R"; the
// trailing letter does not disturb the check, which stops at it.
void LensProgramming::randomSerialNumber()
{
    // Non-negative whatever the source gives.
    const long n = std::labs(long(m_random()) % 65534) + 1;
    storeText(m_vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged,
              std::to_string(n) + "R");
    clearFlag(m_vars.LensProgrammingSerialNumberSetRandom, gen::VarLensProgrammingSerialNumberSetRandomChanged);
}

// A fixed focal length wins over the zoom range: 50 gives "50". With 0, the ends "24" and "70"
// give "24-70", and if either end is missing the text is "ZOOM".
std::string LensProgramming::focalLengthText() const
{
    if (m_focalLength > 0)
        return std::to_string(m_focalLength);
    if (!zoom.wideText().empty() && !zoom.teleText().empty())
        return zoom.wideText() + "-" + zoom.teleText();
    return "ZOOM";
}

// A new lens gets its name put together from brand, type, focal length and serial number. An
// edited one keeps its file name, in which only the changed parts are replaced, so wording the
// user chose survives.
void LensProgramming::buildLensName(bool focalLengthOnly)
{
    const std::string serial = sharedtext::read(m_vars.LensProgrammingSerialNumber);
    if (!m_vars.LensEditingActive) {
        m_lensName = sharedtext::read(m_vars.LensProgrammingBrandTemp_Local) + " "
            + sharedtext::read(m_vars.LensProgrammingType) + " " + focalLengthText() + " " + serial;
    } else {
        std::string name = sharedtext::read(m_lens.ActivateLensFileName);
        // The serial number is replaced on both kinds of call, the focal length only when the flag
        // is set. The last occurrence is taken because the names built above end with the serial
        // number: "A B 50 50" with serial 50 changed to 77 becomes "A B 50 77".
        replaceLast(name, sharedtext::read(m_lens.LensTableDescription.SerialNumber), serial);
        if (focalLengthOnly)
            replaceLast(name, m_focalLengthText, focalLengthText());
        // Remembered as the text the next call with the flag set looks for. It is empty after
        // forgetLens, and replaceLast then leaves the name alone.
        m_focalLengthText = focalLengthText();
        // Cuts the extension, which save adds again: "A B 50 77.tab" becomes "A B 50 77".
        if (const size_t dot = name.rfind('.'); dot != std::string::npos)
            name.resize(dot);
        m_lensName = name;
    }
    // save takes the file name from this variable, while the encoder is given m_lensName.
    storeText(m_lens.LensFileSave, gen::VarLensFileSaveChanged, m_lensName);
}

// The checks run from name to contents, and the first that fails reports its reason and ends the
// attempt with nothing written. The result is false as well when the file exists and overwriting
// was not asked for, though that is no reported failure.
bool LensProgramming::save(bool overwrite)
{
    const std::string name = sharedtext::read(m_lens.LensFileSave);
    bool result = false;
    if (name.empty()) {
        LOG(Warn, "No lens file name: nothing saved");
        reportFailure(noName);
    } else if (!confined::isPlainName(name)) {
        LOG(Warn, "Lens file name \"%s\" is no plain file name: nothing saved", name.c_str());
        reportFailure(noFileName, name);
    } else if (!LensTableRecordEncoder::writesScale(m_lens, m_vars.LensProgrammingUnit)) {
        // A file of only the description would replace a good one and show as a success.
        LOG(Warn, "No scale of lens \"%s\" is programmed: nothing saved", name.c_str());
        reportFailure(noScale);
    } else if (const char* axis = LensTableRecordEncoder::tableOutOfOrder(m_lens, m_vars.LensProgrammingUnit)) {
        // Such a file would put every mark of that axis in the wrong place.
        LOG(Warn, "The %s table of lens \"%s\" is out of encoder order: nothing saved", axis, name.c_str());
        // As a string_view the axis is compared by its characters; comparing the bare pointer with
        // a literal would compare addresses. Anything but iris and zoom is reported as focus.
        const std::string_view which(axis);
        reportFailure(which == "iris" ? irisOutOfOrder : which == "zoom" ? zoomOutOfOrder : focusOutOfOrder);
    } else {
        // A name typed with its extension gets it once.
        const std::string folder = host::path(std::string(gen::paths::dataRoot) + gen::paths::lensFolder);
        std::string path = folder + withoutLensExtension(name) + gen::paths::lensTableExtension;
        // An edit under the edited file's name goes over that file, whatever case its extension has.
        if (const std::string edited = sharedtext::read(m_lens.ActivateLensFileName);
            m_vars.LensEditingActive && confined::isPlainName(edited) && withoutLensExtension(edited) != edited
            && withoutLensExtension(edited) == withoutLensExtension(name)) {
            // The error_code overload does not throw. If the edited file is gone or cannot be
            // examined, the path built from the name is kept.
            std::error_code missing;
            if (std::filesystem::is_regular_file(folder + edited, missing))
                path = folder + edited;
        }
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as an existing file. A status that cannot be read counts as not existing, and the write
        // then shows whether the place can be used.
        if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            store(m_blocks.deviceState.FileAlreadyExists, gen::VarFileAlreadyExistsChanged, 1);
        } else {
            store(m_blocks.deviceState.FileAlreadyExists, gen::VarFileAlreadyExistsChanged, 0);
            LOG(LogAll, "MVR Table generation started");
            LensTableRecordEncoder encoder(sharedtext::read(m_vars.LensProgrammingSerialNumber), m_focalLength,
                                           m_lensName, sharedtext::read(m_vars.LensProgrammingBrandTemp_Local),
                                           m_vars.LensProgrammingUnit);
            std::vector<uint8_t> bytes;
            // Both conditions are needed: without a remembered file there are no bytes to write
            // into, and outside editing a complete new file is encoded.
            if (m_file && m_vars.LensEditingActive) {
                // The edited file's own bytes with what changed: a save that changes nothing
                // changes no byte, whoever wrote the file.
                if (m_file->presentFlags() & LensTableFile::DescriptionPresent)
                    encoder.keepDescription(m_description);
                bytes = m_file->withRecords(encoder.encodeRecords(m_lens, m_loaded, &m_blocks.dividers));
            } else {
                bytes = encoder.encodeFile(m_lens, m_loaded, &m_blocks.dividers);
            }
            // The view is given its length, because a lens file is binary and a zero byte in it
            // must not end the data.
            result = writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!result) {
                LOG(Warn, "Could not write the lens file %s", path.c_str());
                reportFailure(notWritten, name);
            }
        }
    }
    // Stored on every path, so a success from an earlier save does not remain after a refused one.
    store(m_lens.LensFileSaveSuccessful, gen::VarLensFileSaveSuccessfulChanged, result);
    return result;
}

// The GUI shows a failed save as a failed command: the page waits only for a success.
void LensProgramming::reportFailure(unsigned text, const std::string& name)
{
    // Only the first %0 is replaced, and a text without one is shown as it is, so callers without
    // a name can leave it empty.
    std::string shown = failuretext::text(text, m_persistent.Language);
    if (const size_t at = shown.find("%0"); at != std::string::npos)
        shown.replace(at, 2, name);
    // The qualification is needed: inside this method the plain name would find the member itself.
    programming::reportFailure(m_gui, shown);
}

// Keeps what the encoder compares the table with at a save: its contents as loaded and the record
// they came from. The table's address is the key, so the table has to stay where it is in memory.
void LensProgramming::rememberLoaded(const gen::LensTable& table, std::span<const uint8_t> record)
{
    // An earlier entry for the same table goes first, which leaves one entry per table after a
    // reload.
    std::erase_if(m_loaded, [&](const LoadedTable& l) { return l.table == &table; });
    // Copied whole, padding too, so that an unchanged table compares equal byte for byte.
    auto copy = std::make_shared<gen::LensTable>();
    std::memcpy(static_cast<void*>(copy.get()), &table, sizeof table);
    m_loaded.push_back({ &table, std::move(copy), { record.begin(), record.end() } });
    m_blocks.dividers.set(table, TableDividers::ofRecord(record));
}

// Has to follow clearLensTables, which drops the remembered file. With an active zoom table the
// kept focal length is 0, the same value that makes focalLengthText use the zoom range.
void LensProgramming::rememberFile(const LensTableFile& file)
{
    m_file = file;
    // What the wizard's identity holds now is what the file said, as the encoder reads it.
    m_description = { file.description(), sharedtext::read(m_vars.LensProgrammingSerialNumber),
                      m_lens.LensTableZoom.TableActive ? 0 : m_lens.LensTableDescription.FocalLength,
                      sharedtext::read(m_vars.LensProgrammingBrandTemp_Local), uint32_t(m_vars.LensProgrammingUnit) };
}

// Drops the memory of the loaded file along with the tables: a later save would otherwise compare
// against, or write into, a lens that is no longer there.
void LensProgramming::clearLensTables()
{
    m_loaded.clear();
    m_blocks.dividers.clear();
    m_file.reset();
    clearTable(m_lens.LensTableFocusMeter, gen::VarLensTableFocusMeterChanged);
    clearTable(m_lens.LensTableFocusImperial, gen::VarLensTableFocusImperialChanged);
    clearTable(m_lens.LensTableIris, gen::VarLensTableIrisChanged);
    clearTable(m_lens.LensTableZoom, gen::VarLensTableZoomChanged);
    // The description is zeroed without an event, unlike the four tables above.
    std::memset(&m_lens.LensTableDescription, 0, sizeof m_lens.LensTableDescription);
    const uint8_t off = 0;
    setAndPost(m_persistent.FocusTableInverted, Notify { gen::VarFocusTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_persistent.IrisTableInverted, Notify { gen::VarIrisTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_persistent.ZoomTableInverted, Notify { gen::VarZoomTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_gui.FocusTableInverted_GuiLocal, Notify { gen::VarFocusTableInverted_GuiLocalChanged, 0, 0 }, off);
    setAndPost(m_gui.IrisTableInverted_GuiLocal, Notify { gen::VarIrisTableInverted_GuiLocalChanged, 0, 0 }, off);
    setAndPost(m_gui.ZoomTableInverted_GuiLocal, Notify { gen::VarZoomTableInverted_GuiLocalChanged, 0, 0 }, off);
}

void LensProgramming::addIrisThirdStops(gen::LensTable& table)
{
    const int count = std::min(table.LensTableValueListSize, maxEntries);
    // The first and last entries are bounds, so four entries are the least that hold two stops
    // with a gap between them.
    if (count < 4)
        return;
    const bool inverse = table.LensTableInverse;
    const int step = inverse ? -1 : 1;
    // The value entries between the bounds, walked from the widest stop.
    const int first = inverse ? count - 2 : 1;
    const int last = inverse ? 1 : count - 2;
    const auto inRange = [&](int i) { return inverse ? i >= last : i <= last; };

    // The widest stop of a lens may lie off the full-stop series, so the second entry gets a
    // chance to be the start. With at least four entries it is still inside the bounds.
    int start = first;
    int s = seriesPosition(table.LensTableValueList[start].EngravedValue);
    if (s < 0) {
        start += step;
        s = seriesPosition(table.LensTableValueList[start].EngravedValue);
    }
    if (s < 0)
        return;
    // From the start on, the marks have to follow the series without a gap: after position 3 come
    // 4 and 5. One mark that breaks it ends the method before anything is inserted, so such a
    // table stays unchanged. The closed mark ends the run without breaking it.
    for (int i = start; inRange(i) && s < searchedStops; i += step, ++s) {
        if (isClosed(table.LensTableValueList[i]))
            break;
        if (table.LensTableValueList[i].EngravedValue != float(fullStops[s]))
            return;
    }

    std::vector<std::pair<int, int>> pairs;
    // The encoder values of neighbouring stops are collected before anything is inserted, because
    // insertPoint shifts the entries and the indices would no longer fit. The stretch towards the
    // closed mark gets no thirds.
    for (int i = start; inRange(i + step); i += step) {
        if (isClosed(table.LensTableValueList[i + step]))
            break;
        pairs.emplace_back(table.LensTableValueList[i].EncoderValue, table.LensTableValueList[i + step].EncoderValue);
    }
    for (const auto& [a, b] : pairs) {
        // Stops at 3000 and 6000 get marks at 4000 and 5000. In an inverse table the walk runs
        // downwards, so from 6000 to 3000 the third is -1000 and the marks are 5000 and 4000. The
        // division drops the remainder: 1000 and 1500 give 1166 and 1332.
        const int third = (b - a) / 3;
        const int p1 = uint16_t(a + third);
        // The result is not needed: a full table simply takes no further marks.
        insertPoint(table, p1);
        insertPoint(table, p1 + third);
    }
}

bool LensProgramming::insertPoint(gen::LensTable& table, int p)
{
    const int count = std::clamp(table.LensTableValueListSize, 0, maxEntries);
    // The list grows to 255 entries at most, which keeps the slot written below under maxEntries.
    if (count >= 255)
        return false;
    int gap = count;
    // Moves the entries above p up by one, from the end, so that none is overwritten before it is
    // copied. With 100, 200, 300 and p 250, the 300 moves to index 3 and the mark goes to index 2.
    // An entry equal to p stays in front of the new one.
    while (gap > 0 && table.LensTableValueList[gap - 1].EncoderValue > p) {
        table.LensTableValueList[gap] = table.LensTableValueList[gap - 1];
        --gap;
    }
    gen::ScaleValues& point = table.LensTableValueList[gap];
    // The slot still holds the entry that was moved up; without emptying it the minor mark would
    // carry that entry's value and text.
    point = {};
    point.TableEntryFlags = lineEngraved;
    point.EncoderValue = p;
    table.LensTableValueListSize = count + 1;
    return true;
}
