#include "RingHelper.h"

#include "Formatting.h"
#include "LensState.h"
#include "Log.h"
#include "RingContent.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

constexpr int tableEntries = int(sizeof(gen::MemScalePlanner::RingTableValueList) / sizeof(gen::ScaleValues));
constexpr int sectionLabels = 4;
constexpr float ringTravel = 65535.0f;
// TableEntryFlags: line, number and interpolation, and bit 3 for a section label.
constexpr int32_t entryFlags = 7;
constexpr int32_t sectionLabelFlag = 8;

Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

template <typename Block>
Block& held(const gen::BlockSet& blocks)
{
    Block* block = blocks.find<Block>();
    if (!block)
        RAISE_ERROR("RingHelper: block %s not handed over", gen::BlockTraits<Block>::name);
    return *block;
}

void setFlag(uint8_t& field, gen::EventId id, bool on)
{
    setAndPost(field, changed(id), uint8_t(on));
}

template <size_t N>
void setText(char (&field)[N], gen::EventId id, const std::string& text)
{
    setAndPost(field, changed(id), text.c_str());
}

// A table text field: cut on a character boundary, the rest zero.
template <size_t N>
void writeText(char (&field)[N], const char* text)
{
    sharedtext::write(field, text);
}

// The section variables of index i, for the loops over them.
struct Section {
    float gen::MemScalePlanner::*position;
    gen::EventId positionEvent;
};
struct SectionLabel {
    gen::LogLin gen::MemScalePlanner::*label;
    gen::EventId labelEvent;
    float gen::MemScalePlanner::*position;
    gen::EventId positionEvent;
};

constexpr Section sections[] = {
    { &gen::MemScalePlanner::RingSectionPosition0, gen::VarRingSectionPosition0Changed },
    { &gen::MemScalePlanner::RingSectionPosition1, gen::VarRingSectionPosition1Changed },
    { &gen::MemScalePlanner::RingSectionPosition2, gen::VarRingSectionPosition2Changed },
    { &gen::MemScalePlanner::RingSectionPosition3, gen::VarRingSectionPosition3Changed },
    { &gen::MemScalePlanner::RingSectionPosition4, gen::VarRingSectionPosition4Changed },
};
constexpr SectionLabel sectionLabelVariables[sectionLabels] = {
    { &gen::MemScalePlanner::RingSectionLabel0, gen::VarRingSectionLabel0Changed,
      &gen::MemScalePlanner::RingSectionLabel0Position, gen::VarRingSectionLabel0PositionChanged },
    { &gen::MemScalePlanner::RingSectionLabel1, gen::VarRingSectionLabel1Changed,
      &gen::MemScalePlanner::RingSectionLabel1Position, gen::VarRingSectionLabel1PositionChanged },
    { &gen::MemScalePlanner::RingSectionLabel2, gen::VarRingSectionLabel2Changed,
      &gen::MemScalePlanner::RingSectionLabel2Position, gen::VarRingSectionLabel2PositionChanged },
    { &gen::MemScalePlanner::RingSectionLabel3, gen::VarRingSectionLabel3Changed,
      &gen::MemScalePlanner::RingSectionLabel3Position, gen::VarRingSectionLabel3PositionChanged },
};
static_assert(std::size(sections) == size_t(tableEntries));

// The T-numbers of whole stops from iris value 0 up.
constexpr float wholeStops[] = { 0.7f, 1.0f, 1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f, 32.0f };

} // namespace

// ---- Table entries -------------------------------------------------------------------------

std::string formatMeters(float metres)
{
    char text[32];
    const double m = double(metres);
    if (!std::isfinite(m) || std::fabs(m) > 1e7) {
        std::snprintf(text, sizeof text, "%.0f", m);
        return text;
    }
    const long long hundredths = static_cast<long long>(m * 100.0 + 0.5);
    const long long tenths = static_cast<long long>(m * 10.0 + 0.5);
    if (hundredths % 10 != 0)
        std::snprintf(text, sizeof text, "%2.2f", m);
    else if (tenths % 10 != 0)
        std::snprintf(text, sizeof text, "%2.1f", m);
    else
        std::snprintf(text, sizeof text, "%.0f", m);
    return text;
}

void setFocusValue(gen::ScaleValues& entry, float value)
{
    entry.InterpolEngravedVal = value;
    entry.EngravedValue = value == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / value;
}

void setFocusPoint(gen::ScaleValues& entry, int position, float value)
{
    setFocusValue(entry, value);
    entry.EncoderValue = position;
}

void setIrisValue(gen::ScaleValues& entry, float value)
{
    entry.InterpolEngravedVal = value;
    // A negative value is the close position, which has no T-number: it must not fall on the
    // first whole stop just because the division rounds toward zero.
    const float stops = value / 1000.0f;
    if (value >= 0.0f && stops < float(std::size(wholeStops))) {
        const int n = int(stops);
        if (std::fabs(stops - float(n)) < 0.05f) {
            entry.EngravedValue = wholeStops[n];
            return;
        }
    }
    const float bounded = std::clamp(value, -1.0f, 1.0e9f);
    entry.EngravedValue = Calculations::irisValueToTStop(std::isnan(bounded) ? -1 : int(bounded));
}

void setIrisPoint(gen::ScaleValues& entry, int position, float value)
{
    setIrisValue(entry, value);
    entry.EncoderValue = position;
}

void formatFocus(gen::ScaleValues& entry, int unit)
{
    if (entry.InterpolEngravedVal == 0.0f) {
        writeText(entry.PrimaryEngravedValueAsString, "∞");
        return;
    }
    char text[sizeof entry.PrimaryEngravedValueAsString];
    if (unit == 1) {
        const Calculations::FeetInch distance = Calculations::meterToFeetInch(entry.EngravedValue);
        std::snprintf(text, sizeof text, "%d", distance.feet);
        writeText(entry.PrimaryEngravedValueAsString, text);
        if (distance.inches < 0.01f)
            text[0] = '\0';
        else
            std::snprintf(text, sizeof text, "%.0f", double(distance.inches));
        writeText(entry.SecondaryEngravedValueAsString, text);
        return;
    }
    writeText(entry.PrimaryEngravedValueAsString, formatMeters(entry.EngravedValue).c_str());
    writeText(entry.SecondaryEngravedValueAsString, "");
}

void formatIris(gen::ScaleValues& entry)
{
    if (entry.InterpolEngravedVal < 0.0f) {
        writeText(entry.PrimaryEngravedValueAsString, "CL");
        return;
    }
    char text[sizeof entry.PrimaryEngravedValueAsString];
    std::snprintf(text, sizeof text, "%.2f", double(Calculations::stopIndexToFNumber(entry.InterpolEngravedVal)));
    Calculations::trimTrailingZeros(text, int(sizeof text));
    writeText(entry.PrimaryEngravedValueAsString, text);
}

// ---- RingHelper ----------------------------------------------------------------------------

RingHelper::RingHelper(const gen::BlockSet& blocks, const Calculations::LensState& lens)
    : m_planner(held<gen::MemScalePlanner>(blocks))
    , m_dynamic(held<gen::MemDynamic>(blocks))
    , m_gui(held<gen::MemGuiLocal>(blocks))
    , m_persistent(held<gen::MemPersistent>(blocks))
    , m_lens(held<gen::MemLens>(blocks))
    , m_lensState(lens)
{
}

int RingHelper::tableSize() const
{
    // Another program may have stored anything; the table has room for tableEntries.
    return std::clamp(int(m_planner.RingTableValueListSize), 0, tableEntries);
}

void RingHelper::publish(const RingContent& ring)
{
    if (ring.isFocus()) {
        const float closeFocus = ring.closeFocus();
        if (closeFocus == 0.0f) {
            clearRing();
            setText(m_persistent.ActiveRingFileName, gen::VarActiveRingFileNameChanged, "");
            return;
        }
        const Calculations::FeetInch imperial = Calculations::meterToFeetInch(closeFocus);
        setAndPost(m_dynamic.PreMarkedRingMeter, changed(gen::VarPreMarkedRingMeterChanged), closeFocus);
        setAndPost(m_dynamic.PreMarkedRingFeet, changed(gen::VarPreMarkedRingFeetChanged), int32_t(imperial.feet));
        setAndPost(m_dynamic.PreMarkedRingInch, changed(gen::VarPreMarkedRingInchChanged), imperial.inches);
        setFlag(m_persistent.GuiRotate, gen::VarGuiRotateChanged, ring.isLeftHand());
        setFlag(m_persistent.KnobReverse, gen::VarKnobReverseChanged, ring.isReverse());
        setAndPost(m_persistent.KnobAssignment, changed(gen::VarKnobAssignmentChanged), gen::Axis::Focus);
        setText(m_gui.PreMarkedRingString, gen::VarPreMarkedRingStringChanged, sharedtext::shown(ring.label(true)));
        return;
    }
    if (ring.isIris()) {
        setAndPost(m_dynamic.PreMarkedIrisOpen, changed(gen::VarPreMarkedIrisOpenChanged), int32_t(ring.irisOpen()));
        setAndPost(m_dynamic.PreMarkedIrisEnd, changed(gen::VarPreMarkedIrisEndChanged), int32_t(ring.irisEnd()));
        setFlag(m_dynamic.PreMarkedIrisHasClose, gen::VarPreMarkedIrisHasCloseChanged, ring.irisHasClose());
        setFlag(m_persistent.GuiRotate, gen::VarGuiRotateChanged, ring.isLeftHand());
        setFlag(m_persistent.KnobReverse, gen::VarKnobReverseChanged, ring.isReverse());
        setAndPost(m_persistent.KnobAssignment, changed(gen::VarKnobAssignmentChanged), gen::Axis::Iris);
        setText(m_gui.PreMarkedRingString, gen::VarPreMarkedRingStringChanged, sharedtext::shown(ring.label(true)));
        setFlag(m_dynamic.PreMarkedValueValid, gen::VarPreMarkedValueValidChanged, true);
        return;
    }
    if (!ring.isCustom() || ring.isCustomEmpty()) {
        clearRing();
        return;
    }
    publishCustom(ring);
}

void RingHelper::publishCustom(const RingContent& ring)
{
    const gen::Axis axis = ring.isCustomFocus() ? gen::Axis::Focus
                           : ring.isCustomIris() ? gen::Axis::Iris
                                                 : gen::Axis::Off;
    setAndPost(m_planner.RingProgrammingAxis, changed(gen::VarRingProgrammingAxisChanged), axis);
    setAndPost(m_planner.RingProgrammingUnit, changed(gen::VarRingProgrammingUnitChanged),
               ring.isMetric() ? gen::LenUnit::Meter : gen::LenUnit::Feet);

    // The table holds the start, the points and the end; a longer ring (validate refuses
    // one) keeps its first points, so nothing is written past the table.
    size_t points = ring.pointCount();
    if (points > RingContent::maxCustomPoints) {
        LOG(Warn, "Custom ring with %zu points: only the first %zu fit the ring table", points,
            RingContent::maxCustomPoints);
        points = RingContent::maxCustomPoints;
    }
    setTableEntry(ring, 0, 0, ring.customStart());
    for (size_t i = 0; i < points; ++i)
        setTableEntry(ring, int(i + 1), ring.point(i).position, ring.point(i).value);
    setTableEntry(ring, int(points + 1), 65535, ring.customEnd());
    post(gen::VarRingTableValueListChanged, 0, 0);
    setAndPost(m_planner.RingTableValueListSize, changed(gen::VarRingTableValueListSizeChanged), int32_t(points + 2));

    setText(m_planner.RingProgrammingRingName, gen::VarRingProgrammingRingNameChanged, sharedtext::shown(ring.label(false)));
    updateSections();
    setFlag(m_planner.RingProgrammingLeftHandMode, gen::VarRingProgrammingLeftHandModeChanged, ring.isLeftHand());
    setAndPost(m_planner.RingProgrammingKnobDirection, changed(gen::VarRingProgrammingKnobDirectionChanged),
               ring.isReverse() ? gen::RingDir::Reversed : gen::RingDir::Standard);
    // An edited ring is shown in the programming pages only; the knob keeps what it drives.
    if (m_planner.RingProgrammingEditingActive)
        return;

    setFlag(m_persistent.GuiRotate, gen::VarGuiRotateChanged, ring.isLeftHand());
    setFlag(m_persistent.KnobReverse, gen::VarKnobReverseChanged, ring.isReverse());
    if (axis != gen::Axis::Off)
        setAndPost(m_persistent.KnobAssignment, changed(gen::VarKnobAssignmentChanged), axis);
    setAndPost(m_dynamic.PreMarkedRingMeter, changed(gen::VarPreMarkedRingMeterChanged), 0.0f);
    setAndPost(m_dynamic.PreMarkedRingFeet, changed(gen::VarPreMarkedRingFeetChanged), int32_t(0));
    setAndPost(m_dynamic.PreMarkedRingInch, changed(gen::VarPreMarkedRingInchChanged), 0.0f);
    setText(m_gui.PreMarkedRingString, gen::VarPreMarkedRingStringChanged, sharedtext::shown(ring.label(true)));
    setFlag(m_planner.CustomRingActive, gen::VarCustomRingActiveChanged, true);
    setFlag(m_dynamic.PreMarkedValueValid, gen::VarPreMarkedValueValidChanged, true);
}

void RingHelper::setTableEntry(const RingContent& ring, int index, int position, float value)
{
    if (index < 0 || index >= tableEntries) {
        LOG(Warn, "Ring table entry %d does not exist", index);
        return;
    }
    gen::ScaleValues& entry = m_planner.RingTableValueList[index];
    entry.TableEntryFlags = ring.pointFlag(index) ? entryFlags | sectionLabelFlag : entryFlags;
    switch (m_planner.RingProgrammingAxis) {
    case gen::Axis::Focus:
        setFocusPoint(entry, position, value);
        formatFocus(entry, int(m_planner.RingProgrammingUnit));
        break;
    case gen::Axis::Iris:
        setIrisPoint(entry, position, value);
        formatIris(entry);
        break;
    default:
        break;
    }
}

void RingHelper::customRingFromMemory(RingContent& out) const
{
    const int count = tableSize();
    if (count < 2) {
        out.resetToEmptyCustom();
        return;
    }
    const gen::ScaleValues* entries = m_planner.RingTableValueList;
    out.initCustom(m_planner.RingProgrammingAxis, m_planner.RingProgrammingLeftHandMode != 0,
                   m_planner.RingProgrammingKnobDirection == gen::RingDir::Reversed, entries[0].InterpolEngravedVal,
                   entries[count - 1].InterpolEngravedVal, m_planner.RingProgrammingUnit == gen::LenUnit::Meter,
                   sharedtext::read(m_planner.RingProgrammingRingName));
    for (int i = 0; i <= count - 2; ++i)
        out.setPointFlag(i, entries[i].TableEntryFlags & sectionLabelFlag);
    for (int i = 1; i <= count - 2; ++i)
        out.addPoint(uint16_t(entries[i].EncoderValue), entries[i].InterpolEngravedVal);
    out.updateCustomCrc();
}

void RingHelper::updateSections()
{
    const int count = tableSize();
    if (count < 2)
        return;
    const gen::ScaleValues* entries = m_planner.RingTableValueList;
    // While a ring is programmed, or without a focus scale to place it on, the sections
    // follow the knob's travel; otherwise they sit where their distances are on the scale.
    const bool alongTravel = m_planner.RingProgrammingActive || m_planner.RingProgrammingEditingActive
                             || !(m_lens.LensTableFocusMeter.TableActive || m_lens.LensTableFocusImperial.TableActive);
    for (int i = 0; i < count && i <= sectionLabels; ++i) {
        bool label = false;
        float labelPosition = -1.0f;
        float sectionPosition = 1.0f;
        if (i != count - 1) {
            label = entries[i].TableEntryFlags & sectionLabelFlag;
            sectionPosition = alongTravel ? float(entries[i].EncoderValue) / ringTravel
                                          : m_lensState.focusDistanceToPosition(entries[i].EngravedValue);
            labelPosition = sectionPosition
                            + (float(entries[i + 1].EncoderValue) / ringTravel - sectionPosition) * 0.5f;
        }
        if (i < sectionLabels) {
            const SectionLabel& variables = sectionLabelVariables[i];
            setAndPost(m_planner.*variables.label, changed(variables.labelEvent),
                       label ? gen::LogLin::Lin : gen::LogLin::Log);
            setAndPost(m_planner.*variables.position, changed(variables.positionEvent), labelPosition);
        }
        setAndPost(m_planner.*sections[i].position, changed(sections[i].positionEvent), sectionPosition);
    }
}

void RingHelper::clearRingTable()
{
    if (m_planner.RingProgrammingActive || m_planner.RingProgrammingEditingActive)
        return;
    setText(m_planner.RingProgrammingFileName, gen::VarRingProgrammingFileNameChanged, "");
    setText(m_planner.RingProgrammingRingName, gen::VarRingProgrammingRingNameChanged, "");
    for (const SectionLabel& variables : sectionLabelVariables)
        setAndPost(m_planner.*variables.label, changed(variables.labelEvent), gen::LogLin::Log);
    for (const SectionLabel& variables : sectionLabelVariables)
        setAndPost(m_planner.*variables.position, changed(variables.positionEvent), -1.0f);
    for (const Section& section : sections)
        setAndPost(m_planner.*section.position, changed(section.positionEvent), -1.0f);
    std::memset(static_cast<void*>(m_planner.RingTableValueList), 0, sizeof m_planner.RingTableValueList);
    setAndPost(m_planner.RingTableValueListSize, changed(gen::VarRingTableValueListSizeChanged), int32_t(0));
}

void RingHelper::clearRing()
{
    LOG(LogLight, "Clear Ring");
    setFlag(m_planner.CustomRingActive, gen::VarCustomRingActiveChanged, false);
    setAndPost(m_dynamic.PreMarkedRingMeter, changed(gen::VarPreMarkedRingMeterChanged), 0.0f);
    setAndPost(m_dynamic.PreMarkedRingFeet, changed(gen::VarPreMarkedRingFeetChanged), int32_t(0));
    setAndPost(m_dynamic.PreMarkedRingInch, changed(gen::VarPreMarkedRingInchChanged), 0.0f);
    setAndPost(m_dynamic.PreMarkedIrisOpen, changed(gen::VarPreMarkedIrisOpenChanged), int32_t(-1));
    setAndPost(m_dynamic.PreMarkedIrisEnd, changed(gen::VarPreMarkedIrisEndChanged), int32_t(-1));
    setFlag(m_dynamic.PreMarkedIrisHasClose, gen::VarPreMarkedIrisHasCloseChanged, false);
    setText(m_gui.PreMarkedRingString, gen::VarPreMarkedRingStringChanged, "");
    setFlag(m_dynamic.PreMarkedValueValid, gen::VarPreMarkedValueValidChanged, false);
    clearRingTable();
}

void RingHelper::printCustomRing(const char* name) const
{
    std::printf("Custom Ring: %s\n", name);
    const int count = tableSize();
    for (int i = 0; i < count; ++i)
        std::printf("%5i %7.2f\n", int(m_planner.RingTableValueList[i].EncoderValue),
                    double(m_planner.RingTableValueList[i].InterpolEngravedVal));
}

void RingHelper::dump(const RingContent& ring)
{
    const uint16_t date = ring.signingDate();
    std::string dateText = "Unknown";
    if (date != 0)
        dateText = std::to_string(2000 + date / 100) + "w" + std::to_string(date % 100);
    LOG(LogAll, "%s %s Ring: %zu bytes for type %d signed on %s", ring.directionName(), ring.kindName(),
        ring.imageSize(true), ring.type(), dateText.c_str());
    if (ring.isFocus()) {
        const float closeFocus = ring.closeFocus();
        const Calculations::FeetInch imperial = Calculations::meterToFeetInch(closeFocus);
        LOG(LogAll, "Close Focus is %.3f(%d'%.1f)", double(closeFocus), imperial.feet, double(imperial.inches));
    } else if (ring.isIris()) {
        const std::string open = Calculations::formatIrisValue(int(ring.irisOpen()), 10, false);
        const std::string end = Calculations::formatIrisValue(int(ring.irisEnd()), 10, false);
        LOG(LogAll, "Iris '%s' is %s to %s and has %sclose", ring.label(true).c_str(), open.c_str(), end.c_str(),
            ring.irisHasClose() ? "" : "no ");
    }
    ring.print([](const std::string& line) { LOG(LogAll, "%s", line.c_str()); });
}

void RingHelper::escapeQuotes(std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '"')
            escaped += "''";
        else
            escaped += c;
    }
    text = std::move(escaped);
}
