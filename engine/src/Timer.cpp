/*
 * Counts down a period in milliseconds and runs actions as it runs out: restart loads the
 * countdown and the repeats, then advance consumes elapsed time. A countdown at or below zero
 * means stopped, so an interval of 0 never fires.
 */
#include "widget-engine/Timer.h"

#include "widget-engine/Action.h"

namespace Engine {

Timer::Timer(int32_t interval, int32_t repeat, const EventMatcher* startMatcher, const EventMatcher* stopMatcher,
             bool enabled, Action* const* actions, uint32_t actionCount, Action* const* finalActions,
             uint32_t finalActionCount)
    : m_interval(interval)
    , m_repeat(repeat)
    , m_startMatcher(startMatcher)
    , m_stopMatcher(stopMatcher)
    , m_enabled(enabled)
    , m_actions(actions)
    , m_finalActions(finalActions)
    , m_actionCount(actionCount)
    , m_finalActionCount(finalActionCount)
{
}

void Timer::restart()
{
    m_remaining = m_interval;
    m_repeatsLeft = m_repeat;
}

void Timer::advance(uint32_t milliseconds)
{
    if (m_remaining <= 0)
        return;
    m_remaining -= int32_t(milliseconds);
    if (m_remaining > 0)
        return;
    runActions(m_actions, m_actionCount);
    // The overshoot of one period does not shorten the next.
    if (m_repeat < 0) {
        m_remaining = m_interval;
    } else if (m_repeat > 0) {
        // With m_repeat 3 the actions run at three expiries, the final actions directly after the
        // third. An m_repeat of 0 runs the actions once and no final ones.
        if (--m_repeatsLeft > 0)
            m_remaining = m_interval;
        else
            runActions(m_finalActions, m_finalActionCount);
    }
}

} // namespace Engine
