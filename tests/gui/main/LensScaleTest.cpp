// The scale programming pages of the lens programming wizard as the generated model builds them,
// driven through the GUI manager on the engine's faked clock: what entry and exit write, what each
// key, tap and answer asks of the lens manager, what the page shows of its answers, the blinking
// marks, and the focus scale's pinch and double tap.

#include "LensStepFixture.h"

namespace {

namespace Focus = lens_file_programming_Lens_Programming_7_Program_Focus;
namespace Iris = lens_file_programming_Lens_Programming_7_Program_Iris;
namespace Zoom = lens_file_programming_Lens_Programming_7_Program_Zoom;

// Taps in the tables are aimed at two rows of keys with three columns. At y 25 lie snap, value or
// move, and line or offset; at y 375 lie back, finish, and add or delete. Which of the paired keys
// answers at the top depends on the page's mode, so the same point serves several rows.
constexpr int toolsY = 25, keysY = 375, leftX = 20, middleX = 120, rightX = 220;

// No request pending and a run under way: the lens manager's side is played by the cases.
const std::vector<std::string> requests = { "LensProgrammingIncrement=0", "LensProgrammingDecrement=0",
    "LensProgrammingSetButtonPressed=0", "LensProgrammingDeleteButtonPressed=0", "LensProgrammingFinishButtonPressed=0",
    "LensEditingUpdatePointBlancNumeric=0", "LensEditingSnap=0", "LensEditingMoveStart=0", "LensEditingMoveStop=0",
    "LensEditingMoveActive=0", "LensEditingScaleOffset=0", "LensFileInvalidMark=0", "LensProgrammingValueAlreadyAdded=0",
    "CancelConfirmation=0", "LensProgrammingCancelConfirmation=0", "LensProgrammingActive=1", "LensEditingActive=0",
    "FocusMotorConnectState=2", "IrisMotorConnectState=2", "ZoomMotorConnectState=1" };

// Shared start for the scale pages. Besides gtest's own call, the tests call SetUp() again for
// each table row, so a row begins on the Debug page with the requests cleared and doesn't depend
// on what the row before it asked for.
class LensScale : public LensStepFixture {
protected:
    // The model is built once for the whole suite. The event handed over here is the one that the
    // rows asking for a confirmation later expect from posted.
    static void SetUpTestSuite() { build({ GuiEvents::Event_EditErrorShow }); }
    void SetUp() override
    {
        // The order matters: going to the Debug page makes a scale page left open by the previous
        // row run its exit, which writes variables such as LensProgrammingActiveAxis and
        // LensFileInvalidMark. Setting the variables before that exit and its cycles would let
        // those writes disturb the fresh state.
        LensStepFixture::SetUp();
        manager().setActivePage(&Debug::page);
        cycles();
        set(requests);
        set({ "LensProgrammingUnit=0", "LensProgrammingValueVisible=1", "GuiRotate=0", "FocusScaleTouched=0",
              "FocusScaleMagnificationMin=4", "FocusScaleMagnificationMax=8", "FocusScaleMagnificationValue=6" });
    }
    // What the lens manager has answered, what is done, and what the page then asks, posts and shows.
    struct KeyCase {
        // One row of a key table. The state is what the row needs beyond SetUp(), the inputs are
        // applied in order, and the values are checked after the last one. The focus test sets the
        // state after opening the page, the iris and zoom test before, which decides whether the
        // page's entry can overwrite it.
        const char* name;
        Texts state;
        std::vector<Input> inputs;
        Texts values;
        // Compared as a complete list, so an empty one demands that the inputs posted nothing.
        Texts events;
        // True when the inputs must lead back to the Debug page, from which SetUp() lets the page
        // be opened.
        bool back = false;
    };
    // A label that is hidden, itself or through a parent, reads as "-". A table can so demand a
    // text or its absence in one string, without a separate flag for visibility.
    static std::string shown(const Engine::Label& label) { return label.isVisibleInTree() ? label.text() : "-"; }
    static bool visible(const Engine::Widget& w) { return w.isVisibleInTree(); }
    // Sends one phase of one finger and then runs a clock cycle, so the phases of a gesture reach
    // the manager one after the other. The two-finger pinch and the held offset need this, as a
    // finished tap can't express them.
    static void touch(int phase, int finger, int x, int y)
    {
        frame();
        if (phase == Engine::TouchPoint::Touch && finger == 0)
            FakeClock::lookFirst();
        manager().handleTouch(Engine::TouchPoint { x, y, phase, finger });
        FakeClock::cycles(1);
    }
};

// Before opening, each variable gets a value that differs from what entry must write, for instance
// stage 3 against the expected 1. Otherwise a missing write would go unnoticed because the old
// value already fits.
TEST_F(LensScale, EntryStartsTheFocusAxisInEntryModeAndExitEndsIt)
{
    set({ "LensProgrammingAxisStage=3", "LensProgrammingTextType_Local=1", "LensProgrammingValueEngraved=0",
          "LensProgrammingLineEngraved=0", "JoystickControlsGui=0", "LensProgrammingActiveAxis=3" });
    open(Focus::page);
    expect({ "LensProgrammingStep_Local=7", "LensProgrammingAxisStage=1", "LensProgrammingTextType_Local=0",
             "LensProgrammingValueEngraved=true", "LensProgrammingLineEngraved=true", "JoystickControlsGui=true",
             "LensProgrammingActiveAxis=1" },
           "entered");
    set({ "LensEditingMoveActive=1", "LensFileInvalidMark=1" });
    // Leaving is done by switching the page directly, without a key, so the values checked next
    // come from the exit itself. Entry had set the axis to 1, and the two flags were raised just
    // before, so all three expected values need a real write.
    manager().setActivePage(&Debug::page);
    cycles();
    expect({ "LensProgrammingActiveAxis=3", "LensEditingMoveActive=false", "LensFileInvalidMark=false" }, "left");
}

// Entry puts the page in mode 0 at stage 1 with value and line engraved. Rows with an empty state
// therefore start in entry mode at infinity, and a row that needs another stage or mode has to
// name it.
TEST_F(LensScale, EachKeyAsksTheLensManagerForItsOwnStep)
{
    using Case = KeyCase;
    // An input made by with() plays the lens manager's answer. In "move taken" the key raises
    // LensEditingMoveStart, the answer clears it, and the page then sets LensEditingMoveActive.
    // Without the answer the move isn't active yet, so a second press must leave the start request
    // standing and not ask for a stop.
    const Case cases[] = {
        // The function key switches the upper keys; mode 2 keeps them.
        { "function to move mode", {}, { key(GuiEvents::Event_ButtonSoftFunctionReleased) },
          { "LensProgrammingTextType_Local=1" }, {} },
        { "function back to entry mode", { "LensProgrammingTextType_Local=1" },
          { key(GuiEvents::Event_ButtonSoftFunctionReleased) }, { "LensProgrammingTextType_Local=0" }, {} },
        { "function in mode 2", { "LensProgrammingTextType_Local=2" }, { key(GuiEvents::Event_ButtonSoftFunctionReleased) },
          { "LensProgrammingTextType_Local=2" }, {} },
        // The value steps by the joystick and the arrows, whatever the arrows' colour says.
        { "joystick up", {}, { key(GuiEvents::Event_JoystickUp) }, { "LensProgrammingIncrement=true" }, {} },
        { "joystick down", {}, { key(GuiEvents::Event_JoystickDown) }, { "LensProgrammingDecrement=true" }, {} },
        { "up arrow, no step possible", { "LensProgrammingIncrementPossible=0" }, { tapAt(120, 152) },
          { "LensProgrammingIncrement=true", "LensProgrammingDecrement=false" }, {} },
        { "down arrow", {}, { tapAt(120, 250) }, { "LensProgrammingDecrement=true", "LensProgrammingIncrement=false" }, {} },
        // Value and line: not while infinity is set; they update an invalid mark.
        { "value key at infinity", {}, { key(GuiEvents::Event_ButtonSoftUMPressed) },
          { "LensProgrammingValueEngraved=true", "LensEditingMoveStart=false" }, {} },
        { "value key", { "LensProgrammingAxisStage=2" }, { key(GuiEvents::Event_ButtonSoftUMPressed) },
          { "LensProgrammingValueEngraved=false", "LensEditingUpdatePointBlancNumeric=false" }, {} },
        { "value tapped on an invalid mark", { "LensProgrammingAxisStage=3", "LensFileInvalidMark=1" },
          { tapAt(middleX, toolsY) }, { "LensProgrammingValueEngraved=false", "LensEditingUpdatePointBlancNumeric=true" },
          {} },
        { "line key twice", { "LensProgrammingAxisStage=2" },
          { key(GuiEvents::Event_ButtonSoftURPressed), key(GuiEvents::Event_ButtonSoftURPressed) },
          { "LensProgrammingLineEngraved=true", "LensEditingScaleOffset=false" }, {} },
        { "line tapped", { "LensProgrammingAxisStage=2" }, { tapAt(rightX, toolsY) },
          { "LensProgrammingLineEngraved=false" }, {} },
        // Move mode: snap, move start and stop, the offset held.
        { "snap", { "LensProgrammingTextType_Local=1" }, { tapAt(leftX, toolsY) }, { "LensEditingSnap=true" }, {} },
        { "snap in entry mode", {}, { key(GuiEvents::Event_ButtonSoftULPressed) }, { "LensEditingSnap=false" }, {} },
        { "move starts", { "LensProgrammingTextType_Local=1" }, { key(GuiEvents::Event_ButtonSoftUMPressed) },
          { "LensEditingMoveStart=true", "LensEditingMoveStop=false", "LensProgrammingValueEngraved=true" }, {} },
        { "move taken", { "LensProgrammingTextType_Local=1" },
          { key(GuiEvents::Event_ButtonSoftUMPressed), with("LensEditingMoveStart=0") }, { "LensEditingMoveActive=true" },
          {} },
        { "move pressed again before the answer", { "LensProgrammingTextType_Local=1" },
          { key(GuiEvents::Event_ButtonSoftUMPressed), tapAt(middleX, toolsY) },
          { "LensEditingMoveStart=true", "LensEditingMoveStop=false" }, {} },
        { "move stops", { "LensProgrammingTextType_Local=1", "LensEditingMoveActive=1" },
          { key(GuiEvents::Event_ButtonSoftUMPressed), with("LensEditingMoveStop=0") },
          { "LensEditingMoveStart=false", "LensEditingMoveActive=false" }, {} },
        { "offset held", { "LensProgrammingTextType_Local=1" }, { key(GuiEvents::Event_ButtonSoftURPressed) },
          { "LensEditingScaleOffset=true", "LensProgrammingLineEngraved=true" }, {} },
        { "offset released", { "LensProgrammingTextType_Local=1" },
          { key(GuiEvents::Event_ButtonSoftURPressed), key(GuiEvents::Event_ButtonSoftURReleased) },
          { "LensEditingScaleOffset=false" }, {} },
        // Add, delete, finish and back.
        { "add", {}, { key(GuiEvents::Event_ButtonSoftLRPressed) },
          { "LensProgrammingSetButtonPressed=true", "LensProgrammingDeleteButtonPressed=false" }, {} },
        { "add by user button 3", {}, { key(GuiEvents::Event_ButtonSoftUser3Pressed) },
          { "LensProgrammingSetButtonPressed=true" }, {} },
        { "add tapped", {}, { tapAt(rightX, keysY) }, { "LensProgrammingSetButtonPressed=true" }, {} },
        { "add on a value already added", { "LensProgrammingValueAlreadyAdded=1" },
          { key(GuiEvents::Event_ButtonSoftLRPressed), key(GuiEvents::Event_ButtonSoftUser3Pressed), tapAt(rightX, keysY) },
          { "LensProgrammingSetButtonPressed=false", "LensProgrammingDeleteButtonPressed=false" }, {} },
        { "delete an invalid mark", { "LensProgrammingValueAlreadyAdded=1", "LensFileInvalidMark=1" },
          { key(GuiEvents::Event_ButtonSoftUser3Pressed) },
          { "LensProgrammingDeleteButtonPressed=true", "LensProgrammingSetButtonPressed=false" }, {} },
        { "finish", {}, { tapAt(middleX, keysY) }, { "LensProgrammingFinishButtonPressed=true" }, {}, true },
        { "back asks", {}, { key(GuiEvents::Event_JoystickLeft) }, { "CancelConfirmation=true" }, { "Event_EditErrorShow" } },
        { "back refused", {}, { tapAt(leftX, keysY), key(GuiEvents::Event_EditCanceled) },
          { "CancelConfirmation=false", "LensProgrammingActive=true" }, { "Event_EditErrorShow" } },
        { "back confirmed", {}, { key(GuiEvents::Event_ButtonSoftLLPressed), key(GuiEvents::Event_EditConfirmed) },
          { "CancelConfirmation=false", "LensProgrammingFinishButtonPressed=false", "LensProgrammingActive=true" },
          { "Event_EditErrorShow" }, true },
        { "page key quits the run", {}, { key(GuiEvents::Event_ButtonSoftPagePressed), key(GuiEvents::Event_EditConfirmed) },
          { "page=Home_QXW", "LensProgrammingActive=false", "LensProgrammingCancelConfirmation=false" },
          { "Event_EditErrorShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start for each row; requests raised by the previous one, such as
        // LensProgrammingIncrement, would otherwise still read true.
        SetUp();
        // The page is opened before the row's state is set, because entry writes stage 1 and mode
        // 0 and would wipe out a row's stage or mode.
        open(Focus::page);
        set(c.state);
        for (const Input& in : c.inputs)
            apply(in);
        // The values are read after the whole sequence, so a row with several inputs checks their
        // combined result. Two presses of the line key, for example, toggle it off and on again
        // and end at true.
        expect(c.values, "after the inputs");
        EXPECT_EQ(posted->take(), c.events);
        if (c.back) {
            // Finishing and a confirmed back return to the page below, while a refused back stays.
            EXPECT_EQ(active(), "Debug");
        } else if (std::find(c.values.begin(), c.values.end(), "page=Home_QXW") == c.values.end()) {
            // Rows that neither go back nor name a page of their own must still be on the focus
            // page. The row that quits to Home_QXW is left out here because expect() has already
            // checked its page.
            EXPECT_EQ(active(), Focus::page.name());
        }
    }
}

TEST_F(LensScale, WithoutItsMotorOnTheBusAStepSaysSoAndAsksForNoMark)
{
    // What differs between the three steps: the page, the variable of its motor, the label that
    // carries the message, the add key, and the text shown at stage 1 once the motor is there.
    struct Step {
        Engine::Page& page;
        const char* motor;
        Engine::Label& said;
        Engine::Label& add;
        const char* usual;
    };
    const Step steps[] = {
        { Focus::page, "FocusMotorConnectState", Focus::instruction, Focus::add, "Set Infinity" },
        { Iris::page, "IrisMotorConnectState", Iris::hint, Iris::add, "Set open iris" },
        { Zoom::page, "ZoomMotorConnectState", Zoom::hint, Zoom::add, "Set wide angle" },
    };
    // The three ways to add a mark: the soft key, user button 3 and a tap on the key. Each has to
    // be blocked, since disabling the label alone would not show that the hardware keys are
    // ignored too.
    const std::vector<Input> addKeys = { key(GuiEvents::Event_ButtonSoftLRPressed),
                                         key(GuiEvents::Event_ButtonSoftUser3Pressed), tapAt(rightX, keysY) };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page.name());
        SetUp();
        open(s.page);
        // Held as a std::string so that "=0" and "=2" can be appended to the name; two character
        // pointers can't be added.
        const std::string motor = s.motor;
        set({ motor + "=0" });
        // The message takes the place of the stage's usual instruction.
        EXPECT_EQ(shown(s.said), "Motor not connected");
        EXPECT_TRUE(s.add.isDisabledInTree());
        // Neither a mark nor, on an invalid mark, its deletion.
        for (const char* invalid : { "LensFileInvalidMark=0", "LensFileInvalidMark=1" }) {
            set({ invalid });
            // With a valid mark these keys would ask to set it, with an invalid one to delete it.
            // Both requests are checked in both passes, so a key that falls through to the other
            // request is caught as well.
            for (const Input& in : addKeys)
                apply(in);
            expect({ "LensProgrammingSetButtonPressed=false", "LensProgrammingDeleteButtonPressed=false" }, invalid);
        }
        set({ "LensFileInvalidMark=0", motor + "=2" });
        // Reconnecting must bring back text and key on the open page, without entering it again.
        // The invalid mark is cleared together with this, so that the key means add again.
        EXPECT_EQ(shown(s.said), s.usual);
        EXPECT_FALSE(s.add.isDisabledInTree());
        // One key is enough here: it shows that the block is lifted, and the key test covers the
        // other ways to add on the focus page.
        apply(addKeys[0]);
        expect({ "LensProgrammingSetButtonPressed=true" }, "back on the bus");
    }
}

TEST_F(LensScale, TheFocusPageShowsTheStageTheValueAndTheMode)
{
    // The strings are what shown() gives, so "-" means hidden. The three flags stand for the
    // infinity sign, the value and line keys, and the snap and offset tools. In these rows at most
    // one is true, and in mode 2 none is.
    struct Case {
        const char* name;
        Texts state;
        std::string instruction, meter, feet, inch, add;
        bool infinity, valueKeys, tools;
    };
    // The metre rows pin down the number of decimals, which follows the unrounded value: two below
    // 10, one below 100, none from there on. So 9.996 shows "10.00" while 10 shows "10.0", and
    // 99.96 shows "100.0" while 100 shows "100". In feet, 99 has its inches beside it and 100
    // stands alone.
    const Case cases[] = {
        { "infinity", { "LensProgrammingValueMeter=0.5" }, "Set Infinity", "0.50", "-", "-", "Add", true, false, false },
        { "close focus", { "LensProgrammingAxisStage=2", "LensProgrammingValueMeter=9.996" }, "Set close focus", "10.00",
          "-", "-", "Add", false, true, false },
        { "a mark", { "LensProgrammingAxisStage=5", "LensProgrammingValueMeter=99.96" }, "Add mark", "100.0", "-", "-",
          "Add", false, true, false },
        { "ten", { "LensProgrammingAxisStage=3", "LensProgrammingValueMeter=10" }, "Add mark", "10.0", "-", "-", "Add", false,
          true, false },
        { "a hundred", { "LensProgrammingAxisStage=3", "LensProgrammingValueMeter=100" }, "Add mark", "100", "-", "-", "Add",
          false, true, false },
        { "feet and inches", { "LensProgrammingUnit=1", "LensProgrammingValueFeet=99", "LensProgrammingValueInch=6" },
          "Set Infinity", "-", "99", "6", "Add", true, false, false },
        { "a hundred feet", { "LensProgrammingUnit=1", "LensProgrammingValueFeet=100", "LensProgrammingValueInch=0" },
          "Set Infinity", "-", "100", "-", "Add", true, false, false },
        { "no value yet", { "LensProgrammingValueVisible=0" }, "Set Infinity", "-", "-", "-", "Add", true, false, false },
        { "move mode", { "LensProgrammingTextType_Local=1", "LensProgrammingAxisStage=3", "LensFileInvalidMark=1" },
          "Move marks", "0.50", "-", "-", "Delete", false, false, true },
        { "mark properties", { "LensProgrammingTextType_Local=2", "LensProgrammingAxisStage=3" }, "Edit mark properties",
          "0.50", "-", "-", "Add", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "LensProgrammingValueMeter=0.5" });
        // The row's state follows the opening, as entry would reset its stage and mode. The 0.5
        // metres set before are the value seen by rows that don't give one.
        open(Focus::page);
        set(c.state);
        EXPECT_EQ(shown(Focus::instruction), c.instruction);
        EXPECT_EQ(shown(Focus::meterValue), c.meter);
        EXPECT_EQ(shown(Focus::feetValue), c.feet);
        EXPECT_EQ(shown(Focus::inchValue), c.inch);
        EXPECT_EQ(shown(Focus::add), c.add);
        EXPECT_EQ(visible(Focus::infinity), c.infinity);
        EXPECT_EQ(visible(Focus::valueKey), c.valueKeys);
        // The line key shares its flag with the value key: both appear in entry mode at the stages
        // after infinity.
        EXPECT_EQ(visible(Focus::lineKey), c.valueKeys);
        EXPECT_EQ(visible(Focus::snap), c.tools);
        EXPECT_EQ(visible(Focus::offset), c.tools);
    }
    // The feet move aside for the inches; the unit picks the scale.
    SetUp();
    open(Focus::page);
    // Both values are set on the same open page, so the label has to move when the value changes
    // and not just on entry. At 99 it stands at -40, at 100 at -5.
    for (int feet : { 99, 100 }) {
        set({ "LensProgrammingUnit=1", "LensProgrammingValueFeet=" + std::to_string(feet) });
        EXPECT_EQ(Focus::feetValue.x(), feet < 100 ? -40 : -5) << feet;
        EXPECT_TRUE(visible(Focus::imperialScale));
        EXPECT_FALSE(visible(Focus::metricScale));
    }
}

TEST_F(LensScale, TheMarksBlinkEvery650MsForAHundredTogglesWhileTheyMoveOrTheOffsetIsHeld)
{
    // The inputs that start and stop one kind of blinking, the variable its timer toggles, and the
    // mark that is visible while the variable is true and the move or offset lasts.
    struct Case {
        const char* name;
        std::vector<Input> start, stop;
        const char* flash;
        const Engine::Widget* mark;
    };
    const Case cases[] = {
        { "move", { key(GuiEvents::Event_ButtonSoftUMPressed), with("LensEditingMoveStart=0") },
          { key(GuiEvents::Event_ButtonSoftUMPressed), with("LensEditingMoveStop=0") }, "LensEditingMoveFlash",
          &Focus::moveMark },
        { "offset", { key(GuiEvents::Event_ButtonSoftURPressed) }, { key(GuiEvents::Event_ButtonSoftURReleased) },
          "LensEditingScaleOffsetFlash", &Focus::offsetMark },
    };
    for (const Case& c : cases) {
        // Each kind runs twice, once until the toggles are used up and once stopped after the
        // first toggle. The stopped run leaves the flash variable true, which is why it is set to
        // 0 before the page is opened again.
        for (bool stopped : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (stopped ? ", stopped" : ", run out"));
            SetUp();
            set({ std::string(c.flash) + "=0" });
            open(Focus::page);
            set({ "LensProgrammingTextType_Local=1" });
            for (const Input& in : c.start)
                apply(in);
            // Checks the flash variable of the current case, apart from the mark's visibility,
            // because the two part ways after a stop.
            const auto flash = [&](bool on) { expect({ std::string(c.flash) + (on ? "=true" : "=false") }, c.name); };
            flash(false);
            EXPECT_FALSE(visible(*c.mark));
            // The first toggle comes a full period after the start, not at once: the variable is
            // still false right after the key.
            FakeClock::runFor(650);
            flash(true);
            EXPECT_TRUE(visible(*c.mark));
            if (stopped) {
                for (const Input& in : c.stop)
                    apply(in);
                // Three periods, an odd number, on purpose: a timer still running would have made
                // toggle 4 and left the variable false. It stays true, and the mark is hidden
                // nevertheless because its move or offset has ended.
                FakeClock::runFor(650 * 3);
                flash(true);
                EXPECT_FALSE(visible(*c.mark)) << "the move or the offset is over";
                continue;
            }
            // With the first toggle this makes 99, an odd count, so the variable is true. One more
            // period brings number 100 and false, 65 seconds after the start.
            FakeClock::runFor(650 * 98);
            flash(true);
            FakeClock::runFor(650);
            flash(false);   // the hundredth toggle, the last
            // Again an odd number of periods, so that a timer going on past its hundredth toggle
            // would end at true and be noticed.
            FakeClock::runFor(650 * 3);
            flash(false);
        }
    }
}

TEST_F(LensScale, TwoTapsWithinHalfASecondResetTheMagnificationAndAPinchStaysInItsLimits)
{
    struct Tap {
        const char* name;
        int gapMs;
        Texts values;
    };
    // The gaps lie on either side of the half second. Within it the value goes from 6 to 8 and the
    // touched mark is cleared; beyond it the second tap counts as a new single one, which leaves
    // the value alone and the mark set.
    const Tap taps[] = {
        { "400 ms apart", 400, { "FocusScaleMagnificationValue=8", "FocusScaleMagnificationDefault=8", "FocusScaleTouched=false" } },
        { "600 ms apart", 600, { "FocusScaleMagnificationValue=6", "FocusScaleTouched=true" } },
    };
    for (const Tap& t : taps) {
        SCOPED_TRACE(t.name);
        SetUp();
        set({ "FocusScaleMagnificationDefault=0" });
        open(Focus::page);
        tap(200, 200);
        FakeClock::runFor(t.gapMs);
        tap(200, 200);
        expect(t.values, t.name);
    }

    // The first finger rests at y 100 and the second goes from dy0 to dy1 below it, both at the
    // same x. The rotation and x together decide whether the scale takes the gesture.
    struct Pinch {
        const char* name;
        bool rotated;
        int x, dy0, dy1;
        const char* value;
    };
    // The starting value 6 is multiplied by dy1 / dy0 and kept between 4 and 8. Spreading from 50
    // to 75 gives 9, held at 8; closing from 100 to 75 gives 4.5; closing to 10 gives 0.6, held at
    // 4. Turned, 60 to 70 on the left gives 7, while upright a pinch there is ignored and 6
    // remains.
    const Pinch pinches[] = {
        { "spread", false, 200, 50, 75, "FocusScaleMagnificationValue=8" },
        { "closed", false, 200, 100, 75, "FocusScaleMagnificationValue=4.5" },
        { "beyond the minimum", false, 200, 100, 10, "FocusScaleMagnificationValue=4" },
        { "on the left while turned", true, 30, 60, 70, "FocusScaleMagnificationValue=7" },
        { "on the left while upright", false, 30, 50, 60, "FocusScaleMagnificationValue=6" },
    };
    for (const Pinch& p : pinches) {
        SCOPED_TRACE(p.name);
        SetUp();
        set({ std::string("GuiRotate=") + (p.rotated ? "1" : "0") });
        open(Focus::page);
        touch(Engine::TouchPoint::Touch, 0, p.x, 100);
        touch(Engine::TouchPoint::Touch, 1, p.x, 100 + p.dy0);
        // The first finger reports a move without changing place, so the change in distance comes
        // from the second finger alone.
        touch(Engine::TouchPoint::Move, 0, p.x, 100);
        touch(Engine::TouchPoint::Move, 1, p.x, 100 + p.dy1);
        touch(Engine::TouchPoint::Release, 1, p.x, 100 + p.dy1);
        touch(Engine::TouchPoint::Release, 0, p.x, 100);
        expect({ p.value }, p.name);
    }
}

TEST_F(LensScale, TheIrisAndZoomStepsStartTheirAxisAndAnswerTheKeysAsTheFocusStep)
{
    struct Step {
        Engine::Page* page;
        const char* axis;
    };
    // The axis numbers that entry must write: 2 for iris and 0 for zoom, where the focus page
    // writes 1. Leaving sets 3, as the "finish" row checks.
    const Step steps[] = { { &Iris::page, "2" }, { &Zoom::page, "0" } };
    using Case = KeyCase;
    // Here the state is set before the page opens, so the "entry" row can show that entry replaces
    // it. The other rows accordingly use flags that survive entry, such as
    // LensProgrammingValueAlreadyAdded. Snap and move work without switching the mode first,
    // unlike on the focus page.
    const Case cases[] = {
        { "entry", { "LensProgrammingAxisStage=4", "LensProgrammingTextType_Local=1", "LensProgrammingValueEngraved=0" }, {},
          { "LensProgrammingStep_Local=7", "LensProgrammingAxisStage=1", "LensProgrammingTextType_Local=0",
            "LensProgrammingValueEngraved=true", "JoystickControlsGui=true" },
          {} },
        { "joystick up", {}, { key(GuiEvents::Event_JoystickUp) }, { "LensProgrammingIncrement=true" }, {} },
        { "down arrow", {}, { tapAt(120, 250) }, { "LensProgrammingDecrement=true" }, {} },
        { "snap, always shown", {}, { tapAt(leftX, toolsY) }, { "LensEditingSnap=true" }, {} },
        { "move", {}, { key(GuiEvents::Event_ButtonSoftUMPressed), with("LensEditingMoveStart=0") },
          { "LensEditingMoveActive=true" }, {} },
        { "add", {}, { key(GuiEvents::Event_ButtonSoftUser3Pressed) }, { "LensProgrammingSetButtonPressed=true" }, {} },
        { "add on a mark", { "LensProgrammingValueAlreadyAdded=1" }, { tapAt(rightX, keysY) },
          { "LensProgrammingSetButtonPressed=false" }, {} },
        { "delete", { "LensFileInvalidMark=1" }, { key(GuiEvents::Event_ButtonSoftLRPressed) },
          { "LensProgrammingDeleteButtonPressed=true" }, {} },
        { "finish", {}, { key(GuiEvents::Event_ButtonSoftLMPressed) },
          { "LensProgrammingFinishButtonPressed=true", "LensProgrammingActiveAxis=3", "LensFileInvalidMark=false" }, {}, true },
        { "back confirmed", {}, { key(GuiEvents::Event_JoystickLeft), key(GuiEvents::Event_EditConfirmed) },
          { "LensProgrammingFinishButtonPressed=false", "CancelConfirmation=false" }, { "Event_EditErrorShow" }, true },
        { "back refused", {}, { tapAt(leftX, keysY), key(GuiEvents::Event_EditCanceled) }, { "CancelConfirmation=false" },
          { "Event_EditErrorShow" } },
    };
    for (const Step& step : steps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(step.page->name()) + ": " + c.name);
            SetUp();
            set(c.state);
            open(*step.page);
            // A row without inputs is the entry row. The axis differs per page and so can't stand
            // in the shared table; it is checked here, while the page is still open.
            if (c.inputs.empty())
                expect({ std::string("LensProgrammingActiveAxis=") + step.axis }, "entered");
            for (const Input& in : c.inputs)
                apply(in);
            expect(c.values, "after the inputs");
            EXPECT_EQ(posted->take(), c.events);
            EXPECT_EQ(active(), c.back ? "Debug" : step.page->name());
        }
    }

    // The offset is held while a touch that began on its key lasts.
    SetUp();
    open(Iris::page);
    touch(Engine::TouchPoint::Touch, 0, rightX, toolsY);
    expect({ "LensEditingScaleOffset=true" }, "touched");
    // The finger is lifted at y 200, well away from the key at y 25. The release must end the
    // offset wherever it happens, or the request would stay raised after the touch is over.
    touch(Engine::TouchPoint::Release, 0, rightX, 200);
    expect({ "LensEditingScaleOffset=false" }, "released off the key");
}

TEST_F(LensScale, TheIrisStepShowsCloseForTheClosedIrisAndTheZoomStepAlwaysItsNumber)
{
    struct Case {
        const char* name;
        Engine::Page* page;
        Texts state;
        std::string value, hint;
        bool closed, arrows;
    };
    // The value 128 stands for the closed iris: its number is hidden and the closed sign shown. In
    // mode 1 the iris page hides value and arrows, while the zoom page keeps both. Stage 2 already
    // reads "Add mark" on the iris page, where the focus page still asks for the close focus.
    const Case cases[] = {
        { "an open stop", &Iris::page, { "LensProgrammingValueIris=2.8" }, "2.8", "Set open iris", false, true },
        { "the closed iris", &Iris::page, { "LensProgrammingValueIris=128" }, "-", "Set open iris", true, true },
        { "a further mark", &Iris::page, { "LensProgrammingValueIris=4", "LensProgrammingAxisStage=2" }, "4.0", "Add mark",
          false, true },
        { "no value yet", &Iris::page, { "LensProgrammingValueIris=4", "LensProgrammingValueVisible=0" }, "-",
          "Set open iris", false, true },
        { "mark to delete", &Iris::page, { "LensProgrammingValueIris=4", "LensProgrammingTextType_Local=1" }, "-",
          "Set open iris", false, false },
        { "wide angle", &Zoom::page, { "LensProgrammingValueZoom=24" }, "24.0", "Set wide angle", false, true },
        { "zoom, tool mode", &Zoom::page, { "LensProgrammingValueZoom=135", "LensProgrammingTextType_Local=1",
                                            "LensProgrammingAxisStage=3" },
          "135.0", "Add mark", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(*c.page);
        set(c.state);
        // Picks which page's labels to read, as each page has its own set of objects.
        const bool iris = c.page == &Iris::page;
        EXPECT_EQ(shown(iris ? Iris::value : Zoom::value), c.value);
        EXPECT_EQ(shown(iris ? Iris::hint : Zoom::hint), c.hint);
        // The zoom page has no closed sign to check, so for its rows the left side is false and
        // the table must say false too.
        EXPECT_EQ(iris && visible(Iris::closed), c.closed);
        EXPECT_EQ(visible(iris ? Iris::increment : Zoom::increment), c.arrows);
    }
    // Turned, the scale stands at the right edge and the texts align left.
    SetUp();
    set({ "GuiRotate=1" });
    // The rotation is set before the page opens, so the positions checked are those the page takes
    // up when entered already turned.
    open(Zoom::page);
    EXPECT_EQ(Zoom::scaleArea.x(), 186);
    EXPECT_EQ(Zoom::backStrip.x(), 228);
}

} // namespace
