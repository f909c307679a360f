#include "DriveBus.h"
#include "vlinkcalibration.h"

#include <gtest/gtest.h>

namespace {

// The scripted motor's end-stop run: asked for a calibration, it reports its special state
// while it drives to its lower and then its upper stop, then tells the range it found (its
// setting value 1) and reports positions again. A motor without stops never gets there.
struct EndStopRun {
    peer::Motor& motor;
    bool hasStops { true };
    int length { 20 };  // ticks from the request to the upper stop
    uint16_t range { 12000 };
    int left { -1 };    // ticks still to go; -1 while not running
    int runs { 0 };

    void start()
    {
        motor.special = true;
        motor.specialCode = 3;
        left = length;
        ++runs;
    }
    // One tick of the motor's own time; true when it has just reached its upper stop.
    bool advance()
    {
        if (left < 0 || !hasStops)
            return false;
        if (left-- > 0)
            return false;
        motor.special = false;
        motor.settingValue1 = uint16_t(range + 1000);
        motor.position = range;
        left = -1;
        return true;
    }
};

class VLinkCalibrationTest : public DriveBus {
protected:
    EndStopRun run { motor };
    int64_t askedAt { -1 };    // when the motor heard a calibration request
    int64_t reachedAt { -1 };  // when the run reached its upper stop

    void SetUp() override
    {
        DriveBus::SetUp();
        takeControl();
        motor.specialRequests.clear();
        // The motor calibrates when asked; the attach's set-up request (it carries the extra
        // flag) is not such a request.
        motor.onSpecialRequest = [this](const peer::SpecialRequest& r) {
            if (!r.extraPending && (r.bits & (VLinkSpecialApply | VLinkSpecialCalibrate))) {
                askedAt = now;
                run.start();
            }
            if (r.bits & VLinkSpecialCalibrated)
                motor.stateC = false;  // the motor takes itself as calibrated
        };
        forget();
    }

    // Ticks while the calibration runs, at most n times; the time it ended, or -1.
    int64_t runCalibration(int n, int64_t step = Tick)
    {
        for (int i = 0; i < n && drive.calibration().mode() != MotorCalibration::None; ++i) {
            if (run.advance())
                reachedAt = now;
            tick(step);
        }
        return drive.calibration().mode() == MotorCalibration::None ? now : -1;
    }

    // What the bus layer does for a calibration request of the user.
    void startAutomatic()
    {
        drive.setDemand(65535, VLinkControlPosition);
        drive.startAutomaticCalibration();
    }

    static std::string bounds(int upper, int range, const char* end)
    {
        return "Calib Bnds: Low: 105, Upper: " + std::to_string(upper) + ", clm2-cnts: " + std::to_string(range) + end;
    }
};

TEST_F(VLinkCalibrationTest, TheAutomaticCalibrationWaitsForTheMotorsEndStopRunAndAtLeast450ms)
{
    struct Case {
        int length;        // ticks of the run
        uint16_t range;
        int upperCounts;   // the upper limit in the new range's counts
    };
    const Case cases[] = { { 2, 12000, 12104 }, { 100, 8000, 8104 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run of " << c.length << " ticks");
        run.length = c.length;
        run.range = c.range;
        askedAt = reachedAt = -1;
        const int runs = run.runs;
        forget();
        startAutomatic();
        EXPECT_EQ(drive.calibration().mode(), MotorCalibration::Automatic);
        EXPECT_EQ(drive.mode(), VLinkModeCalibrating);
        EXPECT_FALSE(drive.isReady());

        const int64_t ended = runCalibration(500);
        ASSERT_NE(ended, -1);
        EXPECT_EQ(run.runs, runs + 1);
        ASSERT_FALSE(motor.specialRequests.empty());
        EXPECT_EQ(motor.specialRequests.back().bits, unsigned(VLinkSpecialApply | VLinkSpecialCalibrated));
        ASSERT_NE(reachedAt, -1);
        EXPECT_GE(ended, askedAt + MotorCalibration::AutomaticWait);
        EXPECT_GT(ended, reachedAt);
        EXPECT_LE(ended, std::max(askedAt + MotorCalibration::AutomaticWait, reachedAt) + 3 * Tick);

        // Value E 0 went out for the stop; the drive is back in its mode and follows the axis.
        const auto codes = valueEsSent();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), unsigned(VLinkValueNone));
        EXPECT_EQ(drive.mode(), VLinkModeNormal);
        EXPECT_TRUE(drive.isReady());
        EXPECT_TRUE(driveLogged(bounds(c.upperCounts, c.range + 1000, " \n")));
        EXPECT_EQ(drive.toMotorCounts(65535), c.upperCounts);
    }
}

TEST_F(VLinkCalibrationTest, WhileTheDriveIsCalibratingATorqueChangeIsOnlyRemembered)
{
    const uint8_t settingS = drive.slot()->settingS;
    startAutomatic();
    drive.setTorque(4);
    EXPECT_EQ(drive.torque(), 4);
    EXPECT_EQ(drive.slot()->settingS, settingS);
    EXPECT_FALSE(drive.slot()->pending & VLinkPendingSettingS);
}

TEST_F(VLinkCalibrationTest, AMotorThatNeedsACalibrationIsNotAskedAndStaysUnreadyUntilSkipped)
{
    motor.stateC = true;
    report();
    ASSERT_FALSE(drive.isReady());
    startAutomatic();
    tick();
    const int64_t stepped = now;
    const int64_t ended = runCalibration(100);
    ASSERT_NE(ended, -1);
    EXPECT_TRUE(motor.specialRequests.empty());
    EXPECT_EQ(run.runs, 0);
    EXPECT_GE(ended, stepped + MotorCalibration::AutomaticWait);
    EXPECT_LE(ended, stepped + MotorCalibration::AutomaticWait + 3 * Tick);
    EXPECT_TRUE(drive.calibration().pending());
    EXPECT_FALSE(drive.calibration().skipped());
    EXPECT_FALSE(drive.isReady());

    // The user skips it: the motor is told and counts as calibrated.
    drive.calibration().skip(true);
    ticks(2);
    ASSERT_EQ(motor.specialRequests.size(), 1u);
    EXPECT_EQ(motor.specialRequests[0].bits, unsigned(VLinkSpecialCalibrated));
    EXPECT_TRUE(drive.isReady());
}

TEST_F(VLinkCalibrationTest, AMotorThatNeverReachesAnEndStopEndsTheCalibrationAsCancelled)
{
    run.hasStops = false;
    startAutomatic();
    const int64_t ended = runCalibration(200, 1'000 * Ms);
    ASSERT_NE(ended, -1) << "the calibration still waits";
    EXPECT_EQ(run.runs, 1);
    EXPECT_GT(ended, askedAt + MotorCalibration::AutomaticLimit);
    EXPECT_TRUE(driveLogged("Calibration canceled"));
    EXPECT_FALSE(driveLogged(bounds(12104, 13000, " \n")));
    // The drive is back in its mode and follows the axis again.
    EXPECT_EQ(drive.mode(), VLinkModeNormal);
    EXPECT_TRUE(drive.isReady());
    const size_t demands = motor.demands.size();
    ticks(2);
    EXPECT_GT(motor.demands.size(), demands);

    // Once the motor has given up as well, a new calibration asks it again.
    motor.special = false;
    run.hasStops = true;
    run.left = -1;
    report();
    startAutomatic();
    ASSERT_NE(runCalibration(500), -1);
    EXPECT_EQ(run.runs, 2);
    EXPECT_TRUE(driveLogged(bounds(12104, 13000, " \n")));
}

TEST_F(VLinkCalibrationTest, AReleaseWhileTheMotorIsBusyCancelsAtOnceAndLeavesTheWaitArmed)
{
    motor.special = true;  // busy with something of its own
    report();
    startAutomatic();
    drive.releaseMotor();
    tick();
    EXPECT_TRUE(driveLogged("Calibration canceled"));
    EXPECT_EQ(drive.calibration().mode(), MotorCalibration::None);
    EXPECT_FALSE(drive.calibration().releaseRequested());
    EXPECT_TRUE(motor.specialRequests.empty());

    // The next calibration finds the wait armed: it ends after its next cycles without asking.
    motor.special = false;
    report();
    startAutomatic();
    tick(500 * Ms);
    tick();
    EXPECT_EQ(drive.calibration().mode(), MotorCalibration::None);
    EXPECT_TRUE(motor.specialRequests.empty());
    EXPECT_TRUE(driveLogged(bounds(105, 1000, " \n")));  // the motor has told no range
}

TEST_F(VLinkCalibrationTest, AReleaseBeforeTheMotorAttachesDoesNotCancelItsFirstCalibration)
{
    // The bus layer releases the motor when it leaves; it comes back and is attached again.
    drive.releaseMotor();
    drive.reset();
    tick();
    ASSERT_TRUE(drive.present());
    EXPECT_FALSE(drive.calibration().releaseRequested());
    ticks(3);
    startAutomatic();
    ASSERT_NE(runCalibration(500), -1);
    EXPECT_FALSE(driveLogged("Calibration canceled"));
    EXPECT_EQ(run.runs, 1);
}

TEST_F(VLinkCalibrationTest, WithoutASlotTheAutomaticCalibrationCompletesAndMarksTheMotorSkipped)
{
    AxDrive lone { VLinkDataTypes::Iris, [this] { return now; } };
    lone.startAutomaticCalibration();
    lone.calibration().step();
    EXPECT_TRUE(lone.calibration().skipped());
    EXPECT_FALSE(lone.calibration().pending());
    lone.calibration().step();
    EXPECT_EQ(lone.calibration().mode(), MotorCalibration::Automatic);  // before its 450 ms
    now += MotorCalibration::AutomaticWait + Ms;
    lone.calibration().step();
    lone.calibration().step();
    EXPECT_EQ(lone.calibration().mode(), MotorCalibration::None);
    EXPECT_TRUE(lone.isReady());
}

class VLinkManualCalibrationTest : public DriveBus {
protected:
    unsigned lastValueE() const
    {
        const auto codes = valueEsSent();
        EXPECT_FALSE(codes.empty());
        return codes.empty() ? 255 : codes.back();
    }
    static float inputFor(int32_t demand) { return float(double(demand) / 65535.0); }
};

TEST_F(VLinkManualCalibrationTest, TheUserJogsToTwoEndPointsAndConfirmsEach)
{
    passThrough = 1;  // the unit only watches this motor
    ticks(3);
    ASSERT_TRUE(drive.present());
    ASSERT_FALSE(drive.controlled());
    ASSERT_EQ(motor.master, 127u);
    forget();

    drive.startManualCalibration();
    EXPECT_TRUE(drive.manualCalibrationRunning());
    EXPECT_TRUE(drive.highPriority());
    EXPECT_EQ(hookCalls, std::vector<int> { VLinkDataTypes::Focus });
    EXPECT_TRUE(driveLogged("Start Manual Calibration"));

    // The motor is put into its manual mode and taken with the calibration's priority.
    tick();
    auto words = settingsSent();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().valueE, unsigned(VLinkValueManualMoving));
    EXPECT_TRUE(words.back().controlRequest);
    EXPECT_EQ(words.back().priority, 1u);
    EXPECT_EQ(motor.master, 0u);

    // Until the motor reports its special state, value E 2 is repeated.
    tick();
    EXPECT_EQ(lastValueE(), unsigned(VLinkValueManualMoving));
    motor.special = true;
    report();

    struct Case {
        bool optionBit;
        int32_t input;  // scaled speed; the drive halves it
        unsigned valueE;
    };
    const Case cases[] = {
        { false, 0, VLinkValueHold },
        { false, 300, VLinkValueHold },  // 150 is below the jog threshold
        { false, 3276, 10 },             // 1638 becomes -1637 for this motor
        { false, -3276, 12 },
        { false, 20000, 8 },
        { false, 60000, 6 },
        { false, -60000, 0 },
        { true, 3276, 12 },              // the option bit keeps the direction
        { true, -3276, 10 },
        { true, 8000, 13 },
        { true, -30000, 7 },
        { true, 60000, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.optionBit << " input " << c.input);
        motor.optionBit = c.optionBit;
        report();
        speed = inputFor(c.input);
        tick();
        EXPECT_EQ(lastValueE(), c.valueE);
    }
    motor.optionBit = false;
    report();

    drive.setManualCalibrationPoint();
    EXPECT_TRUE(driveLogged("Set first manual calib point"));
    tick();
    EXPECT_EQ(lastValueE(), unsigned(VLinkValueFirstPoint));
    speed = inputFor(20000);
    tick();
    EXPECT_EQ(lastValueE(), 8u);  // jogging again

    drive.setManualCalibrationPoint();
    drive.setManualCalibrationPoint();  // a third point does not exist
    EXPECT_EQ(drive.calibration().manualPoints(), 2);
    EXPECT_TRUE(driveLogged("Set second manual calib point"));
    tick();
    EXPECT_EQ(lastValueE(), unsigned(VLinkValueSecondPoint));

    // The motor has its range; the next cycle confirms, ends the calibration and tells the hook.
    motor.special = false;
    motor.settingValue1 = 9000;
    report();
    const size_t requests = motor.specialRequests.size();
    tick();
    ASSERT_EQ(motor.specialRequests.size(), requests + 1);
    EXPECT_EQ(motor.specialRequests.back().bits, unsigned(VLinkSpecialApply | VLinkSpecialCalibrated));
    EXPECT_FALSE(drive.manualCalibrationRunning());
    EXPECT_FALSE(drive.highPriority());
    EXPECT_EQ(hookCalls, (std::vector<int> { VLinkDataTypes::Focus, 7 }));
    EXPECT_TRUE(driveLogged("Stop Manual Calibration"));
    EXPECT_TRUE(driveLogged("Calib Bnds: Low: 105, Upper: 8104, clm2-cnts: 9000\n"));
    EXPECT_TRUE(drive.calibration().skipped());
    EXPECT_FALSE(drive.calibration().pending());

    // The motor goes back to the master it belongs to.
    forget();
    tick();
    words = settingsSent();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_FALSE(words[0].controlRequest);
    EXPECT_EQ(words[0].priority, 4u);
    EXPECT_EQ(motor.master, 127u);
}

TEST_F(VLinkManualCalibrationTest, StoppingEarlyRestoresTheHookAndSendsNothingForIt)
{
    takeControl();
    drive.startManualCalibration();
    tick();
    drive.stopManualCalibration();
    EXPECT_EQ(hookCalls, (std::vector<int> { VLinkDataTypes::Focus, 7 }));
    EXPECT_FALSE(drive.highPriority());
    EXPECT_EQ(drive.slot()->valueE, 0);
    EXPECT_FALSE(drive.slot()->pending & VLinkPendingValueE);
    forget();
    ticks(2);
    EXPECT_TRUE(valueEsSent().empty());
    EXPECT_FALSE(motor.demands.empty());
}

TEST_F(VLinkManualCalibrationTest, OneCalibrationAtATime)
{
    takeControl();
    drive.startAutomaticCalibration();
    drive.startManualCalibration();
    EXPECT_FALSE(drive.manualCalibrationRunning());
    EXPECT_FALSE(drive.highPriority());
    EXPECT_TRUE(hookCalls.empty());
    drive.stopManualCalibration();  // not running: nothing to stop
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_EQ(drive.calibration().mode(), MotorCalibration::Automatic);

    drive.calibration().startAutomatic();
    EXPECT_EQ(drive.calibration().mode(), MotorCalibration::Automatic);
}

} // namespace
