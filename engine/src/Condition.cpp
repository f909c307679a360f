#include "widget-engine/Condition.h"

namespace Engine {

// Constant-initialised, so page modules may name it from their own static initialisers.
constinit CondElse condElse;

} // namespace Engine
