// The menu frame as the generated model builds it, driven through the GUI manager on the faked
// clock: the main menu (entries that follow their accessory, the joystick at both ends, every way
// of choosing, entry, the held-key shortcuts), the soft-key bar's ways back and forward, the three
// row kinds, the colours by style and camera state, and the enumeration edit page.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

// Drives the generated menu pages with posted keys and taps, then compares the active page, the
// list selection, the model's variables and the posted events with tables of cases. The pages are
// static objects, so what one case changes is still there for the next. GoogleTest calls SetUp
// once per test, before the body, so the loops that act on a page call it again themselves. The
// colour test does without, because it sets the variables its colours follow on every pass.
class MenuFrame : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        // These three events are the ones the tables below expect by name from posted->take().
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_EditConfirmed });
    }
    void SetUp() override
    {
        // The order matters: the variables are set before the page opens, because entering
        // Menu_Root writes some of them itself. LandingPage=0, for example, has already become 2
        // when a test body starts. EditVariable_Local=0 and KnobReverse=0 are the resting values
        // by which the tests see that a row did not run.
        HomePageFixture::SetUp();
        set({ "CinefadeAvailable=0", "ZvjSource=0", "UserButtonsActive=0", "TempBool_Local=0", "LandingPage=0",
              "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0", "KnobReverse=0", "FocusMotorTeeth=0" });
        open(Menu_Root::page);
    }

    // Opens a menu from the page below (a page kept in the history), as a navigation would.
    static void open(Engine::Page& page) { openOver(Home_Lens::page, page); }
    // The base class must be named in this call and the next: the function declared here hides the
    // inherited one, so an unqualified call would call itself without end.
    static int selected(const Engine::List& list = Menu_Root::list) { return HomePageFixture::selected(list); }
    static void selectRow(int row, const Engine::List& list = Menu_Root::list) { HomePageFixture::selectRow(row, list); }
    // The centre of the n-th shown row of a list at the top of its scroll range.
    static int rowY(int n) { return 34 + 61 * n + 30; }
};

TEST_F(MenuFrame, RootEntriesFollowTheirAccessoriesAndTheJoystickStopsAtBothEnds)
{
    struct Case {
        Texts accessories;
        bool cinefade, focusBug;
        // Hidden entries keep their row numbers. Menu_Cinefade's entry is row 0 and
        // Menu_Focus_Bug's row 1, so without either accessory the first row that can be selected
        // is 2, and with the focus bug alone it is 1.
        int first;   // the list's first selectable row
        const char* firstPage;
    };
    const Case cases[] = {
        { {}, false, false, 2, "Home_Radio" },
        { { "CinefadeAvailable=1" }, true, false, 0, "Menu_Cinefade" },
        { { "ZvjSource=1" }, false, true, 1, "Menu_Focus_Bug" },
        { { "ZvjSource=2", "CinefadeAvailable=1" }, true, true, 0, "Menu_Cinefade" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstPage);
        set(c.accessories);
        // SetUp opened the page with both accessories off; opening it again tests the list as it
        // is entered with the accessories of this case.
        open(Menu_Root::page);
        selectRow(7);
        post(GuiEvents::Event_JoystickDown);
        EXPECT_EQ(selected(), 7) << "no wrap at the bottom";
        // Ten steps are more than the list is long. From row 7 the top is reached after five, six
        // or seven of them, depending on the case, and the remaining presses would show a wrap or
        // a step onto a hidden entry.
        for (int i = 0; i < 10; ++i)
            post(GuiEvents::Event_JoystickUp);
        EXPECT_EQ(selected(), c.first) << "no wrap at the top, hidden entries skipped";
        EXPECT_EQ(Menu_Root::cinefade.isVisibleInTree(), c.cinefade);
        EXPECT_EQ(Menu_Root::focusBug.isVisibleInTree(), c.focusBug);
        post(GuiEvents::Event_JoystickRight);
        EXPECT_EQ(active(), c.firstPage);
        // Resets the accessories for the next case. It can stand at the end of the loop because
        // the first case runs on the SetUp that GoogleTest has already called.
        SetUp();
    }
}

TEST_F(MenuFrame, RootChoosesTheSelectedEntryByJoystickOrTap)
{
    // Listed in row order. Rows 0 and 1 are hidden by the accessories SetUp turns off, so pages[n]
    // belongs to list row 2 + n, and row 7 is the last.
    const char* pages[] = { "Home_Radio", "Menu_Control_Setup", "Menu_Motor_Setup", "Menu_User_Buttons",
                            "Menu_User_Setups", "Menu_System" };
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(pages[n]);
        SetUp();
        selectRow(2 + n);
        post(GuiEvents::Event_JoystickRight);
        EXPECT_EQ(active(), pages[n]) << "joystick right";
        // The step back is asked of the manager directly, not through a key of the sub-menu, so
        // this part does not depend on how that page handles its keys. cycles() then runs three
        // refreshes of 20 ms before the active page is read.
        manager().goBack();
        cycles();
        EXPECT_EQ(active(), "Menu_Root") << "the sub-menu returns through the history";
        EXPECT_EQ(selected(), 2 + n) << "the list keeps its row";
    }
    // A tap selects the row under the finger and chooses it (the first five rows lie unscrolled).
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(std::string("tap ") + pages[n]);
        SetUp();
        // Starting from row 2 makes the tap move the selection itself for every n but 0. rowY
        // counts shown rows: n = 4 gives 34 + 244 + 30 = 308. A sixth row would be centred at 369,
        // where the other tests tap the soft-key bar at y = 375.
        selectRow(2);
        tap(120, rowY(n));
        EXPECT_EQ(active(), pages[n]);
    }
}

TEST_F(MenuFrame, EnteringRootMakesItTheLandingPageAndHandsOverTheJoystick)
{
    set({ "JoystickControlsGui=0", "LandingPage=1" });
    // SetUp has already entered the page once, so both variables were first set to values that
    // entry must change. Without that, the values left by the first entry would satisfy the check.
    open(Menu_Root::page);
    expect({ "JoystickControlsGui=true", "LandingPage=2" }, "entered");
    EXPECT_TRUE(Menu_Root::list.hasFocus());
}

TEST_F(MenuFrame, RootShortcutsOpenOnlyWhileTheUpperLeftKeyIsHeld)
{
    struct Case {
        // Posted one after the other without leaving the page in between by other means; only the
        // page active after the last key is compared.
        std::vector<uint32_t> keys;
        const char* page;
    };
    using namespace GuiEvents;
    // In the two long rows the release of the upper-left key arrives while Debug or Menu_VXJ is
    // active, not Menu_Root. The lower-left key then goes back, and the last key must find no
    // trace of the earlier hold. A held state cleared just by Menu_Root's own release handling
    // would open the page a second time.
    const Case cases[] = {
        { { Event_ButtonSoftUMPressed }, "Menu_Root" },
        { { Event_ButtonSoftURPressed }, "Menu_Root" },
        { { Event_ButtonSoftULPressed, Event_ButtonSoftUMPressed }, "Debug" },
        { { Event_ButtonSoftULPressed, Event_ButtonSoftURPressed }, "Menu_VXJ" },
        { { Event_ButtonSoftULPressed, Event_ButtonSoftULReleased, Event_ButtonSoftUMPressed }, "Menu_Root" },
        { { Event_ButtonSoftULPressed, Event_ButtonSoftULReleased, Event_ButtonSoftURPressed }, "Menu_Root" },
        // The key let go on the page it opened, and back: the other key alone opens nothing.
        { { Event_ButtonSoftULPressed, Event_ButtonSoftUMPressed, Event_ButtonSoftULReleased, Event_ButtonSoftLLPressed,
            Event_ButtonSoftUMPressed }, "Menu_Root" },
        { { Event_ButtonSoftULPressed, Event_ButtonSoftURPressed, Event_ButtonSoftULReleased, Event_ButtonSoftLLPressed,
            Event_ButtonSoftURPressed }, "Menu_Root" },
        { { Event_ButtonSoftPagePressed }, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + std::to_string(c.keys.size()));
        SetUp();
        for (uint32_t key : c.keys)
            post(key);
        EXPECT_EQ(active(), c.page);
    }
}

TEST_F(MenuFrame, EveryWayBackLeavesAMenuAndUserButtonTwoOnlyUnderItsCondition)
{
    struct Case {
        const char* name;
        Texts before;
        uint32_t event;   // 0: a tap on "back"
        // Home_Lens is the page below in the history. The page key does not step back but leads to
        // Home_QXW.
        const char* page;
    };
    const Case cases[] = {
        { "tap on back", {}, 0, "Home_Lens" },
        { "lower-left key", {}, GuiEvents::Event_ButtonSoftLLPressed, "Home_Lens" },
        { "right swipe", {}, Engine::Event_SwipeRight, "Home_Lens" },
        { "joystick left", {}, GuiEvents::Event_JoystickLeft, "Home_Lens" },
        { "user button 2", {}, GuiEvents::Event_ButtonSoftUser2Pressed, "Home_Lens" },
        { "user button 2 while the user buttons are active", { "UserButtonsActive=1" },
          GuiEvents::Event_ButtonSoftUser2Pressed, "Menu_Frame_Sample" },
        { "user button 2 while the joystick is not the GUI's", { "JoystickControlsGui=0" },
          GuiEvents::Event_ButtonSoftUser2Pressed, "Menu_Frame_Sample" },
        { "page key", {}, GuiEvents::Event_ButtonSoftPagePressed, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "JoystickControlsGui=0" });
        open(Menu_Frame_Sample::page);
        // Entry has to turn the 0 set just before into true. The case's own variables are set
        // after this point, since entering the page would overwrite the JoystickControlsGui=0 that
        // one of the rows needs.
        expect({ "JoystickControlsGui=true" }, "entered");
        set(c.before);
        if (c.event)
            post(c.event);
        else
            tap(20, 375);
        // One step back only: Home_Lens, not Debug below it.
        EXPECT_EQ(active(), c.page);
    }
}

TEST_F(MenuFrame, EveryWayToChooseRunsTheSelectedRowOnly)
{
    struct Case {
        const char* name;
        uint32_t event;   // 0: a tap on the action label
    };
    const Case cases[] = {
        { "lower-right key", GuiEvents::Event_ButtonSoftLRPressed },
        { "joystick right", GuiEvents::Event_JoystickRight },
        { "select event", GuiEvents::Event_SelectCurrentEvent },
        { "tap on the action label", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(Menu_Frame_Sample::page);
        // Row 3 is the one that opens a page of its own. The rows above it would betray themselves
        // otherwise: row 0 writes 3 to EditVariable_Local, row 1 inverts KnobReverse and row 2
        // writes 10.
        selectRow(3, Menu_Frame_Sample::list);
        // The tap at x = 220 lands on the action label in the soft-key bar and not on a row, so
        // the selection made above decides what runs.
        if (c.event)
            post(c.event);
        else
            tap(220, 375);
        EXPECT_EQ(active(), "Menu_Frame_Sample_Teeth");
        expect({ "EditVariable_Local=0", "KnobReverse=false" }, "the other rows stay still");
        EXPECT_TRUE(posted->take().empty());
    }
}

TEST_F(MenuFrame, RowKindsOpenTheirEditorOrInvertTheirFlag)
{
    struct Case {
        int row;   // selected by a tap
        // EditVariable_Local=0 in the second row means that no editor was asked for: 0 is what
        // SetUp wrote.
        Texts after;
        Texts events;
    };
    const Case cases[] = {
        { 0, { "EditVariable_Local=3", "KnobReverse=false" }, { "Event_EditEnumShow" } },
        { 1, { "EditVariable_Local=0", "KnobReverse=true" }, {} },
        { 2, { "EditVariable_Local=10", "KnobReverse=false" }, { "Event_EditIntegerListShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        open(Menu_Frame_Sample::page);
        tap(120, rowY(c.row));
        EXPECT_EQ(selected(Menu_Frame_Sample::list), c.row);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), "Menu_Frame_Sample");
    }
    // The check row inverts both ways, and its tick follows.
    const Engine::Image* off = Menu_Frame_Sample::reverseCheck.image();
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "KnobReverse=false" }, "second choice");
    EXPECT_EQ(Menu_Frame_Sample::reverseCheck.image(), off);
    set({ "KnobReverse=1" });
    EXPECT_NE(Menu_Frame_Sample::reverseCheck.image(), off);
    // The value rows show their variables.
    set({ "KnobAssignment=2", "FocusTorque=4" });
    EXPECT_STREQ(Menu_Frame_Sample::assignmentValue.text(), "Iris");
    EXPECT_STREQ(Menu_Frame_Sample::torqueValue.text(), "4");
}

TEST_F(MenuFrame, ColoursFollowTheStyleAndTheStateLinesTheCamera)
{
    struct Case {
        int camState;
        Engine::Color line;
    };
    // States 2, 3, 5, 7, 9 and 10 share one grey; the other five have a colour of their own. All
    // of 0 to 10 are listed so that a state falling into the wrong group shows up.
    const Case cases[] = { { 0, 0xff80ff80 }, { 1, 0xffff8080 }, { 2, 0xffa5a5a5 }, { 3, 0xffa5a5a5 },
                           { 4, 0xff0060ac }, { 5, 0xffa5a5a5 }, { 6, 0xffffc880 }, { 7, 0xffa5a5a5 },
                           { 8, 0xffffffff }, { 9, 0xffa5a5a5 }, { 10, 0xffa5a5a5 } };
    for (const Case& c : cases) {
        set({ "CamState=" + std::to_string(c.camState) });
        // Both pages as they show when they are shown.
        Menu_Root::page.bringUpToDate();
        // Menu_Frame_Sample is not opened in this test, so it is brought up to date by hand before
        // its colours are read.
        Menu_Frame_Sample::page.bringUpToDate();
        EXPECT_EQ(Menu_Root::titleStripe.backgroundColor(), c.line) << c.camState;
        EXPECT_EQ(Menu_Frame_Sample::titleStripe.backgroundColor(), c.line) << c.camState;
        EXPECT_EQ(Menu_Frame_Sample::keysLine.backgroundColor(), c.line) << c.camState;
    }
    struct Style {
        int night;
        Engine::Color surface, text, line;
    };
    for (const Style& s : { Style { 1, 0xff000000, 0xffffffff, 0xff282828 }, Style { 0, 0xffffffff, 0xff000000, 0xffdedede } }) {
        SCOPED_TRACE(s.night);
        set({ "GuiDesignIsNightStyle=" + std::to_string(s.night) });
        Menu_Root::page.bringUpToDate();
        Menu_Frame_Sample::page.bringUpToDate();
        // The casts give the entries one pointer type, without which the braced list has no type
        // to deduce. They convert properly only while the widget classes are fully defined here;
        // on a mere forward declaration such a cast would reinterpret the pointer.
        for (const Engine::Widget* w : { (Engine::Widget*)&Menu_Root::titleBar, (Engine::Widget*)&Menu_Root::list,
                                         (Engine::Widget*)&Menu_Frame_Sample::keys })
            EXPECT_EQ(w->backgroundColor(), s.surface) << w->name();
        for (const Engine::Widget* w : { (Engine::Widget*)&Menu_Root::titleLabel, (Engine::Widget*)&Menu_Root::radioName,
                                         (Engine::Widget*)&Menu_Root::radioArrow, (Engine::Widget*)&Menu_Frame_Sample::back,
                                         (Engine::Widget*)&Menu_Frame_Sample::action,
                                         (Engine::Widget*)&Menu_Frame_Sample::torqueValue })
            EXPECT_EQ(w->foregroundColor(), s.text) << w->name();
        EXPECT_EQ(Menu_Root::systemLine.backgroundColor(), s.line);
        // The selected row stays white on blue in either style.
        EXPECT_EQ(Menu_Root::radioName.selectedForegroundColor(), 0xffffffff);
        // Compared with fixed colours and not with the fields of s, because these two must come
        // out the same in both passes.
        EXPECT_EQ(Menu_Root::radio.selectedBackgroundColor(), 0xff0060ac);
    }
}

TEST_F(MenuFrame, TheEditPageRollsBackUnlessSetAndThenConfirmsToThePageBefore)
{
    struct Case {
        const char* name;
        uint32_t leave;   // 0: a tap on "set"
        const char* page;
        // FocusMotorTeeth after leaving: 2 where the edit was set, 0 where it was rolled back to
        // the value SetUp wrote.
        const char* teeth;
        Texts events;
    };
    const Case cases[] = {
        { "set key", GuiEvents::Event_ButtonSoftLRPressed, "Menu_Frame_Sample", "2", { "Event_EditConfirmed" } },
        { "joystick right", GuiEvents::Event_JoystickRight, "Menu_Frame_Sample", "2", { "Event_EditConfirmed" } },
        { "tap on set", 0, "Menu_Frame_Sample", "2", { "Event_EditConfirmed" } },
        { "back key", GuiEvents::Event_ButtonSoftLLPressed, "Menu_Frame_Sample", "0", {} },
        { "joystick left", GuiEvents::Event_JoystickLeft, "Menu_Frame_Sample", "0", {} },
        { "user button 2, even with the user buttons active", GuiEvents::Event_ButtonSoftUser2Pressed,
          "Menu_Frame_Sample", "0", {} },
        { "page key", GuiEvents::Event_ButtonSoftPagePressed, "Home_QXW", "0", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "UserButtonsActive=1" });
        open(Menu_Frame_Sample::page);
        selectRow(3, Menu_Frame_Sample::list);
        post(GuiEvents::Event_SelectCurrentEvent);
        // An ASSERT, since the steps below would otherwise go to the wrong page and bury the real
        // failure under others.
        ASSERT_EQ(active(), "Menu_Frame_Sample_Teeth");
        // Down, down, up, down takes the value from 0 through 1, 2 and 1 to 2. The step up shows
        // that both directions write, and ending on 2 keeps the result apart from the 0 a rollback
        // restores.
        post(GuiEvents::Event_JoystickDown);
        post(GuiEvents::Event_JoystickDown);
        post(GuiEvents::Event_JoystickUp);
        post(GuiEvents::Event_JoystickDown);
        expect({ "FocusMotorTeeth=2" }, "every step is written at once");
        if (c.leave)
            post(c.leave);
        else
            tap(220, 375);
        EXPECT_EQ(active(), c.page);
        expect({ std::string("FocusMotorTeeth=") + c.teeth }, "left");
        // The confirmation belongs to setting the value; the ways out that roll back must post
        // none of the watched events.
        EXPECT_EQ(posted->take(), c.events);
    }
}

} // namespace
