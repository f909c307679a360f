// The system menus as the generated model builds them, driven through the GUI manager on the
// faked clock: what each row does when chosen, which rows are greyed and skipped, what the value
// labels show, and the requests the pages write for the programs behind them.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

class SystemMenus : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_PopupSymbolShow });
    }
    void SetUp() override
    {
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0",
              "SymbolPopup_Local=0", "MultiSegmentInfo=1", "DisableTouchscreen=0", "DisableForcePad=0", "GuiRotate=0",
              "DisableRecButton=0", "MenuScrollSpeed=3", "MultiSegmentAssignment=0", "Language=0", "StealthMode=0",
              "DisplayBrightnessAuto=0" });
    }

    // Opens a menu from the main menu, as a navigation would, with its list at the given row.
    static void open(Engine::Page& page, Engine::List* list = nullptr, int row = 0)
    {
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        manager().navigateTo(&Menu_Root::page);
        cycles();
        manager().navigateTo(&page);
        cycles();
        if (list)
            selectRow(row, *list);
        posted->take();
    }
    // A row chosen: the page then shown, variables and posted events.
    struct RowCase {
        int row;
        const char* page;
        Texts after;
        Texts events;
    };
    // The given row chosen by the select key.
    static void choose(Engine::Page& page, Engine::List& list, int row)
    {
        open(page, &list, row);
        post(GuiEvents::Event_ButtonSoftLRPressed);
    }
};

TEST_F(SystemMenus, SystemRowsOpenTheirMenusOrTheLanguageEditor)
{
    const RowCase cases[] = {
        { 0, "Menu_Settings", {}, {} },
        { 1, "Menu_Vibration", {}, {} },
        { 2, "Menu_Nudge", {}, {} },
        { 3, "Menu_Rec_Beeper", {}, {} },
        { 4, "Menu_Bluetooth", {}, {} },
        { 5, "Menu_Time_Date", {}, {} },
        { 6, "Menu_System_Info", {}, {} },
        { 7, "Menu_Update", {}, {} },
        { 8, "Menu_Logfiles", {}, {} },
        { 9, "Menu_System", { "EditVariable_Local=53" }, { "Event_EditEnumShow" } },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.page);
        choose(Menu_System::page, Menu_System::list, c.row);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
        manager().goBack();
        cycles();
        EXPECT_EQ(active(), c.row == 9 ? "Menu_Root" : "Menu_System") << "back through the history";
    }
    set({ "Language=2" });
    EXPECT_STREQ(Menu_System::languageValue.text(), "Español");
}

TEST_F(SystemMenus, SystemShowsAPendingLogFilePopupWhenTheExportEndsOrAnEditIsConfirmed)
{
    struct Case {
        const char* name;
        int popup;
        uint32_t event;
        Texts events;
    };
    using namespace GuiEvents;
    const Case cases[] = {
        { "export ended", 4, Event_ExportLogFilesFalseEvent, { "Event_PopupSymbolShow" } },
        { "edit confirmed", 4, Event_EditConfirmed, { "Event_PopupSymbolShow" } },
        { "export ended, other pop-up", 5, Event_ExportLogFilesFalseEvent, {} },
        { "edit confirmed, no pop-up", 0, Event_EditConfirmed, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(Menu_System::page);
        set({ "SymbolPopup_Local=" + std::to_string(c.popup) });
        post(c.event);
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), "Menu_System");
    }
}

TEST_F(SystemMenus, SettingsRowsOpenTheirEditorsOrInvertTheirSwitches)
{
    const RowCase cases[] = {
        { 0, "Menu_Backlight", {}, {} },
        { 1, "Menu_Settings", { "EditVariable_Local=97", "MultiSegmentInfo=false" }, { "Event_EditEnumShow" } },
        { 2, "Menu_Settings", { "DisableTouchscreen=true", "MultiSegmentInfo=true" }, {} },
        { 3, "Menu_Settings", { "DisableForcePad=true" }, {} },
        { 4, "Menu_Settings", { "GuiRotate=true" }, {} },
        { 5, "Menu_Settings", { "EditVariable_Local=42" }, { "Event_EditIntegerListShow" } },
        { 6, "Menu_Settings", { "DisableRecButton=true", "DisableTouchscreen=false" }, {} },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        choose(Menu_Settings::page, Menu_Settings::list, c.row);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
    }
    // A second choice inverts back, and the tick follows the flag either way.
    const Engine::Image* ticked = Menu_Settings::noRecButtonCheck.image();
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "DisableRecButton=false" }, "chosen again");
    EXPECT_NE(Menu_Settings::noRecButtonCheck.image(), ticked);
    set({ "DisableRecButton=1" });
    EXPECT_EQ(Menu_Settings::noRecButtonCheck.image(), ticked);
    // The value rows follow their variables.
    set({ "MultiSegmentAssignment=3", "MenuScrollSpeed=9" });
    EXPECT_STREQ(Menu_Settings::multiSegmentValue.text(), "Distance");
    EXPECT_STREQ(Menu_Settings::scrollSpeedValue.text(), "9");
}

TEST_F(SystemMenus, LightRowsSwitchOrOpenTheirEditors)
{
    const RowCase cases[] = {
        { 0, "Menu_Backlight", { "StealthMode=true", "EditVariable_Local=0" }, {} },
        { 1, "Menu_Backlight", { "DisplayBrightnessAuto=true" }, {} },
        { 2, "Menu_Backlight", { "EditVariable_Local=14" }, { "Event_EditIntegerListShow" } },
        { 3, "Menu_Backlight", { "EditVariable_Local=35" }, { "Event_EditIntegerListShow" } },
        { 4, "Menu_Backlight", { "EditVariable_Local=36" }, { "Event_EditEnumShow" } },
        { 5, "Menu_Backlight", { "EditVariable_Local=99" }, { "Event_EditEnumShow" } },
        { 6, "Menu_Backlight", { "EditVariable_Local=15" }, { "Event_EditIntegerListShow" } },
        { 7, "Menu_Backlight", { "EditVariable_Local=52" }, { "Event_EditIntegerListShow" } },
        { 8, "Menu_Backlight", { "EditVariable_Local=88" }, { "Event_EditEnumShow" } },
        { 9, "Menu_Backlight", { "EditVariable_Local=89" }, { "Event_EditEnumShow" } },
        { 10, "Menu_Backlight_ScreenSaver", { "EditVariable_Local=0" }, {} },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        choose(Menu_Backlight::page, Menu_Backlight::list, c.row);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
    }
    choose(Menu_Backlight_ScreenSaver::page, Menu_Backlight_ScreenSaver::list, 0);
    expect({ "EditVariable_Local=91" }, "the screen saver's mode");
    EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
    set({ "ScreenSaverMode=10", "KnobColor=9", "MultisegmentColor=0", "LedRunBrightness=10" });
    EXPECT_STREQ(Menu_Backlight_ScreenSaver::modeValue.text(), "Slideshow");
    EXPECT_STREQ(Menu_Backlight::knobColourValue.text(), "Tally Status");
    EXPECT_STREQ(Menu_Backlight::segmentColourValue.text(), "Off");
    EXPECT_STREQ(Menu_Backlight::ledsValue.text(), "10");
}

TEST_F(SystemMenus, StealthModeAndAutomaticBrightnessGreyTheLevelsWhichTheJoystickSkips)
{
    struct Case {
        Texts lights;
        bool autoLevel, levels;   // disabled
        std::vector<int> downs;   // the selection after each joystick down from the first row
    };
    const Case cases[] = {
        { {}, false, false, { 1, 2, 3, 4 } },
        { { "StealthMode=1" }, true, true, { 4, 5, 8 } },
        { { "DisplayBrightnessAuto=1" }, false, true, { 1, 4, 5, 8 } },
        { { "StealthMode=1", "DisplayBrightnessAuto=1" }, true, true, { 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lights.size() ? c.lights.back() : "neither");
        SetUp();
        set(c.lights);
        open(Menu_Backlight::page, &Menu_Backlight::list, 0);
        EXPECT_EQ(disabled(Menu_Backlight::autoLevel), c.autoLevel);
        for (const Engine::Widget* w : { &Menu_Backlight::display, &Menu_Backlight::knob, &Menu_Backlight::buttons,
                                         &Menu_Backlight::leds })
            EXPECT_EQ(disabled(*w), c.levels) << w->name();
        for (int row : c.downs) {
            post(GuiEvents::Event_JoystickDown);
            EXPECT_EQ(selected(Menu_Backlight::list), row);
        }
    }
    // Switching stealth mode on from its row greys the others at once.
    SetUp();
    choose(Menu_Backlight::page, Menu_Backlight::list, 0);
    EXPECT_TRUE(disabled(Menu_Backlight::display));
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(Menu_Backlight::list), 4);
}

} // namespace
