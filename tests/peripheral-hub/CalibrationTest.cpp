// The interactive sensor calibrations through the real program: FUNC presses on the key
// FIFO, knob angles from the sensor simulator, labels and request flags in MemServiceMode,
// the result in the hardware-information record.

#include "HubWorld.h"

#include "EventPoll.h"
#include "boardinfo.h"
#include "joystick.h"

#include "gen/EventIds.h"

#include <filesystem>
#include <fstream>
#include <linux/input.h>

namespace phtest {
namespace {

using namespace gen;

class CalibrationTest : public HubWorld {
protected:
    void SetUp() override
    {
        startProgram();
        set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    }
    void func()
    {
        inject(0, EV_KEY, KEY_SELECT, 1);
        inject(0, EV_KEY, KEY_SELECT, 0);
    }
    void knobAt(int angle) { ASSERT_EQ(simulator->request("knob " + std::to_string(angle)), "ok"); }
    bool labelIs(const char* label, const std::string& text)
    {
        return eventually([&] { return std::string(label) == text; });
    }
    // The knob's calibration from its request to its end, the ends at the given angles.
    void calibrateKnob(int counterClockwise, int clockwise)
    {
        set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 1);
        ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far counter clockwise as possible, then press FUNC"));
        knobAt(counterClockwise);
        func();
        ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far clockwise as possible, then press FUNC"));
        knobAt(clockwise);
        func();
        ASSERT_TRUE(eventually([&] { return service.ServiceModeCalibKnob == 0; }));
    }
    uint32_t stored(const char* name)
    {
        BoardInfo info;
        info.load();
        uint32_t value = 0;
        EXPECT_TRUE(info.getInt(name, value)) << name;
        return value;
    }
};

TEST_F(CalibrationTest, KnobEndPositionsAreStoredAndShown)
{
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far counter clockwise as possible, then press FUNC"));
    knobAt(1000);
    func();
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far clockwise as possible, then press FUNC"));
    knobAt(40000);
    func();
    EXPECT_TRUE(labelIs(service.ServiceModeKnobLabel, "Done! Left most position: 1000, Right most position: 40000"))
        << service.ServiceModeKnobLabel;
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibKnob == 0; }));
    EXPECT_EQ(stored("knob_position_min"), 1000u);
    EXPECT_EQ(stored("knob_position_max"), 40000u);
    waitForLog("Load knob calibration");
}

TEST_F(CalibrationTest, SecondRequestIsRefusedAndAWithdrawnOneCancelled)
{
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far counter clockwise as possible, then press FUNC"));
    set(service.ServiceModeCalibSlider, VarServiceModeCalibSliderChanged, 1);
    EXPECT_TRUE(labelIs(service.ServiceModeSliderLabel, "Another calibration is ongoing"));
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibSlider == 0; }));
    EXPECT_EQ(service.ServiceModeCalibKnob, 1);
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 0);
    EXPECT_TRUE(labelIs(service.ServiceModeKnobLabel, "Calibration cancelled"));
    // Idle again: the next request starts.
    set(service.ServiceModeCalibSlider, VarServiceModeCalibSliderChanged, 1);
    EXPECT_TRUE(labelIs(service.ServiceModeSliderLabel, "Move slider to the lowest position, then press FUNC"));
}

TEST_F(CalibrationTest, LinearizationMarksThePointOffItsPlace)
{
    // Ends at 2000 and 36000: the 18 points lie 2000 counts apart.
    calibrateKnob(2000, 36000);

    set(service.ServiceModeCalibKnobLin, VarServiceModeCalibKnobLinChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLinLabel, "Turn knob to CW line, then press FUNC"));
    for (int index = 17; index >= 0; --index) {
        knobAt(2000 + 2000 * index + (index == 5 ? 600 : 0));
        func();
        if (index > 0) {
            const std::string where = index > 1 ? std::to_string(18 - index) : std::string("CCW line");
            ASSERT_TRUE(labelIs(service.ServiceModeKnobLinLabel, "Turn knob to pos " + where + ", then press FUNC"))
                << service.ServiceModeKnobLinLabel;
        }
    }
    std::string expected;
    for (int i = 0; i < 18; ++i)
        expected += std::to_string(17 - i) + ":"
            + (i == 5 ? "<span style='color:white;background-color:red'>+600 </span>" : "+0 ");
    EXPECT_TRUE(labelIs(service.ServiceModeKnobLinLabel, expected)) << service.ServiceModeKnobLinLabel;
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibKnobLin == 0; }));
}

TEST_F(CalibrationTest, ForcePadZeroIsTakenInOneStep)
{
    set(service.ServiceModeCalibForcePad, VarServiceModeCalibForcePadChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeForcePadLabel, "Do not touch the joystick, then press FUNC"));
    func();
    EXPECT_TRUE(eventually([&] {
        return std::string(service.ServiceModeForcePadLabel).rfind("Done! Zero-X position: ", 0) == 0;
    })) << service.ServiceModeForcePadLabel;
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibForcePad == 0; }));
}

TEST_F(CalibrationTest, BrokenHardwareRecordIsReportedAndTheProgramStaysUp)
{
    set(service.ServiceModeCalibSlider, VarServiceModeCalibSliderChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeSliderLabel, "Move slider to the lowest position, then press FUNC"));
    func();
    ASSERT_TRUE(labelIs(service.ServiceModeSliderLabel, "Move slider to the highest position, then press FUNC"));
    // The record's device goes away before the result is stored.
    std::filesystem::remove(root().path("/dev/mmcblk1"));
    std::filesystem::create_directories(root().path("/dev/mmcblk1"));
    func();
    EXPECT_TRUE(eventually([&] {
        return std::string(service.ServiceModeSliderLabel).rfind("Calibration failed: ", 0) == 0;
    })) << service.ServiceModeSliderLabel;
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibSlider == 0; }));
    EXPECT_TRUE(program->running());
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 1);
    EXPECT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far counter clockwise as possible, then press FUNC"));
    // The next test of this process makes the record's device anew in the same root.
    std::filesystem::remove(root().path("/dev/mmcblk1"));
}

// A cancelled calibration puts back what the sensor had: the next linearization, which stores
// the knob's record with its ends, stores the ends of the last finished calibration.
TEST_F(CalibrationTest, ACancelledCalibrationLeavesNothingOfItsSamples)
{
    calibrateKnob(1000, 37000);
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far counter clockwise as possible, then press FUNC"));
    knobAt(2000);
    func();
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Turn knob as far clockwise as possible, then press FUNC"));
    set(service.ServiceModeCalibKnob, VarServiceModeCalibKnobChanged, 0);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLabel, "Calibration cancelled"));

    set(service.ServiceModeCalibKnobLin, VarServiceModeCalibKnobLinChanged, 1);
    ASSERT_TRUE(labelIs(service.ServiceModeKnobLinLabel, "Turn knob to CW line, then press FUNC"));
    for (int index = 17; index >= 0; --index) {
        knobAt(1000 + 2000 * index);
        func();
        const std::string where = index > 1 ? std::to_string(18 - index) : std::string("CCW line");
        if (index > 0) {
            ASSERT_TRUE(labelIs(service.ServiceModeKnobLinLabel, "Turn knob to pos " + where + ", then press FUNC"))
                << service.ServiceModeKnobLinLabel;
        }
    }
    ASSERT_TRUE(eventually([&] { return service.ServiceModeCalibKnobLin == 0; }));
    EXPECT_EQ(stored("knob_position_min"), 1000u);
    EXPECT_EQ(stored("knob_position_max"), 37000u);
}

// A force pad is zeroed where it rests, anywhere within a tenth of the ADC's range of the
// nominal 2048: the pad at rest then reads no push on either axis. A zero beyond that range
// (the pad held pressed, or a reading no ADC gives), or one sampled while the pad moved by
// the dead band or more, is refused with its reason and leaves the stored zero as it was.
TEST_F(CalibrationTest, AForcePadIsZeroedWhereItRestsAndRefusedWhenPressed)
{
    const std::string adc = root().path("/sys/bus/iio/devices/iio:device0");
    const auto padAt = [&](int x, int y) {
        testsupport::replaceFile(adc + "/in_voltage3/raw", std::to_string(x) + "\n");
        testsupport::replaceFile(adc + "/in_voltage2/raw", std::to_string(y) + "\n");
    };
    const struct {
        int restX, restY;
        // Where the pad is when FUNC is pressed; the rest values when 0.
        int pressedX, pressedY;
        const char* label;
    } cases[] = {
        { 2048, 2048, 0, 0, "Done! Zero-X position: 2048, Zero-Y position: 2048" },
        { 2088, 2008, 0, 0, "Done! Zero-X position: 2088, Zero-Y position: 2008" },
        { 2108, 1988, 0, 0, "Done! Zero-X position: 2108, Zero-Y position: 1988" },
        { 1848, 2248, 0, 0, "Done! Zero-X position: 1848, Zero-Y position: 2248" },
        { 2448, 1648, 0, 0, "Done! Zero-X position: 2448, Zero-Y position: 1648" },
        { 3000, 2048, 0, 0, "Refused: X 3000 is no rest position" },
        { 2048, -5, 0, 0, "Refused: Y -5 is no rest position" },
        { 99999, 2048, 0, 0, "Refused: X 99999 is no rest position" },
        // Pressed while zeroing: at rest when the label shows, pushed when FUNC comes.
        { 2048, 2048, 2048, 2300, "Refused: Y moved 2048..2300 while zeroing" },
        { 2108, 2048, 2058, 2048, "Refused: X moved 2058..2108 while zeroing" },
        { 2048, 2048, 2097, 2048, "Done! Zero-X position: 2097, Zero-Y position: 2048" },
    };
    const auto storedZero = [] {
        BoardInfo info;
        info.load();
        uint32_t x = 0, y = 0;
        return std::to_string(info.getInt("zoom_zero_pos_x", x) ? int(x) : -1) + " " +
               std::to_string(info.getInt("zoom_zero_pos_y", y) ? int(y) : -1);
    };
    EventPoll poll;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string before = storedZero();
        padAt(row.restX, row.restY);
        set(service.ServiceModeCalibForcePad, VarServiceModeCalibForcePadChanged, 1);
        ASSERT_TRUE(labelIs(service.ServiceModeForcePadLabel, "Do not touch the joystick, then press FUNC"));
        const bool pressed = row.pressedX != 0;
        if (pressed)
            padAt(row.pressedX, row.pressedY);
        func();
        EXPECT_TRUE(labelIs(service.ServiceModeForcePadLabel, row.label)) << service.ServiceModeForcePadLabel;
        EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibForcePad == 0; }));
        if (row.label[0] == 'R') {
            EXPECT_EQ(storedZero(), before);
            continue;
        }
        // The pad left at rest reads no push with the zero stored; a push beyond the dead
        // band still reads.
        const int zeroX = pressed ? row.pressedX : row.restX;
        const int zeroY = pressed ? row.pressedY : row.restY;
        EXPECT_EQ(storedZero(), std::to_string(zeroX) + " " + std::to_string(zeroY));
        Joystick pad(&poll);
        pad.open();
        pad.loadCalibration();
        padAt(zeroX, zeroY);
        EXPECT_EQ(pad.valueX(), 0.0f);
        EXPECT_EQ(pad.valueY(), 0.0f);
        padAt(zeroX, zeroY + 60);
        EXPECT_GT(pad.valueY(), 0.0f);
    }
}

} // namespace
} // namespace phtest
