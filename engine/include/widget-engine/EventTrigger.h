#pragma once

// Turns a condition over GUI variables into a posted event: on the rising edge of the
// condition, or on every notification while it holds when repeat is set.

#include <cstdint>

#include "widget-engine/Object.h"

namespace Engine {

class Condition;

class EventTrigger final : public Observer {
public:
    EventTrigger(Condition* condition, uint32_t eventId, bool repeat)
        : m_condition(condition)
        , m_eventId(eventId)
        , m_repeat(repeat)
    {
    }

    void update() override;
    void setCondition(Condition* condition) { m_condition = condition; }

private:
    Condition* m_condition;
    uint32_t m_eventId;
    bool m_repeat;
    bool m_lastResult { false };
};

} // namespace Engine
