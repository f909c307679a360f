#pragma once

// Bootloader frames (message kind 5): the firmware of a bus device goes over line by line, each
// line of 64 bytes in eight parts followed by a program request that carries its CRC-8. Both
// sides live here: the device side programs lines through VLinkBootHooks; the master side sends
// the requests and collects the devices' replies as update flags for the update engine.

#include "vlinkframe.h"

#include <cstdint>

constexpr int VLinkBootLineSize = 64;
constexpr int VLinkBootParts = 8;
constexpr uint8_t VLinkBootCrcStart = 0x72;

// Update flags set by the replies to the master.
enum VLinkUpdateFlag : uint32_t {
    VLinkUpdateBootloaderStarted = 0x01,
    VLinkUpdateBootloaderStartError = 0x02,
    VLinkUpdateFlashErased = 0x04,
    VLinkUpdateLineOk = 0x08,
    VLinkUpdateLineMissed = 0x10,
    VLinkUpdateJumpToBootloader = 0x20,
    VLinkUpdateBusy = 0x40,
    VLinkUpdateProgramError = 0x80,
};

// Device-side statuses of a program request.
enum VLinkBootStatus : uint8_t {
    VLinkBootWrongType = 1,
    VLinkBootInactive = 2,
    VLinkBootPartsMissing = 64,
};

uint8_t vlink_boot_crc(const uint8_t* line);  // CRC-8 of one 64-byte line

struct VLinkBootEnter {
    uint8_t deviceType { 0 };  // must be the device's own type
    uint8_t mode { 0 };
    uint16_t value1 { 0 };
    uint16_t value2 { 0 };
};

struct VLinkBootLine {
    uint32_t address { 0 };
    uint16_t count { VLinkBootLineSize };
    uint8_t flag { 0 };
    uint8_t crc { 0 };  // 0: computed over the parts sent since the last program request
};

// Master side.
void vlink_boot_info_request(uint8_t address);  // VLinkBroadcast asks every device
void vlink_boot_enter(const VLinkBootEnter& enter, uint8_t address);
void vlink_boot_send_part(const uint8_t* part, uint8_t index, uint8_t address);
void vlink_boot_program(const VLinkBootLine& line, uint8_t address);
void vlink_boot_send_info(const uint8_t* info, uint8_t address);  // a device-info answer, 8 bytes
void vlink_boot_respond_enter(uint8_t status, uint8_t address);
// The flags gathered from the replies since the last call; the call clears them.
uint32_t vlink_boot_take_update_flags();
// Set while the unit updates a device.
void vlink_boot_set_updating(bool updating);
bool vlink_boot_updating();

// Device side state.
bool vlink_boot_active();
uint8_t vlink_boot_parts();
void vlink_boot_reset();

// The kind-5 handlers of the dispatcher.
uint8_t vlink_boot_receive(VLinkFrame& frame);
uint8_t vlink_boot_receive_broadcast(VLinkFrame& frame);
