#include "Log.h"

#include "Host.h"
#include "Utf8Char.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <ctime>
#include <sys/uio.h>
#include <unistd.h>

const int32_t* logThreshold = nullptr;

namespace {

const char* const levelTexts[8] = {
    "DebugAll    ", "DebugMost   ", "DebugLight  ", "LogAll      ",
    "LogMost     ", "LogLight    ", "Warn        ", "Error       ",
};

constexpr size_t prefixLength = 22;
constexpr size_t levelLength = 12;

int kernelLog = -1;
// The kernel stamps what goes to /dev/kmsg; records to HU_LOG get the same stamp here.
bool stampRecords = false;
char stamp[32];
char namePrefix[prefixLength + 1];
char messageBuffer[512];
char warningBuffer[2048];
iovec pieces[5];

int openSink()
{
    stampRecords = !host::logTarget().empty();
    return host::openLogSink();
}

// "[    5.123456] ": seconds since boot, as the kernel log shows them.
size_t formatStamp()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int length = std::snprintf(stamp, sizeof stamp, "[%5lld.%06ld] ", static_cast<long long>(now.tv_sec),
                                     now.tv_nsec / 1000);
    return length > 0 ? size_t(length) : 0;
}

const char* baseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

[[noreturn]] void throwSystem(LogLevel level, const char* file, int line, const char* what)
{
    const char* reason = std::strerror(errno);
    logMessage(nullptr, level, file, line, "%s: %s", what, reason);
    throw std::runtime_error(messageBuffer);
}

// One record is one line of whole characters: a control byte or a byte that is no part of a
// UTF-8 character (a name from a file or a chip) goes out as \xHH, so that no word forges a
// record or moves the terminal; line feeds that end the words are left to the sink.
char recordBuffer[4 * sizeof messageBuffer];

size_t escapeRecord(const char* text)
{
    std::string_view words(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r'))
        words.remove_suffix(1);
    size_t out = 0;
    for (size_t at = 0; at < words.size();) {
        const auto byte = static_cast<unsigned char>(words[at]);
        const size_t length = utf8char::lengthAt(words, at);
        if (length == 0 || (length == 1 && utf8char::isControl(byte))) {
            out += size_t(std::snprintf(recordBuffer + out, sizeof recordBuffer - out, "\\x%02X", unsigned(byte)));
            ++at;
        } else {
            std::memcpy(recordBuffer + out, words.data() + at, length);
            out += length;
            at += length;
        }
    }
    recordBuffer[out] = 0;
    return out;
}

} // namespace

int writeLog(LogLevel level, const char* file, int line, const char* format, va_list args)
{
    if (kernelLog < 0) {
        kernelLog = openSink();
        // The precision keeps the prefix at 22 characters whatever the name's length.
        std::snprintf(namePrefix, sizeof namePrefix, "%20.20s  ", program_invocation_short_name);
        pieces[1] = { namePrefix, prefixLength };
        pieces[4] = { const_cast<char*>("\n"), 1 };
    }
    pieces[0] = { stamp, stampRecords ? formatStamp() : 0 };
    int header = std::snprintf(messageBuffer, sizeof messageBuffer, "%20s:%4i ", baseName(file), line);
    if (header < 0)
        header = 0;
    if (size_t(header) < sizeof messageBuffer)
        std::vsnprintf(messageBuffer + header, sizeof messageBuffer - size_t(header), format, args);
    const int index = level >= DebugAll && level <= Error ? level : Error;
    pieces[2] = { const_cast<char*>(levelTexts[index]), levelLength };
    const size_t length = escapeRecord(messageBuffer);
    pieces[3] = { recordBuffer, length };
    const ssize_t written = ::writev(kernelLog, pieces, 5);
    if (written < 0)
        std::fprintf(stderr, "FATAL: Logging: Write failed: %s\n", std::strerror(errno));
    return int(written);
}

void logMessageV(const int32_t* threshold, LogLevel level, const char* file, int line, const char* format,
                 va_list args)
{
    if (threshold && level < *threshold)
        return;
    writeLog(level, file, line, format, args);
}

void logMessage(const int32_t* threshold, LogLevel level, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(threshold, level, file, line, format, args);
    va_end(args);
}

void raiseError(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLog(Error, file, line, format, args);
    va_end(args);
    throw std::runtime_error(messageBuffer);
}

void throwSystemError(const char* file, int line, const char* what)
{
    throwSystem(Error, file, line, what);
}

void throwSystemErrorQuiet(const char* file, int line, const char* what)
{
    throwSystem(LogLight, file, line, what);
}

const char* formatWarning(const int32_t* threshold, const char* file, int line, const char* detail,
                          const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::snprintf(warningBuffer, sizeof warningBuffer, "%s:\n%s", text, detail);
    // A record a line: the warning's own lines one by one.
    std::string_view lines(warningBuffer);
    while (!lines.empty()) {
        const size_t end = std::min(lines.find('\n'), lines.size());
        logMessage(threshold, Warn, file, line, "%.*s", int(end), lines.data());
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    return warningBuffer;
}

void emptyInitHook() {}
void emptyReadyHook() {}
