/*
 * Runs a list in order, skipping null and disabled entries; a null list does nothing, and
 * execute() results are ignored.
 */
#include "widget-engine/Action.h"

#include "widget-engine/Trace.h"

namespace Engine {

void runActions(Action* const* actions, uint32_t count)
{
    for (uint32_t i = 0; actions && i < count; ++i) {
        Action* action = actions[i];
        if (!action || !action->isEnabled())
            continue;
        Trace::instance().action("execute", action->typeName());
        action->execute();
    }
}

} // namespace Engine
