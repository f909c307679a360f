// The camera value lists and the two key-pad editors of the overlay page as a user meets them, on
// the engine's clock, opened as the shell opens them: rows shown by the array's count, moves
// without wrap, the selection loaded from the index variable, set, cancel, the Page key, camera
// loss, the custom value through the key pads; the pads' validity rules as tables, the decimal
// pad's sign, force-pad and deactivate keys.

#include "EventRecorder.h"
#include "ModelFixture.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/List.h"
#include "widget-engine/NumberEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GuiVariables::Var;
namespace ov = global_Overlay;

// The tests share one model and one recorder. SetUp puts the variables at known values and makes
// Debug the active page, and a test then opens an editor with open(), drives it by posted events
// and reads back the variables, the widgets' flags and the recorded confirm and cancel events. In
// the lists and the pads alike the right soft key (LR) sets, the left one (LL) cancels and the
// middle one (LM) changes its meaning with the editor and the code.
class ValueEditors : public ModelFixture {
protected:
    // A static function is not virtual: this one hides the base's, so the base's set-up has to be
    // called by name or it would not run.
    static void SetUpTestSuite()
    {
        ModelFixture::SetUpTestSuite();
        // Built once and kept from then on, because containers holds the address of the recorder's
        // container. A second set-up of the suite finds posted filled and does not append the
        // recorder twice.
        if (!posted) {
            posted = new EventRecorder { GuiEvents::Event_EditConfirmed, GuiEvents::Event_EditCanceled };
            // The generated behaviours are copied in so that the one array handed to the manager
            // covers them as well as the recorder; with the recorder alone the overlay's own
            // reactions would not be in it.
            containers.assign(behaviorContainers, behaviorContainers + behaviorContainerCount);
            containers.push_back(&posted->container);
        }
        // Passes a pointer into the static vector. The vector must not grow after this call, since
        // a reallocation would leave that pointer dangling.
        manager().setBehaviorContainers(containers.data(), int(containers.size()));
    }
    void SetUp() override
    {
        ModelFixture::SetUp();
        for (const char* a : { "EditListListIsVisible_Local=0", "EditOverlayIntegerIsVisible_Local=0",
                               "EditOverlayFloatIsVisible_Local=0", "EditErrorIsVisible_Local=0",
                               "PopupSymbolIsVisible_Local=0", "PowerHoldIsVisible_Local=0", "EditVariable_Local=0",
                               "CamType=0", "CamDataAvailable=1", "CamHighSpeedModeSupport=0", "HighSpeedModeShow=0",
                               "FUNCButtonPressed=0", "ForcePadAssignment=3", "GuiDesignIsNightStyle=1", "Language=0" })
            set(a);
        cycles();
        // Debug is made active after Home so that a test of going home sees a real change of page;
        // started on Home, the check of the active page would hold without anything happening.
        manager().setActivePage(&Home_QXW::page);
        manager().setActivePage(&Debug::page);
        cycles();
        // Throws away what the set-up itself caused, so that a test's first take() returns that
        // test's events alone.
        posted->take();
    }
    // A posted event and the frame that follows (a pad lays its keys out when it is drawn).
    static void post(uint32_t id)
    {
        manager().postEvent(id);
        // The cycles come before the frame, so that what the event changed is in place when the
        // pad or list is drawn.
        cycles();
        frame();
    }
    // An editing code by its schema value: a number set is the GUI entry's position, and the
    // enumeration has no entry for 65.
    static void setCode(int code) { set("EditVariable_Local=" + std::to_string(code > 65 ? code - 1 : code)); }
    // Code and show event go in without a cycle between them. Tests that need the code, or a value
    // set beside it, worked in before the show call setCode(), cycles() and post() themselves.
    static void open(int code, uint32_t showEvent)
    {
        // Codes above 65 move down by one: 26 goes in as 26, 98 as 97. Do not pass 65 itself,
        // since it would go in as 65, which is the position of code 66.
        setCode(code);
        post(showEvent);
    }
    // Shutter angles 10, 20, ... in the first count rows.
    static void fillShutter(int count)
    {
        set("CamShutterList.count=" + std::to_string(count));
        // Row i holds 10 * (i + 1), so row 1 reads 20. With a count of 0 the loop does nothing and
        // just the row count changes, which is how the empty list is made.
        for (int i = 0; i < count; ++i)
            set("CamShutterList[0][" + std::to_string(i) + "]=" + std::to_string(10 * (i + 1)));
        cycles();
    }
    // Types digits, "." and "<" (backspace) on a pad by moving its cursor and pressing the joystick.
    static void type(Engine::KeyPad& pad, const std::string& keys)
    {
        for (char c : keys) {
            // The pad's layout as one string, line breaks included, so a key's place is 4 * row +
            // column: '1' is at 0, '5' at 5, '0' at 13 and '<' at 14. The blank at 12 holds the
            // place of the decimal point, which is why '.' is mapped by hand.
            const std::string order = "123\n456\n789\n 0<";
            const size_t at = c == '.' ? 12 : order.find(c);
            // A failed ASSERT leaves type() but not the test that called it; the caller goes on
            // with the keys typed so far.
            ASSERT_NE(at, std::string::npos);
            // The cursor is placed directly, but the press travels as a posted event, so the
            // entry, its judgement and the redraw happen as they do for a user.
            pad.setCursor(int(at));
            post(GuiEvents::Event_SelectCurrentEvent);
        }
    }
    static std::string text(const Engine::Label& label)
    {
        const char* t = label.text();
        // A std::string must not be built from a null pointer, so a label without text reads as
        // empty.
        return t ? t : "";
    }
    static std::string entryText(const Engine::NumberEdit& edit)
    {
        // Zeroed, so the result is a terminated string whatever the field writes. This reads what
        // the field displays, which can be empty while the edited value is still kept.
        char buffer[32] = {};
        edit.formatValue(buffer, sizeof buffer);
        return buffer;
    }
    // These readers name the variable's type themselves, so number(), real(), flag() and entry()
    // must be matched to the variable. An enumeration is held as CEnum<int> and needs entry(), not
    // number().
    static int number(Var v) { return GuiVariables::variable<int>(v)->value(); }
    static float real(Var v) { return GuiVariables::variable<float>(v)->value(); }
    static bool flag(Var v) { return GuiVariables::variable<bool>(v)->value(); }
    static int entry(Var v) { return GuiVariables::variable<GuiType::CEnum<int>>(v)->value(); }
    // Asks about the widget within its tree, so a closed overlay makes it false. Where a test
    // wants to know whether a row or key is switched on even with the overlay closed, it reads the
    // widget's own Visible flag instead.
    static bool shown(const Engine::Widget& w) { return w.isVisibleInTree(); }

    static inline EventRecorder* posted = nullptr;
    static inline std::vector<Engine::BehaviorContainer*> containers;
};

using Strings = std::vector<std::string>;

TEST_F(ValueEditors, AListShowsTheArraysRowsMovesWithoutWrapAndSetWritesTheIndex)
{
    fillShutter(5);
    set("CamShutterSet=2");
    open(26, GuiEvents::Event_EditListListShow);
    EXPECT_TRUE(shown(ov::EditListListOverlay));
    EXPECT_TRUE(shown(ov::EditListListShutter));
    EXPECT_FALSE(shown(ov::EditListListSpeed));
    EXPECT_EQ(ov::EditListListTitle.textId(), 1002);
    EXPECT_TRUE(ov::EditListListShutter.hasFocus());
    EXPECT_EQ(ov::EditListListShutter.selectedIndex(), 2);
    // Shutter values are shown with one decimal: row 1 holds 20 and reads "20.0".
    EXPECT_EQ(text(ov::EditListListShutterText1), "20.0");
    EXPECT_TRUE(ov::EditListListShutterRow4.hasFlag(Engine::Object::Visible));
    EXPECT_FALSE(ov::EditListListShutterRow5.hasFlag(Engine::Object::Visible)) << "beyond the row count";

    // From row 2 the first two moves reach row 4 and the other two must be ignored. The six moves
    // up below do the same at the top: four reach row 0, two are left over.
    for (int i = 0; i < 4; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(ov::EditListListShutter.selectedIndex(), 4) << "no wrap at the last row";
    EXPECT_EQ(number(Var::CamShutterSet), 2) << "moves write nothing";
    for (int i = 0; i < 6; ++i)
        post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(ov::EditListListShutter.selectedIndex(), 0) << "no wrap at the first row";

    post(GuiEvents::Event_JoystickDown);
    // Read before the set, to show that choosing a row writes the index variable and leaves the
    // custom value alone.
    const float custom = real(Var::CamShutterCustomSet);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::CamShutterSet), 1);
    EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });
    EXPECT_EQ(real(Var::CamShutterCustomSet), custom);
}

TEST_F(ValueEditors, TheShowSelectsTheIndexVariablesRowOrTheNearestOne)
{
    fillShutter(5);
    struct Case {
        int index, selected;
    };
    // In turn: a negative index keeps the remembered row; one beyond the array's rows selects
    // nothing; one naming a hidden row moves to the nearest row before it.
    const Case cases[] = { { 3, 3 }, { -1, 3 }, { 1, 1 }, { 30, 1 }, { 8, 4 } };
    // The selected row carries over from one show to the next, so the order of the cases matters:
    // -1 expects row 3 because the case before it left row 3, and 30 expects row 1 for the same
    // reason. With five rows shown, 8 names a hidden row and ends on row 4.
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        set("CamShutterSet=" + std::to_string(c.index));
        open(26, GuiEvents::Event_EditListListShow);
        EXPECT_EQ(ov::EditListListShutter.selectedIndex(), c.selected);
        post(GuiEvents::Event_ButtonSoftLLPressed);
        // The variable keeps its number even where the list selected another row: after index 8
        // the list stood on row 4, but cancel leaves 8.
        EXPECT_EQ(number(Var::CamShutterSet), c.index) << "cancel writes nothing";
        EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
        EXPECT_EQ(posted->take(), Strings { "Event_EditCanceled" });
    }
}

TEST_F(ValueEditors, AnEmptyListSetsMinusOneAndStillCloses)
{
    fillShutter(0);
    set("CamShutterSet=3");
    open(26, GuiEvents::Event_EditListListShow);
    // There is no row to move to, so the selection stays at none and set writes that as -1 over
    // the 3 from before, confirming as usual.
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::CamShutterSet), -1);
    EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });
}

TEST_F(ValueEditors, ThePageKeyAndCameraLossCancelAndGoHome)
{
    fillShutter(5);
    open(26, GuiEvents::Event_EditListListShow);
    post(GuiEvents::Event_ButtonSoftPagePressed);
    EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(activeName(), "Home_QXW");
    EXPECT_EQ(posted->take(), Strings { "Event_EditCanceled" });
    // Going home this way also clears the page history, so Debug is not left behind as a page to
    // return to.
    EXPECT_TRUE(manager().history().empty());

    // Both 0 and 2 count as lost; 1 is the value for data being there.
    for (int lost : { 0, 2 }) {
        SCOPED_TRACE("camera data " + std::to_string(lost));
        // The part before ended on Home, so Debug has to be active again for the return home to be
        // seen.
        manager().setActivePage(&Debug::page);
        set("CamDataAvailable=1");
        open(29, GuiEvents::Event_EditListListShow);
        set("CamDataAvailable=" + std::to_string(lost));
        cycles();
        EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
        EXPECT_EQ(activeName(), "Home_QXW");
        EXPECT_EQ(posted->take(), Strings { "Event_EditCanceled" });
    }
    // Data coming back does nothing.
    manager().setActivePage(&Debug::page);
    // The data variable is still 2 from the last round of the loop, and the list opens and stays
    // open all the same: it is the change to a lost state that cancels, not the state itself.
    open(29, GuiEvents::Event_EditListListShow);
    set("CamDataAvailable=1");
    cycles();
    EXPECT_TRUE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(activeName(), "Debug");
    post(GuiEvents::Event_ButtonSoftLLPressed);
}

TEST_F(ValueEditors, AShorterFrameRateListMovesTheSelectionUpByTenRows)
{
    set("CamSpeedList.count=120");
    set("CamSpeedList[0][3]=23.976");
    set("CamSpeedList[0][4]=25");
    struct Case {
        int start, end;
    };
    // The selected row is still inside the shorter list in both cases, yet the selection moves.
    // From row 15 the count falls from 120 to 104 and the selection goes to 15 - 10 = 5; from row
    // 7 it falls to 112, and 7 - 10 would be negative, so it stops at row 0.
    for (const Case& c : { Case { 15, 5 }, Case { 7, 0 } }) {
        set("CamSpeedSet=" + std::to_string(c.start));
        open(29, GuiEvents::Event_EditListListShow);
        EXPECT_EQ(ov::EditListListSpeed.selectedIndex(), c.start);
        // The camera's shorter list: its row count and the count's own variable.
        set("CamSpeedList.count=" + std::to_string(119 - c.start));
        set("CamSpeedListSize=" + std::to_string(119 - c.start));
        cycles();
        EXPECT_EQ(ov::EditListListSpeed.selectedIndex(), c.end);
        // Closed before the count goes back to 120, so that the longer list is in place when the
        // next round opens and the shortening is again a change made under an open list.
        post(GuiEvents::Event_ButtonSoftLLPressed);
        set("CamSpeedList.count=120");
        set("CamSpeedListSize=120");
    }
    // Frame rates are shown with three decimals, so 25 reads "25.000".
    EXPECT_EQ(text(ov::EditListListSpeedText3), "23.976");
    EXPECT_EQ(text(ov::EditListListSpeedText4), "25.000");
}

TEST_F(ValueEditors, ExposureIndexRowsFollowTheCameraTypeAndExposureTimesShowAsFractions)
{
    set("CamExposureIndexList.count=2");
    set("CamExposureIndexList[0][0]=12");
    set("CamExposureTimeList.count=2");
    set("CamExposureTimeList[0][0]=50");
    set("CamExposureTimeList[0][1]=0");
    cycles();
    EXPECT_EQ(text(ov::EditListListExposureIndexText0), "12");
    set("CamType=8");
    cycles();
    EXPECT_EQ(text(ov::EditListListExposureIndexText0), "12dB");
    set("CamType=0");
    // Back to the first camera type, to show that the suffix goes away again and is not just added
    // once.
    cycles();
    EXPECT_EQ(text(ov::EditListListExposureIndexText0), "12");
    // The list holds the denominators: 50 reads "1/50", and a zero entry is written out in the
    // same form.
    EXPECT_EQ(text(ov::EditListListExposureTimeText0), "1/50");
    EXPECT_EQ(text(ov::EditListListExposureTimeText1), "1/0");
}

TEST_F(ValueEditors, TheUserSetupListWritesItsCopyOnEveryMoveAndTheSettingOnlyOnSet)
{
    set("CamUserSetupList.count=3");
    set("CamUserSetupList[1][1]=Studio");
    set("CamUserSetupSet=0");
    cycles();
    EXPECT_EQ(text(ov::EditListListUserSetupText1), "Studio");
    open(48, GuiEvents::Event_EditListListShow);
    // Read after the show rather than assumed, since the checks are about the step of one row and
    // not about the row the list opens on.
    const int start = number(Var::TempListVal_Local);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(number(Var::TempListVal_Local), start + 1);
    EXPECT_EQ(number(Var::CamUserSetupSet), 0);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(number(Var::CamUserSetupSet), 0) << "cancel leaves the setting";
    // Cancel does not roll the copy back, so TempListVal_Local must not be taken for the setting:
    // after a cancel the two can differ.
    EXPECT_EQ(number(Var::TempListVal_Local), start + 1) << "and keeps the copy";

    open(48, GuiEvents::Event_EditListListShow);
    post(GuiEvents::Event_JoystickDown);
    // Taken from the copy after the move, so the check below compares the setting with whatever
    // row was really chosen in this second show.
    const int chosen = number(Var::TempListVal_Local);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::CamUserSetupSet), chosen);
}

TEST_F(ValueEditors, TheCustomKeyOpensTheDecimalPadWhoseConfirmClosesTheListAndWhoseCancelReturns)
{
    set("CamSpeedList.count=10");
    set("CamSpeedSet=1");
    open(29, GuiEvents::Event_EditListListShow);
    EXPECT_TRUE(shown(ov::EditListListCustom));
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_TRUE(flag(Var::EditOverlayFloatIsVisible_Local));
    EXPECT_FALSE(shown(ov::EditListListOverlay)) << "the pad hides the list";
    // The list's variable stays true under the pad although its overlay is hidden. That is what
    // lets the pad's cancel bring the list back, while its confirm clears both.
    EXPECT_TRUE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(ov::EditOverlayFloatTitle.textId(), 1003);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
    EXPECT_TRUE(shown(ov::EditListListOverlay));
    EXPECT_TRUE(ov::EditListListSpeed.hasFocus()) << "the list takes the focus back";
    // Drops the events of the cancelled pad, so that the check after the confirm sees that confirm
    // alone.
    posted->take();

    post(GuiEvents::Event_ButtonSoftLMPressed);
    type(ov::EditOverlayFloatKeyPad, "25.5");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FLOAT_EQ(real(Var::CamSpeedCustomSet), 25.5f);
    EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
    EXPECT_EQ(number(Var::CamSpeedSet), 1) << "the list's setting is untouched";
    // One confirm event for the whole edit, although a pad and a list both close.
    EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });

    // The exposure time goes through the integer pad.
    set("CamExposureTimeList.count=3");
    open(27, GuiEvents::Event_EditListListShow);
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_TRUE(flag(Var::EditOverlayIntegerIsVisible_Local));
    type(ov::EditOverlayIntegerKeyPad, "250");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(number(Var::CamExposureTimeCustomSet), 250);
    EXPECT_FALSE(flag(Var::EditListListIsVisible_Local));
}

TEST_F(ValueEditors, CustomAndHighSpeedKeysByCameraTypeAndTheFunctionKey)
{
    struct Case {
        int camera, code;
        bool support, highSpeed, custom;
    };
    // For camera 0 the custom key gives way when the high-speed page is both supported and
    // switched on, but only under code 29; code 27 keeps it with the same two flags. Camera 10
    // shows both keys together, cameras 7, 8, 9 and 16 have no custom key in the cases here, and
    // codes 30, 31 and 48 have none even for camera 0.
    const Case cases[] = {
        { 7, 29, false, false, false }, { 8, 26, false, false, false }, { 9, 27, false, false, false },
        { 10, 29, true, true, true },   { 16, 26, false, false, false }, { 0, 29, false, false, true },
        { 0, 29, true, true, false },   { 0, 29, true, false, true },    { 0, 27, true, true, true },
        { 0, 30, false, false, false }, { 0, 31, false, false, false }, { 0, 48, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("camera " + std::to_string(c.camera) + " code " + std::to_string(c.code));
        set("CamType=" + std::to_string(c.camera));
        set("CamHighSpeedModeSupport=" + std::to_string(c.support));
        set("HighSpeedModeShow=" + std::to_string(c.highSpeed));
        // No show event is posted here: the keys' Visible flags follow the variables while the
        // list is closed.
        setCode(c.code);
        cycles();
        EXPECT_EQ(ov::EditListListCustom.hasFlag(Engine::Object::Visible), c.custom);
        EXPECT_EQ(ov::EditListListHighSpeed.hasFlag(Engine::Object::Visible), c.code == 29 && c.support && c.highSpeed);
    }

    set("CamType=0");
    set("HighSpeedModeShow=0");
    set("CamHighSpeedModeSupport=0");
    open(29, GuiEvents::Event_EditListListShow);
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    EXPECT_FALSE(flag(Var::HighSpeedModeShow)) << "no high-speed page without support";
    EXPECT_FALSE(ov::EditListListDots.hasFlag(Engine::Object::Visible));
    set("CamHighSpeedModeSupport=1");
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    EXPECT_TRUE(flag(Var::HighSpeedModeShow));
    EXPECT_TRUE(ov::EditListListDots.hasFlag(Engine::Object::Visible));
    // The two dots tell which page of keys is up: with the high-speed page showing, the first is
    // grey and the second white.
    EXPECT_EQ(ov::EditListListDot1.backgroundColor(), Engine::Color(0xffa5a5a5u));
    EXPECT_EQ(ov::EditListListDot2.backgroundColor(), Engine::Color(0xffffffffu));
    // The set-up does not fix this variable, so the test notes its value and checks that the key
    // flips it.
    const bool request = flag(Var::CamHighSpeedModeSet);
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_NE(flag(Var::CamHighSpeedModeSet), request) << "the middle key asks for the other mode";
    // The same middle key opens the custom pad on the other page, so it must be seen not to do
    // that here.
    EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
    post(GuiEvents::Event_ButtonSoftLLPressed);
}

TEST_F(ValueEditors, TheIntegerPadJudgesItsEntryByCodeAndCamera)
{
    struct Case {
        int code, camera;
        const char* typed;
        bool valid;
    };
    // The limits for code 37 depend on the camera: camera 7 takes 1700 but not 1699, camera 10
    // takes 15000, camera 0 refuses 11001 and camera 16 refuses even 2000. Code 27 ends at 999,
    // code 40 refuses zero, and 98 has no rule here that accepts its entry.
    const Case cases[] = {
        { 37, 7, "1700", true },     { 37, 7, "1699", false },     { 37, 7, "10000", true },
        { 37, 16, "2000", false },   { 37, 10, "15000", true },    { 37, 0, "2000", true },
        { 37, 0, "11001", false },   { 40, 0, "999999", true },    { 40, 0, "9999999", true },
        { 40, 0, "0", false },       { 27, 0, "999", true },       { 27, 0, "1000", false },
        { 98, 0, "5", false },
    };
    // The focal length's seventh digit is refused by the field (its variable ends at 999999), so
    // typing never passes the rule's upper bound.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.camera) + ": " + c.typed);
        set("CamType=" + std::to_string(c.camera));
        open(c.code, GuiEvents::Event_EditOverlayIntegerShow);
        EXPECT_TRUE(ov::EditOverlayIntegerKeyPad.hasFocus());
        EXPECT_EQ(ov::EditOverlayIntegerKeyPad.cursor(), 0) << "the pad starts on its first key";
        type(ov::EditOverlayIntegerKeyPad, c.typed);
        EXPECT_EQ(flag(Var::EditValueIsValid_Local), c.valid);
        EXPECT_EQ(ov::EditOverlayIntegerSet.hasFlag(Engine::Object::Disabled), !c.valid);
        EXPECT_EQ(ov::EditOverlayIntegerValue.foregroundColor(), Engine::Color(c.valid ? 0xffffff80u : 0xffff8080u));
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_EQ(flag(Var::EditOverlayIntegerIsVisible_Local), !c.valid) << "only a valid entry is set";
        // A refused set leaves the pad open, so it has to be cancelled or the next case would
        // start on a pad that is already showing.
        if (!c.valid)
            post(GuiEvents::Event_ButtonSoftLLPressed);
        // Moves the cursor to the '5' key, so that the next round's check for key 0 proves that
        // the show resets it.
        ov::EditOverlayIntegerKeyPad.setCursor(5);
    }
    EXPECT_EQ(ov::EditOverlayIntegerTitle.textId(), 1457) << "an unknown code has no title";
}

TEST_F(ValueEditors, TheIntegerPadEditsItsVariableAtOnceAndCancelRestoresIt)
{
    set("WhiteBalanceTemp_Local=5600");
    set("EditVariable_Local=37");
    cycles();
    open(37, GuiEvents::Event_EditOverlayIntegerShow);
    EXPECT_TRUE(flag(Var::EditValueIsValid_Local)) << "judged at show by the short rule";
    // Goes through 3, 32, 3 and 31. The variable already reads 31 before any set, so cancel has to
    // put back the value noted at the show.
    type(ov::EditOverlayIntegerKeyPad, "32<1");
    EXPECT_EQ(number(Var::WhiteBalanceTemp_Local), 31);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(number(Var::WhiteBalanceTemp_Local), 5600);
    EXPECT_EQ(posted->take(), Strings { "Event_EditCanceled" });

    // A show with a value only the full rule takes: not valid until the first key.
    set("CamType=10");
    set("WhiteBalanceTemp_Local=12000");
    cycles();
    open(37, GuiEvents::Event_EditOverlayIntegerShow);
    // Camera 10 accepts 15000 once typed, as the table of the test above has it, but the judgement
    // at the show takes no account of that and refuses 12000.
    EXPECT_FALSE(flag(Var::EditValueIsValid_Local));

    // Camera data lost during the white balance: cancelled, home.
    set("CamDataAvailable=0");
    cycles();
    EXPECT_FALSE(flag(Var::EditOverlayIntegerIsVisible_Local));
    EXPECT_EQ(activeName(), "Home_QXW");
    // No key was typed, but the show had emptied the entry; losing the data has to restore the
    // value just as the cancel key does.
    EXPECT_EQ(number(Var::WhiteBalanceTemp_Local), 12000);
}

// As the decimal pad: "set" before any key keeps the value the pad was opened on (the pad edits
// its variable at once, so the show's emptying must not stand), a key typed and erased is an entry.
TEST_F(ValueEditors, SetOnAnUntouchedIntegerPadKeepsTheValue)
{
    struct Case {
        int code;
        const char* value;
        // The variable the pad works on directly. For code 27 that is a temporary one; the test of
        // the custom key checks the setting that is written from it.
        Var edited;
        const char* keys;
        int after;
    };
    const Case cases[] = {
        { 37, "WhiteBalanceTemp_Local=5600", Var::WhiteBalanceTemp_Local, "", 5600 },
        { 40, "LensProgrammingFocalLength_Local=35", Var::LensProgrammingFocalLength_Local, "", 35 },
        { 27, "TempExposureTime_Local=250", Var::TempExposureTime_Local, "", 250 },
        { 37, "WhiteBalanceTemp_Local=5600", Var::WhiteBalanceTemp_Local, "3200", 3200 },
        { 40, "LensProgrammingFocalLength_Local=35", Var::LensProgrammingFocalLength_Local, "50", 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " then '" + c.keys + "'");
        set("CamType=0");
        set(c.value);
        setCode(c.code);
        cycles();
        post(GuiEvents::Event_EditOverlayIntegerShow);
        // Set is disabled while the value is not valid, so without this the rest of the case would
        // test a refused set instead of an untouched one.
        ASSERT_TRUE(flag(Var::EditValueIsValid_Local)) << "the value passes at show";
        type(ov::EditOverlayIntegerKeyPad, c.keys);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_FALSE(flag(Var::EditOverlayIntegerIsVisible_Local));
        EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });
        EXPECT_EQ(number(c.edited), c.after);
    }
}

TEST_F(ValueEditors, SetWhileTheSymbolPopupShowsOnlyClosesThePopup)
{
    open(40, GuiEvents::Event_EditOverlayIntegerShow);
    type(ov::EditOverlayIntegerKeyPad, "35");
    set("PopupSymbolIsVisible_Local=1");
    // Lets the popup's variable take effect before the key is pressed. The first set is then used
    // up by the popup and the typed 35 survives for the second.
    cycles();
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FALSE(flag(Var::PopupSymbolIsVisible_Local));
    EXPECT_TRUE(flag(Var::EditOverlayIntegerIsVisible_Local));
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FALSE(flag(Var::EditOverlayIntegerIsVisible_Local));
    EXPECT_EQ(number(Var::LensProgrammingFocalLength_Local), 35);
}

TEST_F(ValueEditors, TheDecimalPadJudgesItsEntryAndItsShow)
{
    struct Case {
        int code, camera;
        const char* typed;
        // Two separate judgements. At the show it is the value already held that counts, so codes
        // 49 and 50, reset to zero in the loop, start out invalid; after typing it is the entry,
        // and a typed 0 is valid for code 49.
        bool validAtShow, valid;
    };
    // The bounds are tried at their edges: code 29 takes 9999.9 but not 9999.91, code 61 refuses
    // 1000.1. In "5.<<" the decimal point counts as a key of its own, so two backspaces are needed
    // to empty the field.
    const Case cases[] = {
        { 38, 16, "50", true, true },       { 38, 0, "17", true, false },      { 38, 10, "99", true, true },
        { 49, 0, "0", false, true },        { 49, 0, "3.5", false, false },    { 50, 0, "35", false, true },
        { 29, 0, "9999.9", true, true },    { 29, 0, "9999.91", true, false }, { 26, 0, "360", true, true },
        { 56, 0, "49.5", true, true },      { 58, 0, "1000", true, true },     { 61, 0, "1000.1", true, false },
        { 62, 0, "12.2", false, true },     { 62, 0, "0.5", false, false },    { 102, 0, "10", false, true },
        { 102, 0, "0", false, false },      { 98, 0, "1", false, false },
        // A digit typed and erased again leaves no value, whatever the range would take.
        { 49, 0, "2<", false, false },      { 38, 0, "5.<<", true, false },    { 29, 0, "25<<", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.camera) + ": " + c.typed);
        set("CamType=" + std::to_string(c.camera));
        set("DiopterShimThickness=0");
        set("ManualFocalLength=0");
        setCode(c.code);
        cycles();
        post(GuiEvents::Event_EditOverlayFloatShow);
        EXPECT_EQ(flag(Var::EditValueIsValid_Local), c.validAtShow) << "at show";
        // The field is empty even where the show judged the value valid: that judgement is about
        // the value kept behind it, not about what is displayed.
        EXPECT_EQ(entryText(ov::EditOverlayFloatValue), "") << "typing starts from an empty field";
        type(ov::EditOverlayFloatKeyPad, c.typed);
        EXPECT_EQ(flag(Var::EditValueIsValid_Local), c.valid);
        post(GuiEvents::Event_ButtonSoftLLPressed);
        EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
    }
}

// The pad shows empty, ready for typing; "set" before any key keeps what the value was, for every
// code whose value passes the rule at show. An entry typed and erased again is no value: "set"
// waits for one, and the value stays.
TEST_F(ValueEditors, SetOnAnUntouchedDecimalPadKeepsTheValue)
{
    struct Case {
        int code;
        const char* value;   // before the show
        // Set need not write where the value came from: code 29 opens on CamSpeedAct and writes
        // TempCamValue_Local, code 58 opens on FocusBugLowerLimit and writes FocusBugLower_Temp.
        Var written;         // what set writes
        const char* keys;    // typed before set
        float after;
    };
    // The last case tells a typed zero from an empty field: with 1.2 before, "0" then set writes
    // 0, whereas set without any key keeps 1.2.
    const Case cases[] = {
        { 49, "DiopterShimThickness=1.2", Var::DiopterShimThickness, "", 1.2f },
        { 50, "ManualFocalLength=35", Var::ManualFocalLength, "", 35.0f },
        { 56, "FocusBugPlaneOffset=10.5", Var::FocusBugPlaneOffset, "", 10.5f },
        { 58, "FocusBugLowerLimit=-20", Var::FocusBugLower_Temp, "", -20.0f },
        { 38, "WhiteBalanceTintTemp_Local=-2.5", Var::WhiteBalanceTintTemp_Local, "", -2.5f },
        { 29, "CamSpeedAct=25", Var::TempCamValue_Local, "", 25.0f },
        { 26, "CamShutterAct=172.8", Var::TempCamValue_Local, "", 172.8f },
        { 49, "DiopterShimThickness=1.2", Var::DiopterShimThickness, "2", 2.0f },
        { 49, "DiopterShimThickness=1.2", Var::DiopterShimThickness, "0", 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " then '" + c.keys + "'");
        set(c.value);
        setCode(c.code);
        cycles();
        post(GuiEvents::Event_EditOverlayFloatShow);
        ASSERT_TRUE(flag(Var::EditValueIsValid_Local)) << "the value passes at show";
        EXPECT_EQ(entryText(ov::EditOverlayFloatValue), "");
        type(ov::EditOverlayFloatKeyPad, c.keys);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
        EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });
        EXPECT_NEAR(real(c.written), c.after, 1e-4f);
    }
    set("DiopterShimThickness=1.2");
    setCode(49);
    cycles();
    post(GuiEvents::Event_EditOverlayFloatShow);
    // Zero is a valid entry for this code, so an erased field read as 0 would be accepted here and
    // overwrite 1.2. The pad has to know that it is empty.
    type(ov::EditOverlayFloatKeyPad, "2<");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(flag(Var::EditOverlayFloatIsVisible_Local)) << "set on an erased entry";
    EXPECT_EQ(posted->take(), Strings {});
    EXPECT_NEAR(real(Var::DiopterShimThickness), 1.2f, 1e-4f);
    // The refused set must leave the pad usable: typing goes on in the same show and the next set
    // goes through.
    type(ov::EditOverlayFloatKeyPad, "0.5");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(posted->take(), Strings { "Event_EditConfirmed" });
    EXPECT_NEAR(real(Var::DiopterShimThickness), 0.5f, 1e-4f);
}

TEST_F(ValueEditors, TheDecimalPadsKeysFormatAndSignByCode)
{
    // The sign key and the force-pad key are both worked by the middle soft key, so no code may
    // show the two together.
    struct Case {
        int code;
        bool sign, forcePad, hint;
    };
    for (const Case& c : { Case { 38, true, false, false }, Case { 56, true, false, false },
                           Case { 50, false, true, true }, Case { 29, false, false, false } }) {
        SCOPED_TRACE(c.code);
        setCode(c.code);
        cycles();
        EXPECT_EQ(ov::EditOverlayFloatSign.hasFlag(Engine::Object::Visible), c.sign);
        EXPECT_EQ(ov::EditOverlayFloatForcePad.hasFlag(Engine::Object::Visible), c.forcePad);
        EXPECT_EQ(ov::EditOverlayFloatHint.hasFlag(Engine::Object::Visible), c.hint);
    }
    open(102, GuiEvents::Event_EditOverlayFloatShow);
    EXPECT_EQ(ov::EditOverlayFloatValue.fractionDigits(), 2);
    // The third decimal is refused at the key and not rounded in: the entry stays 1.25 instead of
    // becoming 1.26.
    type(ov::EditOverlayFloatKeyPad, "1.255");
    // The decimal pad collects its entry in EditValueFloat_Local and the code's own variable is
    // written at set, unlike the integer pad, which edits its variable key by key.
    EXPECT_FLOAT_EQ(real(Var::EditValueFloat_Local), 1.25f) << "two decimals for the diopter power";
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FLOAT_EQ(real(Var::DiopterPower), 1.25f);

    open(56, GuiEvents::Event_EditOverlayFloatShow);
    EXPECT_EQ(ov::EditOverlayFloatValue.fractionDigits(), 3);
    type(ov::EditOverlayFloatKeyPad, "12.5");
    // The sign is applied to the number already typed: 12.5 becomes -12.5 without typing it again.
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_FLOAT_EQ(real(Var::EditValueFloat_Local), -12.5f);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FLOAT_EQ(real(Var::FocusBugPlaneOffset), -12.5f);
}

TEST_F(ValueEditors, TheVirtualFocalLengthLocksUnderTheForcePadAndDeactivatesWithFunc)
{
    set("ForcePadAssignment=8");
    set("ManualFocalLength=50");
    open(50, GuiEvents::Event_EditOverlayFloatShow);
    // While the assignment is 8, the pad, the field and set are all disabled for this code, and
    // the middle key is the way out: it puts the assignment back to 3 and unlocks them.
    EXPECT_TRUE(ov::EditOverlayFloatKeyPad.hasFlag(Engine::Object::Disabled));
    EXPECT_TRUE(ov::EditOverlayFloatValue.hasFlag(Engine::Object::Disabled));
    EXPECT_TRUE(ov::EditOverlayFloatSet.hasFlag(Engine::Object::Disabled));
    EXPECT_EQ(ov::EditOverlayFloatForcePad.textId(), 1239);
    EXPECT_EQ(ov::EditOverlayFloatCancel.textId(), 965);
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_EQ(entry(Var::ForcePadAssignment), 3);
    EXPECT_FALSE(ov::EditOverlayFloatKeyPad.hasFlag(Engine::Object::Disabled));
    EXPECT_FALSE(ov::EditOverlayFloatValue.hasFlag(Engine::Object::Disabled));
    EXPECT_TRUE(ov::EditOverlayFloatKeyPad.hasFocus()) << "the unlocked pad takes the joystick";
    EXPECT_EQ(ov::EditOverlayFloatForcePad.textId(), 1161);

    // FUNC held: set becomes deactivate, which clears the focal length and cancels.
    set("ForcePadAssignment=8");
    set("FUNCButtonPressed=1");
    cycles();
    // The assignment is 8 again, which would lock the set key, but with FUNC held it is enabled,
    // because it now deactivates instead of setting an entry.
    EXPECT_FALSE(ov::EditOverlayFloatSet.hasFlag(Engine::Object::Disabled));
    EXPECT_EQ(ov::EditOverlayFloatSet.textId(), 1043);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FLOAT_EQ(real(Var::ManualFocalLength), 0.0f);
    EXPECT_EQ(entry(Var::ForcePadAssignment), 3);
    EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
    // Deactivating reports a cancel although it has written the focal length: a listener must not
    // read that event as "nothing changed".
    EXPECT_EQ(posted->take(), Strings { "Event_EditCanceled" });

    // With FUNC held set does nothing for any other code.
    open(29, GuiEvents::Event_EditOverlayFloatShow);
    // FUNC is still held from above. The ignored set neither closes the pad nor loses the entry,
    // so the same 24 is written once FUNC is released.
    type(ov::EditOverlayFloatKeyPad, "24");
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_TRUE(flag(Var::EditOverlayFloatIsVisible_Local));
    set("FUNCButtonPressed=0");
    cycles();
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_FALSE(flag(Var::EditOverlayFloatIsVisible_Local));
    EXPECT_FLOAT_EQ(real(Var::TempCamValue_Local), 24.0f);
}

} // namespace
