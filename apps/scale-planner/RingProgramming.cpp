/*
 * Builds or edits a ring's scale, driven by change notifications for variables in shared memory.
 * handleEvent turns each into an action: reset and initTable prepare the point table, grab, set,
 * remove and the move methods change it, updateLiveValue works out the value under the knob and
 * the input mode that suits it, and store writes the ring file. The table is shared, while members
 * such as m_pending and m_editIndex carry a point from one event to the next. Points are kept in
 * order of encoder position, so neighbours in the table bound a section.
 */
#include "RingProgramming.h"

#include "ConfinedPath.h"
#include "FailureText.h"
#include "Host.h"
#include "Log.h"
#include "RingContent.h"
#include "RingHelper.h"
#include "RingRefusal.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int tableEntries = int(std::size(gen::MemScalePlanner {}.RingTableValueList));
// The grab list is used by fixed places, 0 and 2 for the ends and 1 for the point being placed or
// moved, so it needs at least three entries.
constexpr int grabEntries = int(std::size(gen::MemScalePlanner {}.RingGrabTableValueList));
// Encoder position of the knob value 1.0; point positions run from 0 to this.
constexpr int ringTravel = 65535;
constexpr int32_t pointFlags = 7;
// On a point it makes the section from that point to the next one linear; without it the section
// is logarithmic.
constexpr int32_t linFlag = 8;
// How near the knob must be to a point, or to an end of its travel (a fraction of it).
constexpr float nearKnob = 0.02f;
// Interpolation value of the close ("CL") point of an iris ring, and where it counts.
constexpr float closeValue = -2.0f;
constexpr float closeStopIndex = 11000.0f;

// Must stay ascending and without gaps: findPointAtKnob uses a stop index divided by 1000 as the
// place in here, so 3000 means 2.0.
constexpr float wholeStops[] = { 0.7f, 1.0f, 1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f, 32.0f };

Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

// The clearing is announced too, which is why the handlers of these flags first test whether the
// flag is set.
void clearFlag(uint8_t& flag, gen::EventId id)
{
    setAndPost(flag, changed(id), uint8_t(0));
}

// The largest whole stop at or below T (0.7 below the table).
float stopAtOrBelow(float tNumber)
{
    float stop = wholeStops[0];
    // The stops ascend, so the last one that fits is the largest: 5.0 gives 4.0.
    for (const float s : wholeStops) {
        if (s <= tNumber)
            stop = s;
    }
    return stop;
}

void clearLabels(gen::ScaleValues& entry)
{
    sharedtext::write(entry.PrimaryEngravedValueAsString, "");
    sharedtext::write(entry.SecondaryEngravedValueAsString, "");
}

} // namespace

std::string internalRingFolder()
{
    // relative_path drops a leading slash; joining an absolute path would discard the data root.
    // store() appends the file name directly, so the folder constant has to end with a slash.
    return host::path((fs::path(gen::paths::dataRoot) / fs::path(gen::paths::ringFolder).relative_path()).string());
}

RingProgramming::RingProgramming(const gen::BlockSet& blocks, RingHelper& helper)
    : m_planner(blocks.get<gen::MemScalePlanner>())
    , m_dynamic(blocks.get<gen::MemDynamic>())
    , m_persistent(blocks.get<gen::MemPersistent>())
    , m_device(blocks.get<gen::MemDeviceState>())
    , m_gui(blocks.get<gen::MemGuiLocal>())
    , m_helper(helper)
{
}

// True means the event belongs here, even when there was nothing to do; false leaves it to the
// caller. Command flags are cleared after their work, so a cleared flag also tells that the
// command has been handled.
bool RingProgramming::handleEvent(const Notify& record)
{
    switch (record.id) {
    case gen::VarLensTableFocusMeterChanged:
    case gen::VarLensTableFocusImperialChanged:
    case gen::VarRingTableValueListChanged:
        if (m_planner.CustomRingActive)
            m_helper.updateSections();
        return true;
    case gen::VarKnobChanged:
        updateLiveValue();
        return true;
    case gen::VarRingProgrammingActiveChanged:
        startOrEndProgramming();
        return true;
    case gen::VarRingProgrammingEditingActiveChanged:
        startOrEndEditing();
        return true;
    case gen::VarRingProgrammingEditCommitChanged:
        if (m_planner.RingProgrammingEditCommit) {
            editEndValue();
            clearFlag(m_planner.RingProgrammingEditCommit, gen::VarRingProgrammingEditCommitChanged);
        }
        return true;
    case gen::VarRingProgrammingCurrentStepChanged:
        stepChanged();
        return true;
    case gen::VarRingProgrammingKnobDirectionChanged:
        // The wizard borrows the persistent setting for the time it runs; ending the programming
        // or editing puts the saved value back.
        setAndPost(m_persistent.KnobReverse, changed(gen::VarKnobReverseChanged),
                   uint8_t(m_planner.RingProgrammingKnobDirection == gen::RingDir::Reversed));
        return true;
    case gen::VarRingProgrammingToggleLogLinChanged:
        toggleLogLin();
        return true;
    case gen::VarRingProgrammingMultiInputPressedChanged:
        if (m_planner.RingProgrammingMultiInputPressed) {
            input();
            clearFlag(m_planner.RingProgrammingMultiInputPressed, gen::VarRingProgrammingMultiInputPressedChanged);
        }
        return true;
    case gen::VarRingProgrammingRingNameChanged:
        offerFileName();
        return true;
    case gen::VarRingFileAcceptSaveFileNameChanged:
        if (m_planner.RingFileAcceptSaveFileName) {
            store();
            clearFlag(m_planner.RingFileAcceptSaveFileName, gen::VarRingFileAcceptSaveFileNameChanged);
        }
        return true;
    case gen::VarRingProgrammingOverwriteFileChanged:
        // The flag must still be set during store(), where it permits replacing an existing file.
        if (m_planner.RingProgrammingOverwriteFile) {
            store();
            clearFlag(m_planner.RingProgrammingOverwriteFile, gen::VarRingProgrammingOverwriteFileChanged);
        }
        return true;
    case gen::VarRingProgrammingMoveStartChanged:
        if (m_planner.RingProgrammingMoveStart) {
            moveStart();
            clearFlag(m_planner.RingProgrammingMoveStart, gen::VarRingProgrammingMoveStartChanged);
        }
        return true;
    case gen::VarRingProgrammingMoveStopChanged:
        if (m_planner.RingProgrammingMoveStop) {
            moveStop();
            clearFlag(m_planner.RingProgrammingMoveStop, gen::VarRingProgrammingMoveStopChanged);
        }
        return true;
    case gen::VarRingProgrammingSnapChanged:
        // Picks up the nearest inner point and puts it down at the knob in one go.
        if (m_planner.RingProgrammingSnap) {
            moveStart();
            moveStop();
            clearFlag(m_planner.RingProgrammingSnap, gen::VarRingProgrammingSnapChanged);
        }
        return true;
    default:
        return false;
    }
}

// ---- Start, end and steps -------------------------------------------------------------------

void RingProgramming::startOrEndProgramming()
{
    // Editing has its own handler, which saves the knob direction itself; going on here would
    // overwrite that saved value.
    if (m_planner.RingProgrammingEditingActive)
        return;
    if (m_planner.RingProgrammingActive) {
        m_savedKnobReverse = m_persistent.KnobReverse;
        // The settings manager persists the knob direction the wizard sets meanwhile: a crash
        // before the end leaves it, so the value to restore is in the log.
        LOG(LogLight, "Ring programming started, knob reverse %d saved", int(m_savedKnobReverse));
    } else {
        setAndPost(m_persistent.KnobReverse, changed(gen::VarKnobReverseChanged), m_savedKnobReverse);
    }
    // An SVG export also needs the normalized reading, so ending the programming does not switch
    // it off while one is active.
    setAndPost(m_dynamic.EnableNormalizedSensorRead, changed(gen::VarEnableNormalizedSensorReadChanged),
               uint8_t(m_planner.RingProgrammingActive || m_planner.SvgExportActive));
    // Runs at the start and at the end: the start gets an empty table with one full-length
    // section, the end leaves nothing behind.
    reset();
}

void RingProgramming::startOrEndEditing()
{
    setAndPost(m_dynamic.EnableNormalizedSensorRead, changed(gen::VarEnableNormalizedSensorReadChanged),
               uint8_t(m_planner.RingProgrammingActive || m_planner.RingProgrammingEditingActive));
    if (m_planner.RingProgrammingEditingActive) {
        // Counts as a point already set, so the first section step does not initialise again.
        m_pointSet = 1;
        initTable();
        // The ring in use is the one edited.
        offerFileName();
        m_savedKnobReverse = m_persistent.KnobReverse;
        LOG(LogLight, "Ring editing started, knob reverse %d saved", int(m_savedKnobReverse));
    } else {
        // Also empties the point table of the ring that was edited.
        reset();
        setAndPost(m_persistent.KnobReverse, changed(gen::VarKnobReverseChanged), m_savedKnobReverse);
    }
}

void RingProgramming::stepChanged()
{
    switch (m_planner.RingProgrammingCurrentStep) {
    case gen::RingStep::SectionProgramming: {
        // A new ring is filled in at the first section step. Coming back from the Edit step finds
        // m_initPending at 0 and keeps the end values just entered; once a point was set, the
        // table is not rebuilt either.
        if (m_pointSet == 0 && m_initPending == 1)
            initTable();
        m_initPending = 1;
        const int size = tableSize();
        for (int i = 0; i < size; ++i) {
            // The texts are made anew because the unit may have changed since they were written;
            // the values themselves stay.
            gen::ScaleValues& point = m_planner.RingTableValueList[i];
            if (isFocus())
                formatFocus(point, int(m_planner.RingProgrammingUnit));
            else if (isIris())
                formatIris(point);
        }
        postTable();
        updateLiveValue();
        updateRingName();
        break;
    }
    case gen::RingStep::Edit:
        // Holds for one return to the section step, which sets it to 1 again.
        m_initPending = 0;
        break;
    default:
        break;
    }
}

void RingProgramming::reset()
{
    LOG(LogLight, "Reset ring programming variables");
    gen::MemScalePlanner& p = m_planner;
    setAndPost(p.RingProgrammingEditMajor, changed(gen::VarRingProgrammingEditMajorChanged), 0.0f);
    setAndPost(p.RingProgrammingEditMinor, changed(gen::VarRingProgrammingEditMinorChanged), 0.0f);
    clearFlag(p.RingProgrammingEditCommit, gen::VarRingProgrammingEditCommitChanged);
    setAndPost(p.RingProgrammingFileName, changed(gen::VarRingProgrammingFileNameChanged), "");
    setAndPost(p.RingProgrammingRingName, changed(gen::VarRingProgrammingRingNameChanged), "");
    clearFlag(p.RingProgrammingLeftHandMode, gen::VarRingProgrammingLeftHandModeChanged);
    clearFlag(p.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged);
    setAndPost(p.RingProgrammingToggleLogLin, changed(gen::VarRingProgrammingToggleLogLinChanged), gen::LogLin::Log);
    setAndPost(p.RingProgrammingUnit, changed(gen::VarRingProgrammingUnitChanged), gen::LenUnit::Meter);
    setAndPost(p.RingProgrammingInputMode, changed(gen::VarRingProgrammingInputModeChanged),
               gen::CustomRingInputMode::Grab);
    clearFlag(p.RingInputInvalid, gen::VarRingInputInvalidChanged);
    clearFlag(p.RingProgrammingMaxNumberReached, gen::VarRingProgrammingMaxNumberReachedChanged);
    clearFlag(p.RingProgrammingValueAlreadyAdded, gen::VarRingProgrammingValueAlreadyAddedChanged);
    setAndPost(p.RingProgrammingValueMinor, changed(gen::VarRingProgrammingValueMinorChanged), 0.0f);
    setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), 0.0f);
    setAndPost(p.RingSectionLabel0, changed(gen::VarRingSectionLabel0Changed), gen::LogLin::Log);
    setAndPost(p.RingSectionLabel1, changed(gen::VarRingSectionLabel1Changed), gen::LogLin::Log);
    setAndPost(p.RingSectionLabel2, changed(gen::VarRingSectionLabel2Changed), gen::LogLin::Log);
    setAndPost(p.RingSectionLabel3, changed(gen::VarRingSectionLabel3Changed), gen::LogLin::Log);
    // Positions are fractions of the ring, so -1 lies outside it and gives the section no place.
    setAndPost(p.RingSectionLabel0Position, changed(gen::VarRingSectionLabel0PositionChanged), -1.0f);
    setAndPost(p.RingSectionLabel1Position, changed(gen::VarRingSectionLabel1PositionChanged), -1.0f);
    setAndPost(p.RingSectionLabel2Position, changed(gen::VarRingSectionLabel2PositionChanged), -1.0f);
    setAndPost(p.RingSectionLabel3Position, changed(gen::VarRingSectionLabel3PositionChanged), -1.0f);
    setAndPost(p.RingSectionPosition0, changed(gen::VarRingSectionPosition0Changed), -1.0f);
    setAndPost(p.RingSectionPosition1, changed(gen::VarRingSectionPosition1Changed), -1.0f);
    setAndPost(p.RingSectionPosition2, changed(gen::VarRingSectionPosition2Changed), -1.0f);
    setAndPost(p.RingSectionPosition3, changed(gen::VarRingSectionPosition3Changed), -1.0f);
    setAndPost(p.RingSectionPosition4, changed(gen::VarRingSectionPosition4Changed), -1.0f);
    clearFlag(p.RingProgrammingLinLogPossible, gen::VarRingProgrammingLinLogPossibleChanged);
    // A zeroed block to compare with, so that tables already empty are neither written nor
    // announced.
    const gen::MemScalePlanner zero {};
    if (std::memcmp(p.RingTableValueList, zero.RingTableValueList, sizeof p.RingTableValueList) != 0) {
        std::memset(static_cast<void*>(p.RingTableValueList), 0, sizeof p.RingTableValueList);
        postTable();
    }
    if (std::memcmp(p.RingGrabTableValueList, zero.RingGrabTableValueList, sizeof p.RingGrabTableValueList) != 0) {
        std::memset(static_cast<void*>(p.RingGrabTableValueList), 0, sizeof p.RingGrabTableValueList);
        postGrabList();
    }
    setTableSize(0);
    // A new ring begins as one section from border 0 to border 1, with its label in the middle at
    // 0.5.
    if (p.RingProgrammingActive) {
        setAndPost(p.RingSectionPosition0, changed(gen::VarRingSectionPosition0Changed), 0.0f);
        setAndPost(p.RingSectionPosition1, changed(gen::VarRingSectionPosition1Changed), 1.0f);
        setAndPost(p.RingSectionLabel0Position, changed(gen::VarRingSectionLabel0PositionChanged), 0.5f);
    }
    // No point is being moved, which makes moveStop do nothing until moveStart has chosen one.
    m_editIndex = -1;
    m_pointSet = 0;
    m_initPending = 1;
}

void RingProgramming::initTable()
{
    gen::MemScalePlanner& p = m_planner;
    // The edited ring's points stay as they are; its two ends are merely copied to the outer
    // places of the grab list. A new ring instead gets two points, one at each end of the travel.
    if (p.RingProgrammingEditingActive) {
        const int size = tableSize();
        if (size > 0) {
            p.RingGrabTableValueList[0] = p.RingTableValueList[0];
            p.RingGrabTableValueList[2] = p.RingTableValueList[size - 1];
        }
    } else {
        gen::ScaleValues& first = p.RingTableValueList[0];
        gen::ScaleValues& last = p.RingTableValueList[1];
        first.TableEntryFlags = pointFlags;
        last.TableEntryFlags = pointFlags;
        last.EncoderValue = ringTravel;
        if (isFocus()) {
            const bool metric = p.RingProgrammingUnit == gen::LenUnit::Meter;
            const int unit = int(p.RingProgrammingUnit);
            // Focus points hold the inverse distance: 0 is infinity, and 2.0 is 1 / 0.5 m. In feet
            // the near end is 2 feet, or 0.6096 m, which gives about 1.64.
            setFocusPoint(first, 0, 0.0f);
            setFocusPoint(last, ringTravel, metric ? 2.0f : 1.0f / Calculations::feetInchToMeter(2, 0.0f));
            formatFocus(first, unit);
            formatFocus(last, unit);
            // Shows the near end's distance at first, in the chosen unit; updateLiveValue replaces
            // it with the value under the knob.
            if (metric) {
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), 0.5f);
            } else {
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), 2.0f);
                setAndPost(p.RingProgrammingValueMinor, changed(gen::VarRingProgrammingValueMinorChanged), 0.0f);
            }
        } else if (isIris()) {
            setAndPost(p.RingSectionLabel0, changed(gen::VarRingSectionLabel0Changed), gen::LogLin::Lin);
            setAndPost(p.RingSectionLabel1, changed(gen::VarRingSectionLabel1Changed), gen::LogLin::Lin);
            setAndPost(p.RingSectionLabel2, changed(gen::VarRingSectionLabel2Changed), gen::LogLin::Lin);
            setAndPost(p.RingSectionLabel3, changed(gen::VarRingSectionLabel3Changed), gen::LogLin::Lin);
            setIrisPoint(first, 0, Calculations::fNumberToStopIndex(1.8f));
            // Written after setIrisPoint, so that the open end holds exactly 1.8 whatever value
            // that call derived.
            first.EngravedValue = 1.8f;
            // An iris scale starts out linear, so the flags given above are replaced with ones
            // that include the Lin bit.
            first.TableEntryFlags = pointFlags | linFlag;
            setIrisPoint(last, ringTravel, Calculations::fNumberToStopIndex(22.0f));
            last.TableEntryFlags = pointFlags | linFlag;
            formatIris(first);
            formatIris(last);
        }
        // The size follows once both entries are filled. The table itself is not announced here;
        // stepChanged does that after formatting the points.
        setTableSize(2);
    }
    // The names go by place in the list: near is the entry at encoder 0, which on a new focus ring
    // is the infinity end. For an edited ring the copied values stay, while flags and positions
    // are set afresh below.
    gen::ScaleValues& near = p.RingGrabTableValueList[0];
    gen::ScaleValues& far = p.RingGrabTableValueList[2];
    near.TableEntryFlags = 0;
    near.EncoderValue = 0;
    far.TableEntryFlags = 0;
    far.EncoderValue = ringTravel;
    // updateLiveValue offers the choice between Lin and Log only when the list has this full size.
    setAndPost(p.RingGrabTableValueListSize, changed(gen::VarRingGrabTableValueListSizeChanged),
               int32_t(grabEntries));
    postGrabList();
}

// ---- The value at the knob and the input mode -----------------------------------------------

void RingProgramming::updateLiveValue()
{
    gen::MemScalePlanner& p = m_planner;
    const int k = knobPosition();
    // While a point is being placed or moved it follows the knob: just its position changes, and
    // the value and the input mode stay frozen.
    if (p.RingProgrammingInputMode == gen::CustomRingInputMode::Set || p.RingProgrammingMoveActive) {
        setAndPost(p.RingGrabTableValueList[1].EncoderValue, changed(gen::VarRingGrabTableValueListChanged),
                   int32_t(k));
        return;
    }
    // Before the section step the table is empty: there is no value to show.
    const int size = tableSize();
    if (size < 2)
        return;
    const Section section = sectionAt(k);
    const gen::ScaleValues& lower = p.RingTableValueList[section.lower];
    const gen::ScaleValues& upper = p.RingTableValueList[section.upper];
    const bool lin = lower.TableEntryFlags & linFlag;

    if (p.RingGrabTableValueListSize >= grabEntries) {
        // The first focus section of a new ring starts at infinity, from where a linear distance
        // cannot be drawn, so no choice is offered there.
        if (isFocus() && section.lower == 0) {
            clearFlag(p.RingProgrammingLinLogPossible, gen::VarRingProgrammingLinLogPossibleChanged);
        } else {
            // Elsewhere the switch is set to the mode of the section the knob is in, so it changes
            // as the knob crosses a point.
            setAndPost(p.RingProgrammingLinLogPossible, changed(gen::VarRingProgrammingLinLogPossibleChanged),
                       uint8_t(1));
            setAndPost(p.RingProgrammingToggleLogLin, changed(gen::VarRingProgrammingToggleLogLinChanged),
                       lin ? gen::LogLin::Lin : gen::LogLin::Log);
        }
    } else {
        clearFlag(p.RingProgrammingLinLogPossible, gen::VarRingProgrammingLinLogPossibleChanged);
    }

    const int span = upper.EncoderValue - lower.EncoderValue;
    // Two points at the same position give a span of 0; the lower one's value is then taken
    // instead of dividing.
    const float t = span == 0 ? 0.0f : float(k - lower.EncoderValue) / float(span);
    // The value of point 0 limits what is shown: focus goes no farther and iris no lower than
    // this.
    const float openValue = p.RingTableValueList[0].EngravedValue;
    if (isFocus()) {
        float distance = 0.0f;
        bool infinite = false;
        if (lin) {
            distance = lower.EngravedValue + (upper.EngravedValue - lower.EngravedValue) * t;
        } else {
            // Log interpolates the inverse distance: halfway between infinity (0) and 0.5 m (2) it
            // is 1, which is 1 m. An inverse of exactly 0 is infinity and is shown as -1.
            const float w = lower.InterpolEngravedVal + (upper.InterpolEngravedVal - lower.InterpolEngravedVal) * t;
            infinite = w == 0.0f;
            distance = infinite ? 0.0f : 1.0f / w;
        }
        if (infinite) {
            setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), -1.0f);
        } else {
            const int unit = int(p.RingProgrammingUnit);
            // The distance goes in as millimetres. The result is read as millimetres when the unit
            // is metres and as inches when it is feet.
            const float r = Calculations::roundDistance(unit, 1, 1, distance * 1000.0f);
            if (p.RingProgrammingUnit == gen::LenUnit::Meter) {
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged),
                           std::min(r / 1000.0f, openValue));
            } else if (r < 24.0f) {
                // Below two feet the value stays in inches alone, so 18 inches shows as 0 feet 18
                // and not 1 foot 6.
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), 0.0f);
                setAndPost(p.RingProgrammingValueMinor, changed(gen::VarRingProgrammingValueMinorChanged), r);
            } else {
                Calculations::FeetInch shown = Calculations::inchToFeetInch(r);
                // The limit is in metres, so the rounded inches are converted for the comparison;
                // the limit itself is then shown.
                if (r * 0.0254f > openValue)
                    shown = Calculations::meterToFeetInch(openValue);
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged),
                           float(shown.feet));
                setAndPost(p.RingProgrammingValueMinor, changed(gen::VarRingProgrammingValueMinorChanged),
                           shown.inches);
            }
        }
    } else if (isIris()) {
        const float a = lower.InterpolEngravedVal;
        // The marker -2 is no stop index and would pull the scale backwards. With 11000 in its
        // place, halfway from 8000 to close is 9500.
        const float b = upper.InterpolEngravedVal == closeValue ? closeStopIndex : upper.InterpolEngravedVal;
        float shown = 0.0f;
        bool done = false;
        float tNumber = 0.0f;
        if (lin) {
            const float s = a + (b - a) * t;
            // Index 0 is not converted; the section's lower point supplies the value to show.
            if (s == 0.0f) {
                shown = lower.EngravedValue;
                done = true;
            } else {
                tNumber = Calculations::irisValueToTStop(int(s));
            }
        } else {
            // Log interpolates the T numbers instead of the stop indices: halfway between T2 and
            // T8 is T5, shown as 4.0, where Lin would arrive at about T4.
            const float ta = Calculations::irisValueToTStop(int(a));
            tNumber = ta + (Calculations::irisValueToTStop(int(b)) - ta) * t;
        }
        // The open value need not be a whole stop: on a ring opening at 1.8, T1.9 rounds down to
        // 1.4 and is raised to 1.8 again.
        if (!done)
            shown = std::max(stopAtOrBelow(tNumber), openValue);
        setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged), shown);
    }
    // Comes last, because findPointAtKnob compares the iris points with the value just written.
    if (p.RingProgrammingCurrentStep == gen::RingStep::SectionProgramming)
        updateInputMode();
}

int RingProgramming::findPointAtKnob() const
{
    // Read once, so that all points are compared with the same knob value although it may change
    // meanwhile.
    const float knob = m_dynamic.Knob;
    const int size = tableSize();
    for (int i = 0; i < size; ++i) {
        const gen::ScaleValues& point = m_planner.RingTableValueList[i];
        // Within 2 percent of the travel, about 1310 encoder steps. The first match in table order
        // wins.
        if (std::fabs(float(point.EncoderValue) / float(ringTravel) - knob) <= nearKnob)
            return i;
        if (isIris()) {
            // An iris point also matches by value wherever the knob stands: index 5000 is place 5,
            // or 4.0, and matches while 4.0 is shown. A stop already on the ring is thus not
            // offered for grabbing again.
            const int index = std::clamp(int(point.InterpolEngravedVal / 1000.0f), 0, int(std::size(wholeStops)) - 1);
            if (wholeStops[index] * 10.0f == m_planner.RingProgrammingValueMajor * 10.0f)
                return i;
        }
    }
    return -1;
}

void RingProgramming::updateInputMode()
{
    gen::MemScalePlanner& p = m_planner;
    const int a = findPointAtKnob();
    const int last = tableSize() - 1;
    const float knob = m_dynamic.Knob;
    // Needed besides the match, since an iris end can be found by its value while the knob is far
    // away from it. Such a match falls through to Grab.
    const bool atEnd = knob < nearKnob || std::fabs(1.0f - knob) < nearKnob;
    if (a >= 0 && (a == 0 || a == last) && atEnd) {
        setInputMode(int(gen::CustomRingInputMode::Edit));
        // The last point is the near end and point 0 the far one, for iris as well.
        if (a == last) {
            setAndPost(p.RingProgrammingEditNearFar, changed(gen::VarRingProgrammingEditNearFarChanged),
                       gen::CustomRingEditNearFar::Near);
            // Shows the end's own value in place of the whole stop worked out before: an end at
            // T20 would otherwise appear as 16.
            if (isIris()) {
                const gen::ScaleValues& end = p.RingTableValueList[last];
                setAndPost(p.RingProgrammingValueMajor, changed(gen::VarRingProgrammingValueMajorChanged),
                           end.InterpolEngravedVal == closeValue ? closeValue : end.EngravedValue);
            }
        } else {
            setAndPost(p.RingProgrammingEditNearFar, changed(gen::VarRingProgrammingEditNearFarChanged),
                       gen::CustomRingEditNearFar::Far);
        }
        return;
    }
    // On an inner point the button deletes, anywhere else it grabs.
    setInputMode(int(a > 0 && a < last ? gen::CustomRingInputMode::Delete : gen::CustomRingInputMode::Grab));
}

// ---- Points ----------------------------------------------------------------------------------

void RingProgramming::input()
{
    // One button serves all modes; outside the section step a press has no effect, though its flag
    // is still cleared by the caller.
    if (m_planner.RingProgrammingCurrentStep != gen::RingStep::SectionProgramming)
        return;
    switch (m_planner.RingProgrammingInputMode) {
    case gen::CustomRingInputMode::Grab:
        LOG(LogLight, "Ring programming: Grab");
        grab();
        break;
    case gen::CustomRingInputMode::Set:
        LOG(LogLight, "Ring programming: Set");
        // From now on stepChanged must not rebuild the table, or the user's point would be lost.
        m_pointSet = 1;
        set();
        break;
    case gen::CustomRingInputMode::Edit:
        LOG(LogLight, "Ring programming: Edit");
        // Nothing to do at the press: the new end value arrives with RingProgrammingEditCommit.
        break;
    case gen::CustomRingInputMode::Delete:
        LOG(LogLight, "Ring programming: Delete");
        // The two end points have to stay, since a section needs both.
        if (tableSize() > 2)
            remove();
        break;
    default:
        break;
    }
}

void RingProgramming::grab()
{
    gen::MemScalePlanner& p = m_planner;
    // The grabbed value waits here until set() gives it a position, so one value can be picked at
    // one knob position and placed at another.
    m_pending = {};
    // Tested already at the grab, so the user does not carry a point for which there is no entry.
    if (tableSize() > tableEntries - 1) {
        LOG(Warn, "Maximum number of setable custom ring points is reached");
        setMaxNumberReached(true);
        return;
    }
    m_pending.TableEntryFlags = pointFlags;
    if (isFocus()) {
        const float major = p.RingProgrammingValueMajor;
        const float distance = p.RingProgrammingUnit == gen::LenUnit::Meter
                                   ? major
                                   : Calculations::feetInchToMeter(int(major), p.RingProgrammingValueMinor);
        // -1 stands for infinity.
        setFocusValue(m_pending, distance > 0.0f ? 1.0f / distance : 0.0f);
        formatFocus(m_pending, int(p.RingProgrammingUnit));
    } else if (isIris()) {
        // The position 0 is provisional; set() overwrites it with the knob's.
        setIrisPoint(m_pending, 0, Calculations::fNumberToStopIndex(p.RingProgrammingValueMajor));
        formatIris(m_pending);
        m_pending.TableEntryFlags |= linFlag;
    }
    // Set mode holds until the next press, because updateLiveValue returns early in it and leaves
    // the mode alone.
    setInputMode(int(gen::CustomRingInputMode::Set));
    setMaxNumberReached(false);
    // Shown at the knob through the middle grab entry; the ring's own table is not changed yet.
    p.RingGrabTableValueList[1] = m_pending;
    p.RingGrabTableValueList[1].EncoderValue = knobPosition();
    postGrabList();
}

void RingProgramming::set()
{
    // Tested again because the shared size may have changed since the grab.
    if (tableSize() >= tableEntries) {
        setMaxNumberReached(true);
        return;
    }
    m_pending.TableEntryFlags = isIris() ? pointFlags | linFlag : pointFlags;
    // The position is the knob's at this press, while the value is still the one from the grab.
    m_pending.EncoderValue = knobPosition();
    insertSorted(m_pending);
    clearMovingEntry();
    postTable();
    postGrabList();
    // Raised after the insertion, since insertSorted works with the old size to find the end of
    // the points.
    setTableSize(tableSize() + 1);
    if (tableSize() > tableEntries - 1)
        setMaxNumberReached(true);
    // The knob now stands on the new point, so pressing again would take it away.
    setInputMode(int(gen::CustomRingInputMode::Delete));
    m_helper.updateSections();
}

void RingProgramming::remove()
{
    gen::MemScalePlanner& p = m_planner;
    const int i = findPointAtKnob();
    const int size = tableSize();
    // Refuses both no match (-1) and point 0. Delete mode itself is chosen on inner points alone.
    if (i <= 0 || i >= size)
        return;
    // With four points and i = 1, entries 2 and 3 move to 1 and 2, and the freed entry 3 is
    // cleared.
    std::copy(p.RingTableValueList + i + 1, p.RingTableValueList + size, p.RingTableValueList + i);
    p.RingTableValueList[size - 1] = {};
    setInputMode(int(gen::CustomRingInputMode::Grab));
    postTable();
    // Lowered before updateLiveValue, which would otherwise read the cleared entry as the ring's
    // last point.
    setTableSize(size - 1);
    updateLiveValue();
    m_helper.updateSections();
    setMaxNumberReached(false);
}

void RingProgramming::editEndValue()
{
    gen::MemScalePlanner& p = m_planner;
    const int size = tableSize();
    if (size < 2)
        return;
    // Metres for focus, a T number for iris. A negative entry is a marker and skips the conversion
    // from feet.
    float x = p.RingProgrammingEditMajor;
    if (p.RingProgrammingUnit == gen::LenUnit::Feet
        && (p.RingProgrammingEditMajor > 0.0f || p.RingProgrammingEditMinor > 0.0f))
        x = Calculations::feetInchToMeter(int(p.RingProgrammingEditMajor), p.RingProgrammingEditMinor);
    const bool near = p.RingProgrammingEditNearFar == gen::CustomRingEditNearFar::Near;
    // The near end is the last point, the far end point 0.
    gen::ScaleValues& point = p.RingTableValueList[near ? size - 1 : 0];
    if (isFocus()) {
        // Negative is infinity; so is 0, which has no inverse.
        setFocusValue(point, x > 0.0f ? 1.0f / x : 0.0f);
        formatFocus(point, int(p.RingProgrammingUnit));
    } else if (isIris()) {
        char label[sizeof point.PrimaryEngravedValueAsString];
        // Negative marks the close position, which has no stop index. Smaller numbers than 0.7 are
        // raised to the first whole stop, and the point keeps its position in each case.
        if (x < 0.0f) {
            point.InterpolEngravedVal = closeValue;
            formatIris(point);
        } else if (x < 0.7f) {
            setIrisPoint(point, point.EncoderValue, Calculations::fNumberToStopIndex(0.7f));
            sharedtext::write(point.PrimaryEngravedValueAsString, "0.7");
        } else {
            setIrisPoint(point, point.EncoderValue, Calculations::fNumberToStopIndex(x));
            // The label shows the number entered and not a rounded stop: 1.8 gives "1.8", while 22
            // gives "22" without a decimal.
            if (x < 10.0f)
                std::snprintf(label, sizeof label, "%0.1f", double(x));
            else
                std::snprintf(label, sizeof label, "%d", int(x));
            sharedtext::write(point.PrimaryEngravedValueAsString, label);
        }
    }
    // The value under the knob and the ring's name both derive from the end values, so they follow
    // the change.
    postTable();
    updateLiveValue();
    updateRingName();
}

void RingProgramming::toggleLogLin()
{
    gen::MemScalePlanner& p = m_planner;
    if (tableSize() < 2)
        return;
    const int i = sectionAt(knobPosition()).lower;
    // Just the first four sections have a label variable.
    if (i >= 4)
        return;
    gen::ScaleValues& point = p.RingTableValueList[i];
    // A section starting at infinity has no finite distance to begin a linear scale with.
    if (isFocus() && i == 0 && point.InterpolEngravedVal == 0.0f)
        return;
    // The wanted mode is read and not flipped here, so the same event handled twice for a section
    // has the same result.
    const gen::LogLin mode = p.RingProgrammingToggleLogLin;
    constexpr gen::LogLin gen::MemScalePlanner::*labels[] = {
        &gen::MemScalePlanner::RingSectionLabel0, &gen::MemScalePlanner::RingSectionLabel1,
        &gen::MemScalePlanner::RingSectionLabel2, &gen::MemScalePlanner::RingSectionLabel3 };
    constexpr gen::EventId labelEvents[] = { gen::VarRingSectionLabel0Changed, gen::VarRingSectionLabel1Changed,
                                             gen::VarRingSectionLabel2Changed, gen::VarRingSectionLabel3Changed };
    setAndPost(p.*labels[i], changed(labelEvents[i]), mode);
    // Lin adds its bit to whatever is set; Log puts the plain point flags back.
    point.TableEntryFlags = mode == gen::LogLin::Lin ? point.TableEntryFlags | linFlag : pointFlags;
    postTable();
    updateLiveValue();
}

// ---- Moving a point --------------------------------------------------------------------------

void RingProgramming::moveStart()
{
    gen::MemScalePlanner& p = m_planner;
    const int size = tableSize();
    // With fewer than three points there is no inner one to move.
    if (size < 3)
        return;
    const int k = knobPosition();
    // Clamped to 1..size-2, so the ends stay where they are even when the knob is in the first or
    // last section.
    int c = std::min(std::max(sectionAt(k).lower, 1), size - 2);
    if (size > 3) {
        // In 64 bits: the table is shared memory, its encoder values may be any ints.
        const int64_t middle
            = (int64_t(p.RingTableValueList[c].EncoderValue) + p.RingTableValueList[c + 1].EncoderValue) / 2;
        // Takes the nearer of two neighbours: between points at 10000 and 20000 the middle is
        // 15000, so a knob at 16000 picks the upper one.
        if (k > middle)
            c = std::min(c + 1, size - 2);
    }
    m_editIndex = c;
    // Copied before the flags are masked below, so that the point gets them all back when it is
    // put down.
    m_pending = p.RingTableValueList[c];
    p.RingGrabTableValueList[1] = m_pending;
    p.RingGrabTableValueList[1].EncoderValue = k;
    postGrabList();
    // Hidden while it moves; the Lin bit keeps its section drawn as it was.
    p.RingTableValueList[c].TableEntryFlags &= linFlag;
    postTable();
}

void RingProgramming::moveStop()
{
    gen::MemScalePlanner& p = m_planner;
    const int size = tableSize();
    // Does nothing without a preceding moveStart, or when the table has shrunk below the
    // remembered place.
    if (m_editIndex < 0 || m_editIndex >= size || size <= 2)
        return;
    // Of five points with index 2 moving, entries 3 and 4 shift to 2 and 3 and entry 4 is cleared,
    // leaving four points for the insertion.
    std::copy(p.RingTableValueList + m_editIndex + 1, p.RingTableValueList + size,
              p.RingTableValueList + m_editIndex);
    p.RingTableValueList[size - 1] = {};
    m_pending.EncoderValue = knobPosition();
    // The table has one free entry now; the size stays, the point goes back in.
    const int32_t kept = p.RingTableValueListSize;
    // Written directly and not announced: insertSorted must see the shorter table, and the count
    // is back before anything is posted.
    p.RingTableValueListSize = size - 1;
    insertSorted(m_pending);
    p.RingTableValueListSize = kept;
    clearMovingEntry();
    postGrabList();
    // The move is over, so another stop without a start is ignored.
    m_editIndex = -1;
    postTable();
    m_helper.updateSections();
}

// ---- Name and storing ------------------------------------------------------------------------

void RingProgramming::updateRingName()
{
    gen::MemScalePlanner& p = m_planner;
    // An edited ring keeps the name it was loaded with (its file name is its file's); only a ring
    // without one is named after its near end.
    if (p.RingProgrammingEditingActive && !sharedtext::read(p.RingProgrammingRingName).empty())
        return;
    const int size = tableSize();
    std::string name;
    std::string fileName;
    if (isFocus() && size > 0) {
        // The last point is the near end, whose distance names a focus ring.
        const float v = p.RingTableValueList[size - 1].EngravedValue;
        if (p.RingProgrammingUnit == gen::LenUnit::Feet) {
            const Calculations::FeetInch distance = Calculations::meterToFeetInch(v);
            char text[64];
            // Two feet become 2'0" as the name; the file name has two single quotes in place of
            // the double one.
            std::snprintf(text, sizeof text, "%d'%.0f\"", distance.feet, double(distance.inches));
            name = text;
            std::snprintf(text, sizeof text, "%d'%.0f''", distance.feet, double(distance.inches));
            fileName = text;
        } else {
            name = fileName = formatMeters(v);
        }
    } else if (isIris() && size > 1) {
        // An iris ring is named after its open end, for example T1.8.
        name = fileName = "T" + sharedtext::read(p.RingTableValueList[0].PrimaryEngravedValueAsString);
    }
    setAndPost(p.RingProgrammingRingName, changed(gen::VarRingProgrammingRingNameChanged), name.c_str());
    // While a ring file is being edited, its own name is offered instead of the one just made.
    if (!editedFile().empty())
        fileName = offeredFileName(name);
    setAndPost(p.RingProgrammingFileName, changed(gen::VarRingProgrammingFileNameChanged), fileName.c_str());
}

std::string RingProgramming::editedFile() const
{
    // An empty result means there is no file to go back to: either a new ring is being made, or no
    // ring is active.
    if (!m_planner.RingProgrammingEditingActive)
        return {};
    const std::string active = sharedtext::read(m_persistent.ActiveRingFileName);
    return active.empty() ? active : host::openPath(active);
}

void RingProgramming::offerFileName()
{
    setAndPost(m_planner.RingProgrammingFileName, changed(gen::VarRingProgrammingFileNameChanged),
               offeredFileName(sharedtext::read(m_planner.RingProgrammingRingName)).c_str());
}

std::string RingProgramming::offeredFileName(std::string ringName) const
{
    // The display name of an edited ring need not be its file's name: an edit is stored over the
    // ring edited unless the user names another file.
    if (const std::string edited = editedFile(); !edited.empty())
        return fs::path(edited).stem().string();
    // Makes the name usable as a file name, as store() does with what was typed.
    RingHelper::escapeQuotes(ringName);
    return ringName;
}

// The name field holds fewer characters than a file name may have: the edited file's name as the
// field cut it still names that file.
bool RingProgramming::namesFile(const std::string& typed, const std::string& stem) const
{
    std::string escaped = typed;
    RingHelper::escapeQuotes(escaped);
    // A stem as long as the field or longer cannot fit beside the terminator, so for it the part
    // that fits is compared. The cut respects UTF-8 characters, as the field's does.
    return stem == escaped
        || (stem.size() >= sizeof m_planner.RingProgrammingFileName
            && sharedtext::utf8Prefix(stem, sizeof m_planner.RingProgrammingFileName - 1) == typed);
}

void RingProgramming::store()
{
    gen::MemScalePlanner& p = m_planner;
    std::string fileName = sharedtext::read(p.RingProgrammingFileName);
    // Kept as read: namesFile escapes its own copy and also compares the unescaped text with the
    // shortened file name.
    const std::string typed = fileName;
    // One plain name in the internal ring folder.
    if (!confined::isPlainName(fileName)) {
        LOG(Warn, "Refusing to store custom ring as \"%s\": not a plain file name", fileName.c_str());
        storeFailed(failuretext::text(ringtext::InvalidName, m_persistent.Language));
        return;
    }
    try {
        // Created on demand, so the first ring can be stored before the folder exists.
        const std::string folder = internalRingFolder();
        fs::create_directories(folder);
        RingHelper::escapeQuotes(fileName);
        std::string path = folder + fileName + gen::paths::ringExtension;
        // Under its own name an edited ring goes over its file, also one in a folder below.
        if (const std::string edited = editedFile(); !edited.empty() && namesFile(typed, fs::path(edited).stem())
            && confined::isWithin(confined::resolved(edited), confined::resolved(folder)))
            path = edited;
        // With an error code the existence test does not throw; a path that cannot be examined
        // counts as not there, and the save then shows the problem.
        std::error_code error;
        if (!p.RingProgrammingOverwriteFile && fs::exists(path, error)) {
            // Nothing is written yet. Setting RingProgrammingOverwriteFile afterwards leads back
            // here and passes this test.
            setAndPost(m_device.FileAlreadyExists, changed(gen::VarFileAlreadyExistsChanged), uint8_t(1));
            clearFlag(p.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged);
            return;
        }
        setAndPost(m_device.FileAlreadyExists, changed(gen::VarFileAlreadyExistsChanged), uint8_t(0));
        setAndPost(p.RingFileCheckDone, changed(gen::VarRingFileCheckDoneChanged), uint8_t(1));
        // The points are taken from memory after the name is settled, so the file holds them as
        // they are at this moment.
        RingContent ring;
        m_helper.customRingFromMemory(ring);
        // Nothing may come between the failed save and reading errno, which carries the reason
        // into the exception.
        if (!ring.save(path))
            throw std::system_error(errno, std::generic_category(), "Could not write " + host::shownPath(path));
        setAndPost(p.RingFileSaveSuccessful, changed(gen::VarRingFileSaveSuccessfulChanged), uint8_t(1));
        LOG(LogLight, "Successfully stored custom ring file: %s", path.c_str());
        // With an export possible the programming is not yet marked as done.
        if (!p.RingProgrammingExportPossible)
            setAndPost(p.RingProgrammingDone, changed(gen::VarRingProgrammingDoneChanged), uint8_t(1));
    } catch (const std::runtime_error& failure) {
        LOG(Error, "Could not save custom ring: %s", failure.what());
        // system_error is a runtime_error, so one handler takes both: an error code is put into
        // words in the user's language, anything else goes by the refusal's own text.
        const auto* system = dynamic_cast<const std::system_error*>(&failure);
        storeFailed(system ? failuretext::reason(system->code(), m_persistent.Language)
                           : failuretext::text(RingRefusal::textOf(failure), m_persistent.Language));
    }
}

void RingProgramming::storeFailed(const std::string& reason)
{
    clearFlag(m_planner.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged);
    const std::string text = failuretext::withDetail(ringtext::CouldNotSave, m_persistent.Language, reason);
    // The screen shows the failure; a store that succeeds shows nothing of its own.
    setAndPost(m_gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged), text.c_str());
    // Posted after the text, so whoever reacts to the result finds the matching message in place.
    setAndPost(m_gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
}

// ---- Helpers ---------------------------------------------------------------------------------

int RingProgramming::tableSize() const
{
    // The count is shared memory, so it is limited to the array before it serves as a bound or an
    // index.
    return std::clamp(int(m_planner.RingTableValueListSize), 0, tableEntries);
}

int RingProgramming::knobPosition() const
{
    const float knob = m_dynamic.Knob;
    // Written as a negation so that a NaN also gives 0.
    if (!(knob > 0.0f))
        return 0;
    // Fractions are cut off: 0.5 gives 32767.
    return knob >= 1.0f ? ringTravel : int(knob * float(ringTravel));
}

RingProgramming::Section RingProgramming::sectionAt(int position) const
{
    // Needs at least two points, which the callers test first; with fewer, the lower index would
    // be negative.
    const int last = tableSize() - 1;
    const gen::ScaleValues* points = m_planner.RingTableValueList;
    // At or beyond the last point the last section is returned, so there is an upper neighbour
    // even at the end of the travel.
    if (position >= points[last].EncoderValue)
        return { last - 1, last };
    int lower = 0;
    // A position exactly on a point belongs to the section above it: with points at 0, 30000 and
    // 65535, 30000 gives section 1 to 2.
    for (int i = 0; i < last; ++i) {
        if (points[i].EncoderValue <= position)
            lower = i;
    }
    return { lower, lower + 1 };
}

bool RingProgramming::isFocus() const
{
    return m_planner.RingProgrammingAxis == gen::Axis::Focus;
}

bool RingProgramming::isIris() const
{
    return m_planner.RingProgrammingAxis == gen::Axis::Iris;
}

void RingProgramming::setInputMode(int mode)
{
    setAndPost(m_planner.RingProgrammingInputMode, changed(gen::VarRingProgrammingInputModeChanged),
               gen::CustomRingInputMode(mode));
}

void RingProgramming::setMaxNumberReached(bool on)
{
    setAndPost(m_planner.RingProgrammingMaxNumberReached, changed(gen::VarRingProgrammingMaxNumberReachedChanged),
               uint8_t(on));
}

void RingProgramming::setTableSize(int size)
{
    setAndPost(m_planner.RingTableValueListSize, changed(gen::VarRingTableValueListSizeChanged), int32_t(size));
}

// Behind the last point at or before the new one's position, never before point 0; the
// table must have a free entry.
void RingProgramming::insertSorted(const gen::ScaleValues& point)
{
    gen::ScaleValues* points = m_planner.RingTableValueList;
    const int size = tableSize();
    if (size >= tableEntries)
        return;
    // Starts at 1, so even a position below point 0 goes behind it. With points at 0, 30000 and
    // 65535, a new 40000 goes to place 2 and the end moves to 3.
    int at = 1;
    for (int i = 0; i < size; ++i) {
        if (points[i].EncoderValue <= point.EncoderValue)
            at = i + 1;
    }
    at = std::min(at, size);
    // Copied from the back because the ranges overlap; from the front, one entry would be repeated
    // over the rest.
    std::copy_backward(points + at, points + size, points + size + 1);
    points[at] = point;
}

void RingProgramming::clearMovingEntry()
{
    // Without flags and texts the middle entry has nothing left to show; the callers announce the
    // list afterwards.
    gen::ScaleValues& moving = m_planner.RingGrabTableValueList[1];
    moving.TableEntryFlags = 0;
    clearLabels(moving);
}

void RingProgramming::postTable() const
{
    // Announces the table as a whole, so several entries can be changed in place and posted once.
    post(gen::VarRingTableValueListChanged, 0, 0);
}

void RingProgramming::postGrabList() const
{
    post(gen::VarRingGrabTableValueListChanged, 0, 0);
}
