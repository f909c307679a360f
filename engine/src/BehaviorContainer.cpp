/*
 * Holds a set of user actions and buttons behind one enabled flag. While disabled, it hands out no
 * action, refreshes no button and passes on no event.
 */
#include "widget-engine/BehaviorContainer.h"

#include "widget-engine/UserButton.h"

#include <algorithm>

namespace Engine {

void BehaviorContainer::setUserActions(UserAction* const* actions, int32_t count)
{
    // Only the pointer is kept, so the array must outlive its use here. A null array or negative
    // count gives 0.
    m_userActions = actions;
    m_userActionCount = actions ? std::max(count, 0) : 0;
}

void BehaviorContainer::setUserButtons(UserButton* const* buttons, int32_t count)
{
    m_userButtons = buttons;
    m_userButtonCount = buttons ? std::max(count, 0) : 0;
}

void BehaviorContainer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before the loop, so anything update() reads from here is already the new state.
    m_enabled = enabled;
    for (int32_t i = 0; i < m_userButtonCount; ++i)
        if (UserButton* button = m_userButtons[i])
            button->update();
}

void BehaviorContainer::refreshButtons()
{
    if (!m_enabled)
        return;
    for (int32_t i = 0; i < m_userButtonCount; ++i)
        if (UserButton* button = m_userButtons[i])
            button->refresh();
}

UserAction* BehaviorContainer::userAction(int index) const
{
    if (!m_enabled || index < 0 || index >= m_userActionCount)
        return nullptr;
    return m_userActions[index];
}

bool BehaviorContainer::afterMatch(uint32_t eventId)
{
    if (!m_enabled)
        return false;
    bool reacted = false;
    for (int32_t i = 0; i < m_userButtonCount; ++i)
        if (UserButton* button = m_userButtons[i])
            reacted = button->handleEvent(eventId) || reacted;
    return reacted;
}

} // namespace Engine
