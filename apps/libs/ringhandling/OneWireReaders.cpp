// The readers of the signed 1-Wire EEPROMs: a marking ring's and the radio modem's.

#include "Crc.h"
#include "Host.h"
#include "Log.h"
#include "ModemData.h"
#include "OneWireError.h"
#include "RingContent.h"
#include "RingHelper.h"
#include "RsaCrypt.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr size_t ringSignatureSize = 64;
constexpr size_t modemTextSize = 62;
constexpr size_t modemCrcSize = 2;
// The smallest content that holds the text area and the CRC.
constexpr size_t modemMinimumSize = modemTextSize + modemCrcSize;
constexpr int modemLineCount = 8;

const char* const readFailure = "Couldn't read correctly from 1Wire";

// The chip's 64-bit id as the signed messages begin: 16 lower-case hex digits.
std::string idText(uint64_t id)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, id);
    return text;
}

// The key files lie on the device's file system, outside this software. The check has
// already logged why it failed.
void verifyWithKey(const std::vector<char>& signature, const std::string& message, const char* keyFile)
{
    try {
        verifySignature(signature, message, host::path(keyFile));
    } catch (const std::exception&) {
        throw OneWireError(ringtext::SignatureInvalid, "Error during verification", true);
    }
}

int wholeInt(std::string_view text, int line)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("Modem line " + std::to_string(line) + " is not a number: " + std::string(text));
    return value;
}

// Volts, with or without their unit.
float wholeFloat(std::string_view text, int line)
{
    if (!text.empty() && text.back() == 'V')
        text.remove_suffix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("Modem line " + std::to_string(line) + " is not a number: " + std::string(text));
    return value;
}

} // namespace

void RingContent::readEeprom(std::istream& content, const uint64_t& id)
{
    std::vector<char> signature(ringSignatureSize);
    content.read(signature.data(), std::streamsize(signature.size()));
    if (size_t(content.gcount()) != signature.size())
        throw OneWireError(ringtext::CouldNotRead, readFailure, true);
    uint16_t crc = 0;
    crc16(crc, signature.data(), signature.size());

    read(content);
    RingHelper::dump(*this);
    // A chip that gave out before the image was whole is a failed read, whatever its CRC.
    if (isTruncated())
        throw OneWireError(ringtext::CouldNotRead, readFailure, true);
    if (!checkCrc(crc))
        throw OneWireError(ringtext::Checksum, "CRC is not correct", false);
    verifyWithKey(signature, idText(id) + imageBytes(false), "/etc/keys/premarked-keys/premarked-pub.pem");
    if (!isSupported())
        throw OneWireError(ringtext::NotSupported, "Ring is not supported by this software package.", true);
    if (const std::optional<RingFault> fault = customFault())
        throw OneWireError(fault->text, fault->log, true);
}

void ModemData::read(std::istream& content, const uint64_t& id)
{
    content.clear();
    content.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(content)), std::istreambuf_iterator<char>());
    // Anything shorter cannot hold the text area and the CRC; nothing past the content is read.
    if (bytes.size() < modemMinimumSize)
        throw OneWireError(ringtext::CouldNotRead, readFailure, true);

    const size_t covered = bytes.size() - modemCrcSize;
    uint16_t crc = 0;
    crc16(crc, bytes.data(), covered);
    // crc16 keeps the CRC-16/ARC value byte-swapped; the modem stores it low byte first.
    const uint16_t stored = uint16_t(uint8_t(bytes[covered]) << 8 | uint8_t(bytes[covered + 1]));
    if (crc != stored)
        throw OneWireError(ringtext::Checksum, "CRC from modem-1wire is not correct", false);

    const std::string message = (idText(id) + '\n' + bytes).substr(0, modemTextSize);
    const std::vector<char> signature(bytes.begin() + modemTextSize, bytes.begin() + std::ptrdiff_t(covered));
    verifyWithKey(signature, message, "/etc/keys/modem-keys/modem-pub.pem");

    // The signature covers only the id and the first 45 bytes of the text area: what lies
    // beyond them could be changed without notice, so a decision may rest only on fields in
    // those 45 bytes (the type letter of the first line is one).
    *this = fromText(std::string_view(bytes.data(), modemTextSize));
}

ModemData ModemData::fromText(std::string_view textArea)
{
    // The lines end at the text area, whose unused rest is zero.
    std::string_view text = textArea.substr(0, std::min(textArea.size(), modemTextSize));
    text = text.substr(0, text.find('\0'));
    std::string_view lines[modemLineCount];
    for (std::string_view& line : lines) {
        const size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }

    ModemData parsed;
    parsed.typeCode = lines[0];
    parsed.lineText2 = lines[1];
    parsed.lineText3 = lines[2];
    parsed.lineInt4 = wholeInt(lines[3], 4);
    parsed.lineFloat5 = wholeFloat(lines[4], 5);
    parsed.lineFloat6 = wholeFloat(lines[5], 6);
    parsed.lineInt7 = wholeInt(lines[6], 7);
    parsed.lineInt8 = wholeInt(lines[7], 8);
    return parsed;
}
