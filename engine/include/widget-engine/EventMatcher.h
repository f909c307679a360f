#pragma once

// The test by which a reaction or timer decides, on the event id alone, whether it answers.

#include <cstdint>

namespace Engine {

class EventMatcher {
public:
    virtual bool matches(int eventId) const = 0;

protected:
    ~EventMatcher() = default;
};

class SingleEventMatcher final : public EventMatcher {
public:
    constexpr explicit SingleEventMatcher(int eventId)
        : m_eventId(eventId)
    {
    }
    bool matches(int eventId) const override { return eventId == m_eventId; }

private:
    int32_t m_eventId;
};

// An empty group matches nothing.
class GroupEventMatcher final : public EventMatcher {
public:
    constexpr GroupEventMatcher(const int32_t* events, uint32_t count)
        : m_events(events)
        , m_count(count)
    {
    }
    bool matches(int eventId) const override
    {
        for (uint32_t i = 0; m_events && i < m_count; ++i)
            if (m_events[i] == eventId)
                return true;
        return false;
    }

private:
    const int32_t* m_events;
    uint32_t m_count;
};

} // namespace Engine
