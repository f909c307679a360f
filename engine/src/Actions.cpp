/*
 * Carries out the individual actions, either by forwarding to the GuiManager singleton or by
 * logging, toggling a variable or running child actions; the returned bool reports success.
 */
#include "widget-engine/Actions.h"

#include "widget-engine/GuiManager.h"

namespace Engine {

bool FireEvent::execute() { return GuiManager::instance().postEvent(uint32_t(m_eventId)); }

bool NavigateTo::execute()
{
    if (!m_page) {
        ENGINE_LOG(Error, "NavigateTo: Page is 0.");
        return false;
    }
    GuiManager::instance().navigateTo(m_page);
    return true;
}

bool HistoryGoBack::execute() { return GuiManager::instance().goBack(); }

bool LogText::execute()
{
    logMessage(m_level, __FILE__, __LINE__, "%s", m_text ? m_text : "");
    return true;
}

bool HistoryClear::execute()
{
    GuiManager::instance().clearHistory();
    return true;
}

bool VarNegate::execute()
{
    if (!m_variable) {
        ENGINE_LOG(Error, "VarNegate: Variable is 0.");
        return false;
    }
    return m_variable->toggle();
}

bool ActionGroup::execute()
{
    if (!isEnabled())
        return false;
    // A group with nothing to run succeeds. Without FirstOnly, a failing child turns the result
    // false but later children still run.
    bool result = true;
    for (uint32_t i = 0; m_actions && i < m_count; ++i) {
        Action* child = m_actions[i];
        if (!child || !child->isEnabled())
            continue;
        Trace::instance().action("execute", child->typeName());
        if (!child->execute())
            result = false;
        // Skipped children don't count: given null, disabled, A, B, only A runs, and its result
        // becomes the group's.
        if (flags() & FirstOnly)
            break;
    }
    return result;
}

} // namespace Engine
