#pragma once

// The device side of the controller (kind 3), distance-device and camera (kind 6) frames: what
// a unit that is itself such a device broadcasts, in the layouts the masters' tables read.

#include <cstdint>

// Subkinds of the distance-device and camera frames (kind 6).
enum VLinkDistanceFrame : uint8_t {
    VLinkDistDistance = 0,
    VLinkDistValue11 = 1,
    VLinkDistPair = 4,
    VLinkDistDeviceState = 5,
    VLinkDistValues56 = 6,
    VLinkDistCameraStatus = 7,
    VLinkDistCameraAndDevice = 8,
    VLinkDistWide = 9,
    VLinkDistValues1415 = 10,
    VLinkDistTyped = 11,
    // 16-31: a value slot; bit 3 a flag, bit 2 a second flag, bits 1-0 the slot.
    VLinkDistFirstSlot = 16,
};

// Subkinds of the controller frames (kind 3).
enum VLinkControllerFrame : uint8_t {
    VLinkCtrlValue = 0,
    VLinkCtrlValue3 = 3,
    VLinkCtrlValue4 = 4,
    VLinkCtrlValue5 = 5,
    VLinkCtrlAccepted = 6,
    VLinkCtrlValue7 = 7,
};

// ---- Distance devices and cameras (kind 6) -------------------------------------------------

// Subkind 0: the state (4 bits) and the distance; 0xFFFF says no distance, 0 that the device
// leaves.
void vlink_dist_send_distance(uint8_t state, uint16_t millimetres);
// Subkind 1: the float of field 11 (8 bytes, the last four zero).
void vlink_dist_send_value11(float value);
// Subkind 5: fields 3 (6 bits), 7 and 8.
void vlink_dist_send_device_state(uint8_t field3, bool field7, bool field8);
// Subkind 6: the floats of fields 5 and 6.
void vlink_dist_send_values56(float value5, float value6);
// Subkind 7: a camera's status: field 80, field 83 and its priority.
void vlink_cam_send_status(uint8_t field80, bool field83, uint8_t priority);

// Subkind 8: a camera's fields and a distance device's together.
struct VLinkCameraDeviceFrame {
    uint8_t field80 { 0 };  // 4 bits
    bool field83 { false };
    uint8_t priority { 7 }; // 3 bits
    uint8_t field81 { 0 };  // 4 bits
    uint8_t field82 { 0 };  // 4 bits
    uint8_t field84 { 0 };  // 3 bits
    bool field87 { false };
    uint8_t field86 { 0 };  // 2 bits
    uint8_t field85 { 0 };
    bool field88 { false };
    uint8_t field3 { 0 };   // 8 bits: bits 7-2 in byte 4, bits 1-0 in byte 2
    bool field7 { false };
    bool field8 { false };
    bool field17 { false };
    uint8_t field4 { 0 };   // 4 bits
    uint8_t field12 { 0 };
    uint8_t field13 { 0 };  // 2 bits
    uint8_t field18 { 0 };  // bits 7-2
};
void vlink_dist_send_camera_device(const VLinkCameraDeviceFrame& frame);
// Subkind 9: a 32-bit value.
void vlink_dist_send_wide(uint32_t value);
// Subkind 10: the floats of fields 14 and 15; with both 0 the frame has no data (both cleared).
void vlink_dist_send_values1415(float value14, float value15);
// Subkind 11: type (4 bits), index (4 bits) and a 32-bit value, which a frame of one byte
// stands for when it is 0.
void vlink_dist_send_typed(uint8_t type, uint8_t index, uint32_t value);
// Subkinds 16-31: value slot k (0-3) with its two flag bits, its float and two 16-bit values
// (the first one's low bits are the slot state); 4 bytes when both values are 0.
void vlink_dist_send_slot(uint8_t slot, bool flag, bool secondFlag, float value, uint16_t first, uint16_t second);
// Any subkind as the caller built it.
void vlink_dist_send(uint8_t subkind, const uint8_t* data, uint8_t length);

// ---- Controllers (kind 3) ------------------------------------------------------------------

// Subkind 0: the flags byte (bits 0-4 state, bits 5-7 priority), value A and value F.
void vlink_ctrl_send_value(uint8_t flags, uint32_t valueA, uint16_t valueF);
// Subkinds 3 and 4: value B, value G and value E.
void vlink_ctrl_send_values(bool third, uint32_t valueB, uint16_t valueG, uint16_t valueE);
// Subkind 5: value D, value C, a flag and value L (7 bits).
void vlink_ctrl_send_value5(uint16_t valueD, uint32_t valueC, bool flag, uint8_t valueL);
// Subkind 7: bytes H and I, values J and K.
void vlink_ctrl_send_value7(uint8_t byteH, uint8_t byteI, uint16_t valueJ, uint16_t valueK);
