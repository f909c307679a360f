// The program's observer tables are those of the generated page modules.
#include "guivars/Observers.h"

#include "gen/Pages_gen.h"

namespace GuiVariables {

const ObserverTables& programObserverTables()
{
    return pageObserverTables();
}

} // namespace GuiVariables
