#pragma once
// The screen of the page tests, drawn as the program draws it: each refresh cycle that leaves
// something to repaint draws a frame, which repaints into the next of two buffers what changed
// since that buffer was drawn (a list that scrolls copies its rows from the buffer shown); then
// the buffers flip and pixels is the one shown. With HU_FRAME_CHECK=1 (every GUI test runs so)
// each frame is checked, and so is a cycle that drew nothing after an input or after a frame
// that drew: the screen must show what a full repaint of the same state shows, its texts and
// indicators readable, and a fault fails the test that drew the frame.

#include "FrameArea.h"

#include "gen/Pages_gen.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Trace.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

class TestScreen {
public:
    static constexpr int width = 240, height = 400;

    TestScreen()
    {
        restart();
        s_current = this;
    }
    ~TestScreen()
    {
        if (s_current == this)
            s_current = nullptr;
    }
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;

    // After a refresh cycle (dirty: it left something to repaint): the frame the program would
    // draw, on the screen the GUI manager paints on now; none while it paints elsewhere.
    static void afterCycle(bool dirty)
    {
        TestScreen* screen = s_current;
        if (!screen || Engine::GuiManager::instance().painter() != &screen->painter)
            return;
        if (dirty) {
            screen->frame();
            return;
        }
        // The screen shows the pages as they are.
        if (screen->m_shownIsPrevious)
            Engine::GuiManager::instance().frameShown();
        if (screen->m_check && screen->m_check->idleCheckDue())
            screen->check();
    }

    // A test of its own: the next frame repaints whole and a fault found before is found anew.
    void restart()
    {
        // The records name the model's events as the program's do.
        Engine::Trace::instance().setUserEventNames(GuiEventNames, GuiEventNameCount);
        m_area.requestWhole();
        m_shownIsPrevious = false;
        m_check.reset();
        if (Engine::FrameCheck::requested())
            m_check.emplace(Engine::GuiManager::instance());
    }

    // One frame of the GUI manager's pages, as the program draws it, then checked.
    void frame()
    {
        Engine::GuiManager& manager = Engine::GuiManager::instance();
        // The buffer shown holds the previous frame once this test has drawn one.
        painter.setBuffer(m_back.data(), m_shownIsPrevious ? pixels.data() : nullptr);
        m_shownIsPrevious = true;
        const Engine::Rect screen { 0, 0, int16_t(painter.width()), int16_t(painter.height()) };
        manager.render(manager.transitionPage() ? m_area.duringTransition(manager.dirtyArea(), screen, false)
                                                : m_area.next(manager.dirtyAreas(), screen));
        manager.composite();
        // The flip: the buffer drawn is the one shown, and the painter still points at it.
        std::swap(m_back, pixels);
        manager.frameShown();
        check();
    }

    bool checking() const { return m_check.has_value(); }
    // The screen of the test that runs.
    static TestScreen& current() { return *s_current; }

    std::vector<uint32_t> pixels = std::vector<uint32_t>(width * height);
    Engine::Framebuffer<unsigned int> painter { width, height, 8, pixels.data(), 0 };

private:
    void check()
    {
        if (!m_check)
            return;
        const Engine::FrameCheck::Result result = m_check->check(painter);
        if (!result.frameRecord.empty())
            ADD_FAILURE() << result.frameRecord;
        if (!result.contrastRecord.empty())
            ADD_FAILURE() << result.contrastRecord;
    }

    static inline TestScreen* s_current = nullptr;
    std::vector<uint32_t> m_back = std::vector<uint32_t>(width * height);
    FrameArea m_area { 2 };
    bool m_shownIsPrevious { false };
    std::optional<Engine::FrameCheck> m_check;
};
