#pragma once

// Builds bus update files for tests, character by character from the record layout: "SA"
// headers, "SD" descriptors, then per section its "SB" data lines and its "SC" line. The
// checksums are computed here with their own arithmetic, not by the reader under test.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace updatefile {

using Line = std::vector<uint8_t>;  // 64 bytes

struct Section {
    uint8_t id { 0 };
    unsigned major { 1 }, minor { 0 }, patch { 0 }, candidate { 0 };
    std::string name { "Firmware" };
    std::vector<Line> lines;
    std::string text6 { "ABCDEF" };
    std::string text32 { "0123456789abcdef0123456789ABCDEF" };
    // Descriptor fields written instead of the true ones (the descriptor checksum still fits).
    std::optional<uint32_t> offset;
    std::optional<uint32_t> lastLine;
};

struct Decoy {  // a further well-formed "SD" line, written before the true descriptors
    uint8_t id;
    uint32_t offset;
    uint32_t lastLine;
};

inline std::string hex(uint32_t value, int width)
{
    std::string out(size_t(width), '0');
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        out[size_t(i)] = "0123456789ABCDEF"[value & 15];
    return out;
}

inline std::string padded(const std::string& text, size_t width)
{
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Little-endian 32-bit words of the characters from position 2 up to the checksum.
inline uint32_t wordSum(const std::string& record)
{
    uint32_t sum = 0;
    for (size_t p = 2; p + 4 <= record.size(); p += 4)
        sum += uint32_t(uint8_t(record[p])) + (uint32_t(uint8_t(record[p + 1])) << 8)
            + (uint32_t(uint8_t(record[p + 2])) << 16) + (uint32_t(uint8_t(record[p + 3])) << 24);
    return sum;
}

inline std::string header(const Section& s)
{
    const std::string r = "SA" + hex(s.id, 2) + hex(s.major, 1) + hex(s.minor, 1) + hex(s.patch, 2) + hex(s.candidate, 1)
        + padded(s.name, 29);
    return r + hex(wordSum(r), 8);
}

inline uint32_t headerSum(const Section& s) { return wordSum(header(s).substr(0, 38)); }

inline std::string descriptor(uint8_t id, uint32_t offset, uint32_t lastLine, const Section& s)
{
    const std::string r = "SD" + hex(id, 2) + hex(offset, 8) + hex(lastLine, 8) + padded(s.text6, 6) + padded(s.text32, 32);
    return r + hex(wordSum(r), 8);
}

inline uint32_t address(unsigned n) { return 0x08000000u + 64u * n; }

inline uint32_t lineSum(uint8_t id, unsigned n, const Line& bytes)
{
    uint32_t sum = id + address(n);
    for (size_t w = 0; w < 16; ++w)
        sum += (uint32_t(bytes[4 * w]) << 24) + (uint32_t(bytes[4 * w + 1]) << 16) + (uint32_t(bytes[4 * w + 2]) << 8)
            + bytes[4 * w + 3];
    return sum;
}

inline std::string dataLine(uint8_t id, unsigned n, const Line& bytes)
{
    std::string r = "SB" + hex(id, 2) + hex(n, 4);
    for (uint8_t b : bytes)
        r += hex(b, 2);
    return r + hex(lineSum(id, n, bytes), 8);
}

inline uint32_t totalSum(const Section& s)
{
    uint32_t sum = headerSum(s);
    for (size_t n = 0; n < s.lines.size(); ++n)
        sum += lineSum(s.id, unsigned(n), s.lines[n]);
    return sum;
}

inline std::string checksumLine(const Section& s) { return "SC" + hex(s.id, 2) + hex(totalSum(s), 8); }

// The whole file; every record ends with a newline.
inline std::string build(const std::vector<Section>& sections, const std::vector<Decoy>& decoys = {})
{
    std::string text;
    for (const Section& s : sections)
        text += header(s) + "\n";
    const size_t headersEnd = text.size();
    // Offsets follow from fixed record lengths: SD 66, SB 144, SC 12 characters plus newline.
    size_t at = headersEnd + 67 * (sections.size() + decoys.size());
    std::vector<uint32_t> offsets;
    for (const Section& s : sections) {
        offsets.push_back(uint32_t(at));
        at += 145 * s.lines.size() + 13;
    }
    for (const Decoy& d : decoys)
        text += descriptor(d.id, d.offset, d.lastLine, sections.front()) + "\n";
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        text += descriptor(s.id, s.offset.value_or(offsets[i]), s.lastLine.value_or(uint32_t(s.lines.size() - 1)), s) + "\n";
    }
    for (const Section& s : sections) {
        for (size_t n = 0; n < s.lines.size(); ++n)
            text += dataLine(s.id, unsigned(n), s.lines[n]) + "\n";
        text += checksumLine(s) + "\n";
    }
    return text;
}

// Lines of recognisable content: byte k of line n of a section seeded with seed.
inline std::vector<Line> lines(size_t count, uint8_t seed)
{
    std::vector<Line> out(count, Line(64));
    for (size_t n = 0; n < count; ++n)
        for (size_t k = 0; k < 64; ++k)
            out[n][k] = uint8_t(seed + n * 7 + k * 13);
    return out;
}

} // namespace updatefile
