#pragma once

// What the parts of the core share among themselves; not for hosts.

#include "vlinkcore.h"

#include <cstdint>

// Core services that the knot handling calls at fixed moments; a null entry is a service that
// is not there.
struct KnotHooks {
    void (*countMountedMotors)();
    void (*userRemoved)(Knot& knot);
    void (*announceReceived)(const uint8_t* data, uint8_t source);
    void (*knotRefreshed)(Knot& knot, const uint8_t* announce);
    void (*editOwnAnnounce)(uint8_t* announce);
};

struct VLinkCoreState {
    // Own identity.
    uint16_t serial { 0 };
    uint8_t type { 0 };
    uint32_t version { 0 };
    uint8_t nodeState { 0 };
    const char* deviceString { nullptr };
    uint8_t ownAddress[2] {};
    uint8_t alias { 0 };
    uint8_t ownMotorCount { 0 };
    bool transferBusy { false };  // announced in byte 4 bit 2

    int keepChannel1Address { 0 };
    uint8_t cycleCounter { 0 };

    VLinkHostIo io;
    VLinkUserHooks user;
    VLinkBootHooks boot;
    KnotHooks knotHooks {};

    Knot knots[VLinkKnotCount];
    // Identities (type << 16 | serial) of the knots in each channel's master range.
    uint32_t masters[2][VLinkMaxMasters] {};
    uint8_t masterListCount[2] {};
    uint8_t knotCount[2] {};
    uint8_t masterCount[2] {};

    // Starts a block transfer (transfer id, data, destination, length) and returns its status;
    // null while no transfer engine is registered.
    uint8_t (*startTransfer)(uint32_t id, const uint8_t* data, uint8_t destination, uint8_t length) { nullptr };
};

extern VLinkCoreState vlinkState;

void vlink_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One frame on one of the host's send functions (nothing without it).
void vlink_send_on(const std::function<void(const CanFrame&)>& send, const VLinkId& fields, const uint8_t* data,
                   uint8_t length);
void vlink_send_frame(uint8_t kind, uint8_t subkind, uint8_t destination, const uint8_t* data, uint8_t length,
                      bool responseRequested, bool response);

// Address shift of the gateway between the two channels' address spaces.
uint8_t vlink_gateway_shift(uint8_t address);
// A controlling-master field as the other side of the gateway knows it: a master of this side
// (below 8) is nobody there; other addresses move by their shift.
uint8_t vlink_gateway_master(uint8_t master);

// The host's reply hook, for replies that the core turns into notices.
void vlink_cmd_notify_reply(uint16_t code, uint32_t value, uint8_t source);

// Knot life-cycle steps driven by command replies.
void vlink_knot_capabilities_reply(uint8_t address, uint32_t capabilities);
void vlink_knot_capabilities_changed(uint8_t address, uint32_t capabilities);

inline bool vlink_is_master_address(uint8_t address) { return (address & 0x7F) < VLinkMaxMasters; }
inline uint8_t vlink_channel_of(uint8_t address) { return address >> 7; }
