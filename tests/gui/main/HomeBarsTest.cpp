// The key bars of the main lens-data page as the generated model builds them, driven through the
// GUI manager on the engine's faked clock: which row each bar shows on each level and where its
// cells stand, the captions by state, what each soft key does, the offset cell and its blink,
// the user buttons, the "Cal skip" bar and the touch strips that stand for the soft keys.
// Keys are posted as the shell's input handling posts them: the key under an axis column posts
// that axis's event just before its own.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"

#include "gen/Enums.h"
#include "gen/Pages_gen.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
namespace E = GuiEvents;

// Gives an enumerator as decimal text, the form in which set() takes enumerations and get()
// returns them, so one string serves for both setting and expecting.
template <typename T>
std::string raw(T e)
{
    return std::to_string(uint32_t(e));
}

// Colours in the text form hex() produces, eight lower-case digits with the opacity first, so
// colours are compared as plain strings. The value none is fully transparent.
const std::string white = "ffffffff", grey = "ffa5a5a5", greyedText = "ff8f8f8f", amber = "ffffc880", black = "ff000000", none = "00000000";

// The icons of the soft-key bars by day: on the white bar, each state colour in its dark form.
std::string dayFormOf(const std::string& night)
{
    // Each pair is the night colour and then its day form. White turns black because the bar's
    // ground turns from black to white.
    const std::pair<std::string, std::string> forms[] = {
        { "ff80ff80", "ff006400" }, { "ffff8080", "ffb00000" }, { amber, "ff9a6000" }, { grey, "ff5a5a5a" }, { white, black },
    };
    for (const auto& [by, day] : forms)
        if (by == night)
            return day;
    // A colour without a pair comes back unchanged, so a new state colour needs its own entry
    // before the day checks can expect a different form.
    return night;
}

// One pass of the tests that run in both styles: the name goes into the failure trace, the flag
// into GuiDesignIsNightStyle.
struct Style {
    const char* name;
    bool night;
};
const Style styles[] = { { "by night", true }, { "by day", false } };

// Fixture shared by all the tests here. The GUI manager, the pages and the GUI variables outlive a
// single test, so SetUp() rather than a fresh object gives each test its known start. A variable
// that SetUp() does not list keeps whatever value an earlier test gave it.
class HomeBars : public ::testing::Test {
protected:
    // Runs before the first test of the suite. The null checks keep the one renderer and the one
    // recorder when GoogleTest runs the suite again, for instance with repeated runs; nothing here
    // deletes them.
    static void SetUpTestSuite()
    {
        FakeClock::install();
        if (!render)
            render = new PageRender;
        // The events that take() is expected to report. Add an event here before a test expects
        // its name in a recorded list.
        if (!posted)
            posted = new EventRecorder { E::Event_ButtonSoftUser4Pressed,      E::Event_ButtonSoftUser4Released,
                                         E::Event_ButtonSoftUser5Pressed,      E::Event_ButtonSoftUser6Released,
                                         E::Event_ButtonSoftUser7Pressed,      E::Event_ButtonSoftUser7Released,
                                         E::Event_ButtonSoftUser8Released,     E::Event_ButtonSoftUser9Pressed,
                                         E::Event_ButtonSoftUser9Released,     E::Event_ClearAllIrisMarksTimerStart,
                                         E::Event_ClearAllIrisMarksTimerStop,  E::Event_ClearAllZoomMarksTimerStart,
                                         E::Event_ClearAllZoomMarksTimerStop,  E::Event_ClearAllFocusMarksTimerStart,
                                         E::Event_ClearAllFocusMarksTimerStop };
        // The user-button behaviour runs the clear-all timers that a held mark key starts.
        static Engine::BehaviorContainer* containers[] = { &posted->container, &UserButtonBehavior::container };
        // The array is static, so its address stays valid after this function returns. The count
        // must match the number of its entries; the recorder stands ahead of the user-button
        // behaviour.
        manager().setBehaviorContainers(containers, 2);
    }
    // Also called directly inside tests, once per table row, to drop the state the previous row
    // left. The variables are reset while Start_Page is active, then Home_QXW is entered with the
    // defaults already in place, even if a test had left another page open.
    void SetUp() override
    {
        // The normal screen on level 1, iris, zoom and focus in the left, middle and right column,
        // every motor present and in Normal, no lens table, no marker near, nothing locked.
        manager().setActivePage(&Start_Page::page);
        cycles();
        set({ "SimpleQXW=0", "ScreenSaverActive=0", "FuncQXW=0", "AnyMotorCalSkippable=0", "FUNCButtonPressed=0",
              "QXWUserButtonSuppression=0", "SliderAssignment=0", "SingleAxisAssignment=0", "CamLensType=0",
              "FocusOffsetPressed=0", "FocusOffsetFlash=0", "FocusMotorOffsetActive=0", "SimulateButtonPress=0",
              "IrisPositionX=0", "ZoomPositionX=80", "FocusPositionX=160", "ZvjSource=0", "EditVariable_Local=0",
              "UserButtonListIndex=0", "UserButtonsTemp=0" });
        // Variable names are put together from the axis, such as OverrideIrisForGui or
        // IrisMotorState. The variables that clear a single marker cannot join this loop, as focus
        // breaks the pattern: FocusMarkerClearValue stands beside LensMarkerIrisClearValue.
        for (const std::string axis : { "Iris", "Zoom", "Focus" })
            set({ "Override" + axis + "ForGui=0", "Override" + axis + "ToCam=0", axis + "MotorState=1",
                  axis + "MotorSoftBndActive=0", "SetMotorLimit" + axis + "=0", axis + "MotorLimitFlash=0",
                  axis + "TableHidden=0", "LensMarker" + axis + "NearMark=0", "LensMarker" + axis + "AddValue=0",
                  "LensMarker" + axis + "ClearAllValue=0" });
        set({ "LensMarkerIrisClearValue=0", "LensMarkerZoomClearValue=0", "FocusMarkerClearValue=0", "SliderLock=0",
              "ForcePadLock=0", "KnobLock=0", "LensTableIrisTableActive=0", "LensTableZoomTableActive=0",
              "LensTableFocusMeterTableActive=0", "LensTableFocusImperialTableActive=0" });
        // The assignment with nothing after the equals sign stores an empty name, which is what
        // makes the cells fall back to their captions UB 4 to UB 9.
        for (int n = 4; n <= 9; ++n)
            set({ "UserButton" + std::to_string(n) + "=0", "UserButton" + std::to_string(n) + "_Name=" });
        manager().setActivePage(&Home_QXW::page);
        cycles();
        // Drops whatever was recorded during the reset, so the first take() of a test reports only
        // what the test itself caused.
        posted->take();
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    // Applies all assignments of one call before any cycle runs, so the page sees them together
    // and not a half-set state. Use two calls where the page has to react in between.
    static void set(const Texts& assignments)
    {
        for (const std::string& a : assignments) {
            // Enumerations take a number here, not an enumerator's name: the text after the equals
            // sign goes through std::stoi, which throws on anything that does not begin with a
            // number.
            if (setGuiEnumBySchemaValue(a))
                continue;
            std::string error;
            EXPECT_TRUE(render->set(a, error)) << error;
        }
        // Lets the page take up the new values, so a caller may check widgets straight after
        // set().
        cycles();
    }
    static std::string get(const std::string& name) { return guiVariableText(name); }
    static void expect(const Texts& expected, const std::string& when) { expectGuiVariables(expected, when); }
    static void cycles(int count = 2) { FakeClock::cycles(count); }
    static void runFor(int ms) { FakeClock::runFor(ms); }
    // The events a key posts, the column's axis event first, offered in one cycle.
    static void keys(std::initializer_list<uint32_t> events)
    {
        for (uint32_t e : events)
            manager().postEvent(e);
        // A key gets one cycle where set() gets two; the checks after a key press rely on its
        // effect on the variables being there after that one cycle.
        cycles(1);
    }
    static void touch(Engine::TouchPoint::Phase phase, int x, int y)
    {
        // Each phase gets its own cycle, which lets a test look at the state while the finger is
        // still down.
        manager().handleTouch(Engine::TouchPoint { x, y, phase, 0 });
        cycles(1);
    }
    static void tap(int x, int y)
    {
        touch(Engine::TouchPoint::Touch, x, y);
        touch(Engine::TouchPoint::Release, x, y);
    }
    // What the shell does with a simulated key: the key's press and release, with the axis event
    // of its column first, then the variable back to 0.
    static void shellPressesSimulatedKey()
    {
        // In the order of the ButtonName values from SoftUpperLeft on: upper left, middle, right,
        // then lower left, middle, right. The index worked out below depends on both orders
        // staying the same.
        static const uint32_t press[] = { E::Event_ButtonSoftULPressed, E::Event_ButtonSoftUMPressed,
                                          E::Event_ButtonSoftURPressed, E::Event_ButtonSoftLLPressed,
                                          E::Event_ButtonSoftLMPressed, E::Event_ButtonSoftLRPressed };
        // The variable reads back as a decimal number, and subtracting the first soft key gives an
        // index from 0 to 5. SoftLowerLeft, for example, gives 3.
        const int key = std::stoi(get("SimulateButtonPress")) - int(gen::ButtonName::SoftUpperLeft);
        // A value that is not one of the six keys would index outside the table. The fatal
        // assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(key >= 0 && key < 6) << "SimulateButtonPress holds " << get("SimulateButtonPress");
        const bool upper = key < 3;
        // Columns are 80 wide, in the same units as the PositionX variables. Key 4 is in the lower
        // row, and 4 % 3 = 1 puts it in the column at 80.
        const int column = (key % 3) * 80;
        // Stays 0 when no axis stands in the key's column, as happens when one has been moved to
        // -80; then only the key's own events are posted.
        uint32_t axisPress = 0;
        if (std::stoi(get("IrisPositionX")) == column)
            axisPress = upper ? E::Event_ButtonSoftUIPressed : E::Event_ButtonSoftLIPressed;
        else if (std::stoi(get("ZoomPositionX")) == column)
            axisPress = upper ? E::Event_ButtonSoftUZPressed : E::Event_ButtonSoftLZPressed;
        else if (std::stoi(get("FocusPositionX")) == column)
            axisPress = upper ? E::Event_ButtonSoftUFPressed : E::Event_ButtonSoftLFPressed;
        if (axisPress)
            manager().postEvent(axisPress);
        manager().postEvent(press[key]);
        // The release event is taken to be the number right after its press, for axis events and
        // keys alike. This holds only while the event list keeps each pair together in that order.
        if (axisPress)
            manager().postEvent(axisPress + 1);
        manager().postEvent(press[key] + 1);
        // All the events are offered in a single cycle. Only then is the variable set back to 0,
        // so that the next tap on the same key changes it again.
        cycles(1);
        set({ "SimulateButtonPress=0" });
    }

    // The labels shown under a widget, as text@x on screen, in drawing order.
    static void shownLabels(const Engine::Widget& w, Texts& out)
    {
        // A hidden widget ends the walk for its whole subtree, so the rows of the other levels add
        // nothing to the list.
        if (!w.isVisibleInTree())
            return;
        // Labels with empty text are passed over. A user button without a name therefore adds just
        // its caption, such as UB 4@0, and no blank entry for the name label.
        if (auto* label = dynamic_cast<const Engine::Label*>(&w); label && *label->text())
            out.push_back(std::string(label->text()) + "@" + std::to_string(label->absoluteRect().x));
        // Children follow their parent in index order, and the expected lists depend on that. This
        // is why an override cell such as I-OVR@0 comes after Mark Z and Mark F although it stands
        // to their left.
        for (uint16_t i = 0; i < w.childCount(); ++i)
            shownLabels(*w.child(i), out);
    }
    static Texts shown(const Engine::Widget& w)
    {
        Texts out;
        shownLabels(w, out);
        return out;
    }
    // The marker text keeps a hidden label apart from a visible one that is empty.
    static std::string text(const Engine::Label& label) { return label.isVisibleInTree() ? label.text() : "(hidden)"; }
    static std::string hex(Engine::Color c)
    {
        char s[16];
        // Pads to eight digits so that a colour with zero opacity keeps its leading zeros and
        // still matches none.
        std::snprintf(s, sizeof s, "%08x", unsigned(c));
        return s;
    }
    static std::string fg(const Engine::Widget& w) { return hex(w.currentForeground()); }
    static std::string bg(const Engine::Widget& w) { return hex(w.currentBackground()); }
    static std::string page() { return manager().activePage()->name(); }

    // Static because SetUpTestSuite() and the static helpers use them without a fixture object;
    // both are null until the suite is set up.
    static PageRender* render;
    static EventRecorder* posted;
};

PageRender* HomeBars::render = nullptr;
EventRecorder* HomeBars::posted = nullptr;

TEST_F(HomeBars, EachLevelShowsOneRowPerBarWithTheAxisCellsInTheirColumns)
{
    // The state is applied on top of the defaults of SetUp(), so a row names only what differs.
    // The bottom list covers the bottom bar and then the Cal skip bar.
    struct Case {
        const char* name;
        Texts state;
        Texts top;
        Texts bottom;
    };
    const Texts navigation = { "Cal@0", "Lens@80", "Rings@160" };
    // FuncQXW counts from 0, so level 2 is FuncQXW=1. A column at -80 lies left of the screen, yet
    // its cell still counts as visible and is listed, as in Mark Z@-80. On level 5 the
    // SingleAxisAssignment values are 1 for focus, 2 for iris and 3 for zoom, and the cells are
    // always lock at 0, limit at 80 and mark at 160.
    const Case cases[] = {
        { "level 1", { "FuncQXW=0" }, navigation, { "Mark I@0", "Mark Z@80", "Mark F@160" } },
        { "level 2", { "FuncQXW=1" }, { "Hide I@0", "Hide Z@80", "Hide F@160" }, { "Lock I@0", "Lock Z@80", "Lock F@160" } },
        { "level 3", { "FuncQXW=2" }, { "Offset F@160" }, { "Limit I@0", "Limit Z@80", "Limit F@160" } },
        { "level 4", { "FuncQXW=3" }, { "UB 4@0", "UB 5@80", "UB 6@160" }, { "UB 7@0", "UB 8@80", "UB 9@160" } },
        { "cells follow the columns", { "FuncQXW=0", "FocusPositionX=0", "ZoomPositionX=-80", "IrisPositionX=160" }, navigation, { "Mark I@160", "Mark Z@-80", "Mark F@0" } },
        { "level 2 follows the columns", { "FuncQXW=1", "FocusPositionX=0", "ZoomPositionX=-80", "IrisPositionX=160" }, { "Hide I@160", "Hide Z@-80", "Hide F@0" },
          { "Lock I@160", "Lock Z@-80", "Lock F@0" } },
        { "offset follows focus", { "FuncQXW=2", "FocusPositionX=0", "ZoomPositionX=-80", "IrisPositionX=160" }, { "Offset F@0" }, { "Limit I@160", "Limit Z@-80", "Limit F@0" } },
        { "level 5, focus assigned", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=1" }, navigation,
          { "Lock F@0", "Limit F@80", "Mark F@160" } },
        { "level 5 keeps its fixed columns", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=2", "IrisPositionX=160" },
          navigation, { "Lock I@0", "Limit I@80", "Mark I@160" } },
        { "level 5, no axis assigned", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=0" }, navigation, {} },
        { "level 5, the assigned axis overridden",
          { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=3", "OverrideZoomForGui=1" }, navigation, { "Z-OVR@80" } },
        { "level 4 of the simple screen", { "SimpleQXW=1", "FuncQXW=3" }, { "UB 4@0", "UB 5@80", "UB 6@160" },
          { "UB 7@0", "UB 8@80", "UB 9@160" } },
        { "an overridden iris covers its column", { "FuncQXW=0", "OverrideIrisForGui=1" }, navigation,
          { "Mark Z@80", "Mark F@160", "I-OVR@0" } },
        { "catch counts as overridden", { "FuncQXW=2", "OverrideFocusForGui=2" }, { "Offset F@160" },
          { "Limit I@0", "Limit Z@80", "F-OVR@160" } },
        { "an override hides the user button of its column", { "FuncQXW=3", "OverrideZoomForGui=1" },
          { "UB 4@0", "UB 5@80", "UB 6@160" }, { "UB 7@0", "UB 9@160", "Z-OVR@80" } },
        { "a skippable calibration shows the Cal skip bar", { "FuncQXW=0", "AnyMotorCalSkippable=1" }, navigation,
          { "Cal skip@0" } },
        { "Cal skip also on level 5", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=1", "AnyMotorCalSkippable=1" },
          navigation, { "Cal skip@0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, values such as SimpleQXW=1 or a moved column would carry over into
        // the next row.
        SetUp();
        set(c.state);
        EXPECT_EQ(shown(Home_QXW::topBar), c.top);
        Texts bottom = shown(Home_QXW::bottomBar);
        // The Cal skip bar is a widget of its own. Joining both lists shows in one comparison that
        // it replaces the bottom bar: the expected result is Cal skip@0 alone.
        for (const std::string& s : shown(Home_QXW::calSkipBar))
            bottom.push_back(s);
        EXPECT_EQ(bottom, c.bottom);
    }
}

TEST_F(HomeBars, TheDotsLightTheCurrentLevelOnBothScreens)
{
    // On the bar's ground, black at night and white by day, the current dot and the others read.
    const Engine::Widget* normal[] = { &Home_QXW::levelDot1, &Home_QXW::levelDot2, &Home_QXW::levelDot3,
                                       &Home_QXW::levelDot4 };
    // The style is not among the variables SetUp() resets, so it is set on each pass, after the
    // reset.
    for (const bool night : { true, false }) {
        SCOPED_TRACE(night ? "night" : "day");
        SetUp();
        set({ std::string("GuiDesignIsNightStyle=") + (night ? "1" : "0") });
        // The unlit dot by day has its own grey and does not follow dayFormOf(), which would give
        // ff5a5a5a.
        const std::string on = night ? white : black, off = night ? grey : "ff808080";
        for (int level = 0; level < 4; ++level) {
            set({ "FuncQXW=" + std::to_string(level) });
            EXPECT_TRUE(Home_QXW::levelDots.isVisibleInTree());
            EXPECT_FALSE(Home_QXW::simpleLevelDots.isVisibleInTree());
            // Checks all four dots on every level, so a dot that stays lit after the level has
            // moved on is caught as well.
            for (int dot = 0; dot < 4; ++dot)
                EXPECT_EQ(bg(*normal[dot]), dot == level ? on : off) << "level " << level + 1 << " dot " << dot + 1;
        }
        set({ "SimpleQXW=1", "FuncQXW=4" });
        // The simple screen has a separate set of dots, and exactly one of the two sets is
        // visible.
        EXPECT_FALSE(Home_QXW::levelDots.isVisibleInTree());
        EXPECT_TRUE(Home_QXW::simpleLevelDots.isVisibleInTree());
        EXPECT_EQ(Home_QXW::simpleLevelDot5.absoluteRect().x, 97 + 12);
        EXPECT_EQ(bg(Home_QXW::simpleLevelDot5), on);
        EXPECT_EQ(bg(Home_QXW::simpleLevelDot4), off);
        set({ "FuncQXW=3" });
        // Level 4 exists on both screens; here the light has to move back from dot 5 to dot 4
        // within the simple set.
        EXPECT_EQ(bg(Home_QXW::simpleLevelDot5), off);
        EXPECT_EQ(bg(Home_QXW::simpleLevelDot4), on);
        set({ "AnyMotorCalSkippable=1" });
        EXPECT_FALSE(Home_QXW::simpleLevelDots.isVisibleInTree()) << "the dots leave with the bar";
    }
}

TEST_F(HomeBars, CaptionsFollowTheirStates)
{
    struct Case {
        const char* name;
        Texts state;
        // A reference to the page's own label, so the text is read after the state is applied and
        // not when the table is built.
        const Engine::Label& label;
        const char* caption;
    };
    // Several rows set competing states to fix which one wins: distance fade over an override and
    // a hidden table, an override over the Show caption, and a motor held elsewhere over a near
    // marker. Keep the row that sets Language last, because SetUp() does not reset it and the
    // captions of later rows would come out in that language.
    const Case cases[] = {
        { "near a marker", { "LensMarkerIrisNearMark=1" }, Home_QXW::markIrisCaption, "Clear I" },
        { "near a focus marker", { "LensMarkerFocusNearMark=1" }, Home_QXW::markFocusCaption, "Clear F" },
        { "locked", { "FuncQXW=1", "KnobLock=1" }, Home_QXW::lockFocusCaption, "Unlock F" },
        { "unlocked", { "FuncQXW=1", "ForcePadLock=0" }, Home_QXW::lockZoomCaption, "Lock Z" },
        { "a shown table", { "FuncQXW=1" }, Home_QXW::tableZoomCaption, "Hide Z" },
        { "a hidden table", { "FuncQXW=1", "ZoomTableHidden=1" }, Home_QXW::tableZoomCaption, "Show Z" },
        { "an overridden zoom", { "FuncQXW=1", "ZoomTableHidden=1", "OverrideZoomForGui=1" }, Home_QXW::tableZoomCaption,
          "Z-OVR" },
        { "iris in Override", { "FuncQXW=1", "OverrideIrisForGui=1" }, Home_QXW::tableIrisCaption, "I-OVR" },
        { "iris in Catch", { "FuncQXW=1", "OverrideIrisForGui=2" }, Home_QXW::tableIrisCaption, "I-OVR" },
        { "the slider on distance fade", { "FuncQXW=1", "SliderAssignment=5" }, Home_QXW::tableIrisCaption,
          "Distance Fade" },
        { "distance fade whatever else holds", { "FuncQXW=1", "SliderAssignment=5", "OverrideIrisForGui=1", "IrisTableHidden=1" },
          Home_QXW::tableIrisCaption, "Distance Fade" },
        { "a named user button", { "FuncQXW=3", "UserButton4_Name=Zap" }, Home_QXW::userButton4Name, "Zap" },
        { "its caption gives way", { "FuncQXW=3", "UserButton4_Name=Zap" }, Home_QXW::userButton4Caption, "(hidden)" },
        { "a nameless user button", { "FuncQXW=3", "UserButton9_Name=" }, Home_QXW::userButton9Caption, "UB 9" },
        { "level 5 mark cell", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=2", "LensMarkerIrisNearMark=1" },
          Home_QXW::comboMarkIrisCaption, "Clear I" },
        // Who holds a motor that is not the unit's, over the mark it would set, and of which axis.
        { "another unit holds the iris motor", { "IrisMotorState=3", "LensMarkerIrisNearMark=1" },
          Home_QXW::markIrisCaption, "Other I" },
        { "a lens-control master drives zoom", { "ZoomMotorState=1", "ZoomMotorMasterMode=1" }, Home_QXW::markZoomCaption,
          "Ctrl. Z" },
        { "level 5 mark cell of a motor held elsewhere", { "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=2",
          "IrisMotorState=3" }, Home_QXW::comboMarkIrisCaption, "Other I" },
        { "in the user's language", { "Language=3", "FocusMotorState=3" }, Home_QXW::markFocusCaption, "F fremd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(c.state);
        EXPECT_EQ(text(c.label), c.caption);
    }
}

TEST_F(HomeBars, TheMarkCellShowsTheMotorStateAndTheLockOverIt)
{
    using gen::MotorStatus;
    struct Case {
        MotorStatus state;
        bool locked;
        bool cross;
        std::string crossColour;
        bool padlock;
    };
    // The cross depends on the motor state alone, the padlock on the lock and the state together:
    // a locked motor shows it when Present or NotDriven, but not when Unavailable or Absent. The
    // colour is empty where no cross is expected and is not read then.
    const Case cases[] = {
        { MotorStatus::Present, false, false, "", false },     { MotorStatus::Present, true, false, "", true },
        { MotorStatus::Unavailable, true, true, "ff80ff80", false }, { MotorStatus::Absent, true, true, "ffff8080", false },
        { MotorStatus::NotDriven, true, true, "ffff8080", true },    { MotorStatus::Unknown, false, true, "ffff8080", false },
    };
    // The icons stand on the bar's own ground: black by night, white by day, as the bar.
    for (const Style& style : styles)
        for (const Case& c : cases) {
            // No SetUp() is needed between rows, since each one sets all three variables that vary
            // here: style, motor state and lock.
            SCOPED_TRACE(std::string(style.name) + ", state " + raw(c.state) + (c.locked ? " locked" : ""));
            set({ std::string("GuiDesignIsNightStyle=") + (style.night ? "1" : "0"), "ZoomMotorState=" + raw(c.state),
                  std::string("ForcePadLock=") + (c.locked ? "1" : "0") });
            EXPECT_EQ(Home_QXW::markZoomCrossSlot.isVisibleInTree(), c.cross);
            if (c.cross) {
                // The table holds night colours. The green ff80ff80, for example, is expected as
                // ff006400 by day.
                EXPECT_EQ(fg(Home_QXW::markZoomCross), style.night ? c.crossColour : dayFormOf(c.crossColour));
                EXPECT_EQ(bg(Home_QXW::markZoomCrossSlot), style.night ? black : white);
            }
            EXPECT_EQ(Home_QXW::markZoomLockSlot.isVisibleInTree(), c.padlock);
            if (c.padlock) {
                EXPECT_EQ(bg(Home_QXW::markZoomLockSlot), style.night ? black : white);
            }
        }
    // The iris cell shows no icons while the slider runs distance fade.
    set({ "IrisMotorState=" + raw(MotorStatus::NotDriven), "SliderLock=1" });
    // Both icons must be seen first; otherwise the checks after the switch to distance fade would
    // hold even if they had never appeared.
    EXPECT_TRUE(Home_QXW::markIrisCrossSlot.isVisibleInTree());
    EXPECT_TRUE(Home_QXW::markIrisLockSlot.isVisibleInTree());
    set({ "SliderAssignment=5" });
    EXPECT_FALSE(Home_QXW::markIrisCrossSlot.isVisibleInTree());
    EXPECT_FALSE(Home_QXW::markIrisLockSlot.isVisibleInTree());
}

TEST_F(HomeBars, AMarkKeyAddsOrClearsAndHoldingItClearsAllMarksOfItsAxis)
{
    // The axis event tells which axis stands above the key and the key event follows it, both in
    // one cycle. The marker variable already changes on the press, before any release.
    keys({ E::Event_ButtonSoftLIPressed, E::Event_ButtonSoftLLPressed });
    expect({ "LensMarkerIrisAddValue=true", "LensMarkerIrisClearValue=false" }, "a press away from a marker");
    keys({ E::Event_ButtonSoftLIReleased, E::Event_ButtonSoftLLReleased });
    // Nothing was taken between press and release, so the list holds the timer's start from the
    // press and its stop from the release.
    EXPECT_EQ(posted->take(), (Texts { "Event_ClearAllIrisMarksTimerStart", "Event_ClearAllIrisMarksTimerStop" }));

    set({ "LensMarkerFocusNearMark=1" });
    keys({ E::Event_ButtonSoftLFPressed, E::Event_ButtonSoftLRPressed });
    expect({ "FocusMarkerClearValue=true", "LensMarkerFocusAddValue=false" }, "a press near a focus marker");
    keys({ E::Event_ButtonSoftLFReleased, E::Event_ButtonSoftLRReleased });
    EXPECT_EQ(posted->take(), (Texts { "Event_ClearAllFocusMarksTimerStart", "Event_ClearAllFocusMarksTimerStop" }));

    // Released within the second: no clear-all; held for it: every iris marker goes.
    keys({ E::Event_ButtonSoftLIPressed, E::Event_ButtonSoftLLPressed });
    runFor(900);
    keys({ E::Event_ButtonSoftLIReleased, E::Event_ButtonSoftLLReleased });
    // Brings the time since the press to about 1400 ms. A timer that had gone on running after the
    // release would have fired by now and set the variable.
    runFor(500);
    expect({ "LensMarkerIrisClearAllValue=false" }, "released after 900 ms");
    keys({ E::Event_ButtonSoftLIPressed, E::Event_ButtonSoftLLPressed });
    // Just past the one second of the timer, with the key still held.
    runFor(1010);
    expect({ "LensMarkerIrisClearAllValue=true" }, "held for a second");

    // The key of a column without an axis cell, and a key on another level, mark nothing.
    set({ "LensMarkerZoomAddValue=0", "FuncQXW=3" });
    // On level 4 the same key belongs to UB 8, so the zoom mark cell must not answer although its
    // axis event arrives.
    keys({ E::Event_ButtonSoftLZPressed, E::Event_ButtonSoftLMPressed });
    expect({ "LensMarkerZoomAddValue=false" }, "level 4");
}

// Each axis has its own lock variable: SliderLock for iris, ForcePadLock for zoom and KnobLock for
// focus. The checks after a key also look at another axis's lock to show that it stays as it was.
TEST_F(HomeBars, LockAndLimitKeysToggleAndTheLimitIconShowsTheLimitState)
{
    for (const Style& style : styles) {
        SCOPED_TRACE(style.name);
        SetUp();
        set({ std::string("GuiDesignIsNightStyle=") + (style.night ? "1" : "0") });
        // Hides the fixture's shown() inside this loop. It turns a night colour from the checks
        // below into the one expected in the current style.
        const auto shown = [&style](const std::string& night) { return style.night ? night : dayFormOf(night); };
        set({ "FuncQXW=1" });
        keys({ E::Event_ButtonSoftLFPressed, E::Event_ButtonSoftLRPressed });
        expect({ "KnobLock=true", "SliderLock=false" }, "lock F");
        EXPECT_EQ(fg(Home_QXW::lockFocusIcon), shown(amber));
        EXPECT_EQ(bg(Home_QXW::lockFocusIcon), style.night ? black : white);
        // Sends the same press again with no release in between: the lock toggles on the press
        // alone.
        keys({ E::Event_ButtonSoftLFPressed, E::Event_ButtonSoftLRPressed });
        expect({ "KnobLock=false" }, "unlock F");
        EXPECT_EQ(fg(Home_QXW::lockFocusIcon), shown(grey));

        set({ "FuncQXW=2" });
        keys({ E::Event_ButtonSoftLZPressed, E::Event_ButtonSoftLMPressed });
        expect({ "SetMotorLimitZoom=true", "ForcePadLock=false" }, "limit Z");
        struct Case {
            Texts state;
            std::string colour;
        };
        // The rows build on each other and on the limit switched on just above, so their order
        // matters. With the limit being set, the icon follows the flash, white then grey; an
        // active limit turns it white although the flash is 0; and with neither, a flash of 1
        // alone leaves it grey.
        const Case cases[] = {
            { { "ZoomMotorLimitFlash=1" }, white }, { { "ZoomMotorLimitFlash=0" }, grey },
            { { "ZoomMotorSoftBndActive=1" }, white }, { { "SetMotorLimitZoom=0", "ZoomMotorSoftBndActive=0", "ZoomMotorLimitFlash=1" }, grey },
        };
        for (const Case& c : cases) {
            set(c.state);
            EXPECT_EQ(fg(Home_QXW::limitZoomIcon), shown(c.colour)) << c.state[0];
            EXPECT_EQ(bg(Home_QXW::limitZoomSlot), style.night ? black : white);
        }
    }
    // A limit that ends puts the overridden axis back to Catch.
    keys({ E::Event_ZoomMotorLimitResetEvent });
    // The request goes to the variable for the camera, OverrideZoomToCam, and not to the one the
    // page displays from, OverrideZoomForGui.
    expect({ "OverrideZoomToCam=" + raw(gen::MotorPriorityToCam::Catch) }, "limit reset");
}

TEST_F(HomeBars, TheUpperKeyTogglesTheTableOnlyInNormalAndCatchesOnlyAnOverride)
{
    using gen::MotorPriorityForGui;
    struct Case {
        const char* name;
        Texts state;
        Texts after;
    };
    const std::string catchToCam = raw(gen::MotorPriorityToCam::Catch);
    // Each row expects both variables, so a key that does one thing is also shown not to do the
    // other. An override is caught even where there is a table to toggle, and in Catch the key
    // does neither.
    const Case cases[] = {
        { "no table", {}, { "IrisTableHidden=false", "OverrideIrisToCam=0" } },
        { "a table", { "LensTableIrisTableActive=1" }, { "IrisTableHidden=true", "OverrideIrisToCam=0" } },
        { "overridden", { "LensTableIrisTableActive=1", "OverrideIrisForGui=1" },
          { "IrisTableHidden=false", "OverrideIrisToCam=" + catchToCam } },
        { "in catch", { "LensTableIrisTableActive=1", "OverrideIrisForGui=2" }, { "IrisTableHidden=false", "OverrideIrisToCam=0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "FuncQXW=1" });
        set(c.state);
        keys({ E::Event_ButtonSoftUIPressed, E::Event_ButtonSoftULPressed });
        expect(c.after, c.name);
    }
    // Either focus table counts; a second press shows it again.
    SetUp();
    set({ "FuncQXW=1", "LensTableFocusImperialTableActive=1" });
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    expect({ "FocusTableHidden=true" }, "imperial focus table");
    // The table is still active while hidden, so the key goes on toggling it.
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    expect({ "FocusTableHidden=false" }, "second press");

    // The lower key of an overridden axis catches it on every level.
    for (const char* level : { "0", "3" }) {
        SetUp();
        set({ std::string("FuncQXW=") + level, "OverrideZoomForGui=1" });
        keys({ E::Event_ButtonSoftLZPressed, E::Event_ButtonSoftLMPressed });
        expect({ "OverrideZoomToCam=" + catchToCam, "LensMarkerZoomAddValue=false" }, level);
        // On level 1 this also shows that the covered mark cell did not start its clear-all timer.
        EXPECT_EQ(posted->take(), Texts {}) << "UB 8 gives way to the override cell";
    }
}

TEST_F(HomeBars, TheCombinedRowActsOnTheAssignedAxisWithTheFixedKeys)
{
    set({ "SimpleQXW=1", "FuncQXW=4", "SingleAxisAssignment=3", "ZoomPositionX=-80" });
    // The keys come without an axis event: the combined row goes by key position, left for lock,
    // middle for limit and right for mark. Zoom has been moved to -80 to show that its column
    // plays no part.
    keys({ E::Event_ButtonSoftLLPressed });
    keys({ E::Event_ButtonSoftLMPressed });
    keys({ E::Event_ButtonSoftLRPressed });
    // Also expects the locks and the limit of the other axes to be off, so a key that reached a
    // second axis would show up.
    expect({ "ForcePadLock=true", "SetMotorLimitZoom=true", "LensMarkerZoomAddValue=true", "SliderLock=false",
             "KnobLock=false", "SetMotorLimitFocus=false" },
           "zoom assigned");
    keys({ E::Event_ButtonSoftLRReleased });
    EXPECT_EQ(posted->take(), (Texts { "Event_ClearAllZoomMarksTimerStart", "Event_ClearAllZoomMarksTimerStop" }));
    EXPECT_EQ(Home_QXW::comboLockZoomIcon.absoluteRect().x, 65) << "icons keep their built place";

    // Nothing assigned: the keys do nothing.
    set({ "SingleAxisAssignment=0" });
    keys({ E::Event_ButtonSoftLLPressed });
    // ForcePadLock is still true from the zoom step above. A key that still acted on zoom would
    // have toggled it to false.
    expect({ "ForcePadLock=true", "SliderLock=false", "KnobLock=false" }, "no axis");
}

TEST_F(HomeBars, TheOffsetKeyOrAFingerHoldsTheOffsetWhileItsIconBlinks)
{
    // The night colours, as the tables give them (the day style is checked for contrast over the day renders).
    set({ "GuiDesignIsNightStyle=1" });
    set({ "FuncQXW=2" });
    EXPECT_EQ(fg(Home_QXW::offsetIcon), grey);
    EXPECT_EQ(bg(Home_QXW::offsetSlot), black);
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    expect({ "FocusOffsetPressed=true" }, "key held");
    // Just past the first toggle at 650 ms; the next 650 ms bring the total to 1310 ms, just past
    // the second one at 1300 ms.
    runFor(660);
    EXPECT_EQ(fg(Home_QXW::offsetIcon), white) << "first blink";
    runFor(650);
    EXPECT_EQ(fg(Home_QXW::offsetIcon), grey);
    keys({ E::Event_ButtonSoftUFReleased, E::Event_ButtonSoftURReleased });
    expect({ "FocusOffsetPressed=false" }, "key released");
    const std::string phase = get("FocusOffsetFlash");
    // Room for three more toggles. Being an odd number, they would leave the flag in the other
    // state if the blink were still running.
    runFor(2000);
    EXPECT_EQ(get("FocusOffsetFlash"), phase) << "the blink stops with the key";

    // At most 100 toggles while held.
    set({ "FocusOffsetFlash=0" });
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    // Ends at 65,100 ms, after the hundredth toggle at 65,000 ms and before a further one could
    // come at 65,650 ms.
    runFor(650 * 100 + 100);
    const std::string last = get("FocusOffsetFlash");
    // Again an odd number of periods, so a blink that went on would end in the opposite state.
    runFor(650 * 3);
    EXPECT_EQ(get("FocusOffsetFlash"), last);
    EXPECT_EQ(last, "false") << "an even number of toggles";
    set({ "FocusMotorOffsetActive=1" });
    // The flash flag is false at this point, so the white comes from the active offset alone.
    EXPECT_EQ(fg(Home_QXW::offsetIcon), white) << "an offset in force";
    keys({ E::Event_ButtonSoftUFReleased, E::Event_ButtonSoftURReleased });

    // A finger on the cell holds it too; the strip under it does not take the start or the end.
    set({ "FocusMotorOffsetActive=0" });
    // The point lies in the right column, where focus stands at 160, and within the top bar.
    touch(Engine::TouchPoint::Touch, 200, 15);
    expect({ "FocusOffsetPressed=true" }, "finger down");
    touch(Engine::TouchPoint::Release, 200, 15);
    // Lifting the finger ends the offset and also makes the strip report its soft key, so the
    // variable has to be cleared before the next step.
    expect({ "FocusOffsetPressed=false", "SimulateButtonPress=" + raw(gen::ButtonName::SoftUpperRight) }, "finger up");
    set({ "SimulateButtonPress=0" });

    // A lens of type MVQLens: grey, no black square, deaf to key and finger.
    set({ "CamLensType=" + raw(gen::LensType::MVQLens) });
    EXPECT_EQ(fg(Home_QXW::offsetCaption), greyedText);
    EXPECT_EQ(fg(Home_QXW::offsetIcon), grey);
    EXPECT_EQ(bg(Home_QXW::offsetSlot), none);
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    touch(Engine::TouchPoint::Touch, 200, 15);
    // One check covers both attempts, as either the key or the finger would have set the variable.
    expect({ "FocusOffsetPressed=false" }, "MVQLens");
    touch(Engine::TouchPoint::Release, 200, 15);
    // Other levels ignore the key.
    set({ "CamLensType=0", "FuncQXW=0" });
    keys({ E::Event_ButtonSoftUFPressed, E::Event_ButtonSoftURPressed });
    expect({ "FocusOffsetPressed=false" }, "level 1");
}

TEST_F(HomeBars, UserButtonKeysPostTheirEventsOrWithTheFunctionKeyOpenTheirAssignment)
{
    set({ "FuncQXW=3" });
    // User buttons answer to the key itself, so no axis event is posted. UB 4 to UB 6 are the
    // upper keys from left to right, UB 7 to UB 9 the lower ones.
    keys({ E::Event_ButtonSoftULPressed });
    keys({ E::Event_ButtonSoftULReleased });
    keys({ E::Event_ButtonSoftLLPressed });
    keys({ E::Event_ButtonSoftLLReleased });
    EXPECT_EQ(posted->take(), (Texts { "Event_ButtonSoftUser4Pressed", "Event_ButtonSoftUser4Released",
                                       "Event_ButtonSoftUser7Pressed", "Event_ButtonSoftUser7Released" }));

    // A suppressed release of UB 7 and UB 9 posts nothing and ends the suppression; UB 8 posts.
    set({ "QXWUserButtonSuppression=1" });
    keys({ E::Event_ButtonSoftLRReleased });
    expect({ "QXWUserButtonSuppression=false" }, "UB 9 released");
    // The first release was swallowed and cleared the flag, so this second one is posted.
    keys({ E::Event_ButtonSoftLRReleased });
    set({ "QXWUserButtonSuppression=1" });
    keys({ E::Event_ButtonSoftLMReleased });
    expect({ "QXWUserButtonSuppression=true" }, "UB 8 released");
    // UB 9 was released twice but appears once, which is the suppressed release missing from the
    // list.
    EXPECT_EQ(posted->take(), (Texts { "Event_ButtonSoftUser9Released", "Event_ButtonSoftUser8Released" }));

    // With the function key held: the button's assignment opens and no press is posted; the
    // release still is.
    set({ "FUNCButtonPressed=1", "QXWUserButtonSuppression=0" });
    keys({ E::Event_ButtonSoftURReleased });
    EXPECT_EQ(posted->take(), (Texts { "Event_ButtonSoftUser6Released" }));
    set({ "UserButton6=" + raw(gen::UserButton::PageLens) });
    keys({ E::Event_ButtonSoftURPressed });
    EXPECT_EQ(page(), "Menu_User_Button_Category");
    // The list index is the button's number, and UserButtonsTemp starts from the button's present
    // assignment, here PageLens.
    expect({ "UserButtonListIndex=6", "UserButtonsTemp=" + raw(gen::UserButton::PageLens),
             "EditVariable_Local=" + raw(gen::EditVariable::UserButton6) },
           "UB 6 with FUNC");
    EXPECT_EQ(posted->take(), Texts {});

    // The press above left the menu page open, so the home page has to be active again before its
    // keys can act.
    manager().setActivePage(&Home_QXW::page);
    set({ "FUNCButtonPressed=1", "FuncQXW=3" });
    keys({ E::Event_ButtonSoftLRPressed });
    EXPECT_EQ(page(), "Menu_User_Button_Category");
    expect({ "UserButtonListIndex=9", "EditVariable_Local=" + raw(gen::EditVariable::UserButton9) }, "UB 9 with FUNC");
}

TEST_F(HomeBars, CalSkipSkipsOnlyTheMotorsBothSkippableAndRequested)
{
    const std::string skip = raw(gen::SkipCalibration::Skip), untouched = raw(gen::SkipCalibration::None);
    struct Motor {
        const char* name;
        bool skippable;
        bool requested;
    };
    // Focus and AUX meet both conditions, Iris only the first and Zoom only the second, so neither
    // condition is enough by itself.
    const Motor motors[] = { { "Focus", true, true }, { "Iris", true, false }, { "Zoom", false, true }, { "AUX", true, true } };
    for (const Motor& m : motors) {
        // MotorCalFinished starts at 1 because a skip clears it; from 0 the change could not be
        // seen.
        const std::string n = m.name;
        set({ n + "SkipCalibSet=" + untouched, n + "MotorCalFinished=1", n + "MotorCalSkippable=" + (m.skippable ? "1" : "0"),
              n + "MotorCalRequest=" + (m.requested ? "1" : "0") });
    }
    set({ "AnyMotorCalSkippable=1" });
    keys({ E::Event_ButtonSoftLIPressed, E::Event_ButtonSoftLLPressed });
    for (const Motor& m : motors) {
        const bool both = m.skippable && m.requested;
        const std::string n = m.name;
        // Iris, for example, is skippable but not requested, so it must keep None and stay
        // finished.
        expect({ n + "SkipCalibSet=" + (both ? skip : untouched), n + "MotorCalFinished=" + (both ? "false" : "true") }, n);
    }
    expect({ "LensMarkerIrisAddValue=false" }, "the hidden mark cell does not act");
}

TEST_F(HomeBars, ATapOnTheTopOrBottomStripPressesTheSoftKeyOfItsThird)
{
    using gen::ButtonName;
    struct Case {
        int x, y;
        ButtonName key;
    };
    // The points test the edges. The upper strip still answers at y 53 but not at 54, the lower
    // one at 346 but not at 345. Each third is 80 wide, so x 100 and 120 are the centre and 239
    // the right. ButtonName(0) stands for no key pressed.
    const Case cases[] = {
        { 40, 20, ButtonName::SoftUpperLeft },    { 120, 53, ButtonName::SoftUpperCenter },
        { 239, 0, ButtonName::SoftUpperRight },   { 20, 380, ButtonName::SoftLowerLeft },
        { 100, 346, ButtonName::SoftLowerCenter }, { 200, 399, ButtonName::SoftLowerRight },
        { 120, 54, ButtonName(0) },               { 200, 345, ButtonName(0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        set({ "SimulateButtonPress=0" });
        tap(c.x, c.y);
        // The variable was set to 0 before the tap, so the value belongs to this tap and the last
        // two rows show that nothing was reported.
        expect({ "SimulateButtonPress=" + raw(c.key) }, "tap");
    }
    // Each tap acts again once the shell has pressed the key and set the variable back.
    set({ "SimulateButtonPress=0", "FuncQXW=1" });
    tap(20, 380);
    // The tap only sets SimulateButtonPress; the lock changes once this helper turns it into
    // events. Here the key index is 3, the column 0 and the axis iris, so SliderLock toggles.
    shellPressesSimulatedKey();
    expect({ "SliderLock=true", "SimulateButtonPress=0" }, "first tap");
    tap(20, 380);
    shellPressesSimulatedKey();
    expect({ "SliderLock=false" }, "second tap");
    // A tap on the upper left of level 1 opens the calibration page.
    set({ "FuncQXW=0" });
    tap(40, 20);
    shellPressesSimulatedKey();
    // The upper left key carries the caption Cal on this level.
    EXPECT_EQ(page(), "Home_Calibrate");
}

} // namespace
