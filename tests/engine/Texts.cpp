/*
 * Answers the engine's text lookup from two parallel tables, picked by a process-wide current
 * language; setLanguage switches it, and the next lookup already follows.
 */
#include "Texts.h"

namespace EngineTest {
namespace {

const char* const english[TextCount] = {
    "", "%0", "UB %0 [%1]", "Focus", "lens data display", "Motor %d: %s", "Battery %.1f V (%u)",
};
const char* const german[TextCount] = {
    "", "%0", "UB %0 [%1]", "Fokus", "Objektivdaten", "Motor %d: %s", "Akku %.1f V (%u)",
};

Language current = English;

} // namespace

void setLanguage(Language language) { current = language; }

} // namespace EngineTest

const char* lookupText(Engine::TextId id)
{
    using namespace EngineTest;
    // TextCount is 7, so ids 0 to 6 reach the tables.
    if (id < 0 || id >= TextCount)
        return "";
    return current == German ? german[id] : english[id];
}
