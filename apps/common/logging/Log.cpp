#include "Log.h"

#include "Host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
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
    pieces[3] = { messageBuffer, std::strlen(messageBuffer) };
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
    logMessage(threshold, Warn, file, line, "%s", warningBuffer);
    return warningBuffer;
}

void emptyInitHook() {}
void emptyReadyHook() {}
