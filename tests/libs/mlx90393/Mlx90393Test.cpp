// The magnetometer driver against the simulated chip: the configuration it writes, the
// codings of its measurements, its status texts, and transfers that fail.

#include "SensorTestRoot.h"
#include "mlx90393.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

using sensortest::LogMark;
using sensortest::SensorSim;
using testing::HasSubstr;

namespace {

const std::string chipNode = "/dev/spidev2.0";
const std::string chipName = "spidev2.0";

class Mlx90393Test : public testing::Test {
protected:
    // Opens the node only. The chip is not configured until a case calls init.
    void SetUp() override { chip.open(chipNode); }

    // Asks the simulator and not the driver, so it shows what really arrived in the chip's
    // register.
    long long registerOf(int n) { return sim.number("register " + chipName + " " + std::to_string(n)); }

    // Declared before the driver, so the simulator is there when the chip is opened and goes away
    // after it.
    SensorSim sim;
    Mlx90393 chip;
};

TEST(Mlx90393Status, TextListsTheFlagsThenTheDataCount)
{
    // The low two bits are printed as a number, so 0x13 is the ERROR bit 4 and a count of 3. Two
    // different flags share the word SINGLE, which is why 0xFF lists it twice. Every part brings
    // its own leading blank.
    const std::pair<uint8_t, const char*> cases[] = {
        { 0x88, " BURST SINGLE 0" },
        { 0x13, " ERROR 3" },
        { 0x00, " 0" },
        { 0x83, " BURST 3" },
        { 0x24, " SINGLE RESET 0" },
        { 0xFF, " BURST SINGLE WOC ERROR SINGLE RESET 3" },
    };
    for (const auto& [status, text] : cases) {
        // No device is opened: the text depends on the status field alone.
        Mlx90393 chip;
        chip.status = status;
        EXPECT_EQ(chip.statusText(), text) << int(status);
    }
}

TEST(Mlx90393Temperature, RawWordInCelsius)
{
    EXPECT_NEAR(Mlx90393::celsius(46244), 25.0f, 0.05f);
    // 452 counts for 10 degrees make 45.2 per degree, so the tolerance of 0.05 is about two
    // counts.
    EXPECT_NEAR(Mlx90393::celsius(46244 + 452), 35.0f, 0.05f);
}

struct InitCase {
    uint32_t gain;
    uint32_t resolution;
    bool compensation;
    uint16_t register0;
    uint16_t register1;
    uint16_t register2;
};

TEST_F(Mlx90393Test, InitResetsConfiguresAndStartsBurstMode)
{
    // Gain sits in bits 6 to 4 of register 0, so 7 gives 0x0070. Compensation is bit 10 of
    // register 1, the step from 0x43C0 to 0x47C0. Resolution is repeated for three axes in
    // register 2, at bits 5, 7 and 9: for 1 that is 0x20 + 0x80 + 0x200, and with the constant
    // 0x0009 it makes 0x02A9.
    const InitCase cases[] = {
        { 0, 0, true, 0x0000, 0x47C0, 0x0009 },
        { 0, 0, false, 0x0000, 0x43C0, 0x0009 },
        { 7, 3, false, 0x0070, 0x43C0, 0x07E9 },
        { 2, 1, true, 0x0020, 0x47C0, 0x02A9 },
    };
    for (const InitCase& c : cases) {
        // The answer is dropped on purpose: asking empties the simulator's list, so the next
        // request shows the commands of this init alone.
        sim.request("commands " + chipName);
        chip.init(10000000, c.gain, c.resolution, c.compensation);
        // The order matters: the six 60 are the writes of registers 0, 1, 2, 4, 5 and 6, and the
        // start command 1f follows when the configuration is complete.
        EXPECT_EQ(sim.request("commands " + chipName), "ok f0 80 60 60 60 60 60 60 1f");
        EXPECT_EQ(registerOf(0), c.register0);
        EXPECT_EQ(registerOf(1), c.register1);
        EXPECT_EQ(registerOf(2), c.register2);
        // The offset registers get the middle of the 16-bit range, with compensation on or off.
        for (int offset : { 4, 5, 6 })
            EXPECT_EQ(registerOf(offset), 0x8000);
        EXPECT_EQ(sim.number("speed " + chipName), 10000000);
        EXPECT_EQ(chip.status & 0x80, 0x80) << "burst mode after the start command";
        EXPECT_EQ(chip.gain, c.gain);
        EXPECT_EQ(chip.resolution, c.resolution);
        EXPECT_EQ(chip.temperatureCompensation, c.compensation);
    }
}

TEST_F(Mlx90393Test, InitLogsEveryCommandAndRegisterWithItsStatus)
{
    LogMark mark;
    chip.init(1000000, 0, 0, true);
    EXPECT_EQ(mark.count("CMD[f0]: "), 1);
    // Two blanks, because the status text begins with one of its own.
    EXPECT_EQ(mark.count("CMD[1f]:  BURST 0"), 1) << mark.text();
    EXPECT_EQ(mark.count("REG[01] = 47c0: "), 1);
    EXPECT_EQ(mark.count("REG[02] = 0009: "), 1);
}

// A field applied to the simulated chip and the signed counts the driver must make of it.
struct CodingCase {
    uint32_t resolution;
    bool compensation;
    double fieldX; // uT
    double fieldY;
    double fieldZ;
    int32_t x;
    int32_t y;
    int32_t z;
};

TEST_F(Mlx90393Test, MeasurementsAreDecodedInEveryCoding)
{
    // At resolution 0 one count is 0.805 uT in x and y and 1.468 uT in z, and each resolution step
    // doubles that: 8050 uT gives 10000, 5000 and 2500 counts. The field of -0.805 checks that -1
    // survives either coding, and the last row reaches both ends of the 16-bit range.
    const CodingCase cases[] = {
        // Two's complement: no compensation at the two finest resolutions.
        { 0, false, 8050, -805, 1468, 10000, -1000, 1000 },
        { 1, false, 8050, -805, 1468, 5000, -500, 500 },
        { 0, false, -0.805, 0, 0, -1, 0, 0 },
        // Offset binary around 0x8000 otherwise.
        { 2, false, 8050, -805, 1468, 2500, -250, 250 },
        { 0, true, 8050, -805, 1468, 10000, -1000, 1000 },
        { 0, true, -0.805, 0, 0, -1, 0, 0 },
        { 0, true, 32767 * 0.805, 0, -32768 * 1.468, 32767, 0, -32768 },
    };
    for (const CodingCase& c : cases) {
        // Configured anew for each row, since resolution and compensation together decide how the
        // driver must decode the raw words.
        chip.init(1000000, 0, c.resolution, c.compensation);
        sim.request("field " + chipName + " " + std::to_string(c.fieldX) + " " + std::to_string(c.fieldY) + " "
                    + std::to_string(c.fieldZ));
        // Cleared by hand, so the check below proves that this very measurement set it.
        chip.temperatureFresh = false;
        chip.readMeasurement();
        EXPECT_EQ(chip.x, c.x) << c.resolution << c.compensation << " " << c.fieldX;
        EXPECT_EQ(chip.y, c.y);
        EXPECT_EQ(chip.z, c.z);
        EXPECT_EQ(chip.status, 0x83) << "burst mode, four words";
        EXPECT_TRUE(chip.temperatureFresh);
    }
}

TEST_F(Mlx90393Test, TemperatureComesWithEveryMeasurement)
{
    chip.init(1000000, 0, 0, true);
    for (double celsius : { 25.0, -10.0, 60.5 }) {
        sim.request("temperature " + chipName + " " + std::to_string(celsius));
        chip.readMeasurement();
        EXPECT_NEAR(Mlx90393::celsius(chip.temperature), celsius, 0.05) << celsius;
    }
    sim.request("temperature " + chipName + " 25");
    chip.readMeasurement();
    // Compared exactly, without the tolerance. The raw word is above 32767, so it has to be kept
    // unsigned.
    EXPECT_EQ(chip.temperature, 46244u);
}

TEST_F(Mlx90393Test, FailedTransferIsAnErrorAndKeepsTheLastMeasurement)
{
    chip.init(1000000, 0, 0, true);
    sim.request("field " + chipName + " 8050 0 0");
    chip.readMeasurement();
    ASSERT_EQ(chip.x, 10000);

    // A different field from here on. Had a failed read stored anything, x would be 1000 and no
    // longer 10000.
    sim.request("field " + chipName + " 805 0 0");
    for (const char* trouble : { "fail", "silent" }) {
        // The trouble lasts for one transfer: the read after the loop succeeds without any reset
        // or new init.
        sim.request(std::string(trouble) + " " + chipName + " 1");
        // Taken anew in each round, so exactly one logged error is expected per failed read.
        LogMark mark;
        try {
            chip.readMeasurement();
            ADD_FAILURE() << trouble << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr("SPI transfer: ")) << trouble;
        }
        EXPECT_EQ(mark.count("Error"), 1) << mark.text();
        EXPECT_EQ(chip.x, 10000) << trouble;
    }
    chip.readMeasurement();
    EXPECT_EQ(chip.x, 1000);
}

TEST(Mlx90393Device, MissingDeviceIsTheSystemErrorOpen)
{
    Mlx90393 chip;
    try {
        chip.open("/dev/spidev9.9");
        ADD_FAILURE() << "opened a missing device";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("open: No such file or directory"));
    }
    // After a failed open the driver counts as closed, and using it throws an error.
    EXPECT_FALSE(chip.isOpen());
    EXPECT_THROW(chip.readMeasurement(), std::runtime_error);
}

TEST(Mlx90393Device, NodeThatIsNoSpiDeviceFailsItsTransfers)
{
    // A plain file takes the kernel interface's path: its ioctl is refused (ENOTTY from the
    // kernel, ENOSYS from an emulator that does not know the request).
    const std::string path = sensortest::root() + "/dev/spidev2.7";
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    Mlx90393 chip;
    // Opening makes no transfer, so a plain file gets past it and the error appears with the first
    // command.
    chip.open("/dev/spidev2.7");
    try {
        chip.command(Mlx90393::ExitMode);
        ADD_FAILURE() << "a transfer on a plain file went through";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("SPI transfer: "));
    }
    const uint8_t bytes[] = { 0x80, 0 };
    EXPECT_THROW(chip.write(bytes, sizeof bytes), std::runtime_error);
    // Removed again, so that no stray device node is left for other cases.
    std::filesystem::remove(path);
}

struct AngleCase {
    float x;
    float y;
    float angle;
    float offset;
    float weight;
};

TEST(MagnetAngle, AngleOffsetAndWeightWithinTheRange)
{
    // The angle is that of the vector (x, y) in degrees, with its sign. The offset is the angle
    // times the first constructor value: 45 * 0.09642857 = 4.3392857. The weight falls evenly from
    // 1 at 0 degrees to 0 at the range's end, so 30 of 90 degrees leaves 2/3.
    const AngleCase cases[] = {
        { 1, 0, 0, 0, 1 },
        { 1, 1, 45, 4.3392857f, 0.5f },
        { 1, -1, -45, -4.3392857f, 0.5f },
        { 0, 1, 90, 8.6785713f, 0 },
        { 1, std::tan(30.0f * 3.14159265f / 180), 30, 2.8928571f, 2.0f / 3 },
    };
    for (const AngleCase& c : cases) {
        MagnetAngle angle { 0.09642857f, -90, 90 };
        angle.update(c.x, c.y);
        EXPECT_NEAR(angle.angle, c.angle, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(angle.offset, c.offset, 1e-4);
        EXPECT_NEAR(angle.weight, c.weight, 1e-4);
    }
}

TEST(MagnetAngle, BeyondTheRangeWeighsNothingAndKeepsTheOffset)
{
    MagnetAngle angle { 0.09642857f, -90, 90 };
    // Leaves an offset of 4.3392857 behind, the value that must outlast the updates below.
    angle.update(1, 1);
    // About 179.9 and -135 degrees, one beyond each end of the range. Computed from these angles,
    // the offset would be about 17.35 or -13.02, so a changed offset would be noticed.
    for (const std::pair<float, float>& field : { std::pair { -1.0f, 0.001f }, std::pair { -1.0f, -1.0f } }) {
        angle.update(field.first, field.second);
        EXPECT_GT(std::fabs(angle.angle), 90);
        EXPECT_EQ(angle.weight, 0);
        EXPECT_NEAR(angle.offset, 4.3392857f, 1e-4);
    }
}

} // namespace
