#pragma once
// The GUI model built once per process, as the program builds it, driven on the engine's clock
// with the four overlay pages in the program's order: what the page tests share.

#include "PageRender.h"
#include "ProgramStart.h"
#include "TestScreen.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ModelFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Engine::setClock(readClock);
        if (!render) {
            render = new PageRender;
            startAsTheProgram(*render);
        }
    }
    void SetUp() override
    {
        manager().setPainter(&painter);
        static Engine::Page* const overlays[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                                  &global_Overlay::page, &global_OverlayMessage::page };
        manager().setOverlayPages(overlays, 4);
        manager().clearHistory();
    }
    void TearDown() override { manager().setPainter(nullptr); }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static void set(const std::string& assignment)
    {
        std::string error;
        ASSERT_TRUE(render->set(assignment, error)) << error;
    }
    // Refresh cycles of 20 ms each, each with the frame the program would draw.
    static void cycles(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            clockNow += 20;
            TestScreen::afterCycle(manager().processEvents());
        }
    }
    // A frame drawn now, as the program draws it.
    static void frame() { TestScreen::current().frame(); }
    static std::string activeName()
    {
        const Engine::Page* page = manager().activePage();
        return page ? page->name() : "";
    }
    // A finger put down touches what the screen shows: the frame is drawn first, and the user
    // has looked at it (what it shows new holds inputs for a moment).
    static void touch(int32_t phase, int x, int y)
    {
        if (phase == Engine::TouchPoint::Touch) {
            frame();
            lookFirst();
        }
        manager().handleTouch(Engine::TouchPoint { x, y, phase, 0 });
    }
    static void lookFirst()
    {
        while (int32_t(manager().inputsTakenFromMs() - clockNow) > 0)
            cycles(1);
    }

    static inline uint32_t clockNow = 1000;
    static uint32_t readClock() { return clockNow; }
    static inline PageRender* render = nullptr;
    TestScreen screen;
    std::vector<uint32_t>& pixels = screen.pixels;
    Engine::Framebuffer<unsigned int>& painter = screen.painter;
};
