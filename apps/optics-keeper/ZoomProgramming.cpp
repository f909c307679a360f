/*
 * Fills the zoom table with pairs of motor position and focal length, and steers the value offered
 * for the next point. startAxis opens a run, firstPoint writes the first mark and insertPoint the
 * later ones, both through fillPoint. In between, changeValue takes manual steps and
 * interpolateValueAtPosition follows the motor; both work on LensProgrammingValueZoom. The first
 * and last entries of a table are its bounds, so a count of 3 means one real point.
 */
#include "ZoomProgramming.h"

#include "Log.h"
#include "SharedText.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using programming::saturatedInt;
using programming::store;

namespace {

constexpr float longest = 1000.0f;
constexpr float shortest = 0.5f;

std::string zoomText(float value)
{
    // Hundredths rounded, so a value such as 20.8 is not taken for 20.79.
    const long hundredths = std::lround(double(value) * 100.0);
    char text[32];
    if (hundredths % 100 == 0)
        std::snprintf(text, sizeof text, "%1.0f", double(value));
    else if (hundredths % 10 == 0)
        std::snprintf(text, sizeof text, "%2.1f", double(value));
    else
        std::snprintf(text, sizeof text, "%2.2f", double(value));
    return text;
}

} // namespace

ZoomProgramming::ZoomProgramming(ProgrammingBlocks& blocks)
    : ScaleProgramming(blocks, blocks.motors.ZoomMotor, blocks.lens.LensTableZoom, gen::VarLensTableZoomChanged)
{
}

void ZoomProgramming::setValue(float value)
{
    store(vars.LensProgrammingValueZoom, gen::VarLensProgrammingValueZoomChanged, value);
}

void ZoomProgramming::startAxis()
{
    gen::LensTable& table = lensTable();
    m_savedInverse = table.LensTableInverse;
    gen::MemPersistent& persistent = blocks.persistent;
    if (persistent.ForcePadAssignment != gen::Axis::Off)
        store(persistent.SliderAssignment, gen::VarSliderAssignmentChanged, gen::Axis::Zoom);
    store(persistent.SliderReverse, gen::VarSliderReverseChanged, 1);
    store(persistent.ZoomTableInverted, gen::VarZoomTableInvertedChanged, 1);
    m_step = 0.5f;
    // A table that already has entries is edited in whole steps from the start, with its inverse
    // flag at 0 during the run. resetAxis puts the old flag back.
    if (entryCount(table) > 0) {
        m_step = 1.0f;
        m_inverseSaved = true;
        table.LensTableInverse = 0;
    }
    startRun(table);
    setValue(20.0f);
    finishStart(0.01f);
}

void ZoomProgramming::firstPoint()
{
    m_wide.clear();
    m_tele.clear();
    gen::LensTable& table
        = beginTable(true, blocks.dynamic.ZoomActPosNorm, blocks.motors.ZoomSideSet, gen::VarZoomSideSetChanged);
    fillPoint(table.LensTableValueList[1], table.LensTableValueList[1].EncoderValue);
    postTable();
    updateValueAlreadyAdded();
    const float value = vars.LensProgrammingValueZoom;
    // The first point keeps its half, the next offer does not: after 24.5 the value becomes 25,
    // and steps of 1 then keep it whole.
    if (value != std::trunc(value))
        setValue(value + 0.5f);
    m_step = 1.0f;
    setStage(m_stage + 1);
}

bool ZoomProgramming::insertPoint(int position)
{
    gen::LensTable& table = lensTable();
    // Asked before openGap, so that a value already in the table is refused with the table
    // untouched.
    if (holdsValue(saturatedInt(vars.LensProgrammingValueZoom)))
        return false;
    const int gap = openGap(table, position);
    if (gap < 0)
        return false;
    fillPoint(table.LensTableValueList[gap], position);
    postTable();
    if (entryCount(table) > 2)
        updateValueAlreadyAdded();
    return true;
}

// The flags add up: 1 for an engraved line, 2 for an engraved value, and 4 in each case. A line
// without a number gives 5.
void ZoomProgramming::fillPoint(gen::ScaleValues& point, int position)
{
    const float value = vars.LensProgrammingValueZoom;
    // Every zoom point takes part in interpolation.
    point.TableEntryFlags = (vars.LensProgrammingLineEngraved ? 1 : 0) | (vars.LensProgrammingValueEngraved ? 2 : 0) | 4;
    point.EncoderValue = position;
    point.EngravedValue = value;
    const std::string text = zoomText(value);
    sharedtext::write(point.PrimaryEngravedValueAsString, text);
    logAddition(point);
}

void ZoomProgramming::updateValueAlreadyAdded()
{
    setAlreadyAdded(holdsValue(saturatedInt(vars.LensProgrammingValueZoom)));
}

ScaleProgramming::Neighbours ZoomProgramming::zoomNeighbours()
{
    Neighbours n = neighbours();
    const gen::LensTable& table = lensTable();
    const auto value = [&](int i) {
        float v = table.LensTableValueList[i].EngravedValue;
        // A loaded table may hold thousandths.
        if (vars.LensEditingActive && v > longest)
            v /= 1000.0f;
        return saturatedInt(v);
    };
    n.l = value(n.lower);
    n.u = n.upper == entryCount(table) - 1 ? int(longest) : value(n.upper);
    return n;
}

void ZoomProgramming::changeValue(bool down)
{
    // Holds interpolateValueAtPosition back until the motor has left this place; otherwise it
    // would overwrite the value just chosen.
    m_lastManualPosition = scaledMotorPosition();
    float a = vars.LensProgrammingValueZoom;
    if (down && a > shortest)
        a -= m_step;
    if (!down && a < longest)
        a += m_step;
    if (entryCount(lensTable()) < 3) {
        setValue(a);
        return;
    }
    // The neighbours' own values are refused. With points 24 and 35 and a step of 1, going up from
    // 34 gives 35: the value stays 34, increment goes off, and decrement stays on because 34 is
    // not 24.
    const auto [upper, lower, l, u] = zoomNeighbours();
    if (float(l) < a && a < float(u))
        setValue(a);
    const float v = vars.LensProgrammingValueZoom;
    if (down) {
        setDecrement(a != float(l));
        setIncrement(saturatedInt(v) != u);
    } else {
        setIncrement(a != float(u));
        setDecrement(saturatedInt(v) != l);
    }
    updateValueAlreadyAdded();
}

// Brings the value back between the points that now bracket the motor. With points 24 and 35 and a
// step of 1, 40 becomes 35 with increment off; 34 stays, but increment goes off because the next
// step would be 35.
void ZoomProgramming::limitValueToNeighbours()
{
    if (entryCount(lensTable()) <= 2)
        return;
    const auto [upper, lower, l, u] = zoomNeighbours();
    const float v = vars.LensProgrammingValueZoom;
    const auto up = [&](float x) { return saturatedInt(x < longest ? x + m_step : x); };
    const auto down = [&](float x) { return saturatedInt(x > shortest ? x - m_step : x); };
    if (float(l) < v && v < float(u)) {
        setIncrement(u != up(v));
        setDecrement(l != down(v));
    } else if (v >= float(u)) {
        setIncrement(0);
        setValue(float(u));
        setDecrement(l != saturatedInt(float(u) - m_step));
    } else {
        setDecrement(0);
        setValue(float(l));
        setIncrement(u != saturatedInt(float(l) + m_step));
    }
    updateValueAlreadyAdded();
}

float ZoomProgramming::roundTwoDigits(float value)
{
    // log10 only of a positive value.
    if (!(value > 0.0f) || std::isinf(value))
        return 0.0f;
    // Cutting the logarithm goes towards zero, which is one too high below 1. For 137, e is 2 and
    // 13.7 + 0.5 is cut to 14, giving 140. For 0.5, e is -1 and 50 + 0.5 is cut to 50, giving 0.5.
    int e = saturatedInt(std::log10(double(value)));
    if (value < 1.0f)
        e -= 1;
    const double scaled = double(value) * std::pow(10.0, 1 - e) + 0.5;
    return float(double(saturatedInt(scaled)) * std::pow(10.0, e - 1));
}

void ZoomProgramming::interpolateValueAtPosition()
{
    const int position = scaledMotorPosition();
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    // Skipped within 100 motor counts of the last manual step; with a divider of 4 that is 25
    // table counts. Fewer than four entries leave less than two points to draw a line through.
    if (std::abs(position - m_lastManualPosition) < 100 / m_divider || count < 4)
        return;
    int upper = 0;
    int lower = 0;
    locatePosition(upper, lower);
    const auto& entries = table.LensTableValueList;
    // A line without a value takes no part: the pair moves to the points beside it.
    if (entries[lower].EngravedValue != 0.0f && entries[upper].EngravedValue == 0.0f && lower > 0) {
        --lower;
        --upper;
    }
    if (entries[lower].EngravedValue == 0.0f && entries[upper].EngravedValue != 0.0f && upper < count - 1) {
        ++lower;
        ++upper;
    }
    const gen::ScaleValues& l = entries[lower];
    const gen::ScaleValues& u = entries[upper];
    // Equal positions would divide by zero below.
    if (l.EncoderValue == u.EncoderValue)
        return;
    // The straight line through both points, extended beyond them after a shift above. Points
    // (1000, 24) and (2000, 50) at position 1500 give -500 * -26 / -1000 + 50 = 37.
    const double v = double(position - u.EncoderValue) * (double(l.EngravedValue) - double(u.EngravedValue))
            / double(l.EncoderValue - u.EncoderValue)
        + double(u.EngravedValue);
    const float rounded = roundTwoDigits(float(v));
    const auto whole = [](double x) { return unsigned(std::max(0, saturatedInt(x + 0.5))); };
    // A result that rounds to a neighbour's whole number would name a point the table already has,
    // so the former value stays.
    if (whole(rounded) != whole(l.EngravedValue) && whole(rounded) != whole(u.EngravedValue))
        setValue(rounded);
}

bool ZoomProgramming::deletePoint()
{
    const bool deleted = ScaleProgramming::deletePoint();
    // Read after the base call, so that a run back at stage 0 starts over with half steps and both
    // directions open.
    if (m_stage == 0) {
        m_step = 0.5f;
        setDecrement(1);
        setIncrement(1);
    }
    return deleted;
}

void ZoomProgramming::finishAxis()
{
    m_finished = true;
    updateRangeTexts();
}

void ZoomProgramming::resetAxis()
{
    if (!m_started)
        return;
    ScaleProgramming::resetAxis();
    if (m_inverseSaved) {
        lensTable().LensTableInverse = m_savedInverse;
        m_inverseSaved = false;
    }
}

void ZoomProgramming::clearRangeTexts()
{
    m_wide.clear();
    m_tele.clear();
}

void ZoomProgramming::updateRangeTexts()
{
    const gen::LensTable& table = lensTable();
    const int count = entryCount(table);
    // Two bounds and at least two points. With six entries the wide end is entry 1 and the tele
    // end entry 4.
    if (count > 3) {
        m_wide = sharedtext::read(table.LensTableValueList[1].PrimaryEngravedValueAsString);
        m_tele = sharedtext::read(table.LensTableValueList[count - 2].PrimaryEngravedValueAsString);
    } else {
        m_wide.clear();
        m_tele.clear();
    }
}

