#pragma once

// The library's axis interface over the motor users: a host that keeps one record per lens
// axis (demand, settings, mode) and two masks of axes (those it wants to drive, those it
// drives) hands each record to vlink_axis_update on every control cycle, instead of running
// a motor class of its own. The CAN manager drives its motors through its drives instead.

#include "vlinkmotor.h"

#include <cstdint>

// Axis bits of the host's records and masks.
enum VLinkAxisBit : uint32_t {
    VLinkAxisFocus = 1u << 0,
    VLinkAxisIris = 1u << 1,
    VLinkAxisZoom = 1u << 2,
    VLinkAxisAux = 1u << 7,
};

// The function key of the motor that drives an axis bit; 5 (no motor) for none.
uint32_t vlink_axis_key_of(uint32_t axisBit);

// A demand sent in place of the position demand, with the toggle bit it carries.
struct VLinkAlternativeDemand {
    bool set { false };
    uint16_t value { 0 };
    bool toggle { false };
};

struct VLinkAxisRecord {
    // Modes and states with a meaning here.
    static constexpr uint8_t ModeOptionBit = 18;  // the option bit is forced on
    static constexpr uint8_t ModeStop = 129;      // option bit off, the motor stops (value E 0)
    static constexpr uint8_t StateSuspended = 2;  // the motor holds (value E 5)

    uint32_t axis { 0 };                // one axis bit
    uint8_t priority { VLinkLowestPriority };
    uint16_t speed { 0 };               // value 1 of the demand
    uint32_t target { VLinkNoValue };   // value 2, in plain counts; VLinkNoValue: no demand
    uint8_t settingS { 0 };
    uint8_t settingT { 0 };
    // The setting values stand 1000 above the slot's coding.
    uint32_t settingValue1 { 2 * VLinkPositionOffset };
    uint32_t settingValue2 { 2 * VLinkPositionOffset };
    uint8_t mode { 0 };
    uint8_t state { 0 };
    VLinkAlternativeDemand flagValue;         // sent as subkind 8
    VLinkAlternativeDemand indexedFlagValue;  // sent as subkind 14
};

struct VLinkAxisMasks {
    uint32_t requested { 0 };   // axes the host wants to drive
    uint32_t controlled { 0 };  // axes whose motor the unit controls; kept up to date here
};

// One control cycle of the axis: the first motor with the axis's function key takes the
// record's demand and settings; further ones with the same key only follow the control
// request. Control is asked for or released as the requested mask says; while the unit owns
// the motor the demand goes out (an alternative demand when one is set). A record whose axis
// no motor drives is cleared (its axis stays).
void vlink_axis_update(VLinkAxisRecord& record, VLinkAxisMasks& masks);
