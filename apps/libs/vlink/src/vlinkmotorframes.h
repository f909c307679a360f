#pragma once

// The motor-user frames (kind 1) as single sends, for the libraries that speak to motors
// without a slot's bookkeeping (a bus tool, a test peer) and for a unit that is itself a
// motor: the master's demands and requests to one address, and the motor's own reports,
// which go to every master.

#include <cstdint>

// Motor-user frames (kind 1); the subkind is the frame type.
enum VLinkMotorFrame : uint8_t {
    VLinkMotorShortStatus = 0,      // motor -> all: position or special state
    VLinkMotorFullStatus = 1,       // motor -> all: settings, ranges, controlling master
    VLinkMotorSettings = 2,         // master -> motor, acknowledged
    VLinkMotorPositionDemand = 3,
    VLinkMotorAlternativeDemand = 4,
    VLinkMotorValueDemand = 5,
    VLinkMotorControlState = 7,     // motor -> all
    VLinkMotorFlagValue = 8,
    VLinkMotorWideValue = 9,
    VLinkMotorBroadcast10 = 10,     // taken by no motor
    VLinkMotorStatusPoll = 11,
    VLinkMotorSpecialRequest = 12,  // master -> motor, acknowledged
    VLinkMotorTotalValue = 13,      // motor -> all
    VLinkMotorIndexedFlagValue = 14,
    VLinkMotorStatus15 = 15,        // motor -> all
};

// ---- Master to motor -----------------------------------------------------------------------

// Subkinds 3 and 4: value 1 (speed), value 2 (target) for motor index of the knot.
void vlink_motor_send_position(uint8_t address, uint16_t value1, uint16_t value2, uint8_t index);
void vlink_motor_send_alternative(uint8_t address, uint16_t value1, uint16_t value2, uint8_t index);
// Subkind 5: a 16-bit and a 32-bit value for motor index.
void vlink_motor_send_value(uint8_t address, uint16_t value, uint32_t wide, uint8_t index);
// Subkind 8: a value with a flag bit.
void vlink_motor_send_flag_value(uint8_t address, uint16_t value, bool flag);
// Subkind 14: a value with a flag bit for motor index.
void vlink_motor_send_indexed_flag_value(uint8_t address, uint16_t value, bool flag, uint8_t index);
// Subkind 9: a 32-bit value to address 0.
void vlink_motor_send_wide(uint32_t value);
// Subkind 12 (response requested) and subkind 2 (the settings word and two values, response
// requested) as the caller built them.
void vlink_motor_send_special_raw(uint8_t address, const uint8_t (&data)[8]);
void vlink_motor_send_settings_raw(uint8_t address, uint32_t word, uint16_t value1, uint16_t value2);
// Subkind 10 to every master.
void vlink_motor_broadcast_10(const uint8_t (&data)[8]);

// ---- Motor to every master -----------------------------------------------------------------

// Subkind 0. Flags of byte 0 besides the index and the position bit.
enum VLinkShortFlags : uint8_t {
    VLinkShortStateC = 1 << 0,
    VLinkShortStateA = 1 << 2,
    VLinkShortExtraState = 1 << 3,
};
void vlink_motor_report_position(uint8_t index, uint16_t position, uint8_t flags);
// No position but a special state with its code.
void vlink_motor_report_special(uint8_t index, uint8_t code, uint8_t flags);
// No position at all.
void vlink_motor_report_unknown(uint8_t index, uint8_t flags);

// Subkind 1: the full status with its two 20-bit values.
struct VLinkFullReport {
    uint8_t index { 0 };
    uint8_t functionKey { 0 };
    bool optionBit { false };      // also state bit A
    bool rangesValid { false };    // first and second are the position and the upper end
    bool valuesUnchanged { true }; // the setting values stay as the master knows them
    bool stateB { false };
    bool stateC { false };
    uint32_t first { 0 };
    uint32_t second { 0 };
    uint8_t settingS { 0 };
    uint8_t settingT { 0 };
    uint8_t master { 127 };        // the controlling master's bus address
};
void vlink_motor_report_full(const VLinkFullReport& report);

// Subkind 7: who controls the motor and its settings. It goes out on both channels: the copy
// for the other channel names the master as that side knows it and carries the mark of a
// moved field; the gateway domain gets it with the own alias.
struct VLinkControlReport {
    uint8_t index { 0 };
    uint8_t functionKey { 0 };
    uint8_t settingS { 0 };
    uint8_t settingT { 0 };
    uint8_t reportedIndex { 0 };
    uint8_t priority { 7 };
    bool extraFlag { false };
    uint16_t settingValue1 { 0 };
    uint16_t settingValue2 { 0 };
    bool optionBit { false };
    uint8_t master { 127 };
};
void vlink_motor_report_control(const VLinkControlReport& report);

// Subkind 13: the total value with its extension.
void vlink_motor_report_total(uint8_t index, uint32_t total, uint16_t extension, uint8_t extensionByte);
// Subkind 15: the status-15 fields byte and values X and Y.
void vlink_motor_report_status15(uint8_t fields, uint16_t x, uint16_t y);
