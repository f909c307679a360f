#pragma once

// Motor users (message kind 1): one slot per motor of every knot, filled from the motors'
// reports; the motor classes write their settings into a slot and call vlink_motor_demand on
// every control cycle, which takes or releases control and sends the position demand while
// the unit owns the motor. The motor side of the same frames goes to VLinkUserHooks.

#include "vlinkcore.h"
#include "vlinkframe.h"

#include <cstdint>

constexpr int VLinkMotorSlotCount = 8;
constexpr uint8_t VLinkNoSlot = 255;
// Positions in a slot are the motor's position + 1000; 0 is unknown.
constexpr uint32_t VLinkPositionOffset = 1000;
constexpr uint32_t VLinkNoValue = 0xFFFFFFFF;  // upper end and demands before any report
constexpr uint8_t VLinkNobody = 127;           // controlling master of a free motor
constexpr uint8_t VLinkLowestPriority = 7;

// Function keys: what a motor drives.
enum VLinkFunctionKey : uint8_t {
    VLinkKeyFocus = 0,
    VLinkKeyIris = 1,
    VLinkKeyZoom = 2,
    VLinkKeyNoMotor = 5,
    VLinkKeyFilter = 6,
    VLinkKeyAux = 7,
};
const char* vlink_function_key_name(uint32_t key);

// Slot state flags.
enum VLinkMotorState : uint8_t {
    VLinkStateSpecial = 1 << 2,  // the special-state code is valid
    VLinkStateReverse = 1 << 3,  // written by the motor class
    VLinkStateA = 1 << 4,
    VLinkStateB = 1 << 6,
    VLinkStateC = 1 << 7,
};

// Settings that wait for the motor's acknowledgement; a motor report does not overwrite a
// field while its bit is set.
enum VLinkMotorPending : uint8_t {
    VLinkPendingOption = 1 << 0,
    VLinkPendingSettingT = 1 << 1,
    VLinkPendingSettingS = 1 << 2,
    VLinkPendingFunctionKey = 1 << 3,
    VLinkPendingValueE = 1 << 4,
    VLinkPendingSettingValues = 1 << 5,
    VLinkOptionBit = 1 << 6,        // the option bit itself
    VLinkPendingSpecial = 1 << 7,   // a special request (subkind 12) waits
};
// The settings a motor's own reports show: they count as taken when a report of that motor
// shows them, not on an acknowledgement, which names no motor of its knot.
constexpr uint8_t VLinkPendingReported = VLinkPendingOption | VLinkPendingSettingT | VLinkPendingSettingS
    | VLinkPendingFunctionKey;
// Settings frames sent for reported settings before a report that still lacks them gives them
// up: the motor's own values stand.
constexpr uint8_t VLinkSettingSendLimit = 16;

struct MotorUserSlot {
    uint8_t answered { 0 };      // bit 0: polled, no status since
    uint8_t stateFlags { 0 };
    uint32_t functionKey { VLinkKeyNoMotor };
    uint8_t settingS { 0 };
    uint8_t settingT { 0 };
    uint8_t controllingMaster { VLinkNobody };  // bit 7: that master sits on channel 1
    uint8_t controllingPriority { VLinkLowestPriority };
    uint8_t reportedIndex { 0 };
    uint8_t extraFlag { 0 };
    uint32_t position { 0 };
    uint32_t lastDemand { VLinkNoValue };  // value 2 of the last demand + 1000
    uint16_t lastValue1 { 0 };
    uint32_t settingValue1 { 0 };
    uint32_t settingValue2 { 0 };
    uint32_t upperEnd { VLinkNoValue };
    uint8_t specialCode { 0 };
    uint8_t controlRequest { 0 };
    uint8_t controlChanged { 0 };  // a settings frame must go out: control changes hands
    uint8_t extraState { 0 };      // only from knots with VLinkCapMotorExtraState
    uint8_t pending { 0 };
    uint8_t specialFlags { 0 };    // bits 0-2 special requests; 3-7 from status subkind 15
    uint8_t valueE { 0 };
    uint8_t motorIndex { 0 };      // inside its knot
    uint8_t status15 { 0 };
    uint16_t status15X { 0 };
    uint16_t status15Y { 0 };
    uint32_t total { 0 };
    uint16_t totalExtension { 0 };
    uint8_t totalExtensionByte { 0 };
    Knot* user { nullptr };        // null: slot free

    // The last settings word and values sent, for the acknowledgement.
    uint32_t sentWord { 0 };
    bool sentSpecial { false };
    uint8_t settingSends { 0 };  // frames sent while reported settings wait
    bool settingsRefused { false };  // reported settings were given up; the motor's stand
    bool demandOwed { false };  // a settings frame went out in place of the driven motor's demand
};

// Per-cycle call of a motor class: takes the first slot driving that function, requests or
// releases control, and sends a settings frame or, while the unit owns the motor, the position
// demand (value 1 speed, value 2 target). request: in, the caller wants control; out, the unit
// has it. Null when no motor has that function.
MotorUserSlot* vlink_motor_demand(uint32_t functionKey, uint16_t value1, uint16_t value2, uint8_t& request,
                                  uint8_t priority);
// The same cycle without a position demand, for a motor that is to get no target.
MotorUserSlot* vlink_motor_hold(uint32_t functionKey, uint8_t& request, uint8_t priority);

MotorUserSlot* vlink_motor_slot(int n);  // slot n (used or not), null outside 0..7
int vlink_motor_count();                 // slots in use at the last ageing pass
int vlink_motor_count_of(uint16_t serial, uint8_t type);
MotorUserSlot* vlink_motor_slot_of(uint16_t serial, uint8_t type, int index);
// Slot number of (knot address, motor index); with allocate the first free slot; else 255.
uint8_t vlink_motor_find(uint8_t address, bool allocate, uint8_t index);
MotorUserSlot* vlink_motor_by_key(uint32_t functionKey);
bool vlink_motor_owned(const MotorUserSlot& slot);  // the unit is the controlling master
// The request logic of one cycle: asks for control, keeps it or releases it, as wanted and
// as the owner's priority allows. True when the unit controls the motor.
bool vlink_motor_decide_control(MotorUserSlot& slot, bool wanted, uint8_t priority);

// Status poll: every used slot waits for an answer until the motor reports again.
void vlink_motor_poll();
int vlink_motor_all_answered();

// Settings (subkind 2) or, while a special request waits, subkind 12; one frame in flight per
// multi-motor knot. True when a frame went out.
bool vlink_motor_send_settings(MotorUserSlot& slot, bool flag, uint8_t priority);
bool vlink_motor_send_if_changed(MotorUserSlot& slot, uint8_t priority);
void vlink_motor_send_demand(MotorUserSlot& slot, uint16_t value1, uint16_t value2);
void vlink_motor_resend_all(bool flag);

void vlink_motor_reset();

// Motor side: the master that controls each of the unit's own motors.
struct MotorControlOwner {
    uint8_t master { VLinkNoAddress };
    uint8_t priority { VLinkLowestPriority };
};
const MotorControlOwner& vlink_motor_owner(int index);

// The kind-1 handler of the dispatcher.
uint8_t vlink_motor_receive(VLinkFrame& frame);

// Knot handling: announces allocate and free slots; removal frees them; a move renames the
// control owners.
void vlink_motor_refresh_knot(Knot& knot, const uint8_t* announce);
void vlink_motor_free_knot(const Knot& knot);
void vlink_motor_count_mounted();
// The announce cycle's step for multi-motor knots: a settings frame whose acknowledgement has not
// come for VLinkAckWaitCycles cycles no longer holds the knot's other motors back.
constexpr uint8_t VLinkAckWaitCycles = 2;
void vlink_motor_end_lost_waits();
void vlink_motor_rename(uint8_t oldAddress, uint8_t newAddress);
