#pragma once
// The engine's clock for the page and behaviour tests: refresh cycles run by hand, time moved
// by the test alone; each cycle draws the frame the program would draw on the test's screen.

#include "TestScreen.h"

#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"

#include <cstdint>

namespace FakeClock {

inline uint32_t now = 1000;
inline uint32_t read() { return now; }
inline void install() { Engine::setClock(read); }

// Refresh cycles of 20 ms each, as frames would run them.
inline void cycles(int count = 2)
{
    for (int i = 0; i < count; ++i) {
        now += 20;
        TestScreen::afterCycle(Engine::GuiManager::instance().processEvents());
    }
}
// ms of 10 ms cycles.
inline void runFor(int ms)
{
    for (int t = 0; t < ms; t += 10) {
        now += 10;
        TestScreen::afterCycle(Engine::GuiManager::instance().processEvents());
    }
}
// Posts the event and runs the cycle that offers it.
// The user looks at what the screen shows before the next input: what came new there holds
// inputs for a moment.
inline void lookFirst() { runFor(int(Engine::GuiManager::instance().inputsTakenFromMs() - now)); }

inline void post(uint32_t id)
{
    Engine::GuiManager::instance().postEvent(id);
    cycles(1);
}

} // namespace FakeClock
