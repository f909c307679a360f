// The update menus and the frequency analyzer as the generated model builds them, driven through the
// GUI manager on the faked clock: which rows and keys are greyed, what choosing writes for the
// programs behind the pages, when a page cannot be left, and the analyzer's two orders.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Label.h"

namespace {

using namespace GuiEvents;

// Puts the update pages and the frequency analyzer through key presses and checks the page,
// variables and posted events that result. The GUI is built once for the suite, so pages, lists
// and variables are shared by the tests. SetUp therefore writes a known starting value into each
// variable of its list, and tests with case tables call it again for every case, because the
// framework runs it only once per test. The usual order is SetUp, the case's own variables, open,
// then keys; a few tests set variables after opening to see the page follow a change.
class UpdateMenus : public HomePageFixture {
protected:
    // Runs once before the first test of the suite. Event_EditErrorShow is the one event the tests
    // below expect to find in posted->take().
    static void SetUpTestSuite() { build({ Event_EditErrorShow }); }
    void SetUp() override
    {
        // The base fixture goes first so that the values below have the last word. Lists are
        // addressed column first, then row: VLinkDeviceList[3][1] is the name of the second
        // device, columns 2 and 5 hold its serial number and version. The matching ListSize
        // variables are set separately from the .count entries, so a case that empties a list
        // through its file keys sets both.
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0", "UsbState=1",
              "VLinkDeviceListSize=2", "PrepareUsbMedium=0", "HostUpdateStart=0", "UpdateConfirmation=0",
              "HostUpdateFileState=0", "HostUpdateFileName=", "HostUpdateFileList.count=2",
              "HostUpdateFileList[0][0]=system-2.15.0.swu", "HostUpdateFileList[0][1]=system.2.14.9.beta.swu",
              "HostUpdateFileListSize=2", "VLinkDeviceList.count=2", "VLinkDeviceList[3][0]=Motor F",
              "VLinkDeviceList[2][0]=10234", "VLinkDeviceList[5][0]=3.1.0", "VLinkDeviceList[3][1]=Motor I",
              "VLinkDeviceList[2][1]=10871", "VLinkDeviceList[5][1]=3.0.2", "FirmwareLoaderFileList.count=2",
              "FirmwareLoaderFileListSize=2", "FirmwareLoaderFileList[0][0]=motor-3.2.0.bin",
              "FirmwareLoaderFileList[0][1]=motor.3.1.9.bin", "VLinkUpdateFileName=", "VLinkUpdateDeviceName=",
              "VLinkUpdateDeviceSerial=0", "VLinkUpdateDeviceVersion=", "VLinkUpdateState=0", "VLinkUpdateStart=0",
              "VLinkUpdateProgress=0", "VLinkUpdateShowVersion=0", "VLinkDeviceSelected=0", "FirmwareLoaderState=0",
              "FirmwareLoaderProgress=0", "PerformRadioRssiScan=0", "RadioChannel=0" });
    }
    // Opens a page over the update menu, as the system menu's road would.
    static void open(Engine::Page& page)
    {
        // Going through another page first makes the tested page be entered anew even if the
        // previous case ended on it. Clearing the history drops the pages of earlier cases, so the
        // way back from the tested page leads to Menu_Update.
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        manager().navigateTo(&Menu_Update::page);
        cycles();
        // Menu_Update is already shown at this point; navigating to it again is left out when it
        // is the page under test.
        if (&page != &Menu_Update::page) {
            manager().navigateTo(&page);
            cycles();
        }
        // Empties the record of posted events, so a later take() returns only what the keys of the
        // case caused, not what opening the pages did.
        posted->take();
    }
    static void keys(const std::vector<uint32_t>& events)
    {
        for (uint32_t e : events)
            post(e);
    }
    // Variables set, keys pressed, and the page and variables after them.
    struct Case {
        const char* name;
        // Set before the page is opened, so the page already meets these values when it is
        // entered.
        Texts given;
        std::vector<uint32_t> keys;
        const char* page;
        // Compared as text after the last key. Switches are given as 0 or 1 but read back as
        // words: "HostUpdateStart=0" goes in and "HostUpdateStart=false" is expected.
        Texts after;
    };
    // Each case starts from SetUp again, so the order of cases does not matter. The last case's
    // page and variables stay as they are afterwards, and code following a call to run() starts
    // from them.
    void run(Engine::Page& page, const Case* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            SetUp();
            set(c.given);
            open(page);
            keys(c.keys);
            EXPECT_EQ(active(), c.page);
            expect(c.after, "after the keys");
        }
    }
};

TEST_F(UpdateMenus, UpdateRowsOpenTheirPagesOrPrepareTheStickAndGreyWithoutDevicesOrStick)
{
    // The menu has three rows: firmware, devices, prepare the stick. An empty device list greys
    // the second and a missing stick the third, so two steps down then stay on the first. With
    // UsbState=2 only the third is greyed, and the same two steps end on the devices row.
    const Case cases[] = {
        { "firmware", {}, { Event_ButtonSoftLRPressed }, "Menu_Update_List", {} },
        { "devices", {}, { Event_JoystickDown, Event_ButtonSoftLRPressed }, "Menu_Update_VLink", {} },
        { "prepare the stick", {}, { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed }, "Menu_Update",
          { "PrepareUsbMedium=true", "EditVariable_Local=47", "JoystickControlsGui=true" } },
        // Disabled rows are skipped: the joystick stays on the first one, so select opens the file list.
        { "no device, no stick", { "VLinkDeviceListSize=0", "UsbState=0" },
          { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed }, "Menu_Update_List",
          { "PrepareUsbMedium=false" } },
        { "stick mount failed", { "UsbState=2" }, { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed },
          "Menu_Update_VLink", { "PrepareUsbMedium=false" } },
        { "page key", {}, { Event_ButtonSoftPagePressed }, "Home_QXW", {} },
    };
    run(Menu_Update::page, cases, std::size(cases));
}

TEST_F(UpdateMenus, UpdateListWritesTheChosenFileOrOffersNothingWithoutFiles)
{
    // Joystick right acts like the select key. The variable receives the whole file name with its
    // extension, although the row shows it shortened. With no files both keys must leave the page
    // and the name untouched.
    const Case cases[] = {
        { "first file", {}, { Event_ButtonSoftLRPressed }, "Menu_Update_FirmwareInfo",
          { "HostUpdateFileName=system-2.15.0.swu" } },
        { "second file, full name", {}, { Event_JoystickDown, Event_JoystickRight }, "Menu_Update_FirmwareInfo",
          { "HostUpdateFileName=system.2.14.9.beta.swu" } },
        { "no file", { "HostUpdateFileListSize=0", "HostUpdateFileList.count=0" },
          { Event_ButtonSoftLRPressed, Event_JoystickRight }, "Menu_Update_List", { "HostUpdateFileName=" } },
        { "back", {}, { Event_JoystickLeft }, "Menu_Update", {} },
    };
    run(Menu_Update_List::page, cases, std::size(cases));
    // The banner and the grey key follow the count (as the page shows when it is shown); the rows
    // drop the last extension only.
    set({ "HostUpdateFileListSize=0" });
    // The last case ended on Menu_Update, so this page is not the active one and has to be told to
    // take over the new count before its objects are checked.
    Menu_Update_List::page.bringUpToDate();
    EXPECT_TRUE(Menu_Update_List::noFile.hasFlag(Engine::Object::Visible));
    EXPECT_TRUE(disabled(Menu_Update_List::action));
    set({ "HostUpdateFileListSize=1" });
    Menu_Update_List::page.bringUpToDate();
    EXPECT_FALSE(Menu_Update_List::noFile.hasFlag(Engine::Object::Visible));
    EXPECT_FALSE(disabled(Menu_Update_List::action));
    // Re-entering selects the first row whatever was chosen before.
    open(Menu_Update_List::page);
    post(Event_JoystickDown);
    open(Menu_Update_List::page);
    EXPECT_EQ(selected(Menu_Update_List::list), 0);
}

TEST_F(UpdateMenus, FirmwareInfoConfirmsBeforeTheUpdateAndLocksThePageWhileItRuns)
{
    // Has its own case type because the events posted by the keys are checked here too, and the
    // page is the same in every case.
    struct StartCase {
        const char* name;
        int state;
        std::vector<uint32_t> keys;
        Texts after;
        Texts events;
    };
    // State 2 is the valid file, and only there does the key ask. The first press sets
    // UpdateConfirmation and leaves HostUpdateStart false; the start follows only from
    // Event_EditConfirmed, while Event_EditCanceled clears the question without starting. In
    // states 4 and 1 the keys change nothing and post nothing.
    const StartCase cases[] = {
        { "valid, asked", 2, { Event_ButtonSoftLRPressed }, { "UpdateConfirmation=true", "HostUpdateStart=false" },
          { "Event_EditErrorShow" } },
        { "valid, joystick", 2, { Event_JoystickRight }, { "UpdateConfirmation=true" }, { "Event_EditErrorShow" } },
        { "confirmed", 2, { Event_ButtonSoftLRPressed, Event_EditConfirmed },
          { "UpdateConfirmation=false", "HostUpdateStart=true" }, { "Event_EditErrorShow" } },
        { "cancelled", 2, { Event_ButtonSoftLRPressed, Event_EditCanceled },
          { "UpdateConfirmation=false", "HostUpdateStart=false" }, { "Event_EditErrorShow" } },
        { "corrupt file", 4, { Event_ButtonSoftLRPressed, Event_JoystickRight }, { "UpdateConfirmation=false" }, {} },
        { "still checking", 1, { Event_ButtonSoftLRPressed }, { "UpdateConfirmation=false" }, {} },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "HostUpdateFileState=" + std::to_string(c.state), "HostUpdateFileName=system.2.15.0.swu" });
        open(Menu_Update_FirmwareInfo::page);
        keys(c.keys);
        EXPECT_EQ(active(), "Menu_Update_FirmwareInfo");
        expect(c.after, "after the keys");
        // The whole list is compared, so a second question or an unexpected one fails as well.
        // Confirming or cancelling adds no further event.
        EXPECT_EQ(posted->take(), c.events);
    }
    // These two checks rely on the last case above, which leaves the page open with state 1 and
    // this file name. A case added at the end of the table changes what they read.
    EXPECT_STREQ(Menu_Update_FirmwareInfo::fileName.text(), "system.2.15.0");
    EXPECT_STREQ(Menu_Update_FirmwareInfo::state.text(), "Checking File");

    // Every way out, during the update and after it.
    const std::vector<uint32_t> ways[] = { { Event_ButtonSoftLLPressed }, { uint32_t(Engine::Event_SwipeRight) }, { Event_JoystickLeft },
                                           { Event_ButtonSoftUser2Pressed }, { Event_ButtonSoftPagePressed } };
    // Five ways out, each tried with the update running and ended, give ten runs. The file state
    // is valid in all of them, so HostUpdateStart alone decides whether the page can be left.
    for (const auto& way : ways) {
        for (bool running : { true, false }) {
            SCOPED_TRACE(std::to_string(way[0]) + (running ? " running" : " ended"));
            SetUp();
            set({ "HostUpdateFileState=2", std::string("HostUpdateStart=") + (running ? "1" : "0") });
            open(Menu_Update_FirmwareInfo::page);
            set({ "JoystickControlsGui=1" });
            keys(way);
            // The page key goes to the home page; the other four go back to the menu that open()
            // put beneath this page.
            const char* left = way[0] == Event_ButtonSoftPagePressed ? "Home_QXW" : "Menu_Update";
            EXPECT_EQ(active(), running ? "Menu_Update_FirmwareInfo" : left);
        }
    }
}

TEST_F(UpdateMenus, FirmwareInfoShowsTheFileWithoutItsLastExtension)
{
    // The name is cut at its last dot: "a.b.c" loses ".c" and keeps "a.b". A name without a dot is
    // shown as empty text, not in full.
    const std::pair<const char*, const char*> names[] = {
        { "system-2.15.0.swu", "system-2.15.0" }, { "a.b.c", "a.b" }, { "nodot", "" }, { "", "" } };
    open(Menu_Update_FirmwareInfo::page);
    // The page stays open throughout, so the label has to follow each change of the variable
    // without the page being entered again.
    for (const auto& [name, shown] : names) {
        set({ std::string("HostUpdateFileName=") + name });
        EXPECT_STREQ(Menu_Update_FirmwareInfo::fileName.text(), shown) << name;
    }
    set({ "HostUpdateFileState=5" });
    EXPECT_STREQ(Menu_Update_FirmwareInfo::state.text(), "File Not Compatible");
}

TEST_F(UpdateMenus, BusDeviceUpdateChoosesADeviceThenAFile)
{
    // Devices and files are two lists on one page, with VLinkDeviceSelected telling which is in
    // use. Choosing a device copies its name, serial number and version and stays on the page;
    // choosing a file then opens the info page. In the second case the first step down picks
    // device row 1 and the later one file row 1, hence FirmwareLoaderFileListIndex=1. Back from
    // the files returns to the devices, and only back from the devices leaves.
    const Case cases[] = {
        { "first device", {}, { Event_ButtonSoftLRPressed }, "Menu_Update_VLink",
          { "VLinkDeviceSelected=true", "VLinkUpdateDeviceName=Motor F", "VLinkUpdateDeviceSerial=10234",
            "VLinkUpdateDeviceVersion=3.1.0", "VLinkUpdateFileName=" } },
        { "second device, then the second file", {},
          { Event_JoystickDown, Event_JoystickRight, Event_JoystickDown, Event_ButtonSoftLRPressed },
          "Menu_Update_VLinkInfo",
          { "VLinkUpdateDeviceName=Motor I", "VLinkUpdateDeviceSerial=10871", "VLinkUpdateFileName=motor.3.1.9.bin",
            "FirmwareLoaderFileListIndex=1" } },
        { "no stick", { "UsbState=0" }, { Event_ButtonSoftLRPressed, Event_JoystickRight }, "Menu_Update_VLink",
          { "VLinkDeviceSelected=false", "VLinkUpdateDeviceName=" } },
        { "no file", { "FirmwareLoaderFileListSize=0", "FirmwareLoaderFileList.count=0" },
          { Event_ButtonSoftLRPressed, Event_ButtonSoftLRPressed }, "Menu_Update_VLink",
          { "VLinkDeviceSelected=true", "VLinkUpdateFileName=" } },
        { "back from the files", {}, { Event_ButtonSoftLRPressed, Event_ButtonSoftLLPressed }, "Menu_Update_VLink",
          { "VLinkDeviceSelected=false" } },
        { "back from the devices", {}, { uint32_t(Engine::Event_SwipeRight) }, "Menu_Update", {} },
        { "view switched", {}, { Event_ButtonSoftLMPressed }, "Menu_Update_VLink", { "VLinkUpdateShowVersion=true" } },
        { "page key", {}, { Event_ButtonSoftPagePressed }, "Home_QXW", {} },
    };
    run(Menu_Update_VLink::page, cases, std::size(cases));
}

TEST_F(UpdateMenus, BusDeviceUpdateFollowsTheStickTheBusAndTheFiles)
{
    open(Menu_Update_VLink::page);
    // Chooses the first device, which brings up the file list that the following steps need.
    post(Event_ButtonSoftLRPressed);
    ASSERT_TRUE(Menu_Update_VLink::files.hasFlag(Engine::Object::Visible));
    EXPECT_FALSE(Menu_Update_VLink::devices.hasFlag(Engine::Object::Visible));
    // The view label names the view it switches to.
    EXPECT_STREQ(Menu_Update_VLink::view.text(), "Version");
    // SetUp starts with VLinkUpdateShowVersion=0, so the label offers the version first, and the
    // serial number once the version is shown.
    post(Event_ButtonSoftLMPressed);
    EXPECT_STREQ(Menu_Update_VLink::view.text(), "Serial");
    // No files: the banner shows, select is grey.
    set({ "FirmwareLoaderFileListSize=0" });
    // The count changes while the file list is open, so the banner and the grey key must react
    // without the page being entered again.
    EXPECT_TRUE(Menu_Update_VLink::noFile.hasFlag(Engine::Object::Visible));
    EXPECT_TRUE(disabled(Menu_Update_VLink::action));
    // The stick pulled: back to the device list, greyed, with its banner.
    set({ "FirmwareLoaderFileListSize=2", "UsbState=0" });
    // Losing the stick undoes the choice of a device but does not leave the page.
    EXPECT_EQ(active(), "Menu_Update_VLink");
    expect({ "VLinkDeviceSelected=false" }, "stick pulled");
    EXPECT_TRUE(Menu_Update_VLink::noStick.hasFlag(Engine::Object::Visible));
    // The file count was put back to 2 together with pulling the stick, so only the stick's banner
    // may remain.
    EXPECT_FALSE(Menu_Update_VLink::noFile.hasFlag(Engine::Object::Visible));
    EXPECT_TRUE(disabled(Menu_Update_VLink::action));
    // The last device gone: the page is left.
    set({ "VLinkDeviceListSize=0" });
    // Without devices there is nothing left to choose, and the page closes by itself, with no key
    // pressed.
    EXPECT_EQ(active(), "Menu_Update");
}

TEST_F(UpdateMenus, BusDeviceInfoStartsAValidFileOnlyAndEveryWayOutClearsTheChoice)
{
    struct StateCase {
        int state;
        const char* text;
        uint32_t colour;
        bool starts;
    };
    // Green stands for valid or successful, white for work going on, red for failures and for no
    // file. Colour does not decide whether the key works: state 10 is as green as state 2, yet
    // only state 2 starts.
    const StateCase states[] = {
        { 2, "Valid File", 0xff80ff80, true },      { 10, "Success", 0xff80ff80, false },
        { 1, "Checking File", 0xffffffff, false },  { 13, "In Progress", 0xffffffff, false },
        { 0, "No File Selected", 0xffff8080, false }, { 5, "File Not Compatible", 0xffff8080, false },
        { 12, "Device Not Found", 0xffff8080, false },
    };
    for (const StateCase& c : states) {
        SCOPED_TRACE(c.text);
        SetUp();
        // The state is set with the page already open, so text and colour are checked as reactions
        // to a change.
        open(Menu_Update_VLinkInfo::page);
        set({ "VLinkUpdateState=" + std::to_string(c.state), "VLinkUpdateProgress=50" });
        EXPECT_STREQ(Menu_Update_VLinkInfo::state.text(), c.text);
        EXPECT_EQ(Menu_Update_VLinkInfo::state.currentForeground(), c.colour);
        post(Event_ButtonSoftLRPressed);
        // Progress is preset to 50 to make the reset visible: a start puts it back to 0, while a
        // refused key leaves 50. Unlike the firmware page, one press starts the update without a
        // confirmation.
        expect({ std::string("VLinkUpdateStart=") + (c.starts ? "true" : "false"),
                 std::string("VLinkUpdateProgress=") + (c.starts ? "0" : "50") }, "update key");
        EXPECT_EQ(posted->take(), c.starts ? Texts { "Event_EditErrorShow" } : Texts {});
    }
    // Back leads to Menu_Update and not to the device page, because open() places this page
    // directly over the menu.
    const std::pair<uint32_t, const char*> ways[] = { { Event_ButtonSoftLLPressed, "Menu_Update" },
                                                      { Event_ButtonSoftPagePressed, "Home_QXW" } };
    for (const auto& [way, page] : ways) {
        SCOPED_TRACE(page);
        SetUp();
        open(Menu_Update_VLinkInfo::page);
        set({ "VLinkUpdateDeviceName=Motor F", "VLinkUpdateDeviceSerial=10234", "VLinkUpdateFileName=m.bin",
              "VLinkUpdateState=4", "VLinkUpdateProgress=30", "VLinkDeviceListIndex=1" });
        EXPECT_STREQ(Menu_Update_VLinkInfo::deviceSerial.text(), "10234");
        post(way);
        EXPECT_EQ(active(), page);
        // Everything chosen or reported is preset to something other than empty or zero, so each
        // of these values proves that leaving cleared it.
        expect({ "VLinkUpdateDeviceName=", "VLinkUpdateDeviceSerial=0", "VLinkUpdateFileName=", "VLinkUpdateState=0",
                 "VLinkUpdateProgress=0", "VLinkDeviceListIndex=0" }, "left");
    }
}

TEST_F(UpdateMenus, ModemUpdateIsLockedWhileItRunsAndEndsGreenOrRed)
{
    struct StateCase {
        int state;
        const char* text;
        bool percent;
        uint32_t colour;
        bool leaves;
    };
    // Only state 13 locks the page. State 0 shows the same text, percentage and white frame but
    // can be left, so what is displayed does not tell whether the page is locked.
    const StateCase states[] = {
        { 13, "Updating…", true, 0xffffffff, false },
        { 10, "Update Finished", false, 0xff80ff80, true },
        { 11, "Update Failed", false, 0xffff8080, true },
        { 0, "Updating…", true, 0xffffffff, true },
    };
    for (const StateCase& c : states) {
        SCOPED_TRACE(c.text);
        // Every state is tried with all three ways out, twelve runs in all, each from a fresh
        // SetUp because a successful exit changes the page and VLinkUpdateState.
        for (uint32_t way : std::vector<uint32_t> { Event_ButtonSoftLLPressed, Event_ButtonSoftPagePressed, uint32_t(Engine::Event_SwipeRight) }) {
            SetUp();
            open(Menu_Update_Modem::page);
            set({ "FirmwareLoaderState=" + std::to_string(c.state), "FirmwareLoaderProgress=100",
                  "VLinkUpdateFileName=telx4-app.1.22.module", "VLinkUpdateState=2" });
            EXPECT_STREQ(Menu_Update_Modem::state.text(), c.text);
            EXPECT_EQ(Menu_Update_Modem::percent.hasFlag(Engine::Object::Visible), c.percent);
            // The text is kept up to date even in the states that hide the label.
            EXPECT_STREQ(Menu_Update_Modem::percent.text(), "100%");
            EXPECT_EQ(Menu_Update_Modem::progressFrame.currentBackground(), c.colour);
            EXPECT_STREQ(Menu_Update_Modem::fileName.text(), "telx4-app.1.22");
            post(way);
            const char* left = way == Event_ButtonSoftPagePressed ? "Home_QXW" : "Menu_Update";
            EXPECT_EQ(active(), c.leaves ? left : "Menu_Update_Modem");
            // State 2 is preset as a marker: leaving clears it to 0, and a refused exit must not
            // touch it.
            expect({ std::string("VLinkUpdateState=") + (c.leaves ? "0" : "2") }, "after the key");
        }
    }
}

TEST_F(UpdateMenus, FrequencyAnalyzerScansWhileShownSortsAndSetsTheChosenChannel)
{
    // From the frequency order shown after start-up: the joystick's rows in that order.
    const Case cases[] = {
        { "first row", {}, { Event_ButtonSoftLRPressed }, "Home_QXW",
          { "RadioChannel=0", "PerformRadioRssiScan=false" } },
        { "third row is channel 8", {}, { Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          "Home_QXW", { "RadioChannel=8" } },
        { "header never selected", {}, { Event_JoystickUp, Event_JoystickUp, Event_ButtonSoftLRPressed }, "Home_QXW",
          { "RadioChannel=0" } },
        { "sorted: fourth row is channel 3", {},
          { Event_ButtonSoftLMPressed, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed },
          "Home_QXW", { "RadioChannel=3" } },
        { "sorted twice", {},
          { Event_ButtonSoftLMPressed, Event_ButtonSoftLMPressed, Event_JoystickDown, Event_JoystickDown,
            Event_ButtonSoftLRPressed },
          "Home_QXW", { "RadioChannel=8" } },
        { "back", {}, { Event_ButtonSoftLLPressed }, "Menu_Update", { "PerformRadioRssiScan=false", "RadioChannel=0" } },
        { "still shown", {}, { Event_JoystickDown }, "Menu_Frequency_Analyzer", { "PerformRadioRssiScan=true" } },
    };
    // run() is not used here because the starting row has to be selected between opening the page
    // and pressing the keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FrequencyAnalyzerPrivateFlag is not in SetUp's list, so it is set to 0 separately for
        // each case; a case that ended sorted by channel must not pass its order on to the next.
        SetUp();
        set({ "FrequencyAnalyzerPrivateFlag=0" });
        open(Menu_Frequency_Analyzer::page);
        // Gives every case the same first row to count from. In frequency order two steps down
        // reach channel 8; sorted by channel, three steps reach channel 3. Stepping up from here
        // must not reach the header.
        selectRow(1, Menu_Frequency_Analyzer::byFrequency);
        keys(c.keys);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "after the keys");
    }
    // Joystick down on the last row stays there.
    SetUp();
    set({ "FrequencyAnalyzerPrivateFlag=0" });
    open(Menu_Frequency_Analyzer::page);
    // Sixteen steps are more than the list needs to reach row 14, so the surplus ones show that
    // the selection neither wraps round nor runs past the end.
    keys(std::vector<uint32_t>(16, Event_JoystickDown));
    EXPECT_EQ(selected(Menu_Frequency_Analyzer::byFrequency), 14);
    EXPECT_TRUE(Menu_Frequency_Analyzer::byFrequency.hasFlag(Engine::Object::Visible));
    // The two orders are separate lists on the page, and the sort key swaps which of them is
    // visible.
    post(Event_ButtonSoftLMPressed);
    EXPECT_TRUE(Menu_Frequency_Analyzer::byChannel.hasFlag(Engine::Object::Visible));
    EXPECT_FALSE(Menu_Frequency_Analyzer::byFrequency.hasFlag(Engine::Object::Visible));
    set({ "FrequencyAnalyzerPrivateFlag=0" });
}

} // namespace
