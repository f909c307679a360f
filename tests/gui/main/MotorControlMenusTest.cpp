// The lens axis, motor and control menus as the generated model builds them, driven through the
// GUI manager on the faked clock: what each row asks the overlay or the motor for, what it shows
// of the motor's record, the teeth pages and their follow-up on the axis menus.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Label.h"

namespace {

class MotorControlMenus : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditIntegerListShow, GuiEvents::Event_EditConfirmed });
    }
    void SetUp() override
    {
        HomePageFixture::SetUp();
        set({ "UserButtonsActive=0", "GuiDesignIsNightStyle=1", "CamState=0", "EditVariable_Local=0" });
    }

    static void open(Engine::Page& page) { openMenu(page); }
};

// One axis menu and the names of its variables.
struct Axis {
    const char* name;
    Engine::Page* menu;
    Engine::List* list;
    Engine::Page* teethPage;   // none for AUX
    int code;                  // the torque's EditVariable code
};
const Axis axes[] = {
    { "Zoom", &Menu_Zoom::page, &Menu_Zoom::list, &Menu_Zoom_Teeth::page, 12 },
    { "Focus", &Menu_Focus::page, &Menu_Focus::list, &Menu_Focus_Teeth::page, 10 },
    { "Iris", &Menu_Iris::page, &Menu_Iris::list, &Menu_Iris_Teeth::page, 11 },
    { "AUX", &Menu_AUX::page, &Menu_AUX::list, nullptr, 13 },
};

std::string var(const Axis& a, const char* suffix) { return std::string(a.name) + suffix; }

TEST_F(MotorControlMenus, AxisRowsAskTheOverlayForTheTorqueAndTheMotorForTheOtherSide)
{
    struct Case {
        int row;
        const char* side;   // the side the motor reports
        Texts after;        // with {axis} standing for the axis' name
        Texts events;
    };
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
        selectRow(1, *a.list);
        post(GuiEvents::Event_JoystickDown);
        EXPECT_EQ(selected(*a.list), a.teethPage ? 2 : 1);
        post(GuiEvents::Event_JoystickRight);
        EXPECT_EQ(active(), a.teethPage ? a.teethPage->name() : a.menu->name());
    }
}

TEST_F(MotorControlMenus, TheTeethRowShowsTheFoundOrTheAskedTeethOfItsOwnMotorOnly)
{
    struct Case {
        const char* automatic;
        bool found;   // "Auto" and the found teeth, else "Man." and the asked ones
    };
    for (const Case& c : { Case { "1", true }, Case { "0", false } }) {
        SCOPED_TRACE(c.automatic);
        set({ "ZoomMotorGearTeethAuto=" + std::string(c.automatic), "ZoomMotorGearTeethAct=52", "ZoomGearTeethSet=60",
              "FocusMotorGearTeethAuto=" + std::string(c.found ? "0" : "1"), "FocusMotorGearTeethAct=38",
              "FocusGearTeethSet=44", "ZoomTorque=3", "ZoomMotorSide=1" });
        open(Menu_Zoom::page);
        EXPECT_EQ(Menu_Zoom::teethFound.isVisibleInTree(), c.found);
        EXPECT_EQ(Menu_Zoom::teethAuto.isVisibleInTree(), c.found);
        EXPECT_EQ(Menu_Zoom::teethAsked.isVisibleInTree(), !c.found);
        EXPECT_EQ(Menu_Zoom::teethManual.isVisibleInTree(), !c.found);
        EXPECT_STREQ(Menu_Zoom::teethFound.text(), "(52)");
        EXPECT_STREQ(Menu_Zoom::teethAsked.text(), "(60)");
        EXPECT_STREQ(Menu_Zoom::torqueValue.text(), "3");
        EXPECT_STREQ(Menu_Zoom::sideValue.text(), "Right");
        // The focus menu follows the focus motor, set the other way.
        EXPECT_EQ(Menu_Focus::teethFound.isVisibleInTree(), !c.found);
        EXPECT_EQ(Menu_Focus::teethManual.isVisibleInTree(), c.found);
        EXPECT_STREQ(Menu_Focus::teethFound.text(), "(38)");
        EXPECT_STREQ(Menu_Focus::teethAsked.text(), "(44)");
    }
}

TEST_F(MotorControlMenus, TheTeethPageStepsWritesAtOnceAndItsSetTurnsTheChoiceIntoTheMotorsRequests)
{
    struct Case {
        const char* name;
        int downs, ups;   // joystick steps from Auto
        uint32_t leave;
        const char* teeth;   // MotorTeeth after leaving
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
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a.name) + " " + c.name);
            SetUp();
            set({ var(a, "MotorTeeth=0"), var(a, "GearTeethAutoSet=0"), var(a, "GearTeethSet=7") });
            open(*a.menu);
            selectRow(2, *a.list);
            post(Event_SelectCurrentEvent);
            ASSERT_EQ(active(), a.teethPage->name());
            for (int i = 0; i < c.downs; ++i)
                post(Event_JoystickDown);
            for (int i = 0; i < c.ups; ++i)
                post(Event_JoystickUp);
            const int shown = std::min(c.downs, 3);
            expect({ var(a, "MotorTeeth=") + std::to_string(shown) }, "each step is written");
            post(c.leave);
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
    selectRow(0, Menu_Iris::list);
    post(Event_EditConfirmed);
    expect({ "IrisGearTeethAutoSet=true", "IrisGearTeethSet=7" }, "confirmed on the torque row");
    // Nor does the Iris menu answer for the focus motor.
    set({ "FocusMotorTeeth=3", "FocusGearTeethSet=7" });
    selectRow(2, Menu_Iris::list);
    post(Event_EditConfirmed);
    expect({ "IrisGearTeethAutoSet=false", "IrisGearTeethSet=50", "FocusGearTeethSet=7" }, "confirmed on the teeth row");
}

} // namespace
