// The ring wizard and the ring menus as the generated model builds them, driven through the GUI
// manager on the faked clock: the setting pages' choices and ways on, back and cancel, the value
// editor's key pads and keys, the section page's keys and its save, upload and done sequence,
// the export settings with their limits and the USB stick, the rings menu, the ring manager, the
// custom ring favourites and file pages, and the export preview that the program moves.

#include "HomePageFixture.h"

#include "ExportPreview.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Pages_gen.h"

#include "widget-engine/Label.h"

#include <string>
#include <vector>

namespace {

using namespace GuiEvents;
using Events = std::vector<uint32_t>;
// Keys in a row: a run of one key, then others.
Events operator+(Events events, uint32_t e)
{
    // The left operand is taken by value, so the sum grows a copy and a chain reads left to right:
    // Events(4, Event_JoystickDown) + Event_JoystickRight gives five entries, four downs and then
    // the right key. The round brackets in Events(4, ...) matter, since braces would make a list
    // of two entries, the first of them the number 4.
    events.push_back(e);
    return events;
}

// A tap is a key of the events list: the touch at these coordinates.
constexpr uint32_t tapAt(int x, int y) { return 0x80000000u | uint32_t(x) << 12 | uint32_t(y); }
// The keys of the value editor's pads (columns 42, 120, 198; lines from 214, 39 apart).
constexpr uint32_t key(int column, int line) { return tapAt(42 + 78 * column, 214 + 39 * line); }
// The pad coordinates come out of key(): one is (42, 214), five is (120, 253), six is (198, 253)
// and point is (42, 331). erase lies on the same line as point, 214 + 3 * 39 = 331, but at x 178
// instead of the third column's 198, so it is given by its own coordinates. With feet as the unit
// the place of point is the blank key, which a case below taps as key(0, 3).
constexpr uint32_t one = key(0, 0), two = key(1, 0), three = key(2, 0), five = key(1, 1), six = key(2, 1),
                   point = key(0, 3), erase = tapAt(178, 331);

// Shared base of the tests: it puts the variables into a known state, opens a page over the lens
// home page, plays keys and taps, and compares variables and the active page. Most tests are
// tables of cases handed to run(); a test with its own loop does so because it needs another order
// of preset, entry and row selection.
class RingPages : public HomePageFixture {
protected:
    // GoogleTest calls this once before the first test of the suite, while SetUp comes before each
    // test. What is built here is therefore shared by the tests, and values that a test changes
    // stay changed until something sets them again.
    static void SetUpTestSuite()
    {
        build({ Event_EditErrorShow, Event_EditOverlayShow, Event_EditConfirmed, Event_EditCanceled });
    }
    // Also called directly by run() and by the tests' own loops, so that each table row starts
    // from the same values; it has to stay repeatable within one test. A variable missing from
    // this list may keep what an earlier case left, which is why several tests pass further start
    // values of their own.
    void SetUp() override
    {
        // The base fixture comes first, so that the values below are written on top of whatever it
        // sets up.
        HomePageFixture::SetUp();
        set({ "GuiDesignIsNightStyle=1", "CamState=0", "UserButtonsActive=0", "JoystickControlsGui=1", "EditVariable_Local=0",
              "RingProgrammingCancelConfirmation=0", "RingProgrammingActive=1", "RingProgrammingEditingActive=0",
              "RingProgrammingAxis=1", "RingProgrammingUnit=0", "RingProgrammingKnobDirection=0", "KnobReverse=0",
              "RingProgrammingLeftHandMode=0", "RingProgrammingEditCommit=0", "RingProgrammingInchToggle=0",
              "RingProgrammingEditMajor=0", "RingProgrammingEditMinor=0", "RingProgrammingInputMode=0",
              "RingProgrammingMoveActive=0", "RingProgrammingMultiInputPressed=0", "RingTableValueListSize=3",
              "RingProgrammingLinLogPossible=1", "RingProgrammingToggleLogLin=0", "RingProgrammingMaxNumberReached=0",
              "RingProgrammingMoveStart=0", "RingProgrammingMoveStop=0", "RingProgrammingSnap=0",
              "RingProgrammingExportPossible=0", "RingProgrammingImportPossible=0", "RingFileSaveSuccessful=0",
              "RingProgrammingDone=0", "RingProgrammingUploadStart=0", "RingUploadCancel=0", "MessageShow=0",
              "RingFileAcceptSaveFileName=0", "RingProgrammingOverwriteFile=0", "CustomRingClear=0", "FileAlreadyExists=0", "CustomRingAction=0",
              "CustomRingActive=0", "CustomRingExportSelected=0", "CustomRingActionStart=0", "RingFileUploadStart=0",
              "PreMarkedRingAutoDet=1", "PreMarkedRingNone=0", "PreMarkedRingString=", "LastCommandResult=0",
              "FileBrowserFavouriteListSize=3", "FileBrowserFavouriteList.count=3", "CustomRingFavouriteActive=1", "FileBrowserIsInternal=1",
              "SvgExportActive=0", "SvgExportStart=0", "JoystickFastX=0", "UsbState=0", "PopupBig_Local=0" });
        // Drops what the assignments above have posted, so that a later take() reports just the
        // events that the keys of the test caused.
        posted->take();
    }

    // Opens a page from the lens home page (kept in the history), as a navigation would.
    static void open(Engine::Page& page, const Texts& preset = {})
    {
        // The order is what makes the start clean. The history is cleared while the debug page is
        // active, then the lens home page is entered, and it lies below the page under test, so a
        // step back shows up as page=Home_Lens. The preset is written after the home page was
        // entered and before the target is, so the target's entry code already finds the preset
        // values.
        manager().setActivePage(&Debug::page);
        cycles();
        manager().clearHistory();
        manager().navigateTo(&Home_Lens::page);
        cycles();
        set(preset);
        manager().navigateTo(&page);
        cycles();
        // The first frame highlights the selected row, as the screen shows it before any key.
        frame();
        // Events posted by entering the page are dropped too, so a test that compares the posted
        // events sees the reaction to its keys alone.
        posted->take();
    }
    static void press(const Events& events)
    {
        // The entries are played strictly in order, and an entry may act on another page than the
        // one before it if a key has led away from the page.
        for (uint32_t e : events) {
            // Bit 31 tells a tap from an event id, so an event id used here must not have it set.
            // The tap unpacks what tapAt() packed: y from the low 12 bits, x from the 11 bits
            // above. For erase, 178 << 12 | 331 gives back x = 178 and y = 331; an x of 2048 or
            // more would be cut by the mask.
            if (e & 0x80000000u)
                tap(int(e >> 12 & 0x7ff), int(e & 0xfff));
            else
                post(e);
        }
    }
    static size_t history() { return manager().history().size(); }

    // A case of one page: the preset before the page is entered, the keys and taps, the variables after.
    struct Case {
        // Names the case both in the trace and in the final check, so a failing table row can be
        // found by this text.
        const char* what;
        Texts preset;
        Events keys;
        // Assignments in the same form as the preset, plus page= for the name of the active page.
        // Flags are preset as 0 or 1 but expected as false or true, while numbers such as
        // RingProgrammingToggleLogLin or MessageShow are expected as digits. Variables not named
        // here are not compared.
        Texts expected;
    };
    // The same case with the page as one of its columns, for tables that go through several pages.
    // Its fields are in the order of the initialisers in the tables, so a new field belongs at the
    // end or needs the tables changed with it.
    struct PageCase {
        const char* what;
        Engine::Page* page;
        Texts preset;
        Events keys;
        Texts expected;
    };
    // Runs a case from a fresh start: the common values, the page entered, what entering it shows.
    void run(const Case& c, Engine::Page& page, const Texts& common = {}, const Texts& entered = {})
    {
        SCOPED_TRACE(c.what);
        // Needed although GoogleTest has already called it: a table runs many cases within one
        // test, and without it the second case would start from what the first one left.
        SetUp();
        set(common);
        // common was written before this and the preset is written within open(), so a case
        // overrides the common values. In the export table, for example, the common value is
        // SvgExportDetails=0 and the first density case starts from its own 1.
        open(page, c.preset);
        // Checked before any key is played, which separates a wrong entry from a wrong reaction to
        // the keys. A case with an empty key list tests the entry alone, through its expected
        // values.
        if (!entered.empty())
            expect(entered, "entered");
        press(c.keys);
        expect(c.expected, c.what);
    }
    // Strips the page off and uses the other overload; the type of the table's rows selects
    // between the two. There is no parameter for entry values here, because they would differ from
    // page to page.
    void run(const PageCase& c, const Texts& common = {}) { run(Case { c.what, c.preset, c.keys, c.expected }, *c.page, common); }
};

// The pages differ in when they write. The axis page takes the value as soon as the highlight
// moves, so one joystick step already gives RingProgrammingAxis=2 without leaving the page. The
// unit and knob direction cases confirm the row with a further key, which writes the value and
// goes on in one step.
TEST_F(RingPages, TheSettingPagesTakeTheirRowsValueAndGoOn)
{
    using namespace ring_programming_Ring_Programming_Axis;
    // The unqualified page is the axis page, from the using directive above. Axis 1 leads to the
    // unit page as step 1, axis 2 passes over it straight to the knob direction as step 2, and
    // axis 0 holds the user where he is. The unit cases press up first because a list may still
    // stand on the row of an earlier visit; from there one step down is row 1, so unit 1 is
    // written.
    const PageCase cases[] = {
        { "focus goes on to the unit", &page, { "RingProgrammingAxis=1" }, { Event_ButtonSoftLRPressed },
          { "RingProgrammingAxis=1", "page=ring_programming_Ring_Programming_Unit", "RingProgrammingCurrentStep=1" } },
        { "moving to iris takes it at once", &page, { "RingProgrammingAxis=1" }, { Event_JoystickDown },
          { "RingProgrammingAxis=2", "page=ring_programming_Ring_Programming_Axis", "RingProgrammingCurrentStep=0" } },
        { "iris skips the unit", &page, { "RingProgrammingAxis=2" }, { Event_JoystickRight },
          { "page=ring_programming_Ring_Programming_Knob_Direction", "RingProgrammingCurrentStep=2" } },
        { "no axis, no way on", &page, { "RingProgrammingAxis=0" }, { Event_ButtonSoftLRPressed },
          { "RingProgrammingAxis=0", "page=ring_programming_Ring_Programming_Axis" } },
        { "set writes the highlighted unit", &ring_programming_Ring_Programming_Unit::page, { "RingProgrammingUnit=0" },
          { Event_JoystickUp, Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "RingProgrammingUnit=1", "page=ring_programming_Ring_Programming_Knob_Direction" } },
        { "choosing a row confirms it", &ring_programming_Ring_Programming_Unit::page, {},
          { Event_JoystickUp, Event_SelectCurrentEvent },
          { "RingProgrammingUnit=0", "page=ring_programming_Ring_Programming_Knob_Direction" } },
        { "reversed with the knob's flag", &ring_programming_Ring_Programming_Knob_Direction::page, {},
          { Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "RingProgrammingKnobDirection=1", "KnobReverse=true", "page=ring_programming_Ring_Programming_Rotation_Mode",
            "RingProgrammingCurrentStep=2" } },
        { "entered reversed, up gives standard", &ring_programming_Ring_Programming_Knob_Direction::page,
          { "RingProgrammingKnobDirection=1", "KnobReverse=1" }, { Event_JoystickUp, Event_ButtonSoftLRPressed },
          { "RingProgrammingKnobDirection=0", "KnobReverse=false" } },
        { "left-handed stays highlighted", &ring_programming_Ring_Programming_Rotation_Mode::page,
          { "RingProgrammingLeftHandMode=1" }, { Event_ButtonSoftLRPressed },
          { "RingProgrammingLeftHandMode=true", "page=ring_programming_Ring_Programming_Section_Programming",
            "RingProgrammingCurrentStep=3" } },
        { "right-handed by the joystick", &ring_programming_Ring_Programming_Rotation_Mode::page,
          { "RingProgrammingLeftHandMode=1" }, { Event_JoystickUp, Event_JoystickRight },
          { "RingProgrammingLeftHandMode=false", "page=ring_programming_Ring_Programming_Section_Programming" } },
    };
    for (const PageCase& c : cases)
        run(c);
}

// No key is pressed here: the highlighted row has to follow the variable while the page is already
// open, not just when it is entered.
TEST_F(RingPages, TheKnobDirectionRowFollowsTheDirectionSetElsewhere)
{
    using namespace ring_programming_Ring_Programming_Knob_Direction;
    open(page);
    EXPECT_EQ(selected(list), 0);
    // The page opens with direction 0 on row 0, so the steps begin with 1. Beginning with 0 would
    // change nothing and the first comparison would prove nothing. The second step then checks the
    // way back.
    const std::pair<const char*, int> steps[] = { { "RingProgrammingKnobDirection=1", 1 }, { "RingProgrammingKnobDirection=0", 0 } };
    for (const auto& [assignment, row] : steps) {
        set({ assignment });
        EXPECT_EQ(selected(list), row) << assignment;
    }
}

TEST_F(RingPages, EveryWayBackAndWhatItEnds)
{
    // Hides the fixture's Case within this test. It holds the page and exactly one key, since each
    // row is about a single way back.
    struct Case {
        const char* what;
        Engine::Page* page;
        Texts preset;
        uint32_t key;
        Texts expected;
    };
    // The pages end different things. Back from the axis page clears RingProgrammingActive as well
    // as the editing flag; from the knob direction page it clears the editing flag and leaves the
    // run active; from the unit, rotation mode and section pages the run goes on. User button 2 is
    // a back key only while UserButtonsActive is 0. The editor row shows that leaving by back
    // keeps the old value 3 and raises no commit.
    const Case cases[] = {
        { "axis: the run ends", &ring_programming_Ring_Programming_Axis::page, { "RingProgrammingEditingActive=1" },
          Event_ButtonSoftLLPressed, { "page=Home_Lens", "RingProgrammingActive=false", "RingProgrammingEditingActive=false" } },
        { "axis by the joystick", &ring_programming_Ring_Programming_Axis::page, {}, Event_JoystickLeft,
          { "page=Home_Lens", "RingProgrammingActive=false" } },
        { "axis by user button 2", &ring_programming_Ring_Programming_Axis::page, {}, Event_ButtonSoftUser2Pressed,
          { "page=Home_Lens", "RingProgrammingActive=false" } },
        { "unit keeps the run", &ring_programming_Ring_Programming_Unit::page, {}, Engine::Event_SwipeRight,
          { "page=Home_Lens", "RingProgrammingActive=true" } },
        { "knob direction ends the edit", &ring_programming_Ring_Programming_Knob_Direction::page,
          { "RingProgrammingEditingActive=1" }, Event_ButtonSoftLLPressed,
          { "page=Home_Lens", "RingProgrammingEditingActive=false", "RingProgrammingActive=true" } },
        { "rotation mode", &ring_programming_Ring_Programming_Rotation_Mode::page, {}, Event_JoystickLeft,
          { "page=Home_Lens", "RingProgrammingActive=true" } },
        { "rotation mode: user button 2 while the buttons are the user's", &ring_programming_Ring_Programming_Rotation_Mode::page,
          { "UserButtonsActive=1" }, Event_ButtonSoftUser2Pressed, { "page=ring_programming_Ring_Programming_Rotation_Mode" } },
        { "editor leaves the values", &ring_programming_Ring_Programming_Edit::page, { "RingProgrammingEditMajor=3" },
          Event_ButtonSoftLLPressed, { "page=Home_Lens", "RingProgrammingEditMajor=3", "RingProgrammingEditCommit=false" } },
        { "section page", &ring_programming_Ring_Programming_Section_Programming::page, {}, Event_JoystickLeft,
          { "page=Home_Lens", "RingProgrammingActive=true" } },
        { "export page stops the preview", &ring_programming_Ring_Export_Configure::page, {}, Engine::Event_SwipeRight,
          { "page=Home_Lens", "SvgExportActive=false", "JoystickFastX=false" } },
    };
    // Wraps the single key into an event list and goes through the fixture's run(), so these cases
    // start as freshly as those of the other tables.
    for (const Case& c : cases)
        run(PageCase { c.what, c.page, c.preset, { c.key }, c.expected });
}

// RingProgrammingCancelConfirmation is what ties an answer to this question. Event_EditConfirmed
// and Event_EditCanceled are shared with other dialogs, so a page may act on them only between its
// own question and the answer, and the flag has to be cleared by both answers.
TEST_F(RingPages, ThePageKeyAsksAndOnlyYesEndsTheRun)
{
    Engine::Page* pages[] = { &ring_programming_Ring_Programming_Axis::page, &ring_programming_Ring_Programming_Unit::page,
                              &ring_programming_Ring_Programming_Knob_Direction::page,
                              &ring_programming_Ring_Programming_Rotation_Mode::page, &ring_programming_Ring_Programming_Edit::page,
                              &ring_programming_Ring_Programming_Section_Programming::page };
    for (Engine::Page* page : pages) {
        SCOPED_TRACE(page->name());
        SetUp();
        set({ "RingProgrammingEditingActive=1" });
        open(*page);
        // Sent before the page key was pressed, so nothing has been asked yet. If a page took this
        // answer as its own, the run would end by the confirmation of some other dialog.
        post(Event_EditConfirmed);
        expect({ std::string("page=") + page->name(), "RingProgrammingActive=true" }, "another dialog's answer");
        posted->take();
        post(Event_ButtonSoftPagePressed);
        // The comparison is with the whole list, so a second dialog event, or any other recorded
        // event, would fail it as well.
        EXPECT_EQ(posted->take(), std::vector<std::string> { "Event_EditErrorShow" });
        expect({ "RingProgrammingCancelConfirmation=true" }, "asked");
        post(Event_EditCanceled);
        expect({ std::string("page=") + page->name(), "RingProgrammingCancelConfirmation=false", "RingProgrammingActive=true" },
               "no");
        // Asked a second time after a no, which also shows that the refusal has left the page able
        // to ask again.
        post(Event_ButtonSoftPagePressed);
        post(Event_EditConfirmed);
        expect({ "page=Home_QXW", "RingProgrammingCancelConfirmation=false", "RingProgrammingActive=false",
                 "RingProgrammingEditingActive=false" },
               "yes");
        // The yes leads to Home_QXW and not to the lens page that open() had put below, and it
        // leaves no history, so no step back can lead into a run that has ended.
        EXPECT_EQ(history(), 0u);
    }
}

// Typing and sending are two stages. The digits go into EditValueFloat_Local while the pad is
// used, and RingProgrammingEditMajor and RingProgrammingEditMinor change only when the entry is
// sent, together with RingProgrammingEditCommit. After that the editor returns to the page below
// it, here the lens home page.
TEST_F(RingPages, TheValueEditorTypesOnItsPadAndSendsTheValue)
{
    const Texts focusMetres { "RingProgrammingAxis=1", "RingProgrammingUnit=0" };
    const Texts feet { "RingProgrammingAxis=1", "RingProgrammingUnit=1" };
    // Set without typing leaves 4 and sends no commit, but a digit typed and erased counts as an
    // entry and sends 0. With feet the two fields are kept apart: 6, over to inches, 3, back to
    // feet, 1 gives 61 and 3, so a field continues where it was left. Infinity, and close on an
    // iris ring, send -1 and drop what was typed. On axis 2 the inch key does nothing even with
    // unit 1, so the 1 typed after it lands in the major value.
    const Case cases[] = {
        { "metres", focusMetres, { one, point, five, Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=1.5", "RingProgrammingEditCommit=true", "page=Home_Lens" } },
        { "a backspace", focusMetres, { one, two, erase, Event_ButtonSoftLRPressed }, { "RingProgrammingEditMajor=1" } },
        { "the preview follows the typing", focusMetres, { one, two }, { "EditValueFloat_Local=12", "RingProgrammingEditMajor=0" } },
        { "set without typing keeps the value", { "RingProgrammingEditMajor=4" }, { Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=4", "RingProgrammingEditCommit=false", "page=Home_Lens" } },
        { "a key typed and erased is an entry", focusMetres, { one, erase, Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=0", "RingProgrammingEditCommit=true" } },
        { "feet, the upper-left key, inches", feet, { six, Event_ButtonSoftULPressed, three, Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=6", "RingProgrammingEditMinor=3", "RingProgrammingEditCommit=true" } },
        { "feet, the right zone, inches", feet, { six, tapAt(200, 60), three, tapAt(20, 60), one, Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=61", "RingProgrammingEditMinor=3" } },
        { "feet, a tap on the inch field, inches", feet, { six, tapAt(160, 100), three, Event_ButtonSoftLRPressed },
          { "RingProgrammingEditMajor=6", "RingProgrammingEditMinor=3" } },
        { "the blank key types nothing", feet, { key(0, 3), Event_ButtonSoftLRPressed }, { "RingProgrammingEditMajor=0" } },
        { "infinity discards the fields", focusMetres, { one, Event_ButtonSoftLMPressed },
          { "RingProgrammingEditMajor=-1", "RingProgrammingEditCommit=true", "page=Home_Lens" } },
        { "close on an iris ring", { "RingProgrammingAxis=2", "RingProgrammingUnit=1" }, { tapAt(120, 390) },
          { "RingProgrammingEditMajor=-1", "RingProgrammingEditCommit=true" } },
        { "no inch key on an iris ring", { "RingProgrammingAxis=2", "RingProgrammingUnit=1" },
          { Event_ButtonSoftULPressed, one, Event_ButtonSoftLRPressed },
          { "RingProgrammingInchToggle=false", "RingProgrammingEditMajor=1", "RingProgrammingEditMinor=0" } },
        { "the joystick asks for a step only when one is possible", { "RingProgrammingIncrementPossible=1",
                                                                      "RingProgrammingDecrementPossible=0" },
          { Event_JoystickUp, Event_JoystickDown }, { "RingProgrammingIncrement=true", "RingProgrammingDecrement=false" } },
    };
    // Increment and decrement are not among the values SetUp() restores, so they are cleared as
    // common values. The entry check makes sure that each visit begins in the first field: an inch
    // toggle left on would send the first digits to the wrong value.
    for (const Case& c : cases)
        run(c, ring_programming_Ring_Programming_Edit::page, { "RingProgrammingIncrement=0", "RingProgrammingDecrement=0" },
            { "RingProgrammingCurrentStep=4", "RingProgrammingInchToggle=false" });
}

// The page itself only raises requests, and the tests play the other side by writing the answers.
// The conditions guard those requests: no input while a point is being moved or the last number is
// reached, no move or snap with two points in the table, no move while RingProgrammingInputMode is
// 1.
TEST_F(RingPages, TheSectionPageKeysWriteTheRingMappersRequests)
{
    // Saving is a chain on one key: EditVariable_Local goes from 0 to 93 for the ring's name, the
    // first confirmation makes it 94 for the file name, and the second one raises
    // RingFileAcceptSaveFileName. FileAlreadyExists and the overwrite flag are cleared at the
    // start of the chain, so an answer given for an earlier save does not carry over. The rows
    // without keys have the preset itself as their trigger.
    const Case cases[] = {
        { "grab stays", { "RingProgrammingInputMode=0" }, { Event_ButtonSoftLRPressed },
          { "RingProgrammingMultiInputPressed=true", "page=ring_programming_Ring_Programming_Section_Programming" } },
        { "edit opens the editor", { "RingProgrammingInputMode=2" }, { Event_JoystickRight },
          { "RingProgrammingMultiInputPressed=true", "page=ring_programming_Ring_Programming_Edit" } },
        { "no input while a point moves", { "RingProgrammingMoveActive=1" }, { Event_ButtonSoftLRPressed, Event_JoystickRight },
          { "RingProgrammingMultiInputPressed=false" } },
        { "no grab beyond the last point", { "RingProgrammingMaxNumberReached=1" }, { Event_SelectCurrentEvent },
          { "RingProgrammingMultiInputPressed=false" } },
        { "Log/Lin toggles", {}, { Event_ButtonSoftULPressed }, { "RingProgrammingToggleLogLin=1" } },
        { "Log/Lin toggles back", { "RingProgrammingToggleLogLin=1" }, { Event_ButtonSoftULPressed },
          { "RingProgrammingToggleLogLin=0" } },
        { "no Log/Lin where it is not possible", { "RingProgrammingLinLogPossible=0" }, { Event_ButtonSoftULPressed },
          { "RingProgrammingToggleLogLin=0" } },
        { "move starts", {}, { Event_ButtonSoftUMPressed }, { "RingProgrammingMoveStart=true", "RingProgrammingMoveStop=false" } },
        { "move drops", { "RingProgrammingMoveActive=1" }, { Event_ButtonSoftUMPressed },
          { "RingProgrammingMoveStart=false", "RingProgrammingMoveStop=true" } },
        { "no move with two points", { "RingTableValueListSize=2" }, { Event_ButtonSoftUMPressed, Event_ButtonSoftURPressed },
          { "RingProgrammingMoveStart=false", "RingProgrammingSnap=false" } },
        { "no move while setting", { "RingProgrammingInputMode=1" }, { Event_ButtonSoftUMPressed },
          { "RingProgrammingMoveStart=false" } },
        { "snap", {}, { Event_ButtonSoftURPressed }, { "RingProgrammingSnap=true" } },
        { "save names the ring first", { "FileAlreadyExists=1", "RingProgrammingOverwriteFile=1" }, { Event_ButtonSoftLMPressed },
          { "EditVariable_Local=93", "FileAlreadyExists=false", "RingProgrammingOverwriteFile=false",
            "RingFileAcceptSaveFileName=false" } },
        { "then the file name", {}, { Event_ButtonSoftLMPressed, Event_EditConfirmed },
          { "EditVariable_Local=94", "RingFileAcceptSaveFileName=false" } },
        { "then it stores", {}, { Event_ButtonSoftLMPressed, Event_EditConfirmed, Event_EditConfirmed },
          { "EditVariable_Local=94", "RingFileAcceptSaveFileName=true", "page=ring_programming_Ring_Programming_Section_Programming" } },
        { "an existing name: overwrite", { "MessageShow=6" }, { Event_EditOverwrite }, { "RingProgrammingOverwriteFile=true" } },
        { "stored: the upload question on a programmable ring", { "RingProgrammingExportPossible=1", "RingFileSaveSuccessful=1" },
          {}, { "MessageShow=12" } },
        { "stored: no question without one", { "RingFileSaveSuccessful=1" }, {}, { "MessageShow=0" } },
        { "upload", {}, { Event_CustomRingUploadConfirm }, { "RingProgrammingUploadStart=true", "RingUploadCancel=false" } },
        { "no upload", {}, { Event_CustomRingUploadCancel }, { "RingProgrammingUploadStart=false", "RingUploadCancel=true" } },
        { "done: the rings menu", { "RingProgrammingDone=1" }, {},
          { "page=Menu_Rings", "RingProgrammingDone=false", "RingProgrammingActive=false" } },
        { "done editing a ring: the ring manager", { "CustomRingAction=3", "RingProgrammingEditingActive=1",
                                                     "RingProgrammingDone=1" },
          {}, { "page=Menu_Ring_Manager", "RingProgrammingEditingActive=false" } },
        { "step up only when possible", { "RingProgrammingIncrementPossible=1" }, { Event_JoystickUp },
          { "RingProgrammingIncrement=true" } },
    };
    // Written out instead of using run(), because here the preset must arrive after the page has
    // been entered. Values such as RingFileSaveSuccessful or RingProgrammingDone stand for answers
    // that come in while the page is shown, and it is their change that the page reacts to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set({ "RingProgrammingIncrement=0", "RingProgrammingIncrementPossible=0" });
        open(ring_programming_Ring_Programming_Section_Programming::page);
        // Confirms the starting point before the preset is applied. With EditVariable_Local at 0,
        // a later 93 or 94 can only come from the keys of the case.
        expect({ "RingProgrammingCurrentStep=3", "EditVariable_Local=0" }, "entered");
        set(c.preset);
        press(c.keys);
        expect(c.expected, c.what);
    }
}

// With no editing flag and CustomRingAction at 0, the finished ring leads to the rings menu. The
// lens home page that open() had put into the history must be gone by then.
TEST_F(RingPages, WhenTheRingIsDoneOnlyTheSectionPageStaysInTheHistory)
{
    open(ring_programming_Ring_Programming_Section_Programming::page);
    set({ "RingProgrammingDone=1" });
    EXPECT_EQ(active(), "Menu_Rings");
    // An assertion that stops the test, because the next line reads the first entry and would run
    // past the end of an empty history.
    ASSERT_EQ(history(), 1u);
    EXPECT_STREQ(manager().history()[0]->name(), "ring_programming_Ring_Programming_Section_Programming");
}

// Start and stop are requests that the ring mapper takes back. The test plays that part by setting
// each one to 1 and then to 0, and it is after the return to 0 that RingProgrammingMoveActive is
// expected to have changed.
TEST_F(RingPages, TheMovedPointsIndicatorBlinksUntilThePointIsDropped)
{
    using namespace ring_programming_Ring_Programming_Section_Programming;
    open(page);
    set({ "RingProgrammingMoveFlash=0", "RingProgrammingMoveStart=1" });
    set({ "RingProgrammingMoveStart=0" });
    expect({ "RingProgrammingMoveActive=true" }, "the ring mapper took the start");
    // The times are taken from the start of the move: the flag is on at 660 ms and off again at
    // 660 + 650 = 1310 ms. That fits a change about every 650 ms, with the first step 10 ms longer
    // so that the checks do not fall exactly on a change.
    FakeClock::runFor(660);
    expect({ "RingProgrammingMoveFlash=true" }, "first blink");
    EXPECT_TRUE(moveIndicator.isVisibleInTree());
    FakeClock::runFor(650);
    expect({ "RingProgrammingMoveFlash=false" }, "second blink");
    set({ "RingProgrammingMoveStop=1" });
    set({ "RingProgrammingMoveStop=0" });
    expect({ "RingProgrammingMoveActive=false" }, "dropped");
    // Long enough to notice a timer that was not stopped. At one change per 650 ms, three more
    // changes would fall into these 2000 ms, and an odd number of them would leave the flag on.
    FakeClock::runFor(2000);
    expect({ "RingProgrammingMoveFlash=false" }, "no blinking after the drop");
}

// Entering the page switches the preview on and starts on the major list with a zoom of 5. The
// joystick works on the highlighted row, and the upper-left key changes to the minor list, which
// RingExportPrivateFlag=false shows.
TEST_F(RingPages, TheExportSettingsStepWithinTheirLimitsAndTheExportNeedsAStick)
{
    // The density runs through four values: from 1 three presses give 2, 3 and 0, and from 2 four
    // presses come back to 2. The line and position values stop at a limit instead: 4.95 ends at
    // exactly 5, and -145 stays at -150 on the second step left. Three steps down in the minor
    // list stay on its second row, so the length goes from 50 to 45. UsbState has to be 1 for an
    // export; 0 and 2 both bring up the request.
    const Case cases[] = {
        { "entered", {}, {}, { "SvgExportActive=true", "JoystickFastX=true", "RingExportPrivateFlag=true", "RingExportPrivateValue=5" } },
        { "density wraps", { "SvgExportDetails=1" },
          { Event_ButtonSoftUMPressed, Event_ButtonSoftUMPressed, Event_ButtonSoftUMPressed },
          { "SvgExportDetails=0" } },
        { "density four times", { "SvgExportDetails=2" }, Events(4, Event_ButtonSoftUMPressed), { "SvgExportDetails=2" } },
        { "thickness stops at 5", { "SvgExportMajorLineThickness=4.95" }, { Event_JoystickRight, Event_JoystickRight },
          { "SvgExportMajorLineThickness=5" } },
        { "position y stops at -150", { "SvgExportMajorValuePosY=-145" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickLeft, Event_JoystickLeft },
          { "SvgExportMajorValuePosY=-150" } },
        { "the minor list", { "SvgExportMinorLineLength=50" }, { Event_ButtonSoftULPressed, Event_JoystickDown, Event_JoystickRight },
          { "RingExportPrivateFlag=false", "SvgExportMinorLineLength=55" } },
        { "the minor list has two rows", { "SvgExportMinorLineLength=50" },
          { Event_ButtonSoftULPressed, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickLeft },
          { "SvgExportMinorLineLength=45" } },
        { "no stick: the request", {}, { Event_ButtonSoftLRPressed },
          { "PopupBig_Local=1", "SvgExportStart=false", "page=ring_programming_Ring_Export_Configure" } },
        { "a stick that failed", { "UsbState=2" }, { tapAt(200, 375) }, { "PopupBig_Local=1", "SvgExportStart=false" } },
        { "a stick: the export", { "UsbState=1" }, { Event_ButtonSoftLRPressed },
          { "SvgExportStart=true", "page=Menu_Ring_Manager", "SvgExportActive=false", "JoystickFastX=false" } },
    };
    for (const Case& c : cases) {
        // Each case starts on the first row of each list, as the lists keep their rows between visits.
        ring_programming_Ring_Export_Configure::majorList.select(0);
        // The cases count their steps down from the top, such as three to reach the y position, so
        // a remembered row would make them change another setting.
        ring_programming_Ring_Export_Configure::minorList.select(0);
        run(c, ring_programming_Ring_Export_Configure::page,
            { "SvgExportDetails=0", "SvgExportMajorLineThickness=1", "SvgExportMajorValuePosY=0", "SvgExportMinorLineLength=50",
              "RingExportPrivateValue=0" });
    }
    // The export left the page with it as the only page below the ring manager.
    ASSERT_EQ(history(), 1u);
    // Looks at what the last case of the loop has left behind, so the case with a working stick
    // must stay at the end of the table. After any other row the export page would still be the
    // active one.
    EXPECT_STREQ(manager().history()[0]->name(), "ring_programming_Ring_Export_Configure");
}

// The zoom is multiplied by the ratio of the finger distances and then held between 2 and 5. The
// steps build on each other: each pinch starts from the zoom the one before it has left.
TEST_F(RingPages, APinchOnThePreviewZoomsBetweenTwoAndFive)
{
    // Two fingers on the preview dy0 apart, moved to dy1 apart, lifted.
    const auto pinch = [](int dy0, int dy1) {
        // Sends one touch point and runs one cycle after it, so that the touches are handled one
        // by one in the order given, as they would come from a screen.
        const auto touch = [](int phase, int finger, int y) {
            if (phase == Engine::TouchPoint::Touch && finger == 0)
                FakeClock::lookFirst();
            manager().handleTouch(Engine::TouchPoint { 170, y, phase, finger });
            cycles(1);
        };
        // Finger 0 stays at y 100 throughout and finger 1 does the moving, so dy0 and dy1 are
        // directly the distances between the two. Both fingers are down before the first move, and
        // both are lifted at the end, so the next pinch begins anew.
        touch(Engine::TouchPoint::Touch, 0, 100);
        touch(Engine::TouchPoint::Touch, 1, 100 + dy0);
        touch(Engine::TouchPoint::Move, 0, 100);
        touch(Engine::TouchPoint::Move, 1, 100 + dy1);
        touch(Engine::TouchPoint::Release, 1, 100 + dy1);
        touch(Engine::TouchPoint::Release, 0, 100);
    };
    // The numbers follow the ratio. From 5, the spread 50 to 150 would give 15 and is held at 5;
    // 150 to 120 gives 5 * 0.8 = 4; 150 to 10 would give about 0.27 and is held at 2; 50 to 75
    // gives 2 * 1.5 = 3. The order of the rows cannot be changed without new expected values.
    const struct {
        const char* what;
        int dy0, dy1;
        Texts expected;
    } steps[] = {
        { "spread at the most already", 50, 150, { "RingExportPrivateValue=5" } },
        { "closed a little", 150, 120, { "RingExportPrivateValue=4" } },
        { "closed far: stops at two", 150, 10, { "RingExportPrivateValue=2" } },
        { "and from there up again", 50, 75, { "RingExportPrivateValue=3" } },
    };
    // The first entry starts at five.
    set({ "RingExportPrivateValue=0" });
    open(ring_programming_Ring_Export_Configure::page);
    // No SetUp() and no new entry between the steps, unlike in the other tables, because the zoom
    // has to carry over.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        pinch(s.dy0, s.dy1);
        expect(s.expected, s.what);
    }
    // Entering again keeps the zoom the user left.
    open(ring_programming_Ring_Export_Configure::page);
    // A stored 0 became 5 on the first entry, while the 3 stays as it is: entering fills in the
    // starting zoom but does not overwrite one already chosen.
    expect({ "RingExportPrivateValue=3" }, "entered again");
}

TEST_F(RingPages, TheRingMenusRowsAndKeys)
{
    Engine::Page* rings = &Menu_Rings::page;
    // This local name hides the fixture's manager() function, so the GUI manager cannot be called
    // by that name inside this test.
    Engine::Page* manager = &Menu_Ring_Manager::page;
    // The steps down give the rows. In the rings menu they are auto detection, safe mode,
    // deselect, ring selection, create and manage; in the ring manager edit, design, flash, read
    // and clear. CustomRingAction tells the next page what the chosen ring is for: 1 to select, 3
    // to edit, 4 to design, 5 to flash. With a ring already loaded, edit and design go straight to
    // their pages. The flash row is passed over unless an export is possible, so the same two
    // steps down then still act on design.
    const PageCase cases[] = {
        { "entry resets the runs", rings,
          { "CustomRingExportSelected=1", "RingProgrammingEditingActive=1", "CustomRingImportStart=1", "EditVariable_Local=5" }, {},
          { "CustomRingExportSelected=false", "RingProgrammingActive=false", "RingProgrammingEditingActive=false",
            "CustomRingImportStart=false", "EditVariable_Local=0", "FileBrowserType=2", "JoystickControlsGui=true" } },
        { "auto detection toggles", rings, {}, { Event_JoystickRight }, { "PreMarkedRingAutoDet=false" } },
        { "safe mode toggles", rings, { "PreMarkedRingSafeMode=0" }, { Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "PreMarkedRingSafeMode=true", "PreMarkedRingAutoDet=true" } },
        { "deselect", rings, {}, { Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "PreMarkedRingAutoDet=false", "PreMarkedRingNone=true" } },
        { "ring selection: the favourites", rings, {}, { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "page=Menu_Custom_Rings", "CustomRingAction=1" } },
        { "ring selection: no favourites", rings, { "FileBrowserFavouriteListSize=0" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "page=home_lens_File_Browser_Select", "CustomRingAction=1" } },
        { "ring selection: favourites off", rings, { "CustomRingFavouriteActive=0" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight }, { "page=home_lens_File_Browser_Select" } },
        { "create: the wizard", rings, {},
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "page=ring_programming_Ring_Programming_Axis", "RingProgrammingActive=true", "RingProgrammingCurrentStep=0" } },
        { "manage", rings, {}, { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickDown,
                                 Event_SelectCurrentEvent },
          { "page=Menu_Ring_Manager" } },
        { "browser", rings, { "CustomRingAction=0" }, { tapAt(120, 375) },
          { "page=home_lens_File_Browser_Select", "CustomRingAction=1" } },
        { "back is the home screen", rings, {}, { Event_ButtonSoftUser2Pressed }, { "page=Home_QXW" } },
        { "edit without a ring: the browser", manager, {}, { Event_JoystickRight },
          { "page=home_lens_File_Browser_Select", "CustomRingAction=3" } },
        { "edit the loaded ring", manager, { "CustomRingActive=1" }, { Event_JoystickRight },
          { "page=ring_programming_Ring_Programming_Knob_Direction", "RingProgrammingEditingActive=true",
            "RingProgrammingActive=true", "CustomRingAction=0" } },
        { "design without a ring: the browser", manager, {}, { Event_JoystickDown, Event_JoystickRight },
          { "page=home_lens_File_Browser_Select", "CustomRingAction=4" } },
        { "design the loaded ring", manager, { "CustomRingActive=1" }, { Event_JoystickDown, Event_JoystickRight },
          { "page=ring_programming_Ring_Export_Configure", "SvgExportActive=true" } },
        { "the flash row is passed over without a programmable ring", manager, {},
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "page=home_lens_File_Browser_Select", "CustomRingAction=4", "CustomRingExportSelected=false" } },
        { "flash", manager, { "RingProgrammingExportPossible=1" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "page=Menu_Custom_Rings", "CustomRingExportSelected=true", "CustomRingAction=5" } },
        { "read the ring: its name", manager, { "RingProgrammingExportPossible=1", "RingProgrammingImportPossible=1", "FileAlreadyExists=1" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight },
          { "CustomRingImportStart=true", "EditVariable_Local=93", "FileAlreadyExists=false" } },
        { "read the ring: its file name, then the store", manager,
          { "RingProgrammingExportPossible=1", "RingProgrammingImportPossible=1" },
          { Event_JoystickDown, Event_JoystickDown, Event_JoystickDown, Event_JoystickRight, Event_EditConfirmed,
            Event_EditConfirmed },
          { "EditVariable_Local=94", "RingFileAcceptSaveFileName=true" } },
        { "back is the rings menu", manager, {}, { Event_JoystickLeft }, { "page=Menu_Rings" } },
        { "clear asks first", manager, { "RingProgrammingImportPossible=1" }, Events(4, Event_JoystickDown) + Event_JoystickRight,
          { "MessageShow=17", "CustomRingClear=false" } },
        { "clear: yes erases the ring", manager, { "RingProgrammingImportPossible=1" },
          Events(4, Event_JoystickDown) + Event_JoystickRight + Event_EditConfirmed, { "CustomRingClear=true" } },
        { "clear: no keeps it", manager, { "RingProgrammingImportPossible=1" },
          Events(4, Event_JoystickDown) + Event_JoystickRight + Event_EditCanceled, { "CustomRingClear=false" } },
        { "a confirmation on another row erases nothing", manager, { "RingProgrammingImportPossible=1" },
          { Event_JoystickDown, Event_EditConfirmed }, { "CustomRingClear=false", "MessageShow=0" } },
        { "browser ends the export mode", manager, { "CustomRingAction=5" }, { Event_ButtonSoftLMPressed },
          { "page=home_lens_File_Browser_Select", "CustomRingExportSelected=false", "CustomRingAction=5" } },
    };
    // Written out instead of using run(), because the first row has to be selected between opening
    // the page and the first key.
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        open(*c.page, c.preset);
        // The menus remember their row between visits, and the steps down in the table are counted
        // from row 0. Without this the result of a case would depend on the one before it.
        selectRow(0, c.page == rings ? Menu_Rings::list : Menu_Ring_Manager::list);
        press(c.keys);
        expect(c.expected, c.what);
    }
}

// The fixed title and the ring's name are two labels that share the place, so each check looks at
// both: exactly one of them may be visible. The name is set while the page is open, which tests
// the change and not just the entry.
TEST_F(RingPages, TheRingManagersTitleIsTheRingInUse)
{
    using namespace Menu_Ring_Manager;
    open(page);
    EXPECT_TRUE(titleLabel.isVisibleInTree());
    EXPECT_FALSE(nameTitle.isVisibleInTree());
    set({ "PreMarkedRingString=Studio" });
    EXPECT_FALSE(titleLabel.isVisibleInTree());
    EXPECT_TRUE(nameTitle.isVisibleInTree());
}

// Both pages serve two modes, chosen by CustomRingExportSelected: using a ring or flashing it.
// Flashing also needs RingProgrammingExportPossible; without it the key raises no request at all.
TEST_F(RingPages, TheCustomRingPagesUseFlashAndEdit)
{
    Engine::Page* favourites = &Menu_Custom_Rings::page;
    Engine::Page* file = &Menu_Custom_Ring_File::page;
    // On the favourites page, moving the highlight leaves FileBrowserFavouriteHighlightIndex
    // alone, and the index is written when the ring is used: one step down and the key give 1. The
    // two pages flash differently. The favourites page sets action 5 and raises both start flags,
    // whereas the file page raises RingFileUploadStart alone and leaves the auto detection on.
    // Editing is refused in export mode and for a file that is not internal, the latter with a
    // message.
    const PageCase cases[] = {
        { "entry shows the highlighted favourite", favourites, { "FileBrowserFavouriteHighlightIndex=2" }, {},
          { "FileBrowserFavouriteHighlightIndex=2", "FileBrowserType=2", "FileBrowserHighlightIndex=0" } },
        { "use the selected favourite", favourites, { "FileBrowserFavouriteHighlightIndex=0" },
          { Event_JoystickDown, Event_ButtonSoftLRPressed },
          { "FileBrowserFavouriteHighlightIndex=1", "FileBrowserGuiFunction=1", "CustomRingAction=2", "CustomRingActionStart=true",
            "RingFileUploadStart=false" } },
        { "moving writes no index", favourites, { "FileBrowserFavouriteHighlightIndex=0" }, { Event_JoystickDown },
          { "FileBrowserFavouriteHighlightIndex=0" } },
        { "flash", favourites, { "CustomRingExportSelected=1", "RingProgrammingExportPossible=1" }, { Event_JoystickRight },
          { "CustomRingAction=5", "CustomRingActionStart=true", "RingFileUploadStart=true" } },
        { "no flash without a programmable ring", favourites, { "CustomRingExportSelected=1" }, { Event_ButtonSoftLRPressed },
          { "CustomRingActionStart=false", "RingFileUploadStart=false" } },
        { "browser", favourites, {}, { Event_ButtonSoftLMPressed }, { "page=home_lens_File_Browser_Select" } },
        { "use the file", file, {}, { Event_ButtonSoftLRPressed },
          { "CustomRingAction=2", "PreMarkedRingAutoDet=false", "CustomRingActionStart=true", "RingFileUploadStart=false" } },
        { "flash the file", file, { "CustomRingExportSelected=1", "RingProgrammingExportPossible=1" }, { Event_JoystickRight },
          { "RingFileUploadStart=true", "CustomRingAction=0", "CustomRingActionStart=false", "PreMarkedRingAutoDet=true" } },
        { "no edit in export mode", file, { "CustomRingExportSelected=1" }, { Event_ButtonSoftLMPressed, Event_ButtonSoftLRPressed },
          { "page=Menu_Custom_Ring_File", "RingFileUploadStart=false", "RingProgrammingEditingActive=false" } },
        { "edit an internal file", file, {}, { Event_ButtonSoftLMPressed },
          { "page=ring_programming_Ring_Programming_Knob_Direction", "RingProgrammingEditingActive=true", "CustomRingAction=3",
            "CustomRingActionStart=true", "ContainerTransferState=0" } },
        { "no edit from the stick", file, { "FileBrowserIsInternal=0" }, { Event_ButtonSoftLMPressed },
          { "page=Menu_Custom_Ring_File", "MessageShow=19", "CustomRingAction=0" } },
        { "swipe back", file, {}, { Engine::Event_SwipeRight }, { "page=Home_Lens" } },
    };
    // The common values are chosen to differ from what the pages should write: 5 for the highlight
    // index and 0 for the browser type against an expected 0 and 2, and a transfer state of 1
    // against 0. If they were equal, a page that wrote nothing would pass.
    for (const PageCase& c : cases)
        run(c, { "FileBrowserFavouriteHighlightIndex=0", "FileBrowserGuiFunction=0", "ContainerTransferState=1",
                 "FileBrowserHighlightIndex=5", "FileBrowserType=0" });
}

TEST_F(RingPages, OnlyASuccessfulRingActionLeavesForTheRingsMenu)
{
    Engine::Page* pages[] = { &Menu_Custom_Rings::page, &Menu_Custom_Ring_File::page };
    for (Engine::Page* page : pages) {
        SCOPED_TRACE(page->name());
        SetUp();
        open(*page);
        // SetUp() leaves the result at 0, so the list starts with 1 and ends with 0. That makes
        // each of the three assignments a real change, and the 2 that follows is one as well.
        for (const char* result : { "LastCommandResult=1", "LastCommandResult=3", "LastCommandResult=0" }) {
            set({ result });
            EXPECT_EQ(active(), page->name()) << result;
        }
        set({ "LastCommandResult=2" });
        EXPECT_EQ(active(), "Menu_Rings");
        // The step back from the rings menu leads to Menu_Root, neither to the ring page just
        // finished nor to the lens home page that open() had put below it.
        manager().goBack();
        cycles();
        EXPECT_EQ(active(), "Menu_Root");
    }
}

// "Use" (or "flash") pressed twice in quick succession: the ring program's success takes the page
// to the rings menu before the second press is handled, or just before it comes. That press was
// meant for the ring page: it does not switch the rings menu's remembered row (Safe Mode here);
// a press once the rings menu can have been seen does.
TEST_F(RingPages, ASecondUseDuringTheSuccessJumpActsOnNoPage)
{
    using namespace GuiEvents;
    constexpr uint32_t lowerRight = 0x105;   // the physical key, pairing press and release
    struct Case {
        Engine::Page* page;
        bool exportMode;
        // For the zero and positive times the second press has to fall within the time the manager
        // ignores such keys, so these values have to stay below GuiManager::inputSettleMs for the
        // case to mean anything.
        int laterMs;   // the second press after the success; negative: in the same frame
    };
    // Covers both ring pages in both modes, and both ways the press can meet the jump: still ahead
    // of the page change, or shortly after it.
    const Case cases[] = {
        { &Menu_Custom_Ring_File::page, false, 100 },
        { &Menu_Custom_Ring_File::page, true, -1 },
        { &Menu_Custom_Rings::page, false, 120 },
        { &Menu_Custom_Rings::page, true, 40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page->name()) + (c.exportMode ? " flash " : " use ") + std::to_string(c.laterMs));
        SetUp();
        set({ "PreMarkedRingSafeMode=1", "RingProgrammingExportPossible=1" });
        // The rings menu remembers its Safe Mode row.
        open(Menu_Rings::page);
        // Puts the remembered row on the one that would be switched. Safe mode starts at 1, so a
        // second press that got through would show as false.
        selectRow(1, Menu_Rings::list);
        open(*c.page, { std::string("CustomRingExportSelected=") + (c.exportMode ? "1" : "0") });
        // Gives the ring page time on the screen first, so that the first press is not itself one
        // that comes right after a page change.
        FakeClock::runFor(1000);
        manager().postInput(Event_ButtonSoftLRPressed, lowerRight, true);
        manager().postInput(Event_ButtonSoftLRReleased, lowerRight, false);
        cycles();
        // The variable depends on the mode, because the file page leaves CustomRingActionStart at
        // false when it flashes; RingFileUploadStart is the one raised by both pages there.
        expect({ c.exportMode ? "RingFileUploadStart=true" : "CustomRingActionStart=true" }, "the first press");
        // The negative case goes on to the second press without a cycle or a clock step of its own
        // in between. The other cases run one cycle after the success, and then let laterMs pass.
        if (c.laterMs < 0) {
            manager().postEvent(Event_LastCommandResultChanged);
            set({ "LastCommandResult=2" });
        } else {
            set({ "LastCommandResult=2" });
            cycles(1);
            FakeClock::runFor(c.laterMs);
        }
        manager().postInput(Event_ButtonSoftLRPressed, lowerRight, true);
        cycles(1);
        // The release is sent as well, one cycle after its press, since the second half of an
        // ignored press must not act on the menu either.
        manager().postInput(Event_ButtonSoftLRReleased, lowerRight, false);
        cycles();
        EXPECT_EQ(active(), "Menu_Rings");
        EXPECT_EQ(selected(Menu_Rings::list), 1);
        expect({ "PreMarkedRingSafeMode=true" }, "the second press acted on no page");
        // Once the menu has been on the screen, the key is its own again.
        FakeClock::runFor(int(Engine::GuiManager::inputSettleMs));
        manager().postInput(Event_ButtonSoftLRPressed, lowerRight, true);
        cycles();
        expect({ "PreMarkedRingSafeMode=false" }, "a press on the menu");
    }
}

TEST_F(RingPages, TheFavouritesShowTheFileNamesOfTheirRows)
{
    using namespace Menu_Custom_Rings;
    // The ring program writes the folder and its display text, as for the other favourite pages:
    // the title is the display text with the star, a long one keeping its end.
    struct Case {
        // The folder path and its display text are two variables written side by side; the title
        // is made from the second one.
        const char* folder;
        const char* display;
        const char* title;
        bool tooWide;
    };
    const Case cases[] = {
        { "/home/root/RINGS/Prime", "Internal/Prime", "Internal/Prime ★", false },
        { "/home/root/RINGS/Studio A/Long focus primes", "Internal/Studio A/Long focus primes",
          "Internal/Studio A/Long focus primes ★", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        SetUp();
        open(page, { std::string("CustomRingFavouriteFolder=") + c.folder,
                     std::string("CustomRingFavouriteFolderDisplay=") + c.display });
        // The label keeps the whole title even when it is too wide. The cut concerns only how the
        // text is placed, which is why the position of its end is measured separately below.
        EXPECT_STREQ(titleLabel.text(), c.title);
        // The text's end, the star, stands inside the bar; cut, it ends at the bar's right end.
        EXPECT_LE(titleLabel.textEndXLocal(), titleLabel.width());
        // The upper bound above would also hold for a text that ends far too early. For a title
        // that is cut, the end must therefore lie within the last 20 units of the bar.
        if (c.tooWide) {
            EXPECT_GE(titleLabel.textEndXLocal(), titleLabel.width() - 20);
        }
    }
    // The shown name is the part after the last slash and before the last dot. So a.b.rng gives
    // a.b and .hidden.rng gives .hidden, while noext, which has no dot, and .rng, which has
    // nothing before it, give an empty name.
    open(page, { "FileBrowserFavouriteListSize=5", "FileBrowserFavouriteList.count=5",
                 "FileBrowserFavouriteList[0][0]=/home/root/RINGS/Demo.rng", "FileBrowserFavouriteList[0][1]=a.b.rng",
                 "FileBrowserFavouriteList[0][2]=noext", "FileBrowserFavouriteList[0][3]=/home/root/RINGS/.hidden.rng",
                 "FileBrowserFavouriteList[0][4]=/home/root/RINGS/.rng" });
    // The list has a fixed number of rows, whatever the number of favourites, and those beyond the
    // list size are hidden. This stops the test before the rows are read if that number has
    // changed.
    ASSERT_EQ(list.rowCount(), 100);
    const char* names[] = { "Demo", "a.b", "", ".hidden", "" };
    for (int row = 0; row < 5; ++row) {
        // The cast is not checked at run time: it relies on the name label being the first child
        // of a row. If the row's layout changes, this index has to follow.
        auto* name = static_cast<Engine::Label*>(list.row(row)->child(0));
        EXPECT_STREQ(name->text(), names[row]) << row;
    }
    // Five favourites fill rows 0 to 4, so these two lines look at both sides of the limit. Row 4
    // is visible although its name is empty, as the count decides and not the text.
    EXPECT_TRUE(list.row(4)->isVisibleInTree());
    EXPECT_FALSE(list.row(5)->isVisibleInTree());
}

TEST_F(RingPages, TheExportPreviewFollowsTheSettingsOfItsMarkKind)
{
    using namespace ring_programming_Ring_Export_Configure;
    // Pointers to members let one table cover different settings and different measures: setting
    // selects the value to write, get the measure of the widget to compare.
    struct Case {
        uint32_t event;
        float gen::MemPersistent::*setting;
        float value;
        Engine::Widget* widget;
        int16_t (Engine::Widget::*get)() const;
        int16_t expected;
    };
    // Lengths and the x position come out at 1.4 times the setting: 50 gives 70, 40 gives 56 and
    // 25 gives 35. The last row changes a minor setting and looks at a major widget, which must
    // still have the 70 from the first row, so that row depends on the ones before it.
    const Case cases[] = {
        { gen::VarSvgExportMajorLineLengthChanged, &gen::MemPersistent::SvgExportMajorLineLength, 50, &majorPreviewMajor,
          &Engine::Widget::width, 70 },
        { gen::VarSvgExportMajorLineLengthChanged, &gen::MemPersistent::SvgExportMajorLineLength, 50, &majorPreviewCrowded,
          &Engine::Widget::width, 70 },
        { gen::VarSvgExportMajorLineThicknessChanged, &gen::MemPersistent::SvgExportMajorLineThickness, 0.5f, &majorPreviewMajor,
          &Engine::Widget::height, 3 },
        { gen::VarSvgExportMajorValuePosXChanged, &gen::MemPersistent::SvgExportMajorValuePosX, 40, &majorPreviewLabel,
          &Engine::Widget::width, 56 },
        { gen::VarSvgExportMajorValuePosXChanged, &gen::MemPersistent::SvgExportMajorValuePosX, 40, &majorPreviewLabel2,
          &Engine::Widget::x, 56 },
        { gen::VarSvgExportMajorValuePosYChanged, &gen::MemPersistent::SvgExportMajorValuePosY, 100, &majorPreviewLabel,
          &Engine::Widget::y, 0 },
        { gen::VarSvgExportMinorLineLengthChanged, &gen::MemPersistent::SvgExportMinorLineLength, 25, &minorPreviewMajor,
          &Engine::Widget::width, 35 },
        { gen::VarSvgExportMinorLineLengthChanged, &gen::MemPersistent::SvgExportMinorLineLength, 25, &majorPreviewMajor,
          &Engine::Widget::width, 70 },
    };
    // Declared outside the loop, so the settings add up over the cases as they do in use. The
    // braces start the values at zero.
    gen::MemPersistent persistent {};
    for (const Case& c : cases) {
        // Written before the call, because the event id tells only which setting has changed and
        // the new value is read from persistent.
        persistent.*c.setting = c.value;
        moveExportPreview(c.event, persistent, exportPreviewMajorMarks(), exportPreviewMinorMarks());
        EXPECT_EQ((c.widget->*c.get)(), c.expected) << c.event << " " << c.value;
    }
}

} // namespace
