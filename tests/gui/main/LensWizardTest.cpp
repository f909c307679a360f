// The lens programming wizard's step pages as the generated model builds them, driven through the
// GUI manager on the engine's faked clock: the quit question from every step, the ways back, each
// step's way on and its answers to the overlay's editors, and the save of the lens file.

#include "LensStepFixture.h"

namespace {

namespace Brand = lens_file_programming_Lens_Programming_2_Select_Brand;
namespace Type = lens_file_programming_Lens_Programming_3_Enter_Type;
namespace Focal = lens_file_programming_Lens_Programming_4_Focal_Length;
namespace Serial = lens_file_programming_Lens_Programming_5_Enter_S_N;
namespace Unit = lens_file_programming_Lens_Programming_6_Select_Unit;
namespace Calibrate = lens_file_programming_Lens_Programming_1_Calibrate;
namespace Teeth = lens_file_programming_Lens_Programming_6_5_Motor_Teeth;
namespace Axis = lens_file_programming_Lens_Programming_7_Program_Axis;

// Shared prefix of the step pages' names. The tables below hold only the rest, such as
// "3_Enter_Type"; "Debug", "Home_QXW" and the "Menu_" pages do not carry it and are compared as
// they stand.
const std::string wizard = "lens_file_programming_Lens_Programming_";

// Tap positions: the y shared by the three soft keys and the x of the left, middle and right one.
// They have to hit the same keys as the LL, LM and LR events, since the cases mix taps and key
// events for one action.
constexpr int keysY = 375, leftX = 20, middleX = 120, rightX = 220;
// The y of a tap on a list row, counted from 0: row 0 gives 34 + 0 + 30 = 64, row 1 gives 34 + 61
// + 30 = 125.
int rowY(int row) { return 34 + 61 * row + 30; }

// Besides GoogleTest's own call, the table tests call SetUp() again by hand for each round, with
// no TearDown() between, so SetUp() must bring a page left in the middle of a run back to a known
// start.
class LensWizard : public LensStepFixture {
protected:
    // These three events are the ones the tests look for by name in posted->take(): the error
    // panel that carries the questions, the text editor and the number editor. A test that expects
    // another posted event has to consider this list too.
    static void SetUpTestSuite()
    {
        build({ GuiEvents::Event_EditErrorShow, GuiEvents::Event_EditOverlayShow, GuiEvents::Event_EditOverlayIntegerShow });
    }
    void SetUp() override
    {
        LensStepFixture::SetUp();
        // Off the steps first: a step left later would answer these changes.
        manager().setActivePage(&Debug::page);
        // The cycles run between leaving the step and resetting the variables, so the order is
        // page, cycles, values. The values below are the ground the cases stand on: motors with a
        // nonzero connect state, no calibration active or requested, brand 1, focal length 0. A
        // case that changes a variable not listed cannot count on this list to put it back.
        cycles();
        set({ "LensProgrammingCancelConfirmation=0", "LensProgrammingBackButtonCancel=0", "LensProgrammingActive=0",
              "LensEditingActive=0", "LensProgrammingRepeat=0", "FileAlreadyExists=0", "LensFileOverwriteFile=0",
              "LensFileSaveSuccessful=0", "LensFileAcceptSaveFileName=0", "EditVariable_Local=0",
              "LensProgrammingFocalLength=0", "LensProgrammingBrand=1", "UserButtonsActive=0", "CamLensType=0",
              "AnyMotorCalActive=0", "AnyMotorCalRequest=0", "AllMotorsCalSkippable=1", "FocusStartCalibSet=0",
              "IrisStartCalibSet=0", "ZoomStartCalibSet=0", "FocusMotorConnectState=2", "IrisMotorConnectState=1",
              "ZoomMotorConnectState=2", "FocusGearTeethAutoSet=0", "FocusGearTeethSet=0", "FocusMotorTeeth=0" });
    }
    // Names of the pages below the active one, in the manager's order. The active page is not
    // among them: a step opened over Debug gives { "Debug" }, and the brand step after a restart
    // gives { "Home_QXW", "Home_Lens" }.
    static Texts history()
    {
        Texts names;
        for (const Engine::Page* p : manager().history())
            names.push_back(p->name());
        return names;
    }
};

// Two rounds per step, one for each answer to the question. EditConfirmed and EditCanceled are
// also the answers of the steps' own editors, so the test proves that an open question takes them
// first: on the type step a plain EditConfirmed would lead to the focal length, and here it must
// lead home.
TEST_F(LensWizard, ThePageKeyAsksToQuitOnEveryStepAndOnlyAConfirmationEndsTheRun)
{
    struct Step {
        Engine::Page* page;
        // Filled for the type and serial steps, which work through the overlay's editor: a refusal
        // has to bring that editor back. The other steps show their own list or keys again and
        // post nothing.
        Texts reopened;   // what a refused question opens again
    };
    const Step steps[] = {
        { &Brand::page, {} },
        { &Type::page, { "Event_EditOverlayShow" } },
        { &Focal::page, {} },
        { &Serial::page, { "Event_EditOverlayShow" } },
        { &Unit::page, {} },
        { &Calibrate::page, {} },
        { &Teeth::page, {} },
        { &Axis::page, {} },
    };
    for (const Step& s : steps) {
        for (bool confirm : { true, false }) {
            SCOPED_TRACE(std::string(s.page->name()) + (confirm ? ": confirmed" : ": refused"));
            // Starts the round afresh. The confirmed round has left the wizard and cleared the two
            // active flags, and the refused one must not inherit that.
            SetUp();
            open(*s.page);
            set({ "LensProgrammingActive=1", "LensEditingActive=1" });
            post(GuiEvents::Event_ButtonSoftPagePressed);
            // The page key's question is the one that leads home when confirmed. The back key on
            // the brand step raises the same flag together with LensProgrammingBackButtonCancel,
            // and that one leads back a single page.
            expect({ "LensProgrammingCancelConfirmation=true" }, "asked");
            // Taking the events also empties the list, so the checks after the answer see only
            // what the answer caused.
            EXPECT_EQ(posted->take(), Texts { "Event_EditErrorShow" });
            post(confirm ? GuiEvents::Event_EditConfirmed : GuiEvents::Event_EditCanceled);
            expect({ "LensProgrammingCancelConfirmation=false", "LensProgrammingBackButtonCancel=false" }, "answered");
            if (confirm) {
                expect({ "page=Home_QXW", "LensProgrammingActive=false", "LensEditingActive=false" }, "quit");
                // Quitting drops the pages below as well, so no later way back can return into the
                // abandoned run.
                EXPECT_TRUE(history().empty());
                EXPECT_TRUE(posted->take().empty()) << "the answer is no step's own";
            } else {
                // On the type and serial steps a cancelled editor goes back a page. Staying on the
                // step with both flags still true shows that the refusal was used up by the
                // question.
                expect({ std::string("page=") + s.page->name(), "LensProgrammingActive=true", "LensEditingActive=true" },
                       "stayed");
                EXPECT_EQ(posted->take(), s.reopened);
            }
        }
    }
}

TEST_F(LensWizard, TheBackKeySetGoesBackAndTheBrandStepAsksFirst)
{
    // One way back: "before" is set once the page is open, "input" is then applied, and "back"
    // tells whether the page below must show or the step must stay.
    struct Way {
        const char* name;
        Texts before;
        Input input;
        bool back;
    };
    // User button 2 counts as back under two conditions: the user buttons are not active and the
    // joystick controls the GUI. The last two rows break one condition each and expect the step to
    // stay.
    const Way ways[] = {
        { "tap on back", {}, tapAt(leftX, keysY), true },
        { "lower-left key", {}, key(GuiEvents::Event_ButtonSoftLLPressed), true },
        { "right swipe", {}, key(Engine::Event_SwipeRight), true },
        { "joystick left", {}, key(GuiEvents::Event_JoystickLeft), true },
        { "user button 2", {}, key(GuiEvents::Event_ButtonSoftUser2Pressed), true },
        { "user button 2, user buttons active", { "UserButtonsActive=1" }, key(GuiEvents::Event_ButtonSoftUser2Pressed),
          false },
        { "user button 2, joystick not the GUI's", { "JoystickControlsGui=0" },
          key(GuiEvents::Event_ButtonSoftUser2Pressed), false },
    };
    // The type and serial steps go back through their editor's cancel, and the focal length step
    // is left with the joystick; those ways are rows in the table of the next test.
    for (Engine::Page* page : { &Unit::page, &Calibrate::page, &Teeth::page, &Axis::page }) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(page->name()) + ": " + w.name);
            // SetUp()'s list does not name JoystickControlsGui, and the last row sets it to 0, so
            // it is set to 1 again before the page opens. The row's own "before" comes later and
            // therefore wins.
            SetUp();
            set({ "JoystickControlsGui=1" });
            open(*page);
            set(w.before);
            apply(w.input);
            // open() puts the step over Debug, so one page back is "Debug". Where the key is not a
            // way back, the step's own name must still be active.
            EXPECT_EQ(active(), w.back ? "Debug" : page->name());
            EXPECT_TRUE(posted->take().empty());
        }
    }

    // On the brand step every way back is the quit question; confirmed, it goes back one page.
    struct BrandWay {
        const char* name;
        Input input;
        // False for an input the brand step ignores: it neither asks nor goes back, unlike the
        // steps above, where the swipe and user button 2 do go back.
        bool asks;
    };
    const BrandWay brandWays[] = {
        { "tap on back", tapAt(leftX, keysY), true },
        { "lower-left key", key(GuiEvents::Event_ButtonSoftLLPressed), true },
        { "joystick left", key(GuiEvents::Event_JoystickLeft), true },
        { "right swipe", key(Engine::Event_SwipeRight), false },
        { "user button 2", key(GuiEvents::Event_ButtonSoftUser2Pressed), false },
    };
    for (const BrandWay& w : brandWays) {
        for (bool confirm : { true, false }) {
            SCOPED_TRACE(std::string("brand: ") + w.name + (confirm ? ", confirmed" : ", refused"));
            SetUp();
            open(Brand::page);
            set({ "LensProgrammingActive=1" });
            apply(w.input);
            EXPECT_EQ(active(), wizard + "2_Select_Brand");
            if (!w.asks) {
                EXPECT_TRUE(posted->take().empty());
                // With no question there is nothing to answer, so the second, refused round would
                // repeat the first and is left out.
                break;
            }
            // Both flags go up together: one marks the open question, the other marks that the
            // back key raised it. The answer has to clear both, or the next page key question
            // would be taken for a back key one.
            expect({ "LensProgrammingBackButtonCancel=true", "LensProgrammingCancelConfirmation=true" }, "asked");
            EXPECT_EQ(posted->take(), Texts { "Event_EditErrorShow" });
            post(confirm ? GuiEvents::Event_EditConfirmed : GuiEvents::Event_EditCanceled);
            expect({ "LensProgrammingBackButtonCancel=false", "LensProgrammingCancelConfirmation=false",
                     std::string("LensProgrammingActive=") + (confirm ? "false" : "true") },
                   "answered");
            // Confirmed, the run ends as with the page key, but the page below is shown and not
            // the home page. Refused, the brand step stays and the run goes on.
            EXPECT_EQ(active(), confirm ? "Debug" : wizard + "2_Select_Brand");
        }
    }
}

// One table for the steps' ways on. A round sets "before", opens the page over Debug, applies the
// inputs in order and then compares the page, the values and the posted events once, at the end.
TEST_F(LensWizard, EachStepGoesOnAsItsChoiceSays)
{
    struct Case {
        const char* name;
        Engine::Page* page;
        // Set first because a step reads its selection on entry: with LensProgrammingBrand=11 the
        // brand list opens on that row, and one press of "set" takes it without any movement.
        Texts before;   // set before the step is entered
        // Applied one after another, so a row can move the selection and then choose, or open an
        // editor and then answer it.
        std::vector<Input> inputs;
        // Null stands for one page back, which is "Debug" here. A name beginning with "Menu_" is
        // used whole; any other gets the wizard's prefix.
        const char* after;   // the page then shown, without the prefix
        Texts values;
        // What was posted over all inputs together, in order. A confirmed custom brand name lists
        // Event_EditOverlayShow twice: once for the name's editor and once for the type step's
        // editor, which opens on entry.
        Texts events;
    };
    // EditVariable_Local tells which value the editor is open for: 32 the custom brand name, 33
    // the type, 34 the serial number, 40 the custom focal length. The brand list stops at its
    // ends, 0 and 11, while the focal length wraps: down from 35 gives 0, up from 0 gives 35. A
    // focal length moved from 22 to 23 is written by "set", whereas joystick left keeps 22. For
    // the teeth, FocusMotorTeeth=3 ends as FocusGearTeethSet=60, and 0 turns the automatic setting
    // on and leaves the number at 50.
    const Case cases[] = {
        // Brand: the entry selects the brand's row; the key, the joystick and a tap on a row choose.
        { "Zeiss", &Brand::page, { "LensProgrammingBrand=11" }, { key(GuiEvents::Event_ButtonSoftLRPressed) }, "3_Enter_Type",
          { "LensProgrammingBrand=11", "LensProgrammingBrandTemp_Local=Zeiss", "LensProgrammingStep_Local=3",
            "EditVariable_Local=33", "JoystickControlsGui=true" },
          { "Event_EditOverlayShow" } },
        { "Canon by the joystick", &Brand::page, { "LensProgrammingBrand=3" }, { key(GuiEvents::Event_JoystickRight) },
          "3_Enter_Type", { "LensProgrammingBrand=3", "LensProgrammingBrandTemp_Local=Canon" }, { "Event_EditOverlayShow" } },
        { "a tap on the second row", &Brand::page, { "LensProgrammingBrand=0" }, { tapAt(100, rowY(1)) }, "3_Enter_Type",
          { "LensProgrammingBrand=1", "LensProgrammingBrandTemp_Local=KOVA" }, { "Event_EditOverlayShow" } },
        { "no wrap above Custom", &Brand::page, { "LensProgrammingBrand=0" },
          { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_SelectCurrentEvent) }, "2_Select_Brand",
          { "LensProgrammingBrand=0", "EditVariable_Local=32" }, { "Event_EditOverlayShow" } },
        { "no wrap below Zeiss", &Brand::page, { "LensProgrammingBrand=11" },
          { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_ButtonSoftLRPressed) }, "3_Enter_Type",
          { "LensProgrammingBrand=11" }, { "Event_EditOverlayShow" } },
        { "a custom name confirmed", &Brand::page, { "LensProgrammingBrand=0", "LensProgrammingBrandTemp_Local=Mine" },
          { key(GuiEvents::Event_ButtonSoftLRPressed), key(GuiEvents::Event_EditConfirmed) }, "3_Enter_Type",
          { "LensProgrammingBrand=0", "LensProgrammingBrandTemp_Local=Mine" },
          { "Event_EditOverlayShow", "Event_EditOverlayShow" } },
        { "a custom name cancelled", &Brand::page, { "LensProgrammingBrand=0" },
          { key(GuiEvents::Event_ButtonSoftLRPressed), key(GuiEvents::Event_EditCanceled) }, "2_Select_Brand",
          { "LensProgrammingBrand=0" }, { "Event_EditOverlayShow" } },
        // Type: the editor's answers.
        { "type confirmed", &Type::page, {}, { key(GuiEvents::Event_EditConfirmed) }, "4_Focal_Length",
          { "LensProgrammingStep_Local=4", "LensProgrammingAxisStage=0" }, {} },
        { "type cancelled", &Type::page, { "LensProgrammingBrandTemp_Local=Zeiss" }, { key(GuiEvents::Event_EditCanceled) },
          nullptr, { "LensProgrammingBrandTemp_Local=" }, {} },
        // Focal length: the editor moves with wrap and writes only on "set".
        { "50 mm", &Focal::page, { "LensProgrammingFocalLength=22" }, { key(GuiEvents::Event_ButtonSoftLRPressed) },
          "5_Enter_S_N", { "LensProgrammingFocalLength=22", "EditVariable_Local=34" }, { "Event_EditOverlayShow" } },
        { "one down", &Focal::page, { "LensProgrammingFocalLength=22" },
          { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_SelectCurrentEvent) }, "5_Enter_S_N",
          { "LensProgrammingFocalLength=23" }, { "Event_EditOverlayShow" } },
        { "down from 300 wraps to zoom", &Focal::page, { "LensProgrammingFocalLength=35" },
          { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_JoystickRight) }, "5_Enter_S_N",
          { "LensProgrammingFocalLength=0" }, { "Event_EditOverlayShow" } },
        { "up from zoom wraps to 300", &Focal::page, { "LensProgrammingFocalLength=0" },
          { key(GuiEvents::Event_JoystickUp), tapAt(rightX, keysY) }, "5_Enter_S_N", { "LensProgrammingFocalLength=35" },
          { "Event_EditOverlayShow" } },
        { "custom asks for millimetres", &Focal::page, { "LensProgrammingFocalLength=1" },
          { key(GuiEvents::Event_ButtonSoftLRPressed) }, "4_Focal_Length",
          { "LensProgrammingFocalLength=1", "EditVariable_Local=40" }, { "Event_EditOverlayIntegerShow" } },
        { "custom confirmed", &Focal::page, { "LensProgrammingFocalLength=1" },
          { key(GuiEvents::Event_ButtonSoftLRPressed), key(GuiEvents::Event_EditConfirmed) }, "5_Enter_S_N", {},
          { "Event_EditOverlayIntegerShow", "Event_EditOverlayShow" } },
        { "custom cancelled", &Focal::page, { "LensProgrammingFocalLength=1" },
          { key(GuiEvents::Event_ButtonSoftLRPressed), key(GuiEvents::Event_EditCanceled) }, nullptr,
          { "LensProgrammingFocalLength=1" }, { "Event_EditOverlayIntegerShow" } },
        { "custom while a stage runs", &Focal::page, { "LensProgrammingFocalLength=1" },
          { with("LensProgrammingAxisStage=2"), key(GuiEvents::Event_ButtonSoftLRPressed) }, "4_Focal_Length",
          { "EditVariable_Local=0" }, {} },
        { "cancel rolls back", &Focal::page, { "LensProgrammingFocalLength=22" },
          { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_JoystickLeft) }, nullptr,
          { "LensProgrammingFocalLength=22" }, {} },
        // Serial number: a cancelled editor goes back, or asks while a lens file is edited.
        { "serial confirmed", &Serial::page, {}, { key(GuiEvents::Event_EditConfirmed) }, "6_Select_Unit",
          { "LensProgrammingStep_Local=6" }, {} },
        { "serial cancelled", &Serial::page, {}, { key(GuiEvents::Event_EditCanceled) }, nullptr,
          { "LensProgrammingCancelConfirmation=false" }, {} },
        { "serial cancelled while editing", &Serial::page, { "LensEditingActive=1" }, { key(GuiEvents::Event_EditCanceled) },
          "5_Enter_S_N", { "LensProgrammingCancelConfirmation=true", "LensProgrammingBackButtonCancel=true" },
          { "Event_EditErrorShow" } },
        { "editing quit, back to the file's menu", &Serial::page, { "LensEditingActive=1" },
          { key(GuiEvents::Event_EditCanceled), key(GuiEvents::Event_EditConfirmed) }, nullptr,
          { "LensEditingActive=false", "LensProgrammingBackButtonCancel=false" }, { "Event_EditErrorShow" } },
        { "editing quit refused", &Serial::page, { "LensEditingActive=1" },
          { key(GuiEvents::Event_EditCanceled), key(GuiEvents::Event_EditCanceled) }, "5_Enter_S_N",
          { "LensEditingActive=true", "LensProgrammingBackButtonCancel=false", "EditVariable_Local=34" },
          { "Event_EditErrorShow", "Event_EditOverlayShow" } },
        // Unit: the selected row's unit, written before the calibration step begins the run.
        { "meter", &Unit::page, {}, { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_ButtonSoftLRPressed) },
          "1_Calibrate",
          { "LensProgrammingUnit=0", "LensProgrammingActive=true", "LensProgrammingStep_Local=1",
            "LensProgrammingCalSkipTimerActive=true" },
          {} },
        { "feet", &Unit::page, {}, { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_JoystickRight) },
          "1_Calibrate", { "LensProgrammingUnit=1" }, {} },
        { "feet selected", &Unit::page, {}, { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_SelectCurrentEvent) },
          "1_Calibrate", { "LensProgrammingUnit=1" }, {} },
        { "a tap on a row chooses nothing", &Unit::page, {}, { tapAt(100, rowY(0)) }, "6_Select_Unit", {}, {} },
        // Calibration: "Skip" after the first second, "Cal" on connected motors, the end of a calibration.
        { "skip at once", &Calibrate::page, {}, { key(GuiEvents::Event_ButtonSoftLMPressed) }, "1_Calibrate", {}, {} },
        { "skip after a second", &Calibrate::page, {}, { wait(1000), tapAt(middleX, keysY) }, "6_5_Motor_Teeth",
          { "LensProgrammingCalSkipTimerActive=false", "LensProgrammingStep_Local=7" }, {} },
        { "skip refused by a motor", &Calibrate::page, { "AllMotorsCalSkippable=0" },
          { wait(1000), key(GuiEvents::Event_ButtonSoftLMPressed) }, "1_Calibrate", {}, {} },
        { "cal", &Calibrate::page, { "ZoomMotorConnectState=0" }, { key(GuiEvents::Event_ButtonSoftLRPressed) },
          "1_Calibrate", { "FocusStartCalibSet=true", "IrisStartCalibSet=true", "ZoomStartCalibSet=false" }, {} },
        { "cal while calibrating", &Calibrate::page, { "AnyMotorCalActive=1" }, { tapAt(rightX, keysY) }, "1_Calibrate",
          { "FocusStartCalibSet=false" }, {} },
        { "the calibration ends", &Calibrate::page, { "AnyMotorCalActive=1" }, { with("AnyMotorCalActive=0") },
          "6_5_Motor_Teeth", {}, {} },
        { "a request remains", &Calibrate::page, { "AnyMotorCalActive=1", "AnyMotorCalRequest=1" },
          { with("AnyMotorCalActive=0") }, "1_Calibrate", {}, {} },
        { "the last request clears", &Calibrate::page, { "AnyMotorCalRequest=1" }, { with("AnyMotorCalRequest=0") },
          "6_5_Motor_Teeth", {}, {} },
        // Motor teeth: "Next", the teeth menus and their confirmed choice.
        { "next", &Teeth::page, {}, { key(GuiEvents::Event_JoystickRight) }, "7_Program_Axis",
          { "LensProgrammingStep_Local=7", "EditVariable_Local=0" }, {} },
        { "edit", &Teeth::page, {}, { key(GuiEvents::Event_JoystickUp), tapAt(middleX, keysY) }, "Menu_Focus_Teeth", {}, {} },
        { "iris row", &Teeth::page, {}, { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_JoystickDown),
                                          key(GuiEvents::Event_SelectCurrentEvent) },
          "Menu_Iris_Teeth", {}, {} },
        { "no motor, no menu", &Teeth::page, { "FocusMotorConnectState=0", "IrisMotorConnectState=0", "ZoomMotorConnectState=0" },
          { key(GuiEvents::Event_ButtonSoftLMPressed) }, "6_5_Motor_Teeth", {}, {} },
        { "a camera lens, no menu", &Teeth::page, { "CamLensType=8" }, { key(GuiEvents::Event_ButtonSoftLMPressed) },
          "6_5_Motor_Teeth", {}, {} },
        { "60 teeth", &Teeth::page, { "FocusMotorTeeth=3", "FocusGearTeethAutoSet=1" },
          { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_EditConfirmed) }, "6_5_Motor_Teeth",
          { "FocusGearTeethAutoSet=false", "FocusGearTeethSet=60" }, {} },
        { "automatic teeth", &Teeth::page, { "FocusMotorTeeth=0", "FocusGearTeethSet=50" },
          { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_EditConfirmed) }, "6_5_Motor_Teeth",
          { "FocusGearTeethAutoSet=true", "FocusGearTeethSet=50" }, {} },
        // Axis: the selected row opens its scale page; a prime lens has no zoom row.
        { "focus", &Axis::page, {}, { key(GuiEvents::Event_JoystickUp), key(GuiEvents::Event_ButtonSoftLRPressed) },
          "7_Program_Focus", {}, {} },
        { "zoom", &Axis::page, {}, { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_JoystickDown),
                                     key(GuiEvents::Event_JoystickRight) },
          "7_Program_Zoom", {}, {} },
        { "no zoom row on a prime", &Axis::page, { "LensProgrammingFocalLength=22" },
          { key(GuiEvents::Event_JoystickDown), key(GuiEvents::Event_JoystickDown), tapAt(rightX, keysY) },
          "7_Program_Iris", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row may end on another step, in a menu or with a question open, so the next one starts
        // again from Debug and the default values.
        SetUp();
        set(c.before);
        open(*c.page);
        for (const Input& in : c.inputs)
            apply(in);
        // rfind with position 0 can match only at the start, so it tests for a prefix.
        // "Menu_Iris_Teeth" stays as it is, "3_Enter_Type" becomes
        // "lens_file_programming_Lens_Programming_3_Enter_Type", and null becomes "Debug".
        const std::string after = c.after ? std::string(c.after).rfind("Menu_", 0) == 0 ? c.after : wizard + c.after : "Debug";
        EXPECT_EQ(active(), after);
        expect(c.values, "after the inputs");
        EXPECT_EQ(posted->take(), c.events);
    }
}

// Plays both sides of the save: key events for the user and variable assignments for the lens
// manager. The wizard asks about another lens once LensFileSaveSuccessful reports the write, not
// when the name is confirmed or the overwrite is chosen.
TEST_F(LensWizard, TheAxisStepSavesAskingBeforeAnOverwriteAndAfterTheWrite)
{
    // The lens manager's answers are set as it would set them; each step: what comes in, then what holds.
    struct Step {
        // A step's values and events are checked right after its input, unlike the table above,
        // which checks at the end of a row. A wrong order within the save therefore shows at the
        // step where it happens.
        Input input;
        Texts values;
        Texts events;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Texts history;
    };
    // Opens the file name's editor, marked by EditVariable_Local=63, and clears what an earlier
    // attempt left behind. That is why it also serves as the last step after a failed overwrite:
    // FileAlreadyExists and LensFileOverwriteFile must both read false again.
    const Step save = { key(GuiEvents::Event_ButtonSoftLMPressed),
                        { "EditVariable_Local=63", "LensFileOverwriteFile=false", "FileAlreadyExists=false" },
                        { "Event_EditOverlayShow" } };
    // Confirming the name only raises the request to save; the page stays and nothing is posted
    // until the lens manager answers.
    const Step named = { key(GuiEvents::Event_EditConfirmed), { "LensFileAcceptSaveFileName=true" }, {} };
    const Step written = { with("LensFileSaveSuccessful=1"), { "LensProgrammingRepeat=true" }, { "Event_EditErrorShow" } };
    // What both answers to the question after a save must leave: the lens's entries back at their
    // defaults and the run and editing flags off. The case for another lens adds the brand step to
    // this, the case for done adds the home page.
    const Texts reset = { "LensProgrammingBrand=1", "LensProgrammingBrandTemp_Local=", "LensProgrammingType=",
                          "LensProgrammingFocalLength=0", "LensProgrammingSerialNumber=", "LensProgrammingUnit=0",
                          "EditVariable_Local=0", "LensProgrammingRepeat=false", "LensProgrammingActive=false",
                          "LensEditingActive=false" };
    Texts restarted = reset;
    restarted.push_back("page=" + wizard + "2_Select_Brand");
    // The lens manager prepares the next lens as for an entry from the lens page.
    restarted.push_back("LensProgrammingPrepare=true");
    Texts closed = reset;
    // No LensProgrammingPrepare here: that request belongs to the start of another lens.
    closed.push_back("page=Home_QXW");
    const Case cases[] = {
        { "a new name, then another lens", { save, named, written, { key(GuiEvents::Event_EditConfirmed), restarted, {} } },
          { "Home_QXW", "Home_Lens" } },
        { "a new name, then done", { save, named, written, { key(GuiEvents::Event_EditCanceled), closed, {} } }, {} },
        { "the name cancelled", { save, { key(GuiEvents::Event_EditCanceled), { "EditVariable_Local=0" }, {} } }, { "Debug" } },
        { "an existing name overwritten",
          { save, named,
            { with("FileAlreadyExists=1"), {}, {} },
            // The shell's message asks; its "Overwrite" comes as its own event. The answer alone asks
            // nothing: only the reported write does.
            { key(GuiEvents::Event_EditOverwrite), { "LensFileOverwriteFile=true" }, {} },
            { with("LensFileOverwriteFile=1"), { "FileAlreadyExists=false", "LensProgrammingRepeat=false",
                                                 "LensProgrammingActive=true" }, {} },
            { with("LensFileSaveSuccessful=1"), { "LensProgrammingRepeat=true" }, { "Event_EditErrorShow" } },
            { key(GuiEvents::Event_EditConfirmed), restarted, {} } },
          { "Home_QXW", "Home_Lens" } },
        { "an overwrite that could not be written",
          { save, named, { with("FileAlreadyExists=1"), {}, {} },
            { with("LensFileOverwriteFile=1"), {}, {} },
            { with("LensFileOverwriteFile=0"), { "LensProgrammingRepeat=false", "page=" + wizard + "7_Program_Axis" }, {} },
            save },
          { "Debug" } },
        { "an existing name kept",
          { save, named, { with("FileAlreadyExists=1"), {}, {} },
            // The message's "No" answers as a cancelled edit; the name's state ends, and another
            // confirmation asks for no save until "Save" clears the flag.
            { key(GuiEvents::Event_EditCanceled), { "EditVariable_Local=0", "LensFileAcceptSaveFileName=false" }, {} },
            { key(GuiEvents::Event_EditConfirmed), { "LensFileAcceptSaveFileName=false" }, {} } },
          { "Debug" } },
        // A save the lens manager refuses (no name, no scale) shows its reason on the failure
        // panel; once that is closed, the name's state ends.
        { "a save refused",
          { save, named, { with("LastCommandResult=3"), { "EditVariable_Local=63", "LensProgrammingRepeat=false" }, {} },
            { with("LastCommandResult=0"), { "EditVariable_Local=0" }, {} } },
          { "Debug" } },
        { "the quit question is no name",
          { save, { key(GuiEvents::Event_ButtonSoftPagePressed), {}, { "Event_EditErrorShow" } },
            { key(GuiEvents::Event_EditCanceled), { "EditVariable_Local=0", "LensFileAcceptSaveFileName=false" }, {} } },
          { "Debug" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Type and unit are given values other than their defaults, "Master Prime" and 1, so the
        // reset expected after the save, to an empty type and unit 0, is a real change.
        open(Axis::page);
        set({ "LensProgrammingActive=1", "LensProgrammingType=Master Prime", "LensProgrammingUnit=1" });
        EXPECT_STREQ(Axis::title.text(), "Program Axis");
        // Step number within the case, from 1, for the failure message; "save" can occur twice in
        // a case, so the input alone would not identify the step.
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(++n);
            apply(s.input);
            // The title follows the name's state: it reads "File Name" while the editor's value is
            // the file name and returns to "Program Axis" when that state ends.
            if (s.input.event == GuiEvents::Event_ButtonSoftLMPressed) {
                EXPECT_STREQ(Axis::title.text(), "File Name");
            }
            // The refusal itself, LastCommandResult=3, keeps the name's state with
            // EditVariable_Local at 63. The return to 0 ends it, and the title must change back at
            // that point.
            if (s.input.assign && std::string(s.input.assign) == "LastCommandResult=0") {
                EXPECT_STREQ(Axis::title.text(), "Program Axis");
            }
            // The lens manager takes the request and clears it.
            expect(s.values, "step");
            set({ "LensFileAcceptSaveFileName=0" });
            // The request flag is cleared after the values are compared and before the events are
            // taken. So a step sees the request it raised itself, a later "false" means that no
            // new request came, and an event caused by the clearing would show up here.
            EXPECT_EQ(posted->take(), s.events);
        }
        // Where no lens was finished, the axis step still lies over Debug. After "done" nothing
        // lies below the home page, and after "another lens" the brand step lies over the lens
        // page as if opened from there.
        EXPECT_EQ(history(), c.history);
    }
}

// Both answers must lead to the same brand step. The saved lens used brand 3, so a selection on
// row 1 shows that the step took the reset value and not the last lens's brand.
TEST_F(LensWizard, AfterASavedLensTheBrandStepOffersTheLensManagersProposal)
{
    // The last lens was a Canon; the question after its save is answered.
    struct Case {
        const char* name;
        uint32_t answer;
    };
    for (const Case c : { Case { "another lens", GuiEvents::Event_EditConfirmed }, Case { "done", GuiEvents::Event_EditCanceled } }) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(Axis::page);
        set({ "LensProgrammingActive=1", "LensProgrammingBrand=3", "LensProgrammingBrandTemp_Local=Canon",
              "LensFileSaveSuccessful=1" });
        // The answer means "another lens" or "done" only while this question is open. Without it
        // the same event would be taken as some other answer and the checks below would say
        // nothing.
        ASSERT_TRUE(guiVariableText("LensProgrammingRepeat") == "true");
        apply(key(c.answer));
        // "Done" leaves the wizard; the lens page's "Lens Mapping" opens the brand step again.
        if (c.answer == GuiEvents::Event_EditCanceled) {
            EXPECT_EQ(active(), "Home_QXW");
            // "Done" has ended on the home page, so the brand step is opened anew; from here on
            // both cases run the same checks.
            open(Brand::page);
        }
        EXPECT_EQ(active(), wizard + "2_Select_Brand");
        EXPECT_EQ(Brand::list.selectedIndex(), 1);
        // The lens manager's preparation, then "set": the proposed brand, not the custom name editor.
        set({ "LensProgrammingPrepare=0" });
        posted->take();
        apply(key(GuiEvents::Event_ButtonSoftLRPressed));
        EXPECT_EQ(active(), wizard + "3_Enter_Type");
        // Row 1 is KOVA, and 33 is the type step's editor. The custom name's editor would show as
        // 32 and keep the brand step active, as it does for brand 0.
        expect({ "LensProgrammingBrand=1", "LensProgrammingBrandTemp_Local=KOVA", "EditVariable_Local=33" }, "set");
    }
}

// The unit list's row equals the unit's value, 0 for meter and 1 for feet. The step is confirmed
// without moving the selection, so a list that opened on a fixed row would overwrite the unit the
// run holds.
TEST_F(LensWizard, TheUnitStepShowsTheUnitTheRunHolds)
{
    // A feet lens chosen: its run holds Feet, the step shows it and "set" keeps it.
    set({ "LensProgrammingUnit=1" });
    open(Unit::page);
    EXPECT_EQ(Unit::list.selectedIndex(), 1);
    apply(key(GuiEvents::Event_ButtonSoftLRPressed));
    EXPECT_EQ(active(), wizard + "1_Calibrate");
    expect({ "LensProgrammingUnit=1" }, "the feet lens");
    // The next lens: the lens manager has put Meter back, and the step shows that, not the last
    // lens's unit.
    SetUp();
    set({ "LensProgrammingUnit=0" });
    open(Unit::page);
    // Row 0 must come from the variable read on this entry: the same list stood on row 1 when the
    // step was left in the first half.
    EXPECT_EQ(Unit::list.selectedIndex(), 0);
    apply(key(GuiEvents::Event_ButtonSoftLRPressed));
    expect({ "LensProgrammingUnit=0" }, "the next lens");
}

} // namespace

// A key acts only on what the screen showed when it was made: "skip" made 300 ms after the
// calibration step went on by itself, while the GUI had not yet shown the teeth step, is no
// "Edit" of that step and opens no teeth menu; made once the step is shown and read, it is.
TEST_F(LensWizard, ASkipMadeBeforeTheTeethStepWasShownOpensNoTeethMenu)
{
    constexpr uint32_t lowerMiddle = 0x104 + 1;
    // Posts the press and its release with an explicit time, because the manager judges an input
    // by when it was made and not by when it is processed.
    const auto press = [](uint32_t at) {
        manager().postInput(GuiEvents::Event_ButtonSoftLMPressed, lowerMiddle, true, at);
        manager().postInput(GuiEvents::Event_ButtonSoftLMReleased, lowerMiddle, false, at);
    };
    set({ "AnyMotorCalActive=1" });
    // The calibration is active before the step opens, so its end, set below, is what makes the
    // step go on by itself.
    open(Calibrate::page);
    FakeClock::runFor(1000);
    // The calibration ends; the step goes on in a cycle whose frame is not drawn yet.
    std::string error;
    // Set on the render object and followed by a single processEvents(), not through the fixture's
    // helper, so that the page changes and its first frame is still to be drawn.
    ASSERT_TRUE(render->set("AnyMotorCalActive=0", error)) << error;
    manager().processEvents();
    // The rest depends on the teeth step being active already; otherwise the key would still meet
    // the calibration step and prove nothing about "Edit".
    ASSERT_EQ(active(), wizard + "6_5_Motor_Teeth");
    // Moves the time without running a cycle. The press is stamped 300 ms later while the teeth
    // step is still unseen; the cycles that handle it come afterwards.
    FakeClock::now += 300;
    press(FakeClock::now);
    cycles();
    EXPECT_EQ(active(), wizard + "6_5_Motor_Teeth");

    // Once the step is shown and can have been read.
    FakeClock::lookFirst();
    press(FakeClock::now);
    cycles();
    // The same key with the same arguments, apart from its time, now opens the menu. This shows
    // that the first press was dropped for its time and not because "Edit" was unavailable.
    EXPECT_EQ(active(), "Menu_Focus_Teeth");
}
