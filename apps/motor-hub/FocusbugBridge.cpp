/*
 * Mirrors the VLink distance device into MemDistanceMeasure and sends wanted settings back to it.
 * poll() finds the device, opens or closes the two channels, then copies distances and settings;
 * publishChannels() feeds open channels between polls. handleEvent() turns a changed variable into
 * a command, usually only if wanted and actual differ. Polling writes both of such a pair to the
 * same value, which keeps its own events from being sent back. With no device, disconnect() clears
 * what poll() announced and takeBackRequest() withdraws a request that cannot be sent.
 */
#include "FocusbugBridge.h"

#include "Event.h"
#include "FloatToInt.h"
#include "LensState.h"
#include "Log.h"
#include "Requests.h"
#include "SetAndPost.h"
#include "UnitConversions.h"
#include "vlinkchannel.h"
#include "vlinkcmd.h"
#include "vlinkusers.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <bit>

namespace {

using gen::MemDistanceMeasure;

// Command codes of the distance device.
enum Command : uint16_t {
    LowerLimit = 2819,
    UpperLimit = 2820,
    Sensitivity = 2821,
    PlaneOffset = 2823,
    ChannelsOff = 2824,
    ActiveSource = 2828,
    ChannelMode = 2829,
    LowerLockout = 2830,
    UpperLockout = 2831,
    CrossoverDistance = 2832,
    FieldOfView = 2833,
    // Eight markers take codes 2834 to 2841, directly below ModeFlag at 2842, so there is no room
    // for a ninth.
    MarkerClear = 2834,  // + marker index
    ModeFlag = 2842,
    ZvjType = 2844,
};

// Fields and values of the distance device as the motor-bus core numbers them.
enum Field : int {
    SensitivityField = 3,
    DeviceCountField = 4,
    LowerLimitValue = 5,
    UpperLimitValue = 6,
    PlaneOffsetValue = 11,
    FieldOfViewField = 13,
    LowerLockoutValue = 14,
    UpperLockoutValue = 15,
    CrossoverValue = 16,
    FlagsField = 18,
    ZvjType1Field = 32,
    ZvjType2Field = 33,
    FirstDistanceValue = 48,
    SecondDistanceValue = 49,
    // Marker i is read from 64 + i, so values 64 to 71 belong to the markers.
    FirstMarkerValue = 64,
};

// Channel sources and tags the device subscribes to.
constexpr uint32_t ZvjChannelSource = 49;
constexpr uint8_t ZvjChannelTag = 33;
constexpr uint32_t FocusChannelSource = 48;
constexpr uint8_t FocusChannelTag = 1;
constexpr uint32_t ChannelsOnMode = 35;
constexpr uint32_t ChannelsOffMode = 32;

// Lies above the eight mask bits of a ModeFlagRow, so one command word names the flag and its new
// state: 0x80080 turns the limit flag on, 0x80 alone turns it off.
constexpr uint32_t FlagOn = 0x80000;
constexpr int MarkerCount = 8;

// A mode flag of the device: the bit it has in the flag field and in command 2842, and its
// actual and wanted variables.
struct ModeFlagRow {
    // Change event of the wanted variable; handleEvent finds the row by it.
    gen::EventId setEvent;
    gen::EventId actualEvent;
    // A mask and not a bit number, used as it stands both for testing the flag field and for the
    // command.
    uint8_t bit;
    uint8_t MemDistanceMeasure::*actual;
    uint8_t MemDistanceMeasure::*wanted;
};

// Read by pollSettings and by handleEvent, so a mode added here is mirrored and can be commanded
// without further code.
constexpr ModeFlagRow modeFlags[] = {
    { gen::VarFocusBugLimitActiveSetChanged, gen::VarFocusBugLimitActiveChanged, 0x80,
      &MemDistanceMeasure::FocusBugLimitActive, &MemDistanceMeasure::FocusBugLimitActiveSet },
    { gen::VarFocusBugLockoutActiveSetChanged, gen::VarFocusBugLockoutActiveChanged, 0x40,
      &MemDistanceMeasure::FocusBugLockoutActive, &MemDistanceMeasure::FocusBugLockoutActiveSet },
    { gen::VarFocusBugCrossoverModeSetChanged, gen::VarFocusBugCrossoverModeChanged, 0x20,
      &MemDistanceMeasure::FocusBugCrossoverMode, &MemDistanceMeasure::FocusBugCrossoverModeSet },
    { gen::VarFocusBugSyncModeSetChanged, gen::VarFocusBugSyncModeChanged, 0x10,
      &MemDistanceMeasure::FocusBugSyncMode, &MemDistanceMeasure::FocusBugSyncModeSet },
    { gen::VarFocusBugDualModeSetChanged, gen::VarFocusBugDualModeChanged, 0x04,
      &MemDistanceMeasure::FocusBugDualMode, &MemDistanceMeasure::FocusBugDualModeSet },
};

// A float value of the device mirrored into one variable.
struct ValueRow {
    int field;
    gen::EventId event;
    float MemDistanceMeasure::*variable;
};

// Only the actual variables are listed. The wanted ones are left alone by polling, so a limit
// entered but not yet committed is not overwritten.
constexpr ValueRow values[] = {
    { LowerLimitValue, gen::VarFocusBugLowerLimitChanged, &MemDistanceMeasure::FocusBugLowerLimit },
    { UpperLimitValue, gen::VarFocusBugUpperLimitChanged, &MemDistanceMeasure::FocusBugUpperLimit },
    { LowerLockoutValue, gen::VarFocusBugLowerLockoutChanged, &MemDistanceMeasure::FocusBugLowerLockout },
    { UpperLockoutValue, gen::VarFocusBugUpperLockoutChanged, &MemDistanceMeasure::FocusBugUpperLockout },
    { CrossoverValue, gen::VarFocusBugCrossoverDistanceChanged, &MemDistanceMeasure::FocusBugCrossoverDistance },
};

// A pair of limits that one request commits to the device, another clears.
struct LimitPairRow {
    gen::EventId clearEvent;
    gen::EventId commitEvent;
    uint16_t lowerCode;
    uint16_t upperCode;
    // A request is raised by setting it to nonzero and answered by writing it back to 0.
    uint8_t MemDistanceMeasure::*clearRequest;
    uint8_t MemDistanceMeasure::*commitRequest;
    float MemDistanceMeasure::*lower;
    float MemDistanceMeasure::*upper;
};

// handleEvent carries out these requests and takeBackRequest withdraws them, both by searching for
// the event in either column.
constexpr LimitPairRow limitPairs[] = {
    { gen::VarFocusBugClearLimitsChanged, gen::VarFocusBugCommitLimitsChanged, LowerLimit, UpperLimit,
      &MemDistanceMeasure::FocusBugClearLimits, &MemDistanceMeasure::FocusBugCommitLimits,
      &MemDistanceMeasure::FocusBugLowerLimitSet, &MemDistanceMeasure::FocusBugUpperLimitSet },
    { gen::VarFocusBugClearLockoutChanged, gen::VarFocusBugCommitLockoutsChanged, LowerLockout, UpperLockout,
      &MemDistanceMeasure::FocusBugClearLockout, &MemDistanceMeasure::FocusBugCommitLockouts,
      &MemDistanceMeasure::FocusBugLowerLockoutSet, &MemDistanceMeasure::FocusBugUpperLockoutSet },
};

// The index must be 0 to MarkerCount - 1, which the loops in this code keep. The pointer leads
// into the shared block, so writing through it changes the published variable.
float* markerValue(MemDistanceMeasure& d, int index)
{
    float* const markers[MarkerCount] = { &d.FocusBugMarkerValue0, &d.FocusBugMarkerValue1, &d.FocusBugMarkerValue2,
                                          &d.FocusBugMarkerValue3, &d.FocusBugMarkerValue4, &d.FocusBugMarkerValue5,
                                          &d.FocusBugMarkerValue6, &d.FocusBugMarkerValue7 };
    return markers[index];
}

Notify markerEvent(int index)
{
    // Relies on the eight marker events having consecutive ids in marker order: marker 3 uses the
    // id of marker 0 plus 3.
    return { uint32_t(gen::VarFocusBugMarkerValue0Changed) + uint32_t(index), 0, 0 };
}

// A demand 0..1 as the channel's 16-bit value: the complement, scaled and cut to 16 bits.
uint16_t channelValue(float target)
{
    // A target of 1 gives 0, a target of 0 gives 65535, and 0.25 gives 0.75 * 65535 = 49151.25,
    // cut to 49151.
    return uint16_t(Calculations::truncateTo<int32_t>((1.0f - target) * 65535.0f));
}

// Writes the actual value before the wanted one. When the wanted event is then handled, both are
// already equal and handleEvent sends nothing; the other order could return a value just read to
// the device as a command.
template <typename T>
void setPair(T& actual, T& wanted, gen::EventId actualEvent, gen::EventId wantedEvent, T value)
{
    setAndPost(actual, motorhub::changed(actualEvent), value);
    setAndPost(wanted, motorhub::changed(wantedEvent), value);
}

} // namespace

// The methods fetch these three blocks without testing for them, so their presence is checked once
// here.
FocusbugBridge::FocusbugBridge(const gen::BlockSet& blocks)
    : m_blocks(blocks)
    , m_calculations(blocks)
{
    if (!blocks.find<gen::MemDistanceMeasure>() || !blocks.find<gen::MemPersistent>()
        || !blocks.find<gen::MemDynamic>())
        RAISE_ERROR("FocusbugBridge: a block is missing");
}

void FocusbugBridge::send(uint16_t code, uint32_t value)
{
    // Commands go to the first distance device only, the same index 0 that polling reads.
    vlink_cmd_send(code, value, vlink_dist_address(0));
}

void FocusbugBridge::sendFloat(uint16_t code, float value)
{
    // Sends the bit pattern of the float and not a rounded number: 1.0 travels as 0x3F800000.
    send(code, std::bit_cast<uint32_t>(value));
}

void FocusbugBridge::publishChannels()
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    if (channelA >= 0) {
        vlink_chan_publish(uint8_t(channelA), channelValue(d.ZvjTargetValue));
        // The switch is disabled while the target is more than 0.05 below 1: at 0.90 the gap of
        // 0.10 gives 1, at 0.97 the gap of 0.03 gives 0.
        const uint8_t disabled = (1.0f - d.ZvjTargetValue) > 0.05f ? 1 : 0;
        setAndPost(d.ZvjSourceSwitchDisabled, motorhub::changed(gen::VarZvjSourceSwitchDisabledChanged), disabled);
    }
    if (channelB >= 0)
        vlink_chan_publish(uint8_t(channelB), channelValue(m_blocks.get<gen::MemDynamic>().FocusTargetValue));
}

void FocusbugBridge::removeChannels()
{
    // Goes through pointers so that the members themselves become -1, the mark for no channel. A
    // second call then finds nothing to remove.
    for (int* channel : { &channelA, &channelB }) {
        if (*channel >= 0)
            vlink_chan_remove(uint8_t(*channel));
        *channel = -1;
    }
}

void FocusbugBridge::poll()
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    // Tested before the source, so a lost device is cleaned up first; disconnect() itself leaves a
    // source other than VLink alone.
    if (vlink_dist_count() == 0) {
        disconnect();
        return;
    }
    // While Radio supplies the distance, nothing below may run, or it would claim the source and
    // overwrite the distances.
    if (d.ZvjSource == gen::ZvjSources::Radio)
        return;

    const bool sliderOnZvj = m_blocks.get<gen::MemPersistent>().SliderAssignment == gen::Axis::ZVJ;
    if (sliderOnZvj && channelA < 0 && channelB < 0) {
        // A full channel table gives no channel; the next poll tries again.
        const uint8_t a = vlink_chan_add(ZvjChannelSource, ZvjChannelTag);
        const uint8_t b = vlink_chan_add(FocusChannelSource, FocusChannelTag);
        // Channel 0 is a usable number, so the core's own mark for no channel is turned into -1,
        // which the tests for >= 0 rely on.
        channelA = a == VLinkNoChannel ? -1 : a;
        channelB = b == VLinkNoChannel ? -1 : b;
        send(ChannelMode, ChannelsOnMode);
        // Sources count from 1 in the block and from 0 in the command.
        send(ActiveSource, uint32_t(d.ZvjActiveSource - 1));
    } else if (!sliderOnZvj && (channelA >= 0 || channelB >= 0)) {
        // The device is told to leave channel mode before its channels are removed.
        send(ChannelMode, ChannelsOffMode);
        send(ChannelsOff, 0);
        removeChannels();
    }

    // This value is also the mark by which disconnect() later knows that there is something to
    // clean up.
    setAndPost(d.ZvjSource, motorhub::changed(gen::VarZvjSourceChanged), gen::ZvjSources::VLink);
    setAndPost(d.FocusBugDeviceCount, motorhub::changed(gen::VarFocusBugDeviceCountChanged),
               int32_t(vlink_dist_get(0, DeviceCountField)));
    // Must follow the device count above, which pollDistances reads back from the block.
    pollDistances();
    pollSettings();
}

void FocusbugBridge::pollDistances()
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    const int count = d.FocusBugDeviceCount;
    // The damping comes from another program: taken within what an average holds.
    const int32_t factor = m_blocks.get<gen::MemPersistent>().CtmDampFactor;
    // Clamped while still signed: -5 becomes 0, whereas a direct conversion to unsigned would give
    // a huge damping.
    const unsigned damping = unsigned(std::clamp<int32_t>(factor, 0, AverageLength));
    float value = 0;
    // The count is tested first, and value is used only after a successful read. On failure the
    // variables keep their last contents.
    if (count > 1 && vlink_dist_get_value(0, SecondDistanceValue, value)) {
        setAndPost(d.Zvj2PosNorm, motorhub::changed(gen::VarZvj2PosNormChanged),
                   m_second.add(damping, m_calculations.focusDistanceToPosition(value)));
        // The distance shown is the raw reading of the active source; only the normalised position
        // goes through the average.
        if (d.ZvjActiveSource == 2)
            setCtmDistance(value);
    }
    if (count > 0 && vlink_dist_get_value(0, FirstDistanceValue, value)) {
        setAndPost(d.Zvj1PosNorm, motorhub::changed(gen::VarZvj1PosNormChanged),
                   m_first.add(damping, m_calculations.focusDistanceToPosition(value)));
        if (d.ZvjActiveSource == 1)
            setCtmDistance(value);
    }
    // Depends on the device count alone, so a single failed distance read does not change the
    // state.
    setAndPost(d.CtmState, motorhub::changed(gen::VarCtmStateChanged),
               count > 0 ? gen::CtmStates::Reading : gen::CtmStates::NotAvailable);

    for (int i = 0; i < MarkerCount; ++i) {
        // A distance of 0 stands for an unset marker and is published as -1, the same value
        // disconnect() writes. A failed read leaves the marker as it was.
        if (vlink_dist_get_value(0, FirstMarkerValue + i, value))
            setAndPost(*markerValue(d, i), markerEvent(i),
                       value == 0.0f ? -1.0f : m_calculations.focusDistanceToPosition(value));
    }
}

void FocusbugBridge::pollSettings()
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    float value = 0;
    for (const ValueRow& row : values) {
        if (vlink_dist_get_value(0, row.field, value))
            setAndPost(d.*row.variable, motorhub::changed(row.event), value);
    }

    int view = vlink_dist_get(0, FieldOfViewField);
    // Values above 2 fall back to 0 before the conversion to the enumeration.
    if (view > 2)
        view = 0;
    setPair(d.FocusBugFieldOfView, d.FocusBugFieldOfViewSet, gen::VarFocusBugFieldOfViewChanged,
            gen::VarFocusBugFieldOfViewSetChanged, gen::FocusBugFOV(view));

    // Maps the device's 0 to 127 onto 10 to 90, with 63 added to round to the nearest step. For 64
    // it is 5120 + 63 = 5183, divided by 127 gives 40, plus 10 makes 50. handleEvent holds the
    // inverse, so both must be changed together.
    const int e = vlink_dist_get(0, SensitivityField);
    setPair(d.FocusBugSensitivity, d.FocusBugSensitivitySet, gen::VarFocusBugSensitivityChanged,
            gen::VarFocusBugSensitivitySetChanged, int32_t((e * 80 + 63) / 127 + 10));

    // The variable holds a hundred times the device's value; handleEvent multiplies by 0.01 on the
    // way back.
    if (vlink_dist_get_value(0, PlaneOffsetValue, value))
        setPair(d.FocusBugPlaneOffset, d.FocusBugPlaneOffsetSet, gen::VarFocusBugPlaneOffsetChanged,
                gen::VarFocusBugPlaneOffsetSetChanged, value * 100.0f);

    const int flags = vlink_dist_get(0, FlagsField);
    // Each mode is taken from its own bit: flags of 0x90 set limit and sync to 1 and the other
    // three to 0.
    for (const ModeFlagRow& row : modeFlags)
        setPair(d.*row.actual, d.*row.wanted, row.actualEvent, row.setEvent, uint8_t((flags & row.bit) ? 1 : 0));

    setPair(d.ZvjType1, d.ZvjType1Set, gen::VarZvjType1Changed, gen::VarZvjType1SetChanged,
            gen::ZvjTypes(vlink_dist_get(0, ZvjType1Field)));
    setPair(d.ZvjType2, d.ZvjType2Set, gen::VarZvjType2Changed, gen::VarZvjType2SetChanged,
            gen::ZvjTypes(vlink_dist_get(0, ZvjType2Field)));
}

void FocusbugBridge::disconnect()
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    // poll() comes here each time it finds no device. After the first pass the source is None, so
    // the clean-up and its events are not repeated.
    if (d.ZvjSource != gen::ZvjSources::VLink)
        return;
    removeChannels();
    setAndPost(d.ZvjSource, motorhub::changed(gen::VarZvjSourceChanged), gen::ZvjSources::None);
    setAndPost(d.FocusBugDeviceCount, motorhub::changed(gen::VarFocusBugDeviceCountChanged), int32_t(0));
    // Limits, sensitivity and the other settings are not cleared and keep their last values.
    for (int i = 0; i < MarkerCount; ++i)
        setAndPost(*markerValue(d, i), markerEvent(i), -1.0f);
    setAndPost(d.CtmState, motorhub::changed(gen::VarCtmStateChanged), gen::CtmStates::NotAvailable);
}

// Resets a pending request without sending a command, so that it does not stay raised and get
// carried out later. Events that are not requests pass through without effect.
void FocusbugBridge::takeBackRequest(int eventId)
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    uint8_t* request = nullptr;
    for (const LimitPairRow& row : limitPairs) {
        if (eventId == int(row.clearEvent))
            request = &(d.*row.clearRequest);
        else if (eventId == int(row.commitEvent))
            request = &(d.*row.commitRequest);
    }
    if (eventId == gen::VarFocusBugMarkerClearAllValueChanged)
        request = &d.FocusBugMarkerClearAllValue;
    // A request already at 0 is ignored. Withdrawing posts the same event again, and this test
    // ends the matter there.
    if (request && *request) {
        LOG(LogLight, "No distance device: %s is not sent", eventName(Notify { uint32_t(eventId), 0, 0 }));
        setAndPost(*request, motorhub::changed(gen::EventId(eventId)), uint8_t(0));
    } else if (eventId == gen::VarFocusBugMarkerClearIndexChanged && d.FocusBugMarkerClearIndex >= 0) {
        LOG(LogLight, "No distance device: %s is not sent", eventName(Notify { uint32_t(eventId), 0, 0 }));
        // The idle value is -1, because 0 would name the first marker.
        setAndPost(d.FocusBugMarkerClearIndex, motorhub::changed(gen::VarFocusBugMarkerClearIndexChanged), int32_t(-1));
    }
}

// Looks through the two tables first and returns on a match; the switch handles events without a
// row. Apart from the active source, a command goes out only for a difference or a raised request.
void FocusbugBridge::handleEvent(int eventId)
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    for (const ModeFlagRow& row : modeFlags) {
        if (eventId == int(row.setEvent)) {
            // Equal values mean the change came from pollSettings or asks for what the device
            // already has.
            if (d.*row.wanted != d.*row.actual)
                send(ModeFlag, row.bit | (d.*row.wanted ? FlagOn : 0));
            return;
        }
    }
    for (const LimitPairRow& row : limitPairs) {
        // One row answers two events; this flag picks the request variable and whether the stored
        // limits or zeros are sent.
        const bool clear = eventId == int(row.clearEvent);
        if (!clear && eventId != int(row.commitEvent))
            continue;
        uint8_t& request = clear ? d.*row.clearRequest : d.*row.commitRequest;
        // Writing the 0 below posts this event once more, and the second time the request is no
        // longer raised.
        if (request) {
            sendFloat(row.lowerCode, clear ? 0.0f : d.*row.lower);
            sendFloat(row.upperCode, clear ? 0.0f : d.*row.upper);
            // Reset after both commands were handed over, so a cleared request means the whole
            // pair went out.
            setAndPost(request, motorhub::changed(gen::EventId(eventId)), uint8_t(0));
        }
        return;
    }

    switch (eventId) {
    case gen::VarZvjActiveSourceChanged:
        // Unlike the command in poll(), this one carries bit 0x100: source 2 is sent as 0x101.
        send(ActiveSource, uint32_t(d.ZvjActiveSource - 1) | 0x100);
        break;
    case gen::VarZvjType1SetChanged:
        // The type sits above the low byte, and the low byte tells which type is meant: a value of
        // 3 goes out as 0x300 here and as 0x301 for the second type.
        if (d.ZvjType1Set != d.ZvjType1)
            send(ZvjType, uint32_t(d.ZvjType1Set) << 8);
        break;
    case gen::VarZvjType2SetChanged:
        if (d.ZvjType2Set != d.ZvjType2)
            send(ZvjType, uint32_t(d.ZvjType2Set) * 256 + 1);
        break;
    case gen::VarFocusBugFieldOfViewSetChanged:
        if (d.FocusBugFieldOfViewSet != d.FocusBugFieldOfView)
            send(FieldOfView, uint32_t(d.FocusBugFieldOfViewSet));
        break;
    case gen::VarFocusBugPlaneOffsetSetChanged:
        if (d.FocusBugPlaneOffsetSet != d.FocusBugPlaneOffset)
            sendFloat(PlaneOffset, d.FocusBugPlaneOffsetSet * 0.01f);
        break;
    case gen::VarFocusBugSensitivitySetChanged:
        if (d.FocusBugSensitivitySet != d.FocusBugSensitivity) {
            // Wide enough for any value another program may have stored.
            const int64_t c = (int64_t(d.FocusBugSensitivitySet) - 10) * 127 + 40;
            // Inverse of the scaling in pollSettings, with the 40 added above for rounding: 50
            // gives 40 * 127 + 40 = 5120, and 5120 / 80 = 64. Reading 64 back yields 50 again.
            const int64_t level = c / 80;
            // Splits the level: its two lowest bits go to bits 8 and 9, the rest starts at bit 0,
            // and bit 15 is set. Level 64 becomes 0x8010 and level 127 becomes 0x831F.
            send(Sensitivity, uint32_t(0x8000 | ((level << 8) & 0x300) | (level >> 2)));
        }
        break;
    case gen::VarFocusBugCrossoverDistanceSetChanged:
        if (d.FocusBugCrossoverDistanceSet != d.FocusBugCrossoverDistance)
            sendFloat(CrossoverDistance, d.FocusBugCrossoverDistanceSet);
        break;
    case gen::VarFocusBugMarkerClearIndexChanged:
        // The upper bound keeps the sum within the marker codes; index 8 would otherwise send
        // ModeFlag. The lower bound also ignores the event caused by writing -1 back.
        if (d.FocusBugMarkerClearIndex >= 0 && d.FocusBugMarkerClearIndex < MarkerCount) {
            send(uint16_t(MarkerClear + d.FocusBugMarkerClearIndex), 0);
            setAndPost(d.FocusBugMarkerClearIndex, motorhub::changed(gen::VarFocusBugMarkerClearIndexChanged), int32_t(-1));
        }
        break;
    case gen::VarFocusBugMarkerClearAllValueChanged:
        if (d.FocusBugMarkerClearAllValue) {
            // Shares its code with clearing marker 0. The value tells them apart: 0 for that one
            // marker, -1.0 as a float for all of them.
            sendFloat(MarkerClear, -1.0f);
            setAndPost(d.FocusBugMarkerClearAllValue, motorhub::changed(gen::VarFocusBugMarkerClearAllValueChanged), uint8_t(0));
        }
        break;
    default:
        break;
    }
}

// Publishes one distance in metres and in feet with inches. Each variable has its own event, so a
// listener may see the new metres before the matching feet and inches are written.
void FocusbugBridge::setCtmDistance(float metres)
{
    MemDistanceMeasure& d = m_blocks.get<gen::MemDistanceMeasure>();
    setAndPost(d.CtmDistanceMeter, motorhub::changed(gen::VarCtmDistanceMeterChanged), metres);
    const Calculations::FeetInch feetInch = Calculations::meterToFeetInch(metres);
    setAndPost(d.CtmDistanceFeet, motorhub::changed(gen::VarCtmDistanceFeetChanged), int32_t(feetInch.feet));
    setAndPost(d.CtmDistanceInch, motorhub::changed(gen::VarCtmDistanceInchChanged), feetInch.inches);
}
