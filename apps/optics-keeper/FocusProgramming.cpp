/*
 * Builds a focus distance table point by point: a distance is offered, stepped by hand or derived
 * from the motor position, and written into the table when a point is inserted. Calculation runs
 * in millimetres; feet and inches are converted on the way in and out of the shared variables,
 * whose unit also picks the table. The first and last entries are bounds, infinity is entry 1 of a
 * new table, and marks go between the bounds. From the second mark on, the offer is held between
 * the neighbouring marks. A hand step also notes the motor position, which keeps interpolation
 * from replacing the value at once.
 */
#include "FocusProgramming.h"

#include "Log.h"

#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using programming::saturatedInt;
using programming::store;

namespace {

// Infinity carries flags other than interpolationFlags, so code looking for points usable in
// interpolation has to test for infinity as well.
constexpr int infinityFlags = 3;
constexpr int interpolationFlags = 7;
constexpr float closestMm = 10.0f;
constexpr float farthestMm = 9999000.0f;
constexpr int closestInches = 1;
constexpr int farthestInches = 36000;

float inchesToMm(int inches)
{
    return float(double(inches) * 25.4);
}

int mmToInches(float mm)
{
    return saturatedInt(std::round(double(mm) / 25.4));
}

// Near 2^32 a float is far coarser than 1, so the comparison runs in double with a margin of half
// a unit.
bool isInfinity(float value)
{
    return double(value) + 0.5 >= 4294967295.0;
}

std::string format(const char* pattern, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

FocusProgramming::FocusProgramming(ProgrammingBlocks& blocks)
    : ScaleProgramming(blocks, blocks.motors.FocusMotor, blocks.lens.LensTableFocusMeter,
                       gen::VarLensTableFocusMeterChanged)
{
}

bool FocusProgramming::feet() const
{
    return vars.LensProgrammingUnit == gen::LenUnit::Feet;
}

gen::LensTable& FocusProgramming::lensTable()
{
    return feet() ? blocks.lens.LensTableFocusImperial : blocks.lens.LensTableFocusMeter;
}

uint32_t FocusProgramming::tableEvent() const
{
    return vars.LensProgrammingUnit != gen::LenUnit::Meter ? gen::VarLensTableFocusImperialChanged
                                                           : gen::VarLensTableFocusMeterChanged;
}

// Walks down from index while the position is at or below the entry beneath. With encoder values
// 0, 100, 200, index 2 and position 100, it goes to 1 and stops there, because 100 is above 0. A
// position at or below entry 0 is logged and still gives 1, so a positive start never yields 0.
int FocusProgramming::findIndexForPosition(int position, int index)
{
    // A position on a point lies below it.
    if (index <= 0)
        return index;
    const gen::LensTable& table = lensTable();
    while (position <= table.LensTableValueList[index - 1].EncoderValue) {
        if (index == 1) {
            logWarn(position);
            break;
        }
        --index;
    }
    return index;
}

void FocusProgramming::startAxis()
{
    startRun(lensTable());
    store(vars.LensProgrammingValueMeter, gen::VarLensProgrammingValueMeterChanged, 0.5f);
    store(vars.LensProgrammingValueFeet, gen::VarLensProgrammingValueFeetChanged, 2);
    store(vars.LensProgrammingValueInch, gen::VarLensProgrammingValueInchChanged, 0.0f);
    // 18 encoder steps of the calibrated range; an uncalibrated motor has none.
    const int range = motor.BndUpper - motor.BndLower;
    finishStart(range != 0 ? 18.0f / float(range) : 0.0f);
}

void FocusProgramming::firstPoint()
{
    // Infinity lies at the low end: a motor standing in the upper half is turned over.
    gen::LensTable& table
        = beginTable(false, blocks.dynamic.FocusActPosNorm, blocks.motors.FocusSideSet, gen::VarFocusSideSetChanged);
    // Entry 0 is the lower bound, so infinity takes entry 1.
    gen::ScaleValues& point = table.LensTableValueList[1];
    point.TableEntryFlags = infinityFlags;
    point.EngravedValue = infinity;
    sharedtext::write(point.PrimaryEngravedValueAsString, "\u221E");
    postTable();
    setStage(1);
}

// The offered value lives only in the shared variables and is rebuilt here on each call: 10 feet 6
// inches gives 126 inches, which is 3200.4 mm.
float FocusProgramming::valueMm() const
{
    if (feet())
        return inchesToMm(vars.LensProgrammingValueFeet * 12 + saturatedInt(vars.LensProgrammingValueInch));
    // Whole millimetres: the grid's finest step is 10 mm.
    return float(std::round(double(vars.LensProgrammingValueMeter) * 1000.0));
}

// The step is 1 cm below 5 m, 10 cm below 10 m and 1 m from there on. Counting in whole steps
// keeps float errors from piling up: 4.0 m gives n = 400, then 401, so 4010 mm. At 9999 m the
// count stays put, which matches farthestMm.
float FocusProgramming::stepMetricUp(float metres)
{
    const long c = std::lround(double(metres) * 100.0);
    const int factor = c < 500 ? 100 : c < 1000 ? 10 : 1;
    long n = std::lround(double(metres) * factor);
    if (n < 9999)
        ++n;
    return float(double(n) * 1000.0 / factor);
}

// The limits sit just above those of stepMetricUp so that a border value goes back by the finer
// step: 5.0 m has c = 500, takes factor 100 and gives 4990 mm, while going up from 5.0 m gives
// 5100 mm. A result of 0 means there is no step left, and stepMm replaces it.
float FocusProgramming::stepMetricDown(float metres)
{
    const long c = std::lround(double(metres) * 100.0);
    if (c < 2)
        return 0.0f;
    const int factor = c < 502 ? 100 : c < 1002 ? 10 : 1;
    long n = std::lround(double(metres) * factor);
    if (n > 0)
        --n;
    return float(double(n) * 1000.0 / factor);
}

// Border values take the coarser step going up and, through the <= in stepImperialDown, the finer
// one going down, so both directions visit the same values: 60 goes up to 63, and 63 goes down to
// 60 and then 59.
int FocusProgramming::stepImperialUp(int inches)
{
    const int step = inches < 60 ? 1 : inches < 120 ? 3 : inches < 180 ? 6 : 12;
    return inches < farthestInches ? inches + step : inches;
}

int FocusProgramming::stepImperialDown(int inches)
{
    int step = inches <= 60 ? 1 : inches <= 120 ? 3 : inches <= 180 ? 6 : 12;
    // Values this large lie beyond farthestInches, and come down 30 feet at a time.
    if (inches > 60000)
        step = 360;
    return inches > 0 ? inches - step : inches;
}

float FocusProgramming::stepMm(float mm, bool down) const
{
    if (feet()) {
        const int inches = mmToInches(mm);
        int next = down ? stepImperialDown(inches) : stepImperialUp(inches);
        // Stepping down from 1 inch gives 0, which is no valid distance, so the value stays at the
        // closest one.
        if (next <= 0)
            next = closestInches;
        return inchesToMm(next);
    }
    const float next = down ? stepMetricDown(mm / 1000.0f) : stepMetricUp(mm / 1000.0f);
    return next == 0.0f ? closestMm : next;
}

void FocusProgramming::setMetricValue(float mm)
{
    setDecrement(mm > closestMm);
    setIncrement(mm < farthestMm);
    store(vars.LensProgrammingValueMeter, gen::VarLensProgrammingValueMeterChanged, mm / 1000.0f);
}

// Below 24 inches the value is shown in inches alone: 23 gives 0 feet 23 inches, 24 gives 2 feet 0
// inches. valueMm adds both parts, so either form reads back as the same distance.
void FocusProgramming::setImperialValue(int inches, bool withFlags)
{
    const bool split = inches >= 24;
    store(vars.LensProgrammingValueFeet, gen::VarLensProgrammingValueFeetChanged, split ? inches / 12 : 0);
    store(vars.LensProgrammingValueInch, gen::VarLensProgrammingValueInchChanged, float(split ? inches % 12 : inches));
    if (withFlags) {
        setDecrement(inches > closestInches);
        setIncrement(inches < farthestInches);
    }
}

void FocusProgramming::offer(float mm, bool withFlags)
{
    if (feet())
        setImperialValue(mmToInches(mm), withFlags);
    else if (withFlags)
        setMetricValue(mm);
    else
        store(vars.LensProgrammingValueMeter, gen::VarLensProgrammingValueMeterChanged, mm / 1000.0f);
}

void FocusProgramming::changeValue(bool down)
{
    // Remembered so that interpolateValueAtPosition leaves the chosen value alone until the motor
    // has moved far enough from here.
    m_lastManualPosition = scaledMotorPosition();
    const float next = stepMm(valueMm(), down);
    const gen::LensTable& table = lensTable();
    // Fewer than four entries means no mark besides infinity, so only the ends of the grid limit
    // the step.
    if (entryCount(table) < 4) {
        offer(next, true);
        return;
    }
    // Here l is the larger distance and u the smaller. The offer must stay strictly between them:
    // with u = 1000 and a value of 1010 mm, a step down would give 1000, so the value stays and
    // only the decrement is switched off.
    const auto [upper, lower, l, u] = neighbours();
    const int n = saturatedInt(next);
    if (u < n && n < l)
        offer(next, true);
    else if (down && n == u)
        setDecrement(false);
    else if (!down && n == l)
        setIncrement(false);
    // Read again, since the offer above may have changed the value.
    const int v = saturatedInt(valueMm());
    if (down && v == l)
        setIncrement(false);
    if (!down && v == u)
        setDecrement(false);
    updateValueAlreadyAdded();
}

void FocusProgramming::limitValueToNeighbours()
{
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    if (count < 3)
        return;
    const auto [upper, lower, l, u] = neighbours();
    // The pair starts at the lower bound, which is not a mark, so there is no distance to hold the
    // value against.
    if (lower == 0) {
        setDecrement(false);
        setIncrement(false);
        setVisible(false);
        return;
    }
    setVisible(true);
    const float value = valueMm();
    // With infinity as the only mark, the grid's own ends decide which steps are possible.
    if (count == 3) {
        setDecrement(feet() ? mmToInches(value) > closestInches : value > closestMm);
        setIncrement(feet() ? mmToInches(value) < farthestInches : value < farthestMm);
        return;
    }
    store(vars.LensProgrammingAxisStage, gen::VarLensProgrammingAxisStageChanged, m_stage + 1);
    const int v = saturatedInt(value);
    // A step is allowed only if it would not land on a neighbour's value, since that distance is
    // already taken. Values outside the pair are first pulled to the nearer neighbour, leaving
    // only the step that leads back between them.
    if (u < v && v < l) {
        setIncrement(saturatedInt(stepMm(value, false)) != l);
        setDecrement(saturatedInt(stepMm(value, true)) != u);
    } else if (v >= l) {
        offer(float(l), false);
        setIncrement(false);
        setDecrement(saturatedInt(stepMm(float(l), true)) != u);
    } else {
        offer(float(u), false);
        setDecrement(false);
        setIncrement(saturatedInt(stepMm(float(u), false)) != l);
    }
    updateValueAlreadyAdded();
}

// Infinity counts as reciprocal 0, so it can serve as an end of the line. With infinity at encoder
// 0 and 1000 mm at 1000, position 500 gives 500 * 0.001 / 1000 = 0.0005, so 2000 mm. A position
// outside the pair extends the line; where the reciprocal reaches 0 or less, the result is 0.
float FocusProgramming::interpolate(int a, int b, int position)
{
    const gen::LensTable& table = lensTable();
    const gen::ScaleValues& pa = table.LensTableValueList[a];
    const gen::ScaleValues& pb = table.LensTableValueList[b];
    // Two points at one encoder value, or a point without a distance, give no line.
    if (pa.EncoderValue == pb.EncoderValue || pa.EngravedValue <= 0.0f || pb.EngravedValue <= 0.0f)
        return 0.0f;
    const double ia = isInfinity(pa.EngravedValue) ? 0.0 : 1.0 / double(pa.EngravedValue);
    const double ib = isInfinity(pb.EngravedValue) ? 0.0 : 1.0 / double(pb.EngravedValue);
    const double reciprocal
        = double(position - pa.EncoderValue) * (ib - ia) / double(pb.EncoderValue - pa.EncoderValue) + ia;
    if (reciprocal <= 0.0)
        return 0.0f;
    return float(1.0 / reciprocal);
}

void FocusProgramming::interpolateValueAtPosition()
{
    const int position = scaledMotorPosition();
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    // Small movements around the last hand-set position are ignored, and at least two marks are
    // needed for a line.
    if (std::abs(position - m_lastManualPosition) < 100 / m_divider || count <= 3)
        return;
    int upper = 0;
    int lower = 0;
    locatePosition(upper, lower);
    const auto& entries = table.LensTableValueList;
    // A pair that holds a point without a distance for interpolation (a bound, a line only)
    // moves to the neighbouring points that have one.
    const auto usable = [&](int i) {
        return entries[i].TableEntryFlags == interpolationFlags || isInfinity(entries[i].EngravedValue);
    };
    if (!usable(lower) || !usable(upper)) {
        // Both indices move together so the pair stays adjacent; the position may then lie outside
        // it, and interpolate extends the line.
        if (lower > 0 && entries[lower - 1].TableEntryFlags == interpolationFlags) {
            --lower;
            --upper;
        } else if (upper + 1 < count && entries[upper + 1].TableEntryFlags == interpolationFlags) {
            ++lower;
            ++upper;
        }
    }
    const float mm = interpolate(upper, lower, position);
    // No distance could be derived, so the current offer stays.
    if (mm <= 0.0f)
        return;
    // The rounded result is used as inches for feet and as millimetres otherwise.
    const float rounded = Calculations::roundDistance(feet() ? 1 : 0, 1, 1, mm);
    if (feet())
        setImperialValue(saturatedInt(rounded), true);
    else
        setMetricValue(rounded);
}

bool FocusProgramming::insertPoint(int position)
{
    gen::LensTable& table = lensTable();
    // The checks for a repeated distance and for the wrong side of infinity come before openGap,
    // so a refusal there leaves the table untouched.
    if (holdsValue(saturatedInt(valueMm())))
        return false;
    if (beyondInfinity(table, position)) {
        LOG(Warn, "The focus motor at %d stands beyond infinity: no point is added", position);
        programming::reportFailure(blocks.gui, "The focus motor stands beyond infinity: no mark is added.");
        return false;
    }
    const int gap = openGap(table, position);
    if (gap < 0)
        return false;
    gen::ScaleValues& point = table.LensTableValueList[gap];
    point.TableEntryFlags = markFlags();
    point.EncoderValue = position;
    writeValue(point);
    // Posted once the flags, position and value are all in place, so the event announces a
    // complete entry.
    postTable();
    logAddition(point);
    if (entryCount(table) > 3)
        updateValueAlreadyAdded();
    return true;
}

bool FocusProgramming::beyondInfinity(const gen::LensTable& table, int position) const
{
    // Every distance lies on one side of infinity: the side of the marks there are, and with
    // none yet above it, where a new table puts infinity at the low end. Whether a motor
    // turned over reports its positions turned is the motor's own: a mark on the other side
    // would make the scale run back on itself.
    const int count = entryCount(table);
    const auto& entries = table.LensTableValueList;
    // A place outside the bounds is refused as such.
    if (count < 2 || position < entries[0].EncoderValue || position >= entries[count - 1].EncoderValue)
        return false;
    int at = -1;
    for (int i = 1; i + 1 < count; ++i) {
        if (isInfinity(entries[i].EngravedValue))
            at = i;
    }
    if (at < 0)
        return false;
    // The first mark other than infinity tells which side the distances lie on. With infinity at
    // 100 and a mark at 300, position 50 is refused; position 100 itself is not, as the comparison
    // is strict.
    bool above = true;
    for (int i = 1; i + 1 < count; ++i) {
        if (i != at) {
            above = entries[i].EncoderValue > entries[at].EncoderValue;
            break;
        }
    }
    return above ? position < entries[at].EncoderValue : position > entries[at].EncoderValue;
}

void FocusProgramming::writeValue(gen::ScaleValues& entry) const
{
    const float mm = valueMm();
    entry.EngravedValue = mm;
    if (feet()) {
        const int inches = mmToInches(mm);
        const bool split = inches >= 24;
        sharedtext::write(entry.PrimaryEngravedValueAsString, std::to_string(split ? inches / 12 : 0));
        sharedtext::write(entry.SecondaryEngravedValueAsString, std::to_string(split ? inches % 12 : inches));
        return;
    }
    // Only as many decimals as needed: 2000 mm gives "2", 1500 gives "1.5" and 1250 gives "1.25".
    const long whole = std::lround(double(mm));
    const std::string text = whole % 1000 == 0 ? std::to_string(whole / 1000)
                             : whole % 100 == 0 ? format("%2.1f", double(whole) / 1000.0)
                                                : format("%2.2f", double(whole) / 1000.0);
    sharedtext::write(entry.PrimaryEngravedValueAsString, text);
}

std::string FocusProgramming::entryText(const gen::ScaleValues& entry) const
{
    const std::string primary = sharedtext::read(entry.PrimaryEngravedValueAsString);
    if (feet())
        return primary + "' " + sharedtext::read(entry.SecondaryEngravedValueAsString) + "\"";
    return primary + "m";
}

// Has to run after each change of the offer or the table, because the flag is computed from both
// and does not follow them by itself.
void FocusProgramming::updateValueAlreadyAdded()
{
    setAlreadyAdded(holdsValue(saturatedInt(valueMm())));
}
