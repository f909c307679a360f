// The list pages of the home screens as the generated model builds them, driven through the GUI
// manager on the engine's faked clock: the behaviour every list page shares (ways back, the page
// key, the joystick at both ends, disabled rows, taps) and each page's own rows.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Events.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/List.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class HomeLists : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FakeClock::install();
        if (!render)
            render = new PageRender;
        if (!posted)
            posted = new EventRecorder { GuiEvents::Event_PopupSymbolShow, GuiEvents::Event_EditEnumShow,
                                        GuiEvents::Event_EditOverlayFloatShow };
        static Engine::BehaviorContainer* containers[] = { &posted->container };
        manager().setBehaviorContainers(containers, 1);
    }
    static void TearDownTestSuite() { manager().setPainter(nullptr); }
    void SetUp() override
    {
        // Drawn frames lay the list rows out, as the touch handling needs them.
        manager().setPainter(&painter);
        set({ "CamDiopterPresent=0", "CamTStopString=", "CamFocalLength=0", "GlobalUnitEnabled=1", "CamLensType=0",
              "UserButtonsActive=0", "LensFileFavouriteActive=0", "FileBrowserFavouriteListSize=0",
              "EditVariable_Local=0", "ManualTStop=0", "ManualFocalLength=0", "LensClearMvr=0" });
        // A page below that keeps its place in the history, so that going back has somewhere to go.
        manager().clearHistory();
        manager().setActivePage(&Debug::page);
        cycles();
        manager().navigateTo(&Home_Lens::page);
        cycles();
        posted->take();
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
    static void post(uint32_t id) { FakeClock::post(id); }
    static void tap(int x, int y)
    {
        manager().render(false);
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Touch, 0 });
        manager().handleTouch(Engine::TouchPoint { x, y, Engine::TouchPoint::Release, 0 });
        cycles();
    }
    static std::string active() { return manager().activePage() ? manager().activePage()->name() : ""; }
    static int selected()
    {
        int index = -1;
        return Home_Lens::list.currentIndex(index) ? index : -1;
    }
    static void selectRow(int row)
    {
        while (selected() > row || selected() < 0)
            post(GuiEvents::Event_JoystickUp);
        while (selected() < row)
            post(GuiEvents::Event_JoystickDown);
        ASSERT_EQ(selected(), row);
    }

    static PageRender* render;
    static EventRecorder* posted;
    static inline std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 400);
    static inline Engine::Framebuffer<unsigned int> painter { 240, 400, 8, pixels.data(), 0 };
};

PageRender* HomeLists::render = nullptr;
EventRecorder* HomeLists::posted = nullptr;

TEST_F(HomeLists, EveryWayBackLeavesThePageAndUserButtonTwoOnlyUnderItsCondition)
{
    struct Case {
        const char* name;
        Texts before;
        uint32_t event;   // 0: a tap on the back caption
        const char* page;
    };
    const Case cases[] = {
        { "tap on back", {}, 0, "Debug" },
        { "lower-left key", {}, GuiEvents::Event_ButtonSoftLLPressed, "Debug" },
        { "right swipe", {}, Engine::Event_SwipeRight, "Debug" },
        { "joystick left", {}, GuiEvents::Event_JoystickLeft, "Debug" },
        { "user button 2", {}, GuiEvents::Event_ButtonSoftUser2Pressed, "Debug" },
        { "user button 2 while the user buttons are active", { "UserButtonsActive=1" },
          GuiEvents::Event_ButtonSoftUser2Pressed, "Home_Lens" },
        { "user button 2 while the joystick is not the GUI's", { "JoystickControlsGui=0" },
          GuiEvents::Event_ButtonSoftUser2Pressed, "Home_Lens" },
        { "page key", {}, GuiEvents::Event_ButtonSoftPagePressed, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        expect({ "JoystickControlsGui=true", "FileBrowserType=1" }, "entered");
        set(c.before);
        if (c.event)
            post(c.event);
        else
            tap(20, 375);
        EXPECT_EQ(active(), c.page);
    }
}

TEST_F(HomeLists, TheJoystickStopsAtBothEndsAndSkipsADisabledRow)
{
    set({ "CamLensType=3" });
    selectRow(0);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(), 0) << "no wrap at the top";
    for (int i = 0; i < 12; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(), 8) << "no wrap at the bottom";

    // Diopters (row 3) disabled: down from row 2 lands on row 4, and selecting does nothing there.
    set({ "CamDiopterPresent=1", "CamLensType=0" });
    selectRow(1);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(), 3);
    // Clear MVR disabled: the last row reached is Global Unit.
    for (int i = 0; i < 12; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(), 7);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "LensClearMvr=false", "EditVariable_Local=76" }, "select on Global Unit");
    EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
}

TEST_F(HomeLists, ATapSelectsAndActivatesOneRow)
{
    // Row 2 (Lens Mapping) lies at 34 + 61 .. 34 + 122 with the list at its top.
    selectRow(0);
    tap(100, 34 + 61 + 30);
    EXPECT_EQ(active(), "lens_file_programming_Lens_Programming_2_Select_Brand");
    expect({ "LensProgrammingPrepare=true", "LensClearMvr=false", "FileBrowserFunction=0" }, "only row 2 acted");
}

TEST_F(HomeLists, LensFilesResetsTheBrowserAndOpensFavouritesOrTheBrowser)
{
    struct Case {
        Texts favourites;
        const char* page;
    };
    const Case cases[] = {
        { { "LensFileFavouriteActive=1", "FileBrowserFavouriteListSize=3" }, "home_lens_Favourite" },
        { { "LensFileFavouriteActive=1", "FileBrowserFavouriteListSize=0" }, "home_lens_File_Browser_Select" },
        { { "LensFileFavouriteActive=0", "FileBrowserFavouriteListSize=3" }, "home_lens_File_Browser_Select" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SetUp();
        set({ "LensFileMode=2", "FileBrowserFunction=0", "FileBrowserSelectionVisible=1", "FileBrowserType=0" });
        set(c.favourites);
        selectRow(0);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_EQ(active(), c.page);
        expect({ "LensFileMode=0", "FileBrowserFunction=3", "FileBrowserSelectionVisible=false", "FileBrowserType=1" },
               "reset");
    }
    // The browser key opens the browser without the reset.
    SetUp();
    set({ "LensFileMode=2" });
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_EQ(active(), "home_lens_File_Browser_Select");
    expect({ "LensFileMode=2" }, "browser key");
}

TEST_F(HomeLists, LensRowsFollowTheirVariables)
{
    struct Case {
        Texts values;
        const char* tStop;   // "" when the value is hidden
        const char* focal;
        bool tStopRow, focalRow, globalRow, clearRow;
    };
    const Case cases[] = {
        { { "ManualTStop=0", "ManualFocalLength=0" }, "", "", true, true, true, false },
        { { "ManualTStop=2.8", "ManualTStopString=T2.8", "ManualFocalLength=50" }, "T2.8", "50.0", true, true, true,
          false },
        { { "ManualFocalLength=99.94" }, "", "99.9", true, true, true, false },
        { { "ManualFocalLength=100" }, "", "100", true, true, true, false },
        { { "ManualFocalLength=135", "CamTStopString=T4", "CamFocalLength=35", "GlobalUnitEnabled=0",
            "CamLensType=3" },
          "", "135", false, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.front());
        SetUp();
        set(c.values);
        EXPECT_EQ(Home_Lens::tStopValue.isVisibleInTree() ? Home_Lens::tStopValue.text() : "", std::string(c.tStop));
        EXPECT_NE(Home_Lens::tStopDash.isVisibleInTree(), *c.tStop != 0);
        EXPECT_EQ(Home_Lens::focalValue.isVisibleInTree() ? Home_Lens::focalValue.text() : "", std::string(c.focal));
        EXPECT_NE(Home_Lens::focalDash.isVisibleInTree(), *c.focal != 0);
        EXPECT_EQ(!Home_Lens::tStop.hasFlag(Engine::Object::Disabled), c.tStopRow);
        EXPECT_EQ(!Home_Lens::focalLength.hasFlag(Engine::Object::Disabled), c.focalRow);
        EXPECT_EQ(!Home_Lens::globalUnit.hasFlag(Engine::Object::Disabled), c.globalRow);
        EXPECT_EQ(!Home_Lens::clearMvr.hasFlag(Engine::Object::Disabled), c.clearRow);
    }
    set({ "DisplayUnit=2", "GlobalUnit=1" });
    EXPECT_STREQ(Home_Lens::displayUnitValue.text(), "Feet");
    EXPECT_STREQ(Home_Lens::globalUnitValue.text(), "Meter");
}

TEST_F(HomeLists, TheClearPopupShowsOnlyWhileTheLensPageIsActive)
{
    post(GuiEvents::Event_LensClearMvrResetEvent);
    expect({ "SymbolPopup_Local=9" }, "active");
    EXPECT_EQ(posted->take(), Texts { "Event_PopupSymbolShow" });

    set({ "SymbolPopup_Local=0" });
    manager().setActivePage(&Debug::page);
    cycles();
    post(GuiEvents::Event_LensClearMvrResetEvent);
    expect({ "SymbolPopup_Local=0" }, "another page");
    EXPECT_TRUE(posted->take().empty());
}

} // namespace
