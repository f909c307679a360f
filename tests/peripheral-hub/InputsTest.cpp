// Keys and touch read in service mode, the input devices closed outside it, the lockout
// pair and the user-button categories, through the real program.

#include "HubWorld.h"

#include "ShownMessages.h"

#include "gen/EventIds.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <linux/input.h>

namespace phtest {
namespace {

using namespace gen;

// Plays the hardware and the GUI around the running program: key records go into the input FIFOs,
// sensor failures are ordered from the simulator or written into the ADC's files, and settings go
// through shared memory. Results come back through the same shared memory and the program's log,
// so the tests poll for them instead of checking at once. The service-mode tests call
// startInServiceMode first, and entryIs then watches one entry of the button list.
class InputsTest : public HubWorld {
protected:
    void startInServiceMode()
    {
        startProgram();
        set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    }
    // ButtonPressed follows the key's present state, while ButtonOk turns 1 at the first release
    // and stays: press, release, press gives (1,0), (0,1), (1,1). Both values must match in the
    // same poll.
    bool entryIs(int entry, uint8_t pressed, uint8_t released)
    {
        return eventually([&] {
            return service.ButtonList[entry].ButtonPressed == pressed && service.ButtonList[entry].ButtonOk == released;
        });
    }
};

TEST_F(InputsTest, KeyPressAndReleaseFillTheButtonList)
{
    startInServiceMode();
    published();
    inject(0, EV_KEY, KEY_RECORD, 1);
    EXPECT_TRUE(entryIs(0, 1, 0));
    inject(0, EV_KEY, KEY_RECORD, 0);
    EXPECT_TRUE(entryIs(0, 0, 1));
    inject(0, EV_KEY, KEY_RECORD, 1);
    EXPECT_TRUE(entryIs(0, 1, 1));
    inject(1, EV_KEY, KEY_A, 1); // not a key of the unit
    inject(2, EV_KEY, KEY_POWER, 1);
    EXPECT_TRUE(entryIs(9, 1, 0));
    waitForLog("Record key is released");
    waitForLog("Power key is pressed");
    // Entry 0 belongs to the record key and entry 9 to the power key. The others must be
    // untouched, which also shows that the unknown KEY_A was not filed under one of them.
    for (int entry = 1; entry < 13; ++entry) {
        if (entry != 9) {
            EXPECT_EQ(service.ButtonList[entry].ButtonPressed, 0) << entry;
        }
    }
}

TEST_F(InputsTest, ButtonListChangesAreAnnouncedAsArrayElements)
{
    startInServiceMode();
    published();
    inject(0, EV_KEY, KEY_RECORD, 1);
    inject(0, EV_KEY, KEY_RECORD, 0);
    EXPECT_TRUE(entryIs(0, 0, 1));
    EXPECT_TRUE(awaitRecords([](const std::vector<Notify>& records) {
        // Press and release give two equal records, so a count of 2 shows that neither change was
        // swallowed by the other, although both were injected back to back.
        return std::count(records.begin(), records.end(), Notify { VarButtonListChanged, 1, 0 }) == 2;
    }));
}

TEST_F(InputsTest, LeavingServiceModeClosesTheInputsAndZeroesTheSensors)
{
    startInServiceMode();
    // The axes get values other than zero here, so that the zeroes awaited below are not merely
    // those left from the start.
    dynamic.JoystickX = 0.5f;
    dynamic.Knob = 0.25f;
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 0);
    EXPECT_TRUE(eventually([&] {
        return dynamic.JoystickX == 0.0f && dynamic.JoystickY == 0.0f && dynamic.Knob == 0.0f && dynamic.Slider == 0.0f;
    }));
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    // Reopened.
    inject(0, EV_KEY, KEY_RECORD, 1);
    EXPECT_TRUE(entryIs(0, 1, 0));
}

// A knob whose sensor stops answering holds its axis: the log says when it began and when the
// sensor answered again.
TEST_F(InputsTest, ADeadKnobSensorIsSaidInTheLog)
{
    startInServiceMode();
    const std::string said = "Knob: the angle sensor does not answer, the knob's axis holds";
    // Of the twenty failed reads the first writes the plain line; the other 19 are counted and
    // come out in the second line, once a read succeeds.
    ASSERT_EQ(simulator->request("fail spidev0.0 20"), "ok");
    // Its first line, and one with the count once the sensor answers again.
    EXPECT_TRUE(eventually([&] { return program->log().find(said + " (19 times more, then it ended)") != std::string::npos; }))
        << program->log();
    const std::string log = program->log();
    int lines = 0;
    for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2) << log;
}

// An outage of the knob sensor is said on the screen once and taken back when the sensor
// answers again; glitches the held knob reading rides through are not said at all.
TEST_F(InputsTest, AKnobSensorOutageIsSaidOnceAndTakenBackAndAGlitchIsNot)
{
    startInServiceMode();
    auto requests = [&] { return std::stoi(simulator->request("requests spidev0.0").substr(3)); };
    struct Failure {
        const char* verb;
    };
    const Failure failures[] = { { "fail" }, { "short" } };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.verb);
        const std::string device = std::string(f.verb) + " spidev0.0 ";
        // Three bad reads are covered by the held reading. Eight rounds with good reads between
        // them show that separate glitches do not add up to an outage.
        for (int glitch = 0; glitch < 8; ++glitch) {
            const int before = requests();
            ASSERT_EQ(simulator->request(device + "3"), "ok");
            // Its failed reads and good ones after them.
            ASSERT_TRUE(eventually([&] { return requests() >= before + 6; }));
            EXPECT_NE(gui.MessageShow, Message::KnobSensorFailed) << "glitch " << glitch;
        }
        // A count far beyond what the test uses up stands for a lasting outage; the count 0 sent
        // further down ends it.
        ASSERT_EQ(simulator->request(device + "1000000"), "ok");
        EXPECT_TRUE(eventually([&] { return gui.MessageShow == Message::KnobSensorFailed; })) << int(gui.MessageShow);
        // The GUI takes the request; the outage goes on and asks nothing more.
        set(gui.MessageShow, VarMessageShowChanged, Message::None);
        const int during = requests();
        ASSERT_TRUE(eventually([&] { return requests() >= during + 20; }));
        EXPECT_EQ(gui.MessageShow, Message::None);
        ASSERT_EQ(simulator->request(device + "0"), "ok");
        // The end of the outage arrives as the withdrawn form of the same message. It is cleared
        // afterwards, so the next verb starts from None.
        EXPECT_TRUE(eventually([&] { return gui.MessageShow == withdrawnMessage(Message::KnobSensorFailed); }))
            << std::hex << uint32_t(gui.MessageShow);
        set(gui.MessageShow, VarMessageShowChanged, Message::None);
    }
}

// Each sensor of the service mode failing read after read: a line when its failures begin and
// one with their count when they end, not one a read; the force pad pushed when its ADC went
// silent shows no push, not its last one.
TEST_F(InputsTest, ASensorFailingReadAfterReadWritesABoundedLog)
{
    const std::string adc = root().path("/sys/bus/iio/devices/iio:device0");
    const auto setPad = [&](const char* x, const char* y) {
        testsupport::replaceFile(adc + "/in_voltage3/raw", x);
        testsupport::replaceFile(adc + "/in_voltage2/raw", y);
    };
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::function<void()> heal;
        std::vector<std::string> lines;
        bool padSilent { false };
    };
    // The two SPI sensors get 60 failures that use themselves up, so their heal is empty. The
    // pad's X file gets a text that is no number and its Y file nothing at all, which lasts until
    // good values are written.
    const Case cases[] = {
        { "knob sensor", [&] { ASSERT_EQ(simulator->request("fail spidev0.0 60"), "ok"); }, [] {},
          { "Knob: the angle sensor does not answer, the knob's axis holds" } },
        { "slider chip", [&] { ASSERT_EQ(simulator->request("fail spidev2.1 60"), "ok"); }, [] {},
          { "SPI transfer: Input/output error" } },
        { "force pad ADC", [&] { setPad("x\n", ""); }, [&] { setPad("2048\n", "2048\n"); },
          { "Force pad: the ADC gives no X reading", "Force pad: the ADC gives no Y reading" }, true },
    };
    const auto passes = [&] { return std::stoi(simulator->request("requests spidev0.0").substr(3)); };
    startInServiceMode();
    set(dynamic.JoystickControlsGui, VarJoystickControlsGuiChanged, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A real push comes first: 3072 is (3072 - 2048) / 2048 = 0.5 and 1024 is -0.5, both
        // published with the sign turned. Without it, a pad that holds its last value could not be
        // told from one that shows no push.
        setPad("3072\n", "1024\n");
        ASSERT_TRUE(eventually([&] { return dynamic.JoystickX == -0.5f && dynamic.JoystickY == 0.5f; }))
            << dynamic.JoystickX << " " << dynamic.JoystickY;
        testsupport::LogMark log(program->logFile());
        const int start = passes();
        c.fail();
        // Sixty passes of the service loop, each one read of every sensor.
        ASSERT_TRUE(eventually([&] { return passes() >= start + 62; }));
        if (c.padSilent) {
            EXPECT_TRUE(dynamic.JoystickX == 0.0f && dynamic.JoystickY == 0.0f)
                << "a silent pad is no push: " << dynamic.JoystickX << " " << dynamic.JoystickY;
        }
        c.heal();
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(eventually([&] { return log.contains(line) && log.text().find("then it ended") != std::string::npos; }))
                << line << "\n" << log.text().substr(0, 3000);
            // One line at the beginning and one at the end make the limit 2, against some 60 if a
            // line were written for every failed read.
            EXPECT_LE(log.count(line), 2) << line << "\n" << log.text().substr(0, 3000);
        }
        EXPECT_LE(log.count("  Error  "), int(2 * c.lines.size())) << log.text().substr(0, 3000);
    }
}

TEST_F(InputsTest, JoystickIsPublishedMirroredUnlessTheScreenIsRotated)
{
    // Half way right and half way down on the force pad's ADC (zero at 2048).
    const std::string adc = root().path("/sys/bus/iio/devices/iio:device0");
    testsupport::replaceFile(adc + "/in_voltage3/raw", "3072\n");
    testsupport::replaceFile(adc + "/in_voltage2/raw", "1024\n");
    startProgram();
    set(dynamic.JoystickControlsGui, VarJoystickControlsGuiChanged, 1);
    EXPECT_TRUE(eventually([&] { return dynamic.JoystickX == -0.5f && dynamic.JoystickY == 0.5f; }))
        << dynamic.JoystickX << " " << dynamic.JoystickY;
    // GuiRotate, and DisableForcePad below, are written without posting an event, so the program
    // has to pick them up from the shared memory while it runs. Rotation turns both signs;
    // disabling gives 0 on both axes.
    persistent.GuiRotate = 1;
    EXPECT_TRUE(eventually([&] { return dynamic.JoystickX == 0.5f && dynamic.JoystickY == -0.5f; }))
        << dynamic.JoystickX << " " << dynamic.JoystickY;
    persistent.DisableForcePad = 1;
    EXPECT_TRUE(eventually([&] { return dynamic.JoystickX == 0.0f && dynamic.JoystickY == 0.0f; }))
        << dynamic.JoystickX << " " << dynamic.JoystickY;
}

TEST_F(InputsTest, TouchScreenAndForcePadAreNeverBothDisabled)
{
    // Touch is already disabled at the start, so disabling the force pad would leave neither. The
    // setting changed last wins and the older one is taken back; the second step runs the same
    // conflict the other way round.
    persistent.DisableTouchscreen = 1;
    startProgram();
    set(persistent.DisableForcePad, VarDisableForcePadChanged, 1);
    EXPECT_TRUE(eventually([&] { return persistent.DisableTouchscreen == 0 && persistent.DisableForcePad == 1; }));
    set(persistent.DisableTouchscreen, VarDisableTouchscreenChanged, 1);
    EXPECT_TRUE(eventually([&] { return persistent.DisableTouchscreen == 1 && persistent.DisableForcePad == 0; }));
    waitForLog("Reanabling touch screen to prevent lockout");
    waitForLog("Reanabling force pad to prevent lockout");
}

TEST_F(InputsTest, UserButtonCategoriesSelectTheirFunctions)
{
    struct Row {
        UBCategory category;
        bool nextFeatures;
        std::vector<int> buttons;
    };
    // The numbers are bit positions in UserButtonsFlags, in rising order as the loop below
    // collects them. Some, such as 18 and 26, belong to two categories, and nextFeatures adds 45
    // to the Focusbug row.
    const Row rows[] = {
        { UBCategory::Jq6Interaction, false, { 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 64 } },
        { UBCategory::Jq6MenuShortcuts, false, { 8, 9, 10, 11, 14, 15, 16, 17, 18 } },
        { UBCategory::Jq6Marks, false, { 1, 2, 3, 4, 5, 6 } },
        { UBCategory::CameraUserButtons, false, { 7, 39, 40, 41, 42, 43, 44 } },
        { UBCategory::CameraSDISettings, false, { 18, 37, 38 } },
        { UBCategory::CameraControl, false, { 19, 20, 21, 22, 23, 24, 26 } },
        { UBCategory::CameraZoom, false, { 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75 } },
        { UBCategory::Focusbug, false, { 12, 32, 33, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59 } },
        { UBCategory::Focusbug, true, { 12, 32, 33, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59 } },
        { UBCategory::Cinefade, false, { 13, 60, 61, 62, 63 } },
        { UBCategory::None, false, {} },
    };
    startProgram();
    for (const Row& row : rows) {
        persistent.EnableNextZxqFeatures = row.nextFeatures;
        // This field is the program's answer: it turns 1 when the flags are ready to read. It has
        // to be cleared before the post, since clearing it later could wipe out the answer and let
        // the wait run into its limit.
        gui.UserButtonCategoryChanged = 0;
        gui.UserButtonCategory = row.category;
        post(int(VarUserButtonCategoryChanged), 0, 0);
        std::vector<int> set;
        EXPECT_TRUE(eventually([&] {
            if (gui.UserButtonCategoryChanged != 1)
                return false;
            set.clear();
            // Bit n sits in byte n / 8 at position n % 8, so function 45 is byte 5, bit 5. Going
            // up to 80 also catches an unexpected function above 75.
            for (int bit = 0; bit < 80; ++bit)
                if (gui.UserButtonsFlags[bit / 8] & (1 << (bit % 8)))
                    set.push_back(bit);
            return set == row.buttons;
        })) << "category " << int(row.category) << " with " << set.size() << " functions";
    }
}

} // namespace
} // namespace phtest
