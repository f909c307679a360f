#pragma once

// A page whose reaction to event 200 posts event 200 again until a wanted number of events
// was handled, and with the last one, when asked, two more events (301, 302): a GUI design
// that loops. Shared by the in-process test and the probe program that runs it to its end.

#include "widget-engine/Action.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

namespace EngineTest {

struct Repost : Engine::Action {
    bool execute() override
    {
        ++handled;
        Engine::GuiManager& gui = Engine::GuiManager::instance();
        if (handled < wanted)
            gui.postEvent(loopEvent);
        else if (handled == wanted && leftovers)
            for (uint32_t id : { 301u, 302u })
                gui.postEvent(id);
        return true;
    }
    static constexpr uint32_t loopEvent = 200;
    uint32_t handled { 0 };
    uint32_t wanted { 0 };
    bool leftovers { false };
};

struct RunawayPage {
    RunawayPage() { page.setReactions(table, nullptr, 1); }

    // One refresh cycle that starts with one event 200.
    void cycle()
    {
        Engine::GuiManager& gui = Engine::GuiManager::instance();
        gui.postEvent(Repost::loopEvent);
        gui.processEvents();
    }

    Engine::Page page { Engine::Page::Descriptor { 0xff000000, 1, 1, 0, 0, "Loop", "Loop" } };
    Repost repost;
    Engine::SingleEventMatcher matcher { int(Repost::loopEvent) };
    Engine::Action* actions[1] { &repost };
    Engine::Reaction reaction { actions, 1, &matcher, true, nullptr, nullptr };
    Engine::Reaction* table[1] { &reaction };
};

} // namespace EngineTest
