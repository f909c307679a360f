#pragma once

// A scripted motor on the motor bus, written from the frame tables alone: it builds and reads
// identifiers and payloads with its own arithmetic, so a fault in the core's codec cannot hide
// behind the same fault here.

#include "CanFrame.h"

#include <cstdint>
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

// A motor at address 20 that executes each command once and answers a repeat from memory.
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

    CanFrame announce() const { return peer::announce(identity); }

    // A frame the unit sent; the answer, if any.
    std::optional<CanFrame> answer(const CanFrame& sent)
    {
        const Heard h = hear(sent);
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
    struct Last {
        uint16_t code;
        uint8_t sequence;
        uint32_t value;
    };
    std::optional<Last> m_last;
};

} // namespace peer
