// The camera and user-button menus as the generated model builds them, driven through the GUI
// manager on the faked clock: the camera's user buttons (the highlight, press and release, nothing
// held after the page is left), SDI, the white balance menu and the custom white balance's two
// steps, the clip information, Cinefade, the circle of confusion, playback's speed ladders and
// keys, the timer with its touch lock and time columns, the recording beeper, and a user button's
// assignment across its three pages with the hardware controller's answer played by the test.

#include "CameraMenusFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

#include <cstring>

namespace {

using namespace GuiEvents;
using camera_menus::CameraMenus;

// ---- camera user buttons

TEST_F(CameraMenus, CameraButtonsTheHighlightStopsAtTheLastButtonTheCameraHas)
{
    // One camera and what its page has to show; the cases share the page's variables, since the
    // loop does not call SetUp.
    struct Case {
        int buttons;
        int last;   // the row the joystick reaches
        Texts shown;
    };
    // The last row is the number of buttons less one, held between 0 and 5: 3 buttons give 2, 9
    // give 5 because the page has six rows, and 0 gives 0.
    const Case cases[] = {
        { 0, 0, {} },
        { 1, 0, { "Iris@ffffffff" } },
        { 3, 2, { "Iris@ffffffff", "Play@ffffffff", "Peaking@ffffffff" } },
        { 4, 3, { "Iris@ffffffff", "Play@ffffffff", "Peaking@ffffffff", "Zoom@ffffffff" } },
        { 9, 5, { "Iris@ffffffff", "Play@ffffffff", "Peaking@ffffffff", "Zoom@ffffffff", "Five@ffffffff", "Six@ffffffff" } },
    };
    set({ "CamUserButtons[0][0]=Iris", "CamUserButtons[0][1]=Play", "CamUserButtons[0][2]=Peaking",
          "CamUserButtons[0][3]=Zoom", "CamUserButtons[0][4]=Five", "CamUserButtons[0][5]=Six", "CameraUserButtonIndex_Local=4" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        set({ "CamUserButtonsNumber=" + std::to_string(c.buttons) });
        // The page is entered afresh for each count. The index was set to 4 before the loop, so in
        // the first case the 0 expected next can only come from the entry itself.
        open({ &Menu_Cam_User_Buttons::page });
        expect({ "CameraUserButtonIndex_Local=0", "JoystickControlsGui=true" }, "entered on the first row");
        // Eight steps are more than the six rows, so a highlight that wrapped round or ran past
        // the last button would end on another row.
        for (int i = 0; i < 8; ++i)
            post(Event_JoystickDown);
        expect({ "CameraUserButtonIndex_Local=" + std::to_string(c.last) }, "down to the last button");
        for (int i = 0; i < 8; ++i)
            post(Event_JoystickUp);
        expect({ "CameraUserButtonIndex_Local=0" }, "up to the first");
        // Gathered in row order over all six rows; a row beyond the camera's buttons has to add
        // nothing, or the list grows longer than the expected one.
        std::vector<std::string> labels;
        for (const Engine::Label* l : { &Menu_Cam_User_Buttons::camUb1Label, &Menu_Cam_User_Buttons::camUb2Label,
                                        &Menu_Cam_User_Buttons::camUb3Label, &Menu_Cam_User_Buttons::camUb4Label,
                                        &Menu_Cam_User_Buttons::camUb5Label, &Menu_Cam_User_Buttons::camUb6Label })
            appendShownLabels(*l, labels);
        EXPECT_EQ(labels, c.shown);
    }
    // The texts follow the camera; the highlighted row is blue, the others dark grey.
    set({ "CamUserButtons[1][0]=Auto" });
    // The page is still open from the last case, so the text has to change without a new entry.
    EXPECT_EQ(text(Menu_Cam_User_Buttons::camUb1Status), "Auto");
    // The last case left nine buttons and the highlight on the first row, so one step down puts it
    // on the second.
    post(Event_JoystickDown);
    EXPECT_EQ(Menu_Cam_User_Buttons::camUb2.backgroundColor(), 0xff0060acu);
    EXPECT_EQ(Menu_Cam_User_Buttons::camUb1.backgroundColor(), 0xff282828u);
    EXPECT_EQ(Menu_Cam_User_Buttons::camUb1Caption.foregroundColor(), 0xffa5a5a5u);
}

TEST_F(CameraMenus, CameraButtonsSelectPressesTheHighlightedButtonUntilItsRelease)
{
    // One way to hold a button and let it go: by keys, with the event lists, or by a finger, with
    // touchRow. The unused way stays empty or -1.
    struct Case {
        const char* name;
        int row;   // highlighted by the joystick first
        std::vector<uint32_t> pressEvents;
        int touchRow;   // -1: no touch; else the row pressed and lifted by a finger
        std::vector<uint32_t> releaseEvents;
        const char* held;   // the flag true between press and release
    };
    // In the finger cases the highlighted row differs from the touched one (0 against 2, 3 against
    // 0), so the flag shows that the touch acts on the row under the finger and not on the
    // highlight.
    const Case cases[] = {
        { "the right soft key", 1, { Event_ButtonSoftLRPressed }, -1, { Event_ButtonSoftLRReleased }, "CamUserButton2Set" },
        { "select and release", 3, { Event_SelectCurrentEvent }, -1, { Event_ReleaseCurrentEvent }, "CamUserButton4Set" },
        { "a finger on row 3", 0, {}, 2, {}, "CamUserButton3Set" },
        { "a finger on row 1", 3, {}, 0, {}, "CamUserButton1Set" },
    };
    // No SetUp runs between the cases, so a flag that one case failed to release would show up in
    // the next one's check of all six.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "CamUserButtonsNumber=4" });
        open({ &Menu_Cam_User_Buttons::page });
        for (int i = 0; i < c.row; ++i)
            post(Event_JoystickDown);
        posts(c.pressEvents);
        // Rows are 52 high from y 34 on, and 25 is about the middle of one: row 2 gives 34 + 104 +
        // 25 = 163. With touchRow -1 the result is not used.
        const int y = 34 + 52 * c.touchRow + 25;
        if (c.touchRow >= 0)
            press(120, y);
        for (int n = 1; n <= 6; ++n) {
            // All six flags are checked, also those of the two hidden rows, so a press that raised
            // a second flag would fail. The comparison is by text, as flag is a std::string.
            const std::string flag = "CamUserButton" + std::to_string(n) + "Set";
            expect({ flag + (flag == c.held ? "=true" : "=false") }, "pressed");
        }
        // Press and release are posted apart, with the check between them, because the flag has to
        // stay true for as long as the key or finger is down.
        posts(c.releaseEvents);
        if (c.touchRow >= 0)
            release(120, y);
        expect({ std::string(c.held) + "=false" }, "released");
        EXPECT_EQ(active(), "Menu_Cam_User_Buttons");
    }
    // A tap on "Select" only presses; no row is visible, no select presses anything.
    open({ &Menu_Cam_User_Buttons::page });
    // The tap leaves the flag true, so it is set back by hand below before the case without rows;
    // otherwise that check would see this tap's value.
    tap(220, 375);
    expect({ "CamUserButton1Set=true" }, "tap on Select");
    set({ "CamUserButton1Set=0", "CamUserButtonsNumber=0" });
    post(Event_SelectCurrentEvent);
    expect({ "CamUserButton1Set=false" }, "no visible row");
}

TEST_F(CameraMenus, CameraButtonsLeavingThePageLetsGoOfAHeldButton)
{
    // One way off the page while a button is held. An event of 0 means that the change of state
    // alone has to leave the page.
    struct Case {
        const char* name;
        Texts change;
        uint32_t event;
        const char* page;
    };
    // Both 2 and 0 in CamDataAvailable lead to the main page, as the page key does; only the back
    // key returns to the page below.
    const Case cases[] = {
        { "camera data gone", { "CamDataAvailable=2" }, 0, "Home_QXW" },
        { "camera data lost", { "CamDataAvailable=0" }, 0, "Home_QXW" },
        { "page key", {}, Event_ButtonSoftPagePressed, "Home_QXW" },
        { "back", {}, Event_ButtonSoftLLPressed, "Home_Lens" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases take the camera data away, so the fixture's starting state, with the
        // data available and the flags at 0, is restored for each case.
        SetUp();
        set({ "CamUserButtonsNumber=3" });
        open({ &Menu_Cam_User_Buttons::page });
        post(Event_JoystickDown);
        // The matching release event is not posted in this test, so only leaving the page can
        // clear the flag.
        post(Event_ButtonSoftLRPressed);
        // Without this check the one after leaving would also pass if the press had done nothing,
        // since the flag starts at false.
        expect({ "CamUserButton2Set=true" }, "held");
        set(c.change);
        if (c.event)
            post(c.event);
        EXPECT_EQ(active(), c.page);
        expect({ "CamUserButton2Set=false" }, "left");
    }
    // Camera data coming back does not navigate.
    SetUp();
    set({ "CamDataAvailable=2" });
    // Opened with the value already at 2, so that the change to 1 is the only change the open page
    // sees.
    open({ &Menu_Cam_User_Buttons::page });
    set({ "CamDataAvailable=1" });
    EXPECT_EQ(active(), "Menu_Cam_User_Buttons");
}

// ---- SDI

TEST_F(CameraMenus, SdiRowsRaiseTheirRequestAndTheStatusRowEditsFromTheCamerasValue)
{
    // One row of the menu, with the request variable it sets and the editor events it posts.
    struct Case {
        int row;
        Texts before;
        Texts after;
        Texts events;
    };
    // Several cases also name a neighbour's flag, which has to stay false: a row raises its own
    // request only. The status row instead copies the camera's value into the one to be edited,
    // here 2 over 0, before it asks for the editor.
    const Case cases[] = {
        { 0, {}, { "CamSDIPeakingToggle=true", "CamSDISurroundViewToggle=false" }, {} },
        { 1, {}, { "CamSDISurroundViewToggle=true", "CamSDIPeakingToggle=false" }, {} },
        { 2, {}, { "CamSDIExposureToolToggle=true" }, {} },
        { 3, {}, { "CamSDIFramelinesToggle=true", "CamSDIExposureToolToggle=false" }, {} },
        { 4, { "CamSDIStatusInfoAct=2", "CamSDIStatusInfoSet=0" }, { "EditVariable_Local=46", "CamSDIStatusInfoSet=2" },
          { "Event_EditEnumShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        set({ "CamSDIPeakingToggle=0", "CamSDISurroundViewToggle=0", "CamSDIExposureToolToggle=0",
              "CamSDIFramelinesToggle=0", "CamSDISurroundViewDisable=0" });
        set(c.before);
        open({ &Menu_SDI::page });
        selectRow(c.row, Menu_SDI::list);
        post(Event_JoystickRight);
        expect(c.after, "chosen");
        // open() has already taken what the entry posted, so only the events of the chosen row are
        // compared.
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), "Menu_SDI");
    }
    // Rests on the status row being the last case, which leaves the value at 2 with the page still
    // open.
    EXPECT_EQ(text(Menu_SDI::statusInfoValue), "Safe");
    // No surround view: the row is skipped and sets nothing; offered again, it is chosen at once.
    set({ "CamSDISurroundViewToggle=0", "CamSDISurroundViewDisable=1" });
    open({ &Menu_SDI::page });
    selectRow(0, Menu_SDI::list);
    post(Event_JoystickDown);
    // One step down from row 0 lands on row 2, as the disabled row 1 cannot be selected.
    EXPECT_EQ(selected(Menu_SDI::list), 2);
    set({ "CamSDISurroundViewDisable=0" });
    // The page stays open while the row is enabled, so the step up from row 2 has to find row 1
    // without a new entry.
    post(Event_JoystickUp);
    post(Event_SelectCurrentEvent);
    expect({ "CamSDISurroundViewToggle=true" }, "enabled again");
    set({ "CamDataAvailable=2" });
    EXPECT_EQ(active(), "Home_QXW");
}

// ---- custom white balance

TEST_F(CameraMenus, CustomWhiteBalanceTakesTheTintOnlyFromCamerasWithOne)
{
    // One camera type and the answers given to the key pads. The number of answers tells how many
    // steps the page takes before it closes.
    struct Case {
        const char* name;
        int camType;
        std::vector<uint32_t> answers;   // the overlay's answers, in order
        Texts after;
        const char* page;
        Texts events;
    };
    // Type 0 asks for the temperature and then the tint; types 7, 8 and 9 are done after the first
    // answer. With the tint cancelled both values keep their start, 3200 and -1, so a confirmed
    // temperature is not written until the tint is confirmed too.
    const Case cases[] = {
        { "a camera with tint", 0, { Event_EditConfirmed, Event_EditConfirmed },
          { "CamWhiteBalanceCustomSet=5600", "CamWhiteBalanceCustomTintSet=2.5", "WhiteBalanceCustomStep=1" }, "Home_Lens",
          { "Event_EditOverlayIntegerShow", "Event_EditOverlayFloatShow" } },
        { "RedLink", 7, { Event_EditConfirmed },
          { "CamWhiteBalanceCustomSet=5600", "CamWhiteBalanceCustomTintSet=0", "WhiteBalanceCustomStep=0" }, "Home_Lens",
          { "Event_EditOverlayIntegerShow" } },
        { "SonyRemote", 8, { Event_EditConfirmed }, { "CamWhiteBalanceCustomSet=5600", "CamWhiteBalanceCustomTintSet=0" },
          "Home_Lens", { "Event_EditOverlayIntegerShow" } },
        { "Sony4PinHirose", 9, { Event_EditConfirmed }, { "CamWhiteBalanceCustomSet=5600" }, "Home_Lens",
          { "Event_EditOverlayIntegerShow" } },
        { "the tint cancelled", 0, { Event_EditConfirmed, Event_EditCanceled },
          { "CamWhiteBalanceCustomSet=3200", "CamWhiteBalanceCustomTintSet=-1" }, "Menu_White_Balance",
          { "Event_EditOverlayIntegerShow", "Event_EditOverlayFloatShow" } },
        { "the temperature cancelled", 7, { Event_EditCanceled }, { "CamWhiteBalanceCustomSet=3200" }, "Menu_White_Balance",
          { "Event_EditOverlayIntegerShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "CamType=" + std::to_string(c.camType), "CamWhiteBalanceCustomSet=3200", "CamWhiteBalanceCustomTintSet=-1",
              "WhiteBalanceTemp_Local=5600", "WhiteBalanceTintTemp_Local=2.5", "WhiteBalanceCustomStep=1" });
        // The same path as open(), written out because open() takes the recorded events at its
        // end, and the request for the first key pad, posted on entry, would be lost from the
        // comparison below.
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        manager().navigateTo(&Home_Lens::page);
        cycles();
        manager().navigateTo(&Menu_White_Balance::page);
        cycles();
        manager().navigateTo(&Menu_Custom_White_Balance::page);
        cycles();
        // The step was set to 1 before the page opened, so the 0 shows that entering starts again
        // with the temperature.
        expect({ "EditVariable_Local=37", "WhiteBalanceCustomStep=0" }, "entered");
        EXPECT_EQ(text(Menu_Custom_White_Balance::titleLabel), "WB");
        for (uint32_t answer : c.answers) {
            // True only for the cancelled tint, where the first answer has already moved the page
            // to its second step. The cancelled temperature has a single answer and still shows
            // the first title.
            if (answer == Event_EditCanceled && c.answers.size() > 1) {
                EXPECT_EQ(text(Menu_Custom_White_Balance::titleLabel), "Tint");
            }
            post(answer);
        }
        expect(c.after, "answered");
        EXPECT_EQ(active(), c.page);
        Texts seen;
        // The record also holds the answers the test posts itself; they are dropped so that only
        // the page's own requests remain, in their order.
        for (const std::string& e : posted->take())
            if (e != "Event_EditConfirmed" && e != "Event_EditCanceled")
                seen.push_back(e);
        EXPECT_EQ(seen, c.events);
    }
}

TEST_F(CameraMenus, CustomWhiteBalanceLeavesForTheMainPageWithoutAKeyPad)
{
    // One way to the main page while the key pad is open, and what becomes of PreviousPage.
    struct Case {
        const char* name;
        Texts change;
        uint32_t event;
        Texts after;
    };
    // The page key clears PreviousPage, while the loss of camera data leaves the 1 set before the
    // page was opened.
    const Case cases[] = {
        { "page key", {}, Event_ButtonSoftPagePressed, { "PreviousPage=0" } },
        { "camera data gone", { "CamDataAvailable=2" }, 0, { "PreviousPage=1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case ends without camera data and the first without the page; each starts again
        // from the fixture's state.
        SetUp();
        set({ "PreviousPage=1" });
        // The menu lies under the custom page, so ending on the main page shows that both are
        // left, not just the upper one.
        open({ &Menu_White_Balance::page, &Menu_Custom_White_Balance::page });
        set(c.change);
        if (c.event)
            post(c.event);
        // Neither case answers the key pad: the page has to leave without a confirm or a cancel.
        EXPECT_EQ(active(), "Home_QXW");
        expect(c.after, "left");
    }
}

// ---- white balance menu

TEST_F(CameraMenus, WhiteBalanceMenuShowsTheCamerasValuesAndOpensTheCustomPageFromItsLastRow)
{
    // One row with one key or change, and the page it ends on.
    struct Case {
        const char* name;
        int row;
        uint32_t event;   // 0xffff: the change only
        Texts change;
        const char* page;
        Texts after;
    };
    // Only row 2 opens the custom page, by any of three keys, and PreviousPage then turns to 1. On
    // rows 0 and 1 the right key or select stays on the menu with PreviousPage at 0, because those
    // rows only show values.
    const Case cases[] = {
        { "custom by the right key", 2, Event_ButtonSoftLRPressed, {}, "Menu_Custom_White_Balance",
          { "PreviousPage=1", "EditVariable_Local=37" } },
        { "custom by joystick right", 2, Event_JoystickRight, {}, "Menu_Custom_White_Balance", { "PreviousPage=1" } },
        { "custom by select", 2, Event_SelectCurrentEvent, {}, "Menu_Custom_White_Balance", { "PreviousPage=1" } },
        { "the temperature row", 0, Event_ButtonSoftLRPressed, {}, "Menu_White_Balance", { "PreviousPage=0" } },
        { "the tint row", 1, Event_SelectCurrentEvent, {}, "Menu_White_Balance", { "PreviousPage=0" } },
        { "back", 2, Event_ButtonSoftLLPressed, {}, "Home_Lens", { "PreviousPage=0" } },
        { "joystick left", 0, Event_JoystickLeft, {}, "Home_Lens", {} },
        { "page key", 2, Event_ButtonSoftPagePressed, {}, "Home_QXW", { "PreviousPage=0" } },
        { "camera data gone", 2, 0xffff, { "CamDataAvailable=2" }, "Home_QXW", { "PreviousPage=0" } },
        { "camera data back", 2, 0xffff, { "CamDataAvailable=1" }, "Menu_White_Balance", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases end on another page or without camera data, so each one starts from the
        // fixture's state.
        SetUp();
        set({ "PreviousPage=0", "CamWhiteBalanceAct=5600", "CamWhiteBalanceTintAct=-2.5" });
        open({ &Menu_White_Balance::page });
        expect({ "JoystickControlsGui=true" }, "entered");
        selectRow(c.row, Menu_White_Balance::list);
        // 0xffff stands for no key, leaving the change below as the only cause.
        if (c.event != 0xffff)
            post(c.event);
        set(c.change);
        // A few more cycles, so that a navigation started by the key or the change is done before
        // the active page is read.
        cycles(4);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "after");
    }
    // The values follow the camera; a cancelled key pad comes back to the custom row.
    SetUp();
    // The values are set after the page has opened, so the labels have to follow a change and not
    // just read it on entry. The tint is shown with one decimal: 10 becomes "10.0".
    open({ &Menu_White_Balance::page });
    set({ "CamWhiteBalanceAct=3200", "CamWhiteBalanceTintAct=10" });
    EXPECT_EQ(text(Menu_White_Balance::temperatureValue), "3200 K");
    EXPECT_EQ(text(Menu_White_Balance::tintValue), "10.0");
    selectRow(2, Menu_White_Balance::list);
    post(Event_ButtonSoftLRPressed);
    EXPECT_EQ(active(), "Menu_Custom_White_Balance");
    // Cancelling the first key pad leads back to this menu, and the list has to keep row 2, from
    // which the custom page was opened.
    post(Event_EditCanceled);
    EXPECT_EQ(active(), "Menu_White_Balance");
    EXPECT_EQ(selected(Menu_White_Balance::list), 2);
}

// ---- clip information

TEST_F(CameraMenus, ClipInfoShowsTheCurrentClipOfTheListInUseAndFollowsIt)
{
    // A list and a clip in it, with the six texts expected in the order in which the widgets are
    // read below.
    struct Case {
        Texts choice;
        Texts shown;
    };
    // The first index of a clip list is the column and the second the clip. Clip 2 of list 0 takes
    // its name from [2][2] and its frame rate from [1][2], where 25 is shown as "25.000". Clip 499
    // shows that a high index works as well, and list 1 has only a name for its clip.
    const Case cases[] = {
        { { "CamClipListAct=0", "CamClipListClipAct=2" },
          { "C2@ffffffff", "CFast@ffffffff", "10:02@ffffffff", "00:12@ffffffff", "25.000@ffffffff", "ProRes@ffffffff" } },
        { { "CamClipListAct=0", "CamClipListClipAct=499" },
          { "C499@ffffffff", "CFast@ffffffff", "10:499@ffffffff", "00:499@ffffffff", "23.976@ffffffff", "Raw@ffffffff" } },
        { { "CamClipListAct=1", "CamClipListClipAct=2" },
          { "D2@ffffffff", "SSD@ffffffff", "", "", "", "" } }, // a clip with no frame rate shows none, not 0.000
    };
    set({ "CamClipList0[2][2]=C2", "CamClipList0[3][2]=10:02", "CamClipList0[4][2]=00:12", "CamClipList0[1][2]=25",
          "CamClipList0[5][2]=ProRes", "CamClipList0[2][499]=C499", "CamClipList0[3][499]=10:499",
          "CamClipList0[4][499]=00:499", "CamClipList0[1][499]=23.976", "CamClipList0[5][499]=Raw", "CamClipList1[2][2]=D2",
          "CamClipList0MediumName=CFast", "CamClipList1MediumName=SSD", "CamState=8", "ClipInfoWasActive=0" });
    // ClipInfoWasActive was set to 0 just before, so the true below comes from entering the page.
    open({ &Menu_Frame_Sample::page, &Menu_Clip_Info::page });
    expect({ "ClipInfoWasActive=true", "JoystickControlsGui=true" }, "entered");
    // The page stays open through the cases, so each choice has to be followed while it is shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice[1]);
        set(c.choice);
        Texts shown;
        // The widgets are of different classes; the casts give the braced list the one pointer
        // type its loop needs.
        for (const Engine::Widget* w : { (Engine::Widget*)&Menu_Clip_Info::nameLine, (Engine::Widget*)&Menu_Clip_Info::medium,
                                         (Engine::Widget*)&Menu_Clip_Info::startTc, (Engine::Widget*)&Menu_Clip_Info::duration,
                                         (Engine::Widget*)&Menu_Clip_Info::frameRate, (Engine::Widget*)&Menu_Clip_Info::codec }) {
            // A row of value and caption gives two labels, and a row whose value is hidden gives
            // the caption alone. Once the caption is removed, the value is left or nothing is. The
            // name line has no caption, so its label must stay.
            Texts labels = shownLabels(*w);
            // The caption is the row's last label.
            if (w != &Menu_Clip_Info::nameLine)
                labels.pop_back();
            // A missing value becomes an empty text instead of being left out, so the six places
            // keep matching those of the expected list.
            shown.push_back(labels.empty() ? "" : labels[0]);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(CameraMenus, ClipInfoClosesEveryWayAndAtTheEndOfPlaybackActsOnThePageBelow)
{
    // Each case is laid over the start values given to steps() below, so it names only what
    // differs. Closing goes back to the frame sample page, while the page key and lost camera data
    // go to the main page and clear both mode flags. In the last case there is no clip to take
    // over, so CamClipListClipSet still reads 2 and ClipInfoWasActive turns false.
    const Step cases[] = {
        { "tap on Close", {}, 0, {}, "Menu_Frame_Sample", { "ClipInfoWasActive=true" } },
        { "left key", {}, Event_ButtonSoftLLPressed, {}, "Menu_Frame_Sample", {} },
        { "joystick left", {}, Event_JoystickLeft, {}, "Menu_Frame_Sample", {} },
        { "right swipe", {}, Engine::Event_SwipeRight, {}, "Menu_Frame_Sample", {} },
        { "user button 2", { "UserButtonsActive=1" }, Event_ButtonSoftUser2Pressed, {}, "Menu_Frame_Sample", {} },
        { "page key", {}, Event_ButtonSoftPagePressed, {}, "Home_QXW",
          { "ClipInfoWasActive=false", "PlaybackModeActive=false" } },
        { "playback ends: the page below takes the second key", {}, 0xffff, { "CamState=0" }, "Home_Lens",
          { "ClipInfoWasActive=true", "PlaybackModeActive=true" } },
        { "a state change into playback", { "CamState=1" }, 0xffff, { "CamState=8" }, "Menu_Clip_Info", {} },
        { "camera data gone", {}, 0xffff, { "CamDataAvailable=2" }, "Home_QXW", { "ClipInfoWasActive=false", "PlaybackModeActive=false" } },
        // What the list highlights on the way back: the clip the camera moved to, or its last clip.
        { "the camera's next clip", {}, 0xffff, { "CamClipListClipAct=3" }, "Menu_Clip_Info",
          { "CamClipListClipSet=3", "ClipInfoWasActive=true" } },
        { "another medium's clip", {}, 0xffff, { "CamClipListAct=1", "CamClipListClipAct=1" }, "Menu_Clip_Info",
          { "CamClipListClipSet=1", "ClipInfoWasActive=true" } },
        { "another medium without a clip", { "CamClipListClipAct=-1" }, 0xffff, { "CamClipListAct=1" }, "Menu_Clip_Info",
          { "CamClipListClipSet=2", "ClipInfoWasActive=false" } },
    };
    // The frame sample page is opened first and so lies below. The end of playback closes both
    // pages, which is why that case ends on the lens page.
    steps(cases, { "CamState=8", "PlaybackModeActive=1", "CamClipListAct=0", "CamClipListClipAct=2", "CamClipListClipSet=2" },
          { &Menu_Frame_Sample::page, &Menu_Clip_Info::page });
}

// ---- Cinefade

TEST_F(CameraMenus, CinefadeCommitsAConfirmedModeOnlyAndTogglesTheSafeRangeWhileItCan)
{
    // One row of the menu, the overlay's answer if there is one, and the flags and events that
    // follow.
    struct Case {
        const char* name;
        int row;
        Texts before;
        uint32_t answer;   // the overlay's answer after the choice, 0 none
        Texts after;
        Texts events;
    };
    // The commit flag belongs to the mode row: confirming the display mode posts the same event
    // and has to leave the flag false. The safe range row toggles at once and posts nothing, but
    // only where the case enables it.
    const Case cases[] = {
        { "mode confirmed", 0, {}, Event_EditConfirmed, { "EditVariable_Local=80", "CinefadeModeCommit=true" },
          { "Event_EditEnumShow", "Event_EditConfirmed" } },
        { "mode cancelled", 0, {}, Event_EditCanceled, { "EditVariable_Local=80", "CinefadeModeCommit=false" },
          { "Event_EditEnumShow", "Event_EditCanceled" } },
        { "display mode confirmed", 2, {}, Event_EditConfirmed, { "EditVariable_Local=81", "CinefadeModeCommit=false" },
          { "Event_EditEnumShow", "Event_EditConfirmed" } },
        { "safe range", 1, { "CinefadeSafeAreaToggleEnabled=1" }, 0, { "CinefadeSafeAreaToggle=true" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "CinefadeMode=1", "CinefadeModeEdit=0", "CinefadeModeCommit=1", "CinefadeSafeAreaToggle=0",
              "CinefadeSafeAreaToggleEnabled=0" });
        set(c.before);
        // The variables were set to the opposite of what entry should leave: the edit value 0
        // against mode 1, and the commit flag on. The check that follows thus shows that the mode
        // is copied and the flag cleared.
        open({ &Menu_Cinefade::page });
        expect({ "CinefadeModeEdit=1", "CinefadeModeCommit=false" }, "entered");
        selectRow(c.row, Menu_Cinefade::list);
        post(Event_ButtonSoftLRPressed);
        // The safe range has no overlay, so no answer is posted for it.
        if (c.answer)
            post(c.answer);
        expect(c.after, "chosen");
        // The answer posted by the test is recorded too, so it is expected after the request for
        // the editor.
        EXPECT_EQ(posted->take(), c.events);
    }
    // Without the toggle the row is skipped.
    set({ "CinefadeSafeAreaToggle=0", "CinefadeSafeAreaToggleEnabled=0" });
    open({ &Menu_Cinefade::page });
    selectRow(0, Menu_Cinefade::list);
    post(Event_JoystickDown);
    // Row 1 cannot be selected while the toggle is disabled, so one step from row 0 reaches row 2.
    EXPECT_EQ(selected(Menu_Cinefade::list), 2);
    set({ "CinefadeDisplayModeValue=1" });
    EXPECT_EQ(text(Menu_Cinefade::displayValue), "Filter");
    // The mode was last set to 1 in the loop; its text is read from the page that is still open.
    EXPECT_EQ(text(Menu_Cinefade::modeValue), "VariND");
}

// ---- circle of confusion

TEST_F(CameraMenus, CircleOfConfusionWritesTheChosenValueAndGoesBack)
{
    // A row, the way it is chosen or left, and the value that must stand afterwards.
    struct Case {
        const char* name;
        int row;
        uint32_t event;   // 0: a tap on the row
        const char* value;
    };
    // The start value 0.1 belongs to none of the four rows, so finding it unchanged proves that
    // cancel and joystick left write nothing, even with another row highlighted.
    const Case cases[] = {
        { "first row by the right key", 0, Event_ButtonSoftLRPressed, "0.013" },
        { "second by joystick right", 1, Event_JoystickRight, "0.025" },
        { "third by select", 2, Event_SelectCurrentEvent, "0.035" },
        { "fourth by a tap", 3, 0, "0.05" },
        { "cancel", 2, Event_ButtonSoftLLPressed, "0.1" },
        { "joystick left", 1, Event_JoystickLeft, "0.1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "CircleofConfusion=0.1" });
        open({ &Menu_Circle_of_Confusion::page });
        // The row is highlighted for the tap case too; the tap then lands on that same row. Rows
        // are 61 high from y 34 on, so row 3 is tapped at 34 + 183 + 30 = 247.
        selectRow(c.row, Menu_Circle_of_Confusion::list);
        if (c.event)
            post(c.event);
        else
            tap(120, 34 + 61 * c.row + 30);
        // Choosing and cancelling both close the page, so only the value tells them apart.
        EXPECT_EQ(active(), "Home_Lens");
        expect({ std::string("CircleofConfusion=") + c.value }, "left");
    }
    EXPECT_EQ(text(Menu_Circle_of_Confusion::largeName), "0.050mm");
}

// ---- playback

TEST_F(CameraMenus, PlaybackTheJoystickClimbsOneLadderPerDirection)
{
    // A starting speed and the speed after one step to each side from it.
    struct Case {
        int speed, left, right;
    };
    // normal 9, rw4 6, rw15 4, rw24 2, ffw4 11, ffw15 13, ffw24 15; rw64 0 and ffw2 10 are on no ladder.
    const Case cases[] = { { 9, 6, 11 }, { 6, 4, 9 }, { 4, 2, 9 }, { 2, 2, 9 }, { 11, 9, 13 },
                           { 13, 9, 15 }, { 15, 9, 15 }, { 0, 9, 9 }, { 10, 9, 9 }, { 17, 9, 9 } };
    // Opened once for all speeds: the joystick works from the current value of the variable and
    // not from a position kept since entry.
    open({ &Menu_Playback_No_Cliplist::page });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        set({ "CamClipPlaybackSpeed=" + std::to_string(c.speed) });
        // A step against the running direction goes straight to normal and not down the ladder: 13
        // to the left gives 9, not 11. At the ends the speed stays, as with 2 to the left and 15
        // to the right; a speed on no ladder, such as 10 or 17, gives 9 on both sides.
        post(Event_JoystickLeft);
        expect({ "CamClipPlaybackSpeed=" + std::to_string(c.left) }, "left");
        set({ "CamClipPlaybackSpeed=" + std::to_string(c.speed) });
        // The speed was set again before this step because the one to the left has changed it.
        post(Event_JoystickRight);
        expect({ "CamClipPlaybackSpeed=" + std::to_string(c.right) }, "right");
    }
}

TEST_F(CameraMenus, PlaybackShowsTheSpeedOnItsSideOnlyWhilePlaying)
{
    // A speed and the play state, with the labels expected in the transport area.
    struct Case {
        int speed;
        bool playing;
        Texts transport;
    };
    // The same speed 12 comes with and without playing, so the last case shows that the play state
    // alone hides the speed.
    const Case cases[] = {
        { 12, true, { "8x@ffffffff" } },
        { 15, true, { "24x@ffffffff" } },
        { 2, true, { "24x@ffffffff" } },
        { 9, true, {} },
        { 8, true, {} },
        { 12, false, {} },
    };
    open({ &Menu_Playback_No_Cliplist::page });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        set({ "CamClipPlaybackSpeed=" + std::to_string(c.speed), std::string("CamClipPlayStatus=") + (c.playing ? "1" : "0") });
        EXPECT_EQ(shownLabels(Menu_Playback_No_Cliplist::transport), c.transport);
        // Speeds from 10 up are forward and those up to 7 backward; 8 and 9 lie between and show
        // neither arrow nor a speed.
        EXPECT_EQ(Menu_Playback_No_Cliplist::forwardArrows.isVisibleInTree(), c.playing && c.speed >= 10);
        EXPECT_EQ(Menu_Playback_No_Cliplist::backwardArrows.isVisibleInTree(), c.playing && c.speed <= 7);
        // The key names what pressing it will do, so it reads "Pause" while the clip plays.
        EXPECT_EQ(text(Menu_Playback_No_Cliplist::play), c.playing ? "Pause" : "Play");
    }
    set({ "CamClipListAct=1", "CamClipListClipAct=3", "CamClipList1[2][3]=B3", "CamClipList1[2][4]=B4" });
    // The name comes from column 2 of the list in use, here list 1, at the current clip; the next
    // check moves only the clip and expects the label to follow.
    EXPECT_EQ(shownLabels(Menu_Playback_No_Cliplist::clipName), Texts { "B3@ffffffff" });
    set({ "CamClipListClipAct=4" });
    EXPECT_EQ(shownLabels(Menu_Playback_No_Cliplist::clipName), Texts { "B4@ffffffff" });
}

TEST_F(CameraMenus, PlaybackKeysPlayPauseSkipAndLeave)
{
    // The right key and user button 3 both return the speed to 9 and flip CamClipPlay: 0 becomes
    // true and 1 becomes false. The upper keys each raise one flag and leave the other. User
    // button 2 clears the playback mode without leaving the page, unlike the back key, which does
    // both.
    const Step cases[] = {
        { "right key at 4x forward", { "CamClipPlaybackSpeed=11", "CamClipPlay=0" }, Event_ButtonSoftLRPressed, {},
          "Menu_Playback_No_Cliplist", { "CamClipPlaybackSpeed=9", "CamClipPlay=true" } },
        { "user button 3 toggles back", { "CamClipPlay=1" }, Event_ButtonSoftUser3Pressed, {}, "Menu_Playback_No_Cliplist",
          { "CamClipPlaybackSpeed=9", "CamClipPlay=false" } },
        { "upper left", {}, Event_ButtonSoftULPressed, {}, "Menu_Playback_No_Cliplist",
          { "CamClipSelectPrevious=true", "CamClipSelectNext=false" } },
        { "upper right", {}, Event_ButtonSoftURPressed, {}, "Menu_Playback_No_Cliplist",
          { "CamClipSelectNext=true", "CamClipSelectPrevious=false" } },
        { "back", {}, Event_ButtonSoftLLPressed, {}, "Home_Lens", { "PlaybackModeActive=false" } },
        { "user button 2 only ends playback mode", {}, Event_ButtonSoftUser2Pressed, {}, "Menu_Playback_No_Cliplist",
          { "PlaybackModeActive=false" } },
        { "the camera leaves playback", {}, 0xffff, { "CamState=0" }, "Home_Lens", { "PlaybackModeActive=false" } },
        { "page key", {}, Event_ButtonSoftPagePressed, {}, "Home_QXW", { "PlaybackModeActive=false" } },
        { "camera data gone", {}, 0xffff, { "CamDataAvailable=0" }, "Home_QXW", { "PlaybackModeActive=false" } },
    };
    // Both select flags start at 0, so a true one can only come from the key of the case, and the
    // speed starts at 9 unless the case sets another.
    steps(cases, { "CamState=8", "PlaybackModeActive=1", "CamClipSelectNext=0", "CamClipSelectPrevious=0",
                   "CamClipPlaybackSpeed=9" },
          { &Menu_Playback_No_Cliplist::page });
}

// ---- timer

TEST_F(CameraMenus, TimerRowTapsWaitASecondAfterEntryWhileKeysWorkAtOnce)
{
    // A wait after entry and the way the row is chosen; vibrate is the text of the flag expected
    // afterwards.
    struct Case {
        const char* name;
        int waitMs;
        bool byKey;
        const char* vibrate;
    };
    // The lock on taps ends somewhere between 0.8 and 1.1 seconds, so the two values stand clearly
    // on either side of it. The key case has no wait and still works, because the lock is for
    // touches only.
    const Case cases[] = {
        { "a tap at once", 0, false, "false" },
        { "a tap after 0.8 s", 800, false, "false" },
        { "a tap after 1.1 s", 1100, false, "true" },
        { "the select key at once", 0, true, "true" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "TimerFunction=0", "TimerVibrate=0", "Temp_TouchLock=0" });
        open({ &Menu_Timer::page });
        // From the top, so the list stands as the tap's place assumes, wherever it was left.
        selectRow(0, Menu_Timer::list);
        selectRow(2, Menu_Timer::list);
        // The lock variable was set to 0 before the page opened, so entering the page must have
        // turned it on.
        expect({ "Temp_TouchLock=true" }, "entered");
        // Time passes on the faked clock only, so the test does not really wait and the outcome
        // does not depend on the machine's speed.
        FakeClock::runFor(c.waitMs);
        if (c.byKey)
            post(Event_ButtonSoftLRPressed);
        else
            tap(120, 34 + 61 * 2 + 30);
        // The row sets the flag from 0 to true when it is chosen; a tap swallowed by the lock
        // leaves it false.
        expect({ std::string("TimerVibrate=") + c.vibrate }, "chosen");
    }
}

// The finger that opened the timer menu from the main page's timer cell, lifted there after the
// menu's touch lock, is no tap on the row under it ("Alert Flash"); a tap of its own is.
TEST_F(CameraMenus, TimerTheFingerThatOpenedTheMenuIsNoTapOnIt)
{
    // A state of the timer and how long the finger must stay down on the main page's cell before
    // the menu opens.
    struct Case {
        const char* name;
        Texts timer;
        int heldMs;   // before the page opens
    };
    const Case cases[] = {
        { "a timer at zero opens at touch-down", { "TimerActive=0", "TimerCurrentValue=0" }, 0 },
        { "a running timer held a second", { "TimerActive=1", "TimerCurrentValue=40" }, 1100 },
    };
    // The cell's centre on the main page; the menu's fourth row lies there.
    constexpr int cellX = 44 + 64, cellY = 34 + 220 + 21;
    // The cell's centre is at x 108, y 275. The menu's fourth row runs from 34 + 3 * 61 = 217 to
    // 278, so the lifted finger really is over it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "MultiSegmentAssignment=6", "TimerFunction=0", "TimerFlash=0", "Temp_TouchLock=0", "MultiSegmentTouched=0",
              "DisplayAboveMain=0", "DisplayBelowMain=0", "SimpleQXW=0" });
        set(c.timer);
        // The menu's list at its top, wherever an earlier case left its selection.
        open({ &Menu_Timer::page });
        // The menu is opened once beforehand only to move its list to the top; otherwise another
        // row could lie under the finger later.
        selectRow(0, Menu_Timer::list);
        open({ &Home_QXW::page });
        // Pressed without a release, because the finger must still be down when the page changes
        // beneath it.
        press(cellX, cellY);
        FakeClock::runFor(c.heldMs);
        EXPECT_EQ(active(), "Menu_Timer");
        // Longer than the touch lock, so the lock cannot be what swallows the release below: the
        // touch has to be ignored because it began on another page.
        FakeClock::runFor(1200);
        release(cellX, cellY);
        expect({ "TimerFlash=false" }, "the finger lifted");
        EXPECT_EQ(active(), "Menu_Timer");
        // The same place pressed and released on the menu does toggle the row, which shows that
        // the false above was not due to missing it.
        press(cellX, cellY);
        release(cellX, cellY);
        expect({ "TimerFlash=true" }, "a tap of its own");
    }
    set({ "MultiSegmentAssignment=0", "TimerActive=0", "TimerFlash=0" });
}

TEST_F(CameraMenus, TimerRowsFollowTheFunctionAndTheFunctionEditResetsTheTimer)
{
    // A row and the state that makes it visible, with an answer of 0 where the row opens no
    // editor.
    struct Case {
        const char* name;
        Texts before;
        int row;
        uint32_t answer;
        Texts after;
        Texts events;
        const char* page;
    };
    // Only a confirmed function resets the timer. Row numbers also count hidden rows: with
    // function 1 the time and audio rows are gone, yet sync to recording is still row 5.
    const Case cases[] = {
        { "function confirmed", {}, 0, Event_EditConfirmed, { "EditVariable_Local=100", "TimerReset=true" },
          { "Event_EditEnumShow", "Event_EditConfirmed" }, "Menu_Timer" },
        { "function cancelled", {}, 0, Event_EditCanceled, { "EditVariable_Local=100", "TimerReset=false" },
          { "Event_EditEnumShow", "Event_EditCanceled" }, "Menu_Timer" },
        { "time", {}, 1, 0, {}, {}, "Menu_Timer_Time_Set" },
        { "sync to recording", { "TimerFunction=1" }, 5, 0, { "TimerSyncToRec=true", "TimerVibrate=false" }, {}, "Menu_Timer" },
        { "reset on start, shown with sync", { "TimerSyncToRec=1" }, 6, 0, { "TimerResetOnRecStart=true" }, {}, "Menu_Timer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "TimerFunction=0", "TimerReset=0", "TimerSyncToRec=0", "TimerResetOnRecStart=0", "TimerVibrate=0" });
        set(c.before);
        // Opened after the case's own values are set, so the rows that depend on them are already
        // shown or hidden when one is selected.
        open({ &Menu_Timer::page });
        selectRow(c.row, Menu_Timer::list);
        post(Event_SelectCurrentEvent);
        if (c.answer)
            post(c.answer);
        expect(c.after, "chosen");
        // The time row goes to a page of its own and the sync rows toggle a flag, so for these
        // nothing is posted.
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), c.page);
    }
    // A stopwatch has no time and no alerts; reset on start only with sync.
    set({ "TimerFunction=1", "TimerSyncToRec=0" });
    // The last case ended on this page, so the rows have to react to the change while it is open.
    EXPECT_FALSE(Menu_Timer::time.isVisibleInTree());
    EXPECT_FALSE(Menu_Timer::audio.isVisibleInTree());
    EXPECT_FALSE(Menu_Timer::resetOnRec.isVisibleInTree());
    set({ "TimerFunction=0", "TimerMinSet=7", "TimerSecSet=5" });
    // Both parts are filled up to two digits, 7 and 5 giving "07" and "05"; one of the two labels
    // carries the colon.
    EXPECT_EQ(text(Menu_Timer::timeMinutes) + text(Menu_Timer::timeSeconds), "07:05");
    // "Menu" leaves for the main page with the multi-segment choice open.
    open({ &Menu_Timer::page });
    set({ "MultiSegmentInfo=1" });
    // MultiSegmentInfo was set to 1 after entry, so the false below shows that the key clears it
    // on the way to the main page, where the editor is then requested.
    post(Event_ButtonSoftLMPressed);
    EXPECT_EQ(active(), "Home_QXW");
    expect({ "EditVariable_Local=97", "MultiSegmentInfo=false" }, "menu key");
    EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
}

TEST_F(CameraMenus, TimerTimeColumnsStepWithinTheirLimitsAndSetResetsTheTimer)
{
    // Keys played in order on the time page, with the values and the page they lead to.
    struct Case {
        const char* name;
        Texts before;
        std::vector<uint32_t> keys;
        Texts after;
        const char* page;
    };
    // DatePageSelection is 4 on the minutes and 5 on the seconds. Down raises a value and up
    // lowers it: 7 and 5 become 8 and 4 after down, right, up. Moving right commits the minutes
    // and resets the timer, while the page key discards both steps and returns 9 to 7. The values
    // stop at 99 minutes, 0 and 59 seconds.
    const Case cases[] = {
        { "minutes up and set", { "TimerMinSet=7", "TimerSecSet=5" }, { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "TimerMinSet=9", "TimerSecSet=5", "TimerReset=true" }, "Menu_Timer" },
        { "right moves to the seconds", { "TimerMinSet=7", "TimerSecSet=5" }, { Event_JoystickDown, Event_JoystickRight, Event_JoystickUp },
          { "DatePageSelection=5", "TimerMinSet=8", "TimerSecSet=4", "TimerReset=true" }, "Menu_Timer_Time_Set" },
        { "right twice stays on the seconds", { "TimerSecSet=5" }, { Event_JoystickRight, Event_JoystickRight, Event_JoystickDown },
          { "DatePageSelection=5", "TimerSecSet=6" }, "Menu_Timer_Time_Set" },
        { "left from the seconds back to the minutes", { "TimerMinSet=7" }, { Event_JoystickRight, Event_JoystickLeft, Event_JoystickDown },
          { "DatePageSelection=4", "TimerMinSet=8" }, "Menu_Timer_Time_Set" },
        { "left at the minutes only resets", { "TimerMinSet=7" }, { Event_JoystickLeft },
          { "DatePageSelection=4", "TimerMinSet=7", "TimerReset=true" }, "Menu_Timer_Time_Set" },
        { "the limits hold", { "TimerMinSet=99", "TimerSecSet=0" }, { Event_JoystickDown, Event_JoystickRight, Event_JoystickUp },
          { "TimerMinSet=99", "TimerSecSet=0" }, "Menu_Timer_Time_Set" },
        { "seconds stop at 59", { "TimerSecSet=58" }, { Event_JoystickRight, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown },
          { "TimerSecSet=59" }, "Menu_Timer_Time_Set" },
        { "the page key rolls the minutes back", { "TimerMinSet=7" }, { Event_JoystickDown, Event_JoystickDown, Event_ButtonSoftPagePressed },
          { "TimerMinSet=7", "TimerReset=false" }, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off the page first: leaving it rolls the focused editor back.
        open({});
        set({ "TimerMinSet=0", "TimerSecSet=0", "DatePageSelection=1" });
        set(c.before);
        // DatePageSelection was set to 1 beforehand, so the 4 expected below shows that entry
        // selects the minutes.
        open({ &Menu_Timer::page, &Menu_Timer_Time_Set::page });
        set({ "TimerReset=0" });
        expect({ "DatePageSelection=4" }, "entered on the minutes");
        // TimerReset was cleared after the page opened, so a true found after the keys comes from
        // them and not from the way in.
        posts(c.keys);
        expect(c.after, "after the keys");
        EXPECT_EQ(active(), c.page);
    }
    // A finger on the seconds column selects it; lifting it commits and resets.
    open({});
    set({ "TimerSecSet=5" });
    open({ &Menu_Timer::page, &Menu_Timer_Time_Set::page });
    set({ "TimerReset=0" });
    // x 180 lies in the seconds column, while entry selected the minutes; the finger down is
    // enough to move the selection.
    press(180, 200);
    expect({ "DatePageSelection=5" }, "touched");
    // The reset follows the release, so the timer is not reset while the finger still rests on the
    // column.
    release(180, 200);
    expect({ "TimerReset=true" }, "lifted");
    // The selected column has the same highlight colour as a selected row in the camera's button
    // menu, and the other goes back to the plain one.
    EXPECT_EQ(Menu_Timer_Time_Set::seconds.backgroundColor(), 0xff0060acu);
    EXPECT_EQ(Menu_Timer_Time_Set::minutes.backgroundColor(), 0xff282828u);
}

// ---- recording beeper

TEST_F(CameraMenus, RecBeeperRowsToggleTheirBeepAndHandTheVolumeToTheOverlay)
{
    // A row, the flags after a tap on it and the events it posts.
    struct Case {
        int row;
        Texts after;
        Texts events;
    };
    // Each beep has its own flag and leaves the other false; the volume row changes nothing itself
    // and only names the variable for the overlay's editor.
    const Case cases[] = {
        { 0, { "RecBeeperStart=true", "RecBeeperStop=false" }, {} },
        { 1, { "RecBeeperStart=false", "RecBeeperStop=true" }, {} },
        { 2, { "EditVariable_Local=51" }, { "Event_EditIntegerListShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        set({ "RecBeeperStart=0", "RecBeeperStop=0" });
        open({ &Menu_Rec_Beeper::page });
        // The tap alone chooses the row, with no selection before it: row 1 is tapped at 34 + 61 +
        // 30 = 125.
        tap(120, 34 + 61 * c.row + 30);
        expect(c.after, "chosen");
        // The two toggles must post nothing, so an editor opened by mistake would show here.
        EXPECT_EQ(posted->take(), c.events);
    }
    set({ "SoundVolume=10" });
    EXPECT_EQ(text(Menu_Rec_Beeper::volumeValue), "10");
}

// ---- user buttons

// Plays the hardware controller's answer to a category: its function set, then the flag.
class UserButtonPages : public CameraMenus {
protected:
    // The functions are one bit set of at most ten bytes, the size that offer() clears before it
    // copies; bytes left out count as not offered.
    void answerCategory(const std::vector<uint8_t>& functions)
    {
        // The functions must be in place before the flag, because the flag makes the category page
        // move on to the filtered page, which starts on the first function offered.
        offer(functions);
        set({ "UserButtonCategoryChanged=1" });
    }
};

TEST_F(UserButtonPages, AFunctionChosenInACategoryIsStoredInTheButtonOnly)
{
    // One full assignment: a button's row, a category, the functions offered for it, the steps
    // taken among them and the value stored at the end.
    struct Case {
        const char* name;
        int row;   // of the user buttons list: 0..2 buttons 1..3, 4..9 buttons 4..9
        int category;
        std::vector<uint8_t> functions;
        std::vector<uint32_t> filtered;   // keys on the filtered page before "set"
        const char* stored;
    };
    // The filtered page starts on the first function offered and steps over those that are not:
    // with 1 as the first, two steps down store 3, and steps up from there stay on 1. With nothing
    // offered the button gets 0.
    const Case cases[] = {
        { "button 1, marks, the third", 0, 3, { 0x7e }, { Event_JoystickDown, Event_JoystickDown }, "3" },
        { "button 3, camera buttons skip to 39", 2, 4, { 0x80, 0, 0, 0, 0x80, 0x1f }, { Event_JoystickDown }, "39" },
        { "button 5, Focusbug without 45", 5, 8, { 0, 0x10, 0, 0, 0x03, 0xc0, 0xff, 0x0f },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown }, "46" },
        { "button 9, marks, stopped at the top", 9, 3, { 0x7e }, { Event_JoystickUp, Event_JoystickUp }, "1" },
        { "nothing offered", 4, 9, {}, { Event_JoystickDown }, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // All nine buttons start with the same value, so the check at the end reveals a write to a
        // wrong one.
        for (int n = 1; n <= 9; ++n)
            set({ "UserButton" + std::to_string(n) + "=26" });
        set({ "UserButtonCategory=0", "UserButtonCategoryChanged=0" });
        // Clears what the case before offered, so the filtered page can only show the functions of
        // this case's answer.
        offer({});
        open({ &Menu_User_Buttons::page });
        selectRow(c.row, Menu_User_Buttons::list);
        expect({ "UserButtonListIndex=" + std::to_string(c.row) }, "the list writes its selection");
        post(Event_SelectCurrentEvent);
        // Row 3 is the header, so the rows before it lie one below their button's number and those
        // after it equal it: row 2 is button 3 and row 5 is button 5.
        const int button = c.row < 3 ? c.row + 1 : c.row;
        // The codes form two runs: buttons 1 to 3 have 7 to 9, and buttons 4 to 9 have 82 to 87.
        // Button 5 gives 78 + 5 = 83.
        const int code = button <= 3 ? 6 + button : 78 + button;
        // The button's present value is copied to UserButtonsTemp, which is the one edited from
        // here on.
        expect({ "page=Menu_User_Button_Category", "UserButtonsTemp=26", "EditVariable_Local=" + std::to_string(code) },
               "category page");
        selectRow(c.category, Menu_User_Button_Category::list);
        post(Event_SelectCurrentEvent);
        // Choosing a category only sends the request: the page must stay until the answer comes,
        // since the functions are not known before.
        expect({ "UserButtonCategory=" + std::to_string(c.category), "page=Menu_User_Button_Category" }, "waits");
        answerCategory(c.functions);
        EXPECT_EQ(active(), "Menu_User_Button_Filtered_Selection");
        // The page takes the flag back after use, so that the next answer is a change again.
        expect({ "UserButtonCategoryChanged=false" }, "cleared");
        posts(c.filtered);
        post(Event_ButtonSoftLRPressed);
        // Storing also sets the category back to 0 and raises QXWUserButtonSuppression.
        expect({ "page=Menu_User_Buttons", "QXWUserButtonSuppression=true", "UserButtonCategory=0" }, "stored");
        for (int n = 1; n <= 9; ++n)
            expect({ "UserButton" + std::to_string(n) + "=" + (n == button ? c.stored : "26") }, "buttons");
    }
}

// Each row's own tap opens the page; the list answers no tap of its own, so a tap on the header
// opens nothing.
TEST_F(UserButtonPages, ATapOpensTheCategoryOfTheRowTappedAndTheHeaderNothing)
{
    // A tap's height and the row selected before it, which must differ from the tapped one for the
    // tap to prove anything.
    struct Case {
        const char* name;
        int selectedRow;   // before the tap
        int y;
        const char* page;
        Texts after;
    };
    // The first three rows are 61 high, so the header starts at 34 + 183 = 217. It is 46 high,
    // which puts button 4 at 263 and its tap at 293. The tap on the header leaves both the
    // selection and EditVariable_Local as they were.
    const Case cases[] = {
        { "button 2", 0, 34 + 61 + 30, "Menu_User_Button_Category", { "UserButtonListIndex=1", "EditVariable_Local=8" } },
        { "the header", 1, 34 + 3 * 61 + 23, "Menu_User_Buttons", { "UserButtonListIndex=1", "EditVariable_Local=0" } },
        { "button 4, below the header", 1, 34 + 3 * 61 + 46 + 30, "Menu_User_Button_Category",
          { "UserButtonListIndex=4", "EditVariable_Local=82" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open({ &Menu_User_Buttons::page });
        // Selecting alone does not open a page, so the page found afterwards is the tap's doing.
        selectRow(c.selectedRow, Menu_User_Buttons::list);
        tap(120, c.y);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "tapped");
    }
}

TEST_F(UserButtonPages, CancelAndOffAndTheSameCategoryAgain)
{
    // Keys that leave the filtered page without storing, and where they lead.
    struct Case {
        const char* name;
        std::vector<uint32_t> filtered;   // leaves the filtered page
        const char* page;
        const char* button2;
    };
    // Each case first steps to another function, so there is a change to throw away; without it
    // the rollback would not be seen.
    const Case cases[] = {
        { "cancel after stepping", { Event_JoystickDown, Event_ButtonSoftLLPressed }, "Menu_User_Button_Category", "26" },
        { "user button 2 cancels", { Event_JoystickDown, Event_ButtonSoftUser2Pressed }, "Menu_User_Button_Category", "26" },
        { "page key rolls back", { Event_JoystickDown, Event_ButtonSoftPagePressed }, "Home_QXW", "26" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "UserButton2=26", "UserButtonCategory=0" });
        open({ &Menu_User_Buttons::page });
        selectRow(1, Menu_User_Buttons::list);
        post(Event_SelectCurrentEvent);
        // Row numbers on this page equal the category numbers, so row 3 asks for category 3.
        selectRow(3, Menu_User_Button_Category::list);
        post(Event_SelectCurrentEvent);
        answerCategory({ 0x7e });
        // Button 2 holds 26, yet the edit value is moved to the first function of the category on
        // entry.
        expect({ "UserButtonsTemp=1" }, "opened on the category's first function");
        posts(c.filtered);
        EXPECT_EQ(active(), c.page);
        // Both the edit value and the button have to read 26 again: the step was made on the copy
        // alone, and the copy is restored as well.
        expect({ "UserButtonsTemp=26", std::string("UserButton2=") + c.button2 }, "rolled back");
    }
    // Back on the category page, the same category again opens the filtered page again.
    post(Event_ButtonSoftLLPressed);
    set({ "UserButtonCategory=0" });
    open({ &Menu_User_Buttons::page });
    // No row is selected here: the list still stands on row 1 from the cases above, so this opens
    // the category page for button 2.
    post(Event_SelectCurrentEvent);
    // Two rounds, because the second one chooses the value that the first one had already set, and
    // it must still lead to the filtered page.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        post(Event_SelectCurrentEvent);
        expect({ "UserButtonCategory=3" }, "chosen");
        answerCategory({ 0x7e });
        EXPECT_EQ(active(), "Menu_User_Button_Filtered_Selection");
        // Cancelling returns to the category page and leaves the button's value as it was.
        post(Event_ButtonSoftLLPressed);
        EXPECT_EQ(active(), "Menu_User_Button_Category");
        // Re-entering clears the category, as the page does on entry.
        manager().navigateTo(&Menu_User_Buttons::page);
        cycles();
        // Opens the category page a second time, which is the entry that has to reset the
        // category.
        post(Event_SelectCurrentEvent);
        expect({ "UserButtonCategory=0" }, "cleared on entry");
        set({ "UserButtonCategoryChanged=1" });
        EXPECT_EQ(active(), "Menu_User_Button_Category") << "a cleared category does not navigate";
        // The next round begins with select, so the list has to stand on category 3 again.
        selectRow(3, Menu_User_Button_Category::list);
    }
    // "Off" goes back and clears the edited button only.
    set({ "UserButton2=26", "UserButton3=26" });
    open({ &Menu_User_Buttons::page });
    selectRow(1, Menu_User_Buttons::list);
    post(Event_SelectCurrentEvent);
    // Row 0 of the categories is "Off": it stores 0 and goes back at once, without waiting for an
    // answer or opening the filtered page.
    selectRow(0, Menu_User_Button_Category::list);
    post(Event_SelectCurrentEvent);
    expect({ "page=Menu_User_Buttons", "UserButton2=0", "UserButton3=26" }, "off");
    // Neither choosing the button nor switching it off may ask for an editor.
    EXPECT_EQ(posted->take(), Texts {});
}

TEST_F(UserButtonPages, RenameOffersItselfForButtonsFourToNineAndNamesTheSelectedOne)
{
    // A row, whether it offers the rename, and the overlay's answer, 0 where there is none because
    // nothing opens.
    struct Case {
        const char* name;
        int row;
        bool offered;
        uint32_t answer;
        Texts after;
    };
    // A confirmed name goes to the selected button alone, and EditVariable_Local returns to 0. A
    // cancelled one leaves the name empty and the rename's own code, 90, in place. On button 2 the
    // key does nothing, so the variable stays at 0.
    const Case cases[] = {
        { "button 2", 1, false, 0, { "EditVariable_Local=0" } },
        { "button 6 confirmed", 6, true, Event_EditConfirmed, { "UserButton6_Name=Zoomy", "UserButton7_Name=", "EditVariable_Local=0" } },
        { "button 7 cancelled", 7, true, Event_EditCanceled, { "UserButton7_Name=", "EditVariable_Local=90" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets EditVariable_Local back to 0, which the first two cases expect to find at the end.
        SetUp();
        set({ "UserButton6_Name=", "UserButton7_Name=", "UserButtonRename_Temp=Zoomy" });
        open({ &Menu_User_Buttons::page });
        selectRow(c.row, Menu_User_Buttons::list);
        EXPECT_EQ(Menu_User_Buttons::rename.isVisibleInTree(), c.offered);
        post(Event_ButtonSoftLMPressed);
        if (c.answer) {
            // Taken before the answer is posted, so the answer is not among the events compared.
            EXPECT_EQ(posted->take(), Texts { "Event_EditOverlayShow" });
            post(c.answer);
        }
        expect(c.after, "renamed");
    }
    // The name stands in place of the default label, and the default comes back without it.
    set({ "UserButton6_Name=Zoomy" });
    // The page is still open from the loop, so the two labels have to change places as soon as the
    // name is set.
    EXPECT_TRUE(Menu_User_Buttons::ub6Named.isVisibleInTree());
    EXPECT_FALSE(Menu_User_Buttons::ub6Name.isVisibleInTree());
    EXPECT_EQ(text(Menu_User_Buttons::ub6Named), "Zoomy");
    set({ "UserButton6_Name=" });
    EXPECT_TRUE(Menu_User_Buttons::ub6Name.isVisibleInTree());
    // Rows 2 and 4 are neighbours: the header is never selected.
    selectRow(2, Menu_User_Buttons::list);
    post(Event_JoystickDown);
    // The selection jumps from 2 to 4 and, on the way up, from 4 to 2, so the header at row 3 is
    // passed over in both directions.
    EXPECT_EQ(selected(Menu_User_Buttons::list), 4);
    post(Event_JoystickUp);
    EXPECT_EQ(selected(Menu_User_Buttons::list), 2);
}

TEST_F(UserButtonPages, TheCategoryPageRenamesAndTheFilteredTitleNamesTheButton)
{
    // The edit code and the list index of one button, which must belong together: code 83 goes
    // with index 5.
    struct Case {
        const char* name;
        int code;
        int index;
        const char* buttonName;
        const char* title;
    };
    // A button with a name gets the short form with the name in brackets; an empty name gives the
    // long form, as for button 2.
    const Case cases[] = {
        { "button 2", 8, 1, "", "User Button 2" },
        { "button 5 without a name", 83, 5, "", "User Button 5" },
        { "button 5 named", 83, 5, "Bugs", "UB 5 [Bugs]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "EditVariable_Local=" + std::to_string(c.code), "UserButtonListIndex=" + std::to_string(c.index),
              std::string("UserButton5_Name=") + c.buttonName });
        // Opened directly and not through the list, so the code and the index had to be set by
        // hand above.
        open({ &Menu_User_Button_Filtered_Selection::page });
        EXPECT_EQ(shownLabels(Menu_User_Button_Filtered_Selection::titleBar), Texts { std::string(c.title) + "@ffffffff" });
    }
    // Renaming on the category page keeps the button's code for the edit that goes on.
    struct Rename {
        // The answer to the rename overlay and the name expected in the button after it; empty
        // means unchanged.
        uint32_t answer;
        const char* name;
    };
    for (const Rename& r : { Rename { Event_EditConfirmed, "Wide" }, Rename { Event_EditCanceled, "" } }) {
        SCOPED_TRACE(r.name);
        set({ "EditVariable_Local=84", "UserButtonListIndex=6", "UserButton6_Name=", "UserButtonRename_Temp=Wide" });
        open({ &Menu_User_Button_Category::page });
        EXPECT_TRUE(Menu_User_Button_Category::rename.isVisibleInTree());
        // x 120 at the bottom is the middle key, the one that offers the rename on this page.
        tap(120, 375);
        // While the overlay is open, the rename's code takes the place of the button's code 84.
        expect({ "EditVariable_Local=90" }, "rename");
        post(r.answer);
        // The button's code comes back after a cancel too. Without it the category chosen next
        // would no longer be meant for button 6; on the list page, where no edit is pending, a
        // confirmed rename ends with 0 instead.
        expect({ "EditVariable_Local=84", std::string("UserButton6_Name=") + r.name }, "answered");
        EXPECT_EQ(active(), "Menu_User_Button_Category");
    }
}

} // namespace
