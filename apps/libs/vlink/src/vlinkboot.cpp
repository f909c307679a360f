#include "vlinkboot.h"

#include "Crc.h"
#include "vlinkinternal.h"

#include <algorithm>
#include <iterator>

namespace {

enum BootFrame : uint8_t {
    Enter = 0,
    DeviceInfo = 1,
    FirstPart = 4,
    LastPart = 11,
    Program = 31,
};

struct BootState {
    // Device side.
    bool active { false };
    uint8_t parts { 0 };  // bit n: part n of the line is in
    uint8_t line[100] {};
    // Master side.
    uint8_t sentLine[VLinkBootLineSize] {};
    uint32_t updateFlags { 0 };
    bool updating { false };
};

BootState boot;

constexpr uint8_t AllParts = 0xFF;


void storeDeviceInfo(const VLinkFrame& frame)
{
    Knot* knot = vlink_find_knot(frame.source);
    if (!knot)
        return;
    const uint8_t* d = frame.data;
    knot->deviceInfo.info = d[4];
    knot->deviceInfo.flags = d[5] & 0x07;
    knot->deviceInfo.version[0] = d[7] >> 4;
    knot->deviceInfo.version[1] = d[7] & 0x0F;
    knot->deviceInfo.version[2] = d[6];
}

uint8_t infoRequest(const VLinkFrame& frame)
{
    if (vlinkState.boot.deviceInfoRequest)
        vlinkState.boot.deviceInfoRequest(frame.source);
    return VLinkHandledNoAnswer;
}

// A reply of a device to the master's enter or program request.
uint8_t receiveReply(const VLinkFrame& frame)
{
    const uint8_t status = frame.data[0];
    if (frame.subkind == Enter) {
        switch (status) {
        case 42:
            boot.updateFlags |= VLinkUpdateBootloaderStarted;
            break;
        case 7:
            boot.updateFlags |= VLinkUpdateFlashErased;
            break;
        case 6:
            boot.updateFlags |= VLinkUpdateJumpToBootloader;
            break;
        case 229:
            boot.updateFlags |= VLinkUpdateProgramError;
            break;
        default:
            boot.updateFlags |= VLinkUpdateBootloaderStartError;
            break;
        }
    } else if (frame.subkind == Program) {
        if (status == 0)
            boot.updateFlags |= VLinkUpdateLineOk;
        else if ((status & 0xE2) == 0xE2)
            boot.updateFlags |= VLinkUpdateBusy;
        else if ((status >> 4) == 4)
            boot.updateFlags |= VLinkUpdateLineMissed;
    }
    return VLinkHandledNoAnswer;
}

uint8_t receiveEnter(const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    if (d[0] != vlinkState.type) {
        boot.active = false;
        return VLinkBootWrongType;
    }
    boot.active = true;
    boot.parts = 0;
    if (!vlinkState.boot.start)
        return VLinkTransferHooksMissing;
    const uint16_t value = (frame.length == 4 || vlink_get16(d + 2) == 0) ? 0 : vlink_get16(d + 4);
    return vlinkState.boot.start(d[1], frame.source, value);
}

uint8_t receiveProgram(const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    if (!boot.active)
        return VLinkBootInactive;
    if (frame.length == 8 && vlink_boot_crc(boot.line) != d[7])
        boot.parts = 0;  // a damaged line: the master sends its parts again
    if (vlink_get16(d + 4) != VLinkBootLineSize)
        return VLinkBadLength;
    if (boot.parts != AllParts)
        return VLinkBootPartsMissing;
    if (!vlinkState.boot.programLine)
        return VLinkNotSupported;
    const uint32_t address = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    if (!vlinkState.boot.programLine(address, boot.line, d[6] & 1))
        return VLinkBusy;
    boot.parts = 0;
    return VLinkDone;
}

} // namespace

uint8_t vlink_boot_crc(const uint8_t* line) { return crc8(VLinkBootCrcStart, line, VLinkBootLineSize); }

void vlink_boot_info_request(uint8_t address)
{
    vlink_send(VLinkBootloader, DeviceInfo, address, nullptr, 0, address != VLinkBroadcast);
}

void vlink_boot_enter(const VLinkBootEnter& enter, uint8_t address)
{
    const uint8_t data[6] = { enter.deviceType, enter.mode, uint8_t(enter.value1), uint8_t(enter.value1 >> 8),
        uint8_t(enter.value2), uint8_t(enter.value2 >> 8) };
    vlink_send(VLinkBootloader, Enter, address, data, sizeof data, true);
}

void vlink_boot_send_part(const uint8_t* part, uint8_t index, uint8_t address)
{
    if (index >= VLinkBootParts)
        return;
    std::copy(part, part + 8, boot.sentLine + index * 8);
    vlink_send(VLinkBootloader, uint8_t(FirstPart + index), address, part, 8, false);
}

void vlink_boot_program(const VLinkBootLine& line, uint8_t address)
{
    const uint8_t crc = line.crc ? line.crc : vlink_boot_crc(boot.sentLine);
    const uint8_t data[8] = { uint8_t(line.address), uint8_t(line.address >> 8), uint8_t(line.address >> 16),
        uint8_t(line.address >> 24), uint8_t(line.count), uint8_t(line.count >> 8), uint8_t(line.flag & 1), crc };
    vlink_send(VLinkBootloader, Program, address, data, sizeof data, true);
    std::fill(std::begin(boot.sentLine), std::end(boot.sentLine), 0);
}

void vlink_boot_send_info(const uint8_t* info, uint8_t address)
{
    vlink_send(VLinkBootloader, DeviceInfo, address, info, 8, false);
}

void vlink_boot_respond_enter(uint8_t status, uint8_t address) { vlink_respond(VLinkBootloader, Enter, address, status); }

uint32_t vlink_boot_take_update_flags()
{
    const uint32_t flags = boot.updateFlags;
    boot.updateFlags = 0;
    return flags;
}

void vlink_boot_set_updating(bool updating) { boot.updating = updating; }

bool vlink_boot_updating() { return boot.updating; }

bool vlink_boot_active() { return boot.active; }

uint8_t vlink_boot_parts() { return boot.parts; }

void vlink_boot_reset() { boot = BootState {}; }

uint8_t vlink_boot_receive(VLinkFrame& frame)
{
    if (frame.response)
        return frame.length ? receiveReply(frame) : uint8_t(VLinkBadLength);
    switch (frame.subkind) {
    case Enter:
        return receiveEnter(frame);
    case DeviceInfo:
        if (frame.length == 0)
            return infoRequest(frame);
        if (frame.length >= 4)
            storeDeviceInfo(frame);
        return VLinkNotSupported;
    case Program:
        return receiveProgram(frame);
    default:
        if (frame.subkind >= FirstPart && frame.subkind <= LastPart) {
            const int part = frame.subkind - FirstPart;
            std::copy(frame.data, frame.data + 8, boot.line + part * 8);
            boot.parts |= uint8_t(1 << part);
            return VLinkDone;
        }
        return frame.subkind > LastPart ? uint8_t(VLinkBadSubkind) : uint8_t(VLinkNotSupported);
    }
}

uint8_t vlink_boot_receive_broadcast(VLinkFrame& frame)
{
    if (frame.subkind != DeviceInfo)
        return VLinkNotSupported;
    if (frame.length == 0)
        return infoRequest(frame);
    if (frame.length >= 4)
        storeDeviceInfo(frame);
    return VLinkNotSupported;
}
