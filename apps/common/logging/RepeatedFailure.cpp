#include "RepeatedFailure.h"

#include <cstdarg>
#include <cstdio>

RepeatedFailure::RepeatedFailure(Clock clock, Writer writer)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_writer(writer ? std::move(writer) : Writer([](LogLevel level, const char* file, int line, const char* text) {
        logMessage(logThreshold, level, file, line, "%s", text);
    }))
{
}

void RepeatedFailure::log(const char* file, int line, LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record(file, line, level, false, format, args);
    va_end(args);
}

void RepeatedFailure::logAlike(const char* file, int line, LogLevel level, const char* format, ...)
{
    const auto now = m_clock();
    // Counted without a line: not formatted.
    if (!m_text.empty() && now - m_lastLine < interval) {
        counted(now);
        return;
    }
    va_list args;
    va_start(args, format);
    record(file, line, level, true, format, args);
    va_end(args);
}

void RepeatedFailure::counted(std::chrono::steady_clock::time_point now)
{
    // A failure back within a minute of its last line goes on counting where it ended: a
    // device failing and recovering over and over is one line a minute, not a line an outage.
    if (!m_running)
        m_resumed = true;
    m_running = true;
    m_lastFailure = now;
    ++m_unwritten;
}

void RepeatedFailure::record(const char* file, int line, LogLevel level, bool alike, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Another failure ends the one before it.
    if (!m_text.empty() && !alike && m_text != text)
        finish(file, line);
    const auto now = m_clock();
    if (!m_text.empty() && now - m_lastLine < interval) {
        counted(now);
        return;
    }
    // Still going on, or back within a minute of the last one: the minute's line counts the
    // failures since; else a run ended whose count is still unwritten.
    const bool goesOn = m_running || (!m_text.empty() && now - m_lastFailure < interval);
    if (!goesOn && m_unwritten > 0)
        finish(file, line);
    if (!goesOn) {
        m_writer(level, file, line, text);
    } else {
        char counted[600];
        std::snprintf(counted, sizeof counted, "%s (%lu times more in the last minute)", text, m_unwritten + 1);
        m_writer(level, file, line, counted);
    }
    m_running = true;
    m_resumed = false;
    m_lastFailure = now;
    m_lastLine = now;
    m_unwritten = 0;
    m_level = level;
    m_text = text;
}

void RepeatedFailure::settled(const char* file, int line)
{
    // Called for every good result: nothing going on reads no clock.
    if (!m_running && m_unwritten == 0)
        return;
    if (m_clock() - m_lastFailure >= quiet)
        ended(file, line);
}

void RepeatedFailure::ended(const char* file, int line)
{
    if (!m_running && m_unwritten == 0)
        return;
    // A run that began with its own line ends with one at once; one resumed within the
    // minute of the last line is counted in a line once that minute is over.
    const bool due = !m_resumed || m_clock() - m_lastLine >= interval;
    m_running = false;
    if (due && m_unwritten > 0) {
        char counted[600];
        std::snprintf(counted, sizeof counted, "%s (%lu times more, then it ended)", m_text.c_str(), m_unwritten);
        m_writer(m_level, file, line, counted);
        m_unwritten = 0;
        m_lastLine = m_clock();
    }
}

void RepeatedFailure::recovered(const char* file, int line, LogLevel level, const char* format, ...)
{
    // Called for every good result: nothing going on reads no clock.
    if (!m_running && m_unwritten == 0)
        return;
    const bool ownLine = m_running && !m_resumed;
    ended(file, line);
    if (!ownLine)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_writer(level, file, line, text);
}

void RepeatedFailure::finish(const char* file, int line)
{
    if (m_unwritten > 0) {
        char counted[600];
        std::snprintf(counted, sizeof counted, "%s (%lu times more, then it ended)", m_text.c_str(), m_unwritten);
        m_writer(m_level, file, line, counted);
    }
    m_running = false;
    m_resumed = false;
    m_unwritten = 0;
    m_text.clear();
}
