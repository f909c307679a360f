// The main lens-data page as the generated model builds it, driven through the GUI manager on the
// engine's faked clock: the function levels, the page key and the navigation events, the limit
// requests and their timers, the edit confirmations, the diopter name, and what the main value
// block, the lower cells and the calibration row show for sets of variables.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"
#include "PageTestSteps.h"

#include "gen/Enums.h"
#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Action.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/Reactable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

namespace {

using GuiVariables::Var;
using Texts = std::vector<std::string>;

// Gives an enumerator's number as decimal text, ready to stand after the "=" of an assignment or
// an expectation, so an enumerator worth 3 yields "3". The cast goes through an unsigned type, so
// a negative enumerator would come out as a large positive number.
template <typename E>
std::string raw(E e)
{
    return std::to_string(uint32_t(e));
}

// The model and the recorder live as long as the suite, so a variable that SetUp does not list
// keeps the value an earlier test gave it. A test therefore sets what it depends on, and several
// put back at their end what they changed.
class HomeQXW : public ::testing::Test {
protected:
    // Runs once before the first test and fills both static pointers, which are null until then;
    // SetUp already dereferences them through set() and take().
    static void SetUpTestSuite()
    {
        // Only these three events are recorded. A navigation event that a test posts itself is not
        // among them and so never turns up in what take() returns.
        startPageSuite(render, posted, { GuiEvents::Event_EditListListShow, GuiEvents::Event_PopupSymbolShow,
                                         GuiEvents::Event_RadioAnimationTimerStart });
    }
    // Puts the start page up first, so that the variables change while the main page is not active
    // and the entry at the end is a real page change.
    void SetUp() override
    {
        // A unit at rest on the main page: normal screen, no screen saver, no limits, no diopter.
        manager().setActivePage(&Start_Page::page);
        set({ "LandingPage=0", "CamDataAvailable=0", "SimpleQXW=0", "ScreenSaverActive=0", "FuncQXW=0",
              "EditVariable_Local=0", "FUNCButtonPressed=0", "SetMotorLimitFocus=0", "SetMotorLimitIris=0",
              "SetMotorLimitZoom=0", "SetKnobLimit=0", "KnobLimitActive=0", "FocusMotorSoftBndActive=0",
              "IrisMotorSoftBndActive=0", "ZoomMotorSoftBndActive=0", "FocusMotorLimitFlash=0",
              "DiopterNameVisible=0", "HomeQXWPrivateFlag=0", "DiopterWarningActive=0", "RadioState=0" });
        // Builds names such as FocusMotorCalActive from the axis and the member, twelve in all.
        // The flash variable depends on the axis alone, so it is merely set again for each member.
        for (const char* axis : { "Focus", "Iris", "Zoom", "AUX" })
            for (const char* member : { "CalActive", "CalRequest", "CalFinished" })
                set({ std::string(axis) + "Motor" + member + "=0", std::string(axis) + "CalFlash=0" });
        // Entering comes after the variables because entry reads and changes some of them: it
        // adjusts FuncQXW on the simple screen and writes LandingPage and StopSettingLimit.
        enter();
        // Drops whatever the reset and the entry posted, so that a test finds only events it
        // caused.
        posted->take();
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    // Tests read labels and variables straight after this call without running cycles of their
    // own, so the helper has to leave the model settled.
    static void set(const Texts& assignments) { setGuiVariables(*render, assignments); }
    static std::string get(const std::string& name) { return guiVariableText(name); }
    // Flags are set as 0 or 1 but read back as false or true, while numbers and enumerations read
    // back as digits; expectations have to be written in the read-back form. The entry "page="
    // names the active page.
    static void expect(const Texts& expected, const std::string& when) { expectGuiVariables(expected, when); }
    static void cycles(int count = 2) { FakeClock::cycles(count); }
    // Moves the faked clock, so the 65 seconds of a full flash cost no such wait in a test.
    static void runFor(int ms) { FakeClock::runFor(ms); }
    static void post(uint32_t id) { FakeClock::post(id); }
    // Activates the page directly instead of navigating to it. The cycles are needed for the model
    // to carry out the page's entry before a test looks at the result.
    static void enter()
    {
        manager().setActivePage(&Home_QXW::page);
        cycles();
    }
    // The variable counts from zero while the test names count levels from one: "0" is level 1,
    // "3" is level 4 and "4" is the fifth, which only the simple screen reaches here.
    static std::string level() { return get("FuncQXW"); }

    // Lists the visible labels in order as text, "@" and the colour in hexadecimal with alpha
    // first, for example "9.99@ffffff80". A hidden label leaves no entry, so comparing whole lists
    // also catches a label that should not be there.
    static Texts shown(const Engine::Widget& w) { return shownLabels(w); }

    static PageRender* render;
    static EventRecorder* posted;
};

PageRender* HomeQXW::render = nullptr;
EventRecorder* HomeQXW::posted = nullptr;

// The level depends on how the page was entered as well as on the key, so entry and releases are
// checked as one sequence.
TEST_F(HomeQXW, TheFunctionKeyStepsTheLevelsOnTheNormalAndTheSimpleScreen)
{
    struct Case {
        const char* name;
        Texts before;   // set before the page is entered
        Texts levels;   // FuncQXW after entry, then after each release
    };
    // On the simple screen an entry on FuncQXW 1 is moved to 4, and releases then alternate 3 and
    // 4. An entry on 3 stays at 3, since that level belongs to both screens; its next release
    // gives 0 on the normal screen and 4 on the simple one.
    const Case cases[] = {
        { "normal screen cycles 1 to 4", { "FuncQXW=0" }, { "0", "1", "2", "3", "0", "1" } },
        { "simple screen entered on level 2 toggles 5 and 4", { "FuncQXW=1", "SimpleQXW=1" }, { "4", "3", "4", "3" } },
        { "level 4 is kept on entry, normal", { "FuncQXW=3" }, { "3", "0" } },
        { "level 4 is kept on entry, simple", { "FuncQXW=3", "SimpleQXW=1" }, { "3", "4" } },
        { "the screen saver blocks the key", { "FuncQXW=0", "ScreenSaverActive=1" }, { "0", "0", "0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is left before the variables are set, since the adjustment under test happens
        // on entry. The simple screen and the screen saver are cleared because a case names them
        // only where it needs them.
        manager().setActivePage(&Start_Page::page);
        cycles();
        set({ "SimpleQXW=0", "ScreenSaverActive=0" });
        set(c.before);
        enter();
        // The first expected level is the one entry leaves behind, with no key involved; the loop
        // therefore starts at 1 and pairs release i with levels[i].
        EXPECT_EQ(level(), c.levels[0]) << "on entry";
        for (size_t i = 1; i < c.levels.size(); ++i) {
            post(GuiEvents::Event_ButtonSoftFunctionReleased);
            EXPECT_EQ(level(), c.levels[i]) << "release " << i;
        }
    }
    // A lower level left from a normal screen steps up to level 4 once the screen is simple.
    set({ "ScreenSaverActive=0", "SimpleQXW=0", "FuncQXW=0" });
    // Starts at 0 on the normal screen and one release makes it 1. With the simple screen switched
    // on while the page stays up, no entry adjusts the level, so two releases climb to 3. The next
    // one gives 4, where the normal screen would wrap to 0.
    enter();
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    set({ "SimpleQXW=1" });
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    EXPECT_EQ(level(), "3");
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    EXPECT_EQ(level(), "4");
}

// The history has to hold the main page after the key, so that there is a way back, and has to be
// empty after entering the main page, whatever was open before.
TEST_F(HomeQXW, ThePageKeyLeadsToTheCameraOrTheMenuAndEnteringEmptiesTheHistory)
{
    set({ "CamDataAvailable=" + raw(gen::CamDataState::Available) });
    post(GuiEvents::Event_ButtonSoftPagePressed);
    expect({ "page=Home_Camera" }, "with camera data");
    ASSERT_EQ(manager().history().size(), 1u);
    EXPECT_EQ(manager().history().back(), &Home_QXW::page);

    // Returns to the main page, because the key has just led away from it and the second press
    // must start from the same place.
    enter();
    set({ "CamDataAvailable=" + raw(gen::CamDataState::TemporaryGone) });
    post(GuiEvents::Event_ButtonSoftPagePressed);
    expect({ "page=Menu_Root" }, "camera data gone for a while");

    // From any page: the history is empty once the main page is entered.
    manager().setActivePage(&Home_Lens::page);
    cycles();
    // Makes sure there is something to empty; without it the check after the entry could pass on a
    // history that was empty all along.
    EXPECT_FALSE(manager().history().empty());
    set({ "LandingPage=2" });
    // LandingPage was set to 2 just before, so the 0 expected below can only come from the entry.
    enter();
    EXPECT_TRUE(manager().history().empty());
    expect({ "LandingPage=0", "UserButtonsActive=true", "DateUpdate=true", "StopSettingLimit=false" }, "entered");
    manager().setActivePage(&Home_Lens::page);
    cycles();
    // Leaving undoes the two flags that entry raised and sets StopSettingLimit, which entry had
    // cleared.
    expect({ "UserButtonsActive=false", "DateUpdate=false", "StopSettingLimit=true" }, "left");
}

// An event either changes the page or keeps it and names, in EditVariable_Local, the variable
// whose list is to be edited. In the second case Event_EditListListShow has to follow.
TEST_F(HomeQXW, EachNavigationEventLeadsToItsPageOrOpensItsListEdit)
{
    struct Case {
        uint32_t event;
        Texts before;
        Texts after;
        // Names of the recorded events expected from the model, in order. An empty list demands
        // that none of the three recorded events came.
        Texts posts;
    };
    using gen::EditVariable;
    const std::string sonyBurano = raw(gen::CameraType::SonyBurano);
    const std::string otherCamera = raw(gen::CameraType::Selka);
    // Events that appear twice branch on a variable: the shutter on CamExposureTimeValid, the
    // playback on the camera type, the ring favourites on CustomRingFavouriteActive. Where a flag
    // has to change, it starts at the opposite value, so that the change is visible.
    const Case cases[] = {
        { GuiEvents::Event_NavigateToCamFPS, {}, { "EditVariable_Local=" + raw(EditVariable::CamSpeedSet) },
          { "Event_EditListListShow" } },
        { GuiEvents::Event_NavigateToCamShutter, { "CamExposureTimeValid=0" },
          { "EditVariable_Local=" + raw(EditVariable::CamShutterSet) }, { "Event_EditListListShow" } },
        { GuiEvents::Event_NavigateToCamShutter, { "CamExposureTimeValid=1" },
          { "EditVariable_Local=" + raw(EditVariable::CamExposureTimeSet) }, { "Event_EditListListShow" } },
        { GuiEvents::Event_NavigateToCamEI, {}, { "EditVariable_Local=" + raw(EditVariable::CamExposureIndexSet) },
          { "Event_EditListListShow" } },
        { GuiEvents::Event_NavigateToCamND, {}, { "EditVariable_Local=" + raw(EditVariable::CamNdFilterSet) },
          { "Event_EditListListShow" } },
        { GuiEvents::Event_NavigateToCamUserButtons, {}, { "page=Menu_Cam_User_Buttons" }, {} },
        { GuiEvents::Event_NavigateToCamPlayback,
          { "CamType=" + sonyBurano, "PlaybackModeActive=0", "PlaybackNoCliplistModeActive=0" },
          { "page=Menu_Playback_No_Cliplist", "PlaybackModeActive=true", "PlaybackNoCliplistModeActive=true" }, {} },
        { GuiEvents::Event_NavigateToCamPlayback,
          { "CamType=" + otherCamera, "PlaybackModeActive=0", "PlaybackNoCliplistModeActive=0" },
          { "page=Menu_Cliplist", "PlaybackModeActive=true", "PlaybackNoCliplistModeActive=false" }, {} },
        { GuiEvents::Event_NavigateToCamSDI, {}, { "page=Menu_SDI" }, {} },
        { GuiEvents::Event_NavigateToCamWhiteBalance, {}, { "page=Menu_White_Balance" }, {} },
        { GuiEvents::Event_NavigateToControlSetup, {}, { "page=Menu_Control_Setup" }, {} },
        { GuiEvents::Event_NavigateToCal, {}, { "page=Home_Calibrate" }, {} },
        { GuiEvents::Event_NavigateToRadio, {}, { "page=Home_Radio" }, {} },
        { GuiEvents::Event_NavigateToLens, {}, { "page=Home_Lens" }, {} },
        { GuiEvents::Event_NavigateToFocusbug, {}, { "page=Menu_Focus_Bug" }, {} },
        { GuiEvents::Event_NavigateToCinefade, {}, { "page=Menu_Cinefade" }, {} },
        { GuiEvents::Event_NavigateToMotorSetup, {}, { "page=Menu_Motor_Setup" }, {} },
        { GuiEvents::Event_NavigateToRingFavorites, { "CustomRingFavouriteActive=1", "CustomRingExportSelected=1" },
          { "page=Menu_Custom_Rings", "CustomRingExportSelected=false" }, {} },
        { GuiEvents::Event_NavigateToRingFavorites, { "CustomRingFavouriteActive=0", "CustomRingExportSelected=1" },
          { "page=home_lens_File_Browser_Select", "CustomRingExportSelected=false" }, {} },
        { GuiEvents::Event_NavigateToDiopter, {}, { "page=home_lens_Diopters" }, {} },
        { GuiEvents::Event_NavigateToRingMenu, {}, { "page=Menu_Rings" }, {} },
    };
    for (const Case& c : cases) {
        // The name table starts with the event numbered 128, so event 128 is entry 0 and event 130
        // is entry 2. A lower number would index outside the table.
        const std::string name = GuiEventNames[c.event - 128];
        SCOPED_TRACE(name);
        // Most cases end on another page, so the main page is entered afresh for each one.
        enter();
        set(c.before);
        // Empties the recorder after the entry and the preparation, so that the final comparison
        // sees only what the event under test led to.
        posted->take();
        post(c.event);
        cycles();
        expect(c.after, name);
        // Tests whether the first expectation begins with "page=". A case that changes the page
        // must therefore list the page first, and no case may have an empty list; the others are
        // checked to have stayed on the main page.
        if (c.after[0].rfind("page=", 0) != 0)
            expect({ "page=Home_QXW" }, name + " stays");
        EXPECT_EQ(posted->take(), c.posts);
    }
}

// A request survives leaving the level only if its own limit is in force. Here the zoom and knob
// requests fall, while the focus request stays because FocusMotorSoftBndActive is 1.
TEST_F(HomeQXW, LeavingLevelThreeCancelsOnlyTheRequestsWhoseLimitIsNotInForce)
{
    set({ "FuncQXW=2" });
    set({ "SetMotorLimitZoom=1", "ZoomMotorSoftBndActive=0", "SetMotorLimitFocus=1", "FocusMotorSoftBndActive=1",
          "SetKnobLimit=1", "KnobLimitActive=0" });
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    expect({ "FuncQXW=3", "StopSettingLimit=true", "SetMotorLimitZoom=false", "SetMotorLimitFocus=true",
             "SetKnobLimit=false" },
           "leaving level 3");

    // A motor change on level 1 touches nothing; on another level it cancels as the key does.
    set({ "FuncQXW=0", "StopSettingLimit=0", "SetMotorLimitIris=1", "IrisMotorSoftBndActive=0" });
    // The motor that moves is not the one with the request: a focus change is posted while the
    // iris request is open. What decides is the level, not the axis.
    post(GuiEvents::Event_FocusMotorChangedEvent);
    expect({ "StopSettingLimit=false", "SetMotorLimitIris=true" }, "motor change on level 1");
    set({ "FuncQXW=1" });
    // The same iris request, still open from the step before, now falls to a zoom change because
    // FuncQXW is 1.
    post(GuiEvents::Event_ZoomMotorChangedEvent);
    expect({ "StopSettingLimit=true", "SetMotorLimitIris=false" }, "motor change on level 2");
}

TEST_F(HomeQXW, ARequestWhileTheLimitIsInForceIsWithdrawnAndAFlashEndsInItsStartPhase)
{
    set({ "FocusMotorSoftBndActive=1", "SetMotorLimitFocus=1" });
    post(GuiEvents::Event_SetMotorLimitFocusActive);
    // Two steps of 100 ms enclose the 150 ms timer: the request still stands at 100 ms and is gone
    // at 200 ms.
    runFor(100);
    expect({ "SetMotorLimitFocus=true" }, "before 150 ms");
    runFor(100);
    expect({ "SetMotorLimitFocus=false" }, "after 150 ms");

    // Without the limit in force the request stays; the flash runs its 100 toggles and stops.
    set({ "IrisMotorSoftBndActive=0", "SetMotorLimitIris=1", "IrisMotorLimitFlash=0" });
    post(GuiEvents::Event_SetMotorLimitIrisActive);
    runFor(650);
    expect({ "IrisMotorLimitFlash=true", "SetMotorLimitIris=true" }, "first toggle");
    // One toggle has already run, so 99 more make 100. An even number of toggles brings the flash
    // back to the false it started from.
    runFor(650 * 99);
    expect({ "IrisMotorLimitFlash=false" }, "after 100 toggles");
    // Three further periods are an odd number, so a flash that was still running would read true
    // here.
    runFor(650 * 3);
    expect({ "IrisMotorLimitFlash=false" }, "stopped");

    // The inactive event stops a flash between toggles.
    post(GuiEvents::Event_SetMotorLimitZoomActive);
    // Just past the first toggle at 650 ms, so the stop falls between two toggles.
    runFor(700);
    post(GuiEvents::Event_SetMotorLimitZoomInactive);
    const std::string phase = get("ZoomMotorLimitFlash");
    // Starting 50 ms into a period, 2000 ms would hold three more toggles, and that odd number
    // would leave the opposite phase if the timer still ran.
    runFor(2000);
    EXPECT_EQ(get("ZoomMotorLimitFlash"), phase);
}

// One confirm event serves many prompts; EditVariable_Local tells the page which one was answered,
// and so what to store.
TEST_F(HomeQXW, EditConfirmationsStoreTheUserButtonAndClearTheChosenMarks)
{
    using gen::EditVariable;
    struct Case {
        const char* option;
        const char* focusBug;
        const char* lens;
    };
    // The option All sets both clear values, while the other two set one each. Both are zeroed
    // before each confirmation, so a true cannot be left over from the previous round.
    for (const Case& c : { Case { "All", "true", "true" }, Case { "Jq6", "false", "true" },
                           Case { "Focusbug", "true", "false" } }) {
        SCOPED_TRACE(c.option);
        // One side is made a std::string so that the characters are compared; two plain character
        // pointers would be compared by address.
        const std::string option = c.option == std::string("All") ? raw(gen::ClearAllOptions::All)
            : c.option == std::string("Jq6")                      ? raw(gen::ClearAllOptions::Jq6)
                                                                  : raw(gen::ClearAllOptions::Focusbug);
        set({ "EditVariable_Local=" + raw(EditVariable::FocusMarkClearAllSelect), "FocusMarkClearAllOptions=" + option,
              "FocusBugMarkerClearAllValue=0", "LensMarkerFocusClearAllValue=0", "JoystickControlsGui=1" });
        post(GuiEvents::Event_EditConfirmed);
        expect({ std::string("FocusBugMarkerClearAllValue=") + c.focusBug,
                 std::string("LensMarkerFocusClearAllValue=") + c.lens, "EditVariable_Local=0",
                 "JoystickControlsGui=false" },
               c.option);
    }

    // User key 2 with the function key held opens the category menu; confirming stores the choice.
    set({ "UserButton2=3", "UserButton9=0", "FUNCButtonPressed=1" });
    // The key copies the button's present value, 3, into UserButtonsTemp and puts the button's
    // code into EditVariable_Local, where the later confirmation looks for it.
    post(GuiEvents::Event_ButtonSoftUser2Pressed);
    expect({ "page=Menu_User_Button_Category", "UserButtonsTemp=3",
             "EditVariable_Local=" + raw(EditVariable::UserButton2) },
           "user key 2");
    // The code for button 2 is not set again after coming back, so the confirmation below also
    // relies on the entry leaving EditVariable_Local alone.
    enter();
    set({ "UserButtonsTemp=5" });
    post(GuiEvents::Event_EditConfirmed);
    expect({ "UserButton2=5", "UserButton9=0" }, "confirmed for button 2");
    set({ "EditVariable_Local=" + raw(EditVariable::UserButton9), "UserButtonsTemp=6" });
    post(GuiEvents::Event_EditConfirmed);
    expect({ "UserButton2=5", "UserButton9=6" }, "confirmed for button 9");

    // A confirmation while the code is None (another prompt's answer) changes no user button.
    set({ "EditVariable_Local=0", "UserButtonsTemp=7" });
    // UserButtonsTemp holds 7, a value neither button has, so a store to the wrong place would
    // show.
    post(GuiEvents::Event_EditConfirmed);
    expect({ "UserButton2=5", "UserButton9=6" }, "confirmed without a code");
}

// The second change must restart the two seconds and not let the first ones run out.
TEST_F(HomeQXW, TheDiopterNameStaysTwoSecondsAfterTheLastChange)
{
    post(GuiEvents::Event_DiopterActiveChanged);
    expect({ "DiopterNameVisible=true" }, "first change");
    runFor(1500);
    post(GuiEvents::Event_DiopterNameChanged);
    // This is 3.4 s after the first change but 1.9 s after the second. Had the timer not been
    // restarted, the name would have vanished at 2.0 s.
    runFor(1900);
    expect({ "DiopterNameVisible=true" }, "1.9 s after the second");
    runFor(200);
    expect({ "DiopterNameVisible=false" }, "2.1 s after the second");
}

// DisplayMain chooses the quantity: 1 the distance, 2 the T-stop, 3 the focal length and 0 the
// ring or diopter name. The steps after the tables build on each other's variables, so their order
// matters.
TEST_F(HomeQXW, TheMainValueBlockShowsTheValueItsVariablesChooseInItsColour)
{
    // The night colours, as the tables give them (the day style is checked for contrast over the day renders).
    set({ "GuiDesignIsNightStyle=1" });
    const std::string yellow = "ffffff80", grey = "ffa5a5a5", black = "ff000000", light = "ffdedede";
    struct Case {
        const char* name;
        Texts values;
        Texts shown;
    };
    // Set before each metric case, so that a unit, conversion or tracking flag from the case
    // before does not carry over. DisplayUnit 0 follows the camera's unit, 1 asks for metres and 2
    // for feet.
    const Texts metric = { "DisplayMain=1", "DisplayUnit=0", "CamUnit=0", "DisplayUnitConversion=0",
                           "FocusTrackingActive=0", "PreMarkedRingString=", "PreMarkedRingAutoDet=1",
                           "PreMarkedValueValid=1", "DiopterNameVisible=0", "CamDiopterPresent=0", "SimpleQXW=0" };
    const Texts imperial = { "DisplayMain=1", "DisplayUnit=2", "CamUnit=0", "DisplayUnitConversion=0",
                             "FocusTrackingActive=0", "PreMarkedRingString=", "PreMarkedRingAutoDet=1",
                             "DiopterNameVisible=0", "CamDiopterPresent=0", "SimpleQXW=0" };
    // Decimals shrink as the distance grows: two at 9.99, one at 99.9, none at 100. Since the
    // format is chosen from the unrounded value, 9.996 still gets two and reads 10.00. The values
    // -1 and -2 stand for infinity and near infinity, and a zero leaves only the unit.
    const Case cases[] = {
        { "9.99", { "CamFocusDistanceMeter=9.99" }, { "9.99@" + yellow, "m@" + grey } },
        { "9.996 takes its format before rounding", { "CamFocusDistanceMeter=9.996" }, { "10.00@" + yellow, "m@" + grey } },
        { "99.9", { "CamFocusDistanceMeter=99.9" }, { "99.9@" + yellow, "m@" + grey } },
        { "100.0", { "CamFocusDistanceMeter=100.0" }, { "100@" + yellow, "m@" + grey } },
        { "infinity", { "CamFocusDistanceMeter=-1" }, { "∞@" + yellow, "m@" + grey } },
        { "near infinity", { "CamFocusDistanceMeter=-2" }, { "→∞@" + yellow, "m@" + grey } },
        { "zero", { "CamFocusDistanceMeter=0" }, { "m@" + grey } },
        { "tracking", { "CamFocusDistanceMeter=2.5", "FocusTrackingActive=1" }, { "2.50@" + black, "m@" + grey } },
        { "camera in feet", { "CamFocusDistanceMeter=2.5", "CamUnit=1" }, { "ft@" + grey } },
        { "metres shown against the camera", { "CamFocusDistanceMeter=2.5", "CamUnit=1", "DisplayUnit=1" },
          { "2.50@" + yellow, "m@" + grey } },
        { "conversion", { "CamFocusDistanceMeter=2.5", "DisplayUnitConversion=1" }, { "2.50@" + yellow, "m > ft@" + grey } },
        { "reverse conversion", { "CamFocusDistanceMeter=2.5", "DisplayUnit=2", "DisplayUnitConversion=2" },
          { "ft > m@" + grey } },
    };
    // Feet and inches are separate labels, so 99 ft 7 in gives three entries with the unit. A zero
    // in feet is shown when there are inches, but 0 ft 0 in leaves only the unit; -2 in the feet
    // means near infinity, as in metres.
    const Case imperialCases[] = {
        { "99 ft 7 in", { "CamFocusDistanceFeet=99", "CamFocusDistanceInch=7" }, { "99@" + yellow, "7@" + yellow, "ft@" + grey } },
        { "100 ft", { "CamFocusDistanceFeet=100", "CamFocusDistanceInch=0" }, { "100@" + yellow, "ft@" + grey } },
        { "0 ft 3 in", { "CamFocusDistanceFeet=0", "CamFocusDistanceInch=3" }, { "0@" + yellow, "3@" + yellow, "ft@" + grey } },
        { "0 ft 0 in", { "CamFocusDistanceFeet=0", "CamFocusDistanceInch=0" }, { "ft@" + grey } },
        { "infinity in feet", { "CamFocusDistanceFeet=-2", "CamFocusDistanceInch=0" }, { "→∞@" + yellow, "ft@" + grey } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(metric);
        set(c.values);
        EXPECT_EQ(shown(Home_QXW::mainValue), c.shown);
    }
    for (const Case& c : imperialCases) {
        SCOPED_TRACE(c.name);
        set(imperial);
        set(c.values);
        EXPECT_EQ(shown(Home_QXW::mainValue), c.shown);
    }
    // The feet label's width follows the number of digits and the simple screen.
    set(imperial);
    // Two digits take 68 pixels and three take 88 on the normal screen, 91 and 118 on the simple
    // one. Both sides are varied, so a width that follows only one of them fails.
    for (const auto& [feet, simple, width] : { std::tuple { "99", "0", 68 }, std::tuple { "99", "1", 91 },
                                               std::tuple { "100", "0", 88 }, std::tuple { "100", "1", 118 } }) {
        set({ std::string("CamFocusDistanceFeet=") + feet, std::string("SimpleQXW=") + simple });
        EXPECT_EQ(Home_QXW::feetValue.width(), width) << feet << " ft, simple " << simple;
    }

    // T-stop and focal length; the bands by the diopter and the ring.
    set(metric);
    set({ "DisplayMain=2", "CamTStopString=T2.8", "CamTStopFull=2", "CamTStopPart=8", "CamTStopPrecision=10" });
    // The number is drawn from the full, part and precision variables as three labels, here 2, 8
    // and 10, and not from the text in CamTStopString.
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "2@" + yellow, "8@" + yellow, "10@" + yellow }));
    set({ "DisplayMain=3", "CamFocalLength=35" });
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "35.0@" + yellow }));
    set({ "CamFocalLength=135" });
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "135@" + yellow }));
    set({ "DisplayMain=0", "PreMarkedRingAutoDet=0" });
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "None@" + grey })) << "no ring, no auto detection";
    set({ "PreMarkedRingString=Ring 7" });
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "Ring 7@" + light }));
    set({ "DiopterNameVisible=1", "DiopterType=1", "DiopterActive=1", "DiopterPower=0.5" });
    // A front diopter is shown by its power, with a sign and two decimals, so 0.5 reads +0.50D; a
    // rear one is shown by its name. Both take the place of the ring name while DiopterNameVisible
    // is set.
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "+0.50D@" + light })) << "front diopter";
    set({ "DiopterType=2", "DiopterName=Close-up" });
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "Close-up@" + light })) << "rear diopter";
    set({ "DiopterNameVisible=0", "CustomRingActive=1" });
    // A light blue: the darker one does not read on the dark value block.
    EXPECT_EQ(shown(Home_QXW::mainValue), (Texts { "Ring 7@ff5fa8ff" })) << "custom ring";
    // The tag's border takes the same blue as the ring name, so the two have to change together.
    EXPECT_EQ(Home_QXW::ringTagBox.border()->color(), 0xff5fa8ffu);
    set({ "CustomRingActive=0", "DisplayMain=1", "FocusTrackingActive=1" });
    EXPECT_EQ(Home_QXW::ringTagBox.border()->color(), 0xff000000u) << "tracking";
    set({ "DiopterNameVisible=1" });
    // Tracking is still on from the step before, yet the border is light again: a named diopter
    // takes precedence over tracking.
    EXPECT_EQ(Home_QXW::ringTagBox.border()->color(), 0xffdededeu) << "a diopter named";
    set({ "FocusTrackingActive=0" });
    set({ "CustomRingActive=0", "DiopterType=0", "DiopterActive=0", "PreMarkedRingString=" });
}

TEST_F(HomeQXW, TheCornerFramesLightForTheDiopterTheirValueDependsOn)
{
    struct Case {
        const char* name;
        Texts values;
        bool focus, tStop;
    };
    // A front diopter marks the focus only, a rear one the T-stop as well. With CamDiopterPresent
    // set, the camera's variables decide instead. The last two cases inherit an active diopter of
    // type 0, which lights nothing by itself, so their result comes from the camera.
    const Case cases[] = {
        { "no diopter", { "CamDiopterPresent=0", "DiopterActive=0", "DiopterType=0" }, false, false },
        { "front", { "CamDiopterPresent=0", "DiopterActive=1", "DiopterType=1" }, true, false },
        { "rear", { "CamDiopterPresent=0", "DiopterActive=1", "DiopterType=2" }, true, true },
        { "active but of no type", { "CamDiopterPresent=0", "DiopterActive=1", "DiopterType=0" }, false, false },
        { "camera diopter in the rear", { "CamDiopterPresent=1", "CamDiopterActive=1", "CamRearFilterType=1" }, true, true },
        { "camera filter in the rear", { "CamDiopterPresent=1", "CamDiopterActive=1", "CamRearFilterType=2" }, true, false },
    };
    // The frames are background fills, so an unlit one has the fully transparent colour 0.
    const uint32_t white = 0xffffffffu, none = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.values);
        // The frame of the main value and that of the matching lower cell follow the same
        // condition, so they are checked in pairs.
        EXPECT_EQ(Home_QXW::focusFrame.backgroundColor(), c.focus ? white : none);
        EXPECT_EQ(Home_QXW::leftFocusCellFrame.backgroundColor(), c.focus ? white : none);
        EXPECT_EQ(Home_QXW::tStopFrame.backgroundColor(), c.tStop ? white : none);
        EXPECT_EQ(Home_QXW::focalCellFrame.backgroundColor(), c.tStop ? white : none);
    }
    set({ "CamDiopterPresent=0", "CamDiopterActive=0", "DiopterActive=0", "DiopterType=0", "CamRearFilterType=0" });
}

TEST_F(HomeQXW, TheLowerCellsShowWhatTheBottomPositionsChoose)
{
    // The night colours, as the tables give them (the day style is checked for contrast over the day renders).
    set({ "GuiDesignIsNightStyle=1" });
    const std::string yellow = "ffffff80", grey = "ffa5a5a5", white = "ffffffff";
    set({ "DisplayMain=2", "DisplayUnit=0", "CamUnit=0", "DisplayUnitConversion=0", "FocusTrackingActive=0",
          "CamFocusDistanceMeter=3.25", "CamTStopString=T4", "CamTStopFull=4", "CamTStopPart=0", "CamTStopPrecision=1",
          "CamFocalLength=50", "LensTableZoomTableActive=0", "ZoomTableHidden=0", "ForcePadReverse=0" });
    struct Case {
        const char* left;
        const char* right;
        Texts shown;
    };
    // Both positions use the same numbers: 1 focus, 2 T-stop, 3 focal length. Only focus has a
    // cell on either side; the T-stop exists on the left and the focal length on the right, so 3 /
    // 2 shows nothing.
    const Case cases[] = {
        { "1", "1", { "3.25@" + yellow, "m@" + grey, "3.25@" + yellow, "m@" + grey } },
        { "2", "3", { "4@" + yellow, "0@" + yellow, "1@" + yellow, "50.0@" + yellow } },
        { "1", "3", { "3.25@" + yellow, "m@" + grey, "50.0@" + yellow } },
        { "3", "2", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        set({ std::string("DisplayBottomLeft=") + c.left, std::string("DisplayBottomRight=") + c.right });
        Texts got;
        // The order of the cells fixes the order of the expected labels: left focus, right focus,
        // T-stop, focal length. A label in the wrong cell would change the joined list.
        for (const Engine::Group* cell :
             { &Home_QXW::leftFocusCell, &Home_QXW::rightFocusCell, &Home_QXW::tStopCell, &Home_QXW::focalCell }) {
            const Texts part = shown(*cell);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, c.shown);
    }
    // The zoom range of a zoom lens, the longer end on top unless the force pad is reversed.
    set({ "DisplayBottomRight=3", "CamFocalLength=0", "ManualFocalLength=0", "LensTableZoomTableActive=1",
          "LensZoomMinValue=24", "LensZoomMaxValue=290" });
    // The range replaces the focal length once both the camera's and the manual value are zero and
    // the zoom table is active.
    EXPECT_EQ(shown(Home_QXW::focalCell), (Texts { "290@" + white, "24.0@" + white }));
    EXPECT_EQ(Home_QXW::zoomMax.y(), 0);
    EXPECT_EQ(Home_QXW::zoomMin.y(), 46);
    set({ "ForcePadReverse=1" });
    // Reversing the force pad swaps only the positions 0 and 46; the labels keep their values.
    EXPECT_EQ(Home_QXW::zoomMax.y(), 46);
    EXPECT_EQ(Home_QXW::zoomMin.y(), 0);
    // A manual focal length under a rear diopter is grey.
    set({ "LensTableZoomTableActive=0", "ManualFocalLength=85", "DiopterActive=1", "DiopterType=2", "ForcePadReverse=0" });
    EXPECT_EQ(shown(Home_QXW::focalCell), (Texts { "85.0@" + grey }));
    set({ "DiopterActive=0", "DiopterType=0", "ManualFocalLength=0" });
}

// The blink is started and stopped by events, while the variables decide whether the label is
// wanted at all.
TEST_F(HomeQXW, NeededBlinksEvery500msAndStartsShownAfterAStop)
{
    set({ "DisplayBottomLeft=2", "CamTStopString=", "ManualTStopString=", "ManualTStop=0", "DiopterWarningActive=1" });
    EXPECT_TRUE(Home_QXW::tStopNeeded.isVisibleInTree());
    post(GuiEvents::Event_DiopterWarningStart);
    std::vector<bool> phases;
    for (int i = 0; i < 4; ++i) {
        // Steps of exactly one period sample the label after each toggle: hidden at 500 ms, shown
        // at 1000, hidden at 1500, shown at 2000.
        runFor(500);
        phases.push_back(Home_QXW::tStopNeeded.isVisibleInTree());
    }
    EXPECT_EQ(phases, (std::vector<bool> { false, true, false, true }));
    // A fifth toggle hides the label on purpose, so that its return after the stop comes from the
    // stop and not from the phase it happened to be in.
    runFor(500);
    EXPECT_FALSE(Home_QXW::tStopNeeded.isVisibleInTree());
    post(GuiEvents::Event_DiopterWarningStop);
    EXPECT_TRUE(Home_QXW::tStopNeeded.isVisibleInTree()) << "the stop clears the flag";
    // Three periods are an odd number, so a blink still running would have the label hidden now.
    runFor(1500);
    EXPECT_TRUE(Home_QXW::tStopNeeded.isVisibleInTree()) << "stopped";
    set({ "DiopterWarningActive=0" });
}

// Covers three things in turn: which axes the row names and in which colour, the blink of a
// calibrating letter, and a calibration that was already running on entry.
TEST_F(HomeQXW, TheCalibrationRowNamesTheAxesAndBlinksTheCalibratingOne)
{
    // The night colours (the contrast of both styles is checked on every drawn frame); an axis
    // that does not calibrate is a pale blue that still reads on the row's blue.
    set({ "GuiDesignIsNightStyle=1" });
    const std::string white = "ffffffff", pale = "ffb8e0ff";
    EXPECT_FALSE(Home_QXW::calRow.isVisibleInTree());
    // A motor that is not attached is not named, unless it takes part (its state came late).
    struct Case {
        const char* name;
        Texts state;
        Texts shown;
    };
    // White marks an axis that takes part, pale one that is merely attached. In the last case the
    // iris is attached and pale, while the zoom is white through its finished flag although its
    // connect state is 0. A request gives the heading "Calibrate:", a finished axis
    // "Calibrating:".
    const Case cases[] = {
        { "only the iris attached", { "IrisMotorCalRequest=1", "IrisMotorConnectState=2" }, { "Calibrate:@" + white, "I@" + white } },
        { "the focus and zoom by radio, the AUX by cable", { "IrisMotorCalRequest=1", "FocusMotorConnectState=1", "ZoomMotorConnectState=1",
                                                             "AUXMotorConnectState=2" },
          { "Calibrate:@" + white, "F@" + pale, "I@" + white, "Z@" + pale, "A@" + pale } },
        { "a request of a motor not attached", { "AUXMotorCalRequest=1" }, { "Calibrate:@" + white, "A@" + white } },
        { "a finished one not attached", { "ZoomMotorCalFinished=1", "IrisMotorConnectState=1" },
          { "Calibrating:@" + white, "I@" + pale, "Z@" + white } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears connection, request and finish of the four axes, so that no letter from the
        // previous case stays in the row.
        for (const char* axis : { "Focus", "Iris", "Zoom", "AUX" })
            for (const char* member : { "ConnectState", "CalRequest", "CalFinished" })
                set({ std::string(axis) + "Motor" + member + "=0" });
        set(c.state);
        EXPECT_EQ(shown(Home_QXW::calRow), c.shown);
    }
    set({ "ZoomMotorCalFinished=0", "AUXMotorCalRequest=0" });
    set({ "FocusMotorConnectState=1", "IrisMotorConnectState=1", "ZoomMotorConnectState=1",
          "AUXMotorConnectState=1" });
    set({ "IrisMotorCalRequest=1" });
    EXPECT_EQ(shown(Home_QXW::calRow),
              (Texts { "Calibrate:@" + white, "F@" + pale, "I@" + white, "Z@" + pale, "A@" + pale }));
    // The cross belongs to the axis with the request; an axis that is only attached has none.
    EXPECT_TRUE(Home_QXW::calIrisCross.isVisibleInTree());
    EXPECT_FALSE(Home_QXW::calFocusCross.isVisibleInTree());

    // Calibrating: the letter blinks with a period of 1.3 s and stops after 65 s in its start phase.
    set({ "IrisMotorCalRequest=0", "FocusMotorCalActive=1", "FocusCalFlash=1" });
    // The variables alone do not start the blink; this event does. The flash begins at 1, which is
    // the shown phase.
    post(GuiEvents::Event_FocusMotorCalActiveChanged);
    EXPECT_EQ(shown(Home_QXW::calRow).front(), "Calibrating:@" + white);
    EXPECT_TRUE(Home_QXW::calFocus.isVisibleInTree());
    runFor(650);
    EXPECT_FALSE(Home_QXW::calFocus.isVisibleInTree());
    runFor(650);
    EXPECT_TRUE(Home_QXW::calFocus.isVisibleInTree());
    // Two toggles have run, so 98 more reach 100 after 65 s, and the even count ends on the shown
    // phase.
    runFor(650 * 98);
    EXPECT_TRUE(Home_QXW::calFocus.isVisibleInTree()) << "after 100 toggles";
    runFor(650 * 4);
    EXPECT_TRUE(Home_QXW::calFocus.isVisibleInTree()) << "stopped";
    EXPECT_EQ(get("FocusCalFlash"), "true");

    // A calibration already running when the page is entered is steady until it changes.
    manager().setActivePage(&Home_Lens::page);
    // The page is left so that the zoom calibration begins while it is not active and no change
    // reaches it there.
    cycles();
    set({ "FocusMotorCalActive=0", "ZoomMotorCalActive=1", "ZoomCalFlash=0" });
    cycles();
    enter();
    // Long enough for three toggles at 650 ms. The flash variable was set to 0, so the letter
    // stays hidden for as long as no blink runs.
    runFor(2000);
    EXPECT_FALSE(Home_QXW::calZoom.isVisibleInTree());
    EXPECT_EQ(get("ZoomCalFlash"), "false");
    set({ "ZoomMotorCalActive=0" });
    // Reads the letter's own flag, because the whole row is hidden once nothing calibrates and a
    // check through the parents would be false whatever the letter's state.
    EXPECT_TRUE(Home_QXW::calZoom.hasFlag(Engine::Object::Visible)) << "shown again once the calibration ends";
    EXPECT_FALSE(Home_QXW::calRow.isVisibleInTree());
}

// DisplayMainCutOut 0 shows no marker, 1 the left and 2 the right; GuiRotate moves the marker and
// changes its icon.
TEST_F(HomeQXW, TheCutOutMarkersFollowTheSideAndTheRotation)
{
    set({ "DisplayMainCutOut=0", "GuiRotate=0" });
    EXPECT_FALSE(Home_QXW::rightCutOut.isVisibleInTree());
    EXPECT_FALSE(Home_QXW::leftCutOut.isVisibleInTree());
    set({ "DisplayMainCutOut=2" });
    EXPECT_TRUE(Home_QXW::rightCutOut.isVisibleInTree());
    EXPECT_EQ(Home_QXW::rightCutOut.x(), 154);
    set({ "GuiRotate=1" });
    // Rotation shifts the right marker from 154 to 68 without hiding it.
    EXPECT_EQ(Home_QXW::rightCutOut.x(), 68);
    EXPECT_EQ(Home_QXW::rightCutOutLine.x(), 17);
    EXPECT_NE(Home_QXW::rightCutOutIcon.image(), nullptr);
    // Kept for the comparisons below, which are by pointer; the check for null before it keeps
    // them from matching on a missing image.
    const Engine::Image* rotated = Home_QXW::rightCutOutIcon.image();
    set({ "DisplayMainCutOut=1" });
    EXPECT_TRUE(Home_QXW::leftCutOut.isVisibleInTree());
    EXPECT_EQ(Home_QXW::leftCutOut.x(), 178);
    EXPECT_NE(Home_QXW::leftCutOutIcon.image(), rotated) << "the images swap with the side";
    set({ "GuiRotate=0" });
    // The left marker unrotated uses the very image that the right one used when rotated, so one
    // pair of images serves both sides.
    EXPECT_EQ(Home_QXW::leftCutOutIcon.image(), rotated);
    set({ "DisplayMainCutOut=0" });
}

} // namespace
