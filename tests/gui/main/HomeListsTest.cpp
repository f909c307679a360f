// The list pages of the home screens as the generated model builds them, driven through the GUI
// manager on the engine's faked clock: the behaviour every list page shares (ways back, the page
// key, the joystick at both ends, disabled rows, taps) and each page's own rows.

#include "HomePageFixture.h"
#include "TestRoot.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

// Common ground for the list pages: it puts the model into a known state, opens the lens page over
// another page and supplies helpers that use the lens list unless a test names a different one.
// The tests post events or taps and then read the model's variables, the active page and the
// events the model posted in turn.
class HomeLists : public HomePageFixture {
protected:
    // Runs once per suite, also for the derived calibration fixture, which inherits it.
    static void SetUpTestSuite()
    {
        // The events that the tests expect back from posted->take() are among these.
        build({ GuiEvents::Event_PopupSymbolShow, GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditOverlayFloatShow,
                GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_EditErrorShow });
    }
    // Sets the variables the rows depend on instead of trusting their last values, because the
    // generated pages are static objects that outlive a single test. Several tests call it again
    // inside their loops to give each case the same start.
    void SetUp() override
    {
        // The base part comes first, since the calls below already work on the model it prepares.
        HomePageFixture::SetUp();
        set({ "CamDiopterPresent=0", "CamTStopString=", "CamFocalLength=0", "GlobalUnitEnabled=1", "CamLensType=0",
              "UserButtonsActive=0", "LensFileFavouriteActive=0", "FileBrowserFavouriteListSize=0",
              "EditVariable_Local=0", "ManualTStop=0", "ManualFocalLength=0", "LensClearMvr=0",
              "FileBrowserFunction=0", "LensProgrammingPrepare=0" });
        set({ "RadioRegion=4", "ModemType=1", "RadioState=0", "RadioPower=0", "RadioChannel=5", "RadioChannelTemp=0" });
        // A page below that keeps its place in the history, so that going back has somewhere to go.
        open(Home_Lens::page);
    }

    // These two hide the base versions of the same name to add the lens list as the default. A
    // test of another page has to pass its own list, otherwise it would read or change the
    // selection of the lens page.
    static int selected(const Engine::List& list = Home_Lens::list) { return HomePageFixture::selected(list); }
    static void selectRow(int row, const Engine::List& list = Home_Lens::list) { HomePageFixture::selectRow(row, list); }
    // Opens a list page from the page below, as a navigation would.
    static void open(Engine::Page& page) { openOver(Debug::page, page); }
};

// Runs each way of leaving on three pages, since they are expected to behave alike. Going back
// ends on the page below, while the page key goes to the main page whatever lies in the history.
TEST_F(HomeLists, EveryWayBackLeavesThePageAndUserButtonTwoOnlyUnderItsCondition)
{
    struct Case {
        const char* name;
        Texts before;
        uint32_t event;   // 0: a tap on the back caption
        const char* page;
    };
    // Home_Lens in the last column means that the page stays open. It stands for whichever page
    // the outer loop is testing.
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
    for (Engine::Page* page : { &Home_Lens::page, &Home_Radio::page, &Home_Calibrate::page }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(page->name()) + ": " + c.name);
            // Brings back the user button and joystick values and the history that the case before
            // has changed.
            SetUp();
            set({ "JoystickControlsGui=0" });
            // Entering the page takes over the joystick, which the flag cleared just before makes
            // visible. The case's own values have to be set after this, because opening would
            // overwrite JoystickControlsGui=0 again.
            open(*page);
            expect({ "JoystickControlsGui=true" }, "entered");
            set(c.before);
            if (c.event)
                post(c.event);
            else
                tap(20, 375);
            // For the two cases that must not leave, the expected name is replaced by that of the
            // page under test, for example Home_Radio.
            EXPECT_EQ(active(), std::string(c.page) == "Home_Lens" ? page->name() : c.page);
        }
    }
}

// Rows are counted from 0 in the code but from 1 in the comments, so row 3 of a comment is index 2
// here. Lens type 3 enables the last row, index 8; with type 0 it is disabled and index 7 becomes
// the end.
TEST_F(HomeLists, TheJoystickStopsAtBothEndsAndSkipsADisabledRow)
{
    set({ "CamLensType=3" });
    selectRow(0);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(), 0) << "no wrap at the top";
    // Twelve steps are more than the nine rows need, so a list that wraps round would end
    // somewhere other than on the last row.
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
    // The selection is on index 7, so the enum editor must open for that row's variable.
    // LensClearMvr staying false shows that the disabled row below was not triggered.
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "LensClearMvr=false", "EditVariable_Local=76" }, "select on Global Unit");
    EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
}

TEST_F(HomeLists, ATapSelectsAndActivatesOneRow)
{
    // Row 2 (Lens Mapping) lies at 34 + 61 .. 34 + 122 with the list at its top.
    selectRow(0);
    // A row is 61 high and the list begins at 34, so index 1 covers 95 to 156 and the tap at 125
    // hits its middle. Index 0 was selected before, so the single tap has to move the selection
    // and activate the row as well.
    tap(100, 34 + 61 + 30);
    EXPECT_EQ(active(), "lens_file_programming_Lens_Programming_2_Select_Brand");
    expect({ "LensProgrammingPrepare=true", "LensClearMvr=false", "FileBrowserFunction=0" }, "only row 2 acted");
}

// The first row has two targets. Favourites open only when they are active and the list has at
// least one entry; an active but empty list leads to the browser.
TEST_F(HomeLists, LensFilesResetsTheBrowserAndOpensFavouritesOrTheBrowser)
{
    // The browser asks for a refresh on entry, after the reset's UnselectAll (3).
    struct Case {
        Texts favourites;
        const char* page;
        const char* function;
    };
    // The function value differs because the favourites page keeps the 3 of the reset, while the
    // browser page replaces it with its own 5 on entry.
    const Case cases[] = {
        { { "LensFileFavouriteActive=1", "FileBrowserFavouriteListSize=3" }, "home_lens_Favourite", "3" },
        { { "LensFileFavouriteActive=1", "FileBrowserFavouriteListSize=0" }, "home_lens_File_Browser_Select", "5" },
        { { "LensFileFavouriteActive=0", "FileBrowserFavouriteListSize=3" }, "home_lens_File_Browser_Select", "5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SetUp();
        set({ "LensFileMode=2", "FileBrowserFunction=0", "FileBrowserSelectionVisible=1", "FileBrowserType=0" });
        set(c.favourites);
        selectRow(0);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_EQ(active(), c.page);
        expect({ "LensFileMode=0", std::string("FileBrowserFunction=") + c.function, "FileBrowserSelectionVisible=false",
                 "FileBrowserType=1" },
               "reset");
    }
    // The browser key opens the browser without the reset.
    SetUp();
    set({ "LensFileMode=2" });
    // The mode of 2 survives here, which tells this key apart from activating the first row, where
    // it becomes 0.
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_EQ(active(), "home_lens_File_Browser_Select");
    expect({ "LensFileMode=2" }, "browser key");
}

// Covers two things per case: which texts are shown and which rows can be used. A manual value of
// 0 means that none is set, and a dash is shown in its place.
TEST_F(HomeLists, LensRowsFollowTheirVariables)
{
    struct Case {
        Texts values;
        const char* tStop;   // "" when the value is hidden
        const char* focal;
        bool tStopRow, focalRow, globalRow, clearRow;
    };
    // The focal length has one decimal below 100 and none from there on: 99.94 shows 99.9 and 100
    // shows 100. In the last case the lens delivers its own T-stop and focal length, which
    // disables the rows for entering them by hand, although a manual value already set stays on
    // display.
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
        // The text is compared only while the label is visible. A hidden label may still hold an
        // old text, so it counts as empty.
        EXPECT_EQ(Home_Lens::tStopValue.isVisibleInTree() ? Home_Lens::tStopValue.text() : "", std::string(c.tStop));
        // The dash and the value exclude each other: with an expected text of T2.8 the dash has to
        // be hidden, with an empty one it has to be visible.
        EXPECT_NE(Home_Lens::tStopDash.isVisibleInTree(), *c.tStop != 0);
        EXPECT_EQ(Home_Lens::focalValue.isVisibleInTree() ? Home_Lens::focalValue.text() : "", std::string(c.focal));
        EXPECT_NE(Home_Lens::focalDash.isVisibleInTree(), *c.focal != 0);
        EXPECT_EQ(!Home_Lens::tStop.hasFlag(Engine::Object::Disabled), c.tStopRow);
        EXPECT_EQ(!Home_Lens::focalLength.hasFlag(Engine::Object::Disabled), c.focalRow);
        EXPECT_EQ(!Home_Lens::globalUnit.hasFlag(Engine::Object::Disabled), c.globalRow);
        EXPECT_EQ(!Home_Lens::clearMvr.hasFlag(Engine::Object::Disabled), c.clearRow);
    }
    set({ "DisplayUnit=2", "GlobalUnit=1" });
    // The unit texts are read straight from the labels, so it does not matter that the last case
    // has disabled the global unit row.
    EXPECT_STREQ(Home_Lens::displayUnitValue.text(), "Feet");
    expect({ "FileBrowserType=1" }, "lens page entered");
    EXPECT_STREQ(Home_Lens::globalUnitValue.text(), "Meter");
}

// The reset event can arrive while the user is elsewhere, and then it must neither set the popup's
// variable nor post the event that shows it.
TEST_F(HomeLists, TheClearPopupShowsOnlyWhileTheLensPageIsActive)
{
    post(GuiEvents::Event_LensClearMvrResetEvent);
    expect({ "SymbolPopup_Local=9" }, "active");
    EXPECT_EQ(posted->take(), Texts { "Event_PopupSymbolShow" });

    set({ "SymbolPopup_Local=0" });
    // Switches the page directly, without a navigation event. The cycles that follow let the
    // change take effect before the reset event is posted.
    manager().setActivePage(&Debug::page);
    cycles();
    post(GuiEvents::Event_LensClearMvrResetEvent);
    expect({ "SymbolPopup_Local=0" }, "another page");
    EXPECT_TRUE(posted->take().empty());
}

TEST_F(HomeLists, RadioRowsAreDisabledByRegionModemStateAndPower)
{
    // The four flags say which rows are disabled, so true means that the row cannot be used.
    struct Case {
        Texts values;
        bool power, channel, region, analyzer;   // disabled
    };
    // Region 20 stands for none chosen: only the region row stays usable, so that one can be
    // picked. Without a modem, type 0, all four rows are disabled even with the power on. State 6
    // blocks the region and the analyzer but leaves power and channel, and modem type 2 takes away
    // the analyzer alone.
    const Case cases[] = {
        { { "RadioRegion=20" }, true, true, false, true },
        { { "ModemType=0", "RadioPower=1" }, true, true, true, true },
        { { "RadioState=6" }, false, false, true, true },
        { { "RadioPower=1" }, false, false, false, false },
        { { "RadioPower=1", "ModemType=2" }, false, false, false, true },
    };
    open(Home_Radio::page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.front());
        set({ "RadioRegion=4", "ModemType=1", "RadioState=0", "RadioPower=0" });
        set(c.values);
        EXPECT_EQ(disabled(Home_Radio::power), c.power);
        EXPECT_EQ(disabled(Home_Radio::channel), c.channel);
        EXPECT_EQ(disabled(Home_Radio::region), c.region);
        EXPECT_EQ(disabled(Home_Radio::analyzer), c.analyzer);
    }
    set({ "RadioRegion=20", "ModemType=1", "RadioState=0", "RadioPower=0" });
    selectRow(2, Home_Radio::list);
    // Both rows above index 2 are disabled, so there is nowhere to go and the selection must stay
    // and not be lost.
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(Home_Radio::list), 2) << "power and channel cannot be selected without a region";
    EXPECT_STREQ(Home_Radio::regionValue.text(), "Select");
}

// The editor works on RadioChannelTemp, a copy, with RadioChannelMax as its limit. Opening fills
// both, and the real channel changes only on a confirmation that belongs to this row.
TEST_F(HomeLists, TheChannelEditorOpensOnTheModemsLimitAndConfirmCopiesBackOnlyForItsRow)
{
    struct Case {
        int modem, channel;
        const char* max;
        const char* temp;
    };
    // Telx 13 channels, Dune and Halo 99; a channel above the new limit opens the editor on the limit.
    const Case cases[] = { { 1, 5, "13", "5" }, { 2, 50, "99", "50" }, { 3, 99, "99", "99" }, { 1, 50, "13", "13" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modem * 1000 + c.channel);
        open(Home_Radio::page);
        set({ "ModemType=" + std::to_string(c.modem), "RadioChannelMax=99", "RadioChannelTemp=0",
              "RadioChannel=" + std::to_string(c.channel), "EditVariable_Local=0" });
        selectRow(1, Home_Radio::list);
        // The process root's log, which the model writes to from its first line on.
        testsupport::LogMark mark;
        post(GuiEvents::Event_ButtonSoftLRPressed);
        const std::string log = mark.text();
        // With modem 1 and channel 50 the limit is 13 and the copy starts at 13, while
        // RadioChannel itself still reads 50 until the user confirms.
        expect({ std::string("RadioChannelMax=") + c.max, std::string("RadioChannelTemp=") + c.temp,
                 "EditVariable_Local=1", std::string("RadioChannel=") + std::to_string(c.channel) },
               "editor opened");
        // The limited copy is logged, and only that.
        EXPECT_EQ(log.find("Radio channel above the modem's 13 channels") != std::string::npos,
                  std::string(c.temp) != std::to_string(c.channel))
            << log;
        EXPECT_EQ(posted->take(), Texts { "Event_EditIntegerListShow" });
    }

    // The working copy comes back on confirm only while the variable and the row are the channel's.
    set({ "RadioChannel=5", "RadioChannelTemp=7" });
    post(GuiEvents::Event_EditCanceled);
    expect({ "RadioChannel=5" }, "cancelled");
    set({ "EditVariable_Local=4" });
    // Each refused confirmation breaks one condition: first the variable, then the row. The last
    // one meets both, and the channel becomes 7.
    post(GuiEvents::Event_EditConfirmed);
    expect({ "RadioChannel=5" }, "another variable named");
    set({ "EditVariable_Local=1" });
    selectRow(2, Home_Radio::list);
    post(GuiEvents::Event_EditConfirmed);
    expect({ "RadioChannel=5", "RadioRegion=4" }, "another row selected");
    selectRow(1, Home_Radio::list);
    post(GuiEvents::Event_EditConfirmed);
    expect({ "RadioChannel=7" }, "confirmed");
}

TEST_F(HomeLists, RadioPowerTogglesAndTheAnalyzerSwitchesItOn)
{
    open(Home_Radio::page);
    // Taken while the power is still off, so the test can compare pictures without knowing which
    // image the page uses.
    const Engine::Image* empty = Home_Radio::powerBox.image();
    selectRow(0, Home_Radio::list);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "RadioPower=true" }, "toggled on");
    EXPECT_NE(Home_Radio::powerBox.image(), empty) << "the ticked box";
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "RadioPower=false" }, "toggled off");
    EXPECT_EQ(Home_Radio::powerBox.image(), empty);
    post(GuiEvents::Event_SelectCurrentEvent);
    selectRow(3, Home_Radio::list);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "RadioPower=true", "page=Menu_Frequency_Analyzer" }, "analyzer");
}

// Adds the calibration state to the list fixture. The starting values are chosen so that a write
// shows: finished is 1 where starting clears it, and the skip value is 2 where skipping writes 0.
class HomeCalibrate : public HomeLists {
protected:
    void SetUp() override
    {
        HomeLists::SetUp();
        set({ "AnyMotorCalSkippable=1", "CamCalAllMotorsEnabled=0", "AllStartCalibSet=0", "AutoSkipCal=0",
              "AutoCalSkipConfirmation=0", "LensFileTransferCalibrate=0" });
        // The four axes have variables of the same form, so the names are built from the prefix.
        // All motors start connected, finished and without a request.
        for (const char* axis : { "Focus", "Iris", "Zoom", "AUX" })
            set({ std::string(axis) + "StartCalibSet=0", std::string(axis) + "SkipCalibSet=2",
                  std::string(axis) + "MotorCalFinished=1", std::string(axis) + "MotorCalSkippable=0",
                  std::string(axis) + "MotorCalRequest=0", std::string(axis) + "MotorConnectState=1",
                  std::string(axis) + "MotorManualCalibrationPossible=0" });
        open(Home_Calibrate::page);
    }
    // Hides the inherited version with its default of the lens list. selected() is not replaced,
    // so the tests here still have to pass the calibration list to it.
    static void selectRow(int row) { HomeLists::selectRow(row, Home_Calibrate::list); }
};

// Starting all axes either writes one combined request or four single ones, never both, and in
// each case clears the finished flags and returns to the main page.
TEST_F(HomeCalibrate, StartAllWritesTheCombinedOrTheFourRequestsAndClearsEveryFinishedFlag)
{
    struct Case {
        const char* name;
        bool allEnabled;
        bool byKey;   // the upper-left soft key with the selection on another row
    };
    const Case cases[] = { { "four single requests", false, false }, { "combined request", true, false },
                           { "upper-left key, combined", true, true }, { "upper-left key, single", false, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ std::string("CamCalAllMotorsEnabled=") + (c.allEnabled ? "1" : "0") });
        if (c.byKey) {
            // Puts the selection on an unrelated row, so the key is shown to start the calibration
            // by itself and not by activating the selected row. That row's own variable,
            // AutoSkipCal, must stay false.
            selectRow(8);
            post(GuiEvents::Event_ButtonSoftULPressed);
        } else {
            selectRow(1);
            post(GuiEvents::Event_SelectCurrentEvent);
        }
        // The single requests are the exact opposite of the combined one.
        const std::string single = c.allEnabled ? "false" : "true";
        expect({ "page=Home_QXW", std::string("AllStartCalibSet=") + (c.allEnabled ? "true" : "false"),
                 "FocusStartCalibSet=" + single, "IrisStartCalibSet=" + single, "ZoomStartCalibSet=" + single,
                 "AUXStartCalibSet=" + single, "FocusMotorCalFinished=false", "IrisMotorCalFinished=false",
                 "ZoomMotorCalFinished=false", "AUXMotorCalFinished=false", "AutoSkipCal=false" },
               "started");
    }
}

// An axis qualifies only if it is both skippable and requested. Focus and AUX have both; iris
// lacks the request and zoom cannot be skipped.
TEST_F(HomeCalibrate, SkipOnlyForSkippableRequestedAxesAndTheRowOnlyWhileOneCanBeSkipped)
{
    set({ "FocusMotorCalSkippable=1", "FocusMotorCalRequest=1", "IrisMotorCalSkippable=1", "ZoomMotorCalRequest=1",
          "AUXMotorCalSkippable=1", "AUXMotorCalRequest=1" });
    selectRow(0);
    post(GuiEvents::Event_SelectCurrentEvent);
    // The two axes that qualify get a skip value of 0 and lose their finished flag; the other two
    // keep 2 and true. No start request is written for focus, so skipping does not start a
    // calibration as well.
    expect({ "page=Home_QXW", "FocusSkipCalibSet=0", "IrisSkipCalibSet=2", "ZoomSkipCalibSet=2", "AUXSkipCalibSet=0",
             "FocusMotorCalFinished=false", "IrisMotorCalFinished=true", "ZoomMotorCalFinished=true",
             "AUXMotorCalFinished=false", "FocusStartCalibSet=false" },
           "skipped");

    // No axis qualifies: still back on the main page, nothing skipped.
    SetUp();
    selectRow(0);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "page=Home_QXW", "FocusSkipCalibSet=2", "AUXSkipCalibSet=2" }, "nothing to skip");

    SetUp();
    set({ "AnyMotorCalSkippable=0" });
    // Unlike a disabled row, which stays in view, this one disappears, and the joystick must not
    // reach it from index 1.
    EXPECT_FALSE(Home_Calibrate::calSkip.isVisibleInTree());
    selectRow(1);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(Home_Calibrate::list), 1) << "the hidden row is not selectable";
}

TEST_F(HomeCalibrate, AxisRowsFollowTheirConnectionAndStartOneAxis)
{
    const Engine::Widget* rows[] = { &Home_Calibrate::focusMotor, &Home_Calibrate::irisMotor, &Home_Calibrate::zoomMotor,
                                     &Home_Calibrate::auxMotor };
    const char* axes[] = { "Focus", "Iris", "Zoom", "AUX" };
    // State 0 alone disables an axis row; 1 and 2 both leave it usable.
    for (int state : { 0, 1, 2 }) {
        SCOPED_TRACE(state);
        for (int i = 0; i < 4; ++i) {
            set({ std::string(axes[i]) + "MotorConnectState=" + std::to_string(state) });
            EXPECT_EQ(disabled(*rows[i]), state == 0) << axes[i];
        }
    }
    EXPECT_TRUE(disabled(Home_Calibrate::manual));
    set({ "ZoomMotorManualCalibrationPossible=1" });
    EXPECT_FALSE(disabled(Home_Calibrate::manual)) << "one motor allows it";

    set({ "IrisMotorConnectState=2" });
    // Index 3 is the iris row. The focus values are checked too, to show that a single start
    // leaves the other axis alone.
    selectRow(3);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "page=Home_QXW", "IrisStartCalibSet=true", "IrisMotorCalFinished=false", "FocusStartCalibSet=false",
             "FocusMotorCalFinished=true" },
           "iris started");
}

// Switching on needs a question and its answer, switching off takes effect at once. The pending
// question is kept in AutoCalSkipConfirmation, because the confirm event itself does not say which
// prompt it answers.
TEST_F(HomeCalibrate, AutoSkipIsSwitchedOnOnlyByItsOwnConfirmation)
{
    selectRow(8);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "AutoCalSkipConfirmation=true", "AutoSkipCal=false" }, "asked");
    // take() also empties the record, so the later check for no events sees only what the
    // switching off has posted.
    EXPECT_EQ(posted->take(), Texts { "Event_EditErrorShow" });
    post(GuiEvents::Event_EditConfirmed);
    expect({ "AutoCalSkipConfirmation=false", "AutoSkipCal=true" }, "confirmed");
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "AutoSkipCal=false" }, "switched off");
    EXPECT_TRUE(posted->take().empty()) << "without asking";

    // A cancelled warning withdraws the question: a later confirmation of another prompt is no answer.
    post(GuiEvents::Event_SelectCurrentEvent);
    post(GuiEvents::Event_EditCanceled);
    expect({ "AutoCalSkipConfirmation=false" }, "cancelled");
    post(GuiEvents::Event_EditConfirmed);
    expect({ "AutoSkipCal=false" }, "unrelated confirmation");

    // Leaving the page withdraws it too.
    post(GuiEvents::Event_SelectCurrentEvent);
    // Leaves while the question is still open. The flag has to be cleared on the way out, or a
    // confirmation on the next page would switch the option on.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    expect({ "page=Debug", "AutoCalSkipConfirmation=false" }, "left");

    // The transfer option toggles.
    open(Home_Calibrate::page);
    selectRow(7);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "LensFileTransferCalibrate=true" }, "toggled");
}

} // namespace
