/*
 * Runs every byte a list reader consumes through the check sum, so that checked() can judge the
 * whole buffer at the end.
 */
#include "RadioBytes.h"

#include "Crc.h"

namespace radioparts {

uint16_t lensTableCrc(uint16_t crc, std::span<const uint8_t> bytes)
{
    return crc16Umts(crc, bytes.data(), bytes.size());
}

uint16_t listCrc(uint16_t crc, std::span<const uint8_t> bytes)
{
    return crc16Ccitt(crc, bytes.data(), bytes.size());
}

std::optional<uint32_t> ListReader::number(size_t n)
{
    // The position never passes the limit, so the subtraction cannot wrap, as adding n to the
    // position could.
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
        // Characters beyond keep are dropped, yet they are still consumed and checked, so the next
        // entry starts in the right place.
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
