/*
 * Runs lists of actions for a button whose meaning changes at run time. UserButton::update() reads
 * an index from its selector, fetches the matching UserAction from the container and swaps the
 * binding, after which handleEvent() passes matching press and release events to the bound action.
 * The bound action's active flag is mirrored into a bool variable by refresh().
 */
#include "widget-engine/UserButton.h"

#include "widget-engine/Action.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Glue.h"

namespace Engine {

UserAction::UserAction(Action* const* pressActions, uint32_t pressCount, Action* const* releaseActions,
                       uint32_t releaseCount, Action* const* bindActions, uint32_t bindCount,
                       Action* const* unbindActions, uint32_t unbindCount, bool enabled, bool active,
                       BehaviorContainer* container, const char* name)
    : m_pressActions(pressActions)
    , m_releaseActions(releaseActions)
    , m_bindActions(bindActions)
    , m_unbindActions(unbindActions)
    , m_pressCount(pressCount)
    , m_releaseCount(releaseCount)
    , m_bindCount(bindCount)
    , m_unbindCount(unbindCount)
    , m_enabled(enabled)
    , m_active(active)
    , m_container(container)
    , m_name(name)
{
}

void UserAction::run(Action* const* actions, uint32_t count) const
{
    if (m_enabled)
        runActions(actions, count);
}

void UserAction::press()
{
    // A disabled action logs its first refused press only, as the flag is not cleared here; run()
    // below then does nothing.
    if (!m_enabled && !m_refusalLogged) {
        m_refusalLogged = true;
        ENGINE_LOG(Info, "User button function %s is not available.", name());
    }
    run(m_pressActions, m_pressCount);
}
void UserAction::release() { run(m_releaseActions, m_releaseCount); }
void UserAction::bind() { run(m_bindActions, m_bindCount); }
void UserAction::unbind() { run(m_unbindActions, m_unbindCount); }

void UserAction::setActive(bool active)
{
    m_active = active;
    if (m_container)
        m_container->refreshButtons();
}

UserButton::UserButton(const EventMatcher* pressMatcher, const EventMatcher* releaseMatcher,
                       const ValueProvider<int>* selector, BoolVariable* stateVariable, BehaviorContainer* container,
                       bool enabled)
    : m_pressMatcher(pressMatcher)
    , m_releaseMatcher(releaseMatcher)
    , m_selector(selector)
    , m_stateVariable(stateVariable)
    , m_container(container)
    , m_enabled(enabled)
{
}

// Only the sources are replaced: the bound action stays until the next update().
void UserButton::bind(const ValueProvider<int>* selector, BoolVariable* stateVariable)
{
    m_selector = selector;
    m_stateVariable = stateVariable;
}

void UserButton::update()
{
    UserAction* action = m_selector && m_container ? m_container->userAction(m_selector->value()) : nullptr;
    if (action == m_boundAction)
        return;
    // The old action unbinds while it is still the bound one, and the new pointer is stored before
    // its bind actions run.
    if (m_boundAction)
        m_boundAction->unbind();
    m_boundAction = action;
    if (m_boundAction)
        m_boundAction->bind();
    refresh();
}

void UserButton::refresh()
{
    if (!m_enabled || !m_stateVariable)
        return;
    // With no action bound the variable goes to false.
    const bool wanted = m_boundAction && m_boundAction->isActive();
    if (m_stateVariable->value() != wanted)
        setVariable(m_stateVariable, wanted);
}

bool UserButton::handleEvent(uint32_t eventId)
{
    if (!m_enabled || !m_boundAction)
        return false;
    // Press is tried first, so an event that fits both matchers only presses. The event counts as
    // handled even when the action is disabled and runs nothing.
    if (m_pressMatcher && m_pressMatcher->matches(int(eventId))) {
        m_boundAction->press();
        return true;
    }
    if (m_releaseMatcher && m_releaseMatcher->matches(int(eventId))) {
        m_boundAction->release();
        return true;
    }
    return false;
}

void UserButton::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Catches up on changes that refresh() skipped while disabled. Disabling leaves the variable
    // at its last value.
    if (enabled)
        refresh();
}

} // namespace Engine
