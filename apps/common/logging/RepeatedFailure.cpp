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
    if (m_running && now - m_lastLine < interval) {
        ++m_unwritten;
        m_lastFailure = now;
        return;
    }
    va_list args;
    va_start(args, format);
    record(file, line, level, true, format, args);
    va_end(args);
}

void RepeatedFailure::record(const char* file, int line, LogLevel level, bool alike, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Another failure ends the one before it.
    if (m_running && !alike && m_text != text)
        ended(file, line);
    const auto now = m_clock();
    m_lastFailure = now;
    if (m_running && now - m_lastLine < interval) {
        ++m_unwritten;
        return;
    }
    if (!m_running) {
        m_writer(level, file, line, text);
    } else {
        char counted[600];
        std::snprintf(counted, sizeof counted, "%s (%lu times more in the last minute)", text, m_unwritten + 1);
        m_writer(level, file, line, counted);
    }
    m_running = true;
    m_lastLine = now;
    m_unwritten = 0;
    m_level = level;
    m_text = text;
}

void RepeatedFailure::settled(const char* file, int line)
{
    if (m_running && m_clock() - m_lastFailure >= quiet)
        ended(file, line);
}

void RepeatedFailure::ended(const char* file, int line)
{
    if (m_running && m_unwritten > 0) {
        char counted[600];
        std::snprintf(counted, sizeof counted, "%s (%lu times more, then it ended)", m_text.c_str(), m_unwritten);
        m_writer(m_level, file, line, counted);
    }
    m_running = false;
    m_unwritten = 0;
}
