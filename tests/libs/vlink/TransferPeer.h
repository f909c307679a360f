#pragma once

// Both ends of a block transfer, scripted from the frame table: a start frame (length, transfer
// id little-endian) answered by a one-byte accept status, data frames 1-30 of 8 bytes, and the
// receiver's bitmap of missing frames (bit n-1 = frame n).

#include "MotorPeer.h"

#include <set>

namespace peer {

inline CanFrame transferStart(uint8_t source, uint8_t destination, uint8_t length, uint32_t id)
{
    return frame(frameId(7, 0, source, destination, false, true),
        { length, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24) });
}

inline CanFrame transferAccept(uint8_t source, uint8_t destination, uint8_t status)
{
    return frame(frameId(7, 0, source, destination, true, false), { status });
}

inline CanFrame transferBitmap(uint8_t source, uint8_t destination, uint32_t missing)
{
    return frame(frameId(7, 31, source, destination, false, false),
        { uint8_t(missing), uint8_t(missing >> 8), uint8_t(missing >> 16), uint8_t(missing >> 24) });
}

inline std::vector<CanFrame> dataFrames(uint8_t source, uint8_t destination, const std::vector<uint8_t>& block)
{
    std::vector<CanFrame> frames;
    for (size_t n = 1; (n - 1) * 8 < block.size(); ++n) {
        std::vector<uint8_t> part(8, 0);
        for (size_t i = 0; i < 8 && (n - 1) * 8 + i < block.size(); ++i)
            part[i] = block[(n - 1) * 8 + i];
        frames.push_back(frame(frameId(7, unsigned(n), source, destination, false, false), part));
    }
    return frames;
}

// A receiving knot: accepts starts with the status given, keeps the data frames it hears
// (except those it is told to lose the first time) and answers with its bitmap when asked.
class BlockReceiver {
public:
    uint8_t address { 20 };
    uint8_t acceptStatus { 8 };
    bool silent { false };   // hears, answers nothing
    std::set<unsigned> lose;  // data frames lost on their first send

    struct Transfer {
        uint32_t id { 0 };
        uint8_t length { 0 };
        std::vector<uint8_t> data;
        uint32_t missing { 0 };
    };
    std::vector<Transfer> transfers;  // one per start heard that began a new one
    int startsHeard { 0 };
    std::vector<unsigned> framesHeard;

    std::optional<CanFrame> answer(const CanFrame& sent)
    {
        const Heard h = hear(sent);
        if (h.kind != 7 || h.destination != address)
            return std::nullopt;
        if (h.subkind == 0 && !h.response) {
            ++startsHeard;
            const uint32_t id = littleEndian(h.data, 1);
            if (transfers.empty() || transfers.back().id != id || transfers.back().missing == 0) {
                Transfer t { id, h.data[0], std::vector<uint8_t>(240, 0), 0 };
                for (unsigned n = 1; (n - 1) * 8 < t.length; ++n)
                    t.missing |= 1u << (n - 1);
                transfers.push_back(t);
            }
            if (silent)
                return std::nullopt;
            return transferAccept(address, uint8_t(h.source), acceptStatus);
        }
        if (h.subkind >= 1 && h.subkind <= 30 && !transfers.empty()) {
            framesHeard.push_back(h.subkind);
            if (lose.erase(h.subkind))
                return std::nullopt;
            Transfer& t = transfers.back();
            for (size_t i = 0; i < 8; ++i)
                t.data[(h.subkind - 1) * 8 + i] = h.data[i];
            t.missing &= ~(1u << (h.subkind - 1));
        }
        return std::nullopt;
    }

    CanFrame bitmap(uint8_t unit) const { return transferBitmap(address, unit, transfers.back().missing); }

    std::vector<uint8_t> received() const
    {
        const Transfer& t = transfers.back();
        return std::vector<uint8_t>(t.data.begin(), t.data.begin() + t.length);
    }
};

} // namespace peer
