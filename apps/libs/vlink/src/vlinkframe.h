#pragma once

// Motor-bus frames: the 29-bit identifier with its fields, the message kinds, the status
// codes, and the decoded form in which every handler of the core sees a received frame.

#include <cstdint>

// Message kind: identifier bits 21-25.
enum VLinkKind : uint8_t {
    VLinkAnnounce = 0,
    VLinkMotorUser = 1,
    VLinkReserved = 2,
    VLinkControllerUser = 3,
    VLinkBootloader = 5,
    VLinkDistanceCameraUser = 6,
    VLinkTransfer = 7,
    VLinkCommand = 8,
    VLinkFeedbackChannel = 9,
};

// One byte in status responses, command replies and transfer results.
enum VLinkStatus : uint8_t {
    VLinkDone = 0,
    VLinkTransferHooksMissing = 3,
    VLinkBadLength = 4,
    VLinkNotSupported = 5,
    VLinkHandledNoAnswer = 6,
    VLinkTransferAccept = 8,
    VLinkStarted = 10,
    VLinkTransferSent = 16,
    VLinkTransferReceived = 17,
    VLinkSenderUnknown = 21,
    VLinkTransferReceptionStarted = 32,
    VLinkTransferRefusedBusy = 224,
    VLinkBadSubkind = 225,
    VLinkBusy = 226,
    VLinkTransferProgress = 227,
    VLinkTransferPartnerRemoved = 228,
    VLinkTransferBigFileNotPrepared = 230,
    VLinkNotForMe = 240,
};

constexpr uint8_t VLinkBroadcast = 127;
constexpr uint8_t VLinkNoAddress = 255;
// Address bit 7: the address was seen on channel 1.
constexpr uint8_t VLinkChannel1Bit = 0x80;
// Bit 27 set marks the camera protocol; bit 28 is set on every frame the core sends.
constexpr uint32_t VLinkCameraProtocolBit = 1u << 27;
constexpr uint32_t VLinkSentMarkBit = 1u << 28;

// The fields of an identifier; addresses are 7-bit bus addresses.
struct VLinkId {
    uint8_t kind { 0 };
    uint8_t subkind { 0 };
    uint8_t source { 0 };
    uint8_t destination { 0 };
    bool response { false };
    bool responseRequested { false };
};

// Identifier of a frame the core sends (bit 28 set); fields are cut to their widths.
constexpr uint32_t vlink_make_id(const VLinkId& f)
{
    return VLinkSentMarkBit | uint32_t(f.kind & 0x1F) << 21 | uint32_t(f.subkind & 0x1F) << 16
        | uint32_t(f.source & 0x7F) << 9 | uint32_t(f.response) << 8 | uint32_t(f.destination & 0x7F) << 1
        | uint32_t(f.responseRequested);
}

// Bits 26-28 are not looked at: the caller decides what belongs to the motor bus.
constexpr VLinkId vlink_split_id(uint32_t id)
{
    return VLinkId { uint8_t(id >> 21 & 0x1F), uint8_t(id >> 16 & 0x1F), uint8_t(id >> 9 & 0x7F),
        uint8_t(id >> 1 & 0x7F), bool(id >> 8 & 1), bool(id & 1) };
}

// Little-endian fields of frame data.
constexpr uint16_t vlink_get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t vlink_get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr void vlink_put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void vlink_put32(uint8_t* p, uint32_t v)
{
    vlink_put16(p, v);
    vlink_put16(p + 2, v >> 16);
}

// A received frame as the handlers see it.
struct VLinkFrame {
    uint8_t source { 0 };       // bit 7 set when received on channel 1
    uint8_t destination { 0 };  // 7-bit
    uint8_t kind { 0 };
    uint8_t subkind { 0 };
    bool responseRequested { false };  // a handler may clear it to suppress the status response
    bool response { false };
    bool toMe { false };        // destination is the own address of the receiving channel
    uint8_t channel { 0 };
    uint8_t length { 0 };       // 0..8
    uint8_t data[8] {};         // zero behind length
    uint8_t raw[8] {};          // what the gateway passes on; handlers may rewrite it
};
