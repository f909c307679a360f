#include "vlinkupdatefile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>

namespace {

// Longer than any record; a longer line is not a record and must not grow a buffer without end.
constexpr size_t MaxLine = 1024;

constexpr size_t HeaderLength = 46;
constexpr size_t DescriptorLength = 66;
constexpr size_t DataLength = 144;
constexpr size_t ChecksumLength = 12;

bool startsWith(const std::string& line, const char* tag) { return line.size() >= 2 && line[0] == tag[0] && line[1] == tag[1]; }

// The sum of the little-endian 32-bit words formed by count characters from position at.
uint32_t wordSum(const std::string& line, size_t at, size_t words)
{
    uint32_t sum = 0;
    for (size_t w = 0; w < words; ++w) {
        const size_t p = at + 4 * w;
        sum += uint32_t(uint8_t(line[p])) | uint32_t(uint8_t(line[p + 1])) << 8 | uint32_t(uint8_t(line[p + 2])) << 16
            | uint32_t(uint8_t(line[p + 3])) << 24;
    }
    return sum;
}

// A field of the line at a fixed position.
bool field(const std::string& line, size_t at, int width, uint32_t& out)
{
    if (at > line.size())
        return false;
    const char* cursor = line.data() + at;
    return parseHex(cursor, line.data() + line.size(), width, out);
}

} // namespace

bool parseHex(const char*& cursor, const char* end, int width, uint32_t& out)
{
    out = 0;
    if (width <= 0)
        return width == 0;
    if (end - cursor < width)
        return false;
    const char* const fieldEnd = cursor + width;
    uint32_t value = 0;
    for (; cursor < fieldEnd; ++cursor) {
        const char c = *cursor;
        value <<= 4;
        if (c >= '0' && c <= '9')
            value += uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            value += uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value += uint32_t(c - 'a' + 10);
        else if (c == ' ') {
            cursor = fieldEnd;
            break;
        } else
            return false;
    }
    out = value;
    return true;
}

int VLinkUpdateFile::open(const std::string& path, bool closeAfter)
{
    int result = begin(path, closeAfter);
    while (result == VLinkUpdateChecking)
        result = advance(SIZE_MAX);
    return result;
}

int VLinkUpdateFile::begin(const std::string& path, bool closeAfter)
{
    close();
    m_path = path;
    m_closeAfter = closeAfter;
    m_sections.clear();
    std::fill(std::begin(m_sectionOf), std::end(m_sectionOf), 0);
    m_lineLength = 0;
    m_result = VLinkUpdateChecking;
    int result = checkReadable();
    if (result != 1)
        return finish(result);
    // A file opened once and read through its descriptor's path has the name it was opened by.
    std::string opened = path;
    if (path.starts_with("/proc/self/fd/")) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length > 0 && size_t(length) < sizeof target)
            opened.assign(target, size_t(length));
    }
    const std::string name = std::filesystem::path(opened).filename().string();
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? " " : name.substr(dot + 1, 3);
    if (extension != "xjq")
        return finish(VLinkUpdateUnsupported);
    if (m_size > MaxFileBytes) {
        VLINK_UPDATE_LOG(Error, "Update file %s: %llu bytes, more than an update file holds\n", path.c_str(),
            static_cast<unsigned long long>(m_size));
        return finish(VLinkUpdateInvalid);
    }
    m_in.open(path, std::ios::binary);
    if (!m_in.is_open())
        return finish(VLinkUpdateNotFound);
    toPhase(Phase::Headers);
    return VLinkUpdateChecking;
}

int VLinkUpdateFile::advance(size_t maxLines)
{
    if (m_result != VLinkUpdateChecking)
        return m_result;
    for (size_t n = 0; n < maxLines; ++n) {
        int result = VLinkUpdateInvalid;
        switch (m_phase) {
        case Phase::Headers:
            result = headerStep();
            break;
        case Phase::Descriptors:
            result = descriptorStep();
            break;
        case Phase::Checksums:
            result = checksumStep();
            break;
        case Phase::Verify:
            result = verifyStep();
            break;
        case Phase::Idle:
            break;
        }
        if (result != VLinkUpdateChecking)
            return finish(result);
    }
    return VLinkUpdateChecking;
}

void VLinkUpdateFile::toPhase(Phase phase)
{
    m_phase = phase;
    m_section = 0;
    m_sectionLine = 0;
    seek(0);
}

int VLinkUpdateFile::finish(int result)
{
    if (result == VLinkUpdateInvalid && m_phase != Phase::Idle && m_phase != Phase::Verify)
        VLINK_UPDATE_LOG(Error, "Update file %s: broken section table\n", m_path.c_str());
    m_phase = Phase::Idle;
    if (m_closeAfter || result != VLinkUpdateFileOk)
        close();
    m_result = result;
    return result;
}

void VLinkUpdateFile::close()
{
    if (m_in.is_open())
        m_in.close();
    m_in.clear();
    if (m_phase != Phase::Idle) {
        // A check given up is no result.
        m_phase = Phase::Idle;
        m_result = VLinkUpdateNotFound;
    }
}

bool VLinkUpdateFile::findSection(uint8_t id, VLinkUpdateSection& out) const
{
    for (const VLinkUpdateSection& s : m_sections) {
        if (s.id == id) {
            out = s;
            return true;
        }
    }
    return false;
}

void VLinkUpdateFile::seek(uint64_t offset)
{
    if (!m_in.is_open())
        return;
    m_in.clear();
    m_in.seekg(std::streamoff(offset));
    m_lastSeek = offset;
}

bool VLinkUpdateFile::readLine(uint8_t id, uint32_t& address, uint32_t& lineSum, std::vector<uint8_t>& bytes)
{
    if (!m_in.is_open()) {
        VLINK_UPDATE_LOG(Warn, "File is not open\n");
        return false;
    }
    std::string line;
    return nextLine(line) && checkDataLine(line, id, address, lineSum, bytes);
}

int VLinkUpdateFile::checkReadable()
{
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(m_path, error);
    std::ifstream probe;
    if (regular)
        probe.open(m_path, std::ios::binary);
    if (!regular || !probe.is_open()) {
        VLINK_UPDATE_LOG(Error, "File not found\n");
        return VLinkUpdateNotFound;
    }
    m_size = std::filesystem::file_size(m_path, error);
    if (error || m_size == 0)
        return VLinkUpdateInvalid;
    return 1;
}

// One line without its newline; false at the end of the file or for a line too long to be a
// record.
bool VLinkUpdateFile::nextLine(std::string& line)
{
    line.clear();
    std::streambuf* in = m_in.rdbuf();
    if (!m_in.good() || !in)
        return false;
    for (;;) {
        const int c = in->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            m_in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n')
            return true;
        if (line.size() >= MaxLine) {
            m_in.setstate(std::ios::failbit);
            return false;
        }
        line.push_back(char(c));
    }
}

// The "SA" block at the top: one section per line, each device id once.
int VLinkUpdateFile::headerStep()
{
    std::string& line = m_line;
    const bool more = nextLine(line);
    if (more && line.size() <= 1)
        return VLinkUpdateInvalid;
    if (!more || !startsWith(line, "SA")) {
        if (m_sections.empty())
            return VLinkUpdateInvalid;
        toPhase(Phase::Descriptors);
        return VLinkUpdateChecking;
    }
    uint32_t id, major, minor, patch, candidate, checksum;
    if (line.size() < HeaderLength || !field(line, 2, 2, id) || !field(line, 4, 1, major) || !field(line, 5, 1, minor)
        || !field(line, 6, 2, patch) || !field(line, 8, 1, candidate) || !field(line, 38, 8, checksum))
        return VLinkUpdateInvalid;
    const uint32_t sum = wordSum(line, 2, 9);
    if (sum != checksum)
        return VLinkUpdateInvalid;
    // A second header of an id would check the same lines again (and name a part twice).
    if (m_sectionOf[id & 0xFF]) {
        VLINK_UPDATE_LOG(Error, "Update file %s: section %02X has a second header\n", m_path.c_str(), unsigned(id));
        return VLinkUpdateInvalid;
    }
    VLinkUpdateSection s;
    s.id = uint8_t(id);
    s.name = line.substr(9, 29);
    char version[32];
    if (candidate == 0)
        std::snprintf(version, sizeof version, "%1u.%1u.%1u", unsigned(major), unsigned(minor), unsigned(patch));
    else
        std::snprintf(version, sizeof version, "%1u.%1u.%1urc%1u", unsigned(major), unsigned(minor), unsigned(patch),
            unsigned(candidate));
    s.version = version;
    s.headerSum = sum;
    m_sections.push_back(s);
    m_sectionOf[s.id] = int(m_sections.size());
    return VLinkUpdateChecking;
}

// From the top again: the "SD" lines place the sections; the first "SB" line gives L.
int VLinkUpdateFile::descriptorStep()
{
    std::string& line = m_line;
    const bool more = nextLine(line);
    if (more && line.size() <= 1)
        return VLinkUpdateInvalid;
    if (more && startsWith(line, "SA"))
        return VLinkUpdateChecking;
    if (more && startsWith(line, "SB"))
        m_lineLength = line.size() + 1;
    if (!more || !startsWith(line, "SD")) {
        toPhase(Phase::Checksums);
        return VLinkUpdateChecking;
    }
    uint32_t id, offset, last, checksum;
    if (line.size() < DescriptorLength || !field(line, 2, 2, id) || !field(line, 4, 8, offset)
        || !field(line, 12, 8, last) || !field(line, 58, 8, checksum) || wordSum(line, 2, 14) != checksum)
        return VLinkUpdateInvalid;
    if (const int at = m_sectionOf[id & 0xFF]) {
        VLinkUpdateSection& s = m_sections[size_t(at - 1)];
        s.dataOffset = offset;
        s.lastLine = last;
        s.text6 = line.substr(20, 6);
        s.text32 = line.substr(26, 32);
    }
    return VLinkUpdateChecking;
}

// Each section's "SC" line, found by position.
int VLinkUpdateFile::checksumStep()
{
    if (m_section == m_sections.size()) {
        toPhase(Phase::Verify);
        return VLinkUpdateChecking;
    }
    VLinkUpdateSection& s = m_sections[m_section++];
    // 64-bit: neither a huge line count nor a huge offset may wrap into the file.
    const uint64_t at = uint64_t(s.dataOffset) + m_lineLength * (uint64_t(s.lastLine) + 1);
    if (at >= m_size)
        return VLinkUpdateInvalid;
    seek(at);
    uint32_t id, total;
    std::string& line = m_line;
    if (!nextLine(line) || !startsWith(line, "SC") || line.size() < ChecksumLength || !field(line, 2, 2, id)
        || id != s.id || !field(line, 4, 8, total))
        return VLinkUpdateInvalid;
    s.totalSum = total;
    return VLinkUpdateChecking;
}

// Every data line of every section, so that a damaged file is refused before the engine asks
// a device to erase its flash.
int VLinkUpdateFile::verifyStep()
{
    if (m_lineLength == 0) {
        VLINK_UPDATE_LOG(Error, "Update file %s: no data lines\n", m_path.c_str());
        return VLinkUpdateInvalid;
    }
    if (m_section == m_sections.size())
        return VLinkUpdateFileOk;
    const VLinkUpdateSection& s = m_sections[m_section];
    if (m_sectionLine == 0) {
        seek(s.dataOffset);
        m_sum = s.headerSum;
    }
    uint32_t address, lineSum;
    std::string& line = m_line;
    if (!nextLine(line) || line.size() + 1 != m_lineLength || !checkDataLine(line, s.id, address, lineSum, m_bytes)) {
        VLINK_UPDATE_LOG(Error, "Update file %s: section %02X line %u is damaged\n", m_path.c_str(), s.id,
            unsigned(m_sectionLine));
        return VLinkUpdateInvalid;
    }
    m_sum += lineSum;
    if (m_sectionLine++ < s.lastLine)
        return VLinkUpdateChecking;
    if (m_sum != s.totalSum) {
        VLINK_UPDATE_LOG(Error, "Update file %s: section %02X checksum 0x%08x, expected 0x%08x\n", m_path.c_str(), s.id,
            m_sum, s.totalSum);
        return VLinkUpdateChecksumError;
    }
    ++m_section;
    m_sectionLine = 0;
    return VLinkUpdateChecking;
}

bool VLinkUpdateFile::checkDataLine(const std::string& line, uint8_t id, uint32_t& address, uint32_t& lineSum,
                                    std::vector<uint8_t>& bytes) const
{
    uint32_t lineId, number, checksum;
    if (line.size() < DataLength || !startsWith(line, "SB") || !field(line, 2, 2, lineId) || lineId != id
        || !field(line, 4, 4, number) || !field(line, 136, 8, checksum))
        return false;
    address = FlashBase + LineBytes * number;
    lineSum = id + address;
    bytes.assign(LineBytes, 0xFF);
    for (int i = 0; i < LineBytes; ++i) {
        uint32_t byte;
        if (!field(line, 8 + 2 * size_t(i), 2, byte))
            return false;
        bytes[size_t(i)] = uint8_t(byte);
    }
    for (int w = 0; w < LineBytes / 4; ++w) {
        const uint8_t* p = bytes.data() + 4 * w;
        lineSum += uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    return lineSum == checksum;
}
