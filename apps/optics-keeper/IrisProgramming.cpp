/*
 * Steps the offered T-number up and down and writes it into the iris table at the motor's
 * position. The value is kept as a float in the shared variables, but all comparing and stepping
 * is done in whole thousandths. Neighbouring table points limit what may be offered, so
 * updateValueFromPosition has to refresh the value and the step flags when the position changes.
 * It also sets the step mode and widest stop that changeValue and stepDown use afterwards.
 */
#include "IrisProgramming.h"

#include "Log.h"
#include "SharedText.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using programming::saturatedInt;
using programming::store;

namespace {

constexpr int widest = 700;
// One above CL, so that the strict test "value < upper" still lets CL itself through.
constexpr int beyondClosed = IrisProgramming::closed + 1;
constexpr int fineStep = 100;

} // namespace

IrisProgramming::IrisProgramming(ProgrammingBlocks& blocks)
    : ScaleProgramming(blocks, blocks.motors.IrisMotor, blocks.lens.LensTableIris, gen::VarLensTableIrisChanged)
{
}

bool IrisProgramming::isFullStop(int thousandths)
{
    return std::find(std::begin(fullStops), std::end(fullStops), thousandths) != std::end(fullStops);
}

int IrisProgramming::valueThousandths() const
{
    // Rounding is essential: 2.8 as a float times 1000 is slightly below 2800, and cutting it to
    // 2799 would match no full stop.
    return saturatedInt(std::round(double(vars.LensProgrammingValueIris) * 1000.0));
}

void IrisProgramming::setValue(int thousandths)
{
    store(vars.LensProgrammingValueIris, gen::VarLensProgrammingValueIrisChanged, float(thousandths) / 1000.0f);
}

int IrisProgramming::stepUp(int x, bool fine) const
{
    // A fine step that would pass CL leaves the value unchanged.
    if (fine)
        return x + fineStep > closed ? x : x + fineStep;
    if (x == closed)
        return beyondClosed;
    if (x > closed)
        return closed;
    // Below T0.7, including 0, the next full stop offered is T1, not T0.7.
    if (x < widest)
        return 1000;
    for (const int stop : fullStops) {
        if (stop > x)
            return stop;
    }
    return closed;
}

int IrisProgramming::stepDown(int x, bool fine) const
{
    if (fine) {
        // 0 reports that nothing lies below T0.7; changeValue turns it back into T0.7.
        if (x - fineStep < widest)
            return x == widest ? 0 : x;
        return x - fineStep;
    }
    if (x == widest)
        return 0;
    int base = widest;
    if (x >= closed) {
        base = 64000;
    } else {
        // One place below the largest stop not above x.
        int at = -1;
        for (int i = 0; i < int(std::size(fullStops)); ++i) {
            if (fullStops[i] <= x)
                at = i;
        }
        // From 2900 the largest stop not above it is 2800, so the step goes to 2000.
        base = at > 0 ? fullStops[at - 1] : widest;
    }
    // Does not go below a widest stop that is no full stop: from T2 on a T1.8 lens, 1400 is raised
    // to 1800.
    return std::max(base, saturatedInt(std::round(double(m_widestStop) * 1000.0)));
}

void IrisProgramming::startAxis()
{
    startRun(lensTable());
    setValue(2000);
    finishStart(0.01f);
}

void IrisProgramming::addPoint()
{
    // Makes the next step up go to a full stop even in fine mode, for example from 2000 to 2800
    // instead of 2100. changeValue clears it again. Stage 0 stays fine regardless.
    m_handChange = true;
    ScaleProgramming::addPoint();
}

void IrisProgramming::firstPoint()
{
    gen::LensTable& table
        = beginTable(false, blocks.dynamic.IrisActPosNorm, blocks.motors.IrisSideSet, gen::VarIrisSideSetChanged);
    // Passes the entry's own encoder value back in, so the position set up by beginTable is kept.
    fillPoint(table.LensTableValueList[1], table.LensTableValueList[1].EncoderValue);
    postTable();
    updateValueAlreadyAdded();
    setStage(m_stage + 1);
}

bool IrisProgramming::insertPoint(int position)
{
    gen::LensTable& table = lensTable();
    const int value = valueThousandths();
    // A value may appear only once, but 0, a mark without a value, may repeat.
    if ((value != 0 && holdsValue(value)) || entryCount(table) >= maxEntries)
        return false;
    if (!writePoint(table, position))
        return false;
    postTable();
    return true;
}

bool IrisProgramming::writePoint(gen::LensTable& table, int position)
{
    const int gap = openGap(table, position);
    // A negative index means that no room was made, and nothing is written.
    if (gap < 0)
        return false;
    fillPoint(table.LensTableValueList[gap], position);
    if (entryCount(table) > 2)
        updateValueAlreadyAdded();
    return true;
}

void IrisProgramming::fillPoint(gen::ScaleValues& point, int position)
{
    const int value = valueThousandths();
    point.TableEntryFlags = markFlags();
    point.EncoderValue = position;
    point.EngravedValue = float(value);
    char text[16];
    // Gives "CL" for 128000, "11" for 11000 and "1.4" for 1400.
    if (value == closed)
        std::snprintf(text, sizeof text, "CL");
    else if (value % 1000 == 0)
        std::snprintf(text, sizeof text, "%1.0f", double(value) / 1000.0);
    else
        std::snprintf(text, sizeof text, "%2.1f", double(value) / 1000.0);
    sharedtext::write(point.PrimaryEngravedValueAsString, text);
    if (vars.LensEditingActive || vars.LensProgrammingActive)
        logAddition(point);
}

void IrisProgramming::updateValueAlreadyAdded()
{
    setAlreadyAdded(holdsValue(valueThousandths()));
}

ScaleProgramming::Neighbours IrisProgramming::irisNeighbours()
{
    Neighbours n = neighbours();
    // Without this the upper limit would be 0 and no value could lie below it.
    if (n.upper == entryCount(lensTable()) - 1 && n.u == 0)
        n.u = beyondClosed;
    return n;
}

void IrisProgramming::changeValue(bool down)
{
    const int x = valueThousandths();
    const bool fineDown = m_stage == 0 || m_fineSteps;
    const bool fineUp = m_stage == 0 || (m_fineSteps && !m_handChange);
    int next = down ? stepDown(x, fineDown) : stepUp(x, fineUp);
    if (next == 0)
        next = widest;
    // With fewer than three entries there are no points on either side, so only T0.7 and CL limit
    // the value.
    if (entryCount(lensTable()) < 3) {
        setValue(next);
        setIncrement(next != closed);
        setDecrement(next != widest);
        m_handChange = false;
        return;
    }
    auto [upper, lower, l, u] = irisNeighbours();
    // A step that reaches or passes a neighbour is dropped. Between 2000 and 5600, stepping down
    // from 2800 gives 2000, so 2800 stays and the decrement is switched off.
    if (l < next && next < u)
        setValue(next);
    const int v = valueThousandths();
    if (down) {
        setDecrement(next != l && l != 0);
        setIncrement(u != v);
    } else {
        setIncrement(next != u);
        setDecrement(l != v);
    }
    updateValueAlreadyAdded();
    m_handChange = false;
}

void IrisProgramming::updateValueFromPosition()
{
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    if (count < 3)
        return;
    auto [upper, lower, l, u] = irisNeighbours();
    const auto stepFlags = [&](bool value) {
        setDecrement(value);
        setIncrement(value);
    };
    // Nothing fits above CL or below T0.7, so no value is offered.
    if (l == closed || u == widest) {
        stepFlags(false);
        setVisible(0);
        return;
    }
    const int first = saturatedInt(table.LensTableValueList[1].EngravedValue);
    const bool belowFirst = upper == 1 && lower == 0;
    m_firstStop = isFullStop(first);
    if (!m_firstStop) {
        m_fineSteps = false;
        // A first point such as T1.8 is taken as the lens's widest stop and becomes the floor for
        // stepDown.
        m_widestStop = float(first) / 1000.0f;
        if (belowFirst) {
            // Nothing opens wider than the lens's widest stop.
            stepFlags(false);
            setVisible(0);
            setValue(first);
            return;
        }
    } else {
        // Removes the floor left by an earlier table. Below a full first stop, tenths are offered,
        // so 1900 can follow 2000.
        m_widestStop = 0.0f;
        m_fineSteps = belowFirst;
    }
    setVisible(1);
    const bool fine = m_stage == 0 || m_fineSteps;
    // Between a first point of 1800 and a second of 2000, the next step is already the second
    // point, so no step is left to offer.
    if (upper == 2 && lower == 1 && !m_firstStop && count > 3
        && stepUp(saturatedInt(double(m_widestStop) * 1000.0 + 0.5), fine)
            == saturatedInt(table.LensTableValueList[2].EngravedValue)) {
        stepFlags(false);
        return;
    }
    // If the last point stands at the motor's upper bound, the limit is just one step above it,
    // which leaves no value in between.
    if (upper == count - 1 && saturatedInt(table.LensTableValueList[upper].EngravedValue) == 0)
        u = table.LensTableValueList[lower].EncoderValue == motor.BndUpper ? stepUp(l, fine) : beyondClosed;
    const int v = valueThousandths();
    if (l < v && v < u) {
        setIncrement(stepUp(v, fine) < u);
        setDecrement(l < stepDown(v, fine));
    } else if (v >= u) {
        setIncrement(0);
        // Starts at the upper neighbour and steps into the gap: with 2000 and 5600 around the
        // position, an offered 8000 becomes 5600 and then 4000.
        setValue(u);
        if (stepDown(u, fine) == l) {
            setDecrement(0);
        } else {
            changeValue(true);
            setDecrement(1);
        }
    } else {
        setDecrement(0);
        // The mirrored case: an offered 1400 becomes 2000 and then 2800.
        setValue(l);
        if (stepUp(l, fine) >= u) {
            setIncrement(0);
        } else {
            changeValue(false);
            setIncrement(1);
        }
    }
    updateValueAlreadyAdded();
}

int IrisProgramming::markFlags() const
{
    // An engraved line with an engraved, non-zero value gives 1 + 2 + 4 = 7.
    return (vars.LensProgrammingLineEngraved ? 1 : 0) | (vars.LensProgrammingValueEngraved ? 2 : 0)
        | (vars.LensProgrammingValueIris != 0.0f ? 4 : 0);
}
