#include "StreamedValues.h"

#include "Log.h"

void StreamedValues::heard(size_t value, Clock::time_point now)
{
    if (value >= m_count)
        return;
    if (!m_heard[value] && !m_announced[value])
        LOG(LogAll, "Camera %s streamed by the %s", m_rows[value].name, m_peer);
    else if (!m_heard[value])
        LOG_REPEATED_RECOVERED(m_silences[value], LogAll, "Camera %s streamed by the %s again", m_rows[value].name, m_peer);
    m_announced[value] = true;
    LOG_REPEATED_SETTLED(m_silences[value]);
    m_heard[value] = now;
}

void StreamedValues::forgetSilent(Clock::time_point alive, SharedMemProtocolAccess& access)
{
    for (size_t i = 0; i < m_count; ++i) {
        std::optional<Clock::time_point>& last = m_heard[i];
        if (!last || alive - *last <= m_timeout)
            continue;
        last.reset();
        // A peer sending garbage leaves values out again and again: one failure each.
        LOG_REPEATED(m_silences[i], Warn, "Camera %s no longer streamed by the %s: unknown", m_rows[i].name, m_peer);
        m_rows[i].forget(access);
    }
}
