#pragma once

// Commands, the reliable request/reply layer of the motor bus (message kind 8). A 16-bit code
// (group in the high byte, number in the low byte) and a 32-bit value go into a queue per
// destination; one command per destination is in flight and is sent again every 50 ms until
// its reply comes, or reported lost after 30 sends. A receiver executes each command once and
// answers a repeated one from memory.

#include "vlinkframe.h"

#include <cstdint>
#include <functional>

constexpr int VLinkCommandQueueCount = 16;
constexpr int VLinkCommandQueueLength = 7;
constexpr int VLinkRememberedCommandCount = 20;
constexpr int VLinkCommandSends = 30;  // first send and 29 resends

// A group handler gets the full code, the value (which it may change: it goes back in the
// reply) and the sender, and returns the status.
using VLinkGroupHandler = std::function<uint8_t(uint16_t code, uint32_t& value, uint8_t source)>;

struct VLinkCommandHandlers {
    VLinkGroupHandler group4;
    VLinkGroupHandler group5;
    VLinkGroupHandler group6;
    VLinkGroupHandler group7;
    VLinkGroupHandler group8;   // group-8 numbers the core does not serve itself
    VLinkGroupHandler group9;
    VLinkGroupHandler group11;
    std::function<void(uint16_t code, uint32_t value, uint8_t source)> reply;
    std::function<void(uint16_t code, uint8_t status, uint8_t source)> errorReply;
    // A command that got no reply to any of its sends; the queue goes on with the next one.
    std::function<void(uint16_t code, uint32_t value, uint8_t destination)> lost;
};

// Commands the core serves or sends itself.
enum VLinkCommandCode : uint16_t {
    VLinkCmdCapabilities = 0x800,
    VLinkCmdDeviceString = 0x802,
    VLinkCmdCapabilitiesChanged = 0x81F,
};

// Null handlers keep the current table; without any table no command is sent or executed.
void vlink_cmd_init(const VLinkCommandHandlers* handlers, uint32_t capabilities);

// Returns the number of the entry the command took in its destination's queue (1..7), 0 when
// nothing was sent (destination VLinkNoAddress, no handler table), -1 when it was refused: the
// queue is full, all queues are in use, or the group does not fit a subkind. Refusals are
// logged.
int vlink_cmd_send(uint16_t code, uint32_t value, uint8_t destination);

enum VLinkCommandSelector : int {
    VLinkAllKnots = 0,
    VLinkMotorKnots = 1,       // once per motor user
    VLinkCapability4Knots = 4,
};
// Queues the command for every knot the selector names; returns how many were queued.
int vlink_cmd_send_all(uint16_t code, uint32_t value, int selector);

// The 50 ms step; 1 while anything is pending (an unanswered, started or busy command).
int vlink_cmd_resend();

// The kind-8 handler of the dispatcher.
uint8_t vlink_cmd_receive(VLinkFrame& frame);

// A command answered with "started" has ended with result; 1 when one was waiting.
int vlink_cmd_complete_started(uint32_t result);

void vlink_cmd_rename(uint8_t oldAddress, uint8_t newAddress);
void vlink_cmd_purge(uint8_t address);

void vlink_set_capabilities(uint32_t capabilities);
uint32_t vlink_get_capabilities();
