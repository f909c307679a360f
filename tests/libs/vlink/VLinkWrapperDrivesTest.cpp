// The bus wrapper's drives: discovery into device entries and drives, the axis demands of an
// input hook driving the motors every cycle, a motor that leaves resetting its axis, the per-axis
// operations and their defaults, and the motor dump.

#include "VLinkWrapperFixture.h"

#include "TestRoot.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace wrappertest;

// getMotorAxis() answers the axis itself once a motor is on it and 0 when there is none, so the
// Zoom check shows that the third axis stayed empty.
TEST_F(VLinkWrapperTest, TwoMotorsAreListedAndTakenByTheFocusAndIrisDrives)
{
    discover();
    EXPECT_TRUE(wrapper.hasDevice());
    EXPECT_TRUE(wrapper.hasMotor());
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Focus), VLinkDataTypes::Focus);
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Iris), VLinkDataTypes::Iris);
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Zoom), 0);
    // findMotor() takes the serial number first and the device type second, while getDeviceName()
    // below takes them the other way round.
    const AxDrive* focusDrive = wrapper.findMotor(0x1234, 142);
    ASSERT_NE(focusDrive, nullptr);
    EXPECT_EQ(focusDrive->axis(), VLinkDataTypes::Focus);
    ASSERT_NE(wrapper.findMotor(0x2345, 142), nullptr);
    EXPECT_EQ(wrapper.findMotor(0x2345, 142)->axis(), VLinkDataTypes::Iris);
    EXPECT_EQ(wrapper.findMotor(0x9999, 142), nullptr);
    // The returned predicate captures the axis by value, because it outlives the parameter of this
    // helper.
    const auto presentOn = [](VLinkDataTypes::Axis axis) {
        return [axis](const AxDrive& d) { return d.present() && d.axis() == axis; };
    };
    EXPECT_EQ(wrapper.findDrive(presentOn(VLinkDataTypes::Iris)), &wrapper.drive(1));
    EXPECT_EQ(wrapper.findDrive(presentOn(VLinkDataTypes::Zoom)), nullptr);

    // Each motor is listed once as a device, however often it announces.
    EXPECT_EQ(listedCount(), 2);
    EXPECT_FALSE(wrapper.getDeviceName(142, 0x1234).empty());
    EXPECT_EQ(wrapper.getDeviceName(142, 0x7777), "");
    EXPECT_GT(cycles, 0);
}

TEST_F(VLinkWrapperTest, AMotorMountedBeforeItsDriveTookItIsListedOnce)
{
    onBus = { &focus };
    // No axis control: the knot mounts while no drive has the motor yet.
    for (int i = 0; i < 40; ++i) {
        now += Tick;
        if (now - lastAnnounce >= 200 * Ms) {
            lastAnnounce = now;
            deliver(focus.announce());
        }
        wrapper.run(0, false, false);
        exchange();
    }
    EXPECT_EQ(listedCount(), 0);
    ticks(20);
    EXPECT_EQ(wrapper.motorCount(), 1);
    EXPECT_EQ(listedCount(), 1);
}

TEST_F(VLinkWrapperTest, TheAxisDemandDrivesEachMotorEveryCycle)
{
    discover();
    struct Step {
        float focus;
        float iris;
    };
    // The steps include both ends of the range. The hook reads input in each run, and a demand is
    // the position scaled to 16 bits: 0.25 becomes 0.25 * 65535 = 16383.75, so the tolerance of 2
    // leaves room for rounding.
    for (const Step& step : { Step { 0.25f, 0.5f }, Step { 0.75f, 0.1f }, Step { 0.0f, 1.0f } }) {
        input[VLinkDataTypes::Focus] = step.focus;
        input[VLinkDataTypes::Iris] = step.iris;
        // Emptied before the ticks, so that the count and the last demand belong to this step. The
        // size is asserted before back() is called, which is undefined on an empty vector.
        focus.demands.clear();
        iris.demands.clear();
        ticks(3);
        ASSERT_GE(focus.demands.size(), 3u) << "a demand every cycle";
        ASSERT_GE(iris.demands.size(), 3u);
        EXPECT_NEAR(focus.demands.back().value2, step.focus * 65535.0f, 2.0f) << step.focus;
        EXPECT_NEAR(iris.demands.back().value2, step.iris * 65535.0f, 2.0f) << step.iris;
    }
}

TEST_F(VLinkWrapperTest, AMotorThatLeavesResetsItsAxis)
{
    discover();
    // The motor leaves silently: tick() just stops delivering its announcements and its control
    // and report frames. The wrapper has to notice this by itself, within at most 300 ticks or 4.8
    // s of the simulated clock.
    onBus = { &iris };
    for (int i = 0; i < 300 && wrapper.motorCount() > 1; ++i)
        tick();
    EXPECT_EQ(wrapper.motorCount(), 1);
    // Comparing the whole vector also fails if the hook runs twice for the motor or runs for the
    // iris axis.
    EXPECT_EQ(removedAxes, std::vector<VLinkDataTypes::Axis> { VLinkDataTypes::Focus });
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Focus), 0);
    EXPECT_EQ(wrapper.findMotor(0x1234, 142), nullptr);
    // The log writes the serial number in decimal: 0x1234 is 4660. logged() compares whole lines,
    // so any change of the wording gives 0.
    EXPECT_EQ(logged("Removed motor: Id: 142, serNr: 4660"), 1);
    EXPECT_EQ(wrapper.getDeviceName(142, 0x1234), "");

    // The iris motor is driven on.
    input[VLinkDataTypes::Iris] = 0.5f;
    iris.demands.clear();
    ticks(2);
    ASSERT_FALSE(iris.demands.empty());
    EXPECT_NEAR(iris.demands.back().value2, 32767.0f, 2.0f);
}

// A lens-control link takes the lens motors: released when it comes, or never controlled when
// they joined while it passed the bus through. Once it is gone the unit drives them again.
class MotorsOfALensControlLink : public VLinkWrapperTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MotorsOfALensControlLink, AreTakenBackOnceItIsGone)
{
    const bool joinedDuringTheLink = GetParam();
    // Set before discover(), because each tick hands passThrough to run() and the motors must join
    // while it is on.
    passThrough = joinedDuringTheLink ? 1 : 0;
    discover();
    if (!joinedDuringTheLink)
        wrapper.releaseMotors(false, false);
    passThrough = 0;
    // Both ways lead to the same state: the motors are known but not controlled. Five runs without
    // the link do not change that; it takes the call of takeMotors().
    ticks(5);
    EXPECT_FALSE(wrapper.getMotorSnapshot()[0].controlled);
    EXPECT_FALSE(wrapper.getMotorSnapshot()[1].controlled);

    wrapper.takeMotors(false, false);
    EXPECT_TRUE(wrapper.getMotorSnapshot()[0].controlled);
    EXPECT_TRUE(wrapper.getMotorSnapshot()[1].controlled);
    EXPECT_EQ(logged("Connecting Focus motor again"), 1);
    input[VLinkDataTypes::Focus] = 0.25f;
    focus.demands.clear();
    ticks(3);
    ASSERT_FALSE(focus.demands.empty());
    EXPECT_NEAR(focus.demands.back().value2, 0.25f * 65535.0f, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Link, MotorsOfALensControlLink, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "JoinedWhileItPassedTheBusThrough" : "ReleasedByIt"; });

TEST_F(VLinkWrapperTest, OnlyMotorBusFramesReachTheCore)
{
    const unsigned char data[8] {};
    // The first frame has a standard identifier and the second an extended one. Neither may count
    // as a frame or create a device.
    wrapper.receiveFrame(0x123, data, 8, false);
    wrapper.receiveFrame(0x18000000u, data, 8, true);  // bit 27: the camera protocol's
    EXPECT_EQ(wrapper.frameCount(), 0u);
    EXPECT_FALSE(wrapper.hasDevice());
}

TEST_F(VLinkWrapperTest, TheMotorDumpWritesEveryMotorsPositionOncePerRun)
{
    discover();
    focus.position = 16384;
    iris.position = 49151;
    // tick() delivers the reports after run(), so a new position is seen by the following run at
    // the earliest. These ticks let both positions arrive before the dump is switched on.
    ticks(3);
    const std::filesystem::path folder = std::filesystem::path(testsupport::TestRoot::process().folder()) / "tmp";
    const std::filesystem::path dump = folder / "motor";
    std::filesystem::remove_all(folder);

    // No folder for the file: no line, and the next run tries again.
    dumpMotors = true;
    ticks(2);
    EXPECT_FALSE(std::filesystem::exists(dump));
    std::filesystem::create_directories(folder);
    // One line per run gives the four lines counted below. The tick after switching off lets the
    // wrapper close the file before it is read, and adds no line.
    ticks(4);
    dumpMotors = false;
    ticks(1);

    std::ifstream in(dump);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::istringstream fields(line);
        // An empty line leaves -1 in place, since nothing can be extracted from it, and so fails
        // the range check.
        long long micros = -1;
        fields >> micros;
        EXPECT_GE(micros, 0) << line;
        EXPECT_LT(micros, 1'000'000'000) << "nanoseconds modulo 10^12, in microseconds";
        std::vector<float> positions;
        for (float p; fields >> p;)
            positions.push_back(p);
        // The loop above ends at the end of the line as well as at text that is no number; only
        // the former sets eof.
        EXPECT_TRUE(fields.eof()) << line;
        // Sorting makes the check independent of the order in which the motors are written. 16384
        // / 65535 is about 0.25 and 49151 / 65535 about 0.75, so the focus motor comes first.
        std::sort(positions.begin(), positions.end());
        ASSERT_EQ(positions.size(), 2u) << line;
        EXPECT_NEAR(positions[0], 0.25f, 1e-4f);
        EXPECT_NEAR(positions[1], 0.75f, 1e-4f);
    }
    EXPECT_EQ(lines, 4);

    // Switched off the file is closed: switched on again it starts anew.
    dumpMotors = true;
    // The dump stays on while the file is read, so the line has to be readable before the file is
    // closed. The four earlier lines must be gone.
    ticks(1);
    in = std::ifstream(dump);
    lines = 0;
    while (std::getline(in, line))
        ++lines;
    EXPECT_EQ(lines, 1);
}

struct DefaultCase {
    const char* name;
    std::function<int(VLinkWrapper&, int axis)> call;
    int absent; // without a present drive for the axis
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const DefaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkAxisDefaultTest : public VLinkWrapperTest, public testing::WithParamInterface<DefaultCase> {};

// Zoom has a drive without a motor, ZVJ has no drive at all, 9 is no axis.
TEST_P(VLinkAxisDefaultTest, AnAxisWithoutAMotorGivesTheDefault)
{
    const DefaultCase& c = GetParam();
    discover();
    for (int axis : { int(VLinkDataTypes::Zoom), int(VLinkDataTypes::ZVJ), 9, -1 })
        EXPECT_EQ(c.call(wrapper, axis), c.absent) << "axis " << axis;
}

// The defaults differ between related calls: the converted positions and limits give -1 where the
// raw ones give 0, so one check for a missing motor does not fit both. Boolean results are cast to
// int, with 0 for refused.
INSTANTIATE_TEST_SUITE_P(
    Axes, VLinkAxisDefaultTest,
    testing::Values(DefaultCase { "Torque", [](VLinkWrapper& w, int a) { return w.getTorque(a); }, 2 },
                    DefaultCase { "Side", [](VLinkWrapper& w, int a) { return w.getMotorSide(a); }, 1 },
                    DefaultCase { "Position", [](VLinkWrapper& w, int a) { return w.getMotorPosition(a); }, 0 },
                    DefaultCase { "ConvertedPosition", [](VLinkWrapper& w, int a) { return w.getConvertedPosition(a); },
                                  -1 },
                    DefaultCase { "ConvertedUpperLimit",
                                  [](VLinkWrapper& w, int a) { return w.getConvertedUpperLimit(a); }, -1 },
                    DefaultCase { "UpperSoftLimit", [](VLinkWrapper& w, int a) { return w.getUpperSoftLimit(a); }, 0 },
                    DefaultCase { "ConversionByte", [](VLinkWrapper& w, int a) { return w.getConversionByte(a); }, 0 },
                    DefaultCase { "StartCalibration", [](VLinkWrapper& w, int a) { return int(w.startCalibration(a)); },
                                  0 },
                    DefaultCase { "CalibrationRequest",
                                  [](VLinkWrapper& w, int a) { return int(w.flagCalibrationRequest(a)); }, 0 },
                    DefaultCase { "CaptureSoftLimit", [](VLinkWrapper& w, int a) { return int(w.captureSoftLimit(a)); },
                                  0 },
                    DefaultCase { "Ready", [](VLinkWrapper& w, int a) { return int(w.isMotorReady(a)); }, 0 },
                    DefaultCase { "Suspend", [](VLinkWrapper& w, int a) { return int(w.suspendMotor(a)); }, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLinkWrapperTest, ThePerAxisOperationsReachThePresentDrives)
{
    discover();
    // The three states side by side: 1 for a drive with a motor, 2 for a drive without one and 0
    // for an axis that has no drive.
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::Focus), 1);
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::Zoom), 2);
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::ZVJ), 0);
    EXPECT_TRUE(wrapper.isMotorReady(VLinkDataTypes::Focus));
    EXPECT_EQ(wrapper.getConversionByte(VLinkDataTypes::Focus), 60); // the larger motor's gearing
    EXPECT_TRUE(wrapper.suspendMotor(VLinkDataTypes::Iris));
    EXPECT_TRUE(wrapper.drive(1).suspended());
    EXPECT_TRUE(wrapper.resumeMotor(VLinkDataTypes::Iris));
    EXPECT_FALSE(wrapper.drive(1).suspended());

    // Releasing gives up the control but not the motors: both keep their entries in the snapshot,
    // now marked as not controlled.
    wrapper.releaseMotors(false, false);
    EXPECT_EQ(logged("Disconnecting Focus motor and keep it only as devices"), 1);
    EXPECT_EQ(logged("Disconnecting Iris motor and keep it only as devices"), 1);
    EXPECT_FALSE(wrapper.getMotorSnapshot()[0].controlled);
    EXPECT_FALSE(wrapper.getMotorSnapshot()[1].controlled);
}

} // namespace
