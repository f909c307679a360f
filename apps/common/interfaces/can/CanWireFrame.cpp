/*
 * Converts between the 16-byte record that the socket carries and the CanFrame that protocol code
 * uses, after checking at compile time that record, flags and masks match Linux's own. Both
 * directions mask the identifier to its kind's width and cut the length, so neither copy can run
 * past 8 data bytes.
 */
#include "CanWireFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <linux/can.h>

// Our record stands in for the kernel's; both sides must agree byte for byte.
static_assert(sizeof(CanWireFrame) == sizeof(can_frame));
static_assert(offsetof(CanWireFrame, length) == offsetof(can_frame, can_dlc));
static_assert(offsetof(CanWireFrame, data) == offsetof(can_frame, data));
static_assert(CanWireFrame::ExtendedFlag == CAN_EFF_FLAG && CanWireFrame::RemoteFlag == CAN_RTR_FLAG &&
              CanWireFrame::ErrorFlag == CAN_ERR_FLAG && CanWireFrame::IdMask == CAN_EFF_MASK);
static_assert(CanFrame::StandardIdMask == CAN_SFF_MASK && CanFrame::ExtendedIdMask == CAN_EFF_MASK);

std::optional<CanFrame> toCanFrame(const CanWireFrame& wire)
{
    // Tested first, because the identifier bits of an error frame hold error classes, not an
    // address.
    if (wire.isError() || wire.isRemote())
        return std::nullopt;
    CanFrame frame;
    frame.extended = wire.isExtended();
    // The mask also strips the flag bits: 0x80000123 becomes extended with id 0x123.
    frame.id = wire.id & (frame.extended ? CanFrame::ExtendedIdMask : CanFrame::StandardIdMask);
    frame.dlc = std::min(wire.length, CanFrame::MaxDataLength);
    std::memcpy(frame.data.data(), wire.data, frame.dlc);
    return frame;
}

CanWireFrame toWireFrame(const CanFrame& frame)
{
    CanWireFrame wire;
    if (frame.extended)
        wire.id = (frame.id & CanFrame::ExtendedIdMask) | CanWireFrame::ExtendedFlag;
    else
        wire.id = frame.id & CanFrame::StandardIdMask;
    wire.length = std::min(frame.dlc, CanFrame::MaxDataLength);
    std::memcpy(wire.data, frame.data.data(), wire.length);
    return wire;
}
