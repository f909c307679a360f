#include "vlinkuserframes.h"

#include "vlinkcore.h"
#include "vlinkframe.h"

#include <bit>

namespace {

void putFloat(uint8_t* p, float value) { vlink_put32(p, std::bit_cast<uint32_t>(value)); }

void distance(uint8_t subkind, const uint8_t* data, uint8_t length)
{
    vlink_broadcast(VLinkDistanceCameraUser, subkind, data, length);
}

void controller(uint8_t subkind, const uint8_t* data, uint8_t length)
{
    vlink_broadcast(VLinkControllerUser, subkind, data, length);
}

// Byte 0 of a camera frame: field 80 on top, the priority in bits 3-1, field 83 in bit 0.
uint8_t cameraHead(uint8_t field80, bool field83, uint8_t priority)
{
    return uint8_t((field80 & 0x0F) << 4 | (priority & 0x07) << 1 | (field83 ? 1 : 0));
}

} // namespace

void vlink_dist_send_distance(uint8_t state, uint16_t millimetres)
{
    uint8_t data[3] { uint8_t(state & 0x0F) };
    vlink_put16(data + 1, millimetres);
    distance(VLinkDistDistance, data, sizeof data);
}

void vlink_dist_send_value11(float value)
{
    uint8_t data[8] {};
    putFloat(data, value);
    distance(VLinkDistValue11, data, sizeof data);
}

void vlink_dist_send_device_state(uint8_t field3, bool field7, bool field8)
{
    const uint8_t data[1] { uint8_t((field3 & 0x3F) << 2 | (field8 ? 2 : 0) | (field7 ? 1 : 0)) };
    distance(VLinkDistDeviceState, data, sizeof data);
}

void vlink_dist_send_values56(float value5, float value6)
{
    uint8_t data[8] {};
    putFloat(data, value5);
    putFloat(data + 4, value6);
    distance(VLinkDistValues56, data, sizeof data);
}

void vlink_cam_send_status(uint8_t field80, bool field83, uint8_t priority)
{
    const uint8_t data[5] { cameraHead(field80, field83, priority) };
    distance(VLinkDistCameraStatus, data, sizeof data);
}

void vlink_dist_send_camera_device(const VLinkCameraDeviceFrame& f)
{
    const uint8_t data[8] {
        cameraHead(f.field80, f.field83, f.priority),
        uint8_t((f.field81 & 0x0F) | (f.field82 & 0x0F) << 4),
        uint8_t((f.field84 & 0x07) | (f.field87 ? 0x08 : 0) | (f.field86 & 0x03) << 4 | (f.field3 & 0x03) << 6),
        f.field85,
        uint8_t((f.field3 & 0xFC) | (f.field8 ? 2 : 0) | (f.field7 ? 1 : 0)),
        uint8_t((f.field4 & 0x0F) | (f.field88 ? 0x10 : 0) | (f.field17 ? 0x20 : 0) | (f.field13 & 0x03) << 6),
        f.field12,
        uint8_t(f.field18 & 0xFC),
    };
    distance(VLinkDistCameraAndDevice, data, sizeof data);
}

void vlink_dist_send_wide(uint32_t value)
{
    uint8_t data[4] {};
    vlink_put32(data, value);
    distance(VLinkDistWide, data, sizeof data);
}

void vlink_dist_send_values1415(float value14, float value15)
{
    if (value14 == 0.0f && value15 == 0.0f) {
        distance(VLinkDistValues1415, nullptr, 0);
        return;
    }
    uint8_t data[8] {};
    putFloat(data, value14);
    putFloat(data + 4, value15);
    distance(VLinkDistValues1415, data, sizeof data);
}

void vlink_dist_send_typed(uint8_t type, uint8_t index, uint32_t value)
{
    uint8_t data[5] { uint8_t((type & 0x0F) << 4 | (index & 0x0F)) };
    vlink_put32(data + 1, value);
    distance(VLinkDistTyped, data, value == 0 ? 1 : sizeof data);
}

void vlink_dist_send_slot(uint8_t slot, bool flag, bool secondFlag, float value, uint16_t first, uint16_t second)
{
    const uint8_t subkind = uint8_t(VLinkDistFirstSlot | (flag ? 0x08 : 0) | (secondFlag ? 0x04 : 0) | (slot & 0x03));
    uint8_t data[8] {};
    putFloat(data, value);
    vlink_put16(data + 4, first);
    vlink_put16(data + 6, second);
    distance(subkind, data, first == 0 && second == 0 ? 4 : sizeof data);
}

void vlink_dist_send(uint8_t subkind, const uint8_t* data, uint8_t length)
{
    distance(subkind, data, length);
}

void vlink_ctrl_send_value(uint8_t flags, uint32_t valueA, uint16_t valueF)
{
    uint8_t data[7] { flags };
    vlink_put32(data + 1, valueA);
    vlink_put16(data + 5, valueF);
    controller(VLinkCtrlValue, data, sizeof data);
}

void vlink_ctrl_send_values(bool third, uint32_t valueB, uint16_t valueG, uint16_t valueE)
{
    uint8_t data[8] {};
    vlink_put32(data, valueB);
    vlink_put16(data + 4, valueG);
    vlink_put16(data + 6, valueE);
    controller(third ? VLinkCtrlValue3 : VLinkCtrlValue4, data, sizeof data);
}

void vlink_ctrl_send_value5(uint16_t valueD, uint32_t valueC, bool flag, uint8_t valueL)
{
    uint8_t data[7] {};
    vlink_put16(data, valueD);
    vlink_put32(data + 2, valueC);
    data[6] = uint8_t((flag ? 1 : 0) | (valueL & 0x7F) << 1);
    controller(VLinkCtrlValue5, data, sizeof data);
}

void vlink_ctrl_send_value7(uint8_t byteH, uint8_t byteI, uint16_t valueJ, uint16_t valueK)
{
    uint8_t data[6] { byteH, byteI };
    vlink_put16(data + 2, valueJ);
    vlink_put16(data + 4, valueK);
    controller(VLinkCtrlValue7, data, sizeof data);
}
