/*
 * Matches an event against the reactions, timers and accumulators of a reactable, and keeps
 * observers to be notified later. Each of the three tables runs parallel to a widget table, whose
 * entry at the same index limits touch events to that widget's area. matchEvent() only pushes
 * reactions to the caller's queue, while it restarts or stops timers and triggers accumulators at
 * once. advanceTimers() moves time on separately from the matching. The tables are kept by
 * pointer, so they must stay in place for as long as they are set.
 */
#include "widget-engine/Reactable.h"

#include "widget-engine/Action.h"
#include "widget-engine/Events.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Timer.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Widget.h"

#include <algorithm>
#include <cstdio>

namespace Engine {
namespace {

bool isTouchEvent(uint32_t id) { return id == Event_TouchStart || id == Event_TouchEnd || id == Event_TouchTouched; }

Widget* pairedWidget(Widget* const* widgets, int index) { return widgets ? widgets[index] : nullptr; }

// A touch event reaches what lies under the finger's first contact, also at its end.
bool hits(const Widget* widget)
{
    // Without a paired widget the touch counts anywhere. Otherwise the first contact, in the
    // widget's own coordinates, must lie in a half-open area: a width of 100 takes x from 0 to 99.
    if (!widget)
        return true;
    const GuiManager::TouchState& touch = GuiManager::instance().touchState();
    int x = touch.startX, y = touch.startY;
    widget->toLocal(x, y);
    return x >= 0 && x < widget->width() && y >= 0 && y < widget->height();
}

const char* ownerName(const Reaction& reaction) { return reaction.owner ? reaction.owner->name() : "nullptr"; }

const char* reactionName(const Reaction& reaction) { return reaction.name ? reaction.name : "Reaction"; }

// Stands before a word in the trace, so that a false state reads as negated: "!valid" against "
// valid".
char mark(bool on) { return on ? ' ' : '!'; }

} // namespace

void Reaction::execute()
{
    Trace::instance().reaction("execute", reactionName(*this), ownerName(*this));
    runActions(actions, actionCount);
}

void Reactable::setReactions(Reaction* const* reactions, Widget* const* widgets, int16_t count)
{
    m_reactions = reactions;
    m_reactionWidgets = widgets;
    // A null table or a negative count gives 0, so the loops over the table need no check of their
    // own.
    m_reactionCount = reactions ? std::max<int16_t>(count, 0) : 0;
}

void Reactable::setTimers(Timer* const* timers, Widget* const* widgets, int16_t count)
{
    m_timers = timers;
    m_timerWidgets = widgets;
    m_timerCount = timers ? std::max<int16_t>(count, 0) : 0;
}

void Reactable::setAccumulators(Accumulator* const* accumulators, Widget* const* widgets, int16_t count)
{
    m_accumulators = accumulators;
    m_accumulatorWidgets = widgets;
    m_accumulatorCount = accumulators ? std::max<int16_t>(count, 0) : 0;
}

// matchEvent() passes the same headerDone for each match of one event, so the header comes once,
// and only when some reaction matches.
void Reactable::traceDetail(uint32_t eventId, int index, bool valid, bool& headerDone) const
{
    Trace& trace = Trace::instance();
    const char* event = trace.eventName(eventId);
    if (!headerDone) {
        headerDone = true;
        if (isPage())
            ENGINE_LOG(Info, "%s on page %s", event, holderName());
        else if (isBehaviorContainer())
            ENGINE_LOG(Info, "%s on behavior container %s", event, holderName());
        else
            ENGINE_LOG(Info, "%s on reactable %p", event, static_cast<const void*>(this));
    }
    const Reaction& reaction = *m_reactions[index];
    const Widget* widget = pairedWidget(m_reactionWidgets, index);
    const bool reactive = !reaction.owner || reaction.owner->isReactive();
    char line[512];
    int used = std::snprintf(line, sizeof line, "  %s %30s matches and is %cvalid and %creactive", valid ? "✓" : "✗",
                             widget ? widget->name() : reactionName(reaction), mark(reaction.enabled), mark(reactive));
    // Why an owner does not react: the state of the widget and of each ancestor widget.
    if (!reactive && widget) {
        // snprintf returns the length the full text would have had, so used can pass the end of
        // line; the loop then stops before the remaining size would wrap around.
        for (const Widget* w = widget; w && used > 0 && size_t(used) < sizeof line; w = w->parentWidget()) {
            used += std::snprintf(line + used, sizeof line - size_t(used), ", parent %30s: %cv %cd %cfa %cf", w->name(),
                                  mark(w->isVisibleInTree()), mark(w->isDisabledInTree()), mark(w->isFocusable()),
                                  mark(w->hasFocus()));
        }
    }
    ENGINE_LOG(Info, "%s", line);
}

bool Reactable::matchEvent(uint32_t eventId, ReactionQueue& queue)
{
    Trace& trace = Trace::instance();
    const bool touchMode = isTouchEvent(eventId);
    const int id = int(eventId);
    const bool details = trace.isOn(Trace::ReactionDetails);
    bool headerDone = false;
    bool result = false;

    // From the last entry to the first: of several valid reactions hit by one touch, the one with
    // the highest index takes it.
    for (int i = m_reactionCount - 1; i >= 0; --i) {
        Reaction* reaction = m_reactions[i];
        if (!reaction || !reaction->matcher || !reaction->matcher->matches(id))
            continue;
        // A reaction without an owner depends on its own flag alone.
        const bool valid = reaction->enabled && (!reaction->owner || reaction->owner->isReactive());
        if (details)
            traceDetail(eventId, i, valid, headerDone);
        if (!valid)
            continue;
        if (touchMode && !hits(pairedWidget(m_reactionWidgets, i)))
            continue;
        trace.reaction("push", reactionName(*reaction), ownerName(*reaction));
        // A false result is only logged; the match still counts.
        if (!queue.push(reaction))
            ENGINE_LOG(Warning, "The reaction queue was full: grown to %u reactions.", queue.capacity());
        result = true;
        // One touch goes to one taker: reactions come before timers and these before accumulators,
        // and the return skips afterMatch() as well.
        if (touchMode)
            return true;
    }

    for (int i = m_timerCount - 1; i >= 0; --i) {
        Timer* timer = m_timers[i];
        if (!timer || !timer->isEnabled())
            continue;
        if (touchMode && !hits(pairedWidget(m_timerWidgets, i)))
            continue;
        bool acted = false;
        // The start matcher is asked first, so an event that matches both restarts the timer.
        if (timer->startMatcher() && timer->startMatcher()->matches(id)) {
            timer->restart();
            acted = true;
        } else if (timer->stopMatcher() && timer->stopMatcher()->matches(id)) {
            timer->stop();
            acted = true;
        }
        if (!acted)
            continue;
        if (touchMode)
            return true;
        result = true;
    }

    for (int i = m_accumulatorCount - 1; i >= 0; --i) {
        Accumulator* accumulator = m_accumulators[i];
        if (!accumulator || !accumulator->matcher() || !accumulator->matcher()->matches(id))
            continue;
        if (touchMode && !hits(pairedWidget(m_accumulatorWidgets, i)))
            continue;
        accumulator->trigger();
        if (touchMode)
            return true;
        result = true;
    }

    afterMatch(eventId);
    return result;
}

void Reactable::advanceTimers(uint32_t milliseconds)
{
    for (int i = 0; i < m_timerCount; ++i)
        if (Timer* timer = m_timers[i]; timer && timer->isEnabled())
            timer->advance(milliseconds);
    // An accumulator at its limit gets no more time.
    for (int i = 0; i < m_accumulatorCount; ++i)
        if (Accumulator* a = m_accumulators[i]; a && a->elapsed() < a->limit())
            a->advance(milliseconds);
}

void Reactable::addPendingObserver(Observer* observer)
{
    // Null and an observer already waiting are ignored, so several requests lead to one update.
    if (observer && std::find(m_pendingObservers.begin(), m_pendingObservers.end(), observer) == m_pendingObservers.end())
        m_pendingObservers.push_back(observer);
}

void Reactable::notifyPendingObservers()
{
    // An observer may ask again while it is being notified; that request waits for the next entry.
    std::vector<Observer*> pending;
    // The swap empties the member before the first update, so a request made meanwhile cannot
    // disturb this loop.
    pending.swap(m_pendingObservers);
    for (Observer* o : pending)
        o->update();
}

} // namespace Engine
