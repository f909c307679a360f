#include "vlinkaxis.h"

#include "vlinkmotorframes.h"

namespace {

struct KeyOfBit {
    uint32_t bit;
    uint32_t key;
};

constexpr KeyOfBit keysOfBits[] = {
    { VLinkAxisFocus, VLinkKeyFocus },
    { VLinkAxisIris, VLinkKeyIris },
    { VLinkAxisZoom, VLinkKeyZoom },
    { VLinkAxisAux, VLinkKeyAux },
    { 1u << 8, 3 },
    { 1u << 9, 4 },
    { 1u << 10, 10 },
    { 1u << 11, 11 },
    { 1u << 12, 12 },
    { 1u << 13, 13 },
};

template <typename T, typename V>
void storePending(T& field, V value, MotorUserSlot& slot, uint8_t pendingBit)
{
    if (field == T(value))
        return;
    field = T(value);
    slot.pending |= pendingBit;
}

void setOptionBit(MotorUserSlot& slot, bool on)
{
    if (bool(slot.pending & VLinkOptionBit) == on)
        return;
    slot.pending = uint8_t(on ? (slot.pending | VLinkOptionBit) : (slot.pending & ~VLinkOptionBit));
    slot.pending |= VLinkPendingOption;
}

void setValueE(MotorUserSlot& slot, uint8_t value)
{
    slot.valueE = value;
    slot.pending |= VLinkPendingValueE;
}

// The record's demand and settings into the slot of the first motor of its axis.
void copyInto(MotorUserSlot& slot, const VLinkAxisRecord& record)
{
    // Held in plain counts here, where the per-cycle demand of the motor classes holds + 1000.
    slot.lastDemand = record.target;
    slot.lastValue1 = record.speed;
    storePending(slot.settingS, record.settingS & 0x03, slot, VLinkPendingSettingS);
    storePending(slot.settingT, record.settingT & 0x03, slot, VLinkPendingSettingT);
    const uint32_t value1 = record.settingValue1 - VLinkPositionOffset;
    const uint32_t value2 = record.settingValue2 - VLinkPositionOffset;
    if (slot.settingValue1 != value1 || slot.settingValue2 != value2) {
        slot.settingValue1 = value1;
        slot.settingValue2 = value2;
        slot.pending |= VLinkPendingSettingValues;
    }
    if (record.mode == VLinkAxisRecord::ModeOptionBit) {
        setOptionBit(slot, true);
    } else if (record.mode == VLinkAxisRecord::ModeStop) {
        setOptionBit(slot, false);
        setValueE(slot, 0);
    }
    if (record.state == VLinkAxisRecord::StateSuspended)
        setValueE(slot, 5);
}

void sendDemand(const MotorUserSlot& slot, const VLinkAxisRecord& record)
{
    const uint8_t address = slot.user->address;
    if (record.flagValue.set) {
        vlink_motor_send_flag_value(address, record.flagValue.value, record.flagValue.toggle);
    } else if (record.indexedFlagValue.set) {
        vlink_motor_send_indexed_flag_value(address, record.indexedFlagValue.value, record.indexedFlagValue.toggle,
                                            slot.motorIndex);
    } else if (record.target != VLinkNoValue) {
        // The reverse bit, written by the host's side logic, selects the alternative demand.
        const auto send = (slot.stateFlags & VLinkStateReverse) ? vlink_motor_send_alternative : vlink_motor_send_position;
        send(address, record.speed, uint16_t(record.target), slot.motorIndex);
    }
}

} // namespace

uint32_t vlink_axis_key_of(uint32_t axisBit)
{
    for (const KeyOfBit& entry : keysOfBits) {
        if (axisBit & entry.bit)
            return entry.key;
    }
    return VLinkKeyNoMotor;
}

void vlink_axis_update(VLinkAxisRecord& record, VLinkAxisMasks& masks)
{
    const uint32_t key = vlink_axis_key_of(record.axis);
    const bool wanted = (masks.requested & record.axis) != 0;
    bool handled = false;
    for (int n = 0; n < VLinkMotorSlotCount; ++n) {
        MotorUserSlot& slot = *vlink_motor_slot(n);
        if (!slot.user || slot.functionKey != key)
            continue;
        if (!handled)
            copyInto(slot, record);
        vlink_motor_decide_control(slot, wanted, record.priority);
        const bool settingsSent = vlink_motor_send_if_changed(slot, record.priority);
        if (handled)
            continue;
        handled = true;
        const bool owner = vlink_motor_owned(slot);
        masks.controlled = owner ? (masks.controlled | record.axis) : (masks.controlled & ~record.axis);
        if (!settingsSent && wanted && owner)
            sendDemand(slot, record);
    }
    if (!handled) {
        const uint32_t axis = record.axis;
        record = VLinkAxisRecord {};
        record.axis = axis;
        masks.controlled &= ~axis;
    }
}
