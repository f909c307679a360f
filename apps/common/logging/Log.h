#pragma once

// Diagnostics of every program: one record per line in the kernel log (or the HU_LOG sink,
// stamped "[seconds.micros] " since boot as the kernel stamps its own),
// and the helpers that log a failure and throw it as std::runtime_error with the same text.

#include <cstdarg>
#include <cstdint>

enum LogLevel : int32_t {
    DebugAll = 0,
    DebugMost = 1,
    DebugLight = 2,
    LogAll = 3,
    LogMost = 4,
    LogLight = 5,
    Warn = 6,
    Error = 7,
};

// The lowest level still written; null writes every line. Read on every call.
extern const int32_t* logThreshold;

int writeLog(LogLevel level, const char* file, int line, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
void logMessageV(const int32_t* threshold, LogLevel level, const char* file, int line, const char* format,
                 va_list args) __attribute__((format(printf, 5, 0)));
void logMessage(const int32_t* threshold, LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

[[noreturn]] void raiseError(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void throwSystemError(const char* file, int line, const char* what);
[[noreturn]] void throwSystemErrorQuiet(const char* file, int line, const char* what);

// "<format...>:\n<detail>", logged at Warn; the text stays valid until the next call.
const char* formatWarning(const int32_t* threshold, const char* file, int line, const char* detail,
                          const char* format, ...) __attribute__((format(printf, 5, 6)));

void emptyInitHook();
void emptyReadyHook();

#define LOG(level, ...) logMessage(logThreshold, level, __FILE__, __LINE__, __VA_ARGS__)
#define RAISE_ERROR(...) raiseError(__FILE__, __LINE__, __VA_ARGS__)
#define THROW_SYSTEM_ERROR(what) throwSystemError(__FILE__, __LINE__, what)
#define THROW_SYSTEM_ERROR_QUIET(what) throwSystemErrorQuiet(__FILE__, __LINE__, what)
#define FORMAT_WARNING(detail, ...) formatWarning(logThreshold, __FILE__, __LINE__, detail, __VA_ARGS__)
