/*
 * Keeps a table of motor slots, one for each motor that a knot announces, and works both as the
 * master of foreign motors and as the unit that owns motors itself. On the master side, announces
 * fill and empty the slots, reports update them, and a demand call each cycle decides control and
 * then sends either a settings frame or a target. Settings stay pending in the slot until a report
 * or an acknowledgement confirms them, so a lost frame is simply sent again. On the motor side,
 * received frames are unpacked into the host's hooks, and a small owner table decides whose
 * demands count. Both sides share one static state, and slots point straight into the knot table,
 * so a knot's slots must be freed before its entry is used for another.
 */
#include "vlinkmotor.h"

#include "vlinkinternal.h"
#include "vlinkmotorframes.h"

#include <algorithm>
#include <iterator>

namespace {

// The slots and waits belong to foreign motors on the master side; owners is indexed by the unit's
// own motor number and has nothing to do with the slot of the same index.
struct MotorState {
    MotorUserSlot slots[VLinkMotorSlotCount];
    // Per knot entry: the motor whose settings frame waits for its acknowledgement, and the
    // announce cycles that wait has lasted.
    uint8_t waitingIndex[VLinkKnotCount];
    uint8_t waitCycles[VLinkKnotCount] {};
    // A snapshot taken by vlink_motor_count_mounted, so it can lag behind the slots when motors
    // come or go.
    int usedAtLastPass { 0 };
    MotorControlOwner owners[VLinkMotorSlotCount];

    // Zero is a valid motor index, so the waits need an explicit "none"; zeroed entries would read
    // as motor 0 of each knot owing an acknowledgement.
    MotorState() { std::fill(std::begin(waitingIndex), std::end(waitingIndex), VLinkNoSlot); }
};

MotorState motors;



// The index comes from pointer distance, so the reference must be to an element of
// vlinkState.knots; a copy of a knot would give a meaningless index.
int knotEntry(const Knot& knot) { return int(&knot - vlinkState.knots); }

int slotsOfKnot(const Knot* knot)
{
    return int(std::count_if(std::begin(motors.slots), std::end(motors.slots),
        [knot](const MotorUserSlot& s) { return s.user == knot; }));
}

// The test of slot.user keeps a null knot from matching the free slots, whose user is null as
// well.
MotorUserSlot* slotOf(const Knot* knot, uint8_t index)
{
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user && slot.user == knot && slot.motorIndex == index)
            return &slot;
    }
    return nullptr;
}

MotorUserSlot* firstFreeSlot()
{
    for (MotorUserSlot& slot : motors.slots) {
        if (!slot.user)
            return &slot;
    }
    return nullptr;
}

// Ends the wait of the whole knot, even if another of its motors was the one waiting. The wait has
// to be cleared first, because resetting the slot loses the knot pointer.
void releaseSlot(MotorUserSlot& slot)
{
    if (slot.user)
        motors.waitingIndex[knotEntry(*slot.user)] = VLinkNoSlot;  // nothing can acknowledge it now
    slot = MotorUserSlot {};
}

void changed(MotorUserSlot& slot)
{
    if (vlinkState.user.motorChanged)
        vlinkState.user.motorChanged(slot);
}

// Stores a field and tells whether it moved.
template <typename T, typename V>
bool store(T& field, V value)
{
    // Converting first makes the comparison use the width of the field; otherwise a value that is
    // cut on storing would count as moved on every call.
    const T v = T(value);
    if (field == v)
        return false;
    field = v;
    return true;
}

// Returns true only if the bit really flipped, so callers can collect the results into one change
// notice.
bool setFlag(uint8_t& flags, uint8_t bit, bool on)
{
    return store(flags, on ? (flags | bit) : (flags & ~bit));
}

// Builds the own address in the form controllingMaster is stored in, with the channel bit on top,
// so that the two compare directly.
uint8_t ownMaster(const Knot& knot)
{
    const uint8_t channel = vlink_channel_of(knot.address);
    return uint8_t(vlink_own_address(channel) | (channel ? VLinkChannel1Bit : 0));
}

// The channel bit is masked off because "nobody" can be reported on either channel.
bool nobodyControls(const MotorUserSlot& slot) { return (slot.controllingMaster & 0x7F) == VLinkNobody; }

// For motors that share a function with the driven one: they get control and settings, but no
// demand.
void takeover(MotorUserSlot& slot, bool wanted, uint8_t priority)
{
    vlink_motor_decide_control(slot, wanted, priority);
    vlink_motor_send_if_changed(slot, priority);
}

// --- Reports of the motors (master side) ---------------------------------------------------

uint8_t shortStatus(MotorUserSlot& slot, const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    bool moved = false;
    slot.answered = 0;
    // The bit counts only if the knot has declared the capability; for other knots it is read as
    // off.
    const bool extra = (slot.user->capabilities & VLinkCapMotorExtraState) && (d[0] & 0x08);
    moved |= store(slot.extraState, extra);
    if (d[0] & 0x02) {
        // A 16-bit position is shifted into the wider range that the full status reports directly,
        // which is why upperEnd below becomes 0xFFFF plus the same offset.
        slot.position = vlink_get16(d + 1) + VLinkPositionOffset;
        uint8_t flags = slot.stateFlags;
        flags = uint8_t((flags & ~(VLinkStateA | VLinkStateC | VLinkStateSpecial)) | ((d[0] & 0x04) ? VLinkStateA : 0)
            | ((d[0] & 0x01) ? VLinkStateC : 0));
        moved |= store(slot.stateFlags, flags);
        slot.specialCode = 0;
        slot.upperEnd = 0xFFFF + VLinkPositionOffset;
    } else if (d[1] == 1) {
        moved |= setFlag(slot.stateFlags, VLinkStateSpecial, true);
        slot.specialCode = d[2];
        // A position of 0 is what the all-zero report below leaves behind, so a motor in the
        // special state is moved off it to the start of the shifted range.
        if (slot.position == 0)
            slot.position = VLinkPositionOffset;
    } else if (d[1] == 0 && d[2] == 0) {
        slot.stateFlags = 0;
        slot.specialCode = 0;
        slot.position = 0;
    }
    // Only flags set moved. A new position or special code alone does not call the host, which has
    // to read those from the slot.
    if (moved)
        changed(slot);
    return VLinkDone;
}

// The settings a report of the motor shows (masked to the widths the report carries) are
// taken; those it lacks are sent again, and given up once the frames for them reach the limit.
void confirmSettings(MotorUserSlot& slot, uint8_t functionKey, uint8_t settingS, uint8_t settingT, uint8_t mask,
                     bool option)
{
    // Collects the settings on which slot and report agree. With mask 0x03 a wanted settingS of 6
    // matches a reported 2, since the full status carries just the two low bits; the control state
    // compares all four.
    uint8_t taken = 0;
    if (slot.functionKey == functionKey)
        taken |= VLinkPendingFunctionKey;
    if ((slot.settingS & mask) == settingS)
        taken |= VLinkPendingSettingS;
    if ((slot.settingT & mask) == settingT)
        taken |= VLinkPendingSettingT;
    // The option's wanted value lives in the pending byte itself, next to the marks, and is not a
    // mark.
    if (((slot.pending & VLinkOptionBit) != 0) == option)
        taken |= VLinkPendingOption;
    slot.pending = uint8_t(slot.pending & ~taken);
    if (!(slot.pending & VLinkPendingReported)) {
        slot.settingSends = 0;
        return;
    }
    if (slot.settingSends < VLinkSettingSendLimit)
        return;
    vlink_log("vlink motor %d settings not taken: %d\r\n", int(slot.motorIndex), int(slot.pending & VLinkPendingReported));
    // Dropping the marks lets the caller, which tests pending right after this, take over the
    // motor's own values in place of the refused ones.
    slot.pending = uint8_t(slot.pending & ~VLinkPendingReported);
    slot.settingSends = 0;
    slot.settingsRefused = true;
}

// Reads two 20-bit values, low nibble first: d[1]=0x50, d[2]=0x34, d[3]=0x12 give 0x12345. Unlike
// the other reports it updates the slot without calling the host's change hook.
uint8_t fullStatus(MotorUserSlot& slot, VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    const uint32_t first = uint32_t(d[1] >> 4) | uint32_t(d[2]) << 4 | uint32_t(d[3]) << 12;
    const uint32_t second = uint32_t(d[5] >> 4) | uint32_t(d[6]) << 4 | uint32_t(d[7]) << 12;
    slot.answered = 0;
    if (d[0] & 0x04) {
        // Ranges valid: both values come as they are.
        slot.position = first;
        slot.upperEnd = second;
        slot.stateFlags = uint8_t(((d[0] & 0x08) ? VLinkStateA : 0) | ((d[0] & 0x01) ? VLinkStateC : 0));
    } else if ((first & 0xFF) == 1) {
        // Without valid ranges the first value is a code: low byte 1 means special state, and the
        // next byte is the special code, so 0x00701 gives code 7.
        slot.stateFlags |= VLinkStateSpecial;
        slot.specialCode = uint8_t(first >> 8);
    } else if (first == 0) {
        slot.stateFlags = 0;
        slot.specialCode = 0;
        slot.position = 0;
    }
    // Has to follow the branches above, as two of them write stateFlags afresh.
    setFlag(slot.stateFlags, VLinkStateB, d[4] & 0x10);
    // Must run before the fields are taken over: it compares the wanted values with the report,
    // and the pending marks it leaves protect wanted values that the motor has not taken yet.
    confirmSettings(slot, d[0] >> 4, d[4] & 0x03, (d[4] >> 2) & 0x03, 0x03, d[0] & 0x08);
    if (!(slot.pending & VLinkPendingFunctionKey))
        slot.functionKey = d[0] >> 4;
    if (!(slot.pending & VLinkPendingSettingT))
        slot.settingT = (d[4] >> 2) & 0x03;
    if (!(slot.pending & VLinkPendingSettingS))
        slot.settingS = d[4] & 0x03;
    if (!(slot.pending & VLinkPendingOption))
        setFlag(slot.pending, VLinkOptionBit, d[0] & 0x08);
    // The 7-bit master is split over two bytes: d[4]=0xE0 and d[5]=0x01 give 7 | 8 = 15.
    const uint8_t master = uint8_t((d[4] >> 5) | (d[5] & 0x0F) << 3);
    slot.controllingMaster = uint8_t(master | (frame.channel ? VLinkChannel1Bit : 0));
    slot.reportedIndex = d[1] & 0x0F;
    if (!(d[0] & 0x02)) {
        slot.settingValue1 = VLinkPositionOffset;
        slot.settingValue2 = second;
    }
    // The frame's bytes are rewritten for the other side of the gateway only after the slot has
    // stored the master as this side knows it.
    const uint8_t moved = vlink_gateway_master(master);
    frame.raw[4] = uint8_t((frame.raw[4] & 0x1F) | (moved & 0x07) << 5);
    frame.raw[5] = uint8_t((frame.raw[5] & 0xF0) | (moved >> 3 & 0x0F));
    return VLinkDone;
}

uint8_t controlState(MotorUserSlot& slot, VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    const Knot& knot = *slot.user;
    bool moved = false;
    // A field already moved by a gateway names a master on the other channel.
    const bool translated = d[0] & 0x10;
    // With the mark set, the master belongs to the channel opposite to the one the frame came in
    // on: a marked frame on channel 0 yields a master with the channel 1 bit.
    const uint8_t channel = uint8_t(frame.channel ^ (translated ? 1 : 0));
    moved |= store(slot.controllingMaster, (d[7] >> 1) | (channel ? VLinkChannel1Bit : 0));
    moved |= store(slot.reportedIndex, d[2] & 0x0F);
    moved |= store(slot.controllingPriority, (d[2] >> 4) & 0x07);
    confirmSettings(slot, d[0] & 0x0F, d[1] & 0x0F, d[1] >> 4, 0x0F, d[7] & 0x01);
    if (!(slot.pending & VLinkPendingFunctionKey))
        moved |= store(slot.functionKey, d[0] & 0x0F);
    if (!(slot.pending & VLinkPendingSettingS))
        moved |= store(slot.settingS, d[1] & 0x0F);
    if (!(slot.pending & VLinkPendingSettingT))
        moved |= store(slot.settingT, d[1] >> 4);
    if (!(slot.pending & VLinkPendingOption))
        moved |= setFlag(slot.pending, VLinkOptionBit, d[7] & 0x01);
    // These values and the extra flag below are not compared with the report; their marks fall
    // with the motor's acknowledgement, and until then the wanted values stay.
    if (!(slot.pending & VLinkPendingSettingValues)) {
        moved |= store(slot.settingValue1, vlink_get16(d + 3));
        moved |= store(slot.settingValue2, vlink_get16(d + 5));
    }
    if (!(slot.pending & VLinkPendingSpecial)) {
        // For version 1.0 the top bit of the byte is ignored and the flag stored as 0.
        const bool newerThan10 = knot.major > 1 || knot.minor != 0;
        moved |= store(slot.extraFlag, newerThan10 ? (d[2] >> 7) : 0);
    }
    if (!translated) {
        frame.raw[7] = uint8_t((frame.raw[7] & 0x01) | vlink_gateway_master(d[7] >> 1) << 1);
        // The mark records that the master field is translated already, so a later reader neither
        // shifts it again nor assigns it to the wrong channel.
        frame.raw[0] |= 0x10;
    }
    if (moved)
        changed(slot);
    return VLinkDone;
}

// A short frame has no extension. If the total moved, the extension is replaced, even by 0; if the
// total is the same, only a new non-zero extension counts, so a short repeat does not erase the
// one already known.
uint8_t totalValue(MotorUserSlot& slot, const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    const bool full = frame.length >= 8;
    const uint16_t extension = full ? vlink_get16(d + 5) : 0;
    slot.totalExtensionByte = full ? d[7] : 0;
    const uint32_t total = vlink_get32(d + 1);
    if (total != slot.total) {
        slot.total = total;
        slot.totalExtension = extension;
        changed(slot);
    } else if (full && extension != 0 && extension != slot.totalExtension) {
        slot.totalExtension = extension;
        changed(slot);
    }
    return VLinkDone;
}

uint8_t status15(MotorUserSlot& slot, const VLinkFrame& frame)
{
    const uint8_t b = frame.data[0];
    // The low three bits are this side's own outstanding requests and must survive the report. For
    // b = 0x2B, bit 0 moves to 0x08 and 0x20 stays in place, giving 0x28 plus the requests, while
    // bits 1 to 3 give a status15 of 5.
    const uint8_t flags = uint8_t((slot.specialFlags & 0x07) | (b & 0x01) << 3 | (b & 0x10) | (b & 0xE0));
    bool moved = store(slot.specialFlags, flags);
    moved |= store(slot.status15, (b >> 1) & 0x07);
    slot.status15X = vlink_get16(frame.data + 1);
    slot.status15Y = vlink_get16(frame.data + 3);
    if (moved)
        changed(slot);
    return VLinkDone;
}

// Index of the motor a report speaks of.
uint8_t reportIndex(const VLinkFrame& frame)
{
    switch (frame.subkind) {
    case VLinkMotorFullStatus: {
        // Nibbles 8 to 15 stand for motors 0 to 7, so 0x0A is motor 2; a nibble below 8 names no
        // index and is taken as motor 0.
        const uint8_t nibble = frame.data[1] & 0x0F;
        return nibble >= 8 ? uint8_t(nibble - 8) : 0;
    }
    case VLinkMotorControlState:
        // Three bits only, since bit 4 of this byte is the gateway's translation mark.
        return frame.data[0] >> 5;
    case VLinkMotorStatus15:
        return 0;
    default:
        return frame.data[0] >> 4;
    }
}

// The bytes each report is read from: a shorter one is dropped rather than read past its end.
uint8_t reportLength(uint8_t subkind)
{
    switch (subkind) {
    case VLinkMotorShortStatus:
        return 3;
    case VLinkMotorFullStatus:
    case VLinkMotorControlState:
        return 8;
    default:  // the total value (its extension may be left out) and status 15
        return 5;
    }
}

// The length is checked before reportIndex reads any data. A report for a motor without a slot,
// for instance when the table was full, is answered like one from an unknown sender.
uint8_t receiveReport(VLinkFrame& frame, Knot* knot)
{
    if (frame.length < reportLength(frame.subkind))
        return VLinkBadLength;
    MotorUserSlot* slot = knot ? slotOf(knot, reportIndex(frame)) : nullptr;
    if (!slot)
        return VLinkSenderUnknown;
    switch (frame.subkind) {
    case VLinkMotorShortStatus:
        return shortStatus(*slot, frame);
    case VLinkMotorFullStatus:
        return fullStatus(*slot, frame);
    case VLinkMotorControlState:
        return controlState(*slot, frame);
    case VLinkMotorTotalValue:
        return totalValue(*slot, frame);
    default:
        return status15(*slot, frame);
    }
}

// The motor took the last settings or special frame of this knot.
uint8_t receiveAcknowledgement(const VLinkFrame& frame, Knot* knot)
{
    if (!knot)
        return VLinkSenderUnknown;
    // No motor index is read from an acknowledgement. With several motors on the knot, the
    // recorded wait tells which one is meant; a single motor needs no record and takes it
    // directly.
    const bool multi = slotsOfKnot(knot) > 1;
    uint8_t& waiting = motors.waitingIndex[knotEntry(*knot)];
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user != knot || (multi && slot.motorIndex != waiting))
            continue;
        if (frame.subkind == VLinkMotorSettings) {
            // What the reports show waits for them.
            const uint32_t w = slot.sentWord;
            // Turns the sent word back into pending marks: bits 0 to 3 stay, bits 5 and 6 return
            // to 4 and 5, and the control request in bit 4 is skipped. Using the sent word rather
            // than the current marks leaves settings raised after sending still pending.
            const uint32_t sent = ((w & 0x0F) | ((w >> 5) & 0x03) << 4) & ~uint32_t(VLinkPendingReported);
            slot.pending = uint8_t(slot.pending & ~sent);
        } else {
            slot.pending = uint8_t(slot.pending & ~VLinkPendingSpecial);
            slot.specialFlags = uint8_t(slot.specialFlags & ~0x07);
        }
    }
    // Frees the turn, so that another motor of this knot can send its settings.
    waiting = VLinkNoSlot;
    return VLinkDone;
}

// --- Frames a master sends to the unit's own motors (motor side) ----------------------------

template <typename F, typename... A>
void call(const F& hook, A... args)
{
    // Calling an empty std::function throws, so hooks the host did not set are skipped here.
    if (hook)
        hook(args...);
}

// The range test comes first because the index is taken from a nibble of the frame and may lie
// beyond the table.
bool controls(uint8_t index, uint8_t sender) { return index < VLinkMotorSlotCount && motors.owners[index].master == sender; }

uint8_t receiveSettings(const VLinkFrame& frame)
{
    const VLinkUserHooks& h = vlinkState.user;
    if (!vlink_find_knot(frame.source))
        return VLinkSenderUnknown;
    const uint32_t word = vlink_get32(frame.data);
    const uint8_t index = (word >> 24) & 0x0F;
    if (index >= VLinkMotorSlotCount)
        return VLinkBadSubkind;
    // These three hooks are the minimum for a unit with motors; the check also allows
    // settingValues and cycle to be called below without a test of their own.
    if (!h.optionBit || !h.settingValues || !h.cycle)
        return VLinkNotSupported;
    call(h.settingsFlag, uint8_t(word >> 20 & 1));
    uint8_t status = VLinkDone;
    // Applies one setting if its mark is set and the host has a hook for it. Each call overwrites
    // status, so the sender is told the result of the last hook called.
    auto setting = [&](uint32_t bit, const std::function<uint8_t(uint8_t, uint8_t)>& hook, uint8_t value) {
        if ((word & bit) && hook)
            status = hook(index, value);
    };
    setting(1u << 0, h.optionBit, uint8_t(word >> 7 & 1));
    setting(1u << 1, h.settingT, uint8_t(word >> 12 & 0x0F));
    setting(1u << 2, h.settingS, uint8_t(word >> 8 & 0x0F));
    setting(1u << 3, h.functionKey, uint8_t(word >> 16 & 0x0F));
    MotorControlOwner& owner = motors.owners[index];
    const uint8_t priority = (word >> 21) & 0x07;
    if (word & (1u << 4)) {
        // A lower number is the stronger priority, and a tie keeps the present owner: against an
        // owner at 3, a request at 3 changes nothing and one at 2 takes over. The returned status
        // does not show a refusal.
        if (owner.master == VLinkNoAddress || priority < owner.priority)
            owner = { frame.source, priority };
    } else if (owner.master == frame.source) {
        // Only the owner can release; a frame without the request bit from another master leaves
        // ownership alone.
        owner = {};
    }
    if (word & (1u << 5))
        call(h.valueE, index, uint8_t(word >> 28), frame.source);
    if (word & (1u << 6))
        h.settingValues(index, vlink_get16(frame.data + 4), vlink_get16(frame.data + 6));
    h.cycle();
    return status;
}

uint8_t receiveMotorSide(const VLinkFrame& frame)
{
    const VLinkUserHooks& h = vlinkState.user;
    const uint8_t* d = frame.data;
    switch (frame.subkind) {
    case VLinkMotorSettings:
        return receiveSettings(frame);
    case VLinkMotorPositionDemand:
    case VLinkMotorAlternativeDemand: {
        const auto& hook = frame.subkind == VLinkMotorPositionDemand ? h.positionDemand : h.alternativeDemand;
        // The counter restarts on any demand, even one from a master that does not control the
        // motor and is therefore ignored below.
        vlinkState.cycleCounter = 0;
        if (!hook)
            return VLinkNotSupported;
        if (controls(d[4] & 0x0F, frame.source))
            hook(vlink_get16(d), vlink_get16(d + 2));
        return VLinkDone;
    }
    case VLinkMotorValueDemand: {
        // Only the 7-byte form names a motor; other lengths mean motor 0.
        const uint8_t index = frame.length == 7 ? (d[6] & 0x0F) : 0;
        if (controls(index, frame.source))
            call(h.valueDemand, vlink_get16(d), vlink_get32(d + 2));
        vlinkState.cycleCounter = 0;
        call(h.cycle);
        return VLinkDone;
    }
    case VLinkMotorFlagValue:
        call(h.flagValue, frame.source, vlink_get16(d + 1), uint8_t(d[0] & 1));
        vlinkState.cycleCounter = 0;
        return VLinkDone;
    case VLinkMotorWideValue:
        call(h.wideValue, vlink_get32(d));
        return VLinkDone;
    case VLinkMotorSpecialRequest: {
        const uint8_t index = d[0] >> 4;
        // The four low bits are independent and may come together. If both state bits are set, the
        // host sees state 1 and then 0.
        if (d[0] & 0x01)
            call(h.extraFlag, uint8_t(d[1] & 1));
        if (d[0] & 0x02)
            call(h.specialRequest, index);
        if (d[0] & 0x04)
            call(h.specialState, index, uint8_t(1));
        if (d[0] & 0x08)
            call(h.specialState, index, uint8_t(0));
        return VLinkDone;
    }
    default:  // VLinkMotorIndexedFlagValue
        call(h.indexedFlagValue, vlink_get16(d + 1), uint8_t(d[0] & 1), uint8_t(d[0] >> 4));
        return VLinkDone;
    }
}

} // namespace

const char* vlink_function_key_name(uint32_t key)
{
    static const char* const names[] = { "Focus", "Iris", "Zoom", "na", "na", "no motor", "Cinefade/NDFilter", "AUX" };
    return key < std::size(names) ? names[key] : "INVALID";
}

// Relies on the master last reported by the motor, so control counts as gained or lost only when a
// report says so, not when the request is sent.
bool vlink_motor_owned(const MotorUserSlot& slot) { return slot.user && slot.controllingMaster == ownMaster(*slot.user); }

// Returns whether the unit controls the motor now, not whether it will. A release therefore still
// returns true, and a request false, until the motor's report confirms the change; controlChanged
// is set again on each call meanwhile, so the frame is repeated.
bool vlink_motor_decide_control(MotorUserSlot& slot, bool wanted, uint8_t priority)
{
    const bool owner = vlink_motor_owned(slot);
    if (!wanted) {
        slot.controlRequest = 0;
        slot.controlChanged = owner;  // the release must go out
        return owner;
    }
    if (owner) {
        slot.controlRequest = 1;
        return true;
    }
    // A tie goes to the present holder, as in receiveSettings: against a holder at 2, asking at 2
    // gives up and asking at 1 sends the request. A motor that nobody controls is asked for at any
    // priority.
    if (!nobodyControls(slot) && slot.controllingPriority <= priority) {
        slot.controlRequest = 0;  // a master at least as important holds it
        return false;
    }
    slot.controlRequest = 1;
    slot.controlChanged = 1;
    return false;
}

namespace {

// A knot silent for this many announce cycles is going (its motors report every few ms).
constexpr uint8_t SilentCycles = 2;

// The slot that drives a function: the first one whose knot still reports, else the first.
// A motor swapped for one at another address is driven at once, not once the silent knot of
// the one it replaced has aged out.
MotorUserSlot* drivenSlot(uint32_t functionKey)
{
    MotorUserSlot* first = nullptr;
    for (MotorUserSlot& slot : motors.slots) {
        if (!slot.user || slot.functionKey != functionKey)
            continue;
        if (slot.user->age < SilentCycles)
            return &slot;
        if (!first)
            first = &slot;
    }
    return first;
}

// The word of a settings frame to the slot's motor as it stands.
uint32_t settingsWord(const MotorUserSlot& slot, bool flag, uint8_t priority)
{
    // Packs the layout that receiveSettings unpacks. Example: pending 0x41, control requested,
    // settingS 3, settingT 0, key 2, flag set, priority 1, motor 1 and valueE 0 give 0x01320391.
    // Bit 6 of pending, the option's value, lands in bit 7, and the special mark in bit 7 is left
    // out.
    const uint8_t p = slot.pending;
    return uint32_t(p & 0x0F) | uint32_t(slot.controlRequest & 1) << 4 | uint32_t(p >> 4 & 0x03) << 5
        | uint32_t(p >> 6 & 1) << 7 | uint32_t(slot.settingS & 0x0F) << 8 | uint32_t(slot.settingT & 0x0F) << 12
        | (slot.functionKey & 0x0F) << 16 | uint32_t(flag) << 20 | uint32_t(priority & 0x07) << 21
        | uint32_t(slot.motorIndex & 0x0F) << 24 | uint32_t(slot.valueE & 0x0F) << 28;
}

// The control part of a cycle: the driven slot of the function, control asked for, kept or
// released, a settings frame when one is due (settingsSent). With driving, a motor the unit
// keeps gets its demand in place of a settings frame when the cycle before sent one in place
// of its demand: settings sent again and again (a motor that does not take them, a take of
// control) leave no driven motor more than a cycle without its target.
MotorUserSlot* controlCycle(uint32_t functionKey, uint8_t& request, uint8_t priority, bool driving, bool& settingsSent)
{
    // Kept apart because request is both input and output: it is overwritten below with whether
    // the unit holds the motor. If no motor has the function, it stays as it was.
    const bool wanted = request;
    MotorUserSlot* first = drivenSlot(functionKey);
    if (!first)
        return nullptr;
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user && slot.functionKey == functionKey && &slot != first)
            takeover(slot, wanted, priority);
    }
    request = vlink_motor_decide_control(*first, wanted, priority);
    // Follows the control decision, because the word compared below contains the control request
    // that decision may have changed.
    const bool drives = driving && wanted && request && vlink_motor_owned(*first);
    // Only a frame that goes out again as it went before waits: a new setting goes at once.
    const bool repeat = !(first->pending & VLinkPendingSpecial) && !(first->specialFlags & 0x07)
        && settingsWord(*first, true, priority) == first->sentWord && !first->sentSpecial;
    // Trace for a motor that ignores a setting: cycle 1 sends settings and owes a demand; cycle 2
    // would repeat the same word, so the send is skipped and the demand goes out; cycle 3 may send
    // settings again.
    settingsSent = !(drives && first->demandOwed && repeat) && vlink_motor_send_if_changed(*first, priority);
    first->demandOwed = drives && settingsSent;
    return first;
}

} // namespace

// To be called once per cycle with the current target. The slot is returned even if no demand was
// sent, and null means that no motor has this function.
MotorUserSlot* vlink_motor_demand(uint32_t functionKey, uint16_t value1, uint16_t value2, uint8_t& request,
                                  uint8_t priority)
{
    bool settingsSent = false;
    // A motor is driven only while control of it is wanted: a release that has to wait (another
    // motor of the knot owes its acknowledgement) must not let the target go out meanwhile.
    const bool wanted = request;
    MotorUserSlot* first = controlCycle(functionKey, request, priority, true, settingsSent);
    if (first && !settingsSent && wanted && request && vlink_motor_owned(*first))
        vlink_motor_send_demand(*first, value1, value2);
    return first;
}

// Keeps or releases control without a target. As nothing is driven, repeated settings frames are
// not held back for a demand.
MotorUserSlot* vlink_motor_hold(uint32_t functionKey, uint8_t& request, uint8_t priority)
{
    bool settingsSent = false;
    return controlCycle(functionKey, request, priority, false, settingsSent);
}

bool vlink_motor_send_if_changed(MotorUserSlot& slot, uint8_t priority)
{
    // The option bit is a value, not a mark; left in, it would make a frame due in every cycle
    // while the option is on.
    uint8_t waiting = uint8_t(slot.pending & ~VLinkOptionBit);
    // Reported settings sent as often as they may be wait for the report that gives them up.
    if (slot.settingSends >= VLinkSettingSendLimit)
        waiting = uint8_t(waiting & ~VLinkPendingReported);
    const bool due = waiting || slot.controlChanged || (slot.specialFlags & 0x07);
    // True only if a frame really went out; one that is due can still be held back by another
    // motor of the same knot.
    return due && vlink_motor_send_settings(slot, true, priority);
}

bool vlink_motor_send_settings(MotorUserSlot& slot, bool flag, uint8_t priority)
{
    if (!slot.user)
        return false;
    const Knot& knot = *slot.user;
    const bool multi = slotsOfKnot(&knot) > 1;
    uint8_t& waiting = motors.waitingIndex[knotEntry(knot)];
    if (multi && waiting != VLinkNoSlot && waiting != slot.motorIndex)
        return false;  // another motor of this knot has not acknowledged yet
    // A special frame goes before settings. The settings marks and controlChanged stay untouched
    // in this branch, so they follow once the special frame has been acknowledged.
    if ((slot.pending & VLinkPendingSpecial) || (slot.specialFlags & 0x07)) {
        uint8_t data[8] {};
        // Bit 0 is the mark for the extra flag, bits 1 to 3 the special requests, and the upper
        // nibble the motor: pending 0x80 without requests for motor 2 gives 0x21.
        data[0] = uint8_t((slot.pending >> 7) | (slot.specialFlags & 0x07) << 1 | slot.motorIndex << 4);
        data[1] = slot.extraFlag & 1;
        vlink_motor_send_special_raw(knot.address, data);
        slot.sentSpecial = true;
    } else {
        const uint8_t p = slot.pending;
        const uint32_t word = settingsWord(slot, flag, priority);
        vlink_motor_send_settings_raw(knot.address, word, uint16_t(slot.settingValue1), uint16_t(slot.settingValue2));
        // Only frames that carry settings visible in reports count towards the limit after which
        // confirmSettings gives them up.
        if ((p & VLinkPendingReported) && slot.settingSends < VLinkSettingSendLimit)
            ++slot.settingSends;
        slot.sentWord = word;
        slot.sentSpecial = false;
        slot.controlChanged = 0;
    }
    // The cycle count restarts only for a new wait. If a repeat by the same motor reset it, a
    // motor that never answers could block the others of its knot for good.
    if (multi && waiting != slot.motorIndex) {
        waiting = slot.motorIndex;
        motors.waitCycles[knotEntry(knot)] = 0;
    }
    return true;
}

void vlink_motor_send_demand(MotorUserSlot& slot, uint16_t value1, uint16_t value2)
{
    if (!slot.user)
        return;
    vlink_motor_send_position(slot.user->address, value1, value2, slot.motorIndex);
    slot.lastValue1 = value1;
    // Stored with the offset, so it is in the same range as the reported position.
    slot.lastDemand = value2 + VLinkPositionOffset;
}

// Sends even when nothing is pending. On a knot with several motors, one frame goes out and the
// rest are refused until it is acknowledged, since the refusal is not retried here.
void vlink_motor_resend_all(bool flag)
{
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user)
            vlink_motor_send_settings(slot, flag, VLinkLowestPriority);
    }
}

MotorUserSlot* vlink_motor_slot(int n) { return n >= 0 && n < VLinkMotorSlotCount ? &motors.slots[n] : nullptr; }

int vlink_motor_count() { return motors.usedAtLastPass; }

int vlink_motor_count_of(uint16_t serial, uint8_t type)
{
    return int(std::count_if(std::begin(motors.slots), std::end(motors.slots), [&](const MotorUserSlot& s) {
        return s.user && s.user->serial == serial && s.user->type == type;
    }));
}

MotorUserSlot* vlink_motor_slot_of(uint16_t serial, uint8_t type, int index)
{
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user && slot.user->serial == serial && slot.user->type == type && slot.motorIndex == index)
            return &slot;
    }
    return nullptr;
}

// With allocate, a missing motor gives the index of a free slot, but the slot is not claimed:
// until its user is set, further calls return the same one. The whole table is searched for the
// motor first, so a free slot early on does not hide an existing entry.
uint8_t vlink_motor_find(uint8_t address, bool allocate, uint8_t index)
{
    for (int i = 0; i < VLinkMotorSlotCount; ++i) {
        const MotorUserSlot& slot = motors.slots[i];
        if (slot.user && slot.user->address == address && slot.motorIndex == index)
            return uint8_t(i);
    }
    if (allocate) {
        for (int i = 0; i < VLinkMotorSlotCount; ++i) {
            if (!motors.slots[i].user)
                return uint8_t(i);
        }
    }
    return VLinkNoSlot;
}

// Takes the first match in table order, even if its knot has gone silent; the demand path uses
// drivenSlot, which prefers a knot that still reports.
MotorUserSlot* vlink_motor_by_key(uint32_t functionKey)
{
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user && slot.functionKey == functionKey)
            return &slot;
    }
    return nullptr;
}

void vlink_motor_poll()
{
    for (MotorUserSlot& slot : motors.slots) {
        // A 1 means the answer is still outstanding; short and full status reports set it back to
        // 0. It is set before the broadcast so that no early answer is overwritten.
        if (slot.user)
            slot.answered = 1;
    }
    vlink_broadcast(VLinkMotorUser, VLinkMotorStatusPoll, nullptr, 0);
}

// Also true when there are no motors at all.
int vlink_motor_all_answered()
{
    return std::none_of(std::begin(motors.slots), std::end(motors.slots),
        [](const MotorUserSlot& s) { return s.user && s.answered; });
}

// Drops slots, waits and owners at once, without sending releases or calling the host.
void vlink_motor_reset()
{
    motors = MotorState {};
}

const MotorControlOwner& vlink_motor_owner(int index)
{
    static const MotorControlOwner none;
    return index >= 0 && index < VLinkMotorSlotCount ? motors.owners[index] : none;
}

uint8_t vlink_motor_receive(VLinkFrame& frame)
{
    Knot* knot = vlink_find_knot(frame.source);
    // While another device announces from the knot's address, the frames are not the knot's:
    // they neither keep it alive nor fill its motors, so that a motor gone is dropped in time
    // and the one in its place is mounted.
    if (knot && knot->contested)
        return frame.response ? VLinkNotSupported : VLinkSenderUnknown;
    // Any frame from the knot, not just an announce, proves it alive; drivenSlot depends on this
    // age.
    if (knot)
        knot->age = 0;
    if (frame.response) {
        if (frame.toMe && (frame.subkind == VLinkMotorSettings || frame.subkind == VLinkMotorSpecialRequest))
            return receiveAcknowledgement(frame, knot);
        return VLinkNotSupported;
    }
    switch (frame.subkind) {
    case VLinkMotorShortStatus:
    case VLinkMotorFullStatus:
    case VLinkMotorControlState:
    case VLinkMotorTotalValue:
    case VLinkMotorStatus15:
        return receiveReport(frame, knot);
    case VLinkMotorStatusPoll:
        if (!vlinkState.user.cycle)
            return VLinkNotSupported;
        vlinkState.user.cycle();  // the motors answer with their status
        return VLinkDone;
    case VLinkMotorBroadcast10:
        return VLinkNotForMe;
    case VLinkMotorSettings:
    case VLinkMotorPositionDemand:
    case VLinkMotorAlternativeDemand:
    case VLinkMotorValueDemand:
    case VLinkMotorFlagValue:
    case VLinkMotorWideValue:
    case VLinkMotorSpecialRequest:
    case VLinkMotorIndexedFlagValue:
        return frame.toMe ? receiveMotorSide(frame) : uint8_t(VLinkNotForMe);
    default:
        return VLinkNotSupported;
    }
}

void vlink_motor_refresh_knot(Knot& knot, const uint8_t* announce)
{
    // The count is split around bit 2, which carries the transfer-busy flag: 0x09 and 0x0D both
    // give 1 + 4 = 5, and 0x1B gives 15, limited to 8.
    const int count = std::min(8, (announce[4] & 0x03) | (announce[4] >> 3 & 0x03) << 2);
    const bool mounted = knot.mountState == VLinkMounted || knot.mountState == VLinkCapabilitiesChanged;
    // Looks at changes noted by the previous announce, as the flag is set further down. The host
    // is thus told one announce after the slots were changed.
    if (knot.motorsChanged && mounted) {
        vlink_motor_count_mounted();
        // After a capability change the host has been told already.
        if (knot.mountState != VLinkCapabilitiesChanged && vlinkState.user.motorsChanged)
            vlinkState.user.motorsChanged(knot, knot.capabilities);
    }
    if (knot.mountState == VLinkCapabilitiesChanged)
        knot.mountState = VLinkMounted;
    knot.motorsChanged = 0;
    // Surplus motors are released before new ones are added, so that their slots can be used
    // again.
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user == &knot && slot.motorIndex >= count) {
            releaseSlot(slot);
            knot.motorsChanged = 1;
        }
    }
    for (int index = 0; index < count; ++index) {
        if (slotOf(&knot, uint8_t(index)))
            continue;
        MotorUserSlot* slot = firstFreeSlot();
        // With a full table, the remaining motors go without a slot; they are tried again at the
        // next announce.
        if (!slot)
            break;
        *slot = MotorUserSlot {};
        slot->user = &knot;
        slot->motorIndex = uint8_t(index);
        knot.motorsChanged = 1;
    }
}

// Must run before the knot's entry is reused, or its slots would pass to the new knot. The stored
// motor count does not change until the next vlink_motor_count_mounted.
void vlink_motor_free_knot(const Knot& knot)
{
    for (MotorUserSlot& slot : motors.slots) {
        if (slot.user == &knot)
            releaseSlot(slot);
    }
}

// Each call ages the open waits by one cycle, so it must be called once per announce cycle. Knots
// with a single motor do not open waits in the first place.
void vlink_motor_end_lost_waits()
{
    for (int entry = 0; entry < VLinkKnotCount; ++entry) {
        if (motors.waitingIndex[entry] == VLinkNoSlot)
            continue;
        // An acknowledgement not in by the second cycle is lost: the other motors of the knot
        // get their turn, and what the lost frame carried is still pending for its own motor.
        if (++motors.waitCycles[entry] >= VLinkAckWaitCycles) {
            vlink_log("vlink motor ack lost: %d\r\n", int(motors.waitingIndex[entry]));
            motors.waitingIndex[entry] = VLinkNoSlot;
        }
    }
}

void vlink_motor_count_mounted()
{
    motors.usedAtLastPass = int(std::count_if(std::begin(motors.slots), std::end(motors.slots),
        [](const MotorUserSlot& s) { return s.user != nullptr; }));
}

// Ownership is stored by address, so it has to follow a master that changes its address; otherwise
// its demands would be ignored and it could no longer release the motor.
void vlink_motor_rename(uint8_t oldAddress, uint8_t newAddress)
{
    for (MotorControlOwner& owner : motors.owners) {
        if (owner.master == oldAddress)
            owner.master = newAddress;
    }
}
