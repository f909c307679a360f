#pragma once

// A failure that comes again and again (a byte after byte of line noise, a transfer every
// tick) would push its cause out of the kernel log within seconds. Its first line is written
// at once; while it goes on, at most one line a minute says how often it came since; when it
// ends, one line says how often it came since the last line, if at all. A failure that comes
// back within a minute of its last line goes on being counted (a device that fails and
// recovers over and over, a loose contact: one line a minute, not one an outage), and its end
// is written once that minute is over. A failure of another text ends the one before it, unless it is logged as alike: one kind of failure whose details
// (a frame's id and length, a row) vary, where the first's details are written and the rest
// counted.

#include "Log.h"

#include <chrono>
#include <cstdarg>
#include <functional>
#include <string>

class RepeatedFailure final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Where a line goes; by default the process log, as LOG writes it.
    using Writer = std::function<void(LogLevel level, const char* file, int line, const char* text)>;
    static constexpr std::chrono::minutes interval { 1 };
    // How long no failure must come before a good one ends it (see settled).
    static constexpr std::chrono::seconds quiet { 5 };

    explicit RepeatedFailure(Clock clock = {}, Writer writer = {});

    // One more failure; its text is written when a line is due.
    void log(const char* file, int line, LogLevel level, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // One more failure of the kind of those before, whatever its text.
    void logAlike(const char* file, int line, LogLevel level, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // The failure is over: what went unwritten is counted in one more line (for a failure
    // that came back within the minute, once the minute of its last line is over).
    void ended(const char* file, int line);
    // What failed works again (a value known again after it went unknown): the failure is
    // over, as by ended, and the text says so when the failure's own line is the last one
    // written of it; one counted on within a minute ends in its count line instead.
    void recovered(const char* file, int line, LogLevel level, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Something went right; the failure is over once none came for `quiet`. Where failures
    // and good ones mix (garbage among a bus's frames), a good one alone ends nothing.
    void settled(const char* file, int line);

private:
    void record(const char* file, int line, LogLevel level, bool alike, const char* format, va_list args)
        __attribute__((format(printf, 6, 0)));
    void counted(std::chrono::steady_clock::time_point now);
    // Ends the failure with a line for what went unwritten; the next begins afresh.
    void finish(const char* file, int line);

    Clock m_clock;
    Writer m_writer;
    std::chrono::steady_clock::time_point m_lastFailure {};
    std::chrono::steady_clock::time_point m_lastLine {};
    bool m_running { false };
    // Came back within the minute of its last line, without a line of its own.
    bool m_resumed { false };
    unsigned long m_unwritten { 0 };
    LogLevel m_level { Error };
    std::string m_text;
};

#define LOG_REPEATED(failure, level, ...) (failure).log(__FILE__, __LINE__, level, __VA_ARGS__)
#define LOG_REPEATED_ALIKE(failure, level, ...) (failure).logAlike(__FILE__, __LINE__, level, __VA_ARGS__)
#define LOG_REPEATED_END(failure) (failure).ended(__FILE__, __LINE__)
#define LOG_REPEATED_RECOVERED(failure, level, ...) (failure).recovered(__FILE__, __LINE__, level, __VA_ARGS__)
#define LOG_REPEATED_SETTLED(failure) (failure).settled(__FILE__, __LINE__)
