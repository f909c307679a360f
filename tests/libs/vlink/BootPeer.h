#pragma once

// A bus device in its bootloader, scripted from the kind-5 frame tables alone: it answers the
// device-info request, enters its bootloader (status 42, then 7 once "erased"), collects the
// eight parts of each line and programs a line on a good program request (status 0). It keeps
// the image it received per part kind. Scripts: NAK chosen lines once (status 64, parts
// missing), or fall silent after a number of programmed lines.

#include "MotorPeer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace peer {

// CRC-8 of a line bit by bit: polynomial 0x07, start 0x72, no final XOR.
inline uint8_t bootLineCrc(const uint8_t* line)
{
    uint8_t crc = 0x72;
    for (int i = 0; i < 64; ++i) {
        crc ^= line[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

class BootDevice {
public:
    Identity identity;
    uint8_t infoByte { 0 };    // the id of its bootloader part
    uint8_t infoFlags { 0 };
    uint8_t bootMajor { 1 }, bootMinor { 2 }, bootBuild { 3 };

    struct Enter {
        uint8_t type;
        uint8_t mode;
        uint16_t serial;
        uint16_t lines;
    };
    struct Program {
        uint32_t address;
        uint16_t count;
        bool last;
        bool partsComplete;  // all eight parts were in when it came
    };

    std::vector<Enter> enters;
    std::vector<Program> programs;
    std::map<uint8_t, std::map<uint32_t, std::vector<uint8_t>>> image;  // by mode byte, then address
    std::set<uint32_t> nakOnce;    // addresses answered once with "parts missing"
    std::set<uint32_t> ignoreOnce;  // addresses whose first program request goes unanswered
    std::optional<int> silentAfter;  // programmed lines after which it answers nothing more
    std::vector<uint8_t> enterAnswers { 42, 7 };  // started, then erased
    std::function<void(uint8_t mode)> onPartDone;  // after the last line of a part
    int partFrames { 0 };
    int infoRequests { 0 };

    CanFrame infoFrame() const
    {
        return frame(frameId(5, 1, identity.address, 127, false, false),
            { 0, 0, 0, 0, infoByte, infoFlags, bootBuild, uint8_t(bootMajor * 16 + bootMinor) });
    }

    int programmed() const
    {
        int n = 0;
        for (const auto& [mode, lines] : image)
            n += int(lines.size());
        return n;
    }

    // The answers to a frame the unit sent.
    std::vector<CanFrame> answer(const CanFrame& sent)
    {
        const Heard h = hear(sent);
        if (h.kind != 5 || h.response || h.destination != identity.address || silent())
            return {};
        if (h.subkind == 1 && h.data.empty()) {
            ++infoRequests;
            return { infoFrame() };
        }
        if (h.subkind == 0 && h.data.size() == 6 && h.data[0] == identity.type) {
            enters.push_back({ h.data[0], h.data[1], uint16_t(h.data[2] + h.data[3] * 256),
                uint16_t(h.data[4] + h.data[5] * 256) });
            m_mode = h.data[1];
            m_parts = 0;
            std::vector<CanFrame> out;
            for (uint8_t code : enterAnswers)
                out.push_back(status(h, 0, code));
            return out;
        }
        if (h.subkind >= 4 && h.subkind <= 11 && h.data.size() == 8) {
            ++partFrames;
            const unsigned part = h.subkind - 4;
            for (unsigned k = 0; k < 8; ++k)
                m_line[part * 8 + k] = h.data[k];
            m_parts |= 1u << part;
            return {};
        }
        if (h.subkind == 31 && h.data.size() == 8) {
            if (ignoreOnce.erase(littleEndian(h.data, 0))) {
                programs.push_back({ littleEndian(h.data, 0), uint16_t(h.data[4] + h.data[5] * 256), h.data[6] % 2 == 1,
                    m_parts == 0xFF });
                return {};  // lost on the way: the parts stay
            }
            return { status(h, 31, program(h.data)) };
        }
        return {};
    }

private:
    bool silent() const { return silentAfter && programmed() >= *silentAfter; }

    uint8_t program(const std::vector<uint8_t>& d)
    {
        const uint32_t address = littleEndian(d, 0);
        const uint16_t count = uint16_t(d[4] + d[5] * 256);
        const bool complete = m_parts == 0xFF;
        programs.push_back({ address, count, d[6] % 2 == 1, complete });
        if (count != 64)
            return 4;
        if (!complete || bootLineCrc(m_line) != d[7]) {
            m_parts = 0;
            return 64;
        }
        m_parts = 0;
        if (nakOnce.erase(address))
            return 64;
        image[m_mode][address] = std::vector<uint8_t>(m_line, m_line + 64);
        if (d[6] % 2 == 1 && onPartDone)
            onPartDone(m_mode);
        return 0;
    }

    CanFrame status(const Heard& h, unsigned subkind, uint8_t code) const
    {
        return frame(frameId(5, subkind, identity.address, h.source, true, false), { code });
    }

    uint8_t m_mode { 0 };
    unsigned m_parts { 0 };
    uint8_t m_line[64] {};
};

} // namespace peer
