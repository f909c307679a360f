// The system menus as the generated model builds them, driven through the GUI manager on the
// faked clock: what each row does when chosen, which rows are greyed and skipped, what the value
// labels show, and the requests the pages write for the programs behind them.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

// Sends keys, touches and events to the system menus and checks the shown page, the GUI variables
// and the events posted in turn. SetUp() gives the variables known values, open() reaches a page
// through the main menu, and choose() also presses select on a row. Most tests walk a table of
// cases and call SetUp() again for each, because the pages and the manager outlive a case and keep
// its changes. Variables are written and compared as "name=value" texts.
class SystemMenus : public HomePageFixture {
protected:
    // The pages are built once for the suite. The three events are the ones the tables below look
    // for in posted: two kinds of editor and the symbol pop-up.
    static void SetUpTestSuite()
    {
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_PopupSymbolShow });
    }
    // Runs before each test and is also called by the loops inside tests, so it must bring back
    // every variable that a case relies on. Many expectations are counted from these values, such
    // as 14:30 on 5 November 2026 and all switches off but MultiSegmentInfo.
    void SetUp() override
    {
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0",
              "SymbolPopup_Local=0", "MultiSegmentInfo=1", "DisableTouchscreen=0", "DisableForcePad=0", "GuiRotate=0",
              "DisableRecButton=0", "MenuScrollSpeed=3", "MultiSegmentAssignment=0", "Language=0", "StealthMode=0",
              "DisplayBrightnessAuto=0", "DateUpdate=0", "ClockFormat=1", "ClockAmPm=0", "DateDay=5", "DateMonth=11",
              "DateYear=2026", "DateHour=14", "DateHour12=2", "DateMinute=30", "DateTimezone=Berlin",
              "DateTimezoneContinent=", "DateTimezoneCountry=", "BluetoothAdapterAvailable=1", "BluetoothPower=0",
              "BluetoothDiscoverable=0", "BluetoothScan=0", "UsbState=1", "ExportLogFiles=0", "MessageShow=0",
              "RemoveLogFiles=0", "ModemType=1", "RadioState=6" });
    }

    // Opens a menu from the main menu, as a navigation would, with its list at the given row.
    static void open(Engine::Page& page, Engine::List* list = nullptr, int row = 0)
    {
        // Goes to another page first, so the wanted page is really left and entered again even if
        // it was the one shown. Its actions on entering run each time.
        manager().setActivePage(&Debug::page);
        cycles();
        // Drops what earlier cases left in the history. Going back from the opened page then leads
        // to Menu_Root, which several cases expect.
        manager().clearHistory();
        manager().navigateTo(&Menu_Root::page);
        cycles();
        manager().navigateTo(&page);
        cycles();
        // Selected after the page was entered. Without a list the selection stays as entering the
        // page left it.
        if (list)
            selectRow(row, *list);
        // Throws away what opening the page posted, so that the next take() holds just the events
        // of the keys under test.
        posted->take();
    }
    // A row chosen: the page then shown, variables and posted events.
    struct RowCase {
        int row;
        // A row that opens an editor or turns a switch stays on its own page, so this then names
        // the menu itself.
        const char* page;
        // Just the variables that matter to the case, not the whole state. Others are not
        // compared.
        Texts after;
        Texts events;
    };
    // Keys pressed one after the other, and the variables (or "page") after them.
    struct KeysCase {
        const char* name;
        // An empty list checks the state right after the page was entered.
        std::vector<uint32_t> keys;
        Texts after;
    };
    // The given row chosen by the select key.
    static void choose(Engine::Page& page, Engine::List& list, int row)
    {
        open(page, &list, row);
        post(GuiEvents::Event_ButtonSoftLRPressed);
    }
};

// Goes through the ten rows: nine open a menu of their own, and the last one asks for the language
// editor by storing the variable to edit and posting an event.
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
        // The language row opened no page, so going back leaves Menu_System itself. After the
        // other rows it leaves the opened menu and returns to Menu_System.
        EXPECT_EQ(active(), c.row == 9 ? "Menu_Root" : "Menu_System") << "back through the history";
    }
    set({ "Language=2" });
    // The main menu is shown at this point, so the label of the hidden page has to be brought up
    // to date by hand before its text is read.
    Menu_System::page.bringUpToDate();
    EXPECT_STREQ(Menu_System::languageValue.text(), "Español");
}

// Two events can bring up the waiting pop-up, the end of the export and a confirmed edit, but just
// when SymbolPopup_Local is 4. With 5 or 0 nothing is posted, and in all four cases the page
// stays.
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

// Some rows open an editor and others invert a switch. Several cases also name a second variable,
// which shows that a choice leaves the neighbouring switch alone or, for row 1, turns
// MultiSegmentInfo from 1 to false.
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
        // Needed for each case, since the rows invert what they find: without it the switches of
        // earlier rows would still be on, and row 6 would not see DisableTouchscreen=false.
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
    // An enum value is shown by its name, so 3 reads "Distance", while a plain number like the
    // scroll speed is shown as digits.
    EXPECT_STREQ(Menu_Settings::multiSegmentValue.text(), "Distance");
    EXPECT_STREQ(Menu_Settings::scrollSpeedValue.text(), "9");
}

// Rows 0 and 1 are switches, row 10 opens the screen saver's menu and the rows between store the
// variable to edit and post an editor event. Levels use the integer list, colours and modes the
// enum editor. Where EditVariable_Local=0 is expected, no editor was asked for.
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
    // Opened on its own by way of the main menu, not from row 10. It stays the shown page for the
    // label checks that follow.
    choose(Menu_Backlight_ScreenSaver::page, Menu_Backlight_ScreenSaver::list, 0);
    expect({ "EditVariable_Local=91" }, "the screen saver's mode");
    EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
    set({ "ScreenSaverMode=10", "KnobColor=9", "MultisegmentColor=0", "LedRunBrightness=10" });
    // The menu below shows them once it is shown again.
    Menu_Backlight::page.bringUpToDate();
    EXPECT_STREQ(Menu_Backlight_ScreenSaver::modeValue.text(), "Slideshow");
    EXPECT_STREQ(Menu_Backlight::knobColourValue.text(), "Tally Status");
    EXPECT_STREQ(Menu_Backlight::segmentColourValue.text(), "Off");
    EXPECT_STREQ(Menu_Backlight::ledsValue.text(), "10");
}

// Stealth mode disables the automatic switch and the four levels, automatic brightness the levels
// alone. The joystick passes over disabled rows: with stealth mode on it goes from row 0 to 4, 5
// and then 8, as rows 1 to 3 and 6 and 7 are greyed.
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
        // Turns both light switches off again, so each case has just the ones it names.
        SetUp();
        set(c.lights);
        open(Menu_Backlight::page, &Menu_Backlight::list, 0);
        EXPECT_EQ(disabled(Menu_Backlight::autoLevel), c.autoLevel);
        for (const Engine::Widget* w : { &Menu_Backlight::display, &Menu_Backlight::knob, &Menu_Backlight::buttons,
                                         &Menu_Backlight::leds })
            EXPECT_EQ(disabled(*w), c.levels) << w->name();
        // One key at a time with a check after each, so a wrong jump is reported at the row where
        // it happens.
        for (int row : c.downs) {
            post(GuiEvents::Event_JoystickDown);
            EXPECT_EQ(selected(Menu_Backlight::list), row);
        }
    }
    // Switching stealth mode on from its row greys the others at once.
    SetUp();
    // The switch is turned by choosing its row while the page is shown, unlike the cases above,
    // which set it before opening. The rows must be greyed without entering the page again.
    choose(Menu_Backlight::page, Menu_Backlight::list, 0);
    EXPECT_TRUE(disabled(Menu_Backlight::display));
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(Menu_Backlight::list), 4);
}

// DateUpdate is on while this page is shown and goes off when a choice leads to another page. Row
// 2 stays on the page with an editor, so it remains on there.
TEST_F(SystemMenus, TimeAndDateRunsWhileShownAndOpensTheSettingPagesOrTheFormatEditor)
{
    const RowCase cases[] = {
        { 0, "Menu_Time_Set", { "DateUpdate=false" }, {} },
        { 1, "Menu_Timezone", { "DateUpdate=false" }, {} },
        { 2, "Menu_Time_Date", { "DateUpdate=true", "EditVariable_Local=98" }, { "Event_EditEnumShow" } },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        open(Menu_Time_Date::page, &Menu_Time_Date::list, c.row);
        // SetUp() put DateUpdate to 0, so a true here comes from entering the page.
        expect({ "DateUpdate=true", "JoystickControlsGui=true" }, "entered");
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
    }
    // The last case did not leave the page, so it is still the one shown and its label holds the
    // zone from SetUp().
    EXPECT_STREQ(Menu_Time_Date::zoneValue.text(), "Berlin");
}

// The clock has one hour label for each format, and just one of them is visible. With twelve hours
// the minute label also carries "am" or "pm", and the hour stands further left, at -46 instead of
// -22, to make room for it.
TEST_F(SystemMenus, TheClockShowsTwelveOrTwentyFourHoursAndMovesTheHourForTheSuffix)
{
    struct Case {
        Texts clock;
        const char* hour;
        int hourX;
        const char* minute;
    };
    const Case cases[] = {
        { { "ClockFormat=1", "DateHour=14", "DateMinute=5" }, "14:", -22, "05" },
        { { "ClockFormat=0", "DateHour12=2", "ClockAmPm=1", "DateMinute=5" }, "02:", -46, "05pm" },
        { { "ClockFormat=0", "DateHour12=12", "ClockAmPm=0", "DateMinute=59" }, "12:", -46, "59am" },
        { { "ClockFormat=1", "DateHour=0", "DateMinute=0" }, "00:", -22, "00" },
    };
    open(Menu_Time_Date::page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minute);
        set(c.clock);
        // The format is told from the expected position, which differs between the two, so the
        // table needs no column for it.
        const bool twelve = c.hourX == -46;
        const Engine::Label& shown = twelve ? Menu_Time_Date::hour12 : Menu_Time_Date::hour24;
        EXPECT_TRUE(shown.isVisibleInTree());
        EXPECT_FALSE((twelve ? Menu_Time_Date::hour24 : Menu_Time_Date::hour12).isVisibleInTree());
        // Hours and minutes are filled up to two digits: hour 2 shows as "02:" and minute 5 as
        // "05". Midnight is "00:" with 24 hours and "12:" with 12.
        EXPECT_STREQ(shown.text(), c.hour);
        EXPECT_EQ(shown.x(), c.hourX);
        EXPECT_STREQ(Menu_Time_Date::minute.text(), c.minute);
    }
    EXPECT_STREQ(Menu_Time_Date::date.text(), "05/11/2026");
    set({ "DateDay=29", "DateMonth=2", "DateYear=2031" });
    // The date is put together from the three numbers without asking the calendar, as 2031 has no
    // 29 February.
    EXPECT_STREQ(Menu_Time_Date::date.text(), "29/02/2031");
}

// DatePageSelection names the field: 5 is the minute, 4 the hour, 3 the year and 1 the day. Left
// lowers it and right raises it, stopping at both ends, so five lefts from the minute still end on
// the day. Down adds one to the field and up takes one off: down, down, up makes minute 30 into
// 31.
TEST_F(SystemMenus, TheSettingPageStepsTheSelectedFieldAndCommitsItOnTheWayToTheNext)
{
    using namespace GuiEvents;
    const KeysCase cases[] = {
        { "entered", {}, { "DatePageSelection=5", "DateMinute=30", "page=Menu_Time_Set" } },
        { "minute stepped, each step written", { Event_JoystickDown, Event_JoystickDown, Event_JoystickUp },
          { "DateMinute=31", "DateHour=14" } },
        { "hour stepped after the minute was committed", { Event_JoystickDown, Event_JoystickLeft, Event_JoystickDown },
          { "DatePageSelection=4", "DateMinute=31", "DateHour=15" } },
        { "no field left of the day", { Event_JoystickLeft, Event_JoystickLeft, Event_JoystickLeft, Event_JoystickLeft,
                                        Event_JoystickLeft, Event_JoystickUp },
          { "DatePageSelection=1", "DateDay=4", "DateMinute=30" } },
        { "no field right of the minute", { Event_JoystickRight, Event_JoystickDown }, { "DatePageSelection=5", "DateMinute=31" } },
        { "the year stepped", { Event_JoystickLeft, Event_JoystickLeft, Event_JoystickDown },
          { "DatePageSelection=3", "DateYear=2027", "DateMonth=11" } },
        { "set commits and goes back", { Event_JoystickLeft, Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "page=Menu_Time_Date", "DateHour=15", "DateMinute=30", "DateUpdate=true" } },
        { "the page key leaves", { Event_ButtonSoftPagePressed }, { "page=Home_QXW" } },
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Comes in through the row of the time menu, so that setting the time has that menu to go
        // back to. DateUpdate is true again in that case because the menu was entered anew.
        open(Menu_Time_Date::page, &Menu_Time_Date::list, 0);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        for (uint32_t key : c.keys)
            post(key);
        expect(c.after, "after the keys");
    }
    // At the limits the steps stop; a field that loses the focus uncommitted goes back.
    SetUp();
    set({ "DateMinute=59" });
    open(Menu_Time_Set::page);
    // The minute stops at 59. It does not start again at 0 and does not carry into the hour.
    post(GuiEvents::Event_JoystickDown);
    expect({ "DateMinute=59" }, "at the top");
    // Moving left commits the minute and selects the hour, which the next key takes from 14 to 15.
    post(GuiEvents::Event_JoystickLeft);
    post(GuiEvents::Event_JoystickDown);
    expect({ "DateHour=15" }, "stepped");
    // Touching another field takes the focus away without committing. The hour falls back from 15
    // to 14, whereas a move by joystick would have kept the step.
    tap(20, 200);
    expect({ "DatePageSelection=1", "DateHour=14", "DateDay=5" }, "the day touched");
    EXPECT_TRUE(Menu_Time_Set::dayField.hasFocus());
}

// One page holds two lists, first the regions and then the zones, and DateTimezoneSelection tells
// which is in use. Choosing a region writes the continent and leaves the country empty until a
// zone is chosen. Going back from the zones keeps the continent, going back from the regions
// writes nothing.
TEST_F(SystemMenus, TheTimeZonePageWritesTheRegionThenTheZoneOfItsLists)
{
    // Texts as the program behind the page would supply them. One zone has a slash of its own,
    // which must reach DateTimezoneCountry unchanged.
    const Texts lists = { "DateTimezoneContinentList.count=3", "DateTimezoneContinentList[0][0]=Africa",
                          "DateTimezoneContinentList[0][1]=America", "DateTimezoneContinentList[0][2]=Europe",
                          "DateTimezoneCountryList.count=3", "DateTimezoneCountryList[0][0]=Argentina/Buenos_Aires",
                          "DateTimezoneCountryList[0][1]=Bogota", "DateTimezoneCountryList[0][2]=Lima" };
    using namespace GuiEvents;
    const KeysCase cases[] = {
        { "entered", {}, { "DateTimezoneSelection=0", "page=Menu_Timezone" } },
        { "a region chosen", { Event_JoystickDown, Event_JoystickRight },
          { "DateTimezoneContinent=America", "DateTimezoneCountry=", "DateTimezoneSelection=1" } },
        { "a zone chosen", { Event_JoystickDown, Event_ButtonSoftLRPressed, Event_JoystickDown, Event_JoystickDown,
                             Event_SelectCurrentEvent },
          { "DateTimezoneContinent=America", "DateTimezoneCountry=Lima", "page=Menu_Time_Date" } },
        { "a zone with a second slash", { Event_ButtonSoftLRPressed, Event_ButtonSoftLRPressed },
          { "DateTimezoneContinent=Africa", "DateTimezoneCountry=Argentina/Buenos_Aires" } },
        { "back from the zones", { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed, Event_JoystickLeft },
          { "DateTimezoneSelection=0", "DateTimezoneContinent=Europe", "DateTimezoneCountry=", "page=Menu_Timezone" } },
        { "back from the regions", { Event_ButtonSoftLLPressed }, { "DateTimezoneContinent=", "page=Menu_Time_Date" } },
        { "the joystick stops at the last row", { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown,
                                                  Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "DateTimezoneContinent=Europe" } },
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(lists);
        open(Menu_Time_Date::page, &Menu_Time_Date::list, 1);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        // The list may still have the row of an earlier case selected, and the keys are counted
        // from the first row: one down is America, two are Europe.
        selectRow(0, Menu_Timezone::regions);
        for (uint32_t key : c.keys)
            post(key);
        expect(c.after, "after the keys");
        // Exactly one of the two lists is visible, also after the page was left.
        EXPECT_EQ(Menu_Timezone::zones.isVisibleInTree(), !Menu_Timezone::regions.isVisibleInTree());
    }
    // The rows follow the lists' counts and texts.
    set({ "DateTimezoneCountryList.count=2", "DateTimezoneCountryList[0][1]=Caracas" });
    // Looks at the row's own flag and not at its visibility in the tree. The region list is hidden
    // as a whole after the last case, yet its rows must still match its count.
    EXPECT_FALSE(Menu_Timezone::zones.row(2)->hasFlag(Engine::Object::Visible));
    EXPECT_TRUE(Menu_Timezone::zones.row(1)->hasFlag(Engine::Object::Visible));
    EXPECT_STREQ(static_cast<Engine::Label*>(Menu_Timezone::zones.row(1)->child(0))->text(), "Caracas");
    EXPECT_FALSE(Menu_Timezone::regions.row(3)->hasFlag(Engine::Object::Visible));
}

// The power row needs an adapter, and the device row needs both an adapter and power. One joystick
// down therefore reaches row 1, stays on row 0 or finds no row to use.
TEST_F(SystemMenus, BluetoothRowsAreGreyedWithoutAnAdapterOrPowerAndSwitchOrOpenTheList)
{
    struct Case {
        Texts state;
        bool powerOff, listOff;   // disabled
        int first;                // the selected row after the joystick, -1 none
    };
    const Case cases[] = {
        { { "BluetoothAdapterAvailable=1", "BluetoothPower=1" }, false, false, 1 },
        { { "BluetoothAdapterAvailable=1", "BluetoothPower=0" }, false, true, 0 },
        { { "BluetoothAdapterAvailable=0", "BluetoothPower=1" }, true, true, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.back());
        SetUp();
        set(c.state);
        open(Menu_Bluetooth::page);
        EXPECT_EQ(disabled(Menu_Bluetooth::power), c.powerOff);
        EXPECT_EQ(disabled(Menu_Bluetooth::devices), c.listOff);
        post(GuiEvents::Event_JoystickDown);
        const int row = selected(Menu_Bluetooth::list);
        // With both rows greyed the list may keep a selection or have none. Either way it counts
        // as -1, as there is no row to choose.
        EXPECT_EQ(row >= 0 && !disabled(*Menu_Bluetooth::list.row(row)) ? row : -1, c.first);
    }
    // Power toggles once per choice, by every way of choosing.
    SetUp();
    open(Menu_Bluetooth::page);
    for (uint32_t key : { GuiEvents::Event_ButtonSoftLRPressed, GuiEvents::Event_JoystickRight,
                          GuiEvents::Event_SelectCurrentEvent }) {
        // Read before each key, so the check holds whatever state the key before it left. A key
        // that chose twice would end on the old value and fail.
        const bool before = guiVariableText("BluetoothPower") == "true";
        post(key);
        expect({ std::string("BluetoothPower=") + (before ? "false" : "true") }, "chosen");
    }
}

// Discoverable is on for both Bluetooth pages and goes off when they are left, by back or by the
// page key. Scan is on for the device list alone and goes off on the way back to the first page.
TEST_F(SystemMenus, TheBluetoothPagesAreDiscoverableAndTheDeviceListSearchesWhileShown)
{
    using namespace GuiEvents;
    const KeysCase cases[] = {
        { "entered", {}, { "BluetoothDiscoverable=true", "BluetoothScan=false", "page=Menu_Bluetooth" } },
        { "device list opened", { Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "BluetoothDiscoverable=true", "BluetoothScan=true", "page=Menu_Bluetooth_Devices" } },
        { "back from the list", { Event_JoystickDown, Event_ButtonSoftLRPressed, Event_JoystickLeft },
          { "BluetoothDiscoverable=true", "BluetoothScan=false", "page=Menu_Bluetooth" } },
        { "the page key from the list", { Event_JoystickDown, Event_ButtonSoftLRPressed, Event_ButtonSoftPagePressed },
          { "BluetoothDiscoverable=false", "BluetoothScan=false", "page=Home_QXW" } },
        { "back", { Event_ButtonSoftLLPressed }, { "BluetoothDiscoverable=false", "page=Menu_Root" } },
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "BluetoothPower=1" });
        // Power was switched on just before. Without it the device row is greyed and the cases
        // that press down and select could not open the list.
        open(Menu_Bluetooth::page);
        for (uint32_t key : c.keys)
            post(key);
        expect(c.after, "after the keys");
    }
}

// The counts go up and then down again, so rows that were shown must also be hidden once the list
// shrinks from 8 to 2.
TEST_F(SystemMenus, TheDeviceListShowsTheManagersDevicesAtMostEight)
{
    for (int count : { 0, 3, 8, 2 }) {
        SCOPED_TRACE(count);
        set({ "BluetoothDeviceList.count=" + std::to_string(count), "BluetoothDeviceList[1][0]=Headset",
              "BluetoothDeviceList[1][1]=" });
        int shown = 0;
        // Adds up the visible flags over all rows the list has, as hidden ones stay in it.
        for (int row = 0; row < Menu_Bluetooth_Devices::list.rowCount(); ++row)
            shown += Menu_Bluetooth_Devices::list.row(row)->hasFlag(Engine::Object::Visible);
        EXPECT_EQ(shown, count);
    }
    // The names are entries [1][0], [1][1] and so on: the second index is the row. The last count
    // was 2, so both rows read here are in use.
    EXPECT_STREQ(static_cast<Engine::Label*>(Menu_Bluetooth_Devices::list.row(0)->child(0))->text(), "Headset");
    EXPECT_STREQ(static_cast<Engine::Label*>(Menu_Bluetooth_Devices::list.row(1)->child(0))->text(), "")
        << "a device without a name keeps its row";
    // The joystick does not move the highlight, nor does anything choose a device.
    open(Menu_Bluetooth_Devices::page);
    const int row = selected(Menu_Bluetooth_Devices::list);
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_SelectCurrentEvent);
    // The check compares with the row selected on entering and not with a fixed number, as the
    // point is that neither key moves it.
    EXPECT_EQ(selected(Menu_Bluetooth_Devices::list), row);
    EXPECT_EQ(active(), "Menu_Bluetooth_Devices");
}

// The two groups of radio rows depend on different things. The type row needs RadioState=6 in
// these cases, and the address rows come with ModemType=1 even when the state is 0.
TEST_F(SystemMenus, SystemInformationShowsTheRadioRowsOfItsModuleAndTheSoftwareDate)
{
    struct Case {
        Texts radio;
        bool type, macs;   // shown
        const char* commit;
        const char* date;
    };
    const Case cases[] = {
        { { "ModemType=1", "RadioState=6" }, true, true, "--2026-11-05 14:30 fix the clock", "2026-11-05" },
        { { "ModemType=2", "RadioState=6" }, true, false, "2025-01-31", "2025-01-31" },
        { { "ModemType=0", "RadioState=0" }, false, false, "a commit without a date", "" },
        { { "ModemType=1", "RadioState=0" }, false, true, "", "" },
    };
    open(Menu_System_Info::page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commit);
        set(c.radio);
        set({ std::string("ProductLastCommit=") + c.commit });
        EXPECT_EQ(Menu_System_Info::radioTypeValue.isVisibleInTree(), c.type);
        EXPECT_EQ(Menu_System_Info::radioMac.isVisibleInTree(), c.macs);
        EXPECT_EQ(Menu_System_Info::masterMac.isVisibleInTree(), c.macs);
        // Just the date is taken from the commit text: "--2026-11-05 14:30 fix the clock" gives
        // "2026-11-05". A text without a date or an empty one leaves the label empty.
        EXPECT_STREQ(Menu_System_Info::dateValue.text(), c.date);
    }
    set({ "ModemType=3", "RadioState=6", "RadioRegion=18", "ProductSerial=JQ6-004217" });
    EXPECT_STREQ(Menu_System_Info::radioTypeValue.text(), "WM-HALO");
    EXPECT_STREQ(Menu_System_Info::radioRegionValue.text(), "USA");
    EXPECT_STREQ(Menu_System_Info::serialValue.text(), "JQ6-004217");
    // Without the Telx rows the joystick stops at the last shown row.
    for (int i = 0; i < 8; ++i)
        post(GuiEvents::Event_JoystickDown);
    // Eight downs are more than the rows that are shown, so the selection has stopped at the end.
    // It is the row that the next key opens.
    EXPECT_EQ(selected(Menu_System_Info::list), 6);
    // "Regulatory" opens the statement, which goes back where it came from.
    post(GuiEvents::Event_JoystickRight);
    EXPECT_EQ(active(), "Menu_FCC");
    expect({ "JoystickControlsGui=true" }, "the statement");
    tap(20, 375);
    EXPECT_EQ(active(), "Menu_System_Info");
}

// The export row needs a stick and acts at once. Clearing first shows message 10, and just a
// confirmation after that writes RemoveLogFiles. After the table the stick is put in and pulled
// out while the page is shown.
TEST_F(SystemMenus, LogFilesAreExportedWithAStickAndClearedOnlyWhenConfirmed)
{
    using namespace GuiEvents;
    struct Case {
        const char* name;
        const char* usb;
        std::vector<uint32_t> keys;
        Texts after;
    };
    const Case cases[] = {
        { "export", "1", { Event_ButtonSoftLRPressed }, { "ExportLogFiles=true", "MessageShow=0", "RemoveLogFiles=0" } },
        { "clear asked", "1", { Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "ExportLogFiles=false", "MessageShow=10", "RemoveLogFiles=0" } },
        { "clear confirmed", "1", { Event_JoystickDown, Event_ButtonSoftLRPressed, Event_EditConfirmed },
          { "MessageShow=10", "RemoveLogFiles=3" } },
        { "no stick: the clear row only", "0", { Event_JoystickUp, Event_ButtonSoftLRPressed },
          { "ExportLogFiles=false", "MessageShow=10" } },
        { "a stick mounts", "0", { Event_JoystickUp }, { "ExportLogFiles=false" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ std::string("UsbState=") + c.usb });
        open(Menu_Logfiles::page);
        // Without a stick row 0 is greyed, so the selection is left where entering the page put
        // it. The joystick up in those cases must not reach the export row.
        if (*c.usb == '1')
            selectRow(0, Menu_Logfiles::list);
        for (uint32_t key : c.keys)
            post(key);
        expect(c.after, "after the keys");
        EXPECT_EQ(disabled(Menu_Logfiles::exportLogs), *c.usb != '1');
    }
    // The row takes the stick at once.
    set({ "UsbState=1" });
    EXPECT_FALSE(disabled(Menu_Logfiles::exportLogs));
    // The page was entered without a stick and stood on the clear row. Now that the export row is
    // enabled, up can reach it.
    post(GuiEvents::Event_JoystickUp);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    expect({ "ExportLogFiles=true" }, "the stick mounted");

    // The stick pulled under the highlight: it stays on the greyed row, whose Select does
    // nothing, rather than moving onto "Clear Logfiles"; the stick back, it exports again.
    set({ "ExportLogFiles=0", "UsbState=0" });
    EXPECT_TRUE(disabled(Menu_Logfiles::exportLogs));
    EXPECT_EQ(selected(Menu_Logfiles::list), 0);
    EXPECT_EQ(Menu_Logfiles::exportLogs.currentBackground(), 0xff0060acu) << "the kept selection shown";
    // The other row has no highlight, so there are not two rows that look selected.
    EXPECT_EQ(Menu_Logfiles::clearLogs.highlight(), 0u);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    // A touch inside the greyed export row, which must do as little as the key before it.
    // MessageShow=0 also shows that neither of them reached the clear row.
    tap(120, 34 + 30);
    expect({ "ExportLogFiles=false", "MessageShow=0" }, "the stick pulled");
    set({ "UsbState=1" });
    // No joystick key comes before it: the selection was kept on the export row, so select works
    // again as soon as the stick is back.
    post(GuiEvents::Event_ButtonSoftLRPressed);
    expect({ "ExportLogFiles=true", "MessageShow=0" }, "the stick back");
}

} // namespace
