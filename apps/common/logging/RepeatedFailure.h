#pragma once

// A failure that comes again and again (a byte after byte of line noise, a transfer every
// tick) would push its cause out of the kernel log within seconds. Its first line is written
// at once; while it goes on, at most one line a minute says how often it came since; when it
// ends, one line says how often it came since the last line, if at all. A failure of another
// text ends the one before it.

#include "Log.h"

#include <chrono>
#include <functional>
#include <string>

class RepeatedFailure final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes interval { 1 };

    explicit RepeatedFailure(Clock clock = {});

    // One more failure; its text is written when a line is due.
    void log(const char* file, int line, LogLevel level, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // The failure is over: what went unwritten is counted in one more line.
    void ended(const char* file, int line);

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastLine {};
    bool m_running { false };
    unsigned long m_unwritten { 0 };
    LogLevel m_level { Error };
    std::string m_text;
};

#define LOG_REPEATED(failure, level, ...) (failure).log(__FILE__, __LINE__, level, __VA_ARGS__)
#define LOG_REPEATED_END(failure) (failure).ended(__FILE__, __LINE__)
