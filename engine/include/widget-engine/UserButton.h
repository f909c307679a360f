#pragma once

// Keys whose function the user chooses: a user action bundles what a key may do, a user
// button binds one key's press and release to the action its selector variable names.

#include <cstdint>

#include "widget-engine/Object.h"
#include "widget-engine/Variables.h"

namespace Engine {

class Action;
class BehaviorContainer;
class EventMatcher;

class UserAction final : public Reactionee {
public:
    UserAction(Action* const* pressActions, uint32_t pressCount, Action* const* releaseActions,
               uint32_t releaseCount, Action* const* bindActions, uint32_t bindCount,
               Action* const* unbindActions, uint32_t unbindCount, bool enabled, bool active,
               BehaviorContainer* container, const char* name = nullptr);

    bool isReactive() const override { return m_enabled; }
    const char* name() const override { return m_name ? m_name : "UserAction"; }

    // Each runs its table only while the action is enabled. A press of a disabled action (its
    // device is missing) logs once, until the action has been enabled again.
    void press();
    void release();
    void bind();
    void unbind();
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        m_refusalLogged = m_refusalLogged && !enabled;
    }
    bool isEnabled() const { return m_enabled; }

private:
    void run(Action* const* actions, uint32_t count) const;

    Action* const* m_pressActions;
    Action* const* m_releaseActions;
    Action* const* m_bindActions;
    Action* const* m_unbindActions;
    uint32_t m_pressCount;
    uint32_t m_releaseCount;
    uint32_t m_bindCount;
    uint32_t m_unbindCount;
    bool m_enabled;
    bool m_active;
    bool m_refusalLogged { false };
    BehaviorContainer* m_container;
    const char* m_name;
};

class UserButton final : public Observer {
public:
    // selector's value indexes the container's user actions.
    UserButton(const EventMatcher* pressMatcher, const EventMatcher* releaseMatcher,
               const ValueProvider<int>* selector, BoolVariable* stateVariable, BehaviorContainer* container,
               bool enabled);

    // Generated modules build their buttons before the variables exist, and bind them later.
    void bind(const ValueProvider<int>* selector, BoolVariable* stateVariable);
    // The selector changed, or the container was enabled or disabled.
    void update() override;
    // Mirrors the bound action's active state into the state variable.
    void refresh();
    // True when the event pressed or released the bound action.
    bool handleEvent(uint32_t eventId);
    void setEnabled(bool enabled);
    UserAction* boundAction() const { return m_boundAction; }

private:
    const EventMatcher* m_pressMatcher;
    const EventMatcher* m_releaseMatcher;
    const ValueProvider<int>* m_selector;
    BoolVariable* m_stateVariable;
    BehaviorContainer* m_container;
    bool m_enabled;
    UserAction* m_boundAction { nullptr };
};

} // namespace Engine
