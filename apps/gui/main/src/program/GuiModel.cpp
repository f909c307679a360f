/*
 * Starts the GUI model in a fixed order, then keeps its variables synchronised.
 */
#include "GuiModel.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

#include "widget-engine/GuiManager.h"

int initGuiModel()
{
    if (!GuiVariables::createBackendVariables())
        return 0;
    setupPageModules();
    GuiVariables::attachVariableObservers();
    Engine::GuiManager::instance();
    // Must follow the attaching: observers attached later would miss this forced pass.
    GuiVariables::syncAllVariables(true);
    return 1;
}

void syncGuiModel()
{
    GuiVariables::syncAllVariables(false);
}
