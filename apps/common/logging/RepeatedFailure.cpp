#include "RepeatedFailure.h"

#include <cstdarg>
#include <cstdio>

RepeatedFailure::RepeatedFailure(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void RepeatedFailure::log(const char* file, int line, LogLevel level, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Another failure ends the one before it.
    if (m_running && m_text != text)
        ended(file, line);
    const auto now = m_clock();
    if (m_running && now - m_lastLine < interval) {
        ++m_unwritten;
        return;
    }
    if (!m_running)
        logMessage(logThreshold, level, file, line, "%s", text);
    else
        logMessage(logThreshold, level, file, line, "%s (%lu times more in the last minute)", text, m_unwritten + 1);
    m_running = true;
    m_lastLine = now;
    m_unwritten = 0;
    m_level = level;
    m_text = text;
}

void RepeatedFailure::ended(const char* file, int line)
{
    if (m_running && m_unwritten > 0)
        logMessage(logThreshold, m_level, file, line, "%s (%lu times more, then it ended)", m_text.c_str(), m_unwritten);
    m_running = false;
    m_unwritten = 0;
}
