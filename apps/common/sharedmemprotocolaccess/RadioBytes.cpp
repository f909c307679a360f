#include "RadioBytes.h"

#include "Crc.h"

namespace radioparts {

namespace {

constexpr std::array<uint16_t, 256> lensTableCrcTable()
{
    std::array<uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = uint16_t((value & 0x8000) ? (value << 1) ^ 0x8005 : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr auto lensTable = lensTableCrcTable();

} // namespace

uint16_t lensTableCrc(uint16_t crc, std::span<const uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        crc = uint16_t(crc << 8 ^ lensTable[(crc >> 8 ^ byte) & 0xFF]);
    return crc;
}

uint16_t listCrc(uint16_t crc, std::span<const uint8_t> bytes)
{
    return crc16Ccitt(crc, bytes.data(), bytes.size());
}

std::optional<uint32_t> ListReader::number(size_t n)
{
    if (n > m_limit - m_position)
        return std::nullopt;
    const auto field = m_bytes.subspan(m_position, n);
    m_crc = listCrc(m_crc, field);
    m_position += n;
    return bigEndian(field, n);
}

std::optional<std::string> ListReader::text(size_t keep)
{
    std::string kept;
    while (m_position < m_limit) {
        const uint8_t byte = m_bytes[m_position];
        m_crc = listCrc(m_crc, m_bytes.subspan(m_position, 1));
        ++m_position;
        if (byte == 0)
            return kept;
        if (kept.size() < keep)
            kept.push_back(char(byte));
    }
    return std::nullopt;
}

bool ListReader::checked()
{
    if (m_bytes.size() < 2)
        return false;
    // Whatever was not read as entries counts too, so the check covers every byte.
    m_crc = listCrc(m_crc, m_bytes.subspan(m_position));
    m_position = m_bytes.size();
    return m_crc == listResidue;
}

} // namespace radioparts
