#include "GuiModel.h"

#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

int initGuiModel()
{
    GuiVariables::createBackendVariables();
    GuiVariables::attachVariableObservers();
    GuiVariables::syncAllVariables(true);
    return 1;
}

void syncGuiModel()
{
    GuiVariables::syncAllVariables(false);
}
