#pragma once

// Reactions and their holders. A holder (a page or a behaviour container) matches an event
// against its reactions, timers and accumulators and queues the reactions that answer it; the
// GUI manager runs the queue afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "widget-engine/EventQueue.h"

namespace Engine {

class Action;
class EventMatcher;
class Observer;
class Reactionee;
class Timer;
class Widget;

// A constant record of a page module.
struct Reaction {
    Action* const* actions;
    uint32_t actionCount;
    const EventMatcher* matcher; // null matches nothing
    bool enabled;
    Reactionee* owner; // null: always reactive
    const char* name;

    void execute();
    void setEnabled(bool on) { enabled = on; }
};

using ReactionQueue = EventQueue<Reaction*>;

// Measures time while it runs; triggered by its matcher's events.
class Accumulator {
public:
    Accumulator(int32_t limit, const EventMatcher* matcher)
        : m_limit(limit)
        , m_matcher(matcher)
    {
    }
    virtual ~Accumulator() = default;
    virtual void trigger() = 0;
    virtual void advance(uint32_t milliseconds) { m_elapsed += int32_t(milliseconds); }

    int32_t limit() const { return m_limit; }
    const EventMatcher* matcher() const { return m_matcher; }
    int32_t elapsed() const { return m_elapsed; }

private:
    int32_t m_limit;
    const EventMatcher* m_matcher;
    int32_t m_elapsed { 0 };
};

class Reactable {
public:
    Reactable() = default;
    Reactable(const Reactable&) = delete;
    Reactable& operator=(const Reactable&) = delete;
    virtual ~Reactable() = default;

    virtual bool isPage() const { return false; }
    virtual bool isBehaviorContainer() const { return false; }
    // Offered every matched event last; the answer does not change the match result.
    virtual bool afterMatch(uint32_t) { return false; }

    // The tables stay the page module's. widgets, parallel to the first table, give the area
    // a touch event must hit; a null table or entry means no position test.
    void setReactions(Reaction* const* reactions, Widget* const* widgets, int16_t count);
    void setTimers(Timer* const* timers, Widget* const* widgets, int16_t count);
    void setAccumulators(Accumulator* const* accumulators, Widget* const* widgets, int16_t count);

    // Queues the reactions that answer the event; true when anything answered.
    bool matchEvent(uint32_t eventId, ReactionQueue& queue);
    void advanceTimers(uint32_t milliseconds);
    void addPendingObserver(Observer* observer);
    void notifyPendingObservers();

    int16_t reactionCount() const { return m_reactionCount; }
    int16_t timerCount() const { return m_timerCount; }
    size_t pendingObserverCount() const { return m_pendingObservers.size(); }

protected:
    // Shown in the reaction-detail trace; null prints the holder's address.
    virtual const char* holderName() const { return nullptr; }

private:
    void traceDetail(uint32_t eventId, int index, bool valid, bool& headerDone) const;

    Reaction* const* m_reactions { nullptr };
    Widget* const* m_reactionWidgets { nullptr };
    Timer* const* m_timers { nullptr };
    Widget* const* m_timerWidgets { nullptr };
    Accumulator* const* m_accumulators { nullptr };
    Widget* const* m_accumulatorWidgets { nullptr };
    std::vector<Observer*> m_pendingObservers;
    int16_t m_reactionCount { 0 };
    int16_t m_timerCount { 0 };
    int16_t m_accumulatorCount { 0 };
};

} // namespace Engine
