// The distance device's menus, the focus-mark chooser, the lens file page, the user setups and
// the distance display as the generated model builds them, driven through the GUI manager on the
// faked clock: what each row asks for, which rows are offered when, the value editor's ways out
// and what the page that opened it makes of them.

#include "HomePageFixture.h"
#include "PageTestSteps.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

using namespace GuiEvents;

// Baseline for the menu tests: SetUp() lays out one known device state, a test overrides what its
// row needs, opens a page, drives it with events or taps, then compares GUI variables, fired
// events and the active page. The table-driven tests call SetUp() again inside their loops,
// because one row would otherwise start from the edit codes and requests the row before it left
// behind.
class SetupMenus : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        // These are the events the posted recorder collects, so an event that a test expects from
        // posted->take() has to be named here. Key presses the tests send themselves are not
        // listed and therefore do not turn up in the expected lists, whereas Event_EditConfirmed
        // and Event_EditCanceled do, even when the test itself posts them.
        build({ Event_EditEnumShow, Event_EditIntegerListShow, Event_EditConfirmed, Event_EditCanceled, Event_EditErrorShow,
                Event_EditOverlayShow, Event_PopupSymbolShow });
    }
    void SetUp() override
    {
        // The base fixture goes first so that the values below win where both write the same
        // variable. The result is a device with 2x view on, sync mode off, source 2 active, limits
        // and lockout valid and switched on, and no edit under way (EditVariable_Local=0).
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0", "ZvjSource=1",
              "FocusBugDualMode=1", "FocusBugSyncMode=0", "FocusBugDualModeSet=0", "FocusBugSyncModeSet=0",
              "ZvjActiveSource=2", "FocusBugLimitActive=1", "FocusBugLimitsValid=1", "FocusBugLockoutActive=1",
              "FocusBugLockoutValid=1", "FocusBugCrossoverMode=1", "FocusBugUIIncrementPossible=1",
              "FocusBugUIDecrementPossible=1", "FocusBugUIIncrement=0", "FocusBugUIDecrement=0", "FocusBugUIEditConfirm=0",
              "FocusMarkClearAllOptions=0" });
    }

    // Opens a page from the main menu.
    static void open(Engine::Page& page) { openOver(Menu_Root::page, page); }
    // The centre of the n-th row of a list at the top of its scroll range.
    static int rowY(int n) { return 34 + 61 * n + 30; }
};

// Choosing a row does one of three things: it fires an event that asks for an editor on top of the
// menu, opens another page, or raises a request variable. EditVariable_Local carries the code of
// the value being edited, so the editor and the page below it know what a later confirm or cancel
// refers to.
TEST_F(SetupMenus, FocusBugRowsAskForTheirEditorOrPageOrToggleTheirRequest)
{
    struct Case {
        // Two cases share row 9, so the trace, which prints the row alone, does not tell them
        // apart; the failing variable does.
        int row;
        Texts before, after, events;
        const char* page;
    };
    // Row 0 shows the pattern for an enumeration: the current value 2 is copied to
    // FocusBugFieldOfViewSet, code 54 is named and the editor asked for. Row 4 copies 12.5 to
    // FocusBugLower_Temp as the value to roll back to, and opens the editor page without an event.
    // Rows 6 to 8 start with a stale code 57 and must clear it to 0. FocusBugDualModeSet becomes
    // true whether 2x view is on or off, so it asks for a switch and is not the wanted state.
    const Case cases[] = {
        { 0, { "FocusBugFieldOfView=2" }, { "FocusBugFieldOfViewSet=2", "EditVariable_Local=54" }, { "Event_EditEnumShow" },
          "Menu_Focus_Bug" },
        { 1, {}, { "EditVariable_Local=55" }, { "Event_EditIntegerListShow" }, "Menu_Focus_Bug" },
        { 2, {}, { "EditVariable_Local=72" }, { "Event_EditEnumShow" }, "Menu_Focus_Bug" },
        { 3, {}, { "EditVariable_Local=73" }, { "Event_EditEnumShow" }, "Menu_Focus_Bug" },
        { 4, { "FocusBugPlaneOffset=12.5" }, { "FocusBugLower_Temp=12.5", "EditVariable_Local=56" }, {},
          "Menu_Focusbug_Values_List" },
        { 5, { "FocusBugSensitivity=40" }, { "TempListVal_Local=40", "EditVariable_Local=57" }, { "Event_EditIntegerListShow" },
          "Menu_Focus_Bug" },
        { 6, { "EditVariable_Local=57" }, { "EditVariable_Local=0" }, {}, "Menu_Focus_Bug_Limits" },
        { 7, { "EditVariable_Local=57" }, { "EditVariable_Local=0" }, {}, "Menu_Focus_Bug_Lockout" },
        { 8, { "EditVariable_Local=57" }, { "EditVariable_Local=0" }, {}, "Menu_Focus_Bug_Crossover" },
        // Switching 2x view off starts again from source 1; switching it on only asks.
        { 9, {}, { "ZvjActiveSource=1", "FocusBugDualModeSet=true" }, {}, "Menu_Focus_Bug" },
        { 9, { "FocusBugDualMode=0" }, { "ZvjActiveSource=2", "FocusBugDualModeSet=true" }, {}, "Menu_Focus_Bug" },
        { 10, { "FocusBugDualMode=0" }, { "FocusBugSyncModeSet=true", "FocusBugDualModeSet=false" }, {}, "Menu_Focus_Bug" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The order matters: SetUp() restores the baseline, the case's own values then override
        // it, and the page is opened last so that it is entered with them in place. Without the
        // reset the code 57 of row 5 would still stand when a later row is tried.
        SetUp();
        set(c.before);
        open(Menu_Focus_Bug::page);
        expect({ "TempBool_Local=false", "JoystickControlsGui=true" }, "entered");
        selectRow(c.row, Menu_Focus_Bug::list);
        post(Event_SelectCurrentEvent);
        expect(c.after, "chosen");
        // The complete list is compared, so an empty expectation means that none of the recorded
        // events was fired, neither on entering the page nor on choosing the row.
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), c.page);
    }
}

// The two modes shut each other out: with 2x view on the sync row is greyed, with sync on the 2x
// row is greyed, and with both off either may be chosen. The rows for the active source and for
// source 2 are offered just in the case with 2x view on.
TEST_F(SetupMenus, FocusBugRowsOfferedByTheDualAndSyncModes)
{
    struct Case {
        Texts modes;
        bool activeSource, source2, dualView, syncMode;   // disabled
    };
    const Case cases[] = {
        { { "FocusBugDualMode=0", "FocusBugSyncMode=0" }, true, true, false, false },
        { { "FocusBugDualMode=1", "FocusBugSyncMode=0" }, false, false, false, true },
        { { "FocusBugDualMode=0", "FocusBugSyncMode=1" }, true, true, true, false },
    };
    // The rows are read as the page shows them.
    open(Menu_Focus_Bug::page);
    // No SetUp() here: each case writes both modes, and the page stays open, so this also shows
    // that the rows follow a mode change without being entered again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes[0] + c.modes[1]);
        set(c.modes);
        EXPECT_EQ(disabled(Menu_Focus_Bug::activeSource), c.activeSource);
        EXPECT_EQ(disabled(Menu_Focus_Bug::source2), c.source2);
        EXPECT_EQ(disabled(Menu_Focus_Bug::dualView), c.dualView);
        EXPECT_EQ(disabled(Menu_Focus_Bug::syncMode), c.syncMode);
    }
    // The joystick skips what is not offered, and stops at both ends.
    set({ "FocusBugDualMode=0", "FocusBugSyncMode=0" });
    open(Menu_Focus_Bug::page);
    selectRow(0, Menu_Focus_Bug::list);
    post(Event_JoystickUp);
    EXPECT_EQ(selected(Menu_Focus_Bug::list), 0);
    // Both modes are off at this point, so Down from row 0 has to pass over the greyed row 1 and
    // land on row 2.
    post(Event_JoystickDown);
    EXPECT_EQ(selected(Menu_Focus_Bug::list), 2);
    // Twelve more steps are enough to run past row 10 from row 2, so ending on 10 shows that the
    // selection stops there and does not wrap round to the top.
    for (int i = 0; i < 12; ++i)
        post(Event_JoystickDown);
    EXPECT_EQ(selected(Menu_Focus_Bug::list), 10);
    // A value the enumeration does not hold shows as a question mark.
    set({ "FocusBugFieldOfView=1", "ZvjType1=4" });
    EXPECT_STREQ(Menu_Focus_Bug::fieldOfViewValue.text(), "Wide");
    EXPECT_STREQ(Menu_Focus_Bug::source1Value.text(), "Bug 4");
}

// The value editor opened from the film plane offset row, the value stepped by the service, and
// every way out: what the menu below makes of it.
TEST_F(SetupMenus, TheValueEditorsWayOutDecidesTheRollback)
{
    struct Case {
        const char* name;
        // No real event is expected to be 0 here, so 0 is free to mean a tap; the tap's position
        // is fixed in the loop below.
        uint32_t leave;   // 0: a tap on "back"
        const char* page;
        Texts after, events;
    };
    // The editor changes the live value, so confirming has nothing to write back. Traced: opening
    // saves 12.5, the service moves the offset to 20, and Event_EditCanceled makes the menu
    // restore 12.5 and clear code 56. The tap on back, the swipe and user button 2 fire neither
    // event, so 20 stays and the code stays 56. After joystick left the confirm flag is not looked
    // at.
    const Case cases[] = {
        { "select", Event_ButtonSoftLRPressed, "Menu_Focus_Bug",
          { "FocusBugPlaneOffset=20", "EditVariable_Local=0", "FocusBugUIEditConfirm=true" }, { "Event_EditConfirmed" } },
        { "joystick right", Event_JoystickRight, "Menu_Focus_Bug",
          { "FocusBugPlaneOffset=20", "EditVariable_Local=0", "FocusBugUIEditConfirm=true" }, { "Event_EditConfirmed" } },
        { "left key", Event_ButtonSoftLLPressed, "Menu_Focus_Bug",
          { "FocusBugPlaneOffset=12.5", "EditVariable_Local=0", "FocusBugUIEditConfirm=false" }, { "Event_EditCanceled" } },
        { "joystick left", Event_JoystickLeft, "Menu_Focus_Bug",
          { "FocusBugPlaneOffset=12.5", "EditVariable_Local=0" }, { "Event_EditCanceled" } },
        { "tap on back", 0, "Menu_Focus_Bug", { "FocusBugPlaneOffset=20", "EditVariable_Local=56" }, {} },
        { "swipe", Engine::Event_SwipeRight, "Menu_Focus_Bug", { "FocusBugPlaneOffset=20", "EditVariable_Local=56" }, {} },
        { "user button 2", Event_ButtonSoftUser2Pressed, "Menu_Focus_Bug",
          { "FocusBugPlaneOffset=20", "EditVariable_Local=56" }, {} },
        // The cancel reaches the main page, not the menu: nothing is rolled back.
        { "page key", Event_ButtonSoftPagePressed, "Home_QXW", { "FocusBugPlaneOffset=20" }, { "Event_EditCanceled" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "FocusBugPlaneOffset=12.5" });
        // The offset has to be 12.5 before the row is chosen, because choosing it takes the copy
        // for the rollback. It is moved to 20 once the editor is open, as a step by the service
        // would do.
        open(Menu_Focus_Bug::page);
        selectRow(4, Menu_Focus_Bug::list);
        post(Event_SelectCurrentEvent);
        // An assertion and not an expectation: if the editor did not open, the ways out below
        // would be sent to the menu and fail for the wrong reason. It ends the whole test, so the
        // later cases are then not run.
        ASSERT_EQ(active(), "Menu_Focusbug_Values_List");
        set({ "FocusBugPlaneOffset=20" });
        if (c.leave)
            post(c.leave);
        else
            tap(20, 375);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "left");
        EXPECT_EQ(posted->take(), c.events);
    }
    // A cancel meant for another value leaves the offset alone.
    SetUp();
    open(Menu_Focus_Bug::page);
    // The row is only highlighted, not chosen, so the code and the saved value can be planted by
    // hand. A rollback would show as an offset of 3; because the code is 57 and not 56, the menu
    // has to leave both 20 and 57 as they are.
    selectRow(4, Menu_Focus_Bug::list);
    set({ "EditVariable_Local=57", "FocusBugLower_Temp=3", "FocusBugPlaneOffset=20" });
    post(Event_EditCanceled);
    expect({ "FocusBugPlaneOffset=20", "EditVariable_Local=57" }, "another page's cancel");
}

// The editor does not change the value itself; it raises FocusBugUIIncrement or
// FocusBugUIDecrement as a request. Joystick and arrows must obey the same condition: while the
// matching Possible variable is 0, neither of them may raise the request.
TEST_F(SetupMenus, TheValueEditorAsksForStepsOnlyWhileOneIsPossible)
{
    struct Case {
        Texts possible;
        // Exactly one of event and tapY is non-zero in each case, which also lets the trace below
        // print their sum as the one that is used.
        uint32_t event;    // 0: a tap on the arrow below
        int tapY;
        Texts after;
    };
    // The first four cases check both directions, so that one press cannot raise the opposite
    // request as well. The taps fall at y 136 for the upper arrow and 232 for the lower one; 34 is
    // the same top offset that rowY() uses.
    const Case cases[] = {
        { {}, Event_JoystickUp, 0, { "FocusBugUIIncrement=true", "FocusBugUIDecrement=false" } },
        { {}, Event_JoystickDown, 0, { "FocusBugUIIncrement=false", "FocusBugUIDecrement=true" } },
        { {}, 0, 34 + 102, { "FocusBugUIIncrement=true", "FocusBugUIDecrement=false" } },
        { {}, 0, 34 + 198, { "FocusBugUIIncrement=false", "FocusBugUIDecrement=true" } },
        { { "FocusBugUIIncrementPossible=0" }, Event_JoystickUp, 0, { "FocusBugUIIncrement=false" } },
        { { "FocusBugUIIncrementPossible=0" }, 0, 34 + 102, { "FocusBugUIIncrement=false" } },
        { { "FocusBugUIDecrementPossible=0" }, Event_JoystickDown, 0, { "FocusBugUIDecrement=false" } },
        { { "FocusBugUIDecrementPossible=0" }, 0, 34 + 198, { "FocusBugUIDecrement=false" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event + c.tapY);
        SetUp();
        set(c.possible);
        // The editor is opened straight from the main menu here, without a row naming a value, so
        // EditVariable_Local is still 0; stepping has to work regardless of the code.
        open(Menu_Focusbug_Values_List::page);
        if (c.event)
            post(c.event);
        else
            tap(120, c.tapY);
        expect(c.after, "stepped");
        EXPECT_EQ(active(), "Menu_Focusbug_Values_List");
    }
    set({ "FocusBugUIIncrementPossible=0", "FocusBugUIDecrementPossible=1" });
    // The page is still open from the last case, so the arrows have to grey in place when the
    // Possible variables change, each on its own condition.
    EXPECT_TRUE(disabled(Menu_Focusbug_Values_List::up));
    EXPECT_FALSE(disabled(Menu_Focusbug_Values_List::down));
}

// The unit is DisplayUnit, or CamUnit when DisplayUnit is 0. Code 56 is the exception: it stays in
// the single metre field whatever the unit, and in feet mode the same field shows two decimals and
// an inch mark.
TEST_F(SetupMenus, TheValueEditorShowsTheValueInTheDisplayUnit)
{
    struct Case {
        Texts units;
        // metre and feet are the expected visibilities of the fields; the inch field is expected
        // to appear and vanish together with the feet field.
        bool metre, feet;
        const char* metreText;
        const char* title;
    };
    // DisplayUnit: Default, Meter, Feet; CamUnit: Meter, Feet.
    const Case cases[] = {
        { { "EditVariable_Local=58", "DisplayUnit=1", "CamUnit=1" }, true, false, "1.5", "Near Limit" },
        { { "EditVariable_Local=59", "DisplayUnit=0", "CamUnit=0" }, true, false, "1.5", "Far Limit" },
        { { "EditVariable_Local=60", "DisplayUnit=0", "CamUnit=1" }, false, true, "1.5", "Near Lockout" },
        { { "EditVariable_Local=61", "DisplayUnit=2", "CamUnit=0" }, false, true, "1.5", "Far Lockout" },
        { { "EditVariable_Local=56", "DisplayUnit=2", "CamUnit=0" }, true, false, "1.50\"", "Film Plane Offset" },
        { { "EditVariable_Local=56", "DisplayUnit=0", "CamUnit=1" }, true, false, "1.50\"", "Film Plane Offset" },
        { { "EditVariable_Local=56", "DisplayUnit=0", "CamUnit=0" }, true, false, "1.5", "Film Plane Offset" },
        { { "EditVariable_Local=62", "DisplayUnit=1", "CamUnit=0" }, true, false, "1.5", "Crossover Distance" },
        { { "EditVariable_Local=0", "DisplayUnit=1", "CamUnit=0" }, true, false, "1.5", "Crossover Distance" },
    };
    open(Menu_Focusbug_Values_List::page);
    set({ "FocusBugUIEditMeter=1.5", "FocusBugUIEditFeet=4", "FocusBugUIEditInch=11" });
    // Each case writes the edit code and both units, so nothing of the case before remains and the
    // open page only has to follow the variables. Example: DisplayUnit=1 with CamUnit=1 shows
    // metres, since the display setting wins; DisplayUnit=0 with CamUnit=1 falls back to feet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units[0] + c.units[1] + c.units[2]);
        set(c.units);
        EXPECT_EQ(Menu_Focusbug_Values_List::metre.isVisibleInTree(), c.metre);
        EXPECT_EQ(Menu_Focusbug_Values_List::feet.isVisibleInTree(), c.feet);
        EXPECT_EQ(Menu_Focusbug_Values_List::inch.isVisibleInTree(), c.feet);
        // The metre text is compared even where the field is hidden, so it has to stay "1.5" in
        // the feet cases as well. The number is not converted: 1.5 is shown as 1.50 with an inch
        // mark for code 56.
        EXPECT_STREQ(Menu_Focusbug_Values_List::metre.text(), c.metreText);
        EXPECT_STREQ(Menu_Focusbug_Values_List::titleLabel.text(), c.title);
    }
    // Feet and inches come from variables of their own and not from the metre value. The last case
    // leaves both fields hidden, yet their texts must still be current.
    EXPECT_STREQ(Menu_Focusbug_Values_List::feet.text(), "4");
    EXPECT_STREQ(Menu_Focusbug_Values_List::inch.text(), "11");
}

// The two-step edit of a range: near, then far; a cancel at far steps back to near.
TEST_F(SetupMenus, RangePagesEditNearThenFar)
{
    struct Page {
        Engine::Page* page;
        Engine::List* list;
        Engine::Label* title;
        // The two codes that EditVariable_Local takes during the edit, 58 and 59 for the limits,
        // 60 and 61 for the lockouts. The one editor page serves both ranges and tells the ends
        // apart by these codes.
        int near, far;
        const char *nearTitle, *farTitle, *idleTitle;
    };
    const Page pages[] = {
        { &Menu_Focus_Bug_Limits::page, &Menu_Focus_Bug_Limits::list, &Menu_Focus_Bug_Limits::titleLabel, 58, 59, "Near Limit",
          "Far Limit", "Limits" },
        { &Menu_Focus_Bug_Lockout::page, &Menu_Focus_Bug_Lockout::list, &Menu_Focus_Bug_Lockout::titleLabel, 60, 61,
          "Near Lockout", "Far Lockout", "Lockout" },
    };
    struct Case {
        const char* name;
        // One event per opening of the editor: confirming at near opens it again for far, so the
        // next entry in the list is meant for that second opening.
        std::vector<uint32_t> leaves;   // how each opening of the editor is left
        bool nearCode;   // the code ends at near (else far, or 0 with 'idle')
        bool idle;
        const char* page;   // "editor" or "range"
    };
    // Traced for the limits: confirming at near moves the code from 58 to 59 with the editor still
    // wanted; a cancel there goes back to 58, again in the editor; a second cancel ends the edit
    // with code 0 on the range page. A swipe ends nothing: it goes back to the range page and
    // leaves the code where it was. Where idle is true, nearCode has no meaning.
    const Case cases[] = {
        { "confirm, confirm", { Event_ButtonSoftLRPressed, Event_ButtonSoftLRPressed }, false, true, "range" },
        { "confirm, cancel", { Event_ButtonSoftLRPressed, Event_ButtonSoftLLPressed }, true, false, "editor" },
        { "confirm, cancel, cancel",
          { Event_ButtonSoftLRPressed, Event_ButtonSoftLLPressed, Event_ButtonSoftLLPressed }, false, true, "range" },
        { "cancel", { Event_ButtonSoftLLPressed }, false, true, "range" },
        { "swipe at near", { Engine::Event_SwipeRight }, true, false, "range" },
        { "confirm, swipe at far", { Event_ButtonSoftLRPressed, Engine::Event_SwipeRight }, false, false, "range" },
    };
    for (const Page& p : pages) {
        // Both ranges go through the same six sequences, so a rule that holds for the limits has
        // to hold for the lockouts too.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.idleTitle) + ": " + c.name);
            SetUp();
            set({ "FocusBugLowerLimit=1", "FocusBugUpperLimit=5", "FocusBugLowerLockout=2", "FocusBugUpperLockout=4",
                  "FocusBugLower_Temp=0", "FocusBugUpper_Temp=0" });
            // The temporaries were set to 0 just before, so finding 1 and 5, or 2 and 4, in them
            // after the row is chosen proves that the page copied its own pair. The four different
            // numbers also expose a mix-up between limits and lockouts.
            open(*p.page);
            EXPECT_STREQ(p.title->text(), p.idleTitle);
            selectRow(0, *p.list);
            post(Event_SelectCurrentEvent);
            ASSERT_EQ(active(), "Menu_Focusbug_Values_List");
            expect({ "EditVariable_Local=" + std::to_string(p.near) }, "near first");
            // Each range starts from its own pair.
            if (p.near == 58)
                expect({ "FocusBugLower_Temp=1", "FocusBugUpper_Temp=5" }, "the limits");
            else
                expect({ "FocusBugLower_Temp=2", "FocusBugUpper_Temp=4" }, "the lockouts");
            for (uint32_t leave : c.leaves)
                post(leave);
            // idle is tested first and gives 0. Example: "confirm, swipe at far" on the limits has
            // idle and nearCode both false, so the code expected is 59.
            const int code = c.idle ? 0 : c.nearCode ? p.near : p.far;
            expect({ "EditVariable_Local=" + std::to_string(code) }, "the code");
            EXPECT_EQ(active(), std::string(c.page) == "editor" ? "Menu_Focusbug_Values_List" : p.page->name());
            // The title belongs to the range page, so it is checked only when that page is
            // showing. After a swipe it must name the end that was being edited, for instance "Far
            // Limit", because the code is still set.
            if (active() == p.page->name()) {
                EXPECT_STREQ(p.title->text(), c.idle ? p.idleTitle : c.nearCode ? p.nearTitle : p.farTitle);
            }
        }
    }
}

// Row 1 asks for the range to be switched off and depends on a valid range; row 2 clears it and
// depends on nothing.
TEST_F(SetupMenus, RangePagesSwitchOffAndClear)
{
    struct Case {
        Engine::Page* page;
        Engine::List* list;
        Engine::Group* disable;
        Engine::Label* upper;
        const char* valid;
        const char* active;
        // clearedAfter also names one value of the other range, which has to survive: clearing the
        // limits must leave the lower lockout at 2, and clearing the lockout must leave the lower
        // limit at 1.
        Texts disabledAfter, clearedAfter;
    };
    const Case cases[] = {
        { &Menu_Focus_Bug_Limits::page, &Menu_Focus_Bug_Limits::list, &Menu_Focus_Bug_Limits::disable,
          &Menu_Focus_Bug_Limits::upperValue, "FocusBugLimitsValid", "FocusBugLimitActive", { "FocusBugLimitActiveSet=true" },
          { "FocusBugClearLimits=true", "FocusBugLowerLimit=0", "FocusBugUpperLimit=0", "FocusBugLowerLockout=2" } },
        { &Menu_Focus_Bug_Lockout::page, &Menu_Focus_Bug_Lockout::list, &Menu_Focus_Bug_Lockout::disable,
          &Menu_Focus_Bug_Lockout::upperValue, "FocusBugLockoutValid", "FocusBugLockoutActive",
          { "FocusBugLockoutActiveSet=true" },
          { "FocusBugClearLockout=true", "FocusBugLowerLockout=0", "FocusBugUpperLockout=0", "FocusBugLowerLimit=1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->name());
        SetUp();
        set({ "FocusBugLowerLimit=1", "FocusBugUpperLimit=5", "FocusBugLowerLockout=2", "FocusBugUpperLockout=4",
              "FocusBugLimitActiveSet=0", "FocusBugLockoutActiveSet=0", "FocusBugClearLimits=0", "FocusBugClearLockout=0",
              "FocusBugUIUpperLimit=5.0 m", "FocusBugUIUpperLockout=4.0 m" });
        open(*c.page);
        // The label shows the ready-made text of the FocusBugUI variable, unit included, and not
        // the plain number 5 or 4 that the range holds.
        EXPECT_STREQ(c.upper->text(), c.page == &Menu_Focus_Bug_Limits::page ? "5.0 m" : "4.0 m");
        selectRow(1, *c.list);
        post(Event_SelectCurrentEvent);
        expect(c.disabledAfter, "disable");
        // Not offered while the device has no valid range; the pair greys while the range is off.
        set({ std::string(c.valid) + "=0", std::string(c.active) + "=0" });
        EXPECT_TRUE(disabled(*c.disable));
        EXPECT_TRUE(disabled(*c.upper));
        // Starting on row 2 makes the skip visible: Up must pass the greyed row 1 and end on row
        // 0.
        selectRow(2, *c.list);
        post(Event_JoystickUp);
        EXPECT_EQ(selected(*c.list), 0) << "the joystick skips the row";
        // Clear works whatever the state.
        selectRow(2, *c.list);
        // Valid and active are both still 0 here, the state in which row 1 is greyed, and clearing
        // must nevertheless raise its request and set both ends of the range to 0.
        post(Event_SelectCurrentEvent);
        expect(c.clearedAfter, "cleared");
    }
}

// Crossover is a single value, so there is no second step as with the ranges: the row saves the
// distance in FocusBugLower_Temp, names code 62 and opens the same editor.
TEST_F(SetupMenus, CrossoverPageEditsTheDistanceInPlaceAndTogglesTheMode)
{
    struct Case {
        uint32_t leave;
        Texts after;
    };
    // The distance is 3 when the editor opens and 9 when it is left. Confirming keeps 9,
    // cancelling brings 3 back, and both clear the code; a swipe keeps 9 and leaves code 62
    // standing.
    const Case cases[] = {
        { Event_ButtonSoftLRPressed, { "FocusBugCrossoverDistance=9", "EditVariable_Local=0" } },
        { Event_ButtonSoftLLPressed, { "FocusBugCrossoverDistance=3", "EditVariable_Local=0" } },
        { Engine::Event_SwipeRight, { "FocusBugCrossoverDistance=9", "EditVariable_Local=62" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        SetUp();
        set({ "FocusBugCrossoverDistance=3", "FocusBugCrossoverMode=0" });
        open(Menu_Focus_Bug_Crossover::page);
        EXPECT_TRUE(disabled(Menu_Focus_Bug_Crossover::distanceValue)) << "greyed while the mode is off";
        EXPECT_FALSE(disabled(Menu_Focus_Bug_Crossover::distance)) << "but still offered";
        // The first row is chosen at once: entering selects it.
        post(Event_SelectCurrentEvent);
        ASSERT_EQ(active(), "Menu_Focusbug_Values_List");
        expect({ "FocusBugLower_Temp=3", "EditVariable_Local=62" }, "opened");
        EXPECT_STREQ(Menu_Focusbug_Values_List::titleLabel.text(), "Crossover Distance");
        set({ "FocusBugCrossoverDistance=9" });
        post(c.leave);
        EXPECT_EQ(active(), "Menu_Focus_Bug_Crossover");
        expect(c.after, "left");
    }
    set({ "FocusBugCrossoverModeSet=0" });
    // The loop ends on the crossover page, so no page has to be opened first.
    // FocusBugCrossoverMode is not touched between the two presses and yet the request goes from
    // true back to false: the row flips the request variable itself, so a second press takes the
    // first one back.
    selectRow(1, Menu_Focus_Bug_Crossover::list);
    post(Event_SelectCurrentEvent);
    expect({ "FocusBugCrossoverModeSet=true" }, "once");
    post(Event_SelectCurrentEvent);
    expect({ "FocusBugCrossoverModeSet=false" }, "twice");
}

TEST_F(SetupMenus, ClearAllFocusMarksStoresTheChoiceBeforeGoingBack)
{
    struct Case {
        const char* name;
        Texts source;
        int row;
        // Both keys and gestures are sent through the same field; what tells a choice from leaving
        // is the Event_EditConfirmed expected in events.
        uint32_t event;   // Event_SelectCurrentEvent chooses, the others leave
        Texts after, events;
        const char* page;
    };
    // The option written is the row number: 0, 1 or 2. Row 0 writes the value the baseline already
    // holds, so there the confirm event is the only proof of a choice. The last three cases
    // highlight row 1 or 2 and then leave, and the option must still be 0 with no event fired.
    const Case cases[] = {
        { "own marks", {}, 0, Event_SelectCurrentEvent, { "FocusMarkClearAllOptions=0" }, { "Event_EditConfirmed" }, "Menu_Root" },
        { "device's marks", {}, 1, Event_SelectCurrentEvent, { "FocusMarkClearAllOptions=1" }, { "Event_EditConfirmed" },
          "Menu_Root" },
        { "all", {}, 2, Event_SelectCurrentEvent, { "FocusMarkClearAllOptions=2" }, { "Event_EditConfirmed" }, "Menu_Root" },
        { "set key", {}, 2, Event_ButtonSoftLRPressed, { "FocusMarkClearAllOptions=2" }, { "Event_EditConfirmed" }, "Menu_Root" },
        { "own marks without a device", { "ZvjSource=0" }, 0, Event_SelectCurrentEvent, { "FocusMarkClearAllOptions=0" },
          { "Event_EditConfirmed" }, "Menu_Root" },
        { "cancel", {}, 2, Event_ButtonSoftLLPressed, { "FocusMarkClearAllOptions=0" }, {}, "Menu_Root" },
        { "swipe", {}, 1, Engine::Event_SwipeRight, { "FocusMarkClearAllOptions=0" }, {}, "Menu_Root" },
        { "page key", {}, 1, Event_ButtonSoftPagePressed, { "FocusMarkClearAllOptions=0" }, {}, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(c.source);
        open(Menu_Clear_All_Focus_Marks::page);
        EXPECT_STREQ(Menu_Clear_All_Focus_Marks::back.text(), "cancel");
        selectRow(c.row, Menu_Clear_All_Focus_Marks::list);
        post(c.event);
        expect(c.after, "left");
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), c.page);
    }
    // Without a distance device only the unit's own marks are offered.
    set({ "ZvjSource=0" });
    open(Menu_Clear_All_Focus_Marks::page);
    // The two greyed rows are the ones that concern the device. rowY(2) is 34 + 122 + 30 = 186,
    // the middle of the third row, and a tap there must neither write the option nor leave the
    // page.
    EXPECT_TRUE(disabled(Menu_Clear_All_Focus_Marks::bug));
    EXPECT_TRUE(disabled(Menu_Clear_All_Focus_Marks::all));
    tap(120, rowY(2));
    EXPECT_EQ(active(), "Menu_Clear_All_Focus_Marks");
    expect({ "FocusMarkClearAllOptions=0" }, "not chosen");
}

// Saving: "Select" names the editor and asks config-keeper for a name; the name it proposes opens
// the editor once; confirming asks it to save; its answer shows the pop-up, or asks whether to
// overwrite the setup of that name.
TEST_F(SetupMenus, SavingASetupProposesANameAndAsksBeforeOverwriting)
{
    struct Case {
        const char* name;
        Texts answer;          // config-keeper's answer to the save request
        // When this is 0 the loop skips the question and goes straight from the answer to the
        // final check.
        uint32_t question;     // how the overwrite question is left (0: not asked)
        Texts after, events;
    };
    // UserSetupFileCheckDone stands last in each answer so that the result and the exists flag are
    // already there when it arrives. Keeping the existing file ends the edit without a pop-up;
    // overwriting shows pop-up 5 after Event_EditOverwrite. A save refused with
    // LastCommandResult=3 ends the edit too, but SymbolPopup_Local stays 0 and no event is fired.
    const Case cases[] = {
        { "new name", { "FileAlreadyExists=0", "UserSetupSave=", "UserSetupFileCheckDone=1" }, 0,
          { "UserSetupFileCheckDone=false", "SymbolPopup_Local=5", "EditVariable_Local=0" }, { "Event_PopupSymbolShow" } },
        { "existing name, overwritten", { "FileAlreadyExists=1", "UserSetupFileCheckDone=1" }, Event_EditOverwrite,
          { "UserSetupOverwriteFile=true", "FileAlreadyExists=false", "SymbolPopup_Local=5", "EditVariable_Local=0" },
          { "Event_PopupSymbolShow" } },
        { "existing name, kept", { "FileAlreadyExists=1", "UserSetupFileCheckDone=1" }, Event_EditCanceled,
          { "UserSetupOverwriteFile=false", "FileAlreadyExists=false", "UserSetupSave=", "EditVariable_Local=0" },
          { "Event_EditCanceled" } },
        // The program tells a refused or failed save before it answers: nothing says "saved".
        { "save refused", { "LastCommandResult=3", "FileAlreadyExists=0", "UserSetupFileCheckDone=1" }, 0,
          { "UserSetupFileCheckDone=false", "SymbolPopup_Local=0", "EditVariable_Local=0" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "UserSetupSave=", "UserSetupAddNew=0", "UserSetupSaveValid=0", "UserSetupAcceptSaveFileName=0",
              "UserSetupOverwriteFile=0", "FileAlreadyExists=0", "FileBrowserType=0", "TempListVal_Local=2",
              "UserSetupFileCheckDone=0", "SymbolPopup_Local=0", "LastCommandResult=0" });
        open(Menu_User_Setups::page);
        // TempListVal_Local was set to 2 and FileBrowserType to 0 before opening, so the values
        // found here can only come from entering the page.
        expect({ "TempListVal_Local=0", "FileBrowserType=3", "JoystickControlsGui=true" }, "entered");
        post(Event_ButtonSoftLRPressed);
        // Select on the save row only raises the request for a name and arms UserSetupSaveValid;
        // the editor must not open yet, as there is no name to show in it.
        expect({ "EditVariable_Local=44", "UserSetupAddNew=true", "UserSetupSaveValid=true" }, "select");
        EXPECT_TRUE(posted->take().empty());
        set({ "UserSetupAddNew=0", "UserSetupSave=261218_0712" });
        // UserSetupSaveValid works as a one-shot latch: the first proposed name finds it true,
        // opens the editor and sets it false. The change to 261218_0713 then finds it false, which
        // keeps typing in the editor from opening it again.
        expect({ "UserSetupSaveValid=false" }, "proposed");
        EXPECT_EQ(posted->take(), Texts { "Event_EditOverlayShow" });
        set({ "UserSetupSave=261218_0713" });
        EXPECT_TRUE(posted->take().empty()) << "a later change of the name opens no editor";
        post(Event_EditConfirmed);
        expect({ "UserSetupAcceptSaveFileName=true", "EditVariable_Local=0", "FileAlreadyExists=false" }, "confirmed");
        // Throws away the Event_EditConfirmed the test has just posted, which would otherwise
        // stand in front of the events expected after the answer.
        posted->take();
        set({ "UserSetupAcceptSaveFileName=0" });
        set(c.answer);
        if (c.question) {
            // The program's message asks; its keys fire the answer.
            EXPECT_TRUE(posted->take().empty());
            post(c.question);
            // The request to overwrite is checked at once, ahead of the shared comparison, so that
            // a failure names this step.
            if (c.question == Event_EditOverwrite)
                expect({ "UserSetupOverwriteFile=true" }, "overwrite asked for");
        }
        expect(c.after, "answered");
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), "Menu_User_Setups");
    }
}

// The select key acts on the highlighted row: load goes to the favourites or to the browser, and
// factory reset first raises a question. FactoryResetConfirmation is the guard that ties a later
// Event_EditConfirmed to that question.
TEST_F(SetupMenus, UserSetupRowsLoadFromFavouritesOrTheBrowserAndResetOnlyAfterTheQuestion)
{
    struct Case {
        const char* name;
        int row;
        Texts before;
        // Posted one after the other on the opened page; the second entry is the answer to the
        // question the first one raised.
        std::vector<uint32_t> events;
        Texts after, fired;
        const char* page;
    };
    // For a confirmed reset the recorder holds Event_EditErrorShow from the page and then
    // Event_EditConfirmed from the test. The same confirmation without the question must leave
    // FactoryReset false, or confirming anything else on this page would reset the unit. User key
    // 3 is a second way to raise the question, but on row 2 alone.
    const Case cases[] = {
        { "load from favourites", 1, { "UserSetupFavouriteActive=1", "FileBrowserFavouriteListSize=2" }, { Event_ButtonSoftLRPressed },
          { "EditVariable_Local=44" }, {}, "Menu_User_Setups_Favorite" },
        // As the lens and ring favourites: an empty list (no recent setup yet) has nothing to load.
        { "favourites that hold none", 1, { "UserSetupFavouriteActive=1", "FileBrowserFavouriteListSize=0" },
          { Event_ButtonSoftLRPressed }, {}, {}, "home_lens_File_Browser_Select" },
        { "load from the browser", 1, { "UserSetupFavouriteActive=0" }, { Event_JoystickRight }, {}, {},
          "home_lens_File_Browser_Select" },
        { "browser key", 0, {}, { Event_ButtonSoftLMPressed }, {}, {}, "home_lens_File_Browser_Select" },
        { "factory reset confirmed", 2, {}, { Event_ButtonSoftLRPressed, Event_EditConfirmed },
          { "FactoryReset=true", "FactoryResetConfirmation=false", "EditVariable_Local=0" }, { "Event_EditErrorShow", "Event_EditConfirmed" },
          "Menu_User_Setups" },
        { "factory reset by user key 3", 2, {}, { Event_ButtonSoftUser3Pressed, Event_EditConfirmed },
          { "FactoryReset=true", "FactoryResetConfirmation=false" }, { "Event_EditErrorShow", "Event_EditConfirmed" },
          "Menu_User_Setups" },
        { "factory reset cancelled", 2, {}, { Event_ButtonSoftLRPressed, Event_EditCanceled },
          { "FactoryReset=false", "FactoryResetConfirmation=false" }, { "Event_EditErrorShow", "Event_EditCanceled" },
          "Menu_User_Setups" },
        { "a confirmation without the question", 2, {}, { Event_EditConfirmed }, { "FactoryReset=false" }, { "Event_EditConfirmed" },
          "Menu_User_Setups" },
        { "user key 3 on another row", 1, {}, { Event_ButtonSoftUser3Pressed }, { "FactoryResetConfirmation=false" }, {},
          "Menu_User_Setups" },
        { "page key", 0, {}, { Event_ButtonSoftPagePressed }, {}, {}, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "FactoryReset=0", "FactoryResetConfirmation=0" });
        set(c.before);
        open(Menu_User_Setups::page);
        selectRow(c.row, Menu_User_Setups::list);
        // TempListVal_Local has to match the highlighted row before a key is sent; the visibility
        // of the list further down is judged by this variable as well.
        expect({ "TempListVal_Local=" + std::to_string(c.row) }, "the index follows the selection");
        for (uint32_t e : c.events)
            post(e);
        expect(c.after, "done");
        EXPECT_EQ(posted->take(), c.fired);
        EXPECT_EQ(active(), c.page);
    }
    // While the name editor is named, only the save row shows the list.
    SetUp();
    open(Menu_User_Setups::page);
    set({ "EditVariable_Local=44", "TempListVal_Local=1" });
    // Code 44 with index 1 hides the list, and the same code with index 0 shows it again, so both
    // variables take part in the condition.
    EXPECT_FALSE(Menu_User_Setups::list.isVisibleInTree());
    set({ "TempListVal_Local=0" });
    EXPECT_TRUE(Menu_User_Setups::list.isVisibleInTree());
    // The page timer clears TempBool_Local 1.5 s after the last select, unless "back" came first.
    set({ "TempBool_Local=1" });
    post(Event_ButtonSoftLRPressed);
    // 1600 ms is just past the 1500 ms of the timer, which the select key on the line above has
    // started.
    FakeClock::runFor(1600);
    expect({ "TempBool_Local=false" }, "timed out");
}

// The list has a highlight of its own on screen, and FileBrowserFavouriteHighlightIndex is written
// from it only when a setup is loaded. In the other direction a change of the variable moves the
// highlight.
TEST_F(SetupMenus, FavouriteSetupsShowTheirNamesAndLoadTheHighlightedOne)
{
    set({ "FileBrowserFavouriteListSize=3", "FileBrowserFavouriteList.count=3", "FileBrowserFavouriteList[0][0]=/home/root/SETUPS/261218_0712.stp",
          "FileBrowserFavouriteList[0][1]=/media/usb/a.b.stp", "FileBrowserFavouriteList[0][2]=/media/usb/nodot",
          "FileBrowserFavouriteHighlightIndex=1", "FileBrowserHighlightIndex=5", "FileBrowserGuiFunction=0",
          "UserSetupFavouriteFolderDisplay=SETUPS" });
    open(Menu_User_Setups_Favorite::page);
    // The general browser index goes from 5 to 0 on entering, while the favourites' index must
    // keep its 1, since the highlight is restored from it.
    expect({ "FileBrowserHighlightIndex=0", "FileBrowserType=3", "FileBrowserFavouriteHighlightIndex=1" }, "entered");
    EXPECT_EQ(selected(Menu_User_Setups_Favorite::list), 1) << "the highlight comes back from the index";
    EXPECT_STREQ(Menu_User_Setups_Favorite::titleLabel.text(), "SETUPS ★");
    struct Row {
        int row;
        const char* text;
        bool visible;
    };
    // The name shown is what lies between the last slash and the last dot: /media/usb/a.b.stp
    // gives "a.b". A name without a dot gives an empty text, but its row is still shown. Row 3
    // lies beyond the count of 3 and must be hidden.
    for (const Row& r : { Row { 0, "261218_0712", true }, Row { 1, "a.b", true }, Row { 2, "", true }, Row { 3, "", false } }) {
        const Engine::Widget* entry = Menu_User_Setups_Favorite::list.row(r.row);
        // The cast is not checked, so the name label has to stay the first child of a row in the
        // page's model.
        EXPECT_STREQ(static_cast<const Engine::Label*>(entry->child(0))->text(), r.text) << r.row;
        EXPECT_EQ(entry->isVisibleInTree(), r.visible) << r.row;
    }
    // Moving writes nothing; a tap only selects; "Load" writes the index, then asks.
    post(Event_JoystickUp);
    // Up moved the highlight from 1 to 0 and the tap moves it on to 2, yet the variable must still
    // read 1 and nothing may have been requested.
    tap(120, rowY(2));
    expect({ "FileBrowserFavouriteHighlightIndex=1", "FileBrowserGuiFunction=0" }, "moved");
    EXPECT_EQ(selected(Menu_User_Setups_Favorite::list), 2);
    post(Event_JoystickRight);
    expect({ "FileBrowserFavouriteHighlightIndex=2", "FileBrowserGuiFunction=1" }, "load");
    EXPECT_EQ(active(), "Menu_User_Setups_Favorite");
    // config-keeper's answer from the recent setups, in its order: the highlight moved to the front,
    // the list with the loaded one first; "Load" again loads the same setup.
    set({ "FileBrowserFavouriteHighlightIndex=0", "FileBrowserGuiFunction=0" });
    set({ "FileBrowserFavouriteList[0][0]=/media/usb/nodot", "FileBrowserFavouriteList[0][1]=/home/root/SETUPS/261218_0712.stp",
          "FileBrowserFavouriteList[0][2]=/media/usb/a.b.stp" });
    // The setup loaded from row 2 is now the first entry and the index is 0, so the highlight has
    // to follow from row 2 to row 0. Loading again then sends index 0, which is the same file as
    // before.
    EXPECT_EQ(selected(Menu_User_Setups_Favorite::list), 0);
    post(Event_ButtonSoftLRPressed);
    expect({ "FileBrowserFavouriteHighlightIndex=0", "FileBrowserGuiFunction=1" }, "load again");
}

// Every favourites page: its use key is greyed while the list holds no file and then does
// nothing; with a file it asks for it.
TEST_F(SetupMenus, AFavouritesUseKeyIsGreyedAndDeafWhileTheListIsEmpty)
{
    // References to the generated pages and their keys, which keep their state from one run to the
    // next; that is why the loop resets the fixture and opens the page again each time.
    struct Page {
        Engine::Page& page;
        const Engine::Widget& key;
    };
    const Page pages[] = { { Menu_User_Setups_Favorite::page, Menu_User_Setups_Favorite::action },
                           { Menu_Custom_Rings::page, Menu_Custom_Rings::action },
                           { home_lens_Favourite::page, home_lens_Favourite::use },
                           { home_lens_Diopter_Favourite::page, home_lens_Diopter_Favourite::use } };
    for (const Page& p : pages)
        for (const int files : { 0, 1 }) {
            SCOPED_TRACE(std::string(p.page.name()) + (files ? " with a file" : " empty"));
            SetUp();
            set({ "FileBrowserGuiFunction=0", "CustomRingExportSelected=0", "FileBrowserFavouriteListSize=" + std::to_string(files),
                  "FileBrowserFavouriteList.count=" + std::to_string(files), "FileBrowserFavouriteList[0][0]=/home/root/a.stp",
                  "FileBrowserFavouriteHighlightIndex=0" });
            open(p.page);
            EXPECT_EQ(p.key.hasFlag(Engine::Object::Disabled), files == 0);
            // The press is sent as an event and not as a tap on the key, so greying the key is not
            // enough: the page's own handling has to refuse it while the list is empty.
            post(Event_ButtonSoftLRPressed);
            if (files == 0) {
                expect({ "FileBrowserGuiFunction=0" }, "nothing to use");
                EXPECT_EQ(active(), p.page.name());
            } else {
                // Checks just that some request was made; the test does not fix which number each
                // page writes.
                EXPECT_NE(guiVariableText("FileBrowserGuiFunction"), "0");
            }
        }
}

// Adds a chosen file on the internal partition with three scale classes, a camera that accepts
// lens files, and no transfer running.
class LensFileList : public SetupMenus {
protected:
    void SetUp() override
    {
        // The four CalFinished flags start at 1 so that a calibration asked for shows as their
        // drop to false, and the StartCalib requests start at 0 for the same reason.
        SetupMenus::SetUp();
        set({ "ScaleClassListSize=3", "ScaleClassList.count=3", "ScaleClassList[0][0]=Metric", "ScaleClassList[0][1]=Imperial",
              "ScaleClassList[0][2]=Cine", "ScaleClassName=", "FileBrowserSelectionName=Ultra Prime 50mm.lens",
              "FileBrowserIsInternal=1", "CamLensFileTransferSupport=1", "LensFileTransferCalibrate=0",
              "CamCalAllMotorsEnabled=0", "ContainerTransferState=0", "ContainerTransferProgress=0", "LoadLensFileName=",
              "AllStartCalibSet=0", "FocusStartCalibSet=0", "IrisStartCalibSet=0", "ZoomStartCalibSet=0",
              "FocusMotorCalFinished=1", "IrisMotorCalFinished=1", "ZoomMotorCalFinished=1", "AUXMotorCalFinished=1",
              "CameraNotSupported=0", "LensEditingActive=0", "LensProgrammingPrepare=0", "ActivateLensFileName=",
              "MessageShow=0", "LensProgrammingIncrement=0", "LensProgrammingDecrement=0" });
    }
};

// The class name and the two end flags are written on each change of the selection, and also on
// entering the page, when no key has been pressed yet.
TEST_F(LensFileList, EverySelectionOfAClassWritesItsNameAndTheEnds)
{
    struct Step {
        uint32_t event;   // 0: entering the page
        const char *name, *first, *last;
    };
    const Step steps[] = {
        { 0, "Metric", "true", "false" },
        { Event_JoystickUp, "Metric", "true", "false" },
        { Event_JoystickDown, "Imperial", "false", "false" },
        { Event_JoystickDown, "Cine", "false", "true" },
        { Event_JoystickDown, "Cine", "false", "true" },
    };
    open(Menu_Lens_File_List::page);
    // The steps build on one another, so their order matters and SetUp() must not be called in
    // between. Up on "Metric" and the second Down on "Cine" check that the selection stays put at
    // the ends and the flags with it.
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name + std::to_string(st.event));
        if (st.event)
            post(st.event);
        expect({ std::string("ScaleClassName=") + st.name, std::string("ScaleClassIsFirst=") + st.first,
                 std::string("ScaleClassIsLast=") + st.last },
               "selected");
    }
    // The last class is selected here, so there is still one above and none below; the two arrows
    // must therefore differ in colour.
    EXPECT_EQ(Menu_Lens_File_List::classUp.foregroundColor(), 0xffffff80u);
    EXPECT_EQ(Menu_Lens_File_List::classDown.foregroundColor(), 0xffa5a5a5u);
    EXPECT_STREQ(Menu_Lens_File_List::fileName.text(), "Ultra Prime 50mm");
    // Coming back finds the class chosen before.
    open(Menu_Lens_File_List::page);
    // The fixture is not reset, so ScaleClassName still says "Cine" and the page has to find that
    // name in the list, at index 2, and not fall back to the first class.
    expect({ "ScaleClassName=Cine" }, "entered again");
    EXPECT_EQ(selected(Menu_Lens_File_List::classes), 2);
    // The arrows only ask the lens programming to step.
    tap(120, 34 + 105 + 40);
    tap(120, 34 + 105 + 130);
    expect({ "LensProgrammingIncrement=true", "LensProgrammingDecrement=true", "ScaleClassName=Cine" }, "arrows");
    // A file without classes hides the section, and the list takes no focus.
    set({ "ScaleClassListSize=0", "ScaleClassList.count=0", "FileBrowserSelectionName=nodot" });
    open(Menu_Lens_File_List::page);
    EXPECT_FALSE(Menu_Lens_File_List::classSection.isVisibleInTree());
    EXPECT_FALSE(Menu_Lens_File_List::classes.hasFocus());
    EXPECT_STREQ(Menu_Lens_File_List::fileName.text(), "");
}

// One key both hands over the file name and starts the calibration. LensFileTransferCalibrate
// decides whether there is a calibration at all, and CamCalAllMotorsEnabled whether it is one
// common request or one for each axis.
TEST_F(LensFileList, UseLoadsTheFileWithTheCalibrationItAsksFor)
{
    struct Case {
        const char* name;
        Texts before;
        uint32_t key;
        Texts after, events;
    };
    const Texts untouched = { "AllStartCalibSet=false", "FocusStartCalibSet=false", "IrisStartCalibSet=false",
                              "ZoomStartCalibSet=false", "FocusMotorCalFinished=true", "AUXMotorCalFinished=true" };
    // With all motors at once only AllStartCalibSet is raised; otherwise the iris, focus and zoom
    // requests are raised and AllStartCalibSet stays false. Either way the finished flags are
    // cleared, the AUX one included. An unsupported camera gets no file name and no calibration
    // but an error; a running transfer gets neither a file name nor an error.
    const Case cases[] = {
        { "no calibration", {}, Event_JoystickRight, { "LoadLensFileName=Ultra Prime 50mm.lens", "AllStartCalibSet=false", "IrisStartCalibSet=false",
                                  "FocusMotorCalFinished=true" }, {} },
        { "all motors at once", { "LensFileTransferCalibrate=1", "CamCalAllMotorsEnabled=1" }, Event_ButtonSoftLRPressed,
          { "LoadLensFileName=Ultra Prime 50mm.lens", "AllStartCalibSet=true", "IrisStartCalibSet=false", "FocusStartCalibSet=false",
            "ZoomStartCalibSet=false", "FocusMotorCalFinished=false", "IrisMotorCalFinished=false",
            "ZoomMotorCalFinished=false", "AUXMotorCalFinished=false" }, {} },
        { "one axis after the other", { "LensFileTransferCalibrate=1" }, Event_ButtonSoftLRPressed,
          { "AllStartCalibSet=false", "IrisStartCalibSet=true", "FocusStartCalibSet=true", "ZoomStartCalibSet=true",
            "FocusMotorCalFinished=false", "AUXMotorCalFinished=false" }, {} },
        // The disabled key does nothing of its own; the camera's refusal is told.
        { "a camera without transfers", { "CamLensFileTransferSupport=0", "LensFileTransferCalibrate=1" }, Event_ButtonSoftLRPressed,
          { "LoadLensFileName=", "CameraNotSupported=true", "AllStartCalibSet=false", "FocusMotorCalFinished=true" },
          { "Event_EditErrorShow" } },
        { "a transfer running", { "ContainerTransferState=2", "LensFileTransferCalibrate=1" }, Event_ButtonSoftLRPressed,
          { "LoadLensFileName=" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The page is opened before the case's values are set, so they reach it while it is
        // showing and the key has to act on the current values, not on those found on entering.
        open(Menu_Lens_File_List::page);
        set(c.before);
        post(c.key);
        expect(c.after, "use");
        // The extra check is tied to the case by its name, so renaming that case without this
        // string would silently drop the check.
        if (std::string(c.name) == "a transfer running") {
            expect(untouched, "nothing asked");
        }
        EXPECT_EQ(posted->take(), c.events);
        EXPECT_EQ(active(), "Menu_Lens_File_List");
    }
}

// Editing is decided by FileBrowserIsInternal. For an internal file the name is handed over and
// the wizard opens; for any other file message 19 is shown, nothing is prepared and the page
// stays.
TEST_F(LensFileList, EditOpensTheWizardForAnInternalFileOnly)
{
    struct Case {
        const char* where;
        bool internal;
        Texts after;
        const char* page;
    };
    const Case cases[] = {
        { "data partition", true,
          { "LensEditingActive=true", "LensProgrammingPrepare=true", "ActivateLensFileName=Ultra Prime 50mm.lens", "MessageShow=0" },
          "lens_file_programming_Lens_Programming_5_Enter_S_N" },
        { "USB stick", false, { "LensEditingActive=false", "ActivateLensFileName=", "MessageShow=19" }, "Menu_Lens_File_List" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SetUp();
        set({ std::string("FileBrowserIsInternal=") + (c.internal ? "1" : "0") });
        open(Menu_Lens_File_List::page);
        tap(120, 375);
        expect(c.after, "edit");
        EXPECT_EQ(active(), c.page);
    }
}

// The page shows the transfer from ContainerTransferState and takes its progress in thousandths,
// with 1000 as complete. While the transfer section is shown the use key is disabled, also after
// the text has changed to "Finished".
TEST_F(LensFileList, TheTransferShowsItsProgressUntilThePageIsLeft)
{
    struct Case {
        int state, progress;
        bool running;
        const char* text;
        Engine::Color bar;
        bool useDisabled;
    };
    // Progress is judged before state: state 3 reads "Retrying..." at 420 but "Finished" at 1000.
    // At 999 the text is still "Uploading..." and the bar has its normal colour, so the change
    // comes at exactly 1000.
    const Case cases[] = {
        { 0, 0, false, "", 0xffffffff, false },
        { 2, 420, true, "Uploading...", 0xffffffff, true },
        { 3, 420, true, "Retrying...", 0xffffffff, true },
        { 3, 1000, true, "Finished", 0xff80ff80, true },
        { 1, 999, true, "Uploading...", 0xffffffff, true },
        { 4, 1000, true, "Finished", 0xff80ff80, true },
    };
    open(Menu_Lens_File_List::page);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.progress));
        set({ "ContainerTransferState=" + std::to_string(c.state), "ContainerTransferProgress=" + std::to_string(c.progress) });
        EXPECT_EQ(Menu_Lens_File_List::transfer.isVisibleInTree(), c.running);
        EXPECT_EQ(Menu_Lens_File_List::hint.isVisibleInTree(), !c.running);
        if (c.running) {
            EXPECT_STREQ(Menu_Lens_File_List::transferText.text(), c.text);
        }
        EXPECT_EQ(Menu_Lens_File_List::transfer.backgroundColor(), c.bar);
        EXPECT_EQ(disabled(Menu_Lens_File_List::action), c.useDisabled);
    }
    // A transfer that failed says so in the hint's place, and "Use" may be tried again.
    set({ "ContainerTransferState=5", "ContainerTransferProgress=300" });
    EXPECT_FALSE(Menu_Lens_File_List::transfer.isVisibleInTree());
    EXPECT_FALSE(Menu_Lens_File_List::hint.isVisibleInTree());
    // The transfer section is hidden while its text is visible, so the text must not be placed
    // inside that section in the page's model.
    EXPECT_TRUE(Menu_Lens_File_List::transferText.isVisibleInTree());
    EXPECT_STREQ(Menu_Lens_File_List::transferText.text(), "Transfer failed");
    EXPECT_FALSE(disabled(Menu_Lens_File_List::action));
    set({ "ContainerTransferState=2", "ContainerTransferProgress=10" });
    post(Event_WellKnownEvent);
    // Progress stood at 10, so the event itself must have filled the bar to 1000.
    expect({ "ContainerTransferProgress=1000" }, "well known");
    post(Event_LensFileInvalidFileEvent);
    expect({ "SymbolPopup_Local=14" }, "invalid file");
    EXPECT_EQ(posted->take(), Texts { "Event_PopupSymbolShow" });
    post(Event_ButtonSoftLLPressed);
    EXPECT_EQ(active(), "Menu_Root");
    // The state was still 2, so it is leaving the page that puts it back to 0.
    expect({ "ContainerTransferState=0" }, "left");
}

// The distance display with a metric table, the target in the middle and three objects reported.
class DistanceDisplay : public SetupMenus {
protected:
    static void SetUpTestSuite()
    {
        SetupMenus::SetUpTestSuite();
        // A second recorder keeps the soft keys apart, so the lists taken from posted are not
        // mixed with them. Both containers are handed to the manager together. The recorder and
        // the array are static because they must outlive this function and serve all tests of the
        // suite.
        static EventRecorder* keys = new EventRecorder({ Event_ButtonSoftULPressed, Event_ButtonSoftULReleased,
                                                         Event_ButtonSoftURPressed, Event_ButtonSoftLMPressed,
                                                         Event_ButtonSoftLMReleased, Event_RadioAnimationTimerStart });
        softKeys = keys;
        static Engine::BehaviorContainer* containers[] = { &posted->container, &keys->container };
        manager().setBehaviorContainers(containers, 2);
    }
    void SetUp() override
    {
        SetupMenus::SetUp();
        set({ "LensTableFocusMeterTableActive=1", "LensTableFocusMeterLensTableValueList.count=2",
              "LensTableFocusMeterLensTableValueList[1][0]=0", "LensTableFocusMeterLensTableValueList[1][1]=1000",
              "DisplayUnit=1", "FocusTargetValue=0.5", "FocusScaleMagnificationValue=8", "FocusTableInverted_GuiLocal=0",
              "FocusScaleTouched=0", "RadioState=6", "ZvjSource=1", "JoystickControlsGui=1",
              "VxjCoordinatesList.count=4", "VxjCoordinatesList[0][0]=1", "VxjCoordinatesList[3][0]=0",
              "VxjCoordinatesList[4][0]=0.48", "VxjCoordinatesList[0][1]=1", "VxjCoordinatesList[3][1]=-1",
              "VxjCoordinatesList[4][1]=0.49", "VxjCoordinatesList[0][2]=0", "VxjCoordinatesList[3][2]=0.5",
              "VxjCoordinatesList[4][2]=0.5", "VxjCoordinatesList[0][3]=2", "VxjCoordinatesList[3][3]=1",
              "VxjCoordinatesList[4][3]=0.52" });
        open(Menu_VXJ::page);
        // Drops what opening the page has fired, so that a test sees only the soft keys it causes
        // itself. softKeys must have been set by SetUpTestSuite() before this runs.
        softKeys->take();
    }
    static void touch(int phase, int finger, int x, int y)
    {
        // Done once per gesture, for the first finger going down; a second finger joins the
        // gesture already begun.
        if (phase == Engine::TouchPoint::Touch && finger == 0)
            FakeClock::lookFirst();
        manager().handleTouch(Engine::TouchPoint { x, y, phase, finger });
        cycles(1);
    }
    // The first finger stays at y 120 and the second moves from dy0 to dy1 below it, so the zoom
    // should change by dy1 / dy0. Both distances must be above zero. The second finger is lifted
    // first.
    static void pinch(int dy0, int dy1)
    {
        touch(Engine::TouchPoint::Touch, 0, 120, 120);
        touch(Engine::TouchPoint::Touch, 1, 120, 120 + dy0);
        touch(Engine::TouchPoint::Move, 0, 120, 120);
        touch(Engine::TouchPoint::Move, 1, 120, 120 + dy1);
        touch(Engine::TouchPoint::Release, 1, 120, 120 + dy1);
        touch(Engine::TouchPoint::Release, 0, 120, 120);
    }
    // Pixels of the object dots' colour in a drawn frame.
    static int dotPixels()
    {
        // A frame is drawn before counting, so calling this also brings the ruler's reported range
        // up to date; some tests call it for that alone and ignore the count.
        frame();
        int n = 0;
        for (uint32_t p : pixels)
            n += (p & 0xffffff) == 0xff00ff;
        return n;
    }
    static inline EventRecorder* softKeys = nullptr;
};

TEST_F(DistanceDisplay, EnteringTakesTheJoystickAwayAndNamesTheRadioAsSource)
{
    expect({ "JoystickControlsGui=false", "ZvjSource=2" }, "entered");
    EXPECT_TRUE(softKeys->take().empty()) << "the radio is operating";
    set({ "RadioState=3" });
    // Drops what the change of RadioState may have fired, so that the event expected next can only
    // come from entering the page again.
    softKeys->take();
    open(Menu_VXJ::page);
    EXPECT_EQ(softKeys->take(), Texts { "Event_RadioAnimationTimerStart" }) << "searching";
}

TEST_F(DistanceDisplay, TheLensLineShowsAFocalLengthOnlyWhileTheCameraKnowsOne)
{
    // The camera link reports an unknown focal length as 0 (after a reset) or -1.
    const struct {
        const char* focal;
        Texts shown;
    } cases[] = { { "50", { "50.0@ffffffff" } }, { "0", {} }, { "-1", {} }, { "24.5", { "24.5@ffffffff" } } };
    set({ "GuiDesignIsNightStyle=1", "CamTStopString=T2.8" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focal);
        set({ std::string("CamFocalLength=") + c.focal });
        // An entry reads text@colour. The whole list is compared, so 0 and -1 must leave the group
        // without a visible label, not with "0.0". Known lengths are shown with one decimal, so 50
        // becomes "50.0".
        EXPECT_EQ(shownLabels(Menu_VXJ::focalGroup), c.shown);
    }
}

TEST_F(DistanceDisplay, ByDayTheStatusReadsOnTheWhitePageAndOnTheScaleOfALens)
{
    // (focus table active, camera state): the state's colour, dark on the white page without a
    // lens, the light state colour on the black scale of a lens.
    const struct {
        const char* table;
        const char* state;
        const char* shown;
    } cases[] = { { "0", "0", "STBY@ff006400" }, { "0", "1", "REC@ffb00000" }, { "1", "0", "STBY@ff80ff80" },
                  { "1", "1", "REC@ffff8080" } };
    set({ "GuiDesignIsNightStyle=0", "CamDataAvailable=1" });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.state);
        set({ std::string("LensTableFocusMeterTableActive=") + c.table, std::string("CamState=") + c.state });
        // Comparing against a one-entry list also makes sure that no second camera label, such as
        // the other state's, is visible at the same time.
        EXPECT_EQ(shownLabels(Menu_VXJ::camera), Texts { c.shown });
    }
}

TEST_F(DistanceDisplay, ObjectsAreDotsOfTheValidRowsAndTheRulerReportsItsRange)
{
    // Of the four rows listed, the third has 0 in column 0 and is left out. The fourth has 2 there
    // and still counts, so any of the non-zero values used here marks a valid row.
    EXPECT_EQ(dotPixels(), 3 * 4) << "three valid rows of 2 x 2";
    set({ "VxjCoordinatesList[0][1]=0" });
    EXPECT_EQ(dotPixels(), 2 * 4);
    // Centred at 0.5 with zoom 8, the 332 rows show 332 / (332 * 8) of the scale.
    expect({ "VxjDisplayMin=0.4375", "VxjDisplayMax=0.5625" }, "zoom 8");
    set({ "FocusTargetValue=0.75" });
    // Called for its drawing only, as the range is reported with a drawn frame. The width stays
    // 0.125 and the centre moves to 0.75, giving 0.6875 to 0.8125.
    dotPixels();
    expect({ "VxjDisplayMin=0.6875", "VxjDisplayMax=0.8125" }, "scrolled");
}

TEST_F(DistanceDisplay, APinchZoomsBetweenFourAndSixteenAndADoubleTapResetsToEight)
{
    struct Case {
        const char* start;
        int dy0, dy1;
        const char *zoom, *min, *max;
    };
    // The new zoom is start * dy1 / dy0, held between 4 and 16: 8 * 75 / 100 is 6, 8 * 10 / 100
    // would be 0.8 and becomes 4, and 12 * 150 / 50 would be 36 and becomes 16. The range is 1 /
    // zoom wide around 0.5, so zoom 6 shows 0.5 - 0.083333 to 0.5 + 0.083333.
    const Case cases[] = {
        { "8", 50, 100, "16", "0.46875", "0.53125" },
        { "8", 100, 75, "6", "0.416667", "0.583333" },
        { "8", 100, 10, "4", "0.375", "0.625" },
        { "12", 50, 150, "16", "0.46875", "0.53125" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        SetUp();
        set({ std::string("FocusScaleMagnificationValue=") + c.start });
        // SetUp() has already opened the page with zoom 8, so it is opened again to start from the
        // case's own zoom.
        open(Menu_VXJ::page);
        pinch(c.dy0, c.dy1);
        dotPixels();
        expect({ std::string("VxjDisplayMin=") + c.min, std::string("VxjDisplayMax=") + c.max,
                 std::string("FocusScaleMagnificationValue=") + c.zoom },
               "pinched");
    }
    // One tap arms the reset for 500 ms; a second one within them resets.
    SetUp();
    dotPixels();
    touch(Engine::TouchPoint::Touch, 0, 120, 200);
    touch(Engine::TouchPoint::Release, 0, 120, 200);
    expect({ "FocusScaleTouched=true" }, "armed");
    // 600 ms is past the 500 ms window, so the first tap is forgotten and does not count towards
    // the double tap that follows.
    FakeClock::runFor(600);
    expect({ "FocusScaleTouched=false" }, "fallen back");
    // The clock is not run forward between the two taps beyond the processing cycles, which keeps
    // the second one inside the window. FocusScaleTouched must be false afterwards, so a third tap
    // would arm the reset anew.
    for (int i = 0; i < 2; ++i) {
        touch(Engine::TouchPoint::Touch, 0, 120, 200);
        touch(Engine::TouchPoint::Release, 0, 120, 200);
        cycles();
    }
    dotPixels();
    expect({ "FocusScaleMagnificationValue=8", "VxjDisplayMin=0.4375", "VxjDisplayMax=0.5625", "FocusScaleTouched=false" },
           "double tap");
}

// A tap on a strip has to fire the same events as the physical key, so the page's key handling
// serves both.
TEST_F(DistanceDisplay, TheTouchStripsAreTheSoftKeys)
{
    struct Case {
        int x, y;
        Texts events;
        const char* page;
    };
    // The recorder listens for press and release of the upper-left and lower-middle keys but only
    // for the press of the upper-right one, hence its single event. The lower-left key is not
    // recorded at all, so for that zone the change of page is the evidence.
    const Case cases[] = {
        { 40, 20, { "Event_ButtonSoftULPressed", "Event_ButtonSoftULReleased" }, "Menu_VXJ" },
        { 200, 20, { "Event_ButtonSoftURPressed" }, "Menu_VXJ" },
        { 120, 380, { "Event_ButtonSoftLMPressed", "Event_ButtonSoftLMReleased" }, "Menu_VXJ" },
        // The lower-left zone covers "back": its key leaves the page.
        { 20, 380, {}, "Menu_Root" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        SetUp();
        tap(c.x, c.y);
        EXPECT_EQ(softKeys->take(), c.events);
        EXPECT_EQ(active(), c.page);
    }
}

} // namespace
