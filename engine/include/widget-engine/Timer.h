#pragma once

// Runs a table of actions after an interval: once, a set number of times or endlessly. Events
// start and stop it; the GUI manager advances it once per refresh cycle.

#include <cstdint>

#include "widget-engine/Object.h"

namespace Engine {

class Action;
class EventMatcher;

class Timer final : public Reactionee {
public:
    // repeat below 0: endless; 0: once; n > 0: n runs, then the final actions.
    Timer(int32_t interval, int32_t repeat, const EventMatcher* startMatcher, const EventMatcher* stopMatcher,
          bool enabled, Action* const* actions, uint32_t actionCount, Action* const* finalActions,
          uint32_t finalActionCount);

    bool isReactive() const override { return m_enabled; }
    const char* name() const override { return "Timer"; }

    void advance(uint32_t milliseconds);
    void restart();
    void stop() { m_remaining = 0; }
    // Neither starts nor stops the timer.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    bool isRunning() const { return m_remaining > 0; }

    const EventMatcher* startMatcher() const { return m_startMatcher; }
    const EventMatcher* stopMatcher() const { return m_stopMatcher; }
    int32_t interval() const { return m_interval; }
    int32_t remaining() const { return m_remaining; }
    void setRemaining(int32_t remaining) { m_remaining = remaining; }
    int32_t repeatsLeft() const { return m_repeatsLeft; }

private:
    int32_t m_interval;
    int32_t m_repeat;
    const EventMatcher* m_startMatcher;
    const EventMatcher* m_stopMatcher;
    bool m_enabled;
    Action* const* m_actions;
    Action* const* m_finalActions;
    uint32_t m_actionCount;
    uint32_t m_finalActionCount;
    int32_t m_remaining { 0 };
    int32_t m_repeatsLeft { 0 };
};

} // namespace Engine
