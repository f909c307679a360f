#pragma once

// Controller users (message kind 3), distance-device users and camera users (kind 6): up to
// three of each, given to a knot by its capability word and filled from the frames the devices
// broadcast. Getters read them by field number; an optional hook hears every change.

#include "vlinkcore.h"
#include "vlinkframe.h"

#include <cstdint>
#include <functional>

constexpr int VLinkUserEntries = 3;

struct ControllerEntry {
    uint8_t flags { 0 };  // bits 0-4 state, bits 5-7 priority
    uint32_t valueA { 0 };
    uint32_t valueB { 0 };
    uint32_t valueC { 0 };
    uint16_t valueD { 0 };
    uint32_t valueE { 0 };
    uint32_t valueF { 0 };
    uint16_t valueG { 0 };
    uint8_t flags2 { 0 };
    uint8_t byteH { 0 };
    uint8_t byteI { 0 };
    uint16_t valueJ { 0 };
    uint16_t valueK { 0 };
    uint8_t valueL { 0 };
    Knot* user { nullptr };

    uint8_t priority() const { return flags >> 5; }
};

struct DistanceDeviceEntry {
    struct Slot {
        uint8_t flags { 0 };  // bits 0-1 from the subkind, bits 2-7 the slot state
        float value { 0 };
    };
    Slot slots[8];  // slot 0 holds the distance in metres; its bit 1: no distance
    float value11 { 0 };
    float value5 { 0 };
    float value6 { 0 };
    uint32_t pair[2] {};
    uint8_t field4 { 0 };
    uint32_t state { 0 };  // field 12
    uint8_t field7 { 0 };
    uint8_t field3 { 0 };
    uint8_t field18 { 0 };
    float value14 { 0 };
    float value15 { 0 };
    float list[8] {};
    float value16 { 0 };
    uint8_t field17 { 0 };
    uint8_t field13 { 0 };
    uint8_t field8 { 0 };
    Knot* user { nullptr };
};

struct CameraEntry {
    uint8_t priority { 7 };
    uint8_t field80 { 0 };
    uint8_t field81 { 0 };
    uint8_t field82 { 0 };
    uint8_t field84 { 0 };
    uint8_t field86 { 0 };
    uint8_t field85 { 0 };
    uint8_t field83 { 0 };
    uint8_t field88 { 0 };
    uint8_t field87 { 0 };
    uint32_t value89 { 0 };
    uint32_t value90 { 0 };
    Knot* user { nullptr };
};

// Field numbers the hook reports: the getters' numbers, 0x30 + k a value slot, 0x20 + k a slot
// state, 0x40 + k a list value; camera field 80 reports as 88.
void vlink_set_value_hook(std::function<void(int code)> hook);

// Controllers.
void vlink_ctrl_add(Knot& knot);
void vlink_ctrl_remove(const Knot& knot);
const ControllerEntry* vlink_ctrl_entry(int index);
// Fields 0-17 of an entry; a free entry gives 0.
int32_t vlink_ctrl_get(int index, int field);
bool vlink_ctrl_present();
int vlink_ctrl_active();  // index of the active controller, -1 when none
bool vlink_ctrl_active_flag();
bool vlink_ctrl_active_value_unset();  // its value A is -1
int vlink_ctrl_active_priority();      // -1 when none
int vlink_ctrl_best(int& priority);    // index and priority of the best entry, -1 when none
int vlink_ctrl_index_of(uint8_t address);
void vlink_ctrl_select(int index);
// Sends a command to the active controller (0x505-0x509); 0 when there is none.
int vlink_ctrl_command(uint16_t code, uint32_t value);

// Distance devices and cameras.
void vlink_dist_add(Knot& knot);
void vlink_cam_add(Knot& knot);
void vlink_dist_remove(const Knot& knot);
void vlink_cam_remove(const Knot& knot);
void vlink_dist_remove_knot(const Knot& knot);  // every entry of the knot
int vlink_dist_count();
uint8_t vlink_dist_address(int n);  // n-th distance device, VLinkNoAddress when none
// Byte fields of the n-th distance device as integers (0: distance in millimetres, rounded).
int vlink_dist_get(int n, int field);
// Float fields: 1 and the value for fields 0, 5, 6, 11, 14, 15, 16, 48-55 and 64-71.
int vlink_dist_get_value(int n, int field, float& out);
int vlink_dist_index_of(uint8_t type, uint16_t serial);
const DistanceDeviceEntry* vlink_dist_entry(int index);
int32_t vlink_cam_get(int field);  // fields 80-90 of the active camera, 0 without one
uint8_t vlink_cam_address();       // VLinkNoAddress without an active camera
int vlink_cam_flag();              // its field 83
int vlink_cam_priority();          // its priority + 1, 0 without one

// Capability word of a knot: bit 20 distance device, 22 camera, 23 controller. With remove,
// the users whose bit is clear are removed.
void vlink_users_apply(Knot& knot, uint32_t capabilities, bool remove);
void vlink_users_remove_knot(const Knot& knot);
void vlink_users_reset();

// The kind-3 and kind-6 handlers of the dispatcher.
uint8_t vlink_ctrl_receive(VLinkFrame& frame);
uint8_t vlink_dist_receive(VLinkFrame& frame);
