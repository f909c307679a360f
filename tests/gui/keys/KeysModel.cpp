/*
 * Gives the GUI manager one hook that builds the variables and one that synchronises them, then
 * starts the model through it.
 */
#include "KeysModel.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

#include "widget-engine/GuiManager.h"

bool buildKeysModel()
{
    // The static's initialiser runs once, so a failed build is kept too: later calls return false
    // without trying again.
    static const bool built = [] {
        Engine::GuiManager& manager = Engine::GuiManager::instance();
        manager.setModelHooks(
            [] {
                if (!GuiVariables::createBackendVariables())
                    return 0;
                setupPageModules();
                GuiVariables::attachVariableObservers();
                GuiVariables::syncAllVariables(true);
                return 1;
            },
            [] { GuiVariables::syncAllVariables(false); });
        return manager.initModel() == 1;
    }();
    return built;
}
