#pragma once

// A scripted motor on the motor bus, written from the frame tables alone: it builds and reads
// identifiers and payloads with its own arithmetic, so a fault in the core's codec cannot hide
// behind the same fault here.

#include "CanFrame.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace peer {

// Identifier of the table: response requested bit 0, destination bits 1-7, response bit 8,
// source bits 9-15, subkind bits 16-20, kind bits 21-25, bit 28 set by every sender.
constexpr uint32_t frameId(unsigned kind, unsigned subkind, unsigned source, unsigned destination, bool response,
                           bool responseRequested)
{
    return 0x10000000u + kind * 0x200000u + subkind * 0x10000u + source * 0x200u + (response ? 0x100u : 0u)
        + destination * 2u + (responseRequested ? 1u : 0u);
}

// A frame as the peer reads it.
struct Heard {
    unsigned kind;
    unsigned subkind;
    unsigned source;
    unsigned destination;
    bool response;
    bool responseRequested;
    bool sentMark;  // bit 28
    std::vector<uint8_t> data;
};

inline Heard hear(const CanFrame& frame)
{
    const uint32_t id = frame.id;
    return Heard { id / 0x200000u % 32, id / 0x10000u % 32, id / 0x200u % 128, id / 2u % 128, id / 0x100u % 2 == 1,
        id % 2 == 1, id / 0x10000000u % 2 == 1, std::vector<uint8_t>(frame.data.begin(), frame.data.begin() + frame.dlc) };
}

inline CanFrame frame(uint32_t id, std::vector<uint8_t> data)
{
    CanFrame f;
    f.id = id;
    f.extended = true;
    f.dlc = uint8_t(data.size());
    for (size_t i = 0; i < data.size() && i < 8; ++i)
        f.data[i] = data[i];
    return f;
}

struct Identity {
    uint8_t address;
    uint8_t type;
    uint16_t serial;
    uint8_t major { 1 };
    uint8_t minor { 0 };
    uint8_t patch { 0 };
    uint8_t lowBits { 0 };   // version bits 0-5
    uint8_t nodeState { 0 };
    uint8_t motors { 1 };
    bool busy { false };
};

// Kind 0 subkind 0 broadcast: version word big-endian with the node state on top, motor
// count and busy bit, device type, serial little-endian.
inline CanFrame announce(const Identity& who)
{
    const uint8_t byte4 = uint8_t((who.motors % 4) + (who.busy ? 4 : 0) + (who.motors / 4 % 4) * 8);
    return frame(frameId(0, 0, who.address, 127, false, false),
        { uint8_t(who.nodeState * 16), uint8_t(who.major % 16), uint8_t(who.minor % 16 * 16 + who.patch / 4),
            uint8_t(who.patch % 4 * 64 + who.lowBits % 64), byte4, who.type, uint8_t(who.serial % 256),
            uint8_t(who.serial / 256) });
}

// Command frame: number, value little-endian, sequence; kind 8, subkind = group.
inline CanFrame command(uint8_t source, uint8_t destination, uint16_t code, uint32_t value, uint8_t sequence)
{
    return frame(frameId(8, code / 256, source, destination, false, true),
        { uint8_t(code % 256), uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24),
            sequence });
}

// Reply frame: status, value big-endian, sequence; response bit set, no response requested.
inline CanFrame reply(uint8_t source, uint8_t destination, uint8_t group, uint8_t status, uint32_t value,
                      uint8_t sequence)
{
    return frame(frameId(8, group, source, destination, true, false),
        { status, uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), sequence });
}

inline uint32_t littleEndian(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

inline uint32_t bigEndian(const std::vector<uint8_t>& d, size_t at)
{
    return uint32_t(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// A float as the bus carries it: its IEEE 754 bits, least significant byte first.
inline std::vector<uint8_t> floatBytes(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return { uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24) };
}

// Motor-user frames (kind 1), motor -> all.

// Subkind 0: motor index, extra state, state bit A, position valid, state bit C; then the
// position, or 1 and a special-state code.
inline CanFrame shortStatus(uint8_t source, unsigned index, unsigned flags, uint8_t b1, uint8_t b2)
{
    return frame(frameId(1, 0, source, 127, false, false), { uint8_t(index * 16 + flags), b1, b2 });
}

inline CanFrame positionReport(uint8_t source, unsigned index, uint16_t position, bool a = false, bool c = false)
{
    return shortStatus(source, index, 2 + (a ? 4 : 0) + (c ? 1 : 0), uint8_t(position % 256), uint8_t(position / 256));
}

struct FullStatus {
    unsigned functionKey { 0 };
    bool optionBit { false };
    bool rangesValid { false };
    bool valuesUnchanged { true };
    bool stateC { false };
    unsigned index { 0 };
    uint32_t first { 0 };   // 20 bits: position, or with ranges valid the position as it is
    uint32_t second { 0 };  // 20 bits
    unsigned settingS { 0 };
    unsigned settingT { 0 };
    bool stateB { false };
    unsigned master { 127 };
};

// Subkind 1: the 8-byte status with two 20-bit values spread over nibbles.
inline CanFrame fullStatus(uint8_t source, const FullStatus& s)
{
    return frame(frameId(1, 1, source, 127, false, false),
        { uint8_t(s.functionKey * 16 + (s.optionBit ? 8 : 0) + (s.rangesValid ? 4 : 0) + (s.valuesUnchanged ? 2 : 0)
              + (s.stateC ? 1 : 0)),
            uint8_t((s.first % 16) * 16 + s.index + 8), uint8_t(s.first / 16 % 256), uint8_t(s.first / 4096 % 256),
            uint8_t(s.settingS + s.settingT * 4 + (s.stateB ? 16 : 0) + (s.master % 8) * 32),
            uint8_t(s.master / 8 + (s.second % 16) * 16), uint8_t(s.second / 16 % 256), uint8_t(s.second / 4096 % 256) });
}

// Subkind 7: function key, index, settings, reported index, priority of the controlling master,
// setting values, option bit and the controlling master.
inline CanFrame controlState(uint8_t source, unsigned index, unsigned functionKey, unsigned master, unsigned priority,
                             bool optionBit = false, uint16_t value1 = 1000, uint16_t value2 = 10000,
                             unsigned settingS = 0, unsigned settingT = 0)
{
    return frame(frameId(1, 7, source, 127, false, false),
        { uint8_t(functionKey + index * 32), uint8_t(settingS + settingT * 16), uint8_t(priority * 16),
            uint8_t(value1 % 256), uint8_t(value1 / 256), uint8_t(value2 % 256), uint8_t(value2 / 256),
            uint8_t(master * 2 + (optionBit ? 1 : 0)) });
}

// The settings word a master sends in subkind 2.
struct SettingsWord {
    unsigned changed;         // bits 0-3
    bool controlRequest;      // bit 4
    unsigned moreChanged;     // bits 5-6
    bool optionBit;           // bit 7
    unsigned settingS;        // bits 8-11
    unsigned settingT;        // bits 12-15
    unsigned functionKey;     // bits 16-19
    bool flag;                // bit 20
    unsigned priority;        // bits 21-23
    unsigned index;           // bits 24-27
    unsigned valueE;          // bits 28-31
    uint16_t value1;
    uint16_t value2;
};

// Subkind 12 as a motor reads it: byte 0 bit 0 extra flag pending, bits 1-3 the three special
// request bits, bits 4-7 motor index; byte 1 bit 0 the extra flag.
struct SpecialRequest {
    bool extraPending;
    unsigned bits;
    unsigned index;
    bool extraFlag;
};

inline SpecialRequest specialRequest(const std::vector<uint8_t>& d)
{
    return SpecialRequest { d[0] % 2 == 1, d[0] / 2u % 8u, d[0] / 16u, d[1] % 2 == 1 };
}

inline SettingsWord settingsWord(const std::vector<uint8_t>& d)
{
    const uint32_t w = littleEndian(d, 0);
    return SettingsWord { w % 16, w / 16 % 2 == 1, w / 32 % 4, w / 128 % 2 == 1, w / 256 % 16, w / 4096 % 16,
        w / 65536 % 16, w / 0x100000 % 2 == 1, w / 0x200000 % 8, w / 0x1000000 % 16, w / 0x10000000,
        uint16_t(d[4] + d[5] * 256), uint16_t(d[6] + d[7] * 256) };
}

// A motor at address 20 that executes each command once and answers a repeat from memory.
// As a motor user it grants control by priority, acknowledges settings and special requests,
// takes the settings a master changes and records demands; it answers a device-info request
// once it has device info to give.
class Motor {
public:
    Identity identity { 20, 142, 0x1234, 2, 5, 33, 5, 0, 1, false };
    uint32_t capabilities { 0x400 };
    int repliesToLose { 0 };  // replies the bus swallows (the command is executed all the same)
    bool mute { false };      // hears everything, answers nothing

    struct Execution {
        uint16_t code;
        uint32_t value;
    };
    std::vector<Execution> executed;
    std::vector<Heard> commandsHeard;

    // Motor-user state.
    unsigned functionKey { 0 };
    unsigned master { 127 };
    unsigned masterPriority { 7 };
    bool optionBit { false };
    uint16_t position { 0 };
    bool acknowledge { true };
    struct Demand {
        uint16_t value1;
        uint16_t value2;
        unsigned index;
    };
    std::vector<Demand> demands;
    std::vector<SettingsWord> settings;
    std::vector<SpecialRequest> specialRequests;
    std::function<void(const SpecialRequest&)> onSpecialRequest;

    // What the motor reports besides its position.
    uint16_t settingValue1 { 1000 };  // its range in counts + 1000; 1000 while it knows none
    uint16_t settingValue2 { 10000 };
    unsigned settingS { 0 };
    unsigned settingT { 0 };
    bool stateC { false };            // state bit C
    bool special { false };           // the special state, with its code instead of a position
    uint8_t specialCode { 0 };
    std::map<uint16_t, uint32_t> answers;  // reply values of commands, by code

    // Device info (kind 5 subkind 1) it answers a request with: info byte, flags, bootloader
    // version major.minor.build.
    struct DeviceInfo {
        uint8_t info;
        uint8_t flags;
        uint8_t major;
        uint8_t minor;
        uint8_t build;
    };
    std::optional<DeviceInfo> deviceInfo;
    int deviceInfoRequests { 0 };

    CanFrame announce() const { return peer::announce(identity); }
    CanFrame status(unsigned index = 0) const
    {
        FullStatus s;
        s.functionKey = functionKey;
        s.optionBit = optionBit;
        s.index = index;
        s.first = position;
        s.master = master;
        // The full status carries two bits of each setting.
        s.settingS = settingS % 4;
        s.settingT = settingT % 4;
        return fullStatus(identity.address, s);
    }
    CanFrame control(unsigned index = 0) const
    {
        return controlState(identity.address, index, functionKey, master, masterPriority, optionBit, settingValue1,
            settingValue2, settingS, settingT);
    }
    // Subkind 0: the position, or the special state and its code.
    CanFrame report(unsigned index = 0) const
    {
        if (special)
            return shortStatus(identity.address, index, stateC ? 1 : 0, 1, specialCode);
        return positionReport(identity.address, index, position, false, stateC);
    }
    CanFrame deviceInfoFrame() const
    {
        const DeviceInfo& d = *deviceInfo;
        return frame(frameId(5, 1, identity.address, 127, false, false),
            { 0, 0, 0, 0, d.info, d.flags, d.build, uint8_t(d.major * 16 + d.minor) });
    }

    // A frame the unit sent; the answer, if any.
    std::optional<CanFrame> answer(const CanFrame& sent)
    {
        const Heard h = hear(sent);
        if (h.kind == 1 && !h.response && h.destination == identity.address)
            return motorUser(h);
        if (h.kind == 5 && h.subkind == 1 && h.data.empty() && h.destination == identity.address) {
            ++deviceInfoRequests;
            if (deviceInfo && !mute)
                return deviceInfoFrame();
            return std::nullopt;
        }
        if (h.kind != 8 || h.response || h.destination != identity.address)
            return std::nullopt;
        commandsHeard.push_back(h);
        if (h.data.size() != 6 || mute)
            return std::nullopt;
        const uint16_t code = uint16_t(h.subkind * 256 + h.data[0]);
        const uint8_t sequence = h.data[5];
        if (!(m_last && m_last->sequence == sequence && m_last->code == code)) {
            uint32_t value = littleEndian(h.data, 1);
            if (code == 0x800)
                value = capabilities;
            else if (answers.count(code))
                value = answers.at(code);
            executed.push_back({ code, value });
            m_last = Last { code, sequence, value };
        }
        if (repliesToLose > 0) {
            --repliesToLose;
            return std::nullopt;
        }
        return reply(identity.address, uint8_t(h.source), uint8_t(h.subkind), 0, m_last->value, sequence);
    }

private:
    std::optional<CanFrame> motorUser(const Heard& h)
    {
        if (h.subkind == 3 && h.data.size() == 5) {
            demands.push_back({ uint16_t(h.data[0] + h.data[1] * 256), uint16_t(h.data[2] + h.data[3] * 256),
                unsigned(h.data[4] % 16) });
            return std::nullopt;
        }
        if (h.subkind == 12 && h.data.size() == 8) {
            specialRequests.push_back(specialRequest(h.data));
            if (onSpecialRequest)
                onSpecialRequest(specialRequests.back());
            if (!acknowledge)
                return std::nullopt;
            return frame(frameId(1, 12, identity.address, h.source, true, false), { 0 });
        }
        if (h.subkind != 2 || h.data.size() != 8)
            return std::nullopt;
        const SettingsWord w = settingsWord(h.data);
        settings.push_back(w);
        // Changed settings are taken; its control-state report carries them from now on.
        if (w.changed & 2)
            settingT = w.settingT;
        if (w.changed & 4)
            settingS = w.settingS;
        if (w.changed & 8)
            functionKey = w.functionKey;
        if (w.controlRequest) {
            if (master == 127 || w.priority < masterPriority) {
                master = h.source;
                masterPriority = w.priority;
            }
        } else if (master == h.source) {
            master = 127;
            masterPriority = 7;
        }
        if (!acknowledge)
            return std::nullopt;
        return frame(frameId(1, 2, identity.address, h.source, true, false), { 0 });
    }

    struct Last {
        uint16_t code;
        uint8_t sequence;
        uint32_t value;
    };
    std::optional<Last> m_last;
};

} // namespace peer
