// The lens axis, motor and control menus as the generated model builds them, driven through the
// GUI manager on the faked clock: what each row asks the overlay or the motor for, what it shows
// of the motor's record, the teeth pages and their follow-up on the axis menus.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

// Opens the lens axis, motor and control menus one at a time, chooses rows by key or tap, and
// plays the other programs' part by writing their variables. Requests (what a row asks for) and
// records (what the motor reports) are separate variables, and most checks are about not mixing
// them up. The tables of axes and controls let one test body run over several similar menus. Pages
// and variables outlive a case, so the loops call SetUp again wherever a case depends on a fresh
// start.
class MotorControlMenus : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        // The tables below expect these five events by name from posted->take().
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_EditConfirmed,
                GuiEvents::Event_EditCanceled, GuiEvents::Event_PopupSymbolShow });
    }
    void SetUp() override
    {
        // No page is opened here, unlike in the menu frame's tests: each test opens the one it
        // needs after setting the variables that page reads. EditVariable_Local=0 is the resting
        // value that tells the tests no editor was asked for.
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0" });
    }

    static void open(Engine::Page& page) { openMenu(page); }
};

// One axis menu and the names of its variables.
struct Axis {
    // Also the stem of the axis' variable names and part of the failure trace.
    const char* name;
    Engine::Page* menu;
    Engine::List* list;
    Engine::Page* teethPage;   // none for AUX
    int code;                  // the torque's EditVariable code
};
// The order here is free, as the tests reach each menu through its own entry; the codes do not
// follow it. AUX has no teeth page, so a test must check teethPage before it uses the pointer.
const Axis axes[] = {
    { "Zoom", &Menu_Zoom::page, &Menu_Zoom::list, &Menu_Zoom_Teeth::page, 12 },
    { "Focus", &Menu_Focus::page, &Menu_Focus::list, &Menu_Focus_Teeth::page, 10 },
    { "Iris", &Menu_Iris::page, &Menu_Iris::list, &Menu_Iris_Teeth::page, 11 },
    { "AUX", &Menu_AUX::page, &Menu_AUX::list, nullptr, 13 },
};

// Joins the stem and the rest of an assignment: for the Focus entry, var(a, "MotorSide=") gives
// "FocusMotorSide=", to which the caller adds the value.
std::string var(const Axis& a, const char* suffix) { return std::string(a.name) + suffix; }

TEST_F(MotorControlMenus, AxisRowsAskTheOverlayForTheTorqueAndTheMotorForTheOtherSide)
{
    struct Case {
        int row;
        const char* side;   // the side the motor reports
        // {code} likewise stands for the axis' torque code, so the first row reads
        // EditVariable_Local=12 for Zoom and 10 for Focus.
        Texts after;        // with {axis} standing for the axis' name
        Texts events;
    };
    // The side row asks for the side the motor does not report: 0 leads to a request for 1, and 1
    // to a request for 0. Both directions are needed, since a row that wrote a fixed side would
    // pass one of them.
    const Case cases[] = {
        { 0, "0", { "EditVariable_Local={code}" }, { "Event_EditIntegerListShow" } },
        { 1, "0", { "EditVariable_Local=0", "{axis}SideSet=1" }, {} },
        { 1, "1", { "EditVariable_Local=0", "{axis}SideSet=0" }, {} },
    };
    for (const Axis& a : axes)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a.name) + " row " + std::to_string(c.row) + " side " + c.side);
            SetUp();
            // The request starts at the reported side: only a choice moves it.
            set({ var(a, "MotorSide=") + c.side, var(a, "SideSet=") + c.side });
            open(*a.menu);
            selectRow(c.row, *a.list);
            post(GuiEvents::Event_SelectCurrentEvent);
            // Taken by value because the text is altered: the table's entry must keep its
            // placeholders for the next axis. Both placeholders are six characters long, hence the
            // 6 in the two replacements, and one occurrence of each per text is handled.
            for (std::string e : c.after) {
                if (size_t at = e.find("{axis}"); at != std::string::npos)
                    e.replace(at, 6, a.name);
                if (size_t at = e.find("{code}"); at != std::string::npos)
                    e.replace(at, 6, std::to_string(a.code));
                expect({ e }, "chosen");
            }
            EXPECT_EQ(posted->take(), c.events);
            EXPECT_EQ(active(), a.menu->name());
            // The shown side is the reported one, not the request.
            EXPECT_EQ(guiVariableText(var(a, "MotorSide")), c.side);
        }
    // AUX has two rows, the others a third that opens the axis' teeth page.
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.name);
        SetUp();
        open(*a.menu);
        // From row 1 a step down reaches row 2 if there is one. On AUX the selection stays on the
        // side row, so the joystick's right then runs that row and the menu remains open; on the
        // others it opens the teeth page.
        selectRow(1, *a.list);
        post(GuiEvents::Event_JoystickDown);
        EXPECT_EQ(selected(*a.list), a.teethPage ? 2 : 1);
        post(GuiEvents::Event_JoystickRight);
        EXPECT_EQ(active(), a.teethPage ? a.teethPage->name() : a.menu->name());
    }
}

TEST_F(MotorControlMenus, TheTeethRowShowsWhatItsOwnMotorHolds)
{
    // The focus motor is given the opposite mode in each pass, so a menu that read the other
    // motor's record would show the wrong pair of labels.
    struct Case {
        const char* automatic;
        bool found;   // "Auto" and the found teeth, else "Man." and the teeth in use
    };
    // The request (GearTeethSet) differs from what the motor holds: a cable motor without a lens
    // controller never takes it, and the row does not show it as held.
    for (const Case& c : { Case { "1", true }, Case { "0", false } }) {
        SCOPED_TRACE(c.automatic);
        set({ "ZoomMotorGearTeethAuto=" + std::string(c.automatic), "ZoomMotorGearTeethAct=52", "ZoomGearTeethSet=60",
              "FocusMotorGearTeethAuto=" + std::string(c.found ? "0" : "1"), "FocusMotorGearTeethAct=38",
              "FocusGearTeethSet=44", "ZoomTorque=3", "ZoomMotorSide=1" });
        // SetUp is not repeated here, because each pass sets every variable that the compared
        // labels depend on.
        open(Menu_Zoom::page);
        EXPECT_EQ(Menu_Zoom::teethFound.isVisibleInTree(), c.found);
        EXPECT_EQ(Menu_Zoom::teethAuto.isVisibleInTree(), c.found);
        EXPECT_EQ(Menu_Zoom::teethAsked.isVisibleInTree(), !c.found);
        EXPECT_EQ(Menu_Zoom::teethManual.isVisibleInTree(), !c.found);
        // Both labels carry the count in use, 52, in either mode; visibility alone decides which
        // of them is seen. The requested 60 must appear in neither.
        EXPECT_STREQ(Menu_Zoom::teethFound.text(), "(52)");
        EXPECT_STREQ(Menu_Zoom::teethAsked.text(), "(52)");
        EXPECT_STREQ(Menu_Zoom::torqueValue.text(), "3");
        EXPECT_STREQ(Menu_Zoom::sideValue.text(), "Right");
        // The focus menu follows the focus motor, set the other way, as it shows when shown.
        Menu_Focus::page.bringUpToDate();
        // Inverted against the zoom checks, as the focus motor was set to the other mode above.
        EXPECT_EQ(Menu_Focus::teethFound.isVisibleInTree(), !c.found);
        EXPECT_EQ(Menu_Focus::teethManual.isVisibleInTree(), c.found);
        EXPECT_STREQ(Menu_Focus::teethFound.text(), "(38)");
        EXPECT_STREQ(Menu_Focus::teethAsked.text(), "(38)");
    }
}

TEST_F(MotorControlMenus, TheTeethPageOpensOnWhatTheMotorHolds)
{
    struct Case {
        const char* name;
        const char* automatic, *act;   // the motor's record
        // Positions in the teeth list: 0 is automatic, 1 is 40 teeth, 2 is 50 and 3 is 60.
        int teeth;                     // MotorTeeth shown, and rolled back to
    };
    // Each time the last choice was 50: a motor unplugged and plugged again comes back reset to
    // automatic, a cable motor keeps what it has whatever was asked.
    const Case cases[] = {
        { "automatic", "1", "60", 0 },
        { "40 in use", "0", "40", 1 },
        { "60 in use", "0", "60", 3 },
        { "a count the list lacks keeps the choice", "0", "47", 2 },
    };
    using namespace GuiEvents;
    // The AUX teeth page is tested here with the others, although the AUX menu has no row that
    // opens it.
    const std::pair<const char*, Engine::Page*> pages[] = { { "Zoom", &Menu_Zoom_Teeth::page }, { "Focus", &Menu_Focus_Teeth::page },
                                                           { "Iris", &Menu_Iris_Teeth::page }, { "AUX", &Menu_AUX_Teeth::page } };
    for (const auto& [axis, page] : pages)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(axis) + ": " + c.name);
            SetUp();
            // A std::string, because the additions below would otherwise try to add a character
            // pointer and a literal, which does not compile.
            const std::string a = axis;
            set({ a + "MotorTeeth=2", a + "MotorGearTeethAuto=" + c.automatic, a + "MotorGearTeethAct=" + c.act,
                  a + "GearTeethAutoSet=0", a + "GearTeethSet=50" });
            open(*page);
            // Opening the page overwrites MotorTeeth. With 40 in use the earlier 2 becomes 1
            // before any key is pressed.
            expect({ a + "MotorTeeth=" + std::to_string(c.teeth) }, "opened");
            // The step changes the value where the list has a further entry, and the back key must
            // undo it. The value restored is the one the page opened on, not the one stored
            // before: with 40 in use that is 1, although MotorTeeth was 2 before the page opened.
            post(Event_JoystickDown);
            post(Event_ButtonSoftLLPressed);
            expect({ a + "MotorTeeth=" + std::to_string(c.teeth) }, "back rolls back to what was shown");
        }
}

TEST_F(MotorControlMenus, TheTeethPageStepsWritesAtOnceAndItsSetTurnsTheChoiceIntoTheMotorsRequests)
{
    struct Case {
        const char* name;
        int downs, ups;   // joystick steps from Auto
        uint32_t leave;
        const char* teeth;   // MotorTeeth after leaving
        // Choosing automatic sets the flag and leaves the count at its earlier 7; choosing a count
        // clears the flag and writes the count. After a rollback both keep what the case started
        // with, false and 7.
        Texts requests;      // GearTeethAutoSet, GearTeethSet
        Texts events;
    };
    using namespace GuiEvents;
    const Case cases[] = {
        { "auto", 0, 0, Event_ButtonSoftLRPressed, "0", { "true", "7" }, { "Event_EditConfirmed" } },
        { "40", 1, 0, Event_ButtonSoftLRPressed, "1", { "false", "40" }, { "Event_EditConfirmed" } },
        { "50 by joystick right", 2, 0, Event_JoystickRight, "2", { "false", "50" }, { "Event_EditConfirmed" } },
        { "60, no step beyond", 5, 0, Event_ButtonSoftLRPressed, "3", { "false", "60" }, { "Event_EditConfirmed" } },
        { "up at auto stays", 0, 2, Event_ButtonSoftLRPressed, "0", { "true", "7" }, { "Event_EditConfirmed" } },
        { "50 and back", 2, 0, Event_ButtonSoftLLPressed, "0", { "false", "7" }, {} },
        { "60 and the page key", 3, 0, Event_ButtonSoftPagePressed, "0", { "false", "7" }, {} },
    };
    for (const Axis& a : axes) {
        if (!a.teethPage)
            continue;
        // AUX is skipped above because its menu has no third row to start from.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a.name) + " " + c.name);
            SetUp();
            set({ var(a, "MotorTeeth=0"), var(a, "GearTeethAutoSet=0"), var(a, "GearTeethSet=7"),
                  var(a, "MotorConnectState=2") });
            // The teeth page is reached through its axis menu on purpose. The menu below it, with
            // its teeth row selected, is what turns the confirmation into the motor's requests, as
            // the checks after this loop show; opened directly, the page would have no such menu
            // to return to.
            open(*a.menu);
            selectRow(2, *a.list);
            post(Event_SelectCurrentEvent);
            ASSERT_EQ(active(), a.teethPage->name());
            for (int i = 0; i < c.downs; ++i)
                post(Event_JoystickDown);
            for (int i = 0; i < c.ups; ++i)
                post(Event_JoystickUp);
            // The list ends at position 3, so five steps down still give 3. The ups can be left
            // out of the sum: the one row that has any starts and stays at 0.
            const int shown = std::min(c.downs, 3);
            expect({ var(a, "MotorTeeth=") + std::to_string(shown) }, "each step is written");
            post(c.leave);
            // MotorTeeth is the position chosen, GearTeethSet the number of teeth it stands for:
            // position 1 turns into a request for 40, position 3 into one for 60.
            expect({ var(a, "MotorTeeth=") + c.teeth, var(a, "GearTeethAutoSet=") + c.requests[0],
                     var(a, "GearTeethSet=") + c.requests[1] },
                   "left");
            EXPECT_EQ(posted->take(), c.events);
            EXPECT_EQ(active(), c.leave == Event_ButtonSoftPagePressed ? "Home_QXW" : a.menu->name());
        }
    }
    // A confirmation for another row's edit leaves the teeth requests alone.
    SetUp();
    set({ "IrisMotorTeeth=2", "IrisGearTeethAutoSet=1", "IrisGearTeethSet=7" });
    open(Menu_Iris::page);
    // Row 0 is the torque. A confirmation that arrives while it is selected belongs to the
    // torque's editor, so the teeth position 2 set above must not become a request.
    selectRow(0, Menu_Iris::list);
    post(Event_EditConfirmed);
    expect({ "IrisGearTeethAutoSet=true", "IrisGearTeethSet=7" }, "confirmed on the torque row");
    // Nor does the Iris menu answer for the focus motor.
    set({ "FocusMotorTeeth=3", "FocusGearTeethSet=7" });
    // Now the same event counts: position 2 gives false and 50 for the iris. Had the menu answered
    // for the focus motor as well, its position 3 would have changed FocusGearTeethSet from 7 to
    // 60.
    selectRow(2, Menu_Iris::list);
    post(Event_EditConfirmed);
    expect({ "IrisGearTeethAutoSet=false", "IrisGearTeethSet=50", "FocusGearTeethSet=7" }, "confirmed on the teeth row");
}

TEST_F(MotorControlMenus, TheTeethPageOfAnUnpluggedMotorSaysSoAndTakesNoChoice)
{
    using namespace GuiEvents;
    struct Page {
        const char* axis;
        Engine::Page* page;
        Engine::Label* title;
    };
    const Page pages[] = { { "Zoom", &Menu_Zoom_Teeth::page, &Menu_Zoom_Teeth::titleLabel },
                           { "Focus", &Menu_Focus_Teeth::page, &Menu_Focus_Teeth::titleLabel },
                           { "Iris", &Menu_Iris_Teeth::page, &Menu_Iris_Teeth::titleLabel },
                           { "AUX", &Menu_AUX_Teeth::page, &Menu_AUX_Teeth::titleLabel } };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.axis);
        SetUp();
        const std::string a = p.axis;
        set({ a + "MotorConnectState=2", a + "MotorGearTeethAuto=1", a + "GearTeethAutoSet=1", a + "GearTeethSet=0" });
        open(*p.page);
        // A copy and not the pointer, since the label changes its text while the motor is away and
        // the first title is compared again at the end.
        const std::string title = p.title->text();
        // Unplugged while the page is open: it says so, and "set" neither leaves nor asks anything.
        set({ a + "MotorConnectState=0" });
        // Gives the open page its refreshes to notice the change; it is not opened again, neither
        // here nor when the motor comes back.
        cycles();
        EXPECT_STREQ(p.title->text(), "Motor not connected");
        // Moves off the entry the page opened on, so that there is a choice that "set" could hand
        // on by mistake.
        post(Event_JoystickDown);
        // Both ways of setting are tried on the same open page, which works because neither may
        // leave it. The requests must keep the true and 0 given at the start.
        for (const uint32_t key : { Event_ButtonSoftLRPressed, Event_JoystickRight }) {
            post(key);
            EXPECT_EQ(active(), p.page->name());
            expect({ a + "GearTeethAutoSet=true", a + "GearTeethSet=0" }, "set without a motor");
            EXPECT_EQ(posted->take(), Texts {});
        }
        // Plugged again: the page is the teeth page again and its choice is taken.
        set({ a + "MotorConnectState=2" });
        cycles();
        EXPECT_EQ(p.title->text(), title);
        post(Event_ButtonSoftLRPressed);
        // The page was opened directly and not from an axis menu, so setting leads to Home_Lens.
        // That is why the confirmation is checked here and not the requests, which an axis menu
        // would write.
        EXPECT_EQ(active(), "Home_Lens");
        EXPECT_EQ(posted->take(), Texts { "Event_EditConfirmed" });
    }
}

// The three control menus: one page each for the knob, the slider and the force pad.
struct Control {
    // The force pad's variables begin with ForcePad while its menu is Menu_Stick, so the one name
    // cannot be derived from the other.
    const char* name;   // the variables' stem
    Engine::Page* menu;
    Engine::List* list;
    Engine::Icon* reverse;
    int code;   // the assignment's EditVariable code
};
// The order is fixed: the next test's table picks its control by index, 0 for the knob, 1 for the
// slider and 2 for the force pad.
const Control controls[] = {
    { "Knob", &Menu_Knob::page, &Menu_Knob::list, &Menu_Knob::reverseCheck, 3 },
    { "Slider", &Menu_Slider::page, &Menu_Slider::list, &Menu_Slider::reverseCheck, 5 },
    { "ForcePad", &Menu_Stick::page, &Menu_Stick::list, &Menu_Stick::reverseCheck, 6 },
};

TEST_F(MotorControlMenus, AConfirmedAssignmentIsCopiedBackWithTheFollowUpItsNewValueCallsFor)
{
    struct Case {
        int control;   // in controls
        int chosen;    // the edit copy's value when the chooser confirms
        Texts after;   // Knob, Slider, ForcePad assignments and the multi-segment cell
        // Given in two rows to play a chooser opened for another control. The copy then holds a
        // new value, but the code does not match the menu's own, so nothing may be copied back.
        const char* edit = nullptr;   // the overlay's code at the confirmation, when not the row's
    };
    // Two follow-ups are mixed into the results. Any control put on 4 (AUX) changes
    // MultiSegmentAssignment from 5 to 2, while other values leave it at 5. The slider put on 5
    // (the distance fade) sets the knob to 1 (the focus); the force pad put on 5 leaves the knob
    // alone, as the last row shows.
    const Case cases[] = {
        { 0, 4, { "KnobAssignment=4", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=2" } },
        { 0, 3, { "KnobAssignment=3", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=5" } },
        { 0, 4, { "KnobAssignment=1", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=5" }, "5" },
        { 1, 5, { "KnobAssignment=1", "SliderAssignment=5", "ForcePadAssignment=3", "MultiSegmentAssignment=5" } },
        { 1, 4, { "KnobAssignment=2", "SliderAssignment=4", "ForcePadAssignment=3", "MultiSegmentAssignment=2" } },
        { 1, 7, { "KnobAssignment=2", "SliderAssignment=7", "ForcePadAssignment=3", "MultiSegmentAssignment=5" } },
        { 1, 2, { "KnobAssignment=2", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=5" } },
        { 1, 4, { "KnobAssignment=2", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=5" }, "3" },
        { 2, 4, { "KnobAssignment=2", "SliderAssignment=2", "ForcePadAssignment=4", "MultiSegmentAssignment=2" } },
        { 2, 5, { "KnobAssignment=2", "SliderAssignment=2", "ForcePadAssignment=5", "MultiSegmentAssignment=5" } },
    };
    for (const Case& c : cases) {
        const Control& k = controls[c.control];
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(c.chosen) + (c.edit ? " other edit" : ""));
        SetUp();
        set({ "KnobAssignment=1", "SliderAssignment=2", "ForcePadAssignment=3", "MultiSegmentAssignment=5" });
        // For the slider and the force pad the knob starts on 2. Starting from 1, a slider that
        // puts the knob back on 1 could not be told from one that does nothing.
        if (c.control != 0)
            set({ "KnobAssignment=2" });
        open(*k.menu);
        selectRow(0, *k.list);
        post(GuiEvents::Event_SelectCurrentEvent);
        // The row only announces which variable is to be edited and asks for the chooser. The
        // assignment itself changes at the confirmation, which the test posts in the overlay's
        // place.
        expect({ "EditVariable_Local=" + std::to_string(k.code) }, "chosen");
        EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
        // The overlay edits the copy and confirms (a chooser opened elsewhere names its own code).
        set({ std::string(k.name) + "AssignmentTemp=" + std::to_string(c.chosen) });
        if (c.edit)
            set({ std::string("EditVariable_Local=") + c.edit });
        // The confirmation carries no value: the menu finds it in the control's AssignmentTemp
        // variable and recognises its own edit by EditVariable_Local. Both must therefore be set
        // before the event is posted.
        post(GuiEvents::Event_EditConfirmed);
        expect(c.after, "confirmed");
    }
    // The slider kept on the distance fade puts the knob back on the focus again.
    SetUp();
    set({ "SliderAssignment=5", "KnobAssignment=3", "SliderAssignmentTemp=5", "EditVariable_Local=5" });
    open(Menu_Slider::page);
    // The variables set above already hold the edit copy and the code, so the chooser need not be
    // requested first. The slider's value stays 5, yet the knob must go from 3 to 1: the follow-up
    // hangs on the confirmed value and not on a change of it.
    selectRow(0, Menu_Slider::list);
    post(GuiEvents::Event_EditConfirmed);
    expect({ "SliderAssignment=5", "KnobAssignment=1" }, "the same value confirmed");
}

TEST_F(MotorControlMenus, ReverseRowsInvertTheirFlagAndTheTickFollowsWhoeverSetsIt)
{
    for (const Control& k : controls) {
        SCOPED_TRACE(k.name);
        const std::string flag = std::string(k.name) + "Reverse";
        SetUp();
        set({ flag + "=0", "SliderAssignment=0" });
        open(*k.menu);
        // Taken while the flag is 0, so it is the image of the empty box that the comparisons
        // below refer to.
        const Engine::Image* off = k.reverse->image();
        selectRow(1, *k.list);
        // Three choices show the change in both directions and that the row can be used repeatedly
        // without leaving the page. The image is compared after every choice, so flag and tick
        // cannot drift apart unnoticed.
        for (const char* expected : { "true", "false", "true" }) {
            post(GuiEvents::Event_SelectCurrentEvent);
            expect({ flag + "=" + expected }, "chosen");
            // Both sides are truth values: the image must differ from the empty box exactly when
            // the flag is expected to be true.
            EXPECT_EQ(k.reverse->image() != off, std::string(expected) == "true");
        }
        set({ flag + "=0" });
        EXPECT_EQ(k.reverse->image(), off) << "set by another program";
    }
}

TEST_F(MotorControlMenus, TheKnobsAssignmentCannotBeChosenWhileTheSliderDrivesTheDistanceFade)
{
    set({ "SliderAssignment=5", "KnobReverse=0" });
    open(Menu_Knob::page);
    // SliderAssignment=5 is the distance fade. While it is set, the knob's assignment row must
    // refuse all three approaches tried here: entry, joystick and tap.
    EXPECT_TRUE(disabled(Menu_Knob::assignment));
    EXPECT_EQ(selected(Menu_Knob::list), 1) << "entering skips the disabled row";
    // Row 0 is the only one above row 1, so the selection has nowhere to go.
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(Menu_Knob::list), 1);
    // The centre of the first row, y = 64. A tap that got through would write 3 to
    // EditVariable_Local and post a request for the chooser.
    tap(120, 34 + 30);
    expect({ "EditVariable_Local=0", "KnobReverse=false" }, "tapped");
    EXPECT_TRUE(posted->take().empty());
    // Any other slider axis gives the row back.
    set({ "SliderAssignment=4" });
    // The row comes back while the page is open, without entering it again, and the same tap now
    // writes the knob's code 3.
    EXPECT_FALSE(disabled(Menu_Knob::assignment));
    tap(120, 34 + 30);
    expect({ "EditVariable_Local=3" }, "tapped again");
}

TEST_F(MotorControlMenus, TheControlSetupShowsTheAssignmentsAndOpensTheirMenus)
{
    struct Case {
        int row;
        const char* page;
        Texts after;
        Texts events;
    };
    // The first three rows lead to other pages and change none of the variables checked. Row 3
    // inverts SimpleQXW, which starts at 0 in every case, and row 4 asks the overlay for an
    // integer list under code 79.
    const Case cases[] = {
        { 0, "Menu_Knob", {}, {} },
        { 1, "Menu_Slider", {}, {} },
        { 2, "Menu_Stick", {}, {} },
        { 3, "Menu_Control_Setup", { "SimpleQXW=true" }, {} },
        { 4, "Menu_Control_Setup", { "EditVariable_Local=79" }, { "Event_EditIntegerListShow" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        set({ "SimpleQXW=0" });
        open(Menu_Control_Setup::page);
        selectRow(c.row, Menu_Control_Setup::list);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
    }
    // Each value follows its variable, also when it changed on another page.
    SetUp();
    set({ "KnobAssignment=1", "SliderAssignment=5", "ForcePadAssignment=7", "CtmDampFactor=12" });
    open(Menu_Control_Setup::page);
    // The variables hold numbers and the labels show their names, so 1 must read "Focus"; the
    // damping factor is shown as the number itself.
    EXPECT_STREQ(Menu_Control_Setup::knobValue.text(), "Focus");
    EXPECT_STREQ(Menu_Control_Setup::sliderValue.text(), "Distance Fade");
    EXPECT_STREQ(Menu_Control_Setup::forcePadValue.text(), "Virtual T-Stop");
    EXPECT_STREQ(Menu_Control_Setup::dampingValue.text(), "12");
    // Opens the knob's menu so that the setup page is covered when the variable changes. After the
    // way back its label must read "AUX" for 4 and not the "Focus" it showed before.
    selectRow(0, Menu_Control_Setup::list);
    post(GuiEvents::Event_SelectCurrentEvent);
    set({ "KnobAssignment=4" });
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(active(), "Menu_Control_Setup");
    EXPECT_STREQ(Menu_Control_Setup::knobValue.text(), "AUX");
    // The force pad's speed goes to the overlay's integer list.
    open(Menu_Stick::page);
    set({ "ForcePadSpeed=65" });
    EXPECT_STREQ(Menu_Stick::speedValue.text(), "65");
    // Row 2 is the speed. Its code 41 differs from the assignment's 6, as both rows of this menu
    // use the same EditVariable_Local.
    selectRow(2, Menu_Stick::list);
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "EditVariable_Local=41" }, "speed chosen");
    EXPECT_EQ(posted->take(), Texts { "Event_EditIntegerListShow" });
}

TEST_F(MotorControlMenus, TheLensDataMenuGoesBackToTheMainMenuOnly)
{
    struct Case {
        const char* name;
        uint32_t event;   // 0: a tap on "back"
        const char* page;
    };
    using namespace GuiEvents;
    // This page is stricter than the sample menu: a right swipe and user button 2 leave that one
    // but must do nothing here. The joystick's up and down and the select key are listed as well,
    // to show that they do not leave the page either.
    const Case cases[] = {
        { "tap on back", 0, "Menu_Root" },
        { "lower-left key", Event_ButtonSoftLLPressed, "Menu_Root" },
        { "joystick left", Event_JoystickLeft, "Menu_Root" },
        { "right swipe", Engine::Event_SwipeRight, "Menu_Lens_Data" },
        { "user button 2", Event_ButtonSoftUser2Pressed, "Menu_Lens_Data" },
        { "joystick down", Event_JoystickDown, "Menu_Lens_Data" },
        { "joystick up", Event_JoystickUp, "Menu_Lens_Data" },
        { "select", Event_ButtonSoftLRPressed, "Menu_Lens_Data" },
        { "page key", Event_ButtonSoftPagePressed, "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each case needs the page opened anew, since several of them leave it.
        open(Menu_Lens_Data::page);
        if (c.event)
            post(c.event);
        else
            tap(20, 375);
        EXPECT_EQ(active(), c.page);
    }
}

TEST_F(MotorControlMenus, MotorSetupOpensAnAxisOnlyWhileItsMotorIsConnectedAndTheLensAllowsIt)
{
    struct Case {
        int connection;   // MotorConnection
        int lens;         // LensType
        bool open;
    };
    // A row can be opened when the connection is 1 or 2 and the lens type permits it. Types 1, 2
    // and 7 do in these cases, 6 and 8 do not, and { 0, 7 } shows that a permitted lens does not
    // help without a motor.
    const Case cases[] = { { 0, 1, false }, { 1, 1, true }, { 2, 7, true }, { 2, 2, true },
                           { 1, 6, false }, { 2, 8, false }, { 0, 7, false } };
    // In the order of the page's rows, which differs from that of the axes table above: here the
    // index is the row number.
    const char* axisNames[] = { "Focus", "Iris", "Zoom", "AUX" };
    for (int axis = 0; axis < 4; ++axis)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(axisNames[axis]) + " " + std::to_string(c.connection) + " " + std::to_string(c.lens));
            SetUp();
            Texts motors;
            // Only the motor under test gets the connection and the others get 0, so no other axis
            // row can take the selection. The comparison is one of pointers, which works because a
            // is read from the same array as axisNames[axis].
            for (const char* a : axisNames)
                motors.push_back(std::string(a) + "MotorConnectState=" + (a == axisNames[axis] ? std::to_string(c.connection) : "0"));
            motors.push_back("CamLensType=" + std::to_string(c.lens));
            // Keeps row 4, the stealth mode, choosable. When the axis row is refused, the
            // selection lands there, which gives the closed cases a definite row to expect.
            motors.push_back("ExternalDevicesStealthModeAvailable=1");
            set(motors);
            open(Menu_Motor_Setup::page);
            // Entering leaves the selection on the topmost row that can be chosen.
            EXPECT_EQ(selected(Menu_Motor_Setup::list), c.open ? axis : 4);
            // In the closed cases this runs the stealth row, which switches its mode and leaves
            // the page where it is.
            post(GuiEvents::Event_SelectCurrentEvent);
            EXPECT_EQ(active(), c.open ? std::string("Menu_") + axisNames[axis] : "Menu_Motor_Setup");
        }
    // A motor lost while the page is shown: its row can no longer be chosen.
    SetUp();
    set({ "FocusMotorConnectState=0", "IrisMotorConnectState=2", "ZoomMotorConnectState=1", "AUXMotorConnectState=0",
          "CamLensType=1" });
    open(Menu_Motor_Setup::page);
    // Focus has no motor, so the iris in row 1 is the topmost row that can be chosen, and the step
    // up that follows must not reach row 0.
    EXPECT_EQ(selected(Menu_Motor_Setup::list), 1);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(Menu_Motor_Setup::list), 1);
    set({ "IrisMotorConnectState=0" });
    EXPECT_TRUE(disabled(Menu_Motor_Setup::iris));
    // With the iris lost as well, the step down goes to the zoom in row 2. The step up then finds
    // rows 1 and 0 both disabled and the selection stays.
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(Menu_Motor_Setup::list), 2);
}

TEST_F(MotorControlMenus, TheStealthRowSwitchesOnlyWhileItCanAndAlwaysShowsTheMode)
{
    struct Case {
        int available;
        // The flag starts at 0: where the row can switch, three taps lead to true, false and true;
        // otherwise it stays false.
        const char* after;   // after two choices and one
    };
    for (const Case& c : { Case { 1, "true" }, Case { 0, "false" } }) {
        SCOPED_TRACE(c.available);
        SetUp();
        set({ "ExternalDevicesStealthMode=0", "ExternalDevicesStealthModeAvailable=" + std::to_string(c.available) });
        open(Menu_Motor_Setup::page);
        const Engine::Image* off = Menu_Motor_Setup::stealthCheck.image();
        for (int i = 0; i < 4; ++i)
            post(GuiEvents::Event_JoystickDown);
        // The centre of the fifth row, y = 34 + 244 + 30 = 308. Two taps end on false whether or
        // not the row switches, so it is the third that tells the two cases apart.
        tap(120, 34 + 4 * 61 + 30);
        tap(120, 34 + 4 * 61 + 30);
        expect({ "ExternalDevicesStealthMode=false" }, "twice");
        tap(120, 34 + 4 * 61 + 30);
        expect({ std::string("ExternalDevicesStealthMode=") + c.after }, "three times");
        set({ "ExternalDevicesStealthMode=1" });
        // The variable is written directly here, also in the case where the row cannot switch:
        // availability governs the choice and not the display.
        EXPECT_NE(Menu_Motor_Setup::stealthCheck.image(), off) << "the mode shows whoever set it";
    }
}

TEST_F(MotorControlMenus, NudgeRowsOpenThePatternOrSwitchAndTheTouchLockHoldsOnlyTheSwitchesTaps)
{
    struct Case {
        int row;
        bool locked;
        // The touch lock makes this matter: the locked audio row ignores a tap but still switches
        // by key.
        bool byTap;   // else the select key
        Texts after;
        Texts events;
    };
    // Row 0 opens the pattern's chooser even when locked, because the lock concerns the three
    // switches below it. The unlocked switch cases list all three flags, so that a row inverting a
    // neighbour's flag is caught.
    const Case cases[] = {
        { 0, false, true, { "EditVariable_Local=69", "NudgeAlertVibration=false" }, { "Event_EditEnumShow" } },
        { 0, true, true, { "EditVariable_Local=69" }, { "Event_EditEnumShow" } },
        { 1, false, true, { "NudgeAlertVibration=true", "NudgeAlertPopup=false", "NudgeAlertAudio=false" }, {} },
        { 2, false, true, { "NudgeAlertVibration=false", "NudgeAlertPopup=true", "NudgeAlertAudio=false" }, {} },
        { 3, false, false, { "NudgeAlertVibration=false", "NudgeAlertPopup=false", "NudgeAlertAudio=true" }, {} },
        { 1, true, true, { "NudgeAlertVibration=false" }, {} },
        { 2, true, true, { "NudgeAlertPopup=false" }, {} },
        { 3, true, true, { "NudgeAlertAudio=false" }, {} },
        { 3, true, false, { "NudgeAlertAudio=true" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + (c.locked ? " locked" : "") + (c.byTap ? " tap" : " key"));
        SetUp();
        set({ "NudgeAlertVibration=0", "NudgeAlertPopup=0", "NudgeAlertAudio=0",
              std::string("Temp_TouchLock=") + (c.locked ? "1" : "0") });
        open(Menu_Nudge::page);
        if (c.byTap) {
            tap(120, 34 + 61 * c.row + 30);
        } else {
            // The key acts on the selected row, so the row has to be selected first; a tap names
            // its row by position.
            selectRow(c.row, Menu_Nudge::list);
            post(GuiEvents::Event_ButtonSoftLRPressed);
        }
        expect(c.after, "chosen");
        EXPECT_EQ(posted->take(), c.events);
    }
    set({ "NudgeAlertPattern=2" });
    EXPECT_STREQ(Menu_Nudge::patternValue.text(), "3xTick");
}

TEST_F(MotorControlMenus, EachVibrationRowOpensTheChooserOnItsOwnSetting)
{
    struct Case {
        const char* variable;
        int code;
        const Engine::Label* value;
    };
    // In the order of the rows on the page, since the loop taps the n-th row for the n-th entry.
    // The codes are not consecutive, so a row that used its neighbour's would be noticed.
    const Case cases[] = {
        { "LensMarkerVibrationType", 66, &Menu_Vibration::lensMarkerValue },
        { "OverrideVibrationType", 67, &Menu_Vibration::overrideValue },
        { "RecordingVibrationType", 68, &Menu_Vibration::recordingValue },
        { "EndSlateVibrationType", 95, &Menu_Vibration::endSlateValue },
        { "UserButtonVibrationType", 96, &Menu_Vibration::userButtonsRowValue },
    };
    // The count is written out and must be kept equal to the number of entries in the table.
    for (int n = 0; n < 5; ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.variable);
        SetUp();
        set({ std::string(c.variable) + "=2" });
        open(Menu_Vibration::page);
        // Checked for 2 right after opening and for 0 after the tap, so the label is also seen to
        // follow its variable while the page is open.
        EXPECT_STREQ(c.value->text(), "Short");
        tap(120, 34 + 61 * n + 30);
        expect({ "EditVariable_Local=" + std::to_string(c.code) }, "tapped");
        EXPECT_EQ(posted->take(), Texts { "Event_EditEnumShow" });
        set({ std::string(c.variable) + "=0" });
        EXPECT_STREQ(c.value->text(), "Off");
    }
}

TEST_F(MotorControlMenus, ManualCalibrationOffersTheAxesWhoseMotorsAllowItAndTakesOneBoundPerSet)
{
    struct Case {
        int row;
        // One more than the row number: Focus is 1 and AUX is 4. ManualCalibrationAxis=0 is left
        // to mean that no calibration is running.
        const char* axis;   // Axis value
        const char* possible;
    };
    const Case cases[] = { { 0, "1", "FocusMotorManualCalibrationPossible" }, { 1, "2", "IrisMotorManualCalibrationPossible" },
                           { 2, "3", "ZoomMotorManualCalibrationPossible" }, { 3, "4", "AUXMotorManualCalibrationPossible" } };
    // All four are cleared for every case, as the flag set by the case before would otherwise
    // leave a second row open to choice.
    const Texts impossible = { "FocusMotorManualCalibrationPossible=0", "IrisMotorManualCalibrationPossible=0",
                               "ZoomMotorManualCalibrationPossible=0", "AUXMotorManualCalibrationPossible=0" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.possible);
        SetUp();
        set(impossible);
        set({ "ManualCalibrationAxis=0", "ManualCalibrationStep=1", "ManualCalibrationFinished=1", "JoystickControlsGui=0" });
        // The step, the finished flag and the joystick variable were set to the opposite of what
        // is expected later, so the checks prove that they are written and not merely left over.
        open(Menu_Manual_Calibration::page);
        // No motor allows it: nothing can be chosen.
        post(GuiEvents::Event_ButtonSoftLRPressed);
        expect({ "ManualCalibrationAxis=0", "JoystickControlsGui=true" }, "none possible");
        set({ std::string(c.possible) + "=1" });
        // Entered again, now that one motor allows calibration. Its row is the only one that can
        // be selected, so entry must land on it.
        open(Menu_Manual_Calibration::page);
        EXPECT_EQ(selected(Menu_Manual_Calibration::list), c.row);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        // Choosing an axis starts the procedure from the beginning and hands the joystick to the
        // motor; the list gives way to the procedure's view on the same page.
        expect({ std::string("ManualCalibrationAxis=") + c.axis, "ManualCalibrationStep=0", "ManualCalibrationFinished=false",
                 "JoystickControlsGui=false" },
               "chosen");
        EXPECT_FALSE(Menu_Manual_Calibration::list.isVisibleInTree());
        EXPECT_TRUE(Menu_Manual_Calibration::procedure.isVisibleInTree());
    }
    // From here on the test continues with the calibration the last case started, so AUX must stay
    // the final entry of the table: the checks below expect axis 4.
    EXPECT_STREQ(Menu_Manual_Calibration::procedureAxis.text(), ": AUX");

    // Each "set" asks for one bound, as the motor's program clears each request.
    struct Press {
        Texts after;
        const Engine::TextId prompt;
    };
    // The step counts the bounds asked for. The first press asks for the first bound and moves the
    // step from 0 to 1, the second asks for the other and moves it to 2, and a third asks for
    // nothing and leaves it at 2.
    const Press presses[] = {
        { { "ManualCalibrationFirstBnd=true", "ManualCalibrationSecondBnd=false", "ManualCalibrationStep=1" }, 1243 },
        { { "ManualCalibrationFirstBnd=false", "ManualCalibrationSecondBnd=true", "ManualCalibrationStep=2" }, 1243 },
        { { "ManualCalibrationFirstBnd=false", "ManualCalibrationSecondBnd=false", "ManualCalibrationStep=2" }, 1243 },
    };
    EXPECT_EQ(Menu_Manual_Calibration::procedurePrompt.textId(), 1241);
    // Both requests are cleared before each press, in the place of the motor's program. Any flag
    // found set afterwards therefore comes from this press.
    for (const Press& p : presses) {
        set({ "ManualCalibrationFirstBnd=0", "ManualCalibrationSecondBnd=0" });
        post(GuiEvents::Event_ButtonSoftLRPressed);
        expect(p.after, "set");
        EXPECT_EQ(Menu_Manual_Calibration::procedurePrompt.textId(), p.prompt);
    }
    // The joystick belongs to the motor: it moves nothing here.
    post(GuiEvents::Event_JoystickLeft);
    // In the list the joystick's left would leave the page and down would move the selection;
    // during the procedure the page and the axis must stay as they are.
    post(GuiEvents::Event_JoystickDown);
    expect({ "ManualCalibrationAxis=4", "page=Menu_Manual_Calibration" }, "joystick");
    // The motor's program reports the end: the list is back with the finish pop-up.
    set({ "ManualCalibrationFinished=1" });
    // The report of the end takes the page out of the procedure by itself: the axis and step
    // return to 0, the joystick comes back to the GUI and the pop-up is asked for under code 8.
    expect({ "ManualCalibrationAxis=0", "ManualCalibrationStep=0", "SymbolPopup_Local=8", "JoystickControlsGui=true" },
           "finished");
    EXPECT_EQ(posted->take(), Texts { "Event_PopupSymbolShow" });
    EXPECT_TRUE(Menu_Manual_Calibration::list.isVisibleInTree());
    // A finish reported again while the list is shown changes nothing here.
    set({ "ManualCalibrationFinished=0", "ManualCalibrationStep=1", "SymbolPopup_Local=0" });
    set({ "ManualCalibrationFinished=1" });
    // The flag was put back to 0 first so that setting it to 1 is a change again. Step 1 and
    // pop-up 0 are values the finish handling would overwrite, so their survival shows that it did
    // not run with the list on show.
    expect({ "ManualCalibrationStep=1", "SymbolPopup_Local=0" }, "finished again");
    EXPECT_TRUE(posted->take().empty());
}

TEST_F(MotorControlMenus, ManualCalibrationsWaysOutOfTheProcedure)
{
    struct Case {
        const char* name;
        uint32_t event;   // 0: a tap on the procedure's "back"
        const char* page;
        Texts after;
    };
    using namespace GuiEvents;
    // The back key and its label stop the calibration but stay on the page, now showing the list.
    // They clear the axis and leave the step at 1. A swipe changes nothing, and the page key
    // clears the axis while leaving the joystick variable false.
    const Case cases[] = {
        { "back key", Event_ButtonSoftLLPressed, "Menu_Manual_Calibration",
          { "ManualCalibrationAxis=0", "ManualCalibrationStep=1", "JoystickControlsGui=true" } },
        { "tap on back", 0, "Menu_Manual_Calibration",
          { "ManualCalibrationAxis=0", "ManualCalibrationStep=1", "JoystickControlsGui=true" } },
        { "right swipe", Engine::Event_SwipeRight, "Menu_Manual_Calibration",
          { "ManualCalibrationAxis=2", "JoystickControlsGui=false" } },
        { "page key", Event_ButtonSoftPagePressed, "Home_QXW", { "ManualCalibrationAxis=0", "JoystickControlsGui=false" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "IrisMotorManualCalibrationPossible=1", "ManualCalibrationAxis=0" });
        open(Menu_Manual_Calibration::page);
        selectRow(1, Menu_Manual_Calibration::list);
        post(Event_SelectCurrentEvent);
        // One bound is asked for before leaving, which brings the step to 1. Without it, the
        // restart check after the loop could not tell a reset step from one that had not moved.
        post(Event_ButtonSoftLRPressed);
        if (c.event)
            post(c.event);
        else
            tap(20, 375);
        EXPECT_EQ(active(), c.page);
        expect(c.after, "left");
    }
    // Back in the list a new choice starts at the first bound.
    post(Event_ButtonSoftPagePressed);
    open(Menu_Manual_Calibration::page);
    selectRow(1, Menu_Manual_Calibration::list);
    post(Event_SelectCurrentEvent);
    // The step was left at 1 by the earlier cases, so the 0 here is written by the new choice.
    expect({ "ManualCalibrationAxis=2", "ManualCalibrationStep=0", "ManualCalibrationFinished=false" }, "again");
}

// motor-hub gives the axis back on its own when the calibration ends without the page: the motor
// left, or it did not take its limits. The joystick comes back from the motor and the list says
// the calibration was aborted; a finish that comes with the axis given back is a success.
TEST_F(MotorControlMenus, ACalibrationTheMotorsProgramEndsGivesTheJoystickBackAndSaysHowItEnded)
{
    struct Case {
        const char* name;
        // 0 leaves the procedure at the first bound, 1 at the second, and 2 after both have been
        // asked for.
        int sets;        // "set" presses before the end
        Texts ended;     // what motor-hub writes, in this order
        bool aborted;    // the list says so
        Texts popups;
    };
    // The last two rows write the same two variables in opposite order and expect the same ending.
    // An axis given back is thus no proof of an abort: it also depends on whether a finish is
    // reported with it.
    const Case cases[] = {
        { "the motor lost at the first limit", 0, { "ManualCalibrationAxis=0" }, true, {} },
        { "the motor lost at the second limit", 1, { "ManualCalibrationAxis=0" }, true, {} },
        { "no range after the second limit", 2, { "ManualCalibrationAxis=0" }, true, {} },
        { "finished, then given back", 2, { "ManualCalibrationFinished=1", "ManualCalibrationAxis=0" }, false,
          { "Event_PopupSymbolShow" } },
        { "given back, then finished", 2, { "ManualCalibrationAxis=0", "ManualCalibrationFinished=1" }, false,
          { "Event_PopupSymbolShow" } },
    };
    using namespace GuiEvents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "IrisMotorManualCalibrationPossible=1", "ZoomMotorManualCalibrationPossible=1", "ManualCalibrationAxis=0",
              "SymbolPopup_Local=0" });
        open(Menu_Manual_Calibration::page);
        // Row 2 is the zoom, axis 3. The iris above it is made possible too, so that the step up
        // at the end of the case has a row to go to.
        selectRow(2, Menu_Manual_Calibration::list);
        post(Event_SelectCurrentEvent);
        for (int i = 0; i < c.sets; ++i)
            post(Event_ButtonSoftLRPressed);
        set({ "ManualCalibrationFirstBnd=0", "ManualCalibrationSecondBnd=0" });
        // Throws away what the choice and the presses may have posted, so the comparison further
        // down sees nothing but the events of the ending.
        posted->take();
        expect({ "ManualCalibrationAxis=3", "JoystickControlsGui=false" }, "calibrating");
        set(c.ended);
        cycles();
        EXPECT_EQ(active(), "Menu_Manual_Calibration");
        EXPECT_TRUE(Menu_Manual_Calibration::list.isVisibleInTree());
        // The joystick and the list come back in either ending. What separates them is the pop-up
        // code, 8 after a success and still 0 after an abort, together with the message on the
        // list.
        expect({ "ManualCalibrationAxis=0", "ManualCalibrationStep=0", "JoystickControlsGui=true",
                 std::string("SymbolPopup_Local=") + (c.aborted ? "0" : "8") },
               "ended");
        EXPECT_EQ(Menu_Manual_Calibration::aborted.isVisibleInTree(), c.aborted);
        EXPECT_EQ(posted->take(), c.popups);
        // The joystick moves the list again; a new choice takes the message away.
        post(Event_JoystickUp);
        // The step from row 2 to row 1 proves that the list really listens to the joystick again,
        // beyond the variable saying so.
        EXPECT_EQ(selected(Menu_Manual_Calibration::list), 1);
        post(Event_SelectCurrentEvent);
        // Axis 2, the iris, is now calibrating, and it is still running when the loop ends. The
        // check after the loop relies on that.
        expect({ "ManualCalibrationAxis=2", "ManualCalibrationStep=0", "JoystickControlsGui=false" }, "again");
        EXPECT_FALSE(Menu_Manual_Calibration::aborted.isVisibleInTree());
    }
    // The page's own ways out are not an abort.
    post(Event_ButtonSoftLLPressed);
    // The axis returns to 0 here as well, but through the page's own back key, so the message must
    // stay hidden.
    expect({ "ManualCalibrationAxis=0", "JoystickControlsGui=true" }, "back");
    EXPECT_FALSE(Menu_Manual_Calibration::aborted.isVisibleInTree());
}

TEST_F(MotorControlMenus, TheVirtualTStopPageAsksTheLensManagerForStepsAndTheEditedValue)
{
    struct Case {
        const char* name;
        // Set after the common values, so an entry here overrides them. For example,
        // SliderAssignment=7 replaces the 1 every case starts with.
        Texts before;   // beside the slider on the focus, no step possible, FUNC not held
        uint32_t event;   // 0: a tap at x, y
        int x, y;
        Texts after;
        const char* page;
        Texts events;
    };
    using namespace GuiEvents;
    // Shared by the cases where both directions are possible. That way an expected false for the
    // opposite request means the input did not ask for it, not that the step was refused.
    const Texts steps = { "ManualTStopIncrementPossible=1", "ManualTStopDecrementPossible=1" };
    // SliderAssignment=7 puts the slider on the virtual T-stop. The middle key switches to it,
    // from 1 to 7, and away from it, from 7 to 2. While it is on, the arrows are hidden and "set"
    // does nothing without FUNC, though the joystick still steps. With FUNC held the action
    // deactivates instead: value and text are cleared, and the slider moves to 2 if it was on 7
    // and otherwise keeps its assignment.
    const Case cases[] = {
        { "joystick up", steps, Event_JoystickUp, 0, 0, { "ManualTStopIncrement=true", "ManualTStopDecrement=false" },
          "Menu_Manual_T_Stop", {} },
        { "joystick down", steps, Event_JoystickDown, 0, 0, { "ManualTStopIncrement=false", "ManualTStopDecrement=true" },
          "Menu_Manual_T_Stop", {} },
        { "joystick up, no step possible", {}, Event_JoystickUp, 0, 0, { "ManualTStopIncrement=false" }, "Menu_Manual_T_Stop", {} },
        { "up arrow", steps, 0, 120, 34 + 102, { "ManualTStopIncrement=true" }, "Menu_Manual_T_Stop", {} },
        { "down arrow", steps, 0, 120, 34 + 208, { "ManualTStopDecrement=true" }, "Menu_Manual_T_Stop", {} },
        { "grey up arrow", {}, 0, 120, 34 + 102, { "ManualTStopIncrement=false" }, "Menu_Manual_T_Stop", {} },
        { "arrows hidden on the slider", { "SliderAssignment=7", "ManualTStopIncrementPossible=1" }, 0, 120, 34 + 102,
          { "ManualTStopIncrement=false" }, "Menu_Manual_T_Stop", {} },
        { "joystick on the slider", { "SliderAssignment=7", "ManualTStopIncrementPossible=1" }, Event_JoystickUp, 0, 0,
          { "ManualTStopIncrement=true" }, "Menu_Manual_T_Stop", {} },
        { "middle key", {}, Event_ButtonSoftLMPressed, 0, 0, { "SliderAssignment=7" }, "Menu_Manual_T_Stop", {} },
        { "middle key on the slider", { "SliderAssignment=7" }, 0, 120, 375, { "SliderAssignment=2" }, "Menu_Manual_T_Stop", {} },
        { "set", {}, Event_ButtonSoftLRPressed, 0, 0, { "ManualTStopEditConfirm=true", "ManualTStop=4" }, "Home_Lens", {} },
        { "set by joystick right", {}, Event_JoystickRight, 0, 0, { "ManualTStopEditConfirm=true" }, "Home_Lens", {} },
        { "set waits for FUNC on the slider", { "SliderAssignment=7" }, Event_ButtonSoftLRPressed, 0, 0,
          { "ManualTStopEditConfirm=false", "ManualTStop=4" }, "Menu_Manual_T_Stop", {} },
        { "deactivate on the slider", { "SliderAssignment=7", "FUNCButtonPressed=1" }, 0, 220, 375,
          { "ManualTStopEditConfirm=false", "ManualTStop=0", "ManualTStopString=", "SliderAssignment=2" }, "Home_Lens", {} },
        { "deactivate", { "FUNCButtonPressed=1" }, Event_ButtonSoftLRPressed, 0, 0,
          { "ManualTStop=0", "ManualTStopString=", "SliderAssignment=1" }, "Home_Lens", {} },
        { "back key", {}, Event_ButtonSoftLLPressed, 0, 0, { "ManualTStop=4", "ManualTStopEditConfirm=false" }, "Home_Lens",
          { "Event_EditCanceled" } },
        { "tap on back", {}, 0, 20, 375, { "ManualTStop=4" }, "Home_Lens", {} },
        { "page key", {}, Event_ButtonSoftPagePressed, 0, 0, { "ManualTStop=4" }, "Home_QXW", { "Event_EditCanceled" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "SliderAssignment=1", "ManualTStopIncrementPossible=0", "ManualTStopDecrementPossible=0", "FUNCButtonPressed=0",
              "ManualTStopIncrement=0", "ManualTStopDecrement=0", "ManualTStopEditConfirm=0", "ManualTStop=4",
              "ManualTStopString=T4", "ManualTStopEditString=T2.8" });
        set(c.before);
        // Opened after all variables are in place, so the page is entered in the state the case
        // describes.
        open(Menu_Manual_T_Stop::page);
        if (c.event)
            post(c.event);
        else
            tap(c.x, c.y);
        // Setting raises ManualTStopEditConfirm and leaves ManualTStop at 4: the page asks for the
        // edited value to be taken and does not write it itself. Deactivating, by contrast, writes
        // the 0 directly.
        expect(c.after, "done");
        EXPECT_EQ(active(), c.page);
        EXPECT_EQ(posted->take(), c.events);
    }
    // What shows on the slider and with FUNC held.
    set({ "SliderAssignment=7", "FUNCButtonPressed=0" });
    open(Menu_Manual_T_Stop::page);
    // With the slider in charge there is nothing to edit on the page, so the current value takes
    // the place of the edited one and the action is disabled.
    EXPECT_TRUE(Menu_Manual_T_Stop::current.isVisibleInTree());
    EXPECT_FALSE(Menu_Manual_T_Stop::edited.isVisibleInTree());
    EXPECT_EQ(Menu_Manual_T_Stop::middle.textId(), 1239);
    EXPECT_TRUE(disabled(Menu_Manual_T_Stop::action));
    set({ "FUNCButtonPressed=1" });
    // FUNC is pressed while the page is open: the action changes its text and becomes available
    // without the page being entered again.
    EXPECT_EQ(Menu_Manual_T_Stop::action.textId(), 1043);
    EXPECT_FALSE(disabled(Menu_Manual_T_Stop::action));
}

} // namespace
