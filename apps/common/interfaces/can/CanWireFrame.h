#pragma once

// The frame as the CAN socket (and the host hub) carries it: Linux's classic struct can_frame,
// 16 bytes, with the frame kind in the top bits of the identifier word. The transport and the
// CAN manager's receive path work on this record, because error frames exist only here;
// protocol code gets a CanFrame.

#include "CanFrame.h"

#include <cstdint>
#include <optional>

struct CanWireFrame {
    static constexpr uint32_t ExtendedFlag = 0x80000000u;
    static constexpr uint32_t RemoteFlag = 0x40000000u;
    static constexpr uint32_t ErrorFlag = 0x20000000u;
    static constexpr uint32_t IdMask = 0x1FFFFFFFu;

    uint32_t id { 0 };     // identifier bits 0..28 and the three flags
    uint8_t length { 0 };  // 0..8; the kernel refuses a larger one
    uint8_t padding[3] {}; // written as 0
    uint8_t data[8] {};

    bool isExtended() const { return (id & ExtendedFlag) != 0; }
    bool isRemote() const { return (id & RemoteFlag) != 0; }
    bool isError() const { return (id & ErrorFlag) != 0; }
};

static_assert(sizeof(CanWireFrame) == 16, "struct can_frame is 16 bytes on every architecture");

// The protocol view of a data frame; none for error and remote frames, which carry no
// protocol data. A length above 8 is cut to 8.
std::optional<CanFrame> toCanFrame(const CanWireFrame& wire);
CanWireFrame toWireFrame(const CanFrame& frame);
