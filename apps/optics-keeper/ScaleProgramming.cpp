/*
 * Edits the lens table of one axis from where its motor stands. The table is a list sorted by
 * encoder value, with a bound entry at each end and the marks between them. An operation divides
 * the motor position by the table's divider, finds the entries around it, changes the list in
 * place and then posts the table's event. A run begins with startRun, which saves the entries, and
 * finishStart; resetAxis ends it, keeping the table after finishAxis and otherwise putting the
 * saved entries back. The stage counts from 0 here and is published counting from 1.
 */
#include "ScaleProgramming.h"

#include "LensTable.h"
#include "Log.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using programming::store;
using programming::storeText;

// The members refer to the shared blocks themselves, not to copies, so the block set has to
// outlive this struct and a write through it is seen by the other users of the block.
ProgrammingBlocks::ProgrammingBlocks(const gen::BlockSet& blocks)
    : set(blocks)
    , lens(blocks.get<gen::MemLens>())
    , programming(blocks.get<gen::MemLensProgramming>())
    , motors(blocks.get<gen::MemMotors>())
    , dynamic(blocks.get<gen::MemDynamic>())
    , persistent(blocks.get<gen::MemPersistent>())
    , deviceState(blocks.get<gen::MemDeviceState>())
    , gui(blocks.get<gen::MemGuiLocal>())
{
}

void programming::reportFailure(gen::MemGuiLocal& gui, const std::string& text)
{
    // The text goes out before the result, so a reader woken by the failure finds its reason in
    // place.
    storeText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, text);
    store(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::Failure);
}

ScaleProgramming::ScaleProgramming(ProgrammingBlocks& blocks, gen::Motor& motor, gen::LensTable& table,
                                   uint32_t tableEvent)
    : blocks(blocks)
    , vars(blocks.programming)
    , motor(motor)
    , m_table(table)
    , m_tableEvent(tableEvent)
{
}

// Stage 0 has no table to scale against, so the undivided motor position is compared with the
// undivided bounds. Later stages insert at the scaled position, and the stage moves on only if
// insertPoint accepts the mark. After finishAxis the call does nothing.
void ScaleProgramming::addPoint()
{
    if (m_finished)
        return;
    if (m_stage == 0) {
        // The bounds of a new table are the calibration's: a first mark outside them would
        // stand before the lower bound or, turned over, wrap past the upper one.
        if (motor.ActPosition < motor.BndLower || motor.ActPosition > motor.BndUpper)
            refuseOutsideBounds(motor.ActPosition, motor.BndLower, motor.BndUpper);
        else
            firstPoint();
    } else if (insertPoint(scaledMotorPosition()))
        setStage(m_stage + 1);
}

// The word in done completes the sentence shown to the user, such as "no mark is deleted". A false
// result has already been logged and reported, so callers just return.
bool ScaleProgramming::motorOnBus(const char* done)
{
    if (motor.ConnectState != gen::MotorConnection::NotConnected)
        return true;
    LOG(Warn, "The %s motor is not connected: no mark is %s", axisName(), done);
    programming::reportFailure(blocks.gui,
                               std::string("The ") + axisName() + " motor is not connected: no mark is " + done + ".");
    return false;
}

// The table is posted even if no entry was removed, but the already-added flag falls only after a
// real deletion.
bool ScaleProgramming::deletePoint()
{
    gen::LensTable& table = lensTable();
    if (entryCount(table) == 0 || !motorOnBus("deleted"))
        return false;
    const bool deleted = deleteNearest(table, scaledMotorPosition(), keepsFirstPoint());
    postTable();
    if (deleted)
        setAlreadyAdded(false);
    return deleted;
}

// The line sets bit 0 and the value sets bits 1 and 2 together: line alone gives 1, value alone 6,
// both 7.
int ScaleProgramming::markFlags() const
{
    return (vars.LensProgrammingLineEngraved ? 1 : 0) | (vars.LensProgrammingValueEngraved ? 6 : 0);
}

void ScaleProgramming::updatePointMarks()
{
    if (!motorOnBus("changed"))
        return;
    const int index = nearestPointIndex();
    if (index < 0)
        return;
    // Replaces the entry's flags as a whole; bits it had before are not merged in.
    lensTable().LensTableValueList[index].TableEntryFlags = markFlags();
    postTable();
}

std::string ScaleProgramming::entryText(const gen::ScaleValues& entry) const
{
    return sharedtext::read(entry.PrimaryEngravedValueAsString);
}

void ScaleProgramming::logDeletion(const gen::LensTable& table, int index) const
{
    const gen::ScaleValues& entry = table.LensTableValueList[index];
    LOG(LogLight, "Deleting %s value: EncoderValue: %d, Engraved Value: %s", axisName(), entry.EncoderValue,
        entryText(entry).c_str());
}

void ScaleProgramming::logAddition(const gen::ScaleValues& entry) const
{
    LOG(LogLight, "Adding new %s value: EncoderValue: %d, Engraved Value: %s", axisName(), entry.EncoderValue,
        entryText(entry).c_str());
}

// The backup comes first, since resetAxis may write it back at once. A table with entries is
// continued at the stage its count stands for; an empty one starts again at stage 0.
void ScaleProgramming::startRun(gen::LensTable& table)
{
    saveBackup(table);
    const int count = entryCount(table);
    if (count > 0) {
        m_stage = stageOfEntries(count);
        updateDivider(motor.BndUpper, table);
    } else {
        resetAxis();
    }
}

// Opens the run that startRun prepared. Both warnings are armed again, so each can be logged once
// per run, and the threshold is kept for checkPointDistance.
void ScaleProgramming::finishStart(float threshold)
{
    store(vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, m_stage + 1);
    setAlreadyAdded(false);
    m_distanceThreshold = threshold;
    m_finished = false;
    m_started = true;
    m_warnIndex = true;
    m_warnBounds = true;
}

bool ScaleProgramming::holdsValue(int value)
{
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    for (int i = 0; i < count; ++i) {
        // Compared after saturatedInt, so an entry at infinity (2^32) matches INT_MAX.
        if (programming::saturatedInt(table.LensTableValueList[i].EngravedValue) == value)
            return true;
    }
    return false;
}

void ScaleProgramming::setIncrement(bool possible)
{
    store(vars.LensProgrammingIncrementPossible, gen::VarLensProgrammingIncrementPossibleChanged, possible);
}

void ScaleProgramming::setDecrement(bool possible)
{
    store(vars.LensProgrammingDecrementPossible, gen::VarLensProgrammingDecrementPossibleChanged, possible);
}

void ScaleProgramming::setVisible(bool visible)
{
    store(vars.LensProgrammingValueVisible, gen::VarLensProgrammingValueVisibleChanged, visible);
}

void ScaleProgramming::setAlreadyAdded(bool added)
{
    store(vars.LensProgrammingValueAlreadyAdded, gen::VarLensProgrammingValueAlreadyAddedChanged, added);
}

void ScaleProgramming::setPoint()
{
    // A motor off the bus reads as a zeroed record: position 0, below every bound.
    if (!motorOnBus("added"))
        return;
    // The distance check runs even if addPoint refused the mark.
    addPoint();
    checkPointDistance();
}

// From here on addPoint adds nothing, and resetAxis keeps the table instead of restoring the
// backup.
void ScaleProgramming::finishAxis()
{
    m_finished = true;
}

// Without a started run only the divider and stage are reset. A finished table is kept unless
// nothing but its two bound entries is left; an unfinished one gets the saved entries back, and
// the change is posted. The backup is dropped last, after its use.
void ScaleProgramming::resetAxis()
{
    m_divider = 1;
    m_stage = 0;
    if (!m_started)
        return;
    gen::LensTable& table = lensTable();
    if (m_finished) {
        if (entryCount(table) == 2)
            clearTable(table);
    } else {
        restoreBackup(table);
        postTable();
    }
    m_backup.clear();
    m_started = false;
}

// The size comes from a shared block, so it is clamped to the array before a loop or copy relies
// on it.
int ScaleProgramming::entryCount(const gen::LensTable& table) const
{
    return std::clamp(table.LensTableValueListSize, 0, int(std::size(table.LensTableValueList)));
}

void ScaleProgramming::postTable() const
{
    post(int(tableEvent()), 0, 0);
}

// The table's own divider comes first while it is being edited, then the one worked out from a
// valid motor range, and last the one for the upper bound. The result must not be 0, because
// positions and bounds are divided by it.
void ScaleProgramming::updateDivider(int upperBound, const gen::LensTable& table)
{
    // A loaded table being edited is counted as it was made, whatever its bounds are; one whose
    // record does not say is counted as the lens state reads it on this motor.
    const bool editing = vars.LensEditingActive && table.TableActive;
    const int own = editing ? blocks.dividers.of(table) : TableDividers::fromMotorRange;
    m_divider = own != TableDividers::fromMotorRange ? own
        : editing && motor.BndUpper > motor.BndLower ? Calculations::tableDivider(motor, table)
                                                     : TableDividers::forUpperBound(upperBound);
    // One whose record did not say was made on this motor's range: a save then says it.
    if (editing && own == TableDividers::fromMotorRange && motor.BndUpper > motor.BndLower)
        blocks.dividers.set(table, m_divider);
}

// Refreshes m_divider before using it, so code that divides the bounds as well has to call this
// first. Position 40000 with a divider of 4 gives 10000, cut to 16 bits.
int ScaleProgramming::scaledMotorPosition()
{
    updateDivider(motor.BndUpper, lensTable());
    return uint16_t(motor.ActPosition / m_divider);
}

std::pair<int, int> ScaleProgramming::calibratedBoundaries() const
{
    return { motor.BndLower, motor.BndUpper };
}

void ScaleProgramming::logWarn(int position)
{
    if (m_warnIndex) {
        LOG(Warn, "Couldn't find valid index for current motor position: %d", position);
        m_warnIndex = false;
    }
}

// Walks down from index to the number of entries at or below the position. With entries 100, 500,
// 900 and index 3, position 600 gives 2. Position 50 stops at 1 with a warning, and an index of 0
// or less comes back unchanged.
int ScaleProgramming::findIndexForPosition(int position, int index)
{
    if (index <= 0)
        return index;
    const gen::LensTable& table = lensTable();
    while (position < table.LensTableValueList[index - 1].EncoderValue) {
        if (index == 1) {
            logWarn(position);
            break;
        }
        --index;
    }
    return index;
}

// Returns the index of the nearer entry and sets lower and upper to the pair around the motor.
// With 100, 500, 900, 1300 and position 600, the pair is 1 and 2, the distances are 100 and 300,
// and the result is 1; a tie goes to the upper entry. With fewer than two entries both stay 0.
int ScaleProgramming::locatePosition(int& upper, int& lower)
{
    upper = 0;
    lower = 0;
    const gen::LensTable& table = lensTable();
    const int position = scaledMotorPosition();
    const auto [low, high] = calibratedBoundaries();
    if (m_warnBounds && (position < low / m_divider || position > high / m_divider)) {
        LOG(Warn, "The motor position (%d) is not between the calibrated boundaries (lower: %d, upper: %d)!", position,
            low / m_divider, high / m_divider);
        m_warnBounds = false;
    }
    const int count = entryCount(table);
    int index = findIndexForPosition(position, count);
    if (index <= 0)
        return index;
    // Beyond the upper bound entry the motor counts as just below it.
    index = std::min(index, count - 1);
    if (index <= 0)
        return index;
    lower = index - 1;
    upper = index;
    // The lower neighbour is then the lower bound entry, which is no mark, so the first point is
    // taken without comparing distances.
    if (index == 1)
        return 1;
    const uint16_t below = uint16_t(position - table.LensTableValueList[lower].EncoderValue);
    // Past the last entry this difference is negative and wraps to a large number, so the entry
    // below wins: at 1400 with a last entry of 1300 it becomes 65436.
    const uint16_t above = uint16_t(table.LensTableValueList[upper].EncoderValue - position);
    return below < above ? lower : upper;
}

int ScaleProgramming::nearestPointIndex()
{
    int upper = 0;
    int lower = 0;
    return locatePosition(upper, lower);
}

ScaleProgramming::Neighbours ScaleProgramming::neighbours()
{
    Neighbours n;
    // If no pair is found, both indexes are 0 and l and u both come from the first entry.
    locatePosition(n.upper, n.lower);
    const gen::LensTable& table = lensTable();
    n.l = programming::saturatedInt(table.LensTableValueList[n.lower].EngravedValue);
    n.u = programming::saturatedInt(table.LensTableValueList[n.upper].EngravedValue);
    return n;
}

void ScaleProgramming::selectNearestPoint()
{
    // Dropped first, so a call that finds no motor or no movable point leaves nothing selected.
    m_selected = -1;
    if (!motorOnBus("moved"))
        return;
    // Only points move; the bound entries stay where the table's bounds say.
    const int nearest = nearestPointIndex();
    // The nearest entry can be the upper bound entry, so the index is checked at both ends.
    if (nearest >= 1 && nearest < entryCount(lensTable()) - 1)
        m_selected = nearest;
}

// The index is checked again, as the table may have shrunk since the selection. A position past a
// neighbour is refused, which keeps the list sorted: between 300 and 700 a move to 750 does
// nothing. The selection survives a refusal, so the user can try again, and ends with a successful
// move.
void ScaleProgramming::moveSelectedPoint()
{
    gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    if (m_selected < 1 || m_selected >= count - 1 || !motorOnBus("moved"))
        return;
    const int position = scaledMotorPosition();
    auto& entries = table.LensTableValueList;
    if ((m_selected > 0 && position < entries[m_selected - 1].EncoderValue)
        || (m_selected < count - 1 && position > entries[m_selected + 1].EncoderValue))
        return;
    entries[m_selected].EncoderValue = position;
    m_selected = -1;
    postTable();
}

// Switching on remembers the motor position; switching off shifts the points by the distance
// travelled since. From 1000 to 1050 a point at 400 moves to 450. If the motor is off the bus when
// switching off, the offset stays armed and the table unchanged.
void ScaleProgramming::setScaleOffset(bool on)
{
    if (on) {
        m_offsetArmed = motorOnBus("moved");
        if (m_offsetArmed)
            m_offsetReference = scaledMotorPosition();
        return;
    }
    if (!m_offsetArmed || !motorOnBus("moved"))
        return;
    m_offsetArmed = false;
    const int position = scaledMotorPosition();
    gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    if (count < 3)
        return;
    auto& entries = table.LensTableValueList;
    // The points shift together and stay between the bound entries, so their order holds.
    const int low = std::max(105, entries[0].EncoderValue);
    // std::clamp needs low <= high; the max keeps that true when the upper bound entry lies at or
    // below low.
    const int high = std::max(low, entries[count - 1].EncoderValue - 1);
    for (int i = 1; i + 1 < count; ++i) {
        int& encoder = entries[i].EncoderValue;
        encoder = std::clamp(encoder + position - m_offsetReference, low, high);
    }
    postTable();
}

void ScaleProgramming::checkPointDistance()
{
    const gen::LensTable& table = lensTable();
    const int position = scaledMotorPosition();
    const auto [low, high] = calibratedBoundaries();
    const int nearest = nearestPointIndex();
    const int count = entryCount(table);
    // With no point nearby or too few entries the invalid-mark flag keeps its last state.
    if (nearest < 1 || count < minimumPointCount())
        return;
    // An uncalibrated motor has no range to measure a distance against.
    const double range = double(high) - double(low);
    if (range == 0.0) {
        store(blocks.lens.LensFileInvalidMark, gen::VarLensFileInvalidMarkChanged, 0);
        return;
    }
    const int e = table.LensTableValueList[nearest].EncoderValue;
    const double d = nearest + 1 < count ? std::abs(double(e) - double(position)) / range
                                         : (double(e) - double(table.LensTableValueList[nearest - 1].EncoderValue)) / range;
    store(blocks.lens.LensFileInvalidMark, gen::VarLensFileInvalidMarkChanged, d < double(m_distanceThreshold));
}

// keepFirst protects the first point while the table holds more than minimumPointCount entries.
// Later entries move down one place and the freed slot is zeroed: removing index 2 of 5 moves 3
// and 4 to 2 and 3, clears slot 4 and leaves a size of 4. Posting is left to the caller.
bool ScaleProgramming::removeEntry(gen::LensTable& table, int index, bool keepFirst)
{
    const int count = entryCount(table);
    if (index < 0 || index >= count)
        return false;
    if (index == 1 && keepFirst && count > minimumPointCount())
        return false;
    // Logged before the shift, which overwrites the entry.
    logDeletion(table, index);
    auto& entries = table.LensTableValueList;
    std::copy(entries + index + 1, entries + count, entries + index);
    entries[count - 1] = {};
    table.LensTableValueListSize = count - 1;
    return true;
}

bool ScaleProgramming::deleteNearest(gen::LensTable& table, int position, bool keepFirst)
{
    const int count = entryCount(table);
    // Only the bound entries left: nothing to delete.
    if (count <= 2)
        return false;
    const auto& entries = table.LensTableValueList;
    // b becomes the number of entries at or below the position. 0 means before the lower bound
    // entry, where nothing is deleted; 1 means the first point is the one to go.
    int b = count;
    while (b > 0 && position < entries[b - 1].EncoderValue)
        --b;
    if (b < 2) {
        if (b == 0)
            return false;
    } else {
        b = std::min(b, count - 1);
        // The upper bound entry is ruled out here. With 100, 500, 900, 1300 and position 1250, b
        // is 3, the last index, so the point at 900 is deleted although 1300 is closer.
        if (b == count - 1
            || uint16_t(position - entries[b - 1].EncoderValue) < uint16_t(entries[b].EncoderValue - position))
            b = b - 1;
    }
    if (b < 1 || !removeEntry(table, b, keepFirst))
        return false;
    if (entryCount(table) == 2) {
        m_stage = 0;
        store(vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, 1);
    } else if (m_stage >= 1) {
        // Stored before the decrement: the old stage is the new one counted from 1.
        store(vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, m_stage);
        --m_stage;
    }
    return true;
}

// Makes room for a point and returns its index, or -1 if it is refused. The slot comes back
// zeroed, so the caller has to fill it before the table is read as sorted. With 100, 500, 900 and
// position 600, the entry 900 moves to index 3 and the result is 2.
int ScaleProgramming::openGap(gen::LensTable& table, int position)
{
    const int count = entryCount(table);
    if (count >= maxEntries) {
        LOG(Warn, "The lens table holds %d entries: no point is added", count);
        return -1;
    }
    auto& entries = table.LensTableValueList;
    // A point lies between the bound entries: one outside would stand before the lower bound
    // or after the upper one.
    if (count >= 2 && (position < entries[0].EncoderValue || position >= entries[count - 1].EncoderValue)) {
        // The upper bound entry stands one past the last usable position, as beginTable lays it
        // out, hence the - 1.
        refuseOutsideBounds(position, entries[0].EncoderValue, entries[count - 1].EncoderValue - 1);
        return -1;
    }
    // Two marks at one place read in either order: which one a reader finds first is chance.
    // A mark may share its place with the lower bound entry, which is no mark.
    for (int i = 1; i + 1 < count; ++i) {
        if (entries[i].EncoderValue == position) {
            LOG(Warn, "The %s motor at %d stands at a mark already: no point is added", axisName(), position);
            programming::reportFailure(blocks.gui, std::string("The ") + axisName()
                                                       + " motor stands at a mark already: no mark is added.");
            return -1;
        }
    }
    int gap = count;
    // Strictly greater, so a point that shares its place with the lower bound entry lands behind
    // it and index 0 stays the bound.
    while (gap > 0 && entries[gap - 1].EncoderValue > position) {
        entries[gap] = entries[gap - 1];
        --gap;
    }
    entries[gap] = {};
    table.LensTableValueListSize = count + 1;
    return gap;
}

// The log line carries the numbers as the caller has them: undivided from addPoint, divided from
// openGap.
void ScaleProgramming::refuseOutsideBounds(int position, int lower, int upper)
{
    LOG(Warn, "The %s motor at %d stands outside the scale's bounds %d..%d: no point is added", axisName(), position,
        lower, upper);
    programming::reportFailure(blocks.gui, std::string("The ") + axisName()
                                               + " motor stands outside the scale's calibrated range: no mark is added.");
}

// The motor side and the inverse flag outlive the reset; everything else goes back to its initial
// value, TableActive included.
void ScaleProgramming::clearTable(gen::LensTable& table)
{
    const uint8_t left = table.LensTableMotorAtLeftSide;
    const uint8_t inverse = table.LensTableInverse;
    table = {};
    table.LensTableMotorAtLeftSide = left;
    table.LensTableInverse = inverse;
}

// Keeps the entries in use but not the bounds or flags of the table, so restoreBackup brings back
// just the entries and their count.
void ScaleProgramming::saveBackup(const gen::LensTable& table)
{
    const int count = entryCount(table);
    m_backup.assign(table.LensTableValueList, table.LensTableValueList + count);
}

void ScaleProgramming::restoreBackup(gen::LensTable& table)
{
    // All slots are emptied first; otherwise entries beyond a shorter backup would remain in the
    // array.
    for (gen::ScaleValues& entry : table.LensTableValueList)
        entry = {};
    std::copy(m_backup.begin(), m_backup.end(), table.LensTableValueList);
    table.LensTableValueListSize = int(m_backup.size());
}

// Lays out a new table of three entries: lower bound, first mark, and upper bound plus one. With
// bounds 1000 and 9000, position 2000 and a divider of 2, they are 500, 1000 and 4501. The extra
// one keeps a mark at the very upper bound below the last entry. Posting is left to the caller.
gen::LensTable& ScaleProgramming::beginTable(bool motorAtLeft, float normalised, gen::MotorSide& sideSet,
                                             uint32_t sideEvent)
{
    gen::LensTable& table = lensTable();
    clearTable(table);
    table.LensTableMotorAtLeftSide = motorAtLeft;
    int position = uint16_t(motor.ActPosition);
    if (normalised > 0.5f && motor.ConnectState != gen::MotorConnection::NotConnected) {
        // Mirrors the position within the bounds and stores the opposite side: 8000 between 1000
        // and 9000 becomes 2000.
        position = uint16_t(motor.BndLower + motor.BndUpper - position);
        store(sideSet, sideEvent, motor.Side == gen::MotorSide::Right ? gen::MotorSide::Left : gen::MotorSide::Right);
    }
    // clearTable has switched TableActive off, so the table does not count as being edited and the
    // divider follows from the upper bound. It has to be known before the bounds are divided, and
    // it is recorded for later edits.
    updateDivider(motor.BndUpper, table);
    blocks.dividers.set(table, m_divider);
    const int lower = motor.BndLower / m_divider;
    const int upper = motor.BndUpper / m_divider;
    table.LensTableLowerBound = lower;
    table.LensTableMinInterpolPos = lower;
    table.LensTableUpperBound = upper;
    table.LensTableMaxInterpolPos = upper;
    table.LensTableValueList[0].EncoderValue = lower;
    table.LensTableValueList[1].EncoderValue = position / m_divider;
    table.LensTableValueList[2].EncoderValue = upper + 1;
    table.LensTableValueListSize = 3;
    table.TableActive = 1;
    return table;
}

void ScaleProgramming::setStage(int stage)
{
    m_stage = stage;
    store(vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, m_stage + 1);
}
