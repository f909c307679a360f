#include "widget-engine/TextId.h"

// Programs that show no translated texts (tools, tests of other parts) still link the engine's
// labels and string providers; the GUI program's own definition replaces this one.
__attribute__((weak)) const char* lookupText(Engine::TextId) { return ""; }
