// The camera handler's commands to the camera: toggles, values, user and record buttons, the
// premarked value and the display conversion.

#include "CameraFixture.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <string>

using namespace camerahandler;
using testing::Contains;

namespace {

// ---- Commands the camera receives ------------------------------------------------------------

TEST_F(CameraHandler, SdiToggleSendsTheOppositeOfTheCameraStateAndIsTaken)
{
    // `function` is the first byte of the command that is sent; the second byte is the wanted
    // state.
    struct Case {
        const char* name;
        uint32_t event;
        uint8_t gen::MemCamera::*toggle;
        uint8_t function;
    };
    // The function numbers skip 4, which is the status info command in the test of passed-on
    // values below.
    const Case cases[] = {
        { "peaking", gen::VarCamSDIPeakingToggleChanged, &gen::MemCamera::CamSDIPeakingToggle, 1 },
        { "surround view", gen::VarCamSDISurroundViewToggleChanged, &gen::MemCamera::CamSDISurroundViewToggle, 2 },
        { "exposure tool", gen::VarCamSDIExposureToolToggleChanged, &gen::MemCamera::CamSDIExposureToolToggle, 3 },
        { "frame lines", gen::VarCamSDIFramelinesToggleChanged, &gen::MemCamera::CamSDIFramelinesToggle, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->*c.toggle = 1;
        EXPECT_THAT(handleWithEchoes(c.event), ElementsAre(c.event));
        EXPECT_EQ(camera->*c.toggle, 0);
        steps(3);
        // Three steps give three equal commands, as a command is repeated on each step for a
        // while. The state byte is 1 because the camera does not show the function yet.
        EXPECT_EQ(takeCommands(), (std::vector<Bytes>(3, Bytes { c.function, 1 })));
        steps(UnifiedProtocol::commandRepeats);
        settled();

        // A clear toggle asks for nothing, whatever the camera shows.
        EXPECT_TRUE(handle(c.event));
        steps(3);
        EXPECT_THAT(takeCommands(), IsEmpty());
    }

    // The camera shows peaking; the toggle turns it off.
    status.peaking = true;
    steps(2);
    ASSERT_EQ(camera->CamSDIPeaking, 1);
    settled();
    camera->CamSDIPeakingToggle = 1;
    EXPECT_TRUE(handle(gen::VarCamSDIPeakingToggleChanged));
    steps(2);
    EXPECT_EQ(takeCommands(), (std::vector<Bytes>(2, Bytes { 1, 0 })));
}

TEST_F(CameraHandler, ValuesPassedOnAsCommands)
{
    // The values lie in different memory blocks and have different types, so each case brings its
    // own function to write them.
    struct Case {
        const char* name;
        uint32_t event;
        std::function<void()> write;
        Bytes command;
    };
    // The written value ends the command: normal speed gives { 18, 2, 4, 1 }, and a flag set to 1
    // gives a last byte of 1.
    const Case cases[] = {
        { "status info", gen::VarCamSDIStatusInfoSetChanged,
          [this] { camera->CamSDIStatusInfoSet = gen::SDIStatusInfo::Safe; }, Bytes { 4, 2 } },
        { "focus tracking", gen::VarFocusTrackingActiveChanged, [this] { dynamic->FocusTrackingActive = 1; },
          Bytes { 11, 1 } },
        { "playback mode", gen::VarPlaybackModeActiveChanged, [this] { guiLocal().PlaybackModeActive = 1; },
          Bytes { 18, 2, 1, 1 } },
        { "clip playback speed", gen::VarCamClipPlaybackSpeedChanged,
          [this] { camera->CamClipPlaybackSpeed = gen::PlaybackSpeed::normal; }, Bytes { 18, 2, 4, 1 } },
        { "high-speed mode", gen::VarCamHighSpeedModeSetChanged, [this] { camera->CamHighSpeedModeSet = 1; },
          Bytes { 10, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_TRUE(handle(c.event));
        steps(1);
        const std::vector<Bytes> commands = takeCommands();
        // The test stops here on an empty list, since the next line reads its first entry.
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands[0], c.command);
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();
    }

    // A mode stored before its record comes waits for the record: the turns in between leave it
    // (another program stores a field before its record leaves), and the record sends it.
    camera->CamHighSpeedModeSet = 1;
    steps(3);
    EXPECT_THAT(takeCommands(), IsEmpty());
    EXPECT_EQ(camera->CamHighSpeedModeSet, 1);
    EXPECT_TRUE(handle(gen::VarCamHighSpeedModeSetChanged));
    steps(1);
    EXPECT_THAT(takeCommands(), Contains(Bytes { 10, 1 }));
}

TEST_F(CameraHandler, UserButtonsSentAsTheyStandAndLeftAsTheyAre)
{
    struct Case {
        int button;
        bool pressed;
        Bytes command;
    };
    // Buttons 1 to 3 have functions of their own, 12 to 14, with the state as second byte. From
    // button 4 on they share function 17, and the second byte holds the button times 16 plus the
    // state: button 4 pressed gives 65, button 6 released gives 96.
    const Case cases[] = {
        { 1, true, { 12, 1 } }, { 3, false, { 14, 0 } }, { 2, false, { 13, 0 } },
        { 4, true, { 17, 4 * 16 + 1 } }, { 6, false, { 17, 6 * 16 } },
    };
    // Indexing from the first button needs the button fields to lie one after the other in button
    // order. The event ids are counted up from button 1 in the same way, so both orders have to
    // stay as they are.
    uint8_t* buttons = &camera->CamUserButton1Set;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        buttons[c.button - 1] = c.pressed ? 1 : 0;
        EXPECT_TRUE(handle(gen::VarCamUserButton1SetChanged + uint32_t(c.button - 1)));
        steps(1);
        EXPECT_THAT(takeCommands(), ElementsAre(c.command));
        // Unlike the toggles, a button is a state and not a request: the handler leaves the value
        // alone and publishes nothing.
        EXPECT_EQ(buttons[c.button - 1], c.pressed ? 1 : 0);
        EXPECT_THAT(publishedIds(), IsEmpty());
        steps(UnifiedProtocol::commandRepeats);
        settled();
    }
}

TEST_F(CameraHandler, AButtonChangedWhileAnothersReleaseRepeatsGoesOutInTurn)
{
    struct Case {
        int first;
        int second;
        Bytes firstReleased;
        Bytes secondPressed;
    };
    // The pairs cover two buttons with their own functions in both orders, one of each kind, and
    // two on the shared function 17. In the last pair only the second byte tells the commands
    // apart, 64 for the release of 4 and 81 for the press of 5, so neither may replace the other.
    const Case cases[] = {
        { 1, 2, { 12, 0 }, { 13, 1 } },
        { 2, 1, { 13, 0 }, { 12, 1 } },
        { 1, 4, { 12, 0 }, { 17, 4 * 16 + 1 } },
        { 4, 5, { 17, 4 * 16 }, { 17, 5 * 16 + 1 } },
    };
    uint8_t* buttons = &camera->CamUserButton1Set;
    // Each change runs one step, so its command has started to go out before the next change is
    // made.
    const auto change = [&](int button, bool pressed) {
        buttons[button - 1] = pressed ? 1 : 0;
        EXPECT_TRUE(handle(gen::VarCamUserButton1SetChanged + uint32_t(button - 1)));
        steps(1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        change(c.first, true);
        change(c.first, false);
        // What was sent so far is dropped. The release found further down is therefore a repeat
        // sent after this point, which shows that the second button did not cut it off.
        takeCommands();
        change(c.second, true);
        steps(3);
        const std::vector<Bytes> commands = takeCommands();
        EXPECT_THAT(commands, Contains(c.secondPressed));
        EXPECT_THAT(commands, Contains(c.firstReleased));
        change(c.second, false);
        steps(2 * UnifiedProtocol::commandRepeats);
        settled();
    }
}

// A button the camera holds when it is lost, let go while it is away: once the first sends after
// its return are out, the release goes to it; a button still held goes out held, one never pressed
// not at all.
TEST_F(CameraHandler, TheCameraBackGetsTheButtonsAsTheyStand)
{
    uint8_t* buttons = &camera->CamUserButton1Set;
    // No step is run here, unlike in the test above: buttons have to change while the link is down
    // without anything being sent in between.
    const auto change = [&](int button, bool pressed) {
        buttons[button - 1] = pressed ? 1 : 0;
        EXPECT_TRUE(handle(gen::VarCamUserButton1SetChanged + uint32_t(button - 1)));
    };
    change(1, true);
    change(4, true);
    // Both presses are sent out in full before the camera is lost, so what is found later comes
    // from the restoring.
    steps(2 * UnifiedProtocol::commandRepeats);
    settled();

    unified->resetConnection();
    change(1, false);   // let go while the camera is away: nothing goes out then
    unified->restoreUserButtons();
    // The order matters: the restoring is asked for first, then the link's first settleSends steps
    // have to pass without a command, and only the steps after that bring the buttons.
    steps(UnifiedProtocol::settleSends);
    EXPECT_THAT(takeCommands(), IsEmpty()) << "no command while the camera starts over";
    steps(2 * UnifiedProtocol::commandRepeats);
    const std::vector<Bytes> commands = takeCommands();
    // Button 1 goes out released and button 4 held, 4 * 16 + 1 being 65. Button 2 was never
    // pressed, so its release must not appear, and neither may the old press of button 1.
    EXPECT_THAT(commands, Contains(Bytes { 12, 0 }));
    EXPECT_THAT(commands, Contains(Bytes { 17, 4 * 16 + 1 }));
    EXPECT_THAT(commands, Not(Contains(Bytes { 13, 0 })));
    EXPECT_THAT(commands, Not(Contains(Bytes { 12, 1 })));
    EXPECT_TRUE(newLog().find("Camera back: the user buttons go out again as they stand") != std::string::npos);
}

TEST_F(CameraHandler, RecordButtonTogglesRecordingOnceAndIsTaken)
{
    dynamic->RecButtonPressed = 1;
    EXPECT_THAT(handleWithEchoes(gen::VarRecButtonPressedChanged), ElementsAre(gen::VarRecButtonPressedChanged));
    EXPECT_EQ(dynamic->RecButtonPressed, 0);
    // The record button ends up as a single run/stop message among the lens control messages, even
    // after the clearing of the flag has been published.
    EXPECT_THAT(lensControlSent, ElementsAre(QmtProtocol::runStopMessage));
    EXPECT_THAT(newLog(), HasSubstr("REC Button pressed"));
}

TEST_F(CameraHandler, PremarkedValueSentWhileTheFocusMotorIsPresent)
{
    for (uint32_t id :
         { gen::VarPreMarkedRingMeterChanged, gen::VarPreMarkedRingFeetChanged, gen::VarPreMarkedRingInchChanged }) {
        SCOPED_TRACE(id);
        // With the motor absent the event sends nothing, and the 25 steps give a wrongly started
        // send time to show.
        motors->FocusMotor.State = gen::MotorStatus::Absent;
        EXPECT_TRUE(handle(id));
        steps(25);
        EXPECT_EQ(countFrames(UnifiedProtocol::premarkedMessage), 0);
        motors->FocusMotor.State = gen::MotorStatus::Present;
        EXPECT_TRUE(handle(id));
        // More steps are run than the 20 frames expected, so the count also shows that the sending
        // ends by itself.
        steps(25);
        EXPECT_EQ(countFrames(UnifiedProtocol::premarkedMessage), 20);
        settled();
    }
}

TEST_F(CameraHandler, UnitChangesRecomputeTheDisplayConversion)
{
    // The conversion leads from the camera's unit to the display's: camera in meters and display
    // in feet gives M2Ft. Each event on its own has to recompute it from both variables, so the
    // second half changes both units but handles only the camera's event.
    persistent->DisplayUnit = gen::DisplayUnit::Feet;
    camera->CamUnit = gen::LenUnit::Meter;
    EXPECT_TRUE(handle(gen::VarDisplayUnitChanged));
    EXPECT_EQ(dynamic->DisplayUnitConversion, gen::DisplayUnitConversion::M2Ft);
    persistent->DisplayUnit = gen::DisplayUnit::Meter;
    camera->CamUnit = gen::LenUnit::Feet;
    EXPECT_TRUE(handle(gen::VarCamUnitChanged));
    EXPECT_EQ(dynamic->DisplayUnitConversion, gen::DisplayUnitConversion::Ft2M);
}

} // namespace
