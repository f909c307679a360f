// The program's observer tables come from the generated page modules, which do not exist
// yet: until their generator replaces this file, no variable has a table and every Subject
// keeps the empty list it was created with.
#include "guivars/Observers.h"

namespace GuiVariables {

const ObserverTables& programObserverTables()
{
    static const ObserverTables none { nullptr, 0, nullptr, 0 };
    return none;
}

} // namespace GuiVariables
