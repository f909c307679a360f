#include "DriveBus.h"
#include "axdrive.h"

#include <gtest/gtest.h>

namespace {

using peer::frameId;

class AxDriveTest : public DriveBus {
protected:
    // Input that scales to the demand given.
    static float inputFor(int32_t demand) { return float(double(demand) / 65535.0); }

    uint16_t lastTarget() const
    {
        EXPECT_FALSE(motor.demands.empty());
        return motor.demands.empty() ? 0 : motor.demands.back().value2;
    }

    // The motor stands at a position; the drive captures it as a soft-limit point.
    void capture(uint16_t at)
    {
        motor.position = at;
        report();
        drive.captureSoftLimit();
    }
};

TEST_F(AxDriveTest, TheFirstCycleWithAMotorAttachesTheDriveAndSetsTheMotorUp)
{
    motor.settingS = 2;  // stands for torque type 1
    report();
    tick();
    ASSERT_TRUE(drive.present());
    EXPECT_TRUE(drive.controlled());
    EXPECT_EQ(drive.knot(), vlink_find_knot(20));
    EXPECT_EQ(drive.deviceId(), 11);  // knot type 142: the larger motor
    EXPECT_EQ(drive.conversionNumerator(), 60);
    EXPECT_EQ(drive.conversionDenominator(), 60);
    EXPECT_EQ(drive.axisBit(), 1);
    EXPECT_EQ(drive.torque(), 1);
    EXPECT_EQ(drive.settingTType(), 2);
    EXPECT_EQ(drive.referenceSide(), 1);  // option bit clear
    EXPECT_TRUE(driveLogged("Added Vlink Motor: Focus, SerNr: 4660, DevId: 142, scale: 0, subAdd: 0"));
    // The motor's device info is asked for as for every bus device.
    EXPECT_EQ(motor.deviceInfoRequests, 1);
    EXPECT_TRUE(sentOfKind(1).empty());  // the attach happens after the cycle's demand

    // The set-up goes out first as a special request (extra flag 0), then as settings with the
    // control request; only then do position demands follow.
    tick();
    ASSERT_EQ(motor.specialRequests.size(), 1u);
    EXPECT_TRUE(motor.specialRequests[0].extraPending);
    EXPECT_FALSE(motor.specialRequests[0].extraFlag);
    EXPECT_EQ(motor.specialRequests[0].bits, unsigned(VLinkSpecialApply));
    EXPECT_TRUE(settingsSent().empty());
    tick();
    const auto words = settingsSent();
    ASSERT_EQ(words.size(), 1u);
    // The motor's reports show setting T 0 already: the control request alone.
    EXPECT_EQ(words[0].changed, 0u);
    EXPECT_EQ(words[0].settingT, 0u);
    EXPECT_TRUE(words[0].controlRequest);
    EXPECT_EQ(words[0].priority, 4u);
    EXPECT_TRUE(motor.demands.empty());
    takeControl();
    EXPECT_FALSE(motor.demands.empty());
}

TEST_F(AxDriveTest, AMotorOfTheSmallerFamilyGetsItsOwnGearing)
{
    peer::Motor small;
    small.identity = { 21, 9, 77 };
    small.functionKey = VLinkKeyIris;
    join(small);
    deliver(small.control());
    AxDrive iris { VLinkDataTypes::Iris, [this] { return now; } };
    setUpDrive(iris);
    tickDrive(iris);
    ASSERT_TRUE(iris.present());
    EXPECT_EQ(iris.deviceId(), 8);
    EXPECT_EQ(iris.conversionNumerator(), 40);
    EXPECT_EQ(iris.axisBit(), 2);
    EXPECT_EQ(iris.knotSerial(), 77);
    EXPECT_FALSE(drive.present());  // the focus drive was not cycled
}

TEST_F(AxDriveTest, PositionDemandsAreMirroredWhenTheSideDiffersFromTheReferenceSide)
{
    struct Case {
        bool optionBit;  // the motor's reference side is 1 - option bit
        int side;
        int32_t demand;
        uint16_t target;
    };
    const Case cases[] = {
        { false, 1, 10000, 10000 },
        { false, 0, 10000, 55535 },
        { true, 0, 10000, 10000 },
        { true, 1, 10000, 55535 },
        { false, 0, 0, 65535 },
        { false, 1, 70000, 65535 },  // beyond full scale: limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.optionBit << " side " << c.side << " demand " << c.demand);
        drive.reset();  // the next cycle attaches again and takes the reference side
        motor.optionBit = c.optionBit;
        report();
        side = c.side;
        position = inputFor(c.demand);
        takeControl();
        // The set-up that follows the attach goes out first (the motor stays the unit's).
        const size_t before = motor.demands.size();
        for (int i = 0; i < 4 && motor.demands.size() == before; ++i)
            tick();
        EXPECT_EQ(drive.inverted(), c.side == c.optionBit);
        EXPECT_EQ(lastTarget(), c.target);
        EXPECT_EQ(motor.demands.back().value1, 65535);  // full speed
    }
}

TEST_F(AxDriveTest, SpeedDemandsRunTowardsASoftLimitAtTheirMagnitude)
{
    takeControl();
    controlMode = VLinkControlSpeed;
    struct Case {
        int side;
        int32_t input;  // scaled speed; the drive halves it
        uint16_t speed;
        uint16_t target;
    };
    const Case cases[] = {
        { 0, -40000, 19999, 0 },      // inverted: one's complement of -20000
        { 1, -40000, 20001, 65535 },  // same side: 1 - demand
        { 1, 40000, 19998, 0 },
        { 0, 40000, 20000, 65535 },
        { 0, -100000, 32766, 0 },     // limited to -32767
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " input " << c.input);
        side = c.side;
        speed = inputFor(c.input);
        tick();
        EXPECT_EQ(drive.speed(), c.speed);
        EXPECT_EQ(drive.target(), c.target);
        EXPECT_EQ(drive.driveFlags() & (AxDrive::FlagSpeedMode | AxDrive::FlagDriven),
            AxDrive::FlagSpeedMode | AxDrive::FlagDriven);
        ASSERT_FALSE(motor.demands.empty());
        EXPECT_EQ(motor.demands.back().value1, c.speed);
        EXPECT_EQ(motor.demands.back().value2, c.target);
    }
    // The reverse bit of the slot follows the speed mode.
    EXPECT_TRUE(drive.slot()->stateFlags & VLinkStateReverse);
    controlMode = VLinkControlPosition;
    tick();
    EXPECT_FALSE(drive.slot()->stateFlags & VLinkStateReverse);
    EXPECT_EQ(drive.speed(), 65535);
}

TEST_F(AxDriveTest, SoftLimitsAreUsedOnlyWhenTheirPointsAreFarEnoughApart)
{
    takeControl();
    struct Case {
        uint16_t first;
        uint16_t second;
        bool inUse;
        int32_t lower;
        int32_t upper;
    };
    const Case cases[] = {
        { 1200, 1600, false, 0, 65535 },
        { 1200, 1700, false, 0, 65535 },  // 500 apart is still too close
        { 1200, 1800, true, 1200, 1800 },
        { 1800, 1200, true, 1200, 1800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " and " << c.second);
        capture(c.first);
        capture(c.second);
        EXPECT_EQ(drive.softLimitsInUse(), c.inUse);
        EXPECT_EQ(drive.softLowerLimit(), c.lower);
        EXPECT_EQ(drive.softUpperLimit(), c.upper);
    }
    EXPECT_TRUE(driveLogged("mSoftBndLower: 1800"));
    EXPECT_TRUE(driveLogged("mSoftBndUpper: 1800, mSoftBndLower: 1200"));
}

TEST_F(AxDriveTest, SoftLimitsHoldEveryDemandInsideTheirWindow)
{
    takeControl();
    capture(1200);
    capture(1800);
    ASSERT_TRUE(drive.softLimitsInUse());

    struct Case {
        int side;
        int mode;
        float input;
        uint16_t target;
    };
    const Case cases[] = {
        { 1, VLinkControlPosition, 0.0f, 1200 },
        { 1, VLinkControlPosition, 0.5f, 1500 },
        { 1, VLinkControlPosition, 1.0f, 1800 },
        { 1, VLinkControlPosition, 1.5f, 1800 },
        // Inverted: the knob's ends still map onto the window, the other way round.
        { 0, VLinkControlPosition, 0.0f, 1800 },
        { 0, VLinkControlPosition, 1.0f, 1200 },
        // A speed keeps its direction and stops at the window's ends.
        { 0, VLinkControlSpeed, -0.5f, 1200 },
        { 0, VLinkControlSpeed, 0.5f, 1800 },
        { 1, VLinkControlSpeed, -0.5f, 1800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " mode " << c.mode << " input " << c.input);
        side = c.side;
        controlMode = c.mode;
        position = c.input;
        speed = c.input;
        tick();
        EXPECT_EQ(lastTarget(), c.target);
    }

    // The bus layer's reset: the next soft-limit call clears the window instead of capturing.
    drive.requestSoftLimitReset();
    capture(3000);
    EXPECT_FALSE(drive.softLimitsInUse());
    EXPECT_EQ(drive.softLowerLimit(), 0);
    EXPECT_EQ(drive.softUpperLimit(), 65535);
    side = 1;
    controlMode = VLinkControlPosition;
    position = 1.0f;
    tick();
    EXPECT_EQ(lastTarget(), 65535);
}

TEST_F(AxDriveTest, OffsetHoldKeepsTheMotorWhereItWasAndThenFollowsWithTheOffset)
{
    takeControl();
    position = 0.5f;
    tick();
    EXPECT_EQ(lastTarget(), 32768);
    drive.setOffsetHold(true);
    for (float p : { 0.75f, 0.25f }) {
        position = p;
        tick();
        EXPECT_EQ(lastTarget(), 32768) << p;
    }
    EXPECT_TRUE(drive.offsetActive());
    // Released, the motor follows the input with the last offset (-0.25).
    drive.setOffsetHold(false);
    position = 0.5f;
    tick();
    EXPECT_EQ(lastTarget(), 49151);
    drive.resetOffset();
    EXPECT_FALSE(drive.offsetActive());
    tick();
    EXPECT_EQ(lastTarget(), 32768);
}

TEST_F(AxDriveTest, TorqueAndSettingTGoToTheMotorAsItsCodes)
{
    takeControl();
    // The settings frames that one change sends on the next cycle.
    auto sentAfter = [this](auto change) {
        forget();
        change();
        tick();
        return settingsSent();
    };
    struct Case {
        int32_t type;
        unsigned code;
    };
    for (const Case& c : { Case { 1, 2 }, Case { 2, 3 }, Case { 4, 1 }, Case { 3, 0 } }) {
        const auto words = sentAfter([&] { drive.setTorque(c.type); });
        ASSERT_EQ(words.size(), 1u) << c.type;
        EXPECT_EQ(words[0].changed, 4u);
        EXPECT_EQ(words[0].settingS, c.code);
        EXPECT_EQ(drive.torque(), c.type);
        EXPECT_EQ(AxDrive::torqueOfSetting(uint8_t(c.code)), c.type);
    }
    // The same torque again sends nothing.
    EXPECT_TRUE(sentAfter([&] { drive.setTorque(3); }).empty());

    for (const Case& c : { Case { 3, 2 }, Case { 4, 3 }, Case { 1, 1 }, Case { 2, 0 } }) {
        const auto words = sentAfter([&] { drive.setSettingT(c.type); });
        ASSERT_EQ(words.size(), 1u) << c.type;
        EXPECT_EQ(words[0].changed, 2u);
        EXPECT_EQ(words[0].settingT, c.code);
    }
}

TEST_F(AxDriveTest, AMotorGivenAnotherAxisMovesToThatAxissDrive)
{
    takeControl();
    AxDrive zoom { VLinkDataTypes::Zoom, [this] { return now; } };
    setUpDrive(zoom);
    drive.setMotorAxis(3);
    forget();
    tick();
    EXPECT_FALSE(drive.present());  // no focus motor any more
    // The zoom drive attaches the motor, sets it up and sends what changed.
    tickDrive(zoom);
    EXPECT_TRUE(zoom.present());
    for (int i = 0; i < 3 && settingsSent().empty(); ++i)
        tickDrive(zoom);
    const auto words = settingsSent();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().changed & 8, 8u);
    EXPECT_EQ(words.back().functionKey, unsigned(VLinkKeyZoom));
    EXPECT_EQ(motor.functionKey, unsigned(VLinkKeyZoom));
    EXPECT_TRUE(zoom.present());
    EXPECT_EQ(zoom.axisBit(), 4);
}

TEST_F(AxDriveTest, OnlyAControlledDriveOnAnEnabledAxisAsksForControl)
{
    struct Case {
        int passThrough;
        bool enabled;
        bool asks;
    };
    const Case cases[] = { { 0, true, true }, { 1, true, false }, { 0, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass-through " << c.passThrough << " enabled " << c.enabled);
        drive.reset();
        motor.master = 127;
        report();
        passThrough = c.passThrough;
        axisEnabled = c.enabled;
        forget();
        ticks(4);
        EXPECT_EQ(drive.controlled(), !c.passThrough);
        EXPECT_EQ(drive.requestFlag(), c.asks);
        EXPECT_EQ(motor.master == 0, c.asks);
        EXPECT_EQ(!motor.demands.empty() && !motorFrames(3).empty(), c.asks);
    }

    // Control of AUX and Filter may lie elsewhere; an absent drive is never controlled.
    AxDrive aux { VLinkDataTypes::AUX };
    aux.setPresent(true);
    aux.setControlFromElsewhere(true, false);
    EXPECT_FALSE(aux.controlled());
    aux.setControlFromElsewhere(false, true);
    EXPECT_TRUE(aux.controlled());
    drive.setControlFromElsewhere(true, true);
    EXPECT_TRUE(drive.controlled());
    drive.reset();
    drive.setControlFromElsewhere(false, false);
    EXPECT_FALSE(drive.controlled());
}

TEST_F(AxDriveTest, AMotorNoLongerListedIsParkedOnceAndReleased)
{
    takeControl();
    listed = false;
    forget();
    tick();
    EXPECT_EQ(drive.target(), 2);
    const auto words = settingsSent();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_FALSE(words[0].controlRequest);
    EXPECT_EQ(motor.master, 127u);
    forget();
    ticks(3);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(drive.requestFlag());

    // Gone from the bus, the bus layer resets the drive; without a slot it stays reset and
    // sends nothing.
    cycles(11);
    ASSERT_EQ(removed, std::vector<uint8_t> { 20 });
    drive.reset();
    forget();
    ticks(2);
    EXPECT_FALSE(drive.present());
    EXPECT_EQ(drive.knot(), nullptr);
    EXPECT_TRUE(sentOfKind(1).empty());
}

TEST_F(AxDriveTest, AMotorTheUnitHeldBeforeTheDriveExistedStaysHeldThroughTheAttach)
{
    // The program starts again: the motor still has the unit as its master.
    motor.master = 0;
    report();
    for (int cycle = 0; cycle < 4; ++cycle) {
        tick();
        for (const auto& word : settingsSent())
            EXPECT_TRUE(word.controlRequest) << "released in cycle " << cycle;
        EXPECT_EQ(motor.master, 0u) << cycle;
    }
    ASSERT_TRUE(drive.present());
    EXPECT_FALSE(motor.demands.empty()) << "driven once set up";

    // One another master holds is not asked for while the drive attaches.
    drive.reset();
    motor.master = 2;
    motor.masterPriority = 1;
    report();
    forget();
    tick();
    EXPECT_TRUE(settingsSent().empty());
    EXPECT_EQ(motor.master, 2u);
}

TEST_F(AxDriveTest, ASuspendedMotorIsToldSoAndNoLongerFollowsTheInput)
{
    takeControl();
    position = 0.75f;
    drive.setSuspended(true);
    tick();
    forget();
    const size_t before = motor.demands.size();
    ticks(4);
    const auto codes = valueEsSent();
    ASSERT_GE(codes.size(), 2u);
    for (unsigned code : codes)
        EXPECT_EQ(code, unsigned(VLinkValueSuspended));
    // A drive that may not follow its input sends no target at all; the unit keeps the motor.
    EXPECT_EQ(motor.demands.size(), before);
    EXPECT_TRUE(vlink_motor_owned(*drive.slot()));
    drive.setSuspended(false);
    ticks(2);
    EXPECT_EQ(lastTarget(), 49151);
}

TEST_F(AxDriveTest, CountsAndPositionsConvertThroughTheMotorsRangeAndGearing)
{
    takeControl();
    motor.settingValue1 = 11000;  // 10000 counts
    report();
    struct Case {
        int32_t position;
        int32_t counts;
    };
    for (const Case& c : { Case { 0, 105 }, Case { 32768, 5105 }, Case { 65535, 10104 }, Case { -5, 105 } }) {
        EXPECT_EQ(drive.toMotorCounts(c.position), c.counts) << c.position;
        if (c.position >= 0) {
            EXPECT_NEAR(double(drive.toAxisPosition(uint32_t(c.counts))), c.position, 7.0) << c.position;
        }
    }
    EXPECT_EQ(drive.toAxisPosition(0), 0u);
    EXPECT_EQ(drive.toAxisPosition(50000), 65535u);  // beyond the range: its end

    // A motor that has not told its range yet (1000 counts for none) converts without faults.
    motor.settingValue1 = 1000;
    report();
    EXPECT_EQ(drive.toAxisPosition(5000), 0u);
    EXPECT_EQ(drive.toMotorCounts(30000), 105);
    AxDrive detached { VLinkDataTypes::Iris };
    EXPECT_EQ(detached.toAxisPosition(5000), 0u);
    EXPECT_EQ(detached.toMotorCounts(5000), 0);
}

TEST_F(AxDriveTest, PositionAndInPositionAreReadFromTheMotorsReports)
{
    takeControl();
    position = inputFor(20000);
    tick();
    EXPECT_FALSE(drive.isInPosition());  // still at 0
    for (int at : { 19994, 20006 }) {
        motor.position = uint16_t(at);
        report();
        EXPECT_FALSE(drive.isInPosition()) << at;
    }
    motor.position = 20004;
    report();
    EXPECT_TRUE(drive.isInPosition());
    EXPECT_EQ(drive.relativePosition(), 21004u);

    // Inverted, the position is mirrored on the limits' scale and keeps its + 1000.
    side = 0;
    drive.setSide(side);
    motor.position = 10000;
    report();
    EXPECT_EQ(drive.relativePosition(), 56535u);
    motor.position = 65535;
    report();
    EXPECT_EQ(drive.relativePosition(), 1000u);
}

TEST_F(AxDriveTest, NamesAndFunctionKeysOfTheAxes)
{
    struct Case {
        VLinkDataTypes::Axis axis;
        const char* name;
        uint32_t key;
    };
    const Case cases[] = {
        { VLinkDataTypes::Focus, "Focus", 0 },
        { VLinkDataTypes::Iris, "Iris", 1 },
        { VLinkDataTypes::Zoom, "Zoom", 2 },
        { VLinkDataTypes::AUX, "AUX", 7 },
        { VLinkDataTypes::Filter, "Cinefade/NdFilter", 6 },
        { VLinkDataTypes::ZVJ, "Off", 255 },
        { VLinkDataTypes::None, "Off", 255 },
    };
    for (const Case& c : cases) {
        const AxDrive d { c.axis };
        EXPECT_STREQ(d.axisName(), c.name);
        EXPECT_EQ(d.functionKey(), c.key) << c.name;
        EXPECT_EQ(d.slotFunctionKey(), 255u);
    }
}

} // namespace
