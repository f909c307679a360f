/*
 * Builds a matcher, an action and a reaction for each watched event id and hands the reactions to
 * the container as one table. When a reaction runs, its action appends the event's name to a
 * shared list, which take() returns and empties. The parts point at each other and at the
 * recorder, so it must stay at one address while the container is in use.
 */
#pragma once
// A behaviour container offered the GUI events after the modules: the names of the events the
// model posted, in order. Without a list it records every GUI event.

#include "gen/Pages_gen.h"

#include "widget-engine/Action.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Reactable.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

class EventRecorder {
public:
    EventRecorder()
    {
        for (unsigned i = 0; i < GuiEventNameCount; ++i)
            watch(128 + i);
        install();
    }
    explicit EventRecorder(std::initializer_list<uint32_t> ids)
    {
        for (uint32_t id : ids)
            watch(id);
        install();
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(m_seen);
        return out;
    }

    Engine::BehaviorContainer container { "Recorder" };

private:
    class Record final : public Engine::Action {
    public:
        Record(EventRecorder* owner, uint32_t id)
            : m_owner(owner)
            , m_id(id)
        {
        }
        bool execute() override
        {
            // GUI event ids start at 128: id 130 is name 2. A listed id must lie in that range.
            m_owner->m_seen.push_back(GuiEventNames[m_id - 128]);
            return true;
        }

    private:
        EventRecorder* m_owner;
        uint32_t m_id;
    };

    void watch(uint32_t id)
    {
        m_matchers.emplace_back(int(id));
        m_actions.emplace_back(this, id);
        m_tables.push_back(&m_actions.back());
    }
    void install()
    {
        // Runs once, after the last watch(): m_tables is a vector, and growing it later could move
        // the entries whose addresses the reactions hold.
        for (size_t i = 0; i < m_actions.size(); ++i)
            m_reactions.push_back(Engine::Reaction { &m_tables[i], 1, &m_matchers[i], true, nullptr, "record" });
        for (Engine::Reaction& r : m_reactions)
            m_reactionTable.push_back(&r);
        container.setReactions(m_reactionTable.data(), nullptr, int16_t(m_reactionTable.size()));
    }

    // Deques, because adding at the end leaves the addresses of earlier elements valid.
    std::deque<Engine::SingleEventMatcher> m_matchers;
    std::deque<Record> m_actions;
    std::vector<Engine::Action*> m_tables;
    std::deque<Engine::Reaction> m_reactions;
    std::vector<Engine::Reaction*> m_reactionTable;
    std::vector<std::string> m_seen;
};
