#include "vlinkmotorframes.h"

#include "vlinkframe.h"
#include "vlinkinternal.h"

namespace {

// Byte 0 bit 1 of a short status: the position bytes hold a position.
constexpr uint8_t PositionValid = 1 << 1;
// Byte 0 bit 4 of a control state: the master field was moved for the other side already.
constexpr uint8_t MasterMoved = 1 << 4;

void demand(uint8_t subkind, uint8_t address, uint16_t value1, uint16_t value2, uint8_t index)
{
    uint8_t data[5] {};
    vlink_put16(data, value1);
    vlink_put16(data + 2, value2);
    data[4] = index & 0x0F;
    vlink_send(VLinkMotorUser, subkind, address, data, sizeof data, false);
}

void flagValue(uint8_t subkind, uint8_t address, uint8_t head, uint16_t value)
{
    uint8_t data[3] { head };
    vlink_put16(data + 1, value);
    vlink_send(VLinkMotorUser, subkind, address, data, sizeof data, false);
}

void shortStatus(uint8_t index, uint8_t flags, uint8_t b1, uint8_t b2)
{
    const uint8_t data[3] { uint8_t((index & 0x0F) << 4 | (flags & 0x0F)), b1, b2 };
    vlink_broadcast(VLinkMotorUser, VLinkMotorShortStatus, data, sizeof data);
}

void controlBytes(const VLinkControlReport& r, uint8_t master, bool moved, uint8_t (&data)[8])
{
    data[0] = uint8_t((r.functionKey & 0x0F) | (moved ? MasterMoved : 0) | (r.index & 0x07) << 5);
    data[1] = uint8_t((r.settingS & 0x0F) | (r.settingT & 0x0F) << 4);
    data[2] = uint8_t((r.reportedIndex & 0x0F) | (r.priority & 0x07) << 4 | (r.extraFlag ? 0x80 : 0));
    vlink_put16(data + 3, r.settingValue1);
    vlink_put16(data + 5, r.settingValue2);
    data[7] = uint8_t((r.optionBit ? 1 : 0) | (master & 0x7F) << 1);
}

} // namespace

void vlink_motor_send_position(uint8_t address, uint16_t value1, uint16_t value2, uint8_t index)
{
    demand(VLinkMotorPositionDemand, address, value1, value2, index);
}

void vlink_motor_send_alternative(uint8_t address, uint16_t value1, uint16_t value2, uint8_t index)
{
    demand(VLinkMotorAlternativeDemand, address, value1, value2, index);
}

void vlink_motor_send_value(uint8_t address, uint16_t value, uint32_t wide, uint8_t index)
{
    uint8_t data[7] {};
    vlink_put16(data, value);
    vlink_put32(data + 2, wide);
    data[6] = index & 0x0F;
    vlink_send(VLinkMotorUser, VLinkMotorValueDemand, address, data, sizeof data, false);
}

void vlink_motor_send_flag_value(uint8_t address, uint16_t value, bool flag)
{
    flagValue(VLinkMotorFlagValue, address, flag ? 1 : 0, value);
}

void vlink_motor_send_indexed_flag_value(uint8_t address, uint16_t value, bool flag, uint8_t index)
{
    flagValue(VLinkMotorIndexedFlagValue, address, uint8_t((flag ? 1 : 0) | (index & 0x0F) << 4), value);
}

void vlink_motor_send_wide(uint32_t value)
{
    uint8_t data[4] {};
    vlink_put32(data, value);
    vlink_send(VLinkMotorUser, VLinkMotorWideValue, 0, data, sizeof data, false);
}

void vlink_motor_send_special_raw(uint8_t address, const uint8_t (&data)[8])
{
    vlink_send(VLinkMotorUser, VLinkMotorSpecialRequest, address, data, sizeof data, true);
}

void vlink_motor_send_settings_raw(uint8_t address, uint32_t word, uint16_t value1, uint16_t value2)
{
    uint8_t data[8] {};
    vlink_put32(data, word);
    vlink_put16(data + 4, value1);
    vlink_put16(data + 6, value2);
    vlink_send(VLinkMotorUser, VLinkMotorSettings, address, data, sizeof data, true);
}

void vlink_motor_broadcast_10(const uint8_t (&data)[8])
{
    vlink_broadcast(VLinkMotorUser, VLinkMotorBroadcast10, data, sizeof data);
}

void vlink_motor_report_position(uint8_t index, uint16_t position, uint8_t flags)
{
    shortStatus(index, uint8_t((flags & ~PositionValid) | PositionValid), uint8_t(position), uint8_t(position >> 8));
}

void vlink_motor_report_special(uint8_t index, uint8_t code, uint8_t flags)
{
    shortStatus(index, uint8_t(flags & ~PositionValid), 1, code);
}

void vlink_motor_report_unknown(uint8_t index, uint8_t flags)
{
    shortStatus(index, uint8_t(flags & ~PositionValid), 0, 0);
}

void vlink_motor_report_full(const VLinkFullReport& r)
{
    const uint32_t first = r.first & 0xFFFFF;
    const uint32_t second = r.second & 0xFFFFF;
    const uint8_t master = r.master & 0x7F;
    const uint8_t data[8] {
        uint8_t((r.functionKey & 0x0F) << 4 | (r.optionBit ? 0x08 : 0) | (r.rangesValid ? 0x04 : 0)
                | (r.valuesUnchanged ? 0x02 : 0) | (r.stateC ? 0x01 : 0)),
        // The index is sent 8 above its value: a nibble below 8 reads as index 0.
        uint8_t((first & 0x0F) << 4 | ((r.index & 0x07) + 8)),
        uint8_t(first >> 4),
        uint8_t(first >> 12),
        uint8_t((r.settingS & 0x03) | (r.settingT & 0x03) << 2 | (r.stateB ? 0x10 : 0) | (master & 0x07) << 5),
        uint8_t((master >> 3) | (second & 0x0F) << 4),
        uint8_t(second >> 4),
        uint8_t(second >> 12),
    };
    vlink_broadcast(VLinkMotorUser, VLinkMotorFullStatus, data, sizeof data);
}

void vlink_motor_report_control(const VLinkControlReport& r)
{
    const VLinkCoreState& s = vlinkState;
    uint8_t own[8] {};
    controlBytes(r, r.master, false, own);
    uint8_t moved[8] {};
    controlBytes(r, vlink_gateway_master(r.master & 0x7F), true, moved);
    VLinkId fields { VLinkMotorUser, VLinkMotorControlState, s.alias, VLinkBroadcast, false, false };
    vlink_send_on(s.io.rawSend, fields, moved, sizeof moved);
    fields.source = s.ownAddress[0];
    vlink_send_on(s.io.sendChannel0, fields, own, sizeof own);
    fields.source = s.ownAddress[1];
    vlink_send_on(s.io.sendChannel1, fields, moved, sizeof moved);
}

void vlink_motor_report_total(uint8_t index, uint32_t total, uint16_t extension, uint8_t extensionByte)
{
    uint8_t data[8] { uint8_t((index & 0x0F) << 4) };
    vlink_put32(data + 1, total);
    vlink_put16(data + 5, extension);
    data[7] = extensionByte;
    vlink_broadcast(VLinkMotorUser, VLinkMotorTotalValue, data, sizeof data);
}

void vlink_motor_report_status15(uint8_t fields, uint16_t x, uint16_t y)
{
    uint8_t data[5] { fields };
    vlink_put16(data + 1, x);
    vlink_put16(data + 3, y);
    vlink_broadcast(VLinkMotorUser, VLinkMotorStatus15, data, sizeof data);
}
