// The CAN manager's loop, stepped by hand in the test process: the tick's timer modes, the
// lens-control link check, the radio rule, the wait time-outs and the motor simulation.

#include "MotorHubWorld.h"


#include "gen/EventIds.h"

#include <algorithm>
#include <limits>

namespace mhtest {
namespace {

// Each test starts with a manager that is already running against the hub and calls its methods
// directly, so nothing ticks unless the test says so.
class MainLoop : public MotorHubWorld {
protected:
    void SetUp() override
    {
        MotorHubWorld::SetUp();
        start();
        // The start publishes events and writes log lines of its own. Reading both here takes them
        // away, so a test's counts cover only what it causes itself.
        published();
        newLog();
    }

    // Fills a lens table and marks it active; the limits of a table that is not active are not
    // taken over, as the last test shows.
    static void table(gen::LensTable& table, int lower, int upper)
    {
        table.TableActive = 1;
        table.LensTableLowerBound = lower;
        table.LensTableUpperBound = upper;
    }
};

TEST_F(MainLoop, StartingSetsTheLinkStateUnknownAndTheBitRate)
{
    // The fixture has already started a manager, so that one is removed before a second start is
    // observed. The link state is then preset to a value other than Unknown, which makes the reset
    // a real change with one event.
    destroy();
    clearBlocks();
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::QmtSlave;
    // The hub process outlives the manager, so its restart count already includes the fixture's
    // start. Only the difference made by the second start can be checked.
    const unsigned restartsBefore = hub->bitRate().restarts;
    start();
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::Unknown);
    EXPECT_EQ(countPublished(gen::VarCanConnectStateChanged), 1);
    const HubProgram::BitRate rate = hub->bitRate();
    EXPECT_EQ(rate.bitRate, 1000000u);
    EXPECT_EQ(rate.samplePoint, 800u);
    EXPECT_EQ(rate.restarts, restartsBefore + 1);
}

TEST_F(MainLoop, ThePerformanceModeRunsOnlyTheBusStackAtFiveMilliseconds)
{
    mem<gen::MemMotors>().CinefadeMotor.ConnectState = gen::MotorConnection::ConnectedToCable;
    mem<gen::MemDebug>().MotorPerformanceTestMode = 1;
    // A full tick without a link turns this state into Unknown, as the end of the test shows, so
    // its survival proves that the link check was skipped.
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::QmtMaster;
    communication->tick(true);
    EXPECT_EQ(state().timerPeriod, 5);
    // The rest of the tick did not run: no link check, no radio rule, no tick counted.
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::QmtMaster);
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 0);
    EXPECT_EQ(state().temperatureTicks, 0);
    communication->tick(true);
    EXPECT_EQ(state().timerPeriod, 5);

    // With the mode off, the same call does the whole tick again: the period goes from 5 to 16 and
    // the tick count from 0 to 1, since neither earlier tick was counted.
    mem<gen::MemDebug>().MotorPerformanceTestMode = 0;
    communication->tick(true);
    EXPECT_EQ(state().timerPeriod, 16);
    EXPECT_EQ(state().temperatureTicks, 1);
    // Without a lens-control link a master's state is given up.
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::Unknown);
}

TEST_F(MainLoop, WithoutALensControlLinkTheCameraLinkIsResetOnce)
{
    // The reset belongs to the change from linked to lost, so the link has to count as present
    // first. The extended format is switched on so that its clearing can be seen.
    state().linkLost = false;
    state().extendedFormat = true;
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::QmtSlave;
    communication->tick(true);
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::Unknown);
    EXPECT_FALSE(state().extendedFormat);
    EXPECT_TRUE(state().linkLost);

    // Once lost, a state another part set stays.
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::QmtSlave;
    communication->tick(true);
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::QmtSlave);
}

TEST_F(MainLoop, AMasterHeardAgainReleasesTheMotorsAndAsksForEverything)
{
    // Starting from a lost link makes the master's return a change, and the release of the motors
    // hangs on that change.
    state().linkLost = true;
    for (gen::Motor* motor : { &mem<gen::MemMotors>().FocusMotor, &mem<gen::MemMotors>().IrisMotor,
                               &mem<gen::MemMotors>().ZoomMotor, &mem<gen::MemMotors>().AUXMotor })
        motor->ManualCalibrationPossible = 1;
    // A master announces itself in its period.
    peer->send(standardFrame(531, {}));
    peer->send(standardFrame(531, {}));
    // Both announcements have to be handled before the tick, because the tick only looks at
    // whether a master has been detected by then.
    ASSERT_TRUE(deliverFrames(2));
    ASSERT_TRUE(state().qmt.isMasterDetected());
    // Drops the events up to this point, so that the counts below belong to the one tick.
    published();
    communication->tick(true);
    EXPECT_FALSE(state().linkLost);
    EXPECT_EQ(mem<gen::MemMotors>().FocusMotor.ManualCalibrationPossible, 0);
    EXPECT_EQ(mem<gen::MemMotors>().AUXMotor.ManualCalibrationPossible, 0);
    // Until its motor status names its axes the master drives every lens axis, and the records
    // say so: their second event.
    for (gen::Motor* motor : { &mem<gen::MemMotors>().FocusMotor, &mem<gen::MemMotors>().IrisMotor,
                               &mem<gen::MemMotors>().ZoomMotor })
        EXPECT_TRUE(motor->MasterMode);
    EXPECT_FALSE(mem<gen::MemMotors>().AUXMotor.MasterMode);
    const std::vector<uint32_t> ids = publishedIds();
    for (uint32_t id : { gen::VarFocusMotorChanged, gen::VarIrisMotorChanged, gen::VarZoomMotorChanged })
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 2) << id;
    // The AUX record changes once, for the release alone. The lens axes change twice, for the
    // release and then for the master mode, which AUX does not get.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), uint32_t(gen::VarAUXMotorChanged)), 1);

    // A master counts as a bus user: the radio is not wanted.
    mem<gen::MemStatic>().EnableRadioPower = 1;
    communication->tick(true);
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 0);
    EXPECT_NE(newLog().find("VLink/QMT connected -> ignore Radio"), std::string::npos);
}

TEST_F(MainLoop, WithNoMotorAndNoMasterTheRadioIsAccepted)
{
    // The log line marks a change in the radio rule, so the rule must not already stand at
    // accepted.
    state().radioAccepted = false;
    communication->tick(true);
    EXPECT_EQ(mem<gen::MemStatic>().EnableRadioPower, 1);
    EXPECT_TRUE(state().radioAccepted);
    EXPECT_NE(newLog().find("VLink/QMT disconnected -> accept Radio"), std::string::npos);
    EXPECT_EQ(countPublished(gen::VarEnableRadioPowerChanged), 1);
    // Unchanged: no event again.
    communication->tick(true);
    EXPECT_EQ(countPublished(gen::VarEnableRadioPowerChanged), 0);
}

TEST_F(MainLoop, TheSensorTemperaturesAreLoggedOnTheTickAfterThe3750th)
{
    // The count goes 3749, 3750, and only the next timer tick finds the limit reached and starts
    // again at 0. At the normal period of 16 ms, 3750 ticks are 60 seconds.
    state().temperatureTicks = 3749;
    communication->tick(true);
    EXPECT_EQ(state().temperatureTicks, 3750);
    // A tick the timer did not start counts nothing.
    communication->tick(false);
    EXPECT_EQ(state().temperatureTicks, 3750);
    communication->tick(true);
    EXPECT_EQ(state().temperatureTicks, 0);
}

TEST_F(MainLoop, TheWaitBlocksUnlessMotorsAreSimulated)
{
    // As with poll, -1 means to wait without limit. Simulated motors need a regular wake-up, here
    // every 16 ms.
    EXPECT_EQ(communication->waitTimeout(), -1);
    mem<gen::MemStatic>().SimulateMotors = 1;
    EXPECT_EQ(communication->waitTimeout(), 16);
    // The simulation is still switched on here, so the 0 also shows that a running update takes
    // precedence over the 16 ms.
    state().busManager.startUpdate();
    EXPECT_EQ(communication->waitTimeout(), 0);
    // While an update runs the link counts as the motor bus's.
    communication->tick(false);
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::VLink);
}

TEST_F(MainLoop, TheSimulatedFocusMotorFollowsTheTargetBetweenTheTablesLimits)
{
    // The sensors' reads set the focus target first; the record follows it.
    table(mem<gen::MemLens>().LensTableFocusMeter, 1000, 5000);
    // The tables differ in both limits, so the limits in the record tell which table was used. The
    // negative lower limit also tests positions below zero.
    table(mem<gen::MemLens>().LensTableFocusImperial, -2000, 2000);
    mem<gen::MemStatic>().SimulateMotors = 1;
    struct Case {
        const char* what;
        gen::DisplayUnit unit;
        gen::LenUnit cameraUnit;
        int32_t lower;
        int32_t upper;
    };
    // The display unit decides when it is Meter or Feet, and Default leaves the choice to the
    // camera. The first two rows give the camera the opposite unit, so a wrong precedence would
    // pick the other table.
    const Case cases[] = {
        { "metric table", gen::DisplayUnit::Meter, gen::LenUnit::Feet, 1000, 5000 },
        { "imperial by the display unit", gen::DisplayUnit::Feet, gen::LenUnit::Meter, -2000, 2000 },
        { "imperial by the camera's unit", gen::DisplayUnit::Default, gen::LenUnit::Feet, -2000, 2000 },
        { "metric by the camera's unit", gen::DisplayUnit::Default, gen::LenUnit::Meter, 1000, 5000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem<gen::MemPersistent>().DisplayUnit = c.unit;
        mem<gen::MemCamera>().CamUnit = c.cameraUnit;
        published();
        communication->afterWakeUp();
        const float target = mem<gen::MemDynamic>().FocusTargetValue;
        const gen::Motor& focus = mem<gen::MemMotors>().FocusMotor;
        EXPECT_EQ(focus.BndLower, c.lower);
        EXPECT_EQ(focus.BndUpper, c.upper);
        // With a target of 0.25 the metric table gives 1000 + 1000 = 2000 and the imperial one
        // -2000 + 1000 = -1000. The offset is cut to a whole number before the lower limit is
        // added; cutting the sum instead would differ below zero, as -999.3 becomes -999 but -2000
        // + int(1000.7) is -1000.
        EXPECT_EQ(focus.ActPosition, c.lower + int32_t(float(c.upper - c.lower) * target));
        EXPECT_EQ(focus.ActPosValid, 1);
        EXPECT_EQ(focus.MotorAxis, gen::Axis::Focus);
        EXPECT_EQ(focus.State, gen::MotorStatus::Present);
    }

    // Simulation off: the record is left alone.
    const int32_t before = mem<gen::MemMotors>().FocusMotor.ActPosition;
    mem<gen::MemStatic>().SimulateMotors = 0;
    mem<gen::MemMotors>().FocusMotor.BndUpper = 99999;
    communication->afterWakeUp();
    EXPECT_EQ(mem<gen::MemMotors>().FocusMotor.ActPosition, before);
}

TEST_F(MainLoop, WithoutAnActiveTableTheSimulationKeepsTheLimits)
{
    gen::Motor& focus = mem<gen::MemMotors>().FocusMotor;
    focus.BndLower = 10;
    focus.BndUpper = 20;
    mem<gen::MemStatic>().SimulateMotors = 1;
    communication->afterWakeUp();
    EXPECT_EQ(focus.BndLower, 10);
    EXPECT_EQ(focus.BndUpper, 20);
    // The position is still worked out from the record's own limits, for instance 10 + 5 = 15 at a
    // target of 0.5, but without a table it is not marked valid.
    EXPECT_EQ(focus.ActPosValid, 0);
    EXPECT_EQ(focus.ActPosition, 10 + int32_t(10.0f * mem<gen::MemDynamic>().FocusTargetValue));
}

} // namespace
} // namespace mhtest
