// The main page's centre rows and its multi-segment cell as the generated model builds them,
// driven through the GUI manager on the engine's faked clock: what the status, camera and media
// rows and the sensor box show for sets of variables, the hold on the camera row, the radio
// animation, the field-of-view toggle, the cell's content and colours, and its touches.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"
#include "PageTestSteps.h"

#include "gen/Enums.h"
#include "gen/Pages_gen.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Gives the number of an enumerator as the text that an assignment such as "CamState=" needs. The
// cast goes through uint32_t, so a negative enumerator would come out as a large positive number.
template <typename E>
std::string raw(E e)
{
    return std::to_string(uint32_t(e));
}

// Eight lower-case digits with alpha first, leading zeros kept. The expected label texts use the
// same spelling after their "@", and the camera-row test relies on the fixed length when it cuts
// the colour off again.
std::string hex(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(colour));
    return text;
}

// Works on the real GUI manager, whose variables are global and outlive a test. SetUp resets many
// of them, but not all; for that reason several tests end by putting their own values back.
class HomeCentre : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Fills render and posted for the whole suite. The four events are those that the cell's
        // touch tests look for in posted.
        startPageSuite(render, posted, { GuiEvents::Event_EditEnumShow, GuiEvents::Event_MultisegmentTap,
                                         GuiEvents::Event_MultisegmentDoubleTap, GuiEvents::Event_MultisegmentLongPress });
    }
    void SetUp() override
    {
        // Night style, nothing connected, metres, the cell off.
        set({ "GuiDesignIsNightStyle=1", "RadioState=0", "ButtonsLocked=0", "DisableForcePad=0", "DisableTouchscreen=0",
              "UsbState=0", "BluetoothAdapterAvailable=0", "BluetoothPower=0", "PowerState=0", "CamState=0",
              "EndSlateModeActive=0", "CamDataAvailable=0", "ZvjSource=0", "DisplayAboveMain=0", "DisplayBelowMain=0",
              "DisplayUnit=0", "CamUnit=0", "SimpleQXW=0", "MultiSegmentAssignment=0", "MultisegmentColor=0",
              "MultiSegmentInfo=0", "MultiSegmentTouched=0", "MultiSegmentTouchActive=0", "TimerActive=0",
              "TimerAlertActive=0", "TimerAlertFlash=0", "TimerFlash=0", "TimerAudio=0", "TimerCurrentValue=0",
              "TimerStart=0", "TimerStop=0", "TimerReset=0", "PlaySound=0", "CinefadeMotorSoftBndActive=0",
              "SetMotorLimitFilter=0", "FilterLimitFlash=0" });
        // The page is entered after the values are set, and what it posted on entry is then thrown
        // away, so a test starts with an empty record.
        enter();
        posted->take();
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static void set(const Texts& assignments) { setGuiVariables(*render, assignments); }
    static std::string get(const std::string& name) { return guiVariableText(name); }
    static void expect(const Texts& expected, const std::string& when) { expectGuiVariables(expected, when); }
    // Activates the main page directly. The timer test also uses it to come back from a menu page
    // that a touch has opened.
    static void enter()
    {
        manager().setActivePage(&Home_QXW::page);
        FakeClock::cycles();
    }

    // Gives entries of the form text@colour, so one comparison covers which labels show, in which
    // order, with what text and in what colour.
    static Texts shown(const Engine::Widget& w) { return shownLabels(w); }

    // Coverage of one pixel of an icon's mask.
    static int coverage(const Engine::Icon& icon, int x, int y)
    {
        // The mask holds one value per pixel, row after row, so x and y must lie inside the image.
        // An icon without an image gives -1, which the callers count as not lit because they ask
        // for 255.
        const Engine::Image* image = icon.image();
        return image ? image->pixels[y * image->width + x] : -1;
    }
    // The radio bars lit, left to right ("1010"); the unlit ones are drawn faint.
    static std::string bars(const Engine::Icon& icon)
    {
        std::string out;
        // One sample per bar, four pixels apart on row 10. Full coverage counts as lit, so a faint
        // bar reads as 0.
        for (int x : { 0, 4, 8, 12 })
            out += coverage(icon, x, 10) == 255 ? '1' : '0';
        return out;
    }
    static int segments(const Engine::Icon& icon)
    {
        int n = 0;
        // Samples columns 2, 5, 8 and 11 on row 4 and adds one for each that is fully covered,
        // which gives 0 to 4 segments.
        for (int s = 0; s < 4; ++s)
            n += coverage(icon, 2 + s * 3, 4) == 255;
        return n;
    }
    // The status row's icons that show, in drawing order.
    static std::string statusIcons()
    {
        // Each entry ends with a space, and the expected strings in the tables carry it too. With
        // no icon showing the result is empty.
        std::string out;
        if (Home_QXW::radioIcon.isVisibleInTree())
            out += "radio " + bars(Home_QXW::radioIcon) + "@" + hex(Home_QXW::radioIcon.foregroundColor()) + " ";
        if (Home_QXW::inputLockIcon.isVisibleInTree())
            out += "lock ";
        // The bolt's x is part of the text because the icon moves with the label beside it: 13 for
        // VLINK, 20 for USB and 47 when it stands alone.
        if (Home_QXW::extPowerIcon.isVisibleInTree())
            out += "bolt@" + std::to_string(Home_QXW::extPowerIcon.x()) + "/" +
                hex(Home_QXW::extPowerIcon.foregroundColor()) + " ";
        if (Home_QXW::batteryIcon.isVisibleInTree())
            out += "battery " + std::to_string(segments(Home_QXW::batteryIcon)) + " ";
        return out;
    }

    // Where a widget lies on the screen.
    static void origin(const Engine::Widget& w, int& x, int& y)
    {
        // Positions are relative to the parent, so the widget's own offset and those of all its
        // ancestors are added up.
        x = y = 0;
        for (const Engine::Widget* p = &w; p; p = p->parentWidget()) {
            x += p->x();
            y += p->y();
        }
    }
    // Puts a finger on the widget's centre and leaves it there. A test lets time pass for a hold
    // and then calls release.
    static void press(const Engine::Widget& w)
    {
        int x, y;
        origin(w, x, y);
        FakeClock::lookFirst();
        // The touch goes through the manager with screen coordinates, so finding the widget under
        // the finger is part of what is tested.
        manager().handleTouch(Engine::TouchPoint { x + w.width() / 2, y + w.height() / 2, Engine::TouchPoint::Touch, 0 });
        FakeClock::cycles();
    }
    // Lifts at the same point, worked out from the widget's place. This also works after the page
    // has changed, when the finger goes up over another page.
    static void release(const Engine::Widget& w)
    {
        int x, y;
        origin(w, x, y);
        manager().handleTouch(Engine::TouchPoint { x + w.width() / 2, y + w.height() / 2, Engine::TouchPoint::Release, 0 });
        FakeClock::cycles();
    }

    // Static because they are created once for the suite and shared by its tests; SetUp just
    // empties the recorder.
    static PageRender* render;
    static EventRecorder* posted;
};

PageRender* HomeCentre::render = nullptr;
EventRecorder* HomeCentre::posted = nullptr;

// Texts and not numbers, since they are appended to the expected labels after an "@".
const std::string white = "ffffffff", amber = "ffffc880", grey = "ffa5a5a5", green = "ff80ff80";
// The sensor's and the second bug's blue on the dark grounds, where the bars' blue does not read.
const std::string lightBlue = "ff3399ff";

// Labels and icons are compared separately: the labels with their colours as a list, the icons as
// one string built by statusIcons().
TEST_F(HomeCentre, TheStatusRowShowsRadioLockConnectionsAndPower)
{
    struct Case {
        const char* name;
        Texts values;
        Texts labels;
        std::string icons;
    };
    // While searching, the count picks one moving bar, so 3 gives "0010"; in operation the quality
    // fills bars from the left, so 3 gives "1110". The boost colour needs modem type 2. Battery
    // steps are strict, which puts a voltage exactly on a limit into the lower step: 7.95 shows
    // four segments, 7.9 three, 7.6 two, 7.3 one and 7.0 none.
    const Case cases[] = {
        { "nothing known", {}, {}, "" },
        { "operating with three bars", { "RadioState=6", "RadioLinkQuality=3", "RadioChannel=7" }, { "7@" + white },
          "radio 1110@ffffffff " },
        { "four bars", { "RadioState=6", "RadioLinkQuality=4" }, { "7@" + white }, "radio 1111@ffffffff " },
        { "no bar", { "RadioState=6", "RadioLinkQuality=0" }, { "7@" + white }, "radio 0000@ffffffff " },
        { "searching: the first bar", { "RadioState=3", "RadioAnimTimerCount=1" }, { "7@" + white }, "radio 1000@ffffffff " },
        { "the moving bar 3", { "RadioState=3", "RadioAnimTimerCount=3" }, { "7@" + white }, "radio 0010@ffffffff " },
        { "the moving bar 4", { "RadioState=5", "RadioAnimTimerCount=4" }, { "7@" + white }, "radio 0001@ffffffff " },
        { "rejected covers icon and channel", { "RadioState=7" }, { "7@" + white, "REJ.@" + amber }, "radio 0000@ffffffff " },
        { "boost on the Dune modem", { "RadioState=6", "RadioLinkQuality=2", "RadioBoost=1", "ModemType=2" },
          { "7@" + white }, "radio 1100@ff3278c8 " },
        { "boost on another modem", { "RadioState=6", "RadioLinkQuality=2", "RadioBoost=1", "ModemType=1" },
          { "7@" + white }, "radio 1100@ffffffff " },
        { "buttons locked", { "ButtonsLocked=1" }, {}, "lock " },
        { "force pad off", { "DisableForcePad=1" }, {}, "lock " },
        { "touch off", { "DisableTouchscreen=1" }, {}, "lock " },
        { "usb connected", { "UsbState=1" }, { "USB@" + white }, "" },
        { "usb mount error", { "UsbState=2" }, { "USB@" + amber }, "" },
        { "bluetooth over usb", { "UsbState=1", "BluetoothAdapterAvailable=1", "BluetoothPower=1" },
          { "USB@" + white, "BT@" + white }, "" },
        { "bluetooth off", { "BluetoothAdapterAvailable=1", "BluetoothPower=0" }, { "BT@" + grey }, "" },
        { "vlink", { "PowerState=3" }, { "VLINK@" + white }, "bolt@13/ffffffff " },
        { "usb power", { "PowerState=5" }, { "USB@" + white }, "bolt@20/ffffffff " },
        { "gold cap", { "PowerState=4" }, {}, "bolt@47/ffffc880 " },
        { "smart battery", { "PowerState=1", "BattPercent=57" }, { "57@" + white, "%@" + white }, "" },
        { "smart battery, charge unknown", { "PowerState=1", "BattPercent=-1" }, { "-@" + white, "%@" + white }, "" },
        { "battery above 7.9", { "PowerState=2", "VoltageBattery=7.95" }, {}, "battery 4 " },
        { "battery at 7.9", { "PowerState=2", "VoltageBattery=7.9" }, {}, "battery 3 " },
        { "battery at 7.6", { "PowerState=2", "VoltageBattery=7.6" }, {}, "battery 2 " },
        { "battery at 7.3", { "PowerState=2", "VoltageBattery=7.3" }, {}, "battery 1 " },
        { "battery just above 7.0", { "PowerState=2", "VoltageBattery=7.01" }, {}, "battery 1 " },
        { "battery at 7.0", { "PowerState=2", "VoltageBattery=7.0" }, {}, "battery 0 " },
    };
    // The reset before each case leaves RadioChannel at 7 but RadioState at 0. The channel
    // therefore appears just in the cases that switch the radio on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set({ "RadioState=0", "RadioChannel=7", "RadioBoost=0", "ModemType=0", "RadioAnimTimerCount=0", "ButtonsLocked=0",
              "DisableForcePad=0", "DisableTouchscreen=0", "UsbState=0", "BluetoothAdapterAvailable=0", "PowerState=0" });
        set(c.values);
        // An exact comparison, so a label left over from a neighbouring state fails as well.
        EXPECT_EQ(shown(Home_QXW::statusRow), c.labels);
        EXPECT_EQ(statusIcons(), c.icons);
    }
    // Day style: the row and its texts change colour; a state colour turns darker to read on it.
    set({ "GuiDesignIsNightStyle=0", "PowerState=1", "BattPercent=80", "UsbState=2" });
    EXPECT_EQ(Home_QXW::statusRow.backgroundColor(), 0xffdededeu);
    // The USB error keeps its amber meaning but becomes ff805000 on the light row, while normal
    // texts turn dark grey.
    EXPECT_EQ(shown(Home_QXW::statusRow), (Texts { "USB@ff805000", "80@ff484848", "%@ff484848" }));
}

// Two ways of writing are used. render->set goes through the range check and reports a refusal,
// while setValueAccess stores the number without that check, which is how the drawing code gets to
// see it.
TEST_F(HomeCentre, ValuesOutsideTheirRangeTakeTheDefaultCase)
{
    // A variable refuses a value outside its range from shared memory and keeps the last good
    // one...
    set({ "PowerState=2", "VoltageBattery=7.95", "RadioState=6", "RadioLinkQuality=4" });
    std::string error;
    // The refusal leaves the quality of 4 in place, so the icon still has four bars.
    EXPECT_FALSE(render->set("RadioLinkQuality=9", error));
    EXPECT_EQ(statusIcons(), "radio 1111@ffffffff battery 4 ");
    // ...and a value stored past it still draws the default image. A voltage nobody measured
    // is no such value: it shows no battery at all.
    EXPECT_TRUE(render->set("VoltageBattery=nan", error)) << error;
    GuiVariables::variable<int>(GuiVariables::Var::RadioLinkQuality)->setValueAccess(9);
    // Both changes show in one string: the quality of 9 lights no bar, and the battery has
    // vanished although PowerState is still 2.
    EXPECT_EQ(statusIcons(), "radio 0000@ffffffff ");
    set({ "RadioState=3" });
    // Bars are numbered 1 to 4 by this count, so 7 matches none of them.
    GuiVariables::variable<int>(GuiVariables::Var::RadioAnimTimerCount)->setValueAccess(7);
    EXPECT_EQ(bars(Home_QXW::radioIcon), "0000");
    FakeClock::post(GuiEvents::Event_RadioAnimationTimerStart);
    // Slightly longer than one 500 ms step, so exactly one tick has passed. It has to bring the
    // count back to 0 and not on to 8.
    FakeClock::runFor(520);
    EXPECT_EQ(get("RadioAnimTimerCount"), "0") << "the next tick after a stray count";
    // A timer left running would go on changing the count in the tests that follow.
    FakeClock::post(GuiEvents::Event_RadioAnimationTimerStop);
    set({ "RadioState=0", "RadioLinkQuality=0", "VoltageBattery=7.5", "PowerState=0" });
}

// Goes through the states first, then the supply, the media time and the cameras that have
// neither.
TEST_F(HomeCentre, TheCameraRowShowsStateSupplyAndTheMediaTime)
{
    using gen::CameraState;
    struct Case {
        std::string state;
        Texts labels;
        bool disc;
    };
    // The text and the disc come from the state alone. Unknown is a known value that shows
    // nothing, unlike a number missing from the table, which gives a question mark further down.
    const Case cases[] = {
        { raw(CameraState::Standby), { "STBY@" + green }, true },
        { raw(CameraState::Run), { "REC@ffff8080" }, true },
        { raw(CameraState::PreRec), { "PRE@" + amber }, true },
        { raw(CameraState::Playback), { "PLAY@" + white }, true },
        // The bars' blue does not read on the dark row: a light blue.
        { raw(CameraState::NotReady), { "N/R@ff5fa8ff" }, true },
        { raw(CameraState::Async), { "Async@" + grey }, true },
        { raw(CameraState::Unknown), {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        set({ "CamState=" + c.state });
        EXPECT_EQ(shown(Home_QXW::cameraRow), c.labels);
        EXPECT_EQ(Home_QXW::camStateDisc.isVisibleInTree(), c.disc);
        // Unknown has no labels, so labels[0] may be read only when a disc is expected. The last
        // eight characters of the label entry are its colour, and the disc must have the same one.
        if (c.disc) {
            EXPECT_EQ(hex(Home_QXW::camStateDisc.foregroundColor()), c.labels[0].substr(c.labels[0].size() - 8));
        }
    }
    // A state the table does not hold (refused from shared memory, so stored past the check).
    EXPECT_FALSE(GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::CamState)->setTargetValue(42));
    // The check has just refused 42, so the number is stored directly to see what the row does
    // with it.
    GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::CamState)->setValueAccess(42);
    EXPECT_EQ(shown(Home_QXW::cameraRow), (Texts { "?@" + grey }));
    // The disc stays visible in grey, the colour of the question mark.
    EXPECT_EQ(Home_QXW::camStateDisc.foregroundColor(), 0xffa5a5a5u);

    // The end-slate mark in the state's colour.
    set({ "CamState=1", "EndSlateModeActive=1" });
    EXPECT_TRUE(Home_QXW::endSlateIcon.isVisibleInTree());
    // State 1 is recording, so the mark takes the red that the REC text has.
    EXPECT_EQ(Home_QXW::endSlateIcon.foregroundColor(), 0xffff8080u);

    // The supply by its unit, and the media time in hours or days.
    set({ "CamState=0", "CamDataAvailable=1", "CamType=" + raw(gen::CameraType::Selka), "CamSupply[1][0]=12.34",
          "CamFootage=86399" });
    // Volts get one decimal and the other units none, so 12.34 becomes 12.3 or 12. The longer
    // "min" needs more room, and the value moves from x 16 to 0.
    const struct {
        const char* unit;
        Texts labels;
        int x;
    } units[] = { { "0", { "12.3@" + white, "V@" + white }, 16 },
                  { "1", { "12@" + white, "%@" + white }, 16 },
                  { "2", { "12@" + white, "min@" + white }, 0 } };
    for (const auto& u : units) {
        SCOPED_TRACE(u.unit);
        set({ std::string("CamSupplyUnit0=") + u.unit });
        EXPECT_EQ(shown(Home_QXW::supplyGroup), u.labels);
        EXPECT_EQ(Home_QXW::supplyValue.x(), u.x);
    }
    // A day has 86400 seconds. One second less still fits hours, minutes and seconds; from 86400
    // on a field for the days comes in front. 3725 is 3600 + 2 * 60 + 5, hence 01:02:05.
    const struct {
        const char* footage;
        const char* text;
    } media[] = { { "86399", "23:59:59" }, { "86400", "01:00:00:00" }, { "3725", "01:02:05" }, { "90061", "01:01:01:01" } };
    for (const auto& m : media) {
        set({ std::string("CamFootage=") + m.footage });
        // The brackets matter: m.text is a plain character pointer, so "@" has to be joined to the
        // std::string first.
        EXPECT_EQ(shown(Home_QXW::mediaRow), (Texts { m.text + ("@" + white), "Media@" + white })) << m.footage;
    }
    // No footage is no time, and no caption beside nothing.
    set({ "CamFootage=0" });
    EXPECT_EQ(shown(Home_QXW::mediaRow), Texts {});
    // Outside input: a count below zero or far too large stays a number within the label.
    for (const char* footage : { "-1", "2147483647", "-2147483648" }) {
        set({ std::string("CamFootage=") + footage });
        // The exact text for such counts is left open. It must not be empty, must stay under 64
        // characters and may hold digits and colons only, which rules out a minus sign.
        const std::string text = Home_QXW::mediaTime.text();
        EXPECT_FALSE(text.empty()) << footage;
        EXPECT_LT(text.size(), 64u) << footage;
        EXPECT_EQ(text.find_first_not_of("0123456789:"), std::string::npos) << text;
    }

    // Cameras whose supply and media the row does not show.
    for (auto type : { gen::CameraType::RsPort, gen::CameraType::SonyRemote, gen::CameraType::Sony4PinHirose }) {
        set({ "CamType=" + raw(type) });
        // CamDataAvailable is still 1 here, so it is the camera type that hides the two groups.
        EXPECT_FALSE(Home_QXW::supplyGroup.isVisibleInTree()) << raw(type);
        EXPECT_FALSE(Home_QXW::mediaGroup.isVisibleInTree()) << raw(type);
    }
    set({ "CamType=" + raw(gen::CameraType::Selka), "CamDataAvailable=2" });
    // The value 2 hides the supply just as a lost camera does, although the type is one that has a
    // supply.
    EXPECT_FALSE(Home_QXW::supplyGroup.isVisibleInTree()) << "data gone for a while";
    set({ "CamDataAvailable=1" });
    // The group comes back with the data, without entering the page again.
    EXPECT_TRUE(Home_QXW::mediaGroup.isVisibleInTree());
    set({ "CamDataAvailable=0", "EndSlateModeActive=0", "CamFootage=0" });
}

// Every case is laid over the horn values, so its list names just what differs. The expected
// labels start with the sensor header, if there is one, followed by the distance.
TEST_F(HomeCentre, TheReadoutsShowTheDistanceInTheChosenUnits)
{
    struct Case {
        const char* name;
        Texts values;
        Texts labels;
    };
    // The device distance with a horn as the active sensor.
    const Texts horn = { "ZvjSource=1", "ZvjActiveSource=1", "ZvjType1=0", "FocusBugFieldOfView=0", "DisplayAboveMain=6",
                         "DisplayUnit=0", "CamUnit=0", "CtmState=4", "CtmDistanceFeet=0", "CtmDistanceInch=0" };
    // The header's label for a horn with the normal field of view.
    const std::string dft = "dft@" + white;
    // Metres have two decimals below 10, one below 100 and none from there on. The choice is made
    // before rounding, so 9.999 reads "10.00" while 10.0 reads "10.0". State 4 is a reading, 3
    // shows dashes, 2 adds the horn notice, and 1 and 0 leave a blank. Inches appear in state 4
    // below 100 feet. DisplayUnit 0 follows CamUnit, 1 forces metres and 2 feet.
    const Case cases[] = {
        { "1.234 m", { "CtmDistanceMeter=1.234" }, { dft, "1.23@" + green } },
        { "the format by the unrounded value", { "CtmDistanceMeter=9.999" }, { dft, "10.00@" + green } },
        { "10 m", { "CtmDistanceMeter=10.0" }, { dft, "10.0@" + green } },
        { "100 m", { "CtmDistanceMeter=100.0" }, { dft, "100@" + green } },
        { "out of range", { "CtmDistanceMeter=3", "CtmState=3" }, { dft, "--@" + green } },
        { "off", { "CtmDistanceMeter=3", "CtmState=1" }, { dft, " @" + green } },
        { "not available", { "CtmDistanceMeter=3", "CtmState=0" }, { dft, " @" + green } },
        { "horn notice", { "CtmDistanceMeter=3", "CtmState=2" }, { dft, " @" + green, "Horn@" + green } },
        { "the second source", { "CtmDistanceMeter=2.5", "ZvjActiveSource=2", "ZvjType2=0" }, { dft, "2.50@" + lightBlue } },
        { "feet and inches while reading", { "DisplayUnit=2", "CtmDistanceFeet=99", "CtmDistanceInch=11" },
          { dft, "99@" + green, "11@" + green } },
        { "feet alone in another state", { "DisplayUnit=2", "CtmDistanceFeet=99", "CtmDistanceInch=11", "CtmState=1" },
          { dft, "99@" + green } },
        { "no inches from 100 ft", { "DisplayUnit=2", "CtmDistanceFeet=100", "CtmDistanceInch=3" }, { dft, "100@" + green } },
        { "default unit follows the camera", { "CamUnit=1", "CtmDistanceFeet=12", "CtmDistanceInch=6" },
          { dft, "12@" + green, "6@" + green } },
        { "metres against the camera", { "CamUnit=1", "DisplayUnit=1", "CtmDistanceMeter=4" }, { dft, "4.00@" + green } },
        { "wide field of view", { "FocusBugFieldOfView=1", "CtmDistanceMeter=4" }, { "wide@" + white, "4.00@" + green } },
        { "a bug sensor", { "ZvjType1=3", "CtmDistanceMeter=4" }, { "3@" + white, "4.00@" + green } },
        { "bug 4", { "ZvjType1=4", "CtmDistanceMeter=4" }, { "4@" + white, "4.00@" + green } },
        { "no sensor header", { "ZvjSource=0", "CtmDistanceMeter=4" }, { "4.00@" + green } },
        { "the first bug's distance", { "DisplayAboveMain=7", "FocusBugDistance1State=4", "FocusBugDistance1Meter=0.5",
                                        "ZvjActiveSource=2", "ZvjType2=0" },
          { dft, "0.50@" + green } },
        { "its horn notice", { "DisplayAboveMain=7", "FocusBugDistance1State=2", "ZvjActiveSource=2", "ZvjType2=0" },
          { dft, " @" + green, "Horn@" + lightBlue } },
    };
    // Variables that the horn list does not hold, such as ZvjType2 or FocusBugDistance1State, keep
    // their value from earlier cases. A case that depends on one has to set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(horn);
        set(c.values);
        EXPECT_EQ(shown(Home_QXW::sensorBox), c.labels);
    }
    set(horn);
    // Kept as a pointer: a different sensor type must select a different image, whatever that
    // image contains.
    const Engine::Image* hornImage = Home_QXW::sensorTypeIcon.image();
    set({ "ZvjType1=1" });
    EXPECT_NE(Home_QXW::sensorTypeIcon.image(), hornImage);
    // Without this check a missing image would also count as different.
    EXPECT_NE(Home_QXW::sensorTypeIcon.image(), nullptr);

    // The feet label's width by the digits and the simple screen, in both readouts.
    set(horn);
    set({ "DisplayUnit=2" });
    // Three digits need more room than two, and the simple screen has larger widths for both: 68
    // and 88 become 91 and 118.
    for (const auto& [feet, simple, width] : { std::tuple { "99", "0", 68 }, std::tuple { "99", "1", 91 },
                                               std::tuple { "100", "0", 88 }, std::tuple { "100", "1", 118 } }) {
        set({ std::string("CtmDistanceFeet=") + feet, std::string("FocusBugDistance1Feet=") + feet,
              std::string("SimpleQXW=") + simple });
        // Both readouts get the same feet and must come out equally wide, although one of them may
        // be hidden at this point.
        EXPECT_EQ(Home_QXW::ctmReadoutFeet.width(), width) << feet << " ft, simple " << simple;
        EXPECT_EQ(Home_QXW::bugReadoutFeet.width(), width) << feet << " ft, simple " << simple;
    }
    set({ "SimpleQXW=0", "ZvjSource=0", "DisplayAboveMain=0" });
}

// The mode decides the title and the format together: whole degrees in mode 0, an ND number with
// one decimal in mode 1.
TEST_F(HomeCentre, TheFilterBoxShowsTheValueByModeAndBlinksItsLimits)
{
    set({ "DisplayAboveMain=9", "ZvjSource=1", "ZvjActiveSource=1", "ZvjType1=0", "CinefadeActVal=45.4",
          "CinefadeMode=0" });
    EXPECT_EQ(shown(Home_QXW::filterTitle), (Texts { "Rotapola@" + white }));
    // 45.4 is rounded to whole degrees.
    EXPECT_EQ(shown(Home_QXW::filterValue), (Texts { "45°@" + white }));
    set({ "CinefadeMode=1", "CinefadeActVal=1.5" });
    EXPECT_EQ(shown(Home_QXW::filterTitle), (Texts { "VariND@" + white }));
    EXPECT_EQ(shown(Home_QXW::filterValue), (Texts { "ND@" + white, "1.5@" + white }));
    set({ "CinefadeMode=2" });
    EXPECT_EQ(shown(Home_QXW::filterTitle), (Texts { "Cinefade@" + white }));
    // The combination that must not occur is a visible header under a visible title without a
    // background, where 0 means no fill. The check passes as soon as one of the three does not
    // hold.
    EXPECT_FALSE(Home_QXW::sensorHeader.isVisibleInTree() && Home_QXW::filterTitle.isVisibleInTree() &&
                 Home_QXW::filterTitle.backgroundColor() == 0)
        << "the title covers the header";

    // The limits icon: the Cinefade motor's soft limits, or blinking while a filter limit is set.
    EXPECT_FALSE(Home_QXW::filterLimitsIcon.isVisibleInTree());
    set({ "CinefadeMode=1", "CinefadeMotorSoftBndActive=1" });
    EXPECT_TRUE(Home_QXW::filterLimitsIcon.isVisibleInTree());
    set({ "CinefadeMode=2" });
    // The soft limits are still active, so it is the mode that hides the icon.
    EXPECT_FALSE(Home_QXW::filterLimitsIcon.isVisibleInTree()) << "not for the Cinefade mode";
    set({ "CinefadeMode=0", "CinefadeMotorSoftBndActive=0", "SetMotorLimitFilter=1", "FilterLimitFlash=0" });
    // The variable says that a limit is being set; this event starts the blinking.
    FakeClock::post(GuiEvents::Event_SetMotorLimitFilterActive);
    std::vector<bool> phases;
    for (int i = 0; i < 4; ++i) {
        // One look every 650 ms, and each has to find the icon in the other phase, starting with
        // visible.
        FakeClock::runFor(650);
        phases.push_back(Home_QXW::filterLimitsIcon.isVisibleInTree());
    }
    EXPECT_EQ(phases, (std::vector<bool> { true, false, true, false }));
    // Stops the blinking before the variables are put back, so the icon does not go on changing in
    // later tests.
    FakeClock::post(GuiEvents::Event_SetMotorLimitFilterInactive);
    set({ "SetMotorLimitFilter=0", "DisplayAboveMain=0", "ZvjSource=0" });
}

// Time is moved in steps around the limit of one second, and the slate variable is read after each
// of them.
TEST_F(HomeCentre, HoldingTheCameraRowASecondTogglesTheEndSlateOnce)
{
    press(Home_QXW::cameraRow);
    FakeClock::runFor(900);
    EXPECT_EQ(get("EndSlateModeActive"), "false") << "held 0.9 s";
    FakeClock::runFor(200);
    // 900 ms and 200 ms add up to 1.1 s with the finger still down, so the toggle does not wait
    // for the release.
    EXPECT_EQ(get("EndSlateModeActive"), "true") << "held 1.1 s";
    // Two more seconds would be enough for further toggles if the hold repeated.
    FakeClock::runFor(2000);
    EXPECT_EQ(get("EndSlateModeActive"), "true") << "once per hold";
    release(Home_QXW::cameraRow);

    // Lifting earlier cancels; the next full hold switches back.
    press(Home_QXW::cameraRow);
    FakeClock::runFor(500);
    release(Home_QXW::cameraRow);
    // The wait after lifting covers a hold timer that was not cancelled: it would fire within this
    // time and switch the slate off.
    FakeClock::runFor(2000);
    EXPECT_EQ(get("EndSlateModeActive"), "true");
    press(Home_QXW::cameraRow);
    FakeClock::runFor(1100);
    release(Home_QXW::cameraRow);
    // The slate was on, so a full hold now ends it; the same gesture works in both directions.
    EXPECT_EQ(get("EndSlateModeActive"), "false");

    // A hold elsewhere does nothing.
    press(Home_QXW::statusRow);
    // Longer than a hold on the camera row needs, so a handler on the wrong row would have fired.
    FakeClock::runFor(1500);
    release(Home_QXW::statusRow);
    EXPECT_EQ(get("EndSlateModeActive"), "false");
}

// The count runs through 0 to 4, where 0 lights no bar, and the icon shows the bar with that
// number.
TEST_F(HomeCentre, TheRadioAnimationStepsEvery500msAndRunsUntilItsStop)
{
    set({ "RadioState=3", "RadioAnimTimerCount=0" });
    FakeClock::post(GuiEvents::Event_RadioAnimationTimerStart);
    // Moves the reading to the middle between two ticks, so a small delay of a tick does not
    // change the result.
    FakeClock::runFor(250);
    std::string counts;
    // Fourteen steps: the timer's ten runs, its own restart and four more.
    for (int i = 0; i < 14; ++i) {
        FakeClock::runFor(500);
        counts += get("RadioAnimTimerCount");
    }
    // The first reading is 1 because the count started at 0. After 4 it returns to 0, and the
    // fourteenth step ends on 4 again, which is the last bar in the check below.
    EXPECT_EQ(counts, "12340123401234");
    EXPECT_EQ(bars(Home_QXW::radioIcon), "0001");
    FakeClock::post(GuiEvents::Event_RadioAnimationTimerStop);
    // The count at the stop is taken as it is; what matters is that two more seconds, or four
    // steps, leave it alone.
    const std::string stopped = get("RadioAnimTimerCount");
    FakeClock::runFor(2000);
    EXPECT_EQ(get("RadioAnimTimerCount"), stopped);
    set({ "RadioState=0", "RadioAnimTimerCount=0" });
}

// The setting goes round through three values, 0, 1, 2 and back to 0.
TEST_F(HomeCentre, TheFieldOfViewToggleStepsTheSettingWhileASensorIsThere)
{
    set({ "ZvjSource=1", "FocusBugFieldOfViewSet=0" });
    std::string steps;
    for (int i = 0; i < 4; ++i) {
        FakeClock::post(GuiEvents::Event_FocusBugFieldOfViewToggleEvent);
        // Starting from 0, the four events give 1, 2, 0 and 1.
        steps += get("FocusBugFieldOfViewSet");
    }
    EXPECT_EQ(steps, "1201");
    // A value set elsewhere is where the next step starts.
    set({ "FocusBugFieldOfViewSet=2" });
    FakeClock::post(GuiEvents::Event_FocusBugFieldOfViewToggleEvent);
    // The toggle works from the variable itself. A private counter would still stand at 1 and give
    // 2 here.
    EXPECT_EQ(get("FocusBugFieldOfViewSet"), "0");
    set({ "ZvjSource=0" });
    FakeClock::post(GuiEvents::Event_FocusBugFieldOfViewToggleEvent);
    // One more step would have given 1, so the 0 shows that the event was ignored.
    EXPECT_EQ(get("FocusBugFieldOfViewSet"), "0") << "no sensor header";
}

// Each case is laid over the base list, which switches the cell off and restores its colours,
// units and style. Content comes either from MultiSegmentAssignment or from DisplayBelowMain, and
// the last cases change the colour.
TEST_F(HomeCentre, TheCellShowsItsAssignmentInItsColours)
{
    struct Case {
        const char* name;
        Texts values;
        Texts labels;
    };
    // The two text colours of the dark cell: pale yellow for values, light grey for captions.
    const std::string value = "ffffff80", caption = "ffdedede";
    const Texts base = { "MultiSegmentAssignment=0", "MultisegmentColor=0", "DisplayBelowMain=0", "MultiSegmentInfo=0", "DisplayUnit=0", "CamUnit=0",
                         "ZvjActiveSource=1", "GuiDesignIsNightStyle=1" };
    // Labels are listed as the cell yields them, so the clock is two entries, "09:" and "05", and
    // the second bug's inches come before its feet. Missing values keep their caption but give no
    // number. 5940 s are 99 * 60, hence 99:00. 2.25 is halfway and comes out as 2.2, and 42.4
    // loses its decimal. The hint adds its text to the content and does not replace it.
    const Case cases[] = {
        { "off", { "MultiSegmentAssignment=0" }, {} },
        { "aux", { "MultiSegmentAssignment=2", "AuxDisplayValue=42.4" }, { "AUX@" + value, "42%@" + caption } },
        { "camera info", { "MultiSegmentAssignment=1", "CamNdFilterAct=1.2", "CamExposureTimeValid=0", "CamShutterAct=172.8",
                           "CamExposureIndexAct=800", "CamSpeedAct=23.976" },
          { "ND@" + caption, "1.2@" + value, "SHTR@" + caption, "172.8@" + value, "EI@" + caption, "800@" + value,
            "FPS@" + caption, "23.976@" + value } },
        { "no ND, the exposure time", { "MultiSegmentAssignment=1", "CamNdFilterAct=0", "CamExposureTimeValid=1",
                                        "CamExposureTimeAct=50", "CamExposureIndexAct=800", "CamSpeedAct=25" },
          { "ND@" + caption, "-@" + value, "EXP@" + caption, "1/50@" + value, "EI@" + caption, "800@" + value,
            "FPS@" + caption, "25.000@" + value } },
        { "ND not available, no shutter", { "MultiSegmentAssignment=1", "CamNdFilterAct=25.5", "CamExposureTimeValid=0",
                                            "CamShutterAct=0", "CamExposureIndexAct=", "CamSpeedAct=25" },
          { "ND@" + caption, "N/A@" + value, "SHTR@" + caption, "EI@" + caption, "FPS@" + caption, "25.000@" + value } },
        // A camera that reports nothing: captions, the ND's dash, and no number.
        { "nothing reported", { "MultiSegmentAssignment=1", "CamNdFilterAct=0", "CamExposureTimeValid=0", "CamShutterAct=0",
                                "CamExposureIndexAct=", "CamSpeedAct=0" },
          { "ND@" + caption, "-@" + value, "SHTR@" + caption, "EI@" + caption, "FPS@" + caption } },
        { "nothing reported, an exposure time", { "MultiSegmentAssignment=1", "CamNdFilterAct=0", "CamExposureTimeValid=1",
                                                  "CamExposureTimeAct=0", "CamExposureIndexAct=", "CamSpeedAct=0" },
          { "ND@" + caption, "-@" + value, "EXP@" + caption, "EI@" + caption, "FPS@" + caption } },
        { "device distance", { "DisplayBelowMain=6", "CtmState=4", "CtmDistanceMeter=1.234" }, { "1.23@" + green } },
        { "device out of range", { "DisplayBelowMain=6", "CtmState=3" }, { "--@" + green } },
        { "device horn", { "DisplayBelowMain=6", "CtmState=2" }, { " @" + green, "Horn@" + green } },
        { "device in feet", { "DisplayBelowMain=6", "DisplayUnit=2", "CtmState=4", "CtmDistanceFeet=99", "CtmDistanceInch=11" },
          { "99@" + green, "11@" + green } },
        { "device feet while off", { "DisplayBelowMain=6", "DisplayUnit=2", "CtmState=1", "CtmDistanceFeet=99" },
          { "99@" + green } },
        { "second bug", { "DisplayBelowMain=8", "FocusBugDistance2Meter=12.34" }, { "12.3@" + lightBlue } },
        { "second bug in feet", { "DisplayBelowMain=8", "DisplayUnit=2", "FocusBugDistance2Feet=8", "FocusBugDistance2Inch=4" },
          { "4@" + lightBlue, "8@" + lightBlue } },
        { "clock 24 h", { "MultiSegmentAssignment=5", "ClockFormat=1", "DateHour=9", "DateMinute=5" },
          { "09:@" + value, "05@" + value } },
        { "clock 12 h pm", { "MultiSegmentAssignment=5", "ClockFormat=0", "DateHour12=9", "DateMinute=5", "ClockAmPm=1" },
          { "09:@" + value, "05@" + value, "pm@" + value } },
        { "clock 12 h am", { "MultiSegmentAssignment=5", "ClockFormat=0", "DateHour12=11", "DateMinute=59", "ClockAmPm=0" },
          { "11:@" + value, "59@" + value, "am@" + value } },
        { "timer at zero", { "MultiSegmentAssignment=6", "TimerCurrentValue=0" }, {} },
        { "timer at 65 s", { "MultiSegmentAssignment=6", "TimerCurrentValue=65" }, { "01:05@" + value } },
        { "timer at 5940 s", { "MultiSegmentAssignment=6", "TimerCurrentValue=5940" }, { "99:00@" + value } },
        { "cinefade rotapola", { "DisplayBelowMain=9", "CinefadeMode=0", "CinefadeActVal=90" }, { "90°@" + white } },
        { "cinefade variND", { "DisplayBelowMain=9", "CinefadeMode=1", "CinefadeActVal=2.25" },
          { "ND@" + white, "2.2@" + white } },
        { "the hint over any content", { "MultiSegmentAssignment=5", "ClockFormat=1", "DateHour=9", "DateMinute=5",
                                         "MultiSegmentInfo=1" },
          { "09:@" + value, "05@" + value, "Touch to configure\u00a0…@" + white } },
        { "yellow", { "MultisegmentColor=4", "MultiSegmentAssignment=2", "AuxDisplayValue=10" },
          { "AUX@ff282828", "10%@ff484848" } },
        { "blue", { "MultisegmentColor=7", "MultiSegmentAssignment=2", "AuxDisplayValue=10" },
          { "AUX@" + value, "10%@" + caption } },
        { "red", { "MultisegmentColor=2", "MultiSegmentAssignment=2", "AuxDisplayValue=10" },
          { "AUX@ff282828", "10%@ff282828" } },
        { "green", { "MultisegmentColor=5", "MultiSegmentAssignment=2", "AuxDisplayValue=10" },
          { "AUX@ff282828", "10%@ff484848" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(base);
        set(c.values);
        // A cell that kept something from the previous assignment would have extra entries here.
        EXPECT_EQ(shown(Home_QXW::multiSegmentCell), c.labels);
    }
    // The background for each colour number from 0 to 8, opaque in all cases.
    const struct {
        const char* colour;
        uint32_t background;
    } backgrounds[] = { { "0", 0xff282828 }, { "1", 0xffffc8c8 }, { "2", 0xffff8080 }, { "3", 0xffffc880 },
                        { "4", 0xffffff80 }, { "5", 0xff80ff80 }, { "6", 0xff00ffff }, { "7", 0xff0060ac },
                        { "8", 0xffff00ff } };
    for (const auto& b : backgrounds) {
        set({ std::string("MultisegmentColor=") + b.colour });
        EXPECT_EQ(Home_QXW::multiSegmentCell.backgroundColor(), b.background) << b.colour;
    }
    // An unknown colour: the dark cell with its defaults.
    GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::MultisegmentColor)->setValueAccess(77);
    // 77 is stored past the check, as no colour has this number. The background must then equal
    // that of colour 0 and not keep the last one from the loop.
    EXPECT_EQ(Home_QXW::multiSegmentCell.backgroundColor(), 0xff282828u);
    EXPECT_EQ(Home_QXW::auxCaption.foregroundColor(), 0xff282828u);
    set({ "MultisegmentColor=0" });

    // The timer's icon: centred at zero, at the left with a time; bell or stopwatch.
    set({ "MultiSegmentAssignment=6", "TimerFunction=0", "TimerCurrentValue=0" });
    // With no time to show, the icon has the cell to itself.
    EXPECT_EQ(Home_QXW::timerIcon.hAlign(), Engine::Painter::Centre);
    const Engine::Image* bell = Home_QXW::timerIcon.image();
    // Ends the test here if there is no image, because the next lines read through the pointer.
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->format, Engine::Image::Argb8888);
    // Packs the size into one number: 20 wide and 24 high make 2024. The stopwatch further down is
    // 24 by 27, so 2427, which tells the two images apart.
    EXPECT_EQ(bell->width * 100 + bell->height, 2024);
    set({ "TimerCurrentValue=65", "TimerFunction=1" });
    // Any running time needs room for its digits, so the icon moves to the start.
    EXPECT_EQ(Home_QXW::timerIcon.hAlign(), Engine::Painter::Start);
    ASSERT_NE(Home_QXW::timerIcon.image(), nullptr);
    EXPECT_EQ(Home_QXW::timerIcon.image()->width * 100 + Home_QXW::timerIcon.image()->height, 2427);

    set({ "MultiSegmentAssignment=0", "TimerCurrentValue=0" });
}

// What a tap does depends on the assignment. Every assignment tested here except the timer's opens
// the picker.
TEST_F(HomeCentre, ATapOnTheCellOpensTheAssignmentPicker)
{
    set({ "MultiSegmentAssignment=5", "MultiSegmentInfo=1", "EditVariable_Local=0" });
    press(Home_QXW::multiSegmentCell);
    release(Home_QXW::multiSegmentCell);
    FakeClock::cycles();
    // The tap also takes the hint away, as the user has now found the cell.
    expect({ "EditVariable_Local=" + raw(gen::EditVariable::MultiSegment), "MultiSegmentInfo=false" }, "tapped");
    // The picker's event stands alone, so the timer's tap event must not be posted for a clock.
    EXPECT_EQ(posted->take(), (Texts { "Event_EditEnumShow" }));

    // The hint also goes when the assignment changes in another way.
    set({ "MultiSegmentInfo=1", "MultiSegmentAssignment=2" });
    FakeClock::cycles();
    // No touch takes place in this step; the change of the assignment is enough.
    expect({ "MultiSegmentInfo=false" }, "assignment changed");

    // In timer mode the tap is the timer's.
    set({ "MultiSegmentAssignment=6", "TimerFunction=1", "EditVariable_Local=0" });
    press(Home_QXW::multiSegmentCell);
    release(Home_QXW::multiSegmentCell);
    // Lets the second for a double tap run out, so this tap cannot combine with a touch in a later
    // test.
    FakeClock::runFor(1100);
    // The untouched EditVariable_Local shows that no picker was requested, while the stopwatch got
    // its start.
    expect({ "EditVariable_Local=0", "TimerStart=true" }, "timer mode");
    EXPECT_EQ(posted->take(), (Texts { "Event_MultisegmentTap" }));
    set({ "MultiSegmentAssignment=0" });
}

// The gestures follow one another on the same page, and what one leaves behind would influence the
// next. Between them the test clears the request flags, lets the double-tap second pass and
// empties the recorder.
TEST_F(HomeCentre, TimerGesturesStartStopResetAndOpenTheTimerMenu)
{
    const Engine::Widget& cell = Home_QXW::multiSegmentCell;
    // A short tap without any time in between, thus well below the second of a long press.
    auto tap = [&] {
        press(cell);
        release(cell);
    };
    // The hardware controller's part: requests carried out and cleared.
    auto controllerClears = [] { set({ "TimerStart=0", "TimerStop=0", "TimerReset=0" }); };
    set({ "MultiSegmentAssignment=6", "TimerFunction=1", "TimerCurrentValue=0", "TimerActive=0" });

    // A stopwatch at rest starts at touch-down; after a second the double-tap window closes.
    press(cell);
    // Checked before the finger is lifted: the start is requested by the touch itself.
    // MultiSegmentTouched marks the open double-tap window, MultiSegmentTouchActive the finger on
    // the cell.
    expect({ "TimerStart=true", "TimerStop=false", "MultiSegmentTouched=true", "MultiSegmentTouchActive=true" }, "down");
    release(cell);
    // Lifting ends the second mark at once, while the first stays until its second is over.
    expect({ "MultiSegmentTouchActive=false" }, "up");
    FakeClock::runFor(1100);
    expect({ "MultiSegmentTouched=false", "page=Home_QXW" }, "a second after the tap");
    EXPECT_EQ(posted->take(), (Texts { "Event_MultisegmentTap" }));
    // The flags stay true until somebody clears them. Without this step a later "TimerStart=true"
    // could come from this tap.
    controllerClears();

    // Running: a tap stops it.
    set({ "TimerActive=1", "TimerCurrentValue=12" });
    // The same gesture as before, but TimerActive now makes it a stop.
    tap();
    expect({ "TimerStop=true", "TimerStart=false" }, "running");
    FakeClock::runFor(1100);
    controllerClears();
    posted->take();

    // A second touch within a second stops and resets, and no long press follows.
    tap();
    // 300 ms is well inside the second, so the next touch counts as the second half of a double
    // tap.
    FakeClock::runFor(300);
    press(cell);
    expect({ "TimerStop=true", "TimerReset=true", "MultiSegmentTouched=false" }, "double tap");
    // Long enough for a long press, which must not follow because the double tap has used up the
    // touch.
    FakeClock::runFor(1500);
    release(cell);
    expect({ "page=Home_QXW" }, "held after the double tap");
    // The second touch posts its own tap event before the double tap is reported, hence two taps
    // in the list.
    EXPECT_EQ(posted->take(), (Texts { "Event_MultisegmentTap", "Event_MultisegmentTap", "Event_MultisegmentDoubleTap" }));
    controllerClears();

    // Held a second: stop, reset and the timer menu.
    set({ "TimerActive=1" });
    press(cell);
    // Touching a running timer has already asked for a stop. The flag is cleared here so that the
    // stop found after 1.1 s must come from the hold.
    controllerClears();
    FakeClock::runFor(900);
    // Just before the limit nothing may have happened yet.
    expect({ "TimerStop=false", "page=Home_QXW" }, "held 0.9 s");
    FakeClock::runFor(200);
    // 900 ms and 200 ms together pass the second. The double-tap window is closed as well, so the
    // next touch starts afresh.
    expect({ "TimerStop=true", "TimerReset=true", "page=Menu_Timer", "MultiSegmentTouched=false" }, "held 1.1 s");
    release(cell);
    EXPECT_EQ(posted->take(), (Texts { "Event_MultisegmentTap", "Event_MultisegmentLongPress" }));
    // The hold has left the main page, and the following gestures need the cell again.
    enter();
    controllerClears();

    // A timer at zero opens its menu instead of starting.
    set({ "TimerActive=0", "TimerFunction=0", "TimerCurrentValue=0" });
    press(cell);
    // The menu opens at touch-down, and no start is requested since there is no time to count
    // down.
    expect({ "page=Menu_Timer", "TimerStart=false" }, "timer at zero");
    // The menu page is active by now, so the cell does not get this release.
    release(cell);
    enter();
    // The finger left on the menu page: no long press once the page is back.
    FakeClock::runFor(1100);
    expect({ "page=Home_QXW", "MultiSegmentTouched=false", "TimerReset=false" }, "back from the menu");
    set({ "TimerCurrentValue=300" });
    tap();
    // With 300 s set the same touch starts the timer.
    expect({ "TimerStart=true" }, "timer with a preset");
    FakeClock::runFor(1100);
    controllerClears();
    posted->take();

    // During an alert a tap does nothing; the group flashes only while flashing is on.
    set({ "TimerAlertActive=1", "TimerActive=1", "TimerFlash=1", "TimerAlertFlash=0" });
    FakeClock::cycles();
    tap();
    // The timer is active, so outside an alert this tap would have requested a stop.
    expect({ "TimerStart=false", "TimerStop=false" }, "tap during the alert");
    std::vector<uint32_t> flashes;
    for (int i = 0; i < 4; ++i) {
        // Samples every 750 ms have to alternate between white and no fill, which is 0.
        FakeClock::runFor(750);
        flashes.push_back(Home_QXW::timerContent.backgroundColor());
    }
    EXPECT_EQ(flashes, (std::vector<uint32_t> { 0xffffffff, 0, 0xffffffff, 0 }));
    set({ "TimerAlertActive=0" });
    FakeClock::cycles();
    // The fill goes with the alert, in whichever phase it was.
    EXPECT_EQ(Home_QXW::timerContent.backgroundColor(), 0u);
    // The phase at this moment may be either, so it is remembered and compared after 1.6 s instead
    // of being expected as a fixed value.
    const std::string phase = get("TimerAlertFlash");
    FakeClock::runFor(1600);
    EXPECT_EQ(get("TimerAlertFlash"), phase) << "stopped with the alert";
    set({ "TimerFlash=0", "TimerAlertFlash=0", "TimerAlertActive=1" });
    FakeClock::cycles();
    FakeClock::runFor(1600);
    // The alert is on again, but with TimerFlash at 0 the phase does not move and the group stays
    // without a fill.
    expect({ "TimerAlertFlash=false" }, "no flashing");
    EXPECT_EQ(Home_QXW::timerContent.backgroundColor(), 0u);
    set({ "TimerAlertActive=0", "TimerActive=0" });
    // Lets timers still running from the touches expire before the next test.
    FakeClock::runFor(1100);
}

// PlaySound is written when the beep count changes, so each count is followed by a few cycles
// before it is read.
TEST_F(HomeCentre, BeepCountsAskForASoundWhileTheTimerHasAudio)
{
    set({ "MultiSegmentAssignment=6", "TimerAudio=1", "TimerBeepCount=0" });
    FakeClock::cycles();
    std::string sounds;
    // Counts 6, 8 and 10 ask for a sound, while 7, 9, 11 and 5 do not.
    for (const char* count : { "6", "7", "8", "9", "10", "11", "5" }) {
        set({ std::string("TimerBeepCount=") + count });
        FakeClock::cycles();
        // The flag is not cleared between the counts, so a "0" after a "1" also shows that the odd
        // count wrote false.
        sounds += get("PlaySound") == "true" ? '1' : '0';
    }
    EXPECT_EQ(sounds, "1010100");
    set({ "TimerAudio=0", "PlaySound=0" });
    set({ "TimerBeepCount=6" });
    FakeClock::cycles();
    // A count of 6 asked for a sound above; without audio it leaves the flag alone.
    expect({ "PlaySound=false" }, "without audio");
    set({ "PlaySound=1", "TimerBeepCount=7" });
    FakeClock::cycles();
    // With audio a count of 7 would have written false. The flag set by the test stays true, so
    // this direction is left alone too.
    expect({ "PlaySound=true" }, "nothing written without audio");
    set({ "PlaySound=0", "MultiSegmentAssignment=0" });
}

} // namespace
