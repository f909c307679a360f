// The TELX module's command mode (CC, command byte, parameters; fixed-length answers that
// begin with CC), the mode switch between command and data mode, and the bring-up.

#include "telx.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t prefix = 0xCC;
constexpr int commandTimeoutMs = 100;
constexpr int scanTimeoutMs = 200;
constexpr uint8_t scanAnswerSize = 34;
constexpr uint8_t queryByte = 0xFF;
constexpr uint8_t wantedAntenna = 1; // U.FL
constexpr uint16_t hopStretching = 16000;
constexpr int versionTries = 3;

const char* antennaName(uint8_t code)
{
    switch (code) {
    case 0:
        return "MMCX";
    case 1:
        return "U.FL";
    default:
        return "Diversity";
    }
}

// TELX400 software older than 1.22 cannot serve the link.
bool tooOld(int32_t type, int32_t major, int32_t minor) { return type == 400 && (major < 1 || (major == 1 && minor <= 21)); }

int32_t packVersion(int32_t type, int32_t major, int32_t minor)
{
    return (type / 100) * 4096 + major * 256 + (minor / 10) * 16 + minor % 10;
}

} // namespace

bool Telx::getVersion(int32_t& type, int32_t& major, int32_t& minor)
{
    const uint8_t request[] = { prefix, 0x00 };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 6);
    if (answer.size() != 6 || answer[0] != prefix || answer[2] != 0x06) {
        reportBadResponse(answer, 6, "getVersion", { { 0, prefix }, { 2, 0x06 } });
        return false;
    }
    type = answer[1] * 100;
    major = answer[3];
    minor = answer[4] * 10 + answer[5];
    return true;
}

bool Telx::checkRegionCode(int32_t code)
{
    const uint8_t request[] = { prefix, 0x60, queryByte };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 3);
    if (answer.size() != 3 || answer[0] != prefix || answer[1] != 0x60) {
        reportBadResponse(answer, 3, "checkRegionCode", { { 0, prefix }, { 1, 0x60 } });
        return false;
    }
    if (answer[2] == code)
        return true;
    const bool changed = setRegionCode(uint8_t(code));
    const char* text = gen::enumText(blocks.get<gen::MemDynamic>().RadioRegion);
    if (!text)
        text = "?";
    if (!changed) {
        LOG(Warn, "Changed module region to %s failed", text);
        return false;
    }
    LOG(LogAll, "Changed module region to %s ...", text);
    return true;
}

bool Telx::setRegionCode(uint8_t code)
{
    if (code > 19) {
        LOG(Error, "Region %u is invalid", unsigned(code));
        return false;
    }
    const uint8_t request[] = { prefix, 0x60, code };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 3);
    if (answer.size() != 3 || answer[0] != prefix || answer[1] != 0x60 || answer[2] != code) {
        reportBadResponse(answer, 3, "setRegionCode", { { 0, prefix }, { 1, 0x60 }, { 2, code } });
        return false;
    }
    return true;
}

bool Telx::getAntenna(uint8_t& antenna)
{
    const uint8_t request[] = { prefix, 0x61, queryByte };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 3);
    if (answer.size() != 3 || answer[0] != prefix || answer[1] != 0x61) {
        reportBadResponse(answer, 3, "getAntenna", { { 0, prefix }, { 1, 0x61 } });
        return false;
    }
    antenna = answer[2];
    return true;
}

bool Telx::setAntenna(uint8_t antenna)
{
    const uint8_t request[] = { prefix, 0x61, antenna };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 3);
    if (answer.size() != 3 || answer[0] != prefix || answer[1] != 0x61 || answer[2] != antenna) {
        reportBadResponse(answer, 3, "setAntenna", { { 0, prefix }, { 1, 0x61 }, { 2, antenna } });
        return false;
    }
    return true;
}

bool Telx::setChannel(uint8_t number)
{
    if (number >= CHANNEL_TABLE.size()) {
        LOG(Error, "Channel %u is not valid", unsigned(number));
        return false;
    }
    const uint8_t code = uint8_t(CHANNEL_TABLE[number] - 11);
    const uint8_t request[] = { prefix, 0x02, code };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 2);
    if (answer.size() != 2 || answer[0] != prefix || answer[1] != code) {
        reportBadResponse(answer, 2, "setChannel", { { 0, prefix }, { 1, code } });
        return false;
    }
    channel = number;
    return true;
}

bool Telx::setHopStretching(uint16_t value)
{
    const uint8_t request[] = { prefix, 0x69, uint8_t(value & 0xFF), uint8_t(value >> 8) };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 4);
    if (answer.size() != 4 || answer[0] != prefix || answer[1] != 0x69) {
        reportBadResponse(answer, 4, "setHopStretching", { { 0, prefix }, { 1, 0x69 } });
        return false;
    }
    return true;
}

bool Telx::getMacAddress(uint32_t& address)
{
    address = 0;
    for (uint8_t selector : { uint8_t(0x83), uint8_t(0x84), uint8_t(0x85) }) {
        const uint8_t request[] = { prefix, 0x0C, selector };
        const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 2);
        if (answer.size() != 2 || answer[0] != prefix) {
            reportBadResponse(answer, 2, "getMacAddress", { { 0, prefix } });
            return false;
        }
        address = address * 256 + answer[1];
    }
    macAddress = address;
    return true;
}

bool Telx::performRssiScan(bool scan, std::vector<uint8_t>& result)
{
    if (scan) {
        const uint8_t request[] = { prefix, 0x65 };
        result = sendCommand(request, sizeof request, scanTimeoutMs, scanAnswerSize);
        return true;
    }
    if (result.size() != scanAnswerSize || result[0] != prefix || result[1] != 0x65) {
        reportBadResponse(result, scanAnswerSize, "performRssiScan", { { 0, prefix }, { 1, 0x65 } });
        return false;
    }
    return true;
}

// ---- Modes -----------------------------------------------------------------------------------

bool Telx::sendModeCommand(uint8_t mode)
{
    const uint8_t request[] = { prefix, 0x80, mode };
    const auto answer = sendCommand(request, sizeof request, commandTimeoutMs, 3);
    return answer.size() == 3 && answer[0] == prefix && answer[1] == 0x80;
}

bool Telx::setMode(int mode)
{
    if (mode == 2 && !sendModeCommand(1))
        return false;
    int value = -1;
    if (mode == 1)
        value = 0;
    else if (mode == 0 || mode == 2)
        value = 1;
    if (value >= 0) {
        GpioLine* line = commandDataLine.line();
        if (!line)
            errno = ENODEV;
        if (!line || !line->setValue(value))
            LOG(Error, "Failed to set GPIO (CommandData): %s", std::strerror(errno));
    }
    emptyRing();
    return true;
}

bool Telx::switchMode()
{
    if (!setMode(1)) {
        LOG(Warn, "TELX set command mode failed");
        return false;
    }
    int32_t type = 0;
    int32_t major = 0;
    int32_t minor = 0;
    bool found = false;
    for (int tries = versionTries; tries > 0 && !found;) {
        if (!getVersion(type, major, minor)) {
            --tries;
            LOG(Warn, "Could not read version, retry %d times", tries);
        } else if (type != 0 && major != 0 && minor != 0) {
            LOG(LogLight, "TELX%i with SW v%i.%02i detected", type, major, minor);
            found = true;
        } else {
            --tries;
        }
    }
    if (!setMode(2)) {
        LOG(Warn, "TELX set data mode failed");
        return false;
    }
    return found;
}

bool Telx::init()
{
    if (!open())
        return false;
    resetModule();
    int32_t type = 0;
    int32_t major = 0;
    int32_t minor = 0;
    if (!getVersion(type, major, minor))
        return false;
    char version[8];
    std::snprintf(version, sizeof version, "%i.%02i", major, minor);
    gen::MemStatic& statics = blocks.get<gen::MemStatic>();
    gen::MemDeviceState& device = blocks.get<gen::MemDeviceState>();
    setAndPost(statics.ModemVersionString, Notify { gen::VarModemVersionStringChanged, 0, 0 }, version);
    if (tooOld(type, major, minor)) {
        if (versionAcceptable) {
            LOG(LogAll, "TELX%i with SW v%i.%02i detected", 400, major, minor);
            LOG(Error, "TELX version is too old.");
        }
        versionAcceptable = false;
        setAndPost(device.WrongModemVersion, Notify { gen::VarWrongModemVersionChanged, 0, 0 }, uint8_t(1));
        return false;
    }
    versionAcceptable = true;
    setAndPost(device.WrongModemVersion, Notify { gen::VarWrongModemVersionChanged, 0, 0 }, uint8_t(0));
    LOG(LogAll, "TELX%i with SW v%i.%02i detected", type, major, minor);
    versionCode = packVersion(type, major, minor);

    const gen::MemDynamic& dynamic = blocks.get<gen::MemDynamic>();
    const gen::RadioRegion region = dynamic.RadioRegion;
    selectRegion(int32_t(region));
    LOG(LogAll, "Act region code is: %s", gen::enumText(region));
    if (!checkRegionCode(regionIndex))
        return false;

    uint32_t mac = 0;
    if (!getMacAddress(mac))
        return false;
    const unsigned high = mac >> 16 & 0xFF;
    const unsigned middle = mac >> 8 & 0xFF;
    const unsigned low = mac & 0xFF;
    LOG(LogAll, "MAC is %02x:%02x:%02x.", high, middle, low);
    char macText[12];
    std::snprintf(macText, sizeof macText, "%02x:%02x:%02x", high, middle, low);
    setAndPost(statics.RadioMacAddress, Notify { gen::VarRadioMacAddressChanged, 0, 0 }, macText);

    uint8_t antenna = 0;
    if (!getAntenna(antenna))
        return false;
    LOG(LogAll, "Antenna actual set to %s", antennaName(antenna));
    if (antenna != wantedAntenna) {
        if (!setAntenna(wantedAntenna))
            return false;
        LOG(LogAll, "Antenna changed to U.FL");
    }

    const int32_t wantedChannel = dynamic.RadioChannel;
    LOG(LogAll, "Using channel %i to connect...", wantedChannel);
    if (!setChannel(uint8_t(wantedChannel)))
        return false;
    if (!setHopStretching(hopStretching))
        return false;
    if (!setMode(2)) {
        LOG(Error, "TELX set data mode");
        return false;
    }
    return true;
}
