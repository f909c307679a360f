#pragma once

// The motor-bus core: the table of devices on the bus (knots), the own identity and bus
// address, the announce cycle, and the dispatch of received frames by message kind. The core
// is a set of plain functions over fixed tables: it owns no socket and no timer. Frames leave
// through the send functions of VLinkHostIo and come in through vlink_receive; the host calls
// vlink_cycle every 200 ms (VLinkTimers does that from an injected clock).

#include "CanFrame.h"
#include "vlinkframe.h"

#include <cstdint>
#include <functional>

constexpr int VLinkKnotCount = 16;
constexpr int VLinkMaxMasters = 4;

// Mount states of a knot.
enum VLinkMountState : int32_t {
    VLinkSeen = 0,            // entered, capabilities not asked yet
    VLinkMounting1 = 1,       // capability request sent
    VLinkMounting2 = 2,
    VLinkMounting3 = 3,
    VLinkMounted = 4,
    VLinkCapabilitiesChanged = 5,
};

// Knot capability bits that the host and later services look at.
enum VLinkCapability : uint32_t {
    VLinkCapTakesAllCommands = 1u << 4,
    VLinkCapMotor = 1u << 10,
    VLinkCapFeedbackChannels = 1u << 13,
    VLinkCapDistanceDevice = 1u << 20,
    VLinkCapMotorExtraState = 1u << 21,
    VLinkCapCamera = 1u << 22,
    VLinkCapController = 1u << 23,
    VLinkCapDeviceString = 1u << 28,  // serves its device string (command 0x802)
};

// One device on the bus, as its announces and its capability reply describe it.
struct Knot {
    uint8_t type { 0 };
    uint8_t address { VLinkNoAddress };  // VLinkNoAddress: free entry
    uint8_t age { 0 };                   // announce cycles since its last announce
    uint16_t serial { 0 };
    uint8_t major { 0 };
    uint8_t minor { 0 };
    uint8_t patch { 0 };
    uint8_t lowVersionBits { 0 };        // version bits 0-5
    uint8_t highVersionBits { 0 };       // version bits 20-23
    uint8_t nodeState { 0 };
    uint8_t busy { 0 };                  // its transfer engine is busy
    int32_t mountState { VLinkSeen };
    uint8_t motorsChanged { 0 };
    struct {
        uint8_t info { 0 };
        uint8_t version[3] {};
        uint8_t flags { 0 };
    } deviceInfo;
    uint32_t capabilities { 0 };         // its reply to command 0x800
    uint8_t alias { 0 };                 // address in the gateway domain; 0: none yet
    // Another identity announced itself from this address since the knot's own last announce:
    // what comes from the address now may be that other device's.
    uint8_t contested { 0 };
};

// How the core reaches the host. Every entry is optional: an empty one is not offered.
struct VLinkHostIo {
    std::function<void(const CanFrame&)> sendChannel0;
    std::function<void(const CanFrame&)> sendChannel1;
    std::function<void(const VLinkFrame&)> announceReceived;  // channel-0 senders only
    std::function<void(Knot&)> userMounted;
    std::function<void(Knot&)> userRemoved;
    std::function<void(Knot&, uint32_t previousCapabilities)> userCapabilitiesChanged;
    // A knot announces the own type and serial.
    std::function<void(uint16_t serial, uint16_t ownSerial)> identityClash;
    std::function<void(const char* text)> log;  // lines end in "\r\n"
    std::function<void(const CanFrame&)> rawSend;  // the gateway domain of alias addresses
    std::function<uint8_t()> aliasHint;  // preferred first alias address
};

struct MotorUserSlot;

// Hooks of the user services. Most belong to a unit that is itself a motor: they get what a
// master sends to the unit's motor number index. The setting hooks answer with the status.
struct VLinkUserHooks {
    std::function<uint8_t(uint8_t index, uint8_t value)> settingS;
    std::function<uint8_t(uint8_t index, uint8_t bit)> optionBit;
    std::function<uint8_t(uint8_t index, uint8_t value)> settingT;
    std::function<uint8_t(uint8_t index, uint8_t key)> functionKey;
    std::function<void(uint8_t index, uint8_t value, uint8_t sender)> valueE;
    std::function<void(uint8_t index, uint16_t value1, uint16_t value2)> settingValues;
    std::function<void(uint8_t sender, uint16_t value, uint8_t flag)> flagValue;       // subkind 8
    std::function<void(uint16_t value1, uint16_t value2)> alternativeDemand;           // subkind 4
    std::function<void(uint16_t value1, uint16_t value2)> positionDemand;              // subkind 3
    std::function<void(uint16_t value, uint32_t wide)> valueDemand;                    // subkind 5
    std::function<void()> cycle;  // every second announce cycle; also after settings and polls
    std::function<void(uint8_t flag)> settingsFlag;                                     // word bit 20
    std::function<void(uint32_t value)> wideValue;                                      // subkind 9
    std::function<void(uint8_t flag)> extraFlag;                                        // subkind 12
    std::function<void(uint8_t index)> specialRequest;                                  // subkind 12
    std::function<void(uint8_t index, uint8_t on)> specialState;                        // subkind 12
    std::function<void(uint16_t value, uint8_t flag, uint8_t index)> indexedFlagValue;  // subkind 14

    // Master side: a motor reported a change; the set of motors of a mounted knot changed.
    std::function<void(MotorUserSlot& slot)> motorChanged;
    std::function<void(Knot& knot, uint32_t capabilities)> motorsChanged;
};

// Hooks of the bootloader side.
struct VLinkBootHooks {
    std::function<uint8_t(uint8_t mode, uint8_t master, uint16_t value)> start;
    std::function<int(uint32_t address, const uint8_t* line, uint8_t flag)> programLine;
    std::function<void(uint8_t requester)> deviceInfoRequest;
};

// version: bits 16-19 major, 12-15 minor, 6-11 patch; the other bits are announced unchanged.
void vlink_init(uint16_t serial, uint8_t deviceType, uint32_t version, const char* deviceString,
                const VLinkUserHooks& userHooks, const VLinkHostIo& io, const VLinkBootHooks& bootHooks);

// Decodes and dispatches one received frame; 0 when it is not a motor-bus frame (a standard
// identifier, or bit 27 set), which is then left alone.
int vlink_receive(const CanFrame& frame, uint8_t channel = 0);

// The 200 ms step: ageing and mounting, then the own announce. keepChannel1Address non-zero
// forces the own channel-1 address to 0.
void vlink_cycle(int keepChannel1Address);
void vlink_set_node_state(uint8_t state);
void vlink_set_own_motor_count(uint8_t count);
void vlink_announce();

// The three ways to send. A destination with bit 7 set goes out on channel 1.
void vlink_send(uint8_t kind, uint8_t subkind, uint8_t destination, const uint8_t* data, uint8_t length,
                bool responseRequested);
void vlink_broadcast(uint8_t kind, uint8_t subkind, const uint8_t* data, uint8_t length);
void vlink_respond(uint8_t kind, uint8_t subkind, uint8_t destination, uint8_t status);

// Knot lookups; addresses carry bit 7 for channel 1.
Knot* vlink_find_knot(uint8_t address);
int vlink_knot_index(uint8_t address);  // VLinkNoAddress finds the first free entry; -1: none
Knot* vlink_knot_at(int n);             // the n-th used entry
int vlink_knot_count();                 // both channels
int vlink_knot_count(uint8_t channel);
int vlink_master_count(uint8_t channel);  // knots in the master range
uint8_t vlink_own_address(uint8_t channel);
uint8_t vlink_alias_to_address(uint8_t alias);  // VLinkNoAddress: none
bool vlink_address_taken(uint8_t address);
uint8_t vlink_alloc_alias();
