#include "firmwarefile.h"

#include "Crc.h"
#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

// Base 10 after blanks, an optional sign, the longest run of digits; the rest is ignored.
int32_t readNumber(const std::string& part)
{
    const char* start = part.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        throw std::invalid_argument("Version number without digits: '" + part + "'");
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("Version number out of range: '" + part + "'");
    return int32_t(value);
}

} // namespace

FirmwareVersion RadioFirmwareFile::parseVersion(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        throw std::invalid_argument("Version without a dot: '" + text + "'");
    return { readNumber(text.substr(0, dot)), readNumber(text.substr(dot + 1)) };
}

RadioFirmwareFile RadioFirmwareFile::read(const std::string& path)
{
    LOG(LogLight, "Parsing file");
    // A file that cannot be opened shows as the parser's error at the end of input.
    std::ifstream in(path, std::ios::binary);
    RadioFirmwareFile file;
    in >> file.m_header;
    // The stream stands right behind the header's closing brace.
    const int32_t fileSize = file.m_header["private"]["fileSize"].get<int32_t>();
    if (file.m_header["public"]["AppName"] != "TELX-4")
        RAISE_ERROR("Wrong module, only TELX-4 is supported.");

    // The size is believed only as far as the file holds bytes for it.
    const std::streamoff headerEnd = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(headerEnd);
    const std::streamoff imageBytes = end - headerEnd - 1;
    if (!in || headerEnd < 0 || fileSize < 0 || imageBytes < fileSize)
        RAISE_ERROR("file corrupt (too short)");
    in.get();
    file.m_image.resize(size_t(fileSize));
    in.read(reinterpret_cast<char*>(file.m_image.data()), fileSize);
    if (in.gcount() != fileSize)
        RAISE_ERROR("file corrupt (too short)");

    file.m_crc = crc16Xmodem(0, file.m_image.data(), file.m_image.size());
    if (file.m_header["private"]["fileCRC"] != nlohmann::json(unsigned(file.m_crc)))
        RAISE_ERROR("CRC missmatch");

    file.m_versionText = file.m_header["public"]["Version"].get<std::string>();
    file.m_version = parseVersion(file.m_versionText);
    return file;
}
