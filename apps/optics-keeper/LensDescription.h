#pragma once

// The description record of a lens table file parsed into the lens's identity, in both
// layouts: version 7 and later store the focal length, older files derive it from the series
// code in the lens index. Works on the record's bytes only and never reads past them.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

class LensDescription {
public:
    static constexpr uint16_t maxFocalLength = 9999;

    // The whole record, from its length field to its CRC.
    void parse(std::span<const uint8_t> record);
    void dump(std::ostream& out) const;

    uint32_t lensIndex() const { return m_lensIndex; }
    uint16_t focalLength() const { return m_focalLength; }
    uint32_t unit() const { return m_unit; }
    const std::string& shortDescription() const { return m_shortDescription; }
    const std::string& brand() const { return m_brand; }
    const std::string& serialNumber() const { return m_serialNumber; }
    const std::vector<uint8_t>& rawBytes() const { return m_raw; }

    // The focal length an old description's lens index names, 0 when it names none.
    static uint16_t seriesFocalLength(uint32_t lensIndex);

private:
    uint32_t m_lensIndex { 0 };
    uint16_t m_focalLength { 0 };
    uint32_t m_unit { 0 };
    std::string m_shortDescription;
    std::string m_brand;
    std::string m_serialNumber;
    std::vector<uint8_t> m_raw;
};
