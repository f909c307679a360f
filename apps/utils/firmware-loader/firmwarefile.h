#pragma once

// A radio firmware file: one JSON object as header ("public": AppName, Version; "private":
// fileSize, fileCRC), one separator byte, fileSize image bytes, anything after them ignored.
// read() takes the whole file in and checks it, the version included, before anyone touches
// the module with it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct FirmwareVersion {
    int32_t major { 0 };
    int32_t minor { 0 };
};

class RadioFirmwareFile {
public:
    // Raises "Wrong module, only TELX-4 is supported.", "file corrupt (too short)" or "CRC
    // missmatch" (logged); the JSON library's errors and those of the version numbers come as
    // they are.
    static RadioFirmwareFile read(const std::string& path);

    // "123" and " -4x" read as numbers, a part without digits is std::invalid_argument, one
    // beyond 32 bits std::out_of_range, a text without a dot std::invalid_argument.
    static FirmwareVersion parseVersion(const std::string& text);

    const std::vector<uint8_t>& image() const { return m_image; }
    uint16_t crc() const { return m_crc; }
    const std::string& versionText() const { return m_versionText; }
    FirmwareVersion version() const { return m_version; }

private:
    nlohmann::json m_header;
    std::vector<uint8_t> m_image;
    uint16_t m_crc { 0 };
    std::string m_versionText;
    FirmwareVersion m_version;
};
