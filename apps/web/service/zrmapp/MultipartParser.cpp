#include "MultipartParser.h"

#include "Log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool trimmable(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '"';
}

std::string_view trimStart(std::string_view text)
{
    while (!text.empty() && trimmable(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view trimEnd(std::string_view text)
{
    while (!text.empty() && trimmable(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text)
{
    return trimEnd(trimStart(text));
}

bool debugAllLogged()
{
    return !logThreshold || *logThreshold <= DebugAll;
}

// Room for a delimiter line with its trailing "--" and CR besides a whole field value.
constexpr size_t lineLimit(size_t delimiter)
{
    return MultipartParser::maxFieldBytes + delimiter + 4;
}

// Buffer of the file stream.
constexpr size_t fileBuffer = 64 * 1024;

} // namespace

void splitHeaderLine(FormFields& map, std::string_view line)
{
    LOG(DebugAll, "Splitting line: \"%.*s\"", int(line.size()), line.data());
    for (;;) {
        const size_t semicolon = line.find(';');
        const std::string_view piece = trim(line.substr(0, semicolon));
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            map.emplace(std::string(piece), std::string());
        else
            map.emplace(std::string(trimEnd(piece.substr(0, equals))), std::string(trimStart(piece.substr(equals + 1))));
        if (semicolon == std::string_view::npos)
            return;
        line.remove_prefix(semicolon + 1);
    }
}

std::string multipartBoundary(std::string_view contentType, bool log)
{
    FormFields pieces;
    splitHeaderLine(pieces, contentType);
    if (!pieces.count("multipart/form-data")) {
        if (log)
            LOG(Warn, "No multipart/form-data");
        return {};
    }
    std::string boundary = pieces["boundary"];
    if (boundary.empty() && log)
        LOG(Warn, "No boundary");
    return boundary;
}

MultipartParser::MultipartParser(std::string_view boundary, FormFields& fields, std::string filePath)
    : m_delimiter("--" + std::string(boundary))
    , m_fields(fields)
    , m_filePath(std::move(filePath))
{
}

MultipartParser::~MultipartParser()
{
    if (m_file)
        std::fclose(m_file);
}

bool MultipartParser::startsWithDelimiter(std::string_view line) const
{
    return line.substr(0, m_delimiter.size()) == m_delimiter;
}

void MultipartParser::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        takeLinePiece(bytes.substr(0, lf));
        if (lf == std::string_view::npos)
            return;
        endLine(true);
        bytes.remove_prefix(lf + 1);
    }
}

void MultipartParser::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    endLine(false);
    if (m_file) {
        // On the medium before it may be moved to its consumer's name.
        if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0)
            m_fileFailed = true;
        if (std::fclose(m_file) != 0)
            m_fileFailed = true;
        m_file = nullptr;
    }
}

void MultipartParser::takeLinePiece(std::string_view piece)
{
    if (m_lineCut || piece.empty())
        return;
    // A content line of the file part goes out as soon as its start shows that it is no
    // delimiter line; only its last byte waits, as it may be the CR of the next delimiter.
    if (!m_streaming && m_fileMode && !m_headerMode && m_line.size() + piece.size() > m_delimiter.size()) {
        const size_t decisive = m_delimiter.size() + 1 - std::min(m_line.size(), m_delimiter.size() + 1);
        m_line.append(piece.substr(0, decisive));
        piece.remove_prefix(std::min(decisive, piece.size()));
        if (!startsWithDelimiter(m_line)) {
            m_streaming = true;
            if (m_heldBreak) {
                write("\r\n");
                m_heldBreak = false;
            }
        }
    }
    if (m_streaming) {
        if (piece.empty())
            return;
        write(m_line);
        write(piece.substr(0, piece.size() - 1));
        m_line.assign(1, piece.back());
        return;
    }
    const size_t limit = lineLimit(m_delimiter.size());
    const size_t room = limit - std::min(m_line.size(), limit);
    if (piece.size() > room) {
        piece = piece.substr(0, room);
        m_lineCut = true;
    }
    m_line.append(piece);
}

void MultipartParser::endLine(bool byLf)
{
    const std::string line = std::move(m_line);
    const bool streamed = m_streaming;
    const bool cut = m_lineCut;
    m_line.clear();
    m_streaming = false;
    m_lineCut = false;
    if (streamed) {
        contentLine(line, byLf);
        return;
    }
    if (startsWithDelimiter(line)) {
        delimiterLine();
        return;
    }
    if (m_headerMode) {
        headerLine(line);
        return;
    }
    if (cut)
        m_contentCut = true;
    contentLine(line, byLf);
}

void MultipartParser::delimiterLine()
{
    const auto name = m_headers.find("name");
    if (name != m_headers.end()) {
        m_fields[name->second] = m_content;
        if (m_contentCut && !m_fileMode)
            m_fieldCut = true;
    }
    LOG(DebugMost, "Start of new block");
    m_headers.clear();
    m_content.clear();
    m_contentCut = false;
    m_fileMode = false;
    m_heldBreak = false;
    m_headerMode = true;
}

void MultipartParser::headerLine(std::string_view line)
{
    line = trim(line);
    if (!line.empty()) {
        splitHeaderLine(m_headers, line);
        return;
    }
    if (m_headers.empty())
        return;
    LOG(DebugMost, "Block data for fields:");
    if (debugAllLogged()) {
        for (const auto& [key, value] : m_headers)
            LOG(DebugAll, "  %s: %s", key.c_str(), value.c_str());
    }
    if (m_headers["name"] == "file") {
        openFile();
        m_content = m_filePath;
        m_fileMode = true;
    }
    m_headerMode = false;
}

void MultipartParser::contentLine(std::string_view line, bool byLf)
{
    if (m_heldBreak) {
        write("\r\n");
        m_heldBreak = false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        m_heldBreak = true;
        write(line);
        return;
    }
    write(line);
    if (byLf)
        write("\n");
}

void MultipartParser::openFile()
{
    // One file per body: a second part named "file" goes on where the first one ended.
    if (m_fileOpened)
        return;
    m_fileOpened = true;
    std::string name = m_filePath;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        LOG(Warn, "Could not create %s: %s", m_filePath.c_str(), std::strerror(errno));
        m_fileFailed = true;
        return;
    }
    m_filePath = name;
    m_fileCreated = true;
    ::fchmod(fd, 0644);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        ::close(fd);
        m_fileFailed = true;
        return;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, fileBuffer);
}

void MultipartParser::write(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (!m_fileMode) {
        const size_t room = maxFieldBytes - std::min(m_content.size(), maxFieldBytes);
        if (bytes.size() > room) {
            m_contentCut = true;
            bytes = bytes.substr(0, room);
        }
        m_content.append(bytes);
        return;
    }
    if (!m_file)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        // The rest of the content is lost; the upload is answered as failed.
        LOG(Warn, "Could not write %s", m_filePath.c_str());
        m_fileFailed = true;
        std::fclose(m_file);
        m_file = nullptr;
        return;
    }
    m_fileBytes += bytes.size();
}
