/*
 * Posts its event when the condition turns true, or on every update while it holds if m_repeat is
 * set.
 */
#include "widget-engine/EventTrigger.h"

#include "widget-engine/Condition.h"
#include "widget-engine/GuiManager.h"

namespace Engine {

void EventTrigger::update()
{
    const bool result = m_condition && m_condition->evaluate();
    if (result && (!m_lastResult || m_repeat))
        GuiManager::instance().postEvent(m_eventId);
    m_lastResult = result;
}

} // namespace Engine
