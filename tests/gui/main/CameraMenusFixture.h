// The camera menus' fixture: the model built once with the editors' show events recorded, the camera
// present and its buttons released before each case, pages opened over Home_Lens, and a table runner
// for keys, taps and changes of state that end on a page.
#pragma once

#include "HomePageFixture.h"
#include "PageTestSteps.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Label.h"

#include <cstring>

namespace camera_menus {

using namespace GuiEvents;

class CameraMenus : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        build({ Event_EditEnumShow, Event_EditIntegerListShow, Event_EditConfirmed, Event_EditCanceled,
                Event_EditOverlayShow, Event_EditOverlayIntegerShow, Event_EditOverlayFloatShow, Event_PopupSymbolShow });
    }
    void SetUp() override
    {
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "CamDataAvailable=1", "EditVariable_Local=0",
              "JoystickControlsGui=0" });
        for (int n = 1; n <= 6; ++n)
            set({ "CamUserButton" + std::to_string(n) + "Set=0" });
    }

    // Opens the page over Home_Lens (and the pages between), as navigations would.
    static void open(std::initializer_list<Engine::Page*> pages)
    {
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        manager().navigateTo(&Home_Lens::page);
        cycles();
        for (Engine::Page* page : pages) {
            manager().navigateTo(page);
            cycles();
        }
        frame();
        posted->take();
    }
    static void press(int x, int y)
    {
        frame();
        FakeClock::lookFirst();
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Touch, 0 });
        cycles();
    }
    static void release(int x, int y)
    {
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Release, 0 });
        cycles();
    }
    static void posts(const std::vector<uint32_t>& events)
    {
        for (uint32_t e : events)
            post(e);
    }
    static std::string text(const Engine::Label& label) { return label.text(); }

    // A key, a tap or a change of state on a page, and the page active after it.
    struct Step {
        const char* name;
        Texts before;
        uint32_t event;   // 0: a tap at tapX/tapY; 0xffff: the change only
        Texts change;
        const char* page;
        Texts after;
    };
    static constexpr int tapX = 20, tapY = 375;
    template <size_t N>
    void steps(const Step (&cases)[N], const Texts& start, std::initializer_list<Engine::Page*> pages)
    {
        for (const Step& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            set(start);
            set(c.before);
            open(pages);
            if (c.event == 0)
                tap(tapX, tapY);
            else if (c.event != 0xffff)
                post(c.event);
            set(c.change);
            cycles(4);
            EXPECT_EQ(active(), c.page);
            expect(c.after, "after");
        }
    }
    // The availability bytes of UserButtonsTemp, as the backend handler copies UserButtonsFlags.
    static void offer(const std::vector<uint8_t>& bytes)
    {
        unsigned char* flags = GuiVariables::flagBytes(GuiVariables::Var::UserButtonsTemp);
        std::memset(flags, 0, 10);
        std::memcpy(flags, bytes.data(), bytes.size());
        GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::UserButtonsTemp)->notify();
        cycles();
    }
};

} // namespace camera_menus
