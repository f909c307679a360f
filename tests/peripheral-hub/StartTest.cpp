// peripheral-hub's start-up and loop as a process: what it opens, what ends it and its wait
// times.

#include "HubWorld.h"

#include "gen/EventIds.h"

namespace phtest {
namespace {

using namespace gen;

// The fixture adds nothing to HubWorld: each test starts the program itself, because log level,
// removed devices and preset timer fields have to be in place before the start.
class StartTest : public HubWorld {};

TEST_F(StartTest, StartsWithItsDevicesAndStopsCleanly)
{
    startProgram();
    // The speaker amplifier is requested off; the lights are on as the settings say.
    EXPECT_EQ(file("/dev/gpiochip0/8"), "0\n");
    // The .log file keeps each value the line took, so a single 0 also rules out a short switch-on
    // during the start.
    EXPECT_EQ(file("/dev/gpiochip0/8.log"), "0\n");
    EXPECT_TRUE(showsEventually("display", 255)) << shown("display");
    EXPECT_NE(ledFile("run_b"), "");
    // Read before the signal, so this covers the start-up and not the shutdown.
    EXPECT_EQ(program->log().find("Error"), std::string::npos) << program->log();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0);
    program.reset();
}

TEST_F(StartTest, MissingGpioChipEndsTheStart)
{
    removeGpioChip();
    // No signal is sent here: the program has to end by itself, with a status other than 0.
    program = start(PERIPHERAL_HUB_BINARY, "peripheral-hub");
    EXPECT_NE(program->wait(), 0);
    // The name in the log ties the failure to the speaker line's request, not to some other start
    // error.
    EXPECT_NE(program->log().find("request mSpkrEnable"), std::string::npos) << program->log();
    program.reset();
}

TEST_F(StartTest, UnknownOptionPrintsUsage)
{
    program = start(PERIPHERAL_HUB_BINARY, "peripheral-hub", { "-x" });
    EXPECT_EQ(program->wait(), 1);
    program.reset();
}

TEST_F(StartTest, MissingLightSensorIsRetriedThenTheLongWaitReturns)
{
    removeLightSensor();
    // Set before the start so that the first wait times are logged too.
    mem<MemApp>().AppPeripheralHubLogLevel = gen::LogLevel::DebugAll;
    startProgram();
    waitForLog("Poll timeout 100 ms");
    // The sensor stays away, so this line shows that the retries at 100 ms come to an end.
    waitForLog("Poll timeout 60000 ms");
}

TEST_F(StartTest, WaitTimeFollowsWhatIsActive)
{
    mem<MemApp>().AppPeripheralHubLogLevel = gen::LogLevel::DebugAll;
    startProgram();
    waitForLog("Poll timeout 60000 ms");
    struct Row {
        std::function<void()> on;
        std::function<void()> off;
        const char* wait;
    };
    const Row rows[] = {
        { [&] { set(gui.ScreenSaverActive, VarScreenSaverActiveChanged, 1); },
          [&] { set(gui.ScreenSaverActive, VarScreenSaverActiveChanged, 0); }, "Poll timeout 20 ms" },
        { [&] { set(dynamic.EnableNormalizedSensorRead, VarEnableNormalizedSensorReadChanged, 1); },
          [&] { set(dynamic.EnableNormalizedSensorRead, VarEnableNormalizedSensorReadChanged, 0); },
          "Poll timeout 20 ms" },
        { [&] { set(dynamic.JoystickControlsGui, VarJoystickControlsGuiChanged, 1); },
          [&] { set(dynamic.JoystickControlsGui, VarJoystickControlsGuiChanged, 0); }, "Poll timeout 100 ms" },
        { [&] { set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1); },
          [&] { set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 0); }, "Poll timeout 100 ms" },
    };
    for (const Row& row : rows) {
        // Two rows expect 20 ms and two expect 100 ms, so the mark is set before each switch;
        // otherwise the line of an earlier row would pass for this one.
        testsupport::LogMark log(program->logFile());
        row.on();
        EXPECT_TRUE(eventually([&] { return log.contains(row.wait); })) << row.wait << "\n" << log.text();
        // A fresh mark, as the 60000 ms line has been logged before.
        testsupport::LogMark back(program->logFile());
        row.off();
        EXPECT_TRUE(eventually([&] { return back.contains("Poll timeout 60000 ms"); })) << back.text();
    }
}

TEST_F(StartTest, ATwoSecondCountdownReachesItsAlert)
{
    persistent.TimerFunction = TimerFunction::Timer;
    persistent.TimerMinSet = 0;
    persistent.TimerSecSet = 2;
    persistent.TimerVibrate = 1;
    // The start serves a pending reset.
    dynamic.TimerReset = 1;
    startProgram();
    // Both are awaited before the timer is started: 0 min and 2 s are loaded as 2, and the reset
    // request is taken back.
    EXPECT_TRUE(eventually([&] { return dynamic.TimerCurrentValue == 2 && dynamic.TimerReset == 0; }));
    set(dynamic.TimerStart, VarTimerStartChanged, 1);
    EXPECT_TRUE(eventually([&] { return dynamic.TimerAlertActive == 1; }));
    EXPECT_EQ(dynamic.TimerCurrentValue, 0);
    // The timer still counts as active while its alert runs at 0.
    EXPECT_EQ(dynamic.TimerActive, 1);
    // The alert's pulses reach the vibration motor.
    EXPECT_TRUE(eventually([&] { return vibrationLines().find("effect 0 127 100\nplay 0\n") != std::string::npos; }))
        << vibrationLines();
}

} // namespace
} // namespace phtest
