#pragma once
// What the home page tests share: the GUI model built once, driven on the engine's faked clock,
// variables set as shared memory would set them (enumerations by their schema value), drawn
// frames for the touch handling, and a recorder of the events the model posts.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"
#include "ProgramStart.h"
#include "TestScreen.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Events.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/List.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

class HomePageFixture : public ::testing::Test {
protected:
    using Texts = std::vector<std::string>;

    // The model and the recorder of the given events, once per process.
    static void build(std::initializer_list<uint32_t> recorded)
    {
        FakeClock::install();
        if (!render) {
            render = new PageRender;
            startAsTheProgram(*render);
        }
        if (!posted)
            posted = new EventRecorder(recorded);
        static Engine::BehaviorContainer* containers[] = { &posted->container };
        manager().setBehaviorContainers(containers, 1);
    }
    static void TearDownTestSuite() { manager().setPainter(nullptr); }
    // Drawn frames lay list rows out, as the touch handling needs them.
    void SetUp() override
    {
        screen.restart();
        manager().setPainter(&painter);
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static void set(const Texts& assignments)
    {
        for (const std::string& a : assignments) {
            if (setGuiEnumBySchemaValue(a))
                continue;
            std::string error;
            EXPECT_TRUE(render->set(a, error)) << error;
        }
        cycles();
    }
    static void expect(const Texts& expected, const std::string& when) { expectGuiVariables(expected, when); }
    static void cycles(int count = 2) { FakeClock::cycles(count); }
    // An answer posted by a test comes as the question box or the message box would send it: the
    // answer of the first question whose flag is up, else of the message asked, else an editor's.
    static void post(uint32_t id)
    {
        using namespace GuiEvents;
        if (id != Event_EditConfirmed && id != Event_EditCanceled && id != Event_EditOverwrite) {
            FakeClock::post(id);
            return;
        }
        std::string error;
        for (const QuestionBox::Question& q : QuestionBox::questions) {
            std::string raise = q.raise;
            raise = raise.substr(0, raise.find(';'));
            const std::string value = raise.substr(raise.find('=') + 1);
            const std::string now = guiVariableText(q.key);
            if (now == value || (value == "1" && now == "true")) {
                render->set("EditErrorAnswered_Local=" + std::to_string(q.number), error);
                break;
            }
        }
        if (guiVariableText("EditErrorAnswered_Local") == "0" && guiVariableText("MessageShow") != "0")
            render->set("MessageAnswered_Local=" + guiVariableText("MessageShow"), error);
        FakeClock::post(id);
        render->set("EditErrorAnswered_Local=0", error);
        render->set("MessageAnswered_Local=0", error);
    }
    // A frame drawn now, as the program draws it.
    static void frame() { screen.frame(); }
    static void tap(int x, int y)
    {
        frame();
        FakeClock::lookFirst();
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Touch, 0 });
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Release, 0 });
        cycles();
    }
    static std::string active() { return manager().activePage() ? manager().activePage()->name() : ""; }
    static int selected(const Engine::List& list)
    {
        int index = -1;
        return list.currentIndex(index) ? index : -1;
    }
    // Moves the selection by the joystick.
    static void selectRow(int row, const Engine::List& list)
    {
        for (int i = 0; i < 12 && selected(list) != row; ++i)
            post(selected(list) > row || selected(list) < 0 ? GuiEvents::Event_JoystickUp : GuiEvents::Event_JoystickDown);
        ASSERT_EQ(selected(list), row);
    }
    static bool disabled(const Engine::Widget& w) { return w.hasFlag(Engine::Object::Disabled); }
    // Opens a page over another one kept in the history, as a navigation would.
    static void openOver(Engine::Page& below, Engine::Page& page)
    {
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        if (&below != &Debug::page) {
            manager().navigateTo(&below);
            cycles();
        }
        manager().navigateTo(&page);
        cycles();
        posted->take();
    }
    // Opens a menu from Home_Lens, as a navigation would.
    static void openMenu(Engine::Page& page) { openOver(Home_Lens::page, page); }

    static inline PageRender* render = nullptr;
    static inline EventRecorder* posted = nullptr;
    static inline TestScreen screen;
    static inline std::vector<uint32_t>& pixels = screen.pixels;
    static inline Engine::Framebuffer<unsigned int>& painter = screen.painter;
};
