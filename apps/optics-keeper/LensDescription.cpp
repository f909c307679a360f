#include "LensDescription.h"

#include "RecordBytes.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace {

// Focal lengths in millimetres by position within the two lens series of old descriptions.
constexpr std::array<uint16_t, 16> seriesOne { 10, 14, 16, 20, 24, 28, 32, 40, 50, 85, 100, 135 };
constexpr std::array<uint16_t, 16> seriesTwo { 14, 18, 21, 25, 32, 40, 50, 75, 100, 135 };

} // namespace

uint16_t LensDescription::seriesFocalLength(uint32_t lensIndex)
{
    const uint32_t series = (lensIndex >> 19) & 0x1F;
    const uint32_t position = (lensIndex >> 13) & 0x3F;
    // The series have 16 slots; a position beyond them names no lens.
    if (position >= 16)
        return 0;
    if (series == 1)
        return seriesOne[position];
    if (series == 2)
        return seriesTwo[position];
    return 0;
}

void LensDescription::parse(std::span<const uint8_t> record)
{
    *this = LensDescription {};
    m_raw.assign(record.begin(), record.end());
    // Bytes beyond a short record read as 0, the values of an empty description.
    auto byteAt = [&](size_t i) -> uint32_t { return i < m_raw.size() ? m_raw[i] : 0; };

    size_t texts;
    if (byteAt(3) >= 7) {
        m_lensIndex = byteAt(4) << 8 | byteAt(5);
        m_focalLength = uint16_t(std::min<uint32_t>(byteAt(6) << 8 | byteAt(7), maxFocalLength));
        m_unit = byteAt(8) & 1;
        texts = 9;
    } else {
        m_lensIndex = byteAt(4) << 16 | byteAt(5) << 8 | byteAt(6);
        m_focalLength = std::min(seriesFocalLength(m_lensIndex), maxFocalLength);
        m_unit = byteAt(7) & 1;
        texts = 8;
    }

    // Texts run to the end of the record, the CRC included, each ended by a 0 byte.
    const size_t size = m_raw.size();
    size_t at = std::min(texts, size);
    auto nextText = [&]() {
        const auto begin = m_raw.begin() + long(at);
        const auto zero = std::find(begin, m_raw.end(), uint8_t(0));
        at = std::min(size_t(zero - m_raw.begin()) + 1, size);
        return std::string(begin, zero);
    };
    m_shortDescription = nextText();
    if (size - at >= 4) {
        m_serialNumber = nextText();
    } else {
        m_serialNumber = std::to_string(m_lensIndex);
        at = std::min(at + 1, size);
    }
    for (const char c : nextText()) {
        if (c >= 0x20 && c < 0x7F)
            m_brand += c;
    }
}

void LensDescription::dump(std::ostream& out) const
{
    out << "LENS DESCRIPTION DUMP\n"
        << "Short Description = '" << m_shortDescription << "'\n"
        << "Brand             = '" << m_brand << "'\n"
        << "Serial Number     = '" << m_serialNumber << "'\n"
        << "Lens Index        = '" << m_lensIndex << "'\n"
        << "Focal Length      = '" << m_focalLength << "'\n"
        << "Len Unit          = '" << m_unit << "' (0 = meter, 1 = feet)\n";
    recordbytes::dump(out, m_raw);
}
