#pragma once

// One classic CAN frame as the protocol code sees it: the identifier without flag bits,
// whether it is an extended (29-bit) one, and up to eight data bytes. Its meaning is that of
// the kernel's struct can_frame; the transport converts between the two, so protocol code
// and its tests never need a kernel header.

#include <array>
#include <cstdint>

struct CanFrame {
    static constexpr uint32_t StandardIdMask = 0x7FF;
    static constexpr uint32_t ExtendedIdMask = 0x1FFFFFFF;
    static constexpr uint8_t MaxDataLength = 8;

    uint32_t id { 0 };      // 11 bits, or 29 bits when extended
    bool extended { false };
    uint8_t dlc { 0 };      // data length 0..8; bytes behind it are zero
    std::array<uint8_t, MaxDataLength> data {};
};
