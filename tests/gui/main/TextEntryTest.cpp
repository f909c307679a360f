// The text entry overlay as a user meets it, on the engine's clock: opened as the shell opens it
// (code, then the public show event), keys typed by taps at their screen places and by the
// joystick, the cursor zones, the three typing modes, and the ends: set, cancel and skip with the
// variables and events each leaves behind.

#include "EventRecorder.h"
#include "GuiVariableText.h"
#include "ModelFixture.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Events.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/KeyPad.h"
#include "widget-engine/StringEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using GuiVariables::Var;
namespace ov = global_Overlay;

// The nine editors in their order, each with the code that shows it.
struct Target {
    // Schema value written to EditVariable_Local. It picks the target, and it is a number of its
    // own, not an index into this table.
    int code;
    Engine::StringEdit* editor;
    // The variable the editor opens with and commits to. Some editors write it at each key and
    // others only on set, so a test that reads it before the end must know which kind it has.
    Var variable;
    int longest;
};
// One row for each editor, not for each code: 71 opens the file browser editor too, but only 70
// stands here. Loops over this table therefore visit every editor once, and tests that care about
// 71 name it themselves.
const Target targets[] = {
    { 32, &ov::EditOverlayBrandEdit, Var::LensProgrammingBrandTemp_Local, 19 },
    { 33, &ov::EditOverlayTypeEdit, Var::LensProgrammingType, 19 },
    { 44, &ov::EditOverlayUserSetupEdit, Var::UserSetupSave, 17 },
    { 63, &ov::EditOverlayLensFileEdit, Var::LensFileSave, 28 },
    { 70, &ov::EditOverlayFileBrowserEdit, Var::FileBrowserOperationArgument, 39 },
    { 34, &ov::EditOverlaySerialEdit, Var::LensProgrammingSerialNumber, 31 },
    { 90, &ov::EditOverlayUserButtonEdit, Var::UserButtonRename_Temp, 6 },
    { 93, &ov::EditOverlayRingNameEdit, Var::RingProgrammingRingName, 5 },
    { 94, &ov::EditOverlayRingFileEdit, Var::RingProgrammingFileName, 19 },
};

// Each test starts with the overlay closed, the target variables empty, the Debug page active and
// no recorded events. The helpers drive the GUI only through variables, events and touches, and
// run the cycles and the frame that a following check or tap relies on.
class TextEntry : public ModelFixture {
protected:
    // Adds the recorder behind the shell's own containers, so the overlay behaves as in the
    // program while its closing events are noted down.
    static void SetUpTestSuite()
    {
        ModelFixture::SetUpTestSuite();
        // The pointer is static, so a second run of the suite in one process keeps the first
        // recorder instead of making another.
        if (!posted)
            posted = new EventRecorder { GuiEvents::Event_EditConfirmed, GuiEvents::Event_EditCanceled,
                                        GuiEvents::Event_FileBrowserMakeDirectory, GuiEvents::Event_FileBrowserRename };
        // The shell's behaviours answer the show event; the recorder sees what the overlay posts.
        static std::vector<Engine::BehaviorContainer*> containers(behaviorContainers,
                                                                  behaviorContainers + behaviorContainerCount);
        // The vector is static as well and keeps the recorder from an earlier run. The size tells
        // whether it is already in, so it is never added twice.
        if (containers.size() == behaviorContainerCount)
            containers.push_back(&posted->container);
        // The manager gets a bare pointer and a count. It is taken after the push, which may move
        // the elements, and the vector is static so that the array outlives this function.
        manager().setBehaviorContainers(containers.data(), unsigned(containers.size()));
    }
    void SetUp() override
    {
        ModelFixture::SetUp();
        // Every flag that hides the overlay or blocks its keys is put to a known value, because a
        // test that failed halfway may have left one set.
        for (const char* a : { "EditOverlayIsVisible_Local=0", "EditOverlayIntegerIsVisible_Local=0",
                               "EditOverlayFloatIsVisible_Local=0", "EditErrorIsVisible_Local=0",
                               "PowerHoldIsVisible_Local=0", "PopupSymbolIsVisible_Local=0", "GuiDesignIsNightStyle=1",
                               "Language=0", "LensProgrammingSerialNumberValid=1", "LensProgrammingSerialNumberSetRandom=0",
                               "UserButtonListIndex=4", "EditValueInteger_Local=0" })
            set(a);
        // Emptied before the first opening, since an editor starts from its variable's text and
        // leftovers would shift cursor positions and lengths.
        for (const Target& t : targets)
            setText(t.variable, "");
        manager().setActivePage(&Debug::page);
        cycles();
        // Drops whatever the setup itself caused to be recorded. Taking empties the recorder, so a
        // later take holds only what came after this point.
        posted->take();
    }
    void TearDown() override
    {
        set("EditOverlayIsVisible_Local=0");
        // The close has to run through the cycles before the base fixture tears down, or the next
        // test could start with the overlay still reacting.
        cycles();
        ModelFixture::TearDown();
    }

    // Refresh cycles and a drawn frame: the pads lay their keys out as they draw them.
    static void frames()
    {
        cycles();
        frame();
    }
    // Returns only after the event has been handled and its result drawn, so callers can check
    // state or tap keys straight away.
    static void post(uint32_t id)
    {
        manager().postEvent(id);
        frames();
    }
    static void open(int code)
    {
        // By the code's schema value: the GUI's entries skip a value without a text.
        setGuiEnumBySchemaValue("EditVariable_Local=" + std::to_string(code));
        // The code must be in place before this event, because the overlay chooses its editor,
        // title and pad from the variable as it opens.
        post(GuiEvents::Event_EditOverlayShow);
    }
    // A press and release at one place, or, with moveBy not zero, a press dragged sideways by that
    // many pixels and released there. The second form checks that a drag is not taken for a tap.
    static void tap(std::pair<int, int> at, int moveBy = 0)
    {
        touch(Engine::TouchPoint::Touch, at.first, at.second);
        if (moveBy) {
            touch(Engine::TouchPoint::Move, at.first + moveBy, at.second);
            touch(Engine::TouchPoint::Release, at.first + moveBy, at.second);
        } else {
            touch(Engine::TouchPoint::Release, at.first, at.second);
        }
        frames();
    }
    // The middle of a key on the screen, found by the pad's own hit-testing of its drawn keys.
    static std::pair<int, int> keyAt(Engine::KeyPad& pad, int index)
    {
        // Hit-testing moves the pad's cursor to the key it finds. The cursor is also the key that
        // a tap elsewhere or a joystick press types, so it is put back after the search.
        const int saved = pad.cursor();
        long sx = 0, sy = 0, n = 0;
        // Samples every second pixel of the whole screen and averages the hits. For hits at x 10,
        // 12 and 14 the sum is 36 over 3, which gives 12, the middle of the key.
        for (int y = 0; y < PageRender::height; y += 2)
            for (int x = 0; x < PageRender::width; x += 2)
                if (pad.selectAt(x, y) && pad.cursor() == index)
                    sx += x, sy += y, ++n;
        pad.setCursor(saved);
        // An EXPECT does not leave the function, so the division below still runs when no key was
        // hit. The divisor then falls back to 1 and the result is 0, 0.
        EXPECT_GT(n, 0) << "no key " << index << " on " << pad.name();
        return { int(sx / (n ? n : 1)), int(sy / (n ? n : 1)) };
    }
    // Types by tapping each key of a pad whose code is in the text.
    static void type(Engine::KeyPad& pad, const std::string& text, int keys = 34)
    {
        // Finds each key by trying the pad's cursor on one index after another and reading the
        // character there. The first match wins. The cursor ends on the last key typed, which
        // later steps in some tests build on.
        for (char c : text) {
            int index = -1;
            // The count must fit the pad: the letter and symbol pads are searched over 34 keys,
            // while callers pass 15 for the digit pad.
            for (int i = 0; i < keys && index < 0; ++i) {
                pad.setCursor(i);
                if (pad.currentCharacter() == c)
                    index = i;
            }
            // A fatal failure returns from this helper only. The calling test goes on with the
            // text typed so far.
            ASSERT_GE(index, 0) << "no key " << c;
            tap(keyAt(pad, index));
        }
    }
    static void setText(Var v, const char* text) { Engine::setVariable(GuiVariables::variable<const char*>(v), text); }
    static std::string text(Var v) { return GuiVariables::variable<const char*>(v)->value(); }
    static int number(Var v) { return GuiVariables::variable<int>(v)->value(); }
    static bool flag(Var v) { return GuiVariables::variable<bool>(v)->value(); }
    // Reads the widget's own flag, not what is on the screen.
    static bool shown(const Engine::Widget& w) { return w.hasFlag(Engine::Object::Visible); }
    static bool disabled(const Engine::Widget& w) { return w.hasFlag(Engine::Object::Disabled); }

    // A spot on the overlay that belongs to no key, cursor zone or label. A tap here types the
    // pad's current key again.
    static constexpr std::pair<int, int> title { 120, 16 };
    // The two zones lie at the same height on either side of the screen. A tap on the left one
    // moves the cursor one character back, on the right one forward.
    static constexpr std::pair<int, int> leftZone { 30, 50 };
    static constexpr std::pair<int, int> rightZone { 210, 50 };
    static constexpr std::pair<int, int> setKey { 200, 375 };
    // Shared by all tests of the suite, so events not taken in one step show up in the next take.
    static inline EventRecorder* posted = nullptr;
};

TEST_F(TextEntry, EachTargetShowsItsEditorTitlePadAndMiddleKey)
{
    struct Case {
        int code;
        // Matters for code 90 only, where it decides the title: 4 gives 971, 8 gives 975, and both
        // 3 and 9 give 976.
        int buttonIndex;
        Engine::StringEdit* editor; // null: none
        Engine::TextId title;
        bool titleBar;
        bool digits;
    };
    // Codes 64 and 5 have no editor in the table, yet the keyboard still opens with title 1457 and
    // the upper case pad. They pin down what happens to a code without an editor.
    const Case cases[] = {
        { 32, 4, &ov::EditOverlayBrandEdit, 1457, false, false },
        { 33, 4, &ov::EditOverlayTypeEdit, 1457, false, false },
        { 34, 4, &ov::EditOverlaySerialEdit, 1364, true, true },
        { 44, 4, &ov::EditOverlayUserSetupEdit, 1457, false, false },
        { 63, 4, &ov::EditOverlayLensFileEdit, 1457, false, false },
        { 64, 4, nullptr, 1457, true, false },
        { 70, 4, &ov::EditOverlayFileBrowserEdit, 1237, true, false },
        { 71, 4, &ov::EditOverlayFileBrowserEdit, 1326, true, false },
        { 90, 4, &ov::EditOverlayUserButtonEdit, 971, true, false },
        { 90, 8, &ov::EditOverlayUserButtonEdit, 975, true, false },
        { 90, 3, &ov::EditOverlayUserButtonEdit, 976, true, false },
        { 90, 9, &ov::EditOverlayUserButtonEdit, 976, true, false },
        { 93, 4, &ov::EditOverlayRingNameEdit, 1335, true, false },
        { 94, 4, &ov::EditOverlayRingFileEdit, 1331, true, false },
        { 5, 4, nullptr, 1457, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", button " + std::to_string(c.buttonIndex));
        set("UserButtonListIndex=" + std::to_string(c.buttonIndex));
        open(c.code);
        // Fatal, because the checks below mean nothing if the overlay did not open.
        ASSERT_TRUE(shown(ov::EditOverlay));
        // Goes through all editors rather than looking at the expected one alone, so an editor
        // left visible from the case before is caught. For a null editor all of them must be
        // hidden.
        for (const Target& t : targets)
            EXPECT_EQ(shown(*t.editor), t.editor == c.editor) << t.editor->name();
        EXPECT_EQ(ov::EditOverlayTitle.textId(), c.title);
        EXPECT_EQ(shown(ov::EditOverlayTitleBar), c.titleBar);
        EXPECT_EQ(shown(ov::EditOverlayUpperKeyPad), !c.digits);
        EXPECT_EQ(shown(ov::EditOverlayDigitKeyPad), c.digits);
        EXPECT_FALSE(shown(ov::EditOverlaySymbolKeyPad));
        EXPECT_FALSE(shown(ov::EditOverlayLowerKeyPad));
        EXPECT_TRUE((c.digits ? ov::EditOverlayDigitKeyPad : ov::EditOverlayUpperKeyPad).hasFocus());
        // The value 1 stands for the symbol pad with other targets and for the digit pad with the
        // serial number, which is why both pads are checked above.
        EXPECT_EQ(number(Var::LensProgrammingTextType_Local), c.digits ? 1 : 0);
        EXPECT_EQ(shown(ov::EditOverlaySkip), c.digits) << "skip";
        EXPECT_EQ(shown(ov::EditOverlayLowerCaseSwitch), !c.digits) << "abc";
        EXPECT_FALSE(shown(ov::EditOverlayModeSwitch));
        EXPECT_EQ(shown(ov::EditOverlaySerialHint), c.code == 34);
        EXPECT_EQ(shown(ov::EditOverlayRingNameCount), c.code == 93);
        EXPECT_EQ(shown(ov::EditOverlayRingNamePreview), c.code == 93);
        EXPECT_TRUE(flag(Var::JoystickControlsGui));
        // Cancels, so that the next case opens from a closed overlay.
        post(GuiEvents::Event_ButtonSoftLLPressed);
        EXPECT_FALSE(flag(Var::EditOverlayIsVisible_Local));
    }
}

TEST_F(TextEntry, ATapTypesItsKeyATapElsewhereTypesItAgainAMovedTouchNothing)
{
    open(94);
    type(ov::EditOverlayUpperKeyPad, "QX");
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QX");
    EXPECT_EQ(text(Var::RingProgrammingFileName), "") << "this editor writes on set only";
    // The pad's current key is still X from the typing above, so QX becomes QXX.
    tap(title);
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QXX");
    // keyAt has put the cursor back, and the text must stay QXX: neither the key under the finger
    // nor the current key is typed.
    tap(keyAt(ov::EditOverlayUpperKeyPad, 2), 10);
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QXX") << "a touch moved 10 pixels is no tap";
    // Space, underscore (shown as a blank) and backspace.
    tap(keyAt(ov::EditOverlayUpperKeyPad, 31));
    tap(keyAt(ov::EditOverlayUpperKeyPad, 32));
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QXX _");
    tap(keyAt(ov::EditOverlayUpperKeyPad, 33));
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QXX ");
    // The joystick press types the current key.
    post(GuiEvents::Event_SelectCurrentEvent);
    // The current key is now backspace, the last one tapped, so the press removes the trailing
    // space instead of adding a character.
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "QXX");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(text(Var::RingProgrammingFileName), "QXX");
}

TEST_F(TextEntry, AFullEditorRefusesAKeyAndBackspaceAtTheStartChangesNothing)
{
    open(93);
    EXPECT_EQ(std::string(ov::EditOverlayRingNameCount.text()), "[0/5]");
    // Six keys into a limit of five. The sixth changes neither the text nor the count, and the
    // variable follows at each key without waiting for set.
    type(ov::EditOverlayUpperKeyPad, "ABCDEF");
    EXPECT_EQ(text(Var::RingProgrammingRingName), "ABCDE") << "written at each key, the sixth refused";
    EXPECT_EQ(number(Var::EditValueInteger_Local), 5);
    EXPECT_EQ(std::string(ov::EditOverlayRingNameCount.text()), "[5/5]");
    EXPECT_EQ(std::string(ov::EditOverlayRingNamePreview.text()), "A: ABCDE");
    tap(keyAt(ov::EditOverlayUpperKeyPad, 33));
    EXPECT_EQ(std::string(ov::EditOverlayRingNameCount.text()), "[4/5]");
    post(GuiEvents::Event_ButtonSoftLRPressed);

    setText(Var::UserButtonRename_Temp, "Old");
    open(90);
    // The variable holds Old, but this target does not take it over as its opening text.
    EXPECT_EQ(std::string(ov::EditOverlayUserButtonEdit.text()), "") << "a button name starts empty";
    type(ov::EditOverlayUpperKeyPad, "ABCDEFG");
    EXPECT_EQ(std::string(ov::EditOverlayUserButtonEdit.text()), "ABCDEF");
    // Eight taps for six characters: two more than needed, so that the stop at the start is tried
    // as well.
    for (int i = 0; i < 8; ++i)
        tap(leftZone);
    EXPECT_EQ(ov::EditOverlayUserButtonEdit.cursor(), 0);
    // With the cursor at 0 there is nothing before it to delete, and the character after it must
    // not go instead.
    tap(keyAt(ov::EditOverlayUpperKeyPad, 33));
    EXPECT_EQ(std::string(ov::EditOverlayUserButtonEdit.text()), "ABCDEF");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(text(Var::UserButtonRename_Temp), "ABCDEF");
}

// The ring name's preview keeps inside its box however wide the name: a text over the box's line
// is read neither as the text nor as the box.
TEST_F(TextEntry, TheRingNamePreviewKeepsInsideItsBox)
{
    constexpr uint32_t previewColour = 0xffdedede;
    // The box's rows on the screen and the columns right of its line.
    constexpr int top = 34 + 6, bottom = top + 18, rightOfBox = 41;
    // From a narrow name to five of the widest letters, which is where an overflow to the right
    // would show.
    for (const char* name : { "0.5", "0.5I", "ABCDE", "WWWWW" }) {
        SCOPED_TRACE(name);
        setText(Var::RingProgrammingRingName, name);
        open(93);
        EXPECT_EQ(std::string(ov::EditOverlayRingNamePreview.text()), std::string("A: ") + name);
        int outside = 0;
        // Counts pixels of exactly the preview's colour in rows 40 to 57 and columns 41 to 119.
        // Opening has already drawn a frame, so the buffer shows the current name.
        for (int y = top; y < bottom; ++y)
            for (int x = rightOfBox; x < 120; ++x)
                outside += pixels[size_t(y) * PageRender::width + size_t(x)] == previewColour;
        EXPECT_EQ(outside, 0);
        post(GuiEvents::Event_ButtonSoftLLPressed);
    }
}

TEST_F(TextEntry, TheCursorZonesMoveOnePlaceAndStopAtTheEnds)
{
    for (const Target& t : targets) {
        SCOPED_TRACE(t.editor->name());
        setText(t.variable, "abc");
        open(t.code);
        // A button name opens empty and ignores the abc set above, so three letters are typed to
        // start every editor from cursor 3.
        if (t.code == 90)
            type(ov::EditOverlayUpperKeyPad, "ABC");
        EXPECT_EQ(t.editor->cursor(), 3);
        tap(rightZone);
        EXPECT_EQ(t.editor->cursor(), 3) << "no wrap at the end";
        tap(leftZone);
        EXPECT_EQ(t.editor->cursor(), 2);
        // The cursor stands at 2, so the third tap is one too many and must leave it at 0.
        for (int i = 0; i < 3; ++i)
            tap(leftZone);
        EXPECT_EQ(t.editor->cursor(), 0);
        tap(rightZone);
        EXPECT_EQ(t.editor->cursor(), 1);
        // A key goes in at the cursor.
        ov::EditOverlayUpperKeyPad.setCursor(0);
        // Both pads are set to their first key, because the press goes to the one that is shown
        // and this loop covers letter and digit targets alike.
        ov::EditOverlayDigitKeyPad.setCursor(0);
        post(GuiEvents::Event_SelectCurrentEvent);
        // One character more than the three before. It went in at place 1, so the cursor now
        // stands at 2.
        EXPECT_EQ(std::string(t.editor->text()).size(), 4u);
        EXPECT_EQ(t.editor->cursor(), 2);
        post(GuiEvents::Event_ButtonSoftLLPressed);
        // Cancel brings back abc, except for the button name, whose opening text was empty.
        EXPECT_EQ(text(t.variable), t.code == 90 ? "" : "abc");
    }
}

TEST_F(TextEntry, TheJoystickKeepsToTheLinesOfThePad)
{
    open(63);
    Engine::KeyPad& pad = ov::EditOverlayUpperKeyPad;
    struct Case {
        char from;
        uint32_t move;
        char to;
    };
    // Moves stop at the ends of a line and at the top and bottom, without wrapping: E stays on the
    // right and F on the left. In the lower lines down and up are not mirror images: Y goes down
    // to backspace (8), but backspace goes up to X.
    const Case cases[] = {
        { 'E', GuiEvents::Event_JoystickRight, 'E' }, { 'Y', GuiEvents::Event_JoystickDown, 8 },
        { 'B', GuiEvents::Event_JoystickDown, 'G' },  { 'C', GuiEvents::Event_JoystickUp, 'C' },
        { 'F', GuiEvents::Event_JoystickLeft, 'F' },  { 'G', GuiEvents::Event_JoystickLeft, 'F' },
        { 'Z', GuiEvents::Event_JoystickDown, 'Z' },  { 8, GuiEvents::Event_JoystickUp, 'X' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("from ") + c.from);
        // Leaves the pad's cursor on the starting key, from which the posted move then sets off.
        for (int i = 0; i < 34; ++i) {
            pad.setCursor(i);
            if (pad.currentCharacter() == c.from)
                break;
        }
        post(c.move);
        EXPECT_EQ(pad.currentCharacter(), c.to);
    }
    // A pad keeps its key when the keyboard closes and opens again; only the shown pad moves.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    // Noted before the next opening, to show later that moving on the visible pad leaves the
    // hidden one alone.
    const int lowerKey = ov::EditOverlayLowerKeyPad.cursor();
    open(33);
    // X is where the last case above ended, so the order of the cases matters here.
    EXPECT_EQ(pad.currentCharacter(), 'X');
    post(GuiEvents::Event_JoystickLeft);
    EXPECT_EQ(pad.currentCharacter(), 'W');
    EXPECT_EQ(ov::EditOverlayLowerKeyPad.cursor(), lowerKey);
    post(GuiEvents::Event_SelectCurrentEvent);
    EXPECT_EQ(std::string(ov::EditOverlayTypeEdit.text()), "W");
}

TEST_F(TextEntry, TheMiddleKeyCyclesTheModesUnlessGated)
{
    open(63);
    struct Step {
        int mode;
        Engine::KeyPad* pad;
        const Engine::Widget* middle;
        Engine::TextId middleText;
    };
    // The order is the cycle itself, 0 to 2 to 1 and back to 0. Each step starts from the mode the
    // step before left, so rows can't be moved around.
    const Step steps[] = {
        { 2, &ov::EditOverlayLowerKeyPad, &ov::EditOverlayModeSwitch, 1398 },
        { 1, &ov::EditOverlaySymbolKeyPad, &ov::EditOverlayModeSwitch, 941 },
        { 0, &ov::EditOverlayUpperKeyPad, &ov::EditOverlayLowerCaseSwitch, 941 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("to mode " + std::to_string(s.mode));
        post(GuiEvents::Event_ButtonSoftLMPressed);
        EXPECT_EQ(number(Var::LensProgrammingTextType_Local), s.mode);
        EXPECT_TRUE(shown(*s.pad));
        EXPECT_TRUE(s.pad->hasFocus());
        EXPECT_TRUE(shown(*s.middle));
        EXPECT_EQ(shown(ov::EditOverlayModeSwitch), s.mode != 0);
        EXPECT_EQ(shown(ov::EditOverlayLowerCaseSwitch), s.mode == 0);
        EXPECT_FALSE(shown(ov::EditOverlaySkip));
        // In mode 0 the other label takes this place, so only modes 2 and 1 have a text to
        // compare.
        if (s.middle == &ov::EditOverlayModeSwitch) {
            EXPECT_EQ(ov::EditOverlayModeSwitch.textId(), s.middleText);
        }
    }
    // Each mode types from its own pad: lower case, then the symbols.
    post(GuiEvents::Event_ButtonSoftLMPressed);
    // The steps above ended in mode 0, and the one press since then leads to lower case.
    type(ov::EditOverlayLowerKeyPad, "q");
    tap({ 120, 375 });
    EXPECT_EQ(number(Var::LensProgrammingTextType_Local), 1) << "a tap on the middle label switches as the key does";
    type(ov::EditOverlaySymbolKeyPad, "{.");
    // The text typed on one pad survives the switch to the next, since all pads feed the same
    // editor.
    EXPECT_EQ(std::string(ov::EditOverlayLensFileEdit.text()), "q{.");

    // Either flag alone must block the key. The mode is 1 from the tap above and has to stay 1.
    for (const char* gate : { "PowerHoldIsVisible_Local", "PopupSymbolIsVisible_Local" }) {
        SCOPED_TRACE(gate);
        set(std::string(gate) + "=1");
        post(GuiEvents::Event_ButtonSoftLMPressed);
        EXPECT_EQ(number(Var::LensProgrammingTextType_Local), 1);
        set(std::string(gate) + "=0");
        cycles();
    }

    // The serial number has the digit pad alone: the middle key skips.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    open(34);
    // The digit pad has a space too, and the serial number's variable follows at each key.
    type(ov::EditOverlayDigitKeyPad, "4 0", 15);
    EXPECT_EQ(text(Var::LensProgrammingSerialNumber), "4 0");
    post(GuiEvents::Event_ButtonSoftLMPressed);
    // Unchanged by the press: here the middle key ends the entry instead of switching the mode.
    EXPECT_EQ(number(Var::LensProgrammingTextType_Local), 1);
    EXPECT_FALSE(flag(Var::EditOverlayIsVisible_Local));
}

TEST_F(TextEntry, SetCommitsAndTellsTheOpenerWhichEnd)
{
    struct Case {
        int code;
        const char* event;
    };
    const Case cases[] = { { 63, "Event_EditConfirmed" },
                           { 70, "Event_FileBrowserMakeDirectory" },
                           { 71, "Event_FileBrowserRename" },
                           { 44, "Event_EditConfirmed" },
                           { 5, "Event_EditConfirmed" } };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        // Codes 70 and 71 share a variable, and without this the AB committed for 70 would be the
        // opening text for 71, leaving set enabled from the start.
        setText(Var::LensFileSave, "");
        setText(Var::FileBrowserOperationArgument, "");
        setText(Var::UserSetupSave, "");
        open(c.code);
        const bool fileBrowser = c.code == 70 || c.code == 71;
        // A folder, and a user setup, need a name.
        const bool named = fileBrowser || c.code == 44;
        EXPECT_EQ(disabled(ov::EditOverlaySet), named) << "an empty name holds set back";
        if (named) {
            // Both ways to set are tried, the key and the tap on its label. Neither may close the
            // overlay, post an event or type the current key, as a tap on an empty spot would.
            post(GuiEvents::Event_ButtonSoftLRPressed);
            tap(setKey);
            EXPECT_TRUE(flag(Var::EditOverlayIsVisible_Local));
            EXPECT_TRUE(posted->take().empty());
            EXPECT_EQ(text(Var::FileBrowserOperationArgument), "") << "a tap on the grey key types nothing";
            EXPECT_EQ(text(Var::UserSetupSave), "");
        }
        type(ov::EditOverlayUpperKeyPad, "AB");
        EXPECT_FALSE(disabled(ov::EditOverlaySet));
        tap(setKey);
        EXPECT_FALSE(flag(Var::EditOverlayIsVisible_Local));
        // Compared as a whole list, so a second event fails the test just as a wrong one does.
        EXPECT_EQ(posted->take(), std::vector<std::string> { c.event });
        if (c.code == 63) {
            EXPECT_EQ(text(Var::LensFileSave), "AB");
        }
        if (fileBrowser) {
            EXPECT_EQ(text(Var::FileBrowserOperationArgument), "AB");
        }
        if (c.code == 44) {
            EXPECT_EQ(text(Var::UserSetupSave), "AB");
        }
    }
    // The proposed name typed away holds set back again.
    setText(Var::UserSetupSave, "A");
    open(44);
    EXPECT_FALSE(disabled(ov::EditOverlaySet));
    // Backspace is a key with code 8, so it is found by its character like any letter.
    type(ov::EditOverlayUpperKeyPad, "\b");
    EXPECT_TRUE(disabled(ov::EditOverlaySet));
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(flag(Var::EditOverlayIsVisible_Local));
    EXPECT_TRUE(posted->take().empty());

    // An invalid serial number holds set back; the digits are red.
    set("LensProgrammingSerialNumberValid=0");
    // Opened over the user setup entry, which is still up because its set was refused.
    open(34);
    EXPECT_EQ(ov::EditOverlaySerialEdit.foregroundColor(), 0xffff8080u);
    EXPECT_TRUE(disabled(ov::EditOverlaySet));
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(flag(Var::EditOverlayIsVisible_Local));
    set("LensProgrammingSerialNumberValid=1");
    EXPECT_EQ(ov::EditOverlaySerialEdit.foregroundColor(), 0xffffff80u);
    // The serial number is still empty here, and set goes through: for this target the valid flag
    // decides, not the length.
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(posted->take(), std::vector<std::string> { "Event_EditConfirmed" });

    // Neither set nor cancel while the power-off countdown shows.
    open(63);
    set("PowerHoldIsVisible_Local=1");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_TRUE(flag(Var::EditOverlayIsVisible_Local));
    EXPECT_TRUE(posted->take().empty());
    set("PowerHoldIsVisible_Local=0");
    // Works again as soon as the countdown is gone, and the refused presses have left nothing
    // behind: only one event is recorded.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(posted->take(), std::vector<std::string> { "Event_EditCanceled" });
}

TEST_F(TextEntry, CancelGivesTheOpeningTextBackAlsoWhereEachKeyWasWritten)
{
    for (const Target& t : targets) {
        SCOPED_TRACE(t.editor->name());
        setText(t.variable, "ab");
        open(t.code);
        // The digit pad has no letters, so the serial number gets a 7 where the others get a K.
        if (t.code == 34)
            type(ov::EditOverlayDigitKeyPad, "7", 15);
        else
            type(ov::EditOverlayUpperKeyPad, "K");
        // Typing goes on at the end of the opening text: ab becomes abK or ab7, while the button
        // name holds only the K.
        EXPECT_EQ(std::string(t.editor->text()), t.code == 90 ? "K" : t.code == 34 ? "ab7" : "abK");
        tap({ 30, 375 });
        // The check that matters for targets such as 34 and 93, whose variable already held the
        // typed key before the cancel.
        EXPECT_EQ(text(t.variable), t.code == 90 ? "" : "ab");
        EXPECT_EQ(posted->take(), std::vector<std::string> { "Event_EditCanceled" });
    }
}

TEST_F(TextEntry, SkipLeavesTheTypedDigitsAndAsksForARandomNumber)
{
    setText(Var::LensProgrammingSerialNumber, "");
    open(34);
    type(ov::EditOverlayDigitKeyPad, "123", 15);
    EXPECT_EQ(text(Var::LensProgrammingSerialNumber), "123");
    tap({ 120, 375 });
    EXPECT_FALSE(flag(Var::EditOverlayIsVisible_Local));
    // Setup cleared this flag, so only the skip can have raised it.
    EXPECT_TRUE(flag(Var::LensProgrammingSerialNumberSetRandom));
    EXPECT_EQ(text(Var::LensProgrammingSerialNumber), "123");
    // Skip ends the entry with the confirm event, so the opener has to look at the flag to tell it
    // from a set.
    EXPECT_EQ(posted->take(), std::vector<std::string> { "Event_EditConfirmed" });
}

TEST_F(TextEntry, EveryOpeningCountsTheRingNameWhichKeepsWholeCharacters)
{
    setText(Var::RingProgrammingRingName, "XY");
    set("EditValueInteger_Local=0");
    open(63);
    // XY has two bytes, and the count is refreshed although the lens file editor is the one that
    // opened.
    EXPECT_EQ(number(Var::EditValueInteger_Local), 2) << "any target resets the ring-name editor";
    post(GuiEvents::Event_ButtonSoftLLPressed);

    // A character of two bytes is stepped over and deleted whole, and counts as its bytes.
    setText(Var::RingProgrammingRingName, "A\xc3\xa9Z");
    open(93);
    // One byte for A, two for the accented letter and one for Z.
    EXPECT_EQ(number(Var::EditValueInteger_Local), 4);
    tap(leftZone);
    tap(leftZone);
    // From 4 the first tap goes to 3, before Z, and the second skips both bytes of the accented
    // letter to 1. A stop at 2 would split it.
    EXPECT_EQ(ov::EditOverlayRingNameEdit.cursor(), 1);
    tap(rightZone);
    tap(keyAt(ov::EditOverlayUpperKeyPad, 33));
    // The tap to the right put the cursor at 3, and one backspace took away bytes 1 and 2
    // together.
    EXPECT_EQ(text(Var::RingProgrammingRingName), "AZ");
    EXPECT_EQ(number(Var::EditValueInteger_Local), 2);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(text(Var::RingProgrammingRingName), "A\xc3\xa9Z");
}

// The character under the cursor reads on the body by night and by day, in every editor.
TEST_F(TextEntry, TheCursorsTextFollowsTheStyle)
{
    // Switched while the keyboard is closed: it has caught up once it opens.
    for (const auto& [night, colour] : { std::pair { "0", 0xff000000u }, std::pair { "1", 0xffffff80u } }) {
        set("EditOverlayIsVisible_Local=0");
        // Makes sure the style changes while the keyboard is hidden. Setup chose night, so the day
        // round comes first and is a real change.
        ASSERT_FALSE(shown(ov::EditOverlay));
        set(std::string("GuiDesignIsNightStyle=") + night);
        for (const Target& t : targets) {
            open(t.code);
            EXPECT_EQ(t.editor->cursorForeground(), Engine::Color(colour)) << t.editor->name() << " night " << night;
        }
    }
}

TEST_F(TextEntry, AnErrorBoxHidesTheKeyboardWhichComesBackAsItWas)
{
    open(94);
    type(ov::EditOverlayUpperKeyPad, "RS");
    set("EditErrorIsVisible_Local=1");
    EXPECT_FALSE(shown(ov::EditOverlay));
    set("EditErrorIsVisible_Local=0");
    EXPECT_TRUE(shown(ov::EditOverlay));
    // This editor writes its variable only on set, so the variable is still empty. Had the overlay
    // been opened anew, RS would be gone.
    EXPECT_EQ(std::string(ov::EditOverlayRingFileEdit.text()), "RS");
    set("GuiDesignIsNightStyle=0");
    // The style is switched with the keyboard open this time, and body, pad and title must follow
    // at once without a new opening.
    EXPECT_EQ(ov::EditOverlayBody.backgroundColor(), 0xffffffffu);
    EXPECT_EQ(ov::EditOverlayUpperKeyPad.backgroundColor(), 0xffffffffu);
    EXPECT_EQ(ov::EditOverlayTitle.foregroundColor(), 0xff000000u);
}

} // namespace
