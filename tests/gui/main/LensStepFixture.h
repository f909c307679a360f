#pragma once
// What the lens programming step tests share: one thing done to a page (an event, a tap, a
// variable set or time passing) and the page the steps open over.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

class LensStepFixture : public HomePageFixture {
protected:
    struct Input {
        uint32_t event = 0;
        int x = -1, y = -1;
        const char* assign = nullptr;
        int ms = 0;
    };
    static Input key(uint32_t event) { return Input { event }; }
    static Input tapAt(int x, int y) { return Input { 0, x, y }; }
    static Input with(const char* assignment) { return Input { 0, -1, -1, assignment }; }
    static Input wait(int ms) { return Input { 0, -1, -1, nullptr, ms }; }

    // Opens a step from a page that stays on the history below it.
    static void open(Engine::Page& page) { openOver(Debug::page, page); }
    static void apply(const Input& in)
    {
        if (in.event)
            post(in.event);
        else if (in.x >= 0)
            tap(in.x, in.y);
        else if (in.assign)
            set({ in.assign });
        else
            FakeClock::runFor(in.ms);
    }
};
