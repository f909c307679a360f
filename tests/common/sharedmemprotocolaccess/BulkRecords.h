#pragma once

// An encoder of the peer's bulk data, written from the wire description and sharing nothing
// with the parsers: bit-by-bit check sums, lens-table records, check-summed lists and texts,
// clip lines. The tests build their byte fixtures with it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bulk {

using Bytes = std::vector<uint8_t>;

// CRC-16 of polynomial 0x8005, most significant bit first, from 0.
inline uint16_t lensCrc(const Bytes& bytes)
{
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc = uint16_t(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

// CRC-16 of the reflected polynomial 0x8408, least significant bit first, from 0.
inline uint16_t listCrc(const Bytes& bytes)
{
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc = uint16_t(crc ^ byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A big-endian number of n bytes.
inline Bytes be(uint32_t value, int n)
{
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

// A text and its zero byte.
inline Bytes text(const std::string& characters)
{
    Bytes out(characters.begin(), characters.end());
    out.push_back(0);
    return out;
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        append(out, part);
    return out;
}

// One record of the lens-table container: length (whole record), type, data, then the
// complement of the check of all that, high byte first.
inline Bytes lensRecord(int type, const Bytes& data)
{
    Bytes record = be(uint32_t(data.size() + 5), 2);
    record.push_back(uint8_t(type));
    append(record, data);
    const uint16_t check = uint16_t(~lensCrc(record));
    record.push_back(uint8_t(check >> 8));
    record.push_back(uint8_t(check));
    return record;
}

// Table data of n bytes that differ from record to record.
inline Bytes tableData(size_t n, uint8_t seed)
{
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(seed + i * 7);
    return data;
}

// A list or text with its check bytes: the complement of the check, low byte first.
inline Bytes checked(const Bytes& entries)
{
    Bytes out = entries;
    const uint16_t check = uint16_t(~listCrc(entries));
    out.push_back(uint8_t(check));
    out.push_back(uint8_t(check >> 8));
    return out;
}

// A clip line: list, playable bit with the clip number, frames per second times 1000, and
// the four texts.
inline Bytes clipLine(int list, bool playable, int clip, uint32_t milliFps, const std::string& name,
                      const std::string& timeCode, const std::string& length, const std::string& codec)
{
    return join({ be(uint32_t(list), 1), be((playable ? 0x8000u : 0u) | uint32_t(clip), 2), be(milliFps, 3), text(name),
                  text(timeCode), text(length), text(codec) });
}

} // namespace bulk
