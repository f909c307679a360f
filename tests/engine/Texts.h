#pragma once

// A small translation table in two languages for the engine tests; the GUI program has the
// real one. lookupText gives the texts of the language chosen here.

#include "widget-engine/TextId.h"

namespace EngineTest {

enum TestText : Engine::TextId {
    TextNone = 0,
    TextFirst = 1,     // "%0"
    TextUserButton = 2, // "UB %0 [%1]"
    TextFocus = 3,
    TextTitle = 4,
    TextWarning = 5,
    TextInfo = 6,
    TextCount
};

enum Language { English = 0, German = 1 };
void setLanguage(Language language);

} // namespace EngineTest
