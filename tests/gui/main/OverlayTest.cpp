// The overlay page as a user meets it, on the engine's clock: which layer shows for which
// visibility flags and when the page takes every key and touch; the enumeration picker and the
// integer wheel opened as the shell opens them (flag, then the internal event), stepped, set and
// cancelled, with the setting each code edits and whether a step is written at once; a closed
// editor leaves no focus behind; the Page key in an open editor; the command-result reset.

#include "ModelFixture.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Events.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/TextId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using GuiVariables::Var;
namespace ov = global_Overlay;

// The position in this list is the number a layer goes by in the first test: 0 to 5 are the
// editors, 6 the symbol pop-up, 7 the error box, 8 the power countdown and 9 the nudge notice.
// Reordering it means reordering the layers array and the indexes in the cases with it. SetUp also
// walks it to close whatever an earlier test left open.
const char* const visibilityFlags[] = { "EditEnumIsVisible_Local", "EditIntegerListIsVisible_Local",
                                        "EditListListIsVisible_Local", "EditOverlayIsVisible_Local",
                                        "EditOverlayIntegerIsVisible_Local", "EditOverlayFloatIsVisible_Local",
                                        "PopupSymbolIsVisible_Local", "EditErrorIsVisible_Local",
                                        "PowerHoldIsVisible_Local", "PopupNudgeIsVisible_Local" };

// Base of the fixtures here. It puts the overlay into a known state over the Debug page, turns
// user actions into events or touches, and reads the outcome back from GUI variables and widget
// flags. The helpers are static because they hold no state of their own and work on the shared
// manager and variable table.
class Overlay : public ModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // googletest calls this once for the Overlay suite and once more for each derived
        // fixture's suite, which inherits it. The base set-up goes first, then the behaviour
        // containers are handed to the manager.
        ModelFixture::SetUpTestSuite();
        manager().setBehaviorContainers(behaviorContainers, behaviorContainerCount);
    }
    // Variables keep their values from one test to the next, so what the tests rely on at their
    // start is put back here. Language=0, for example, lets the picker tests step down from the
    // first entry.
    void SetUp() override
    {
        ModelFixture::SetUp();
        for (const char* f : visibilityFlags)
            set(std::string(f) + "=0");
        for (const char* a : { "LastCommandResult=0", "MessageIsVisible=0", "VLinkUpdateStart=0", "EditVariable_Local=0",
                               "LensProgrammingCancelConfirmation=0", "RingProgrammingCancelConfirmation=0",
                               "CamState=0", "GuiDesignIsNightStyle=1", "Language=0" })
            set(a);
        // The cleared flags are worked off before the active page changes below.
        cycles();
        // The page below: its Page key goes home, its lower-left key and its back label go back.
        manager().setActivePage(&Home_QXW::page);
        // Home is made active before Debug, so a key or touch that gets through to Debug can be
        // seen: activeName() is then no longer "Debug".
        manager().setActivePage(&Debug::page);
        cycles();
    }
    // The cycles after the post let the event be handled before the caller checks anything. Tests
    // that measure time from a key press post through the manager instead, to take the clock
    // before a cycle has run.
    static void post(uint32_t id)
    {
        manager().postEvent(id);
        cycles();
    }
    // Press and release at the same point, so this is a tap and not a swipe.
    static void tap(int x, int y)
    {
        touch(Engine::TouchPoint::Touch, x, y);
        touch(Engine::TouchPoint::Release, x, y);
        cycles();
    }
    // As a page opens an editor: the code, then the public show event the shell answers.
    static void open(int code, uint32_t showEvent)
    {
        set("EditVariable_Local=" + std::to_string(code));
        // The code has to be in place before this event, because title, edited variable and way of
        // writing are chosen from it.
        post(showEvent);
    }
    // The three readers differ by the type the variable is stored as: number for plain integers,
    // entry for enumerations, flag for booleans. Use the one that matches the variable. The tests
    // compare entry directly with the picker's getIndex().
    static int number(Var v) { return GuiVariables::variable<int>(v)->value(); }
    static int entry(Var v) { return GuiVariables::variable<GuiType::CEnum<int>>(v)->value(); }
    static bool flag(Var v) { return GuiVariables::variable<bool>(v)->value(); }
    // Reads the widget's Visible flag and not the screen. Which of two visible layers lies on top
    // can be told from the pixels, as the nudge notice test does.
    static bool shown(const Engine::Widget& w) { return w.hasFlag(Engine::Object::Visible); }
    // The Modal flag sits on the whole overlay page, not on a layer, so one modal layer is enough
    // to keep input from the page below.
    static bool modal() { return ov::page.hasFlag(Engine::Object::Modal); }
};

// The rules behind the table: of several open editors the one with the highest index shows, and
// the error box hides them all. The symbol pop-up, the countdown and the nudge notice show beside
// an editor. With 0, 6 and 9 raised, three layers show and the page is modal because of the
// picker, since 6 or 9 alone leaves it non-modal.
TEST_F(Overlay, TheLastOpenEditorShowsAndAnErrorBoxHidesEveryEditor)
{
    // Runs parallel to visibilityFlags: layers[i] is the layer that flag i asks for.
    const Engine::Widget* const layers[] = { &ov::EditEnumOverlay,    &ov::EditIntegerListOverlay,
                                             &ov::EditListListOverlay, &ov::EditOverlay,
                                             &ov::EditOverlayInteger,  &ov::EditOverlayFloat,
                                             &ov::PopupSymbolOverlay,  &ov::EditErrorOverlay,
                                             &ov::PowerHoldOverlay,    &ov::PopupNudgeOverlay };
    struct Case {
        std::vector<int> set; // indexes into visibilityFlags
        std::vector<int> shown;
        bool modal;
    };
    const Case cases[] = {
        { {}, {}, false },
        { { 0 }, { 0 }, true },
        { { 0, 1 }, { 1 }, true },
        { { 0, 3 }, { 3 }, true },
        { { 0, 1, 2, 3, 4, 5 }, { 5 }, true },
        { { 1, 4 }, { 4 }, true },
        { { 0, 7 }, { 7 }, true },
        { { 5, 7 }, { 7 }, true },
        { { 6 }, { 6 }, false },
        { { 9 }, { 9 }, false },
        { { 8 }, { 8 }, true },
        { { 0, 6, 9 }, { 0, 6, 9 }, true },
        { { 2, 8 }, { 2, 8 }, true },
    };
    for (const Case& c : cases) {
        std::string name;
        for (int i : c.set)
            name += std::string(visibilityFlags[i]) + " ";
        SCOPED_TRACE(name.empty() ? "none" : name);
        // A flag left up by the case before would count in this one, so the ten are lowered before
        // the wanted ones are raised.
        for (int i = 0; i < 10; ++i)
            set(std::string(visibilityFlags[i]) + "=0");
        for (int i : c.set)
            set(std::string(visibilityFlags[i]) + "=1");
        // The layers that should stay hidden are checked too, so one layer too many fails the case
        // as well as a missing one.
        for (int i = 0; i < 10; ++i) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), i) != c.shown.end();
            EXPECT_EQ(shown(*layers[i]), expected) << visibilityFlags[i];
        }
        EXPECT_EQ(modal(), c.modal);
    }
}

// The page below would leave Debug on the same input, so each step checks two things: that the
// picker reacted and that the active page did not change.
TEST_F(Overlay, AnOpenEditorTakesKeysAndTouchesFromThePageBelowButTheSymbolPopupDoesNot)
{
    open(53, GuiEvents::Event_EditEnumShow);
    ASSERT_TRUE(shown(ov::EditEnumOverlay));
    // The back label of the page below lies under the picker's cancel label.
    tap(40, 375);
    EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local)) << "the tap cancels the picker";
    EXPECT_EQ(activeName(), "Debug") << "and does not reach the page below";

    // The same once more with the key in place of the touch: lower left is cancel in the picker
    // and back on the page below.
    open(53, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local));
    EXPECT_EQ(activeName(), "Debug");

    // A symbol pop-up alone leaves the page below its keys.
    set("PopupSymbolIsVisible_Local=1");
    EXPECT_FALSE(modal());
    post(GuiEvents::Event_ButtonSoftPagePressed);
    EXPECT_EQ(activeName(), "Home_QXW");
}

// Uses code 28 because it writes on set only. The stepped entry then lives in the picker alone,
// and finding it again after the error box is gone shows that the picker kept it.
TEST_F(Overlay, AHiddenEditorKeepsItsValueAndComesBack)
{
    open(28, GuiEvents::Event_EditEnumShow);
    const int unit = entry(Var::DisplayUnit);
    post(GuiEvents::Event_JoystickDown);
    const int stepped = ov::EditEnumValue.getIndex();
    // If the unit already stood at its last entry, the step would have no effect and the checks
    // below would prove nothing.
    ASSERT_NE(stepped, unit);
    set("EditErrorIsVisible_Local=1");
    // The error box hides the layer, but the picker's own visibility flag stays up, and this lets
    // it return without a new show event.
    EXPECT_FALSE(shown(ov::EditEnumOverlay));
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(flag(Var::EditEnumIsVisible_Local)) << "a hidden picker neither steps nor sets";
    set("EditErrorIsVisible_Local=0");
    EXPECT_TRUE(shown(ov::EditEnumOverlay));
    EXPECT_EQ(ov::EditEnumValue.getIndex(), stepped);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(entry(Var::DisplayUnit), stepped);
}

// Each row opens the picker by its code, steps once and cancels. Several codes may edit one
// variable: 53, 18 and 2 all point at Language and differ in their titles.
TEST_F(Overlay, ThePickerEditsTheSettingOfItsCodeUnderItsTitle)
{
    struct Case {
        int code;
        Engine::TextId title;
        Var variable;
        // True when a step is written to the variable at once, false when the variable waits for
        // set.
        bool eachStep;
    };
    const Case cases[] = {
        { 53, 1203, Var::Language, true },        { 28, 1068, Var::DisplayUnit, false },
        { 3, 1196, Var::KnobAssignmentTemp, true }, { 54, 1141, Var::FocusBugFieldOfViewSet, false },
        { 18, 1192, Var::Language, true },        { 2, 1457, Var::Language, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        set("Language=0");
        open(c.code, GuiEvents::Event_EditEnumShow);
        EXPECT_EQ(ov::EditEnumTitle.textId(), c.title);
        EXPECT_EQ(ov::EditEnumValue.variable(), GuiVariables::variable<GuiType::CEnum<int>>(c.variable));
        EXPECT_EQ(ov::EditEnumValue.commitsOnChange(), c.eachStep);
        // While the picker is open, the joystick belongs to the GUI and the user buttons are off.
        EXPECT_TRUE(flag(Var::JoystickControlsGui));
        EXPECT_FALSE(flag(Var::UserButtonsActive));
        // Read after opening and before the step, so it is the value that cancel has to give back.
        const int before = entry(c.variable);
        post(GuiEvents::Event_JoystickDown);
        const int stepped = ov::EditEnumValue.getIndex();
        // For code 53 Language follows the step, so it equals the picker's index. For code 28
        // DisplayUnit still holds its opening value.
        EXPECT_EQ(entry(c.variable), c.eachStep ? stepped : before);
        post(GuiEvents::Event_ButtonSoftLLPressed);
        EXPECT_EQ(entry(c.variable), before) << "cancel gives the opening value back";
        EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local));
        EXPECT_FALSE(ov::EditEnumValue.hasFocus()) << "a closed picker keeps no focus";
    }
    // Set writes the shown value, also for a code that writes only then.
    open(28, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_JoystickDown);
    // Taken while the picker is still open, as the next event sets the value and closes it.
    const int chosen = ov::EditEnumValue.getIndex();
    // A joystick push to the right is a second way to set, beside the lower-right key.
    post(GuiEvents::Event_JoystickRight);
    EXPECT_EQ(entry(Var::DisplayUnit), chosen);
    EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local));
}

// Language starts at 0 from SetUp, and code 53 writes each step, so the variable itself shows
// where the picker stands.
TEST_F(Overlay, ThePickerStopsAtItsEnds)
{
    open(53, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(entry(Var::Language), 0) << "no wrap at the first value";
    auto* language = GuiVariables::variable<GuiType::CEnum<int>>(Var::Language);
    const int last = int(language->size()) - 1;
    // Two steps more than needed. With three entries last is 2 and four steps are posted from 0; a
    // picker that wrapped around would not end at 2.
    for (int i = 0; i < last + 2; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(entry(Var::Language), last) << "no wrap at the last value";
    // The steps were written as they were made, yet cancel goes back to the value at opening and
    // not to the one before the last step.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(entry(Var::Language), 0);

}

// A right swipe cancels like the lower-left key. The two gates, a shown power countdown or symbol
// pop-up, hold back set and cancel while they are up.
TEST_F(Overlay, SwipesCancelAndTheGatesHoldSetAndCancel)
{
    open(53, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_JoystickDown);
    post(Engine::Event_SwipeRight);
    EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local));
    EXPECT_EQ(entry(Var::Language), 0);

    for (const char* gate : { "PowerHoldIsVisible_Local", "PopupSymbolIsVisible_Local" }) {
        SCOPED_TRACE(gate);
        open(53, GuiEvents::Event_EditEnumShow);
        // The step has already written Language, so the final check for 0 tells a cancel from a
        // set.
        post(GuiEvents::Event_JoystickDown);
        set(std::string(gate) + "=1");
        // A key closes the symbol pop-up first, so the gate is raised again before each.
        for (uint32_t key : { GuiEvents::Event_ButtonSoftLRPressed, GuiEvents::Event_ButtonSoftLLPressed,
                              GuiEvents::Event_SelectCurrentEvent, GuiEvents::Event_ButtonSoftUser2Pressed }) {
            set(std::string(gate) + "=1");
            post(key);
        }
        // Four keys were sent under the gate, and the picker is still open after them.
        EXPECT_TRUE(flag(Var::EditEnumIsVisible_Local));
        set(std::string(gate) + "=0");
        // The last key that was held back now cancels, so it was the gate that stopped it.
        post(GuiEvents::Event_ButtonSoftUser2Pressed);
        EXPECT_FALSE(flag(Var::EditEnumIsVisible_Local));
        EXPECT_EQ(entry(Var::Language), 0);
    }
}

// No show event is posted after the code changes: the variable alone moves the open picker to the
// new title, variable and way of writing.
TEST_F(Overlay, ChangingTheCodeWhileOpenRepointsThePicker)
{
    open(53, GuiEvents::Event_EditEnumShow);
    set("EditVariable_Local=28");
    EXPECT_EQ(ov::EditEnumTitle.textId(), 1068);
    EXPECT_EQ(ov::EditEnumValue.variable(), GuiVariables::variable<GuiType::CEnum<int>>(Var::DisplayUnit));
    EXPECT_FALSE(ov::EditEnumValue.commitsOnChange());
    // The index comes from the newly edited variable and is not carried over from Language.
    EXPECT_EQ(ov::EditEnumValue.getIndex(), entry(Var::DisplayUnit));
    post(GuiEvents::Event_ButtonSoftLLPressed);
}

// Code 14 edits the display brightness and writes each step. Joystick down raises the number and
// up lowers it: two steps down take 5 to 7, and one step up takes 5 to 4.
TEST_F(Overlay, TheWheelFollowsEachStepAndCancelRestores)
{
    set("DisplayBrightness=5");
    open(14, GuiEvents::Event_EditIntegerListShow);
    EXPECT_EQ(ov::EditIntegerListTitle.textId(), 1067);
    // Opening copies the current value here.
    EXPECT_EQ(number(Var::TempListVal_Local), 5);
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(number(Var::DisplayBrightness), 7);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(number(Var::DisplayBrightness), 5);
    EXPECT_FALSE(flag(Var::EditIntegerListIsVisible_Local));

    // Set keeps the new value.
    open(14, GuiEvents::Event_EditIntegerListShow);
    post(GuiEvents::Event_JoystickUp);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::DisplayBrightness), 4);
}

// Three codes with three ways of writing. Code 1 edits a copy and leaves the source alone even on
// set, code 57 writes its variable on set only, and code 10 first copies the source into a second
// variable and then writes each step there.
TEST_F(Overlay, TheWheelEditsTheCopyOrWritesOnlyOnSetByItsCode)
{
    // Code 1: the wheel starts at the channel and edits its copy only.
    set("RadioChannelMax=15");
    set("RadioChannel=3");
    set("RadioChannelTemp=0");
    open(1, GuiEvents::Event_EditIntegerListShow);
    // The copy was set to 0 beforehand, so a wheel at 3 must have started from the channel.
    EXPECT_EQ(ov::EditIntegerListValue.value(), 3);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(number(Var::RadioChannelTemp), 4);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::RadioChannelTemp), 4);
    // Set closes the wheel with 4 in the copy; the channel itself still holds 3.
    EXPECT_EQ(number(Var::RadioChannel), 3);

    // Code 57: written on set only; cancel leaves it.
    set("FocusBugSensitivitySet=20");
    open(57, GuiEvents::Event_EditIntegerListShow);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(number(Var::FocusBugSensitivitySet), 20);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(number(Var::FocusBugSensitivitySet), 20);
    // Opened a second time to take the other way out: the same step from 20 to 21 is dropped by
    // cancel and kept by set.
    open(57, GuiEvents::Event_EditIntegerListShow);
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::FocusBugSensitivitySet), 21);

    // Code 10: the torque is copied to its Set variable, which cancel rolls back; the torque stays.
    set("FocusTorque=3");
    set("FocusTorqueSet=1");
    open(10, GuiEvents::Event_EditIntegerListShow);
    // The Set variable held 1, so 3 shows that opening copied the torque over it. The step then
    // makes it 4, and cancel returns to the copied 3, not to the earlier 1.
    EXPECT_EQ(number(Var::FocusTorqueSet), 3);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(number(Var::FocusTorqueSet), 4);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(number(Var::FocusTorqueSet), 3);
    EXPECT_EQ(number(Var::FocusTorque), 3);
}

// Starts the wheel at a limit and pushes it once further; the brightness must not move.
TEST_F(Overlay, TheWheelHoldsItsLimits)
{
    auto* brightness = GuiVariables::variable<int>(Var::DisplayBrightness);
    open(14, GuiEvents::Event_EditIntegerListShow);
    // The limits belong to the code the wheel was opened with, so it is opened once just to read
    // them and then cancelled, which leaves the brightness as it was.
    const int limits[] = { ov::EditIntegerListValue.maximum(), ov::EditIntegerListValue.minimum() };
    post(GuiEvents::Event_ButtonSoftLLPressed);
    for (bool top : { true, false }) {
        SCOPED_TRACE(top ? "maximum" : "minimum");
        const int limit = limits[top ? 0 : 1];
        brightness->setValue(limit);
        open(14, GuiEvents::Event_EditIntegerListShow);
        // Down raises the number, so it is the push against the maximum, and up is the push
        // against the minimum.
        post(top ? GuiEvents::Event_JoystickDown : GuiEvents::Event_JoystickUp);
        EXPECT_EQ(brightness->value(), limit);
        post(GuiEvents::Event_ButtonSoftLRPressed);
    }
}

// The picker leaves with unit 1 set. If it still held on to that value, opening the wheel could
// put 1 back over the 2 written in between.
TEST_F(Overlay, AClosedPickerDoesNotWriteBackWhenTheNextEditorOpens)
{
    set("DisplayUnit=0");
    open(28, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    // Makes sure the picker really wrote a value that differs from the later 2.
    ASSERT_EQ(entry(Var::DisplayUnit), 1);
    // Another program changes the unit, then the wheel opens.
    set("DisplayUnit=2");
    open(14, GuiEvents::Event_EditIntegerListShow);
    EXPECT_EQ(entry(Var::DisplayUnit), 2);
    post(GuiEvents::Event_ButtonSoftLLPressed);
}

// What the Page key does depends on the editor. The wheel is cancelled and the page goes home;
// with codes 32, 33, 34 and 63 in the general editor a confirmation is raised first; during a
// device update the key does nothing.
TEST_F(Overlay, ThePageKeyInAnEditorCancelsAndGoesHomeOrAsksFirst)
{
    open(14, GuiEvents::Event_EditIntegerListShow);
    set("DisplayBrightness=6");
    set("EditOverlayIsVisible_Local=0");
    post(GuiEvents::Event_ButtonSoftPagePressed);
    EXPECT_FALSE(flag(Var::EditIntegerListIsVisible_Local));
    EXPECT_EQ(activeName(), "Home_QXW");

    // The editor is opened by its flag here, not by a show event. Each round leaves the
    // confirmation and the error box raised, so both are lowered again at its start.
    for (int code : { 32, 33, 34, 63 }) {
        SCOPED_TRACE("code " + std::to_string(code));
        set("EditErrorIsVisible_Local=0");
        set("LensProgrammingCancelConfirmation=0");
        set("EditOverlayIsVisible_Local=1");
        set("EditVariable_Local=" + std::to_string(code));
        post(GuiEvents::Event_ButtonSoftPagePressed);
        EXPECT_TRUE(flag(Var::LensProgrammingCancelConfirmation));
        EXPECT_FALSE(flag(Var::EditOverlayIsVisible_Local));
        EXPECT_TRUE(flag(Var::EditErrorIsVisible_Local)) << "the error box is asked for";
    }
    set("EditErrorIsVisible_Local=0");

    // Nothing while the device update runs.
    manager().setActivePage(&Debug::page);
    // The first part ended on the home page. Without going back to Debug, the check below could
    // not tell a dead key from one that went home.
    cycles();
    set("VLinkUpdateStart=1");
    open(53, GuiEvents::Event_EditEnumShow);
    post(GuiEvents::Event_ButtonSoftPagePressed);
    EXPECT_TRUE(flag(Var::EditEnumIsVisible_Local));
    EXPECT_EQ(activeName(), "Debug");
    set("VLinkUpdateStart=0");
    // The update flag is down again by now, so this cancel gets through and no open picker is left
    // behind.
    post(GuiEvents::Event_ButtonSoftLLPressed);
}

// One cycle is 20 ms of engine time. 95 cycles make 1.9 s and ten more 2.1 s, which brackets the
// reset at 2 s.
TEST_F(Overlay, ASuccessfulCommandResultClearsAfterTwoSecondsAFailureStays)
{
    auto* result = GuiVariables::variable<GuiType::CEnum<int>>(Var::LastCommandResult);
    result->setValue(2);
    cycles();
    for (int t = 0; t < 95; ++t)
        cycles(1);
    EXPECT_EQ(result->value(), 2) << "before 2 s";
    for (int t = 0; t < 10; ++t)
        cycles(1);
    EXPECT_EQ(result->value(), 0);

    result->setValue(2);
    cycles();
    // The reset timer is already running for the success when the failure arrives. It has to be
    // stopped, or it would wipe out the failure: 150 cycles are 3 s, well past its end.
    result->setValue(3);
    for (int t = 0; t < 150; ++t)
        cycles(1);
    EXPECT_EQ(result->value(), 3);
    EXPECT_FALSE(ov::LastCommandResultResetTimer.isEnabled());
}

// The symbol pop-up, shown as the GUI shows it: its value, then the public show event.
class SymbolPopup : public Overlay {
protected:
    // The GUI variable holds the position of the entry; the enumeration has no value 6.
    static int position(int value) { return value < 6 ? value : value - 1; }
    // Takes the enumeration's value and stores its position: 18 is stored as 17, while 2 stays 2.
    // Tests that read SymbolPopup_Local back have to convert in the same way.
    static void show(int value)
    {
        set("SymbolPopup_Local=" + std::to_string(position(value)));
        post(GuiEvents::Event_PopupSymbolShow);
    }
    // A cycle is 20 ms, so 3400 ms become 170 cycles. The division drops a remainder, so pass
    // multiples of 20.
    static void waitMs(int ms) { cycles(ms / 20); }
};

// Both colour variables are set to Black before each show. No rule in the table picks Black, so
// finding it afterwards means that no rule applied.
TEST_F(SymbolPopup, ChoosesItsColoursOnShowAndKeepsThemWhereNoRuleApplies)
{
    // The first five are entries of the colour variables. Keep is a mark of this table and is not
    // written to a variable.
    enum { Orange = 0, Green = 1, Blue = 2, White = 3, Black = 4, Keep = -1 };
    struct Case {
        int value;
        bool locked;
        int result;
        int frame, box;
        uint32_t frameArgb, boxArgb;
    };
    // The same value can give different colours: 1 has an orange frame with the buttons locked and
    // a green one otherwise, and 10 changes its frame only when the command result is 2.
    const Case cases[] = {
        { 1, true, 0, Orange, White, 0xffffc880u, 0xff000000u },
        { 1, false, 0, Green, White, 0xff80ff80u, 0xff000000u },
        { 10, false, 2, Green, White, 0xff80ff80u, 0xff000000u },
        { 10, false, 0, Keep, White, 0xffffffffu, 0xff000000u },
        { 2, false, 0, White, Orange, 0xffffffffu, 0xffffc880u },
        { 4, false, 0, White, Blue, 0xffffffffu, 0xff0060acu },
        { 13, false, 0, Green, White, 0xff80ff80u, 0xff000000u },
        { 18, false, 0, Orange, White, 0xffffc880u, 0xff000000u },
        { 15, false, 0, Keep, Keep, 0xffffffffu, 0xff000000u },
        { 21, false, 0, Keep, Keep, 0xffffffffu, 0xff000000u },
        { 0, false, 0, Keep, Keep, 0xffffffffu, 0xff000000u },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + " locked " + std::to_string(c.locked) + " result "
                     + std::to_string(c.result));
        set("PopupSymbolColor=" + std::to_string(Black));
        set("PopupSymbolBgColor=" + std::to_string(Black));
        set(std::string("ButtonsLocked=") + (c.locked ? "1" : "0"));
        set("LastCommandResult=" + std::to_string(c.result));
        // The lock and the command result are set before this call, because the colours are chosen
        // at the moment of showing.
        show(c.value);
        EXPECT_TRUE(shown(ov::PopupSymbolOverlay));
        EXPECT_EQ(entry(Var::PopupSymbolColor), c.frame == Keep ? int(Black) : c.frame);
        EXPECT_EQ(entry(Var::PopupSymbolBgColor), c.box == Keep ? int(Black) : c.box);
        // The drawn colour alone would not do as a check: White and Black both give a white frame
        // here, and both give a black box. That is why the variables are compared as well.
        EXPECT_EQ(ov::PopupSymbolOverlay.backgroundColor(), c.frameArgb);
        EXPECT_EQ(ov::PopupSymbolBox.backgroundColor(), c.boxArgb);
        set("PopupSymbolIsVisible_Local=0");
    }
}

// Both sizes are centred on x = 120: 10 plus half of 220, and 60 plus half of 120. The inner box
// is 4 narrower than the pop-up in either size.
TEST_F(SymbolPopup, TheLongMessagesWidenTheBoxAndTheOthersRestoreIt)
{
    // The values cross both borders, 16 to 17 and 22 to 23. The pop-up is not closed in between,
    // so the narrow size after 22 must have been restored.
    for (int value : { 1, 2, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24 }) {
        SCOPED_TRACE(value);
        show(value);
        const bool wide = value >= 17 && value <= 22;
        EXPECT_EQ(ov::PopupSymbolOverlay.x(), wide ? 10 : 60);
        EXPECT_EQ(ov::PopupSymbolOverlay.width(), wide ? 220 : 120);
        EXPECT_EQ(ov::PopupSymbolBox.width(), wide ? 216 : 116);
    }
}

// 3400 ms lie just before the close and 200 ms more just after it. A close by the timer also puts
// the pop-up's value back to 0, unlike a close by a key.
TEST_F(SymbolPopup, ClosesAfterThreeAndAHalfSecondsResettingItsValueAndTheResult)
{
    set("LastCommandResult=2");
    show(10);
    EXPECT_EQ(entry(Var::PopupSymbolColor), 1);
    waitMs(3400);
    EXPECT_TRUE(shown(ov::PopupSymbolOverlay)) << "still shown at 3.4 s";
    waitMs(200);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay));
    EXPECT_EQ(entry(Var::SymbolPopup_Local), 0);
    EXPECT_EQ(entry(Var::LastCommandResult), 0);

    // A second show while it runs starts the 3.5 s again.
    set("ButtonsLocked=1");
    show(1);
    EXPECT_TRUE(shown(ov::PopupSymbolIcon));
    EXPECT_EQ(ov::PopupSymbolIcon.image()->width, 9);
    waitMs(3000);
    // At the next check 6 s have passed since the first show but 3 s since this one, so the pop-up
    // is still up only if the timer was restarted. 600 ms more take it past 3.5 s.
    show(1);
    waitMs(3000);
    EXPECT_TRUE(shown(ov::PopupSymbolOverlay));
    waitMs(600);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay));
}

// Whether closing clears the result depends on the value shown and on the result at that time.
// Value 10 takes a Success with it, value 18 leaves it, and a Failure that arrived after the show
// survives in each of the three cases that have one.
TEST_F(SymbolPopup, ClosingClearsOnlyTheCommandResultItShowed)
{
    enum { NoResult = 0, Success = 2, Failure = 3 };
    struct Case {
        int value;
        int resultAtShow;
        int resultLater;
        // The Success rows close by a key because a Success resets itself after 2 s. By the time
        // the pop-up's 3.5 s timer had run out, the result would be gone whatever the pop-up did.
        bool byKey;
        int resultAfter;
    };
    const Case cases[] = {
        // The transfer pop-up shows the result: it takes it away with itself.
        { 10, Success, Success, true, NoResult },
        { 18, Success, Success, true, Success },
        // A Failure that comes while a pop-up is up stays to be read when it times out.
        { 10, Success, Failure, false, Failure },
        { 1, NoResult, Failure, false, Failure },
        { 18, NoResult, Failure, false, Failure },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + " later " + std::to_string(c.resultLater)
                     + (c.byKey ? " closed by a key" : " closed by its timer"));
        set("LastCommandResult=" + std::to_string(c.resultAtShow));
        show(c.value);
        ASSERT_TRUE(shown(ov::PopupSymbolOverlay));
        set("LastCommandResult=" + std::to_string(c.resultLater));
        // The later result has to be taken in while the pop-up is still up, before it is closed.
        cycles();
        if (c.byKey)
            post(GuiEvents::Event_ButtonSoftURPressed);
        else
            waitMs(3600);
        EXPECT_FALSE(flag(Var::PopupSymbolIsVisible_Local));
        EXPECT_EQ(entry(Var::LastCommandResult), c.resultAfter);
        set("LastCommandResult=0");
        // Lets the cleared result be handled before the next case sets its own.
        cycles();
    }
}

// A failure (3) and a command in progress (1) are modal results. A pop-up asked for under one of
// them is neither dropped nor timed while it waits.
TEST_F(SymbolPopup, OneAskedForUnderAModalCommandResultShowsWhenTheResultIsClosed)
{
    for (const int modalResult : { 3, 1 }) {
        SCOPED_TRACE("result " + std::to_string(modalResult));
        set("ButtonsLocked=1");
        set("PopupSymbolColor=4");
        set("LastCommandResult=" + std::to_string(modalResult));
        cycles();
        show(1);
        EXPECT_FALSE(shown(ov::PopupSymbolOverlay)) << "waits under the modal result";
        // Longer than the pop-up's 3.5 s: if its timer ran while it waited, its turn would be over
        // before it was seen.
        waitMs(5000);
        // Failure is closed by its key, a command in progress ends on its own.
        if (modalResult == 3)
            post(GuiEvents::Event_ButtonSoftLLPressed);
        else
            set("LastCommandResult=2");
        cycles();
        EXPECT_EQ(entry(Var::LastCommandResult), modalResult == 3 ? 0 : 2);
        EXPECT_TRUE(shown(ov::PopupSymbolOverlay)) << "its turn";
        // The colour was set to 4 beforehand, and 0 is the orange frame of value 1 with locked
        // buttons, so the colours were chosen although the showing was delayed.
        EXPECT_EQ(entry(Var::PopupSymbolColor), 0) << "with its colours";
        waitMs(3600);
        EXPECT_FALSE(shown(ov::PopupSymbolOverlay)) << "and its timer";
    }
}

// After a close by key or touch the value stays, where the timer would reset it to 0. The close
// also clears the locked-button flag, and the key is not used up by the pop-up.
TEST_F(SymbolPopup, AKeyOrATouchClosesItKeepsItsValueAndStillReachesThePageBelow)
{
    set("LockedButtonPressed=1");
    set("LastCommandResult=2");
    show(18);
    post(GuiEvents::Event_ButtonSoftPagePressed);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay));
    EXPECT_EQ(entry(Var::SymbolPopup_Local), position(18));
    EXPECT_FALSE(flag(Var::LockedButtonPressed));
    EXPECT_EQ(entry(Var::LastCommandResult), 2) << "a result it did not show is not its to clear";
    EXPECT_EQ(activeName(), "Home_QXW") << "the key also acts on the page below";

    show(2);
    // For value 2 the pop-up starts at x = 60, so this point lies outside it.
    tap(5, 5);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay)) << "a touch anywhere closes it";
    EXPECT_EQ(entry(Var::SymbolPopup_Local), position(2));
}

// Value 2 has no timed close, and value 4 has none while the log export runs. Waiting 5 s is
// enough to show it, as the timer would end at 3.5 s.
TEST_F(SymbolPopup, NoBatteryAndARunningLogExportStayUntilClosed)
{
    show(2);
    waitMs(5000);
    EXPECT_TRUE(shown(ov::PopupSymbolOverlay));
    EXPECT_TRUE(shown(ov::PopupSymbolNoBattery));
    set("PopupSymbolIsVisible_Local=0");

    set("RadioBoost=1");
    set("RadioBoostWarningFlag=0");
    set("ExportLogFiles=1");
    set("ExportLogFilesProgress=42");
    show(4);
    waitMs(5000);
    EXPECT_TRUE(shown(ov::PopupSymbolOverlay));
    EXPECT_TRUE(shown(ov::PopupSymbolLogfile));
    EXPECT_TRUE(shown(ov::PopupSymbolProgressFrame));
    EXPECT_FALSE(shown(ov::PopupSymbolNoBattery));
    set("ExportLogFiles=0");
    EXPECT_FALSE(shown(ov::PopupSymbolLogfile)) << "the text goes with the export";
    // The variable takes away the text, but it is this event that closes the pop-up.
    post(GuiEvents::Event_ExportLogFilesFalseEvent);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay));
    // The pop-up's confirm is no answer of a question the box asked: the boost warning, never
    // shown, stays unanswered.
    EXPECT_FALSE(flag(Var::RadioBoostWarningFlag)) << "the end of the export answers no question";
    set("RadioBoost=0");

    // Shown after the export ended: the bar without the text, and the timer closes it.
    show(4);
    // The export flag is already 0 at this show, so value 4 now falls under the ordinary 3.5 s
    // timer.
    EXPECT_FALSE(shown(ov::PopupSymbolLogfile));
    EXPECT_TRUE(shown(ov::PopupSymbolProgressFrame));
    waitMs(3600);
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay));
}

// The power key held and released as the shell turns it into the countdown's start and stop.
class PowerHold : public Overlay {
protected:
    // PowerHoldTimer_Local starts at 7, a value the countdown does not use, so the 3 seen later
    // was written by the key press.
    void SetUp() override
    {
        Overlay::SetUp();
        set("FUNCButtonPressed=0");
        set("PowerHoldTimer_Local=7");
        // Posted without running cycles, so start is the clock at the press itself and the times
        // given to at() count from there.
        manager().postEvent(GuiEvents::Event_ButtonSoftPowerPressed);
        start = clockNow;
    }
    // Releases the key before the base is torn down, so that no countdown runs on into the next
    // test. Some tests have released it already; the second release is then one too many and
    // changes nothing they check.
    void TearDown() override
    {
        post(GuiEvents::Event_ButtonSoftPowerReleased);
        Overlay::TearDown();
    }
    // Runs 20 ms cycles until ms have passed since the press.
    void at(uint32_t ms)
    {
        // Nothing runs if the moment has already passed, so the times within one press have to
        // rise.
        while (clockNow - start < ms)
            cycles(1);
    }
    static int timer() { return number(Var::PowerHoldTimer_Local); }
    // Engine clock at the latest press. A test that presses the key again has to take it anew.
    uint32_t start = 0;
};

// The count is at 3 from the start, but the box appears about 0.3 s after the press. From 0.5 s on
// the number falls by one each half second, until -1 hides the box at about 2 s.
TEST_F(PowerHold, AHeldKeyCountsDownFromThreeAndHidesTheBoxAtMinusOne)
{
    struct Step {
        uint32_t ms;
        int value;
        bool shown;
    };
    // Each change checked just before and just after its moment.
    const Step steps[] = { { 40, 3, false },    { 280, 3, false },   { 340, 3, true },  { 480, 3, true },
                           { 540, 2, true },    { 980, 2, true },    { 1040, 1, true }, { 1480, 1, true },
                           { 1540, 0, true },   { 1980, 0, true },   { 2040, -1, false }, { 3000, -1, false } };
    for (const Step& s : steps) {
        at(s.ms);
        SCOPED_TRACE(std::to_string(s.ms) + " ms");
        EXPECT_EQ(timer(), s.value);
        EXPECT_EQ(shown(ov::PowerHoldOverlay), s.shown);
        // The box and the modal state go together, so in the first 0.3 s the page below is not yet
        // cut off.
        EXPECT_EQ(modal(), s.shown) << "the page is modal while the countdown shows";
    }
}

// The hidden box does not follow a language switch at once; shown, it has caught up.
TEST_F(PowerHold, ALanguageSwitchedWhileTheBoxIsHiddenShowsWhenItIsShown)
{
    // A descriptor for a label that belongs to no page, used only to find out how a text reads in
    // the current language.
    const Engine::Widget::Descriptor widget = [] {
        Engine::Widget::Descriptor d {};
        d.width = 116;
        d.height = 76;
        d.visible = true;
        return d;
    }();
    const auto textNow = [&] {
        // A new label is built on every call, so its text is looked up in the language set at that
        // time. The text is copied into a string because the label is gone when the lambda
        // returns.
        Engine::Label probe({ &widget, 1302, nullptr, 0, Engine::Label::KeepCase, false });
        return std::string(probe.text());
    };
    const std::string first = textNow();
    ASSERT_FALSE(shown(ov::PowerHoldOverlay));
    set("Language=1");
    // One cycle is 20 ms, which keeps the box hidden while the language switch takes effect.
    cycles(1);
    ASSERT_FALSE(shown(ov::PowerHoldOverlay));
    const std::string second = textNow();
    // The two languages must word this text differently, or the last check would pass without the
    // label having followed.
    ASSERT_NE(second, first);
    // Past the 0.3 s after which the box appears.
    at(400);
    ASSERT_TRUE(shown(ov::PowerHoldOverlay));
    EXPECT_EQ(ov::PowerHoldLabel.text(), second);
}

// Two presses. The first ends at 0.2 s, before the box would appear, and leaves the count at 3.
// The second ends at 1.2 s with the count at 1, and neither the count nor the box changes
// afterwards.
TEST_F(PowerHold, AnEarlyReleaseNeverShowsTheBoxAndALateOneKeepsTheCount)
{
    at(200);
    post(GuiEvents::Event_ButtonSoftPowerReleased);
    at(3000);
    EXPECT_FALSE(shown(ov::PowerHoldOverlay));
    EXPECT_EQ(timer(), 3);

    manager().postEvent(GuiEvents::Event_ButtonSoftPowerPressed);
    // at() measures from start, so without this line the times below would still count from the
    // first press.
    start = clockNow;
    at(1200);
    EXPECT_TRUE(shown(ov::PowerHoldOverlay));
    post(GuiEvents::Event_ButtonSoftPowerReleased);
    EXPECT_FALSE(shown(ov::PowerHoldOverlay));
    at(4000);
    EXPECT_EQ(timer(), 1);
    EXPECT_FALSE(shown(ov::PowerHoldOverlay));
}

TEST_F(PowerHold, TheNudgeNoticeDrawsOverTheCountdownAndIsNotModal)
{
    // The key is pressed and let go first, so no running countdown interferes; the layers are then
    // raised by their flags alone.
    at(400);
    post(GuiEvents::Event_ButtonSoftPowerReleased);
    set("PowerHoldIsVisible_Local=1");
    set("EditErrorIsVisible_Local=1");
    cycles(1);
    frame();
    // The pixels lie row by row, 240 to a row, so this is row 200, column 120. A frame has to be
    // drawn before it is read, since setting the flags does not fill the buffer.
    EXPECT_EQ(pixels[200 * 240 + 120], 0xff0060acu) << "the countdown over the message box";
    set("PopupNudgeIsVisible_Local=1");
    cycles(1);
    frame();
    // The middle of the screen lies inside the nudge box, the countdown and the message box.
    EXPECT_EQ(pixels[200 * 240 + 120], 0xff000000u) << "the nudge box's black, not the countdown's blue";
    set("EditErrorIsVisible_Local=0");
    set("PowerHoldIsVisible_Local=0");
    // With the countdown and the message box gone, the notice alone is left, and it lets input
    // through to the page below.
    EXPECT_TRUE(shown(ov::PopupNudgeOverlay));
    EXPECT_FALSE(modal());
    set("PopupNudgeIsVisible_Local=0");
}

// The message box's frame and title bar, asked for as the GUI asks: a message flag, then the
// public show event.
class MessageBox : public Overlay {
protected:
    // Lowers the flags that can raise a question, as one left up could take the place of the
    // message a test asks for. Some tests call this by hand between cases, so it must be fit to
    // run several times within one test.
    void SetUp() override
    {
        Overlay::SetUp();
        for (const char* a : { "VLinkUpdateStart=0", "ContainerTransferState=0", "NewMotorConnected=0", "LockedButtonPressed=0",
                               "FileNotFound=0", "RadioBoost=0", "RadioBoostWarningFlag=0", "PopupBig_Local=0",
                               "AutoCalSkipConfirmation=0", "VLinkUpdateState=0", "LensProgrammingRepeat=0",
                               "UpdateConfirmation=0", "FactoryResetConfirmation=0", "CancelConfirmation=0",
                               "RemoveLogFilesConfirmation=0", "FileAlreadyExists=0", "WrongModemVersion=0",
                               "FatalSystemError=0", "OneWireFailed=0", "FileBrowserOperation=0", "PowerHoldIsVisible_Local=0" })
            set(a);
    }
    // The box and the locked-button flag are cleared before the base is torn down, so neither is
    // left for the next test or for the next case of a loop.
    void TearDown() override
    {
        set("EditErrorIsVisible_Local=0");
        set("LockedButtonPressed=0");
        Overlay::TearDown();
    }
    // Asks for the box. Which message appears follows from the flags raised before, so those are
    // set first.
    static void ask() { post(GuiEvents::Event_EditErrorShow); }
};

// The kind is a small number that colours the title bar and the frame alike: 0 is green, 1 orange
// and 2 blue.
TEST_F(MessageBox, ItsKindColourIsChosenOnShow)
{
    struct Case {
        const char* state;
        int kind;
        uint32_t argb;
    };
    const Case cases[] = {
        { "VLinkUpdateStart=1", 2, 0xff0060acu },      { "ContainerTransferState=2", 2, 0xff0060acu },
        { "ContainerTransferState=3", 2, 0xff0060acu }, { "NewMotorConnected=1", 0, 0xff00b05bu },
        { "FileNotFound=1", 1, 0xfff79f14u },           { "LastCommandResult=2", 0, 0xff00b05bu },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // SetUp and TearDown are called by hand around each row, so a row does not see the flags
        // of the one before. googletest's own pair still runs around the whole test.
        SetUp();
        set(c.state);
        ask();
        EXPECT_TRUE(shown(ov::EditErrorOverlay));
        EXPECT_EQ(entry(Var::InfoScreenBorderColor), c.kind);
        EXPECT_EQ(ov::EditErrorTitleBar.backgroundColor(), c.argb);
        EXPECT_EQ(ov::EditErrorFrame.backgroundColor(), c.argb);
        TearDown();
    }
    // A transfer the unit already knows ends the transfer's box, and the next question shows its
    // own title and text, the transfer's end closing nothing more.
    set("ContainerTransferState=2");
    ask();
    EXPECT_TRUE(shown(ov::EditErrorTitleLensFiles));
    set("ContainerTransferState=4");
    // The end of the transfer is noticed while cycles run, and the box then lowers its own
    // visibility flag.
    cycles();
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    EXPECT_FALSE(flag(Var::EditErrorIsVisible_Local));
    set("LastCommandResult=0");
    set("FactoryResetConfirmation=1");
    ask();
    EXPECT_TRUE(shown(ov::EditErrorTitleFactoryReset));
    EXPECT_EQ(ov::EditErrorMessage.textId(), 1118);
    EXPECT_EQ(ov::EditErrorTitleBar.backgroundColor(), 0xfff79f14u);
    set("FactoryResetConfirmation=0");
    set("ContainerTransferState=0");
}

// One question at a time: a question raised while another shows waits, and shows its own title
// once the first has ended.
TEST_F(MessageBox, TitlesFollowTheQuestionShownAndTheNextWaitsItsTurn)
{
    set("VLinkUpdateStart=1");
    ask();
    EXPECT_TRUE(shown(ov::EditErrorTitleVLinkDevices));
    set("NewMotorConnected=1");
    // Asking again does not replace the question on show; the new motor has to wait.
    ask();
    EXPECT_TRUE(shown(ov::EditErrorTitleVLinkDevices));
    EXPECT_FALSE(shown(ov::EditErrorTitleNewMotor));
    set("VLinkUpdateStart=0");
    // No new ask() is needed: the end of the first question brings up the waiting one.
    cycles();
    EXPECT_TRUE(shown(ov::EditErrorTitleNewMotor));
    EXPECT_FALSE(shown(ov::EditErrorTitleVLinkDevices));

    // state holds one or more settings separated by blanks, and warning tells whether the warning
    // title is expected.
    struct Case {
        const char* state;
        bool warning;
    };
    // A warned boost asks nothing: the question after it shows its own title.
    const Case cases[] = { { "", false },
                           { "FileNotFound=1", true },
                           { "RadioBoost=1", true },
                           { "RadioBoost=1 RadioBoostWarningFlag=1 PopupBig_Local=1 AutoCalSkipConfirmation=1", true },
                           { "RadioBoost=1 RadioBoostWarningFlag=1", false },
                           { "PopupBig_Local=1", true },
                           { "AutoCalSkipConfirmation=1", true } };
    set("NewMotorConnected=0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        for (const char* a : { "FileNotFound=0", "RadioBoost=0", "RadioBoostWarningFlag=0", "PopupBig_Local=0",
                               "AutoCalSkipConfirmation=0" })
            set(a);
        std::string rest = c.state;
        // Splits the settings at the blanks. For "RadioBoost=1 RadioBoostWarningFlag=1" the blank
        // is at 12: the first 12 characters are set and the rest goes on from 13. Then no blank is
        // found, the remainder is set whole and rest becomes empty. The step may read at because
        // the body has assigned it by then; an empty state skips the body.
        for (size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
            at = rest.find(' ');
            set(rest.substr(0, at));
        }
        set("EditErrorIsVisible_Local=0");
        // The box was closed just before, so it opens anew and chooses its title from the flags of
        // this case.
        ask();
        EXPECT_EQ(shown(ov::EditErrorTitleWarning), c.warning);
    }
}

TEST_F(MessageBox, BannersShowTheResultAndALockedButtonBoxClosesThreeSecondsAfterTheLastShow)
{
    set("FileNotFound=1");
    ask();
    EXPECT_FALSE(shown(ov::EditErrorSuccessBanner));
    set("VLinkUpdateState=10");
    // State 10 brings up the success banner and its tint, and 11 swaps the banner for the failure
    // one, both while the file warning stays open.
    EXPECT_TRUE(shown(ov::EditErrorSuccessBanner));
    EXPECT_TRUE(shown(ov::EditErrorSuccessTint));
    set("VLinkUpdateState=11");
    EXPECT_FALSE(shown(ov::EditErrorSuccessBanner));
    EXPECT_TRUE(shown(ov::EditErrorFailureBanner));
    set("VLinkUpdateState=0");
    set("FileNotFound=0");
    set("EditErrorIsVisible_Local=0");

    // Setting the flag also raises the locked-button pop-up, whose own timer clears the flag
    // 3.5 s later; the box asked for right after it replaces the pop-up and closes at 3 s.
    set("LockedButtonPressed=1");
    cycles();
    EXPECT_TRUE(shown(ov::PopupSymbolLockedButton));
    ask();
    EXPECT_FALSE(shown(ov::PopupSymbolOverlay)) << "the box replaces the pop-up";
    EXPECT_TRUE(shown(ov::EditErrorTitleWarning));
    cycles(140);
    EXPECT_TRUE(shown(ov::EditErrorOverlay)) << "still shown at 2.8 s";
    // Together 160 cycles, or 3.2 s after the box was asked for.
    cycles(20);
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    EXPECT_FALSE(flag(Var::LockedButtonPressed));

    // Without the locked button the box stays.
    set("FileNotFound=1");
    ask();
    // 5 s, well past the 3 s after which the locked-button box closes.
    cycles(250);
    EXPECT_TRUE(shown(ov::EditErrorOverlay));
    set("FileNotFound=0");
}

// The cases pair a flag with a later one to show the order: system error, missing file, new motor,
// unanswered radio boost, log file removal, then PopupBig_Local. With the boost already answered,
// the removal behind it gives text 954.
TEST_F(MessageBox, TheFirstPendingFlagChoosesTheMessage)
{
    const char* const flags[] = { "FatalSystemError", "FileNotFound", "NewMotorConnected", "RadioBoost",
                                  "RadioBoostWarningFlag", "RemoveLogFilesConfirmation", "PopupBig_Local",
                                  "FocusMotorState", "IrisMotorState", "ZoomMotorState" };
    struct Case {
        std::vector<std::string> set;
        int text;
    };
    // The new motor has two texts: 1279 here with two motor states at 4, and 1276 with none of
    // them raised. With no flag up, the box falls back to 1416.
    const Case cases[] = {
        { {}, 1416 },
        { { "FatalSystemError=1", "FileNotFound=1" }, 1121 },
        { { "FileNotFound=1", "NewMotorConnected=1" }, 1130 },
        { { "NewMotorConnected=1", "IrisMotorState=4", "ZoomMotorState=4" }, 1279 },
        { { "NewMotorConnected=1" }, 1276 },
        { { "RadioBoost=1", "RemoveLogFilesConfirmation=1" }, 1173 },
        { { "RadioBoost=1", "RadioBoostWarningFlag=1", "RemoveLogFilesConfirmation=1", "PopupBig_Local=1" }, 954 },
        { { "RemoveLogFilesConfirmation=1", "PopupBig_Local=1" }, 954 },
        { { "PopupBig_Local=1" }, 1087 },
    };
    for (const Case& c : cases) {
        for (const char* f : flags)
            set(std::string(f) + "=0");
        // Lets the question of the case before come to its end before new flags are raised.
        cycles();
        std::string name;
        for (const std::string& a : c.set) {
            set(a);
            name += a + " ";
        }
        SCOPED_TRACE(name.empty() ? "none" : name);
        // All raised at once: the box shows the first pending question.
        set("EditErrorIsVisible_Local=0");
        ask();
        EXPECT_EQ(ov::EditErrorMessage.textId(), c.text);
    }
    set("EditErrorIsVisible_Local=0");

    // Clearing the first of two while shown turns the box into the next message.
    for (const char* f : flags)
        set(std::string(f) + "=0");
    set("FatalSystemError=1");
    set("OneWireFailed=1");
    ask();
    EXPECT_EQ(ov::EditErrorMessage.textId(), 1121);
    // Clearing the first ends it; the other program's next warning asks at its next notice.
    set("FatalSystemError=0");
    cycles();
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    ask();
    EXPECT_TRUE(shown(ov::EditErrorOverlay));
    EXPECT_EQ(ov::EditErrorMessage.textId(), 1290);
    set("OneWireFailed=0");

    set("VLinkUpdateState=5");
    EXPECT_TRUE(shown(ov::IncompatibleFileText));
    set("VLinkUpdateState=11");
    EXPECT_TRUE(shown(ov::IncompatibleFilePanel));
    EXPECT_FALSE(shown(ov::IncompatibleFileText)) << "a failed update leaves the area plain black";
    set("VLinkUpdateState=0");
}

// State 13 stands for an update under way here, 11 for a failed one and 10 for a finished one. A
// failure closes the box, while success keeps it up with the banner.
TEST_F(MessageBox, TheDeviceUpdatePanelShowsFileStateAndProgressAndItsEndEventsCloseOrReshow)
{
    set("VLinkUpdateStart=1");
    set("VLinkUpdateFileName=client.xjq");
    set("VLinkUpdateProgress=42");
    set("VLinkUpdateState=13");
    ask();
    ASSERT_TRUE(shown(ov::VLinkUpdatePanel));
    // The panel drops the file's extension and adds a percent sign to the progress.
    EXPECT_STREQ(ov::VLinkUpdatePanelFileName.text(), "client");
    EXPECT_EQ(ov::VLinkUpdatePanelState.textId(), 1426);
    EXPECT_STREQ(ov::VLinkUpdatePanelPercent.text(), "42%");
    EXPECT_TRUE(shown(ov::VLinkUpdatePanelPercent));
    EXPECT_EQ(ov::VLinkUpdatePanelBarFrame.backgroundColor(), 0xffffffffu);
    EXPECT_EQ(ov::EditErrorTitleBar.backgroundColor(), 0xff0060acu);

    set("VLinkUpdateState=11");
    // These checks come before the cycles below, because the box closes once the failure has been
    // handled.
    EXPECT_EQ(ov::VLinkUpdatePanelState.textId(), 1423);
    EXPECT_FALSE(shown(ov::VLinkUpdatePanelPercent));
    EXPECT_EQ(ov::VLinkUpdatePanelBarFrame.backgroundColor(), 0xffff8080u);
    cycles();
    EXPECT_FALSE(flag(Var::EditErrorIsVisible_Local)) << "a failed update closes the box";

    // The next update asks again.
    set("VLinkUpdateStart=1");
    set("VLinkUpdateState=13");
    ask();
    set("VLinkUpdateState=10");
    cycles();
    EXPECT_TRUE(shown(ov::EditErrorOverlay)) << "shown again at once";
    EXPECT_EQ(ov::VLinkUpdatePanelState.textId(), 1424);
    EXPECT_EQ(ov::VLinkUpdatePanelBarFrame.backgroundColor(), 0xff80ff80u);
    EXPECT_TRUE(shown(ov::EditErrorSuccessBanner));
    set("VLinkUpdateState=0");
    set("VLinkUpdateStart=0");
}

// The close caption and the no and yes pair exclude each other in every row. A boost already
// answered shows close instead of a question, and so does a new motor while the update state is
// 13.
TEST_F(MessageBox, TheCaptionsFollowTheCloseAndQuestionRules)
{
    struct Case {
        std::vector<std::string> set;
        bool close, question;
    };
    const Case cases[] = {
        { { "FileNotFound=1" }, true, false },
        { { "UpdateConfirmation=1" }, false, true },
        { { "NewMotorConnected=1" }, false, true },
        { { "NewMotorConnected=1", "VLinkUpdateState=13" }, true, false },
        { { "RadioBoost=1" }, false, true },
        { { "RadioBoost=1", "RadioBoostWarningFlag=1" }, true, false },
        { { "FactoryResetConfirmation=1" }, false, true },
        { {}, true, false },
    };
    for (const Case& c : cases) {
        SetUp();
        std::string name;
        for (const std::string& a : c.set) {
            set(a);
            name += a + " ";
        }
        SCOPED_TRACE(name.empty() ? "none" : name);
        ask();
        EXPECT_EQ(shown(ov::EditErrorKeyClose), c.close);
        EXPECT_EQ(shown(ov::EditErrorKeyNo), c.question);
        EXPECT_EQ(shown(ov::EditErrorKeyYes), c.question);
        TearDown();
    }
    // A locked key is told by the symbol pop-up, which takes the box's place: the box's question
    // of it ends there, its flag cleared.
    SetUp();
    set("LockedButtonPressed=1");
    // Nothing is left of the box's request after this: the pop-up flag is up, while the box flag
    // and the locked-button flag are down.
    ask();
    EXPECT_TRUE(flag(Var::PopupSymbolIsVisible_Local));
    EXPECT_FALSE(flag(Var::EditErrorIsVisible_Local));
    EXPECT_FALSE(flag(Var::LockedButtonPressed));
    TearDown();
}

// The lower-left key is close or no, and the lower-right key is yes. Closing clears the flag of
// the message on show and leaves the next error pending, so two errors need two closes.
TEST_F(MessageBox, TheKeysClearOneErrorAtATimeAnswerAndSetTheirFlags)
{
    set("FatalSystemError=1");
    set("OneWireFailed=1");
    set("PopupBig_Local=1");
    ask();
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_FALSE(flag(Var::FatalSystemError));
    ask();
    EXPECT_TRUE(shown(ov::EditErrorOverlay)) << "the next error stays";
    EXPECT_EQ(ov::EditErrorMessage.textId(), 1290);
    post(Engine::Event_SwipeRight);
    // This was the last error, so the same close also ends the box.
    EXPECT_FALSE(flag(Var::OneWireFailed)) << "a right swipe acts as close";
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    EXPECT_EQ(entry(Var::PopupBig_Local), 0) << "the closing close forgets the USB-stick request";

    // Yes confirms: with the radio boost asked, the shell records the answer.
    set("RadioBoost=1");
    set("RadioBoostWarningFlag=0");
    ask();
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    EXPECT_TRUE(flag(Var::RadioBoostWarningFlag));
    set("RadioBoost=0");

    set("EditVariable_Local=63");
    set("FileAlreadyExists=1");
    set("LensFileOverwriteFile=0");
    ask();
    EXPECT_TRUE(shown(ov::EditErrorKeyLensOverwrite));
    post(GuiEvents::Event_ButtonSoftLRPressed);
    // Yes records the answer, clears the question and closes the box.
    EXPECT_TRUE(flag(Var::LensFileOverwriteFile));
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
    EXPECT_FALSE(flag(Var::FileAlreadyExists)) << "answered";
    set("FileAlreadyExists=1");
    ask();
    post(GuiEvents::Event_ButtonSoftLLPressed);
    // The yes above had left this flag true, so no does more than close the box: it takes the
    // earlier answer back.
    EXPECT_FALSE(flag(Var::LensFileOverwriteFile));
    EXPECT_FALSE(flag(Var::FileAlreadyExists));
    set("EditVariable_Local=0");

    set("WrongModemVersion=1");
    set("ModemType=1");
    set("FirmwareLoaderStart=0");
    ask();
    // Here yes does not close the box. The update it starts goes on in the same box, which now
    // shows the radio module's panel.
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(shown(ov::EditErrorOverlay));
    EXPECT_TRUE(shown(ov::ModemUpdatePanel)) << "update starts the radio-module update and shows its panel";
    EXPECT_EQ(entry(Var::FirmwareLoaderState), 13);
    set("WrongModemVersion=0");
    set("FirmwareLoaderStart=0");
    set("EditErrorIsVisible_Local=0");
}

// A warning that comes during a device update waits behind it, whose close is dead.
TEST_F(MessageBox, CloseIsDeadDuringADeviceUpdateAndNoKeyActsUnderTheCountdown)
{
    set("VLinkUpdateStart=1");
    ask();
    set("FileNotFound=1");
    ask();
    EXPECT_TRUE(shown(ov::EditErrorTitleVLinkDevices));
    EXPECT_TRUE(ov::EditErrorKeyClose.hasFlag(Engine::Object::Disabled));
    // The key and then a touch on the close label at the same corner: both ways have to be dead
    // during the update.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    tap(40, 375);
    EXPECT_TRUE(flag(Var::FileNotFound));
    EXPECT_TRUE(shown(ov::EditErrorOverlay));
    set("VLinkUpdateStart=0");
    cycles();
    // The update's box ends with its flag, and the file warning that waited behind it comes up.
    ask();
    EXPECT_EQ(ov::EditErrorMessage.textId(), 1130) << "the warning's turn";

    set("PowerHoldIsVisible_Local=1");
    // Key, touch and swipe would each close the warning; under the countdown none of them may
    // clear its flag.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    tap(40, 375);
    post(Engine::Event_SwipeRight);
    EXPECT_TRUE(flag(Var::FileNotFound));
    set("PowerHoldIsVisible_Local=0");
    tap(40, 375);
    EXPECT_FALSE(flag(Var::FileNotFound)) << "a touch on close acts as its key";
    EXPECT_FALSE(shown(ov::EditErrorOverlay));
}

} // namespace
