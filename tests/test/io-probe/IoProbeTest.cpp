// io-probe as the service bench runs it: the real tool in a temporary root with the knob's and
// slider's chips from the sensor simulator, the IIO tree (ADC, accelerometer, light sensor with
// its capture FIFO and software trigger), the key and touch devices as FIFOs of input records,
// the LED files and the framebuffer file. The test reads what the tool prints, the LED files
// and the page the framebuffer shows.

#include "ChildProgram.h"
#include "FactoryUnit.h"
#include "HostFramebuffer.h"
#include "InputNode.h"
#include "SensorSimulator.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/input.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr const char* ledNames[] = { "run_r", "run_g", "run_b", "key-top", "key-bottom" };
// The ADC's raw counts by channel: the joystick off centre, the supplies.
constexpr int adcCounts[10] = { 11, 12, 1024, 3072, 14, 777, 16, 1129, 18, 470 };
constexpr int W = 240;
constexpr int H = 400;

class IoProbeTest : public ::testing::Test {
protected:
    IoProbeTest()
    {
        root.exportEnvironment();
        testsupport::provisionFactoryUnit(root);
        for (const char* name : ledNames)
            writeFile(root.path(std::string("/sys/class/leds/") + name + "/brightness"), "");
        const std::string iio = root.path("/sys/bus/iio/devices");
        writeFile(iio + "/iio:device0/name", "2198000.adc\n");
        for (int i = 0; i < 10; ++i)
            writeFile(iio + "/iio:device0/in_voltage" + std::to_string(i) + "/raw", std::to_string(adcCounts[i]) + "\n");
        writeFile(iio + "/iio:device1/name", "ltr329\n");
        writeFile(iio + "/iio:device1/buffer/enable", "0\n");
        writeFile(iio + "/iio:device1/trigger/current_trigger", "\n");
        writeFile(iio + "/iio:device1/in_intensity_both/raw", "0\n");
        writeFile(iio + "/iio:device1/in_intensity_ir/raw", "0\n");
        fifo("/dev/iio:device1");
        m_light = ::open(root.path("/dev/iio:device1").c_str(), O_RDWR | O_CLOEXEC);
        // The trigger an earlier run made ("trigger1", named sysfstrig1 by the kernel).
        writeFile(iio + "/iio_sysfs_trigger/add_trigger", "");
        writeFile(iio + "/trigger1/name", "sysfstrig1\n");
        writeFile(iio + "/iio_sysfs_trigger/trigger1/trigger_now", "");
        writeFile(iio + "/iio:device2/name", "lis2hh12_accel\n");
        writeFile(iio + "/iio:device2/in_accel_x/raw", "120\n");
        writeFile(iio + "/iio:device2/in_accel_y/raw", "-340\n");
        writeFile(iio + "/iio:device2/in_accel_z/raw", "16000\n");
        for (int i = 1; i <= 3; ++i) {
            fifo("/dev/input/event" + std::to_string(i));
            m_inputs[i] = ::open(root.path("/dev/input/event" + std::to_string(i)).c_str(), O_RDWR | O_CLOEXEC);
        }
        screen(32);
        simulator = std::make_unique<sensortest::SensorSimulator>(root.folder());
    }

    ~IoProbeTest() override
    {
        if (program && program->running()) {
            program->signal(SIGKILL);
            program->wait();
        }
        program.reset();
        simulator.reset();
        for (int fd : m_inputs)
            if (fd >= 0)
                ::close(fd);
        if (m_light >= 0)
            ::close(m_light);
    }

    void screen(uint32_t bitsPerPixel) const { hostfb::createFile(root.path("/dev/fb0"), W, H, bitsPerPixel, 2); }
    void fifo(const std::string& fixedPath)
    {
        fs::create_directories(fs::path(root.path(fixedPath)).parent_path());
        ASSERT_EQ(::mkfifo(root.path(fixedPath).c_str(), 0644), 0);
    }

    void start(const std::vector<std::string>& args)
    {
        program = std::make_unique<testsupport::ChildProgram>(IO_PROBE_BINARY, args, root.path("/io-probe.log"),
                                                              root.path("/out"), root.path("/err"));
    }
    // Stops the tool with SIGTERM; its exit status.
    int stop()
    {
        program->signal(SIGTERM);
        return program->wait();
    }
    std::string output() const { return readFile(root.path("/out")); }
    std::string errors() const { return readFile(root.path("/err")); }
    std::string log() const { return program->log(); }
    // Waits until the output holds `text` (after `from`); fails with what it printed otherwise.
    size_t waitForOutput(const std::string& text, size_t from = 0)
    {
        size_t at = std::string::npos;
        const bool found = eventually([&] {
            at = output().find(text, from);
            return at != std::string::npos || !program->running();
        }) && at != std::string::npos;
        EXPECT_TRUE(found) << "never printed \"" << text << "\"; printed:\n" << output() << "\nlog:\n" << log();
        return found ? at : std::string::npos;
    }

    void input(int device, uint16_t type, uint16_t code, int32_t value)
    {
        HostInputRecord record;
        record.type = type;
        record.code = code;
        record.value = value;
        ASSERT_EQ(::write(m_inputs[device], &record, sizeof record), ssize_t(sizeof record));
    }
    void key(int device, uint16_t code, int32_t value) { input(device, EV_KEY, code, value); }
    void lightScan(uint16_t all, uint16_t ir)
    {
        const uint16_t scan[2] = { all, ir };
        ASSERT_EQ(::write(m_light, scan, sizeof scan), ssize_t(sizeof scan));
    }
    std::string led(const char* name) const
    {
        return readFile(root.path(std::string("/sys/class/leds/") + name + "/brightness"));
    }

    hostfb::Header header() const
    {
        hostfb::Header h {};
        const int fd = ::open(root.path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, &h, sizeof h, 0), ssize_t(sizeof h));
        ::close(fd);
        return h;
    }
    // The page on show, as the display scans it out: read again when the tool flipped while it
    // was read, since the page shown before is the next one it clears.
    std::vector<uint32_t> shownPage() const
    {
        std::vector<uint32_t> page(size_t(W) * H);
        const int fd = ::open(root.path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
        for (hostfb::Header before = header();; before = header()) {
            EXPECT_EQ(::pread(fd, page.data(), page.size() * 4, hostfb::dataOffset + off_t(before.yOffset) * W * 4),
                      ssize_t(page.size() * 4));
            if (header().flipCount == before.flipCount)
                break;
        }
        ::close(fd);
        return page;
    }

    testsupport::TestRoot root { "io-probe" };
    std::unique_ptr<sensortest::SensorSimulator> simulator;
    std::unique_ptr<testsupport::ChildProgram> program;

private:
    int m_inputs[4] { -1, -1, -1, -1 };
    int m_light { -1 };
};

// The block's lines between one cursor-up and the next.
std::vector<std::string> lastBlock(const std::string& output)
{
    const size_t end = output.rfind("\033[10A");
    const size_t begin = output.rfind("\033[10A", end - 1);
    std::vector<std::string> lines;
    std::string text = output.substr(begin == std::string::npos ? 0 : begin + 5, end - (begin == std::string::npos ? 0 : begin + 5));
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        lines.push_back(text.substr(at, newline - at));
        at = newline == std::string::npos ? text.size() : newline + 1;
    }
    return lines;
}

TEST_F(IoProbeTest, TextModeShowsEverySensorInItsTenLineBlock)
{
    simulator->request("knob 12345");
    // Chip 0 is the one on spidev2.1: field components it resolves to whole counts.
    simulator->request("field spidev2.1 161 -322 293.6");
    start({});
    waitForOutput("    Knob: 12345\t");
    lightScan(300, 40);
    waitForOutput("      light:    300     40");
    ASSERT_TRUE(eventually([&] { return output().find("\033[10A", output().find("light:    300")) != std::string::npos; }));
    const std::vector<std::string> block = lastBlock(output());
    ASSERT_EQ(block.size(), 10u) << output();
    EXPECT_EQ(block[0].rfind("    Knob: 12345\t", 0), 0u) << block[0];
    EXPECT_NE(block[1].find("Slider 0["), std::string::npos);
    EXPECT_NE(block[1].find("]:    161x   -322y    294z -> "), std::string::npos) << block[1];
    EXPECT_EQ(block[2].rfind("Slider 1[", 0), 0u);
    EXPECT_EQ(block[3].rfind("Slider 2[", 0), 0u);
    EXPECT_EQ(block[4].rfind("Slider position: ", 0), 0u);
    EXPECT_EQ(block[5], " Joystick Y:   1024 Joystick X:   3072      VLINK:    777    Battery:   1129        ZKR:    470"
                        "      light:    300     40");
    EXPECT_EQ(block[6], "accel_x:    120 accel_y:   -340 accel_z:  16000 ");
    for (int i = 7; i < 10; ++i)
        EXPECT_EQ(block[size_t(i)], "\033[0K");
    EXPECT_EQ(log().find("Warn"), std::string::npos) << log();

    // The cursor stays on the last block's knob line: a newline, then the rest erased.
    EXPECT_EQ(stop(), 0);
    const std::string out = output();
    EXPECT_EQ(out.substr(out.size() - 9), "\033[10A\n\033[J");
}

TEST_F(IoProbeTest, KeysShowWhileHeldAndTheFirstDeviceLightsLeds)
{
    start({});
    waitForOutput("    Knob: ");
    struct Step {
        int device;
        uint16_t code;
        int32_t value;
        const char* line;   // the key line of that device once the step is shown
        const char* run_r;  // run_r's file afterwards
    };
    const Step steps[] = {
        { 2, BTN_0, 1, " BTN_0 \033[0K", "255" },
        { 2, BTN_0, 2, " BTN_0  BTN_0 \033[0K", "255" },
        { 2, KEY_MENU, 1, " BTN_0  BTN_0  008b \033[0K", "255" },
        { 2, BTN_0, 0, " 008b \033[0K", "0" },
        { 2, KEY_MENU, 0, "\033[0K", "0" },
        { 2, 266, 1, " 010a \033[0K", "0" },
        { 2, 266, 0, "\033[0K", "0" },
        { 3, BTN_0, 1, " BTN_0 \033[0K", "0" }, // the second device lights nothing
        { 3, BTN_9, 1, " BTN_0  BTN_9 \033[0K", "0" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        const size_t mark = output().size();
        key(s.device, s.code, s.value);
        input(s.device, EV_SYN, SYN_REPORT, 0);
        const size_t line = s.device == 2 ? 8 : 9;
        ASSERT_TRUE(eventually([&] {
            const std::string out = output();
            if (out.find("\033[10A", mark) == std::string::npos)
                return false;
            const std::vector<std::string> block = lastBlock(out.substr(0, out.rfind("\033[10A") + 5));
            return block.size() == 10 && block[line] == s.line;
        })) << output().substr(mark);
        EXPECT_EQ(led("run_r"), s.run_r);
    }
    EXPECT_EQ(led("run_g"), "");
}

TEST_F(IoProbeTest, TouchSlotsShowCrossedAndHalved)
{
    start({});
    waitForOutput("    Knob: ");
    // Slot 3 first, then slot 0; slot 12 is no slot of the panel.
    const int32_t records[][2] = {
        { ABS_MT_SLOT, 3 }, { ABS_MT_TRACKING_ID, 7 }, { ABS_MT_POSITION_X, 300 }, { ABS_MT_POSITION_Y, 1023 },
        { ABS_MT_SLOT, 0 }, { ABS_MT_TRACKING_ID, 0 }, { ABS_MT_POSITION_X, 100 }, { ABS_MT_POSITION_Y, -3 },
        { ABS_MT_SLOT, 12 }, { ABS_MT_TRACKING_ID, 9 }, { ABS_MT_POSITION_X, 50 },
    };
    for (const auto& r : records)
        input(1, EV_ABS, uint16_t(r[0]), r[1]);
    input(1, EV_SYN, SYN_REPORT, 0);
    const auto touchLine = [&] {
        const std::string out = output();
        const std::vector<std::string> block = lastBlock(out.substr(0, out.rfind("\033[10A") + 5));
        return block.size() == 10 ? block[7] : std::string();
    };
    EXPECT_TRUE(eventually([&] { return touchLine() == " 0:   -1x  50  3:  511x 150 \033[0K"; })) << touchLine();
    input(1, EV_ABS, ABS_MT_SLOT, 3);
    input(1, EV_ABS, ABS_MT_TRACKING_ID, -1);
    EXPECT_TRUE(eventually([&] { return touchLine() == " 0:   -1x  50 \033[0K"; })) << touchLine();
}

TEST_F(IoProbeTest, ColumnAndKnobModesPrintOneLinePerCycle)
{
    const std::string header = "\n  knob\tx\ty\tz\ta\tp\tw\tx\ty\tz\ta\tp\tw\tx\ty\tz\ta\tp\tw\traw\n";
    simulator->request("knob 20000");
    {
        start({ "-c" });
        ASSERT_NE(waitForOutput("\n", header.size() + 1), std::string::npos);
        EXPECT_EQ(stop(), 0);
        const std::string out = output();
        ASSERT_EQ(out.rfind(header, 0), 0u) << out;
        EXPECT_EQ(out.find(header, 1), std::string::npos) << "the header once";
        const std::string first = out.substr(header.size(), out.find('\n', header.size()) - header.size());
        EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 19) << first;
        EXPECT_EQ(out.back(), '\n') << "no erase at the end";
    }
    {
        start({ "-k", "-c" });
        ASSERT_NE(waitForOutput("\n20000\t", header.size() - 1), std::string::npos);
        EXPECT_EQ(stop(), 0);
        const std::string out = output();
        ASSERT_EQ(out.rfind(header, 0), 0u);
        EXPECT_EQ(out.find("\033[J"), std::string::npos);
    }
}

TEST_F(IoProbeTest, GraphicalModeShowsTheInputsOnTheDisplay)
{
    start({ "-g" });
    // BTN_0 held on the first key device; a touch at (60, 330).
    key(2, BTN_0, 1);
    input(1, EV_ABS, ABS_MT_SLOT, 0);
    input(1, EV_ABS, ABS_MT_TRACKING_ID, 1);
    input(1, EV_ABS, ABS_MT_POSITION_Y, 120);
    input(1, EV_ABS, ABS_MT_POSITION_X, 660);
    ASSERT_TRUE(eventually([&] { return header().flipCount >= 6 && led("run_r") == "255"; })) << log();
    const uint32_t flips = header().flipCount;
    ASSERT_TRUE(eventually([&] { return header().flipCount >= flips + 2; }));
    const std::vector<uint32_t> page = shownPage();
    const auto lit = [&](int x, int y) { return page[size_t(y) * W + size_t(x)] == 0xFFFFFFFF; };
    const auto rowOfDash = [&](int x) {
        std::vector<int> rows;
        for (int y = 0; y < H; ++y)
            if (lit(x, y) && lit(x + 19, y))
                rows.push_back(y);
        return rows;
    };
    // The knob's dash at the right edge and the slider's at the left, within the band.
    const std::vector<int> knob = rowOfDash(220);
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_GE(knob[0], 50);
    EXPECT_LE(knob[0], 350);
    const std::vector<int> slider = rowOfDash(0);
    ASSERT_FALSE(slider.empty());
    EXPECT_GE(slider[0], 50);
    EXPECT_LE(slider[0], 350);
    // No light sample: both light dashes on the band's top row.
    EXPECT_TRUE(lit(22, 50) && lit(41, 50) && !lit(21, 50) && lit(44, 50) && lit(63, 50));
    // The centre mark and the joystick at (0.5, -0.5): ADC channel 3 3072, channel 2 1024.
    EXPECT_TRUE(lit(110, 200) && lit(129, 200) && lit(120, 190) && lit(120, 209));
    EXPECT_TRUE(lit(135, 175) && lit(154, 175) && lit(145, 165) && lit(145, 184));
    // BTN_0's block in its 80 x 80 cell.
    EXPECT_TRUE(lit(15, 115) && lit(64, 124) && !lit(14, 115) && !lit(65, 124) && !lit(15, 125));
    // The touch cross.
    EXPECT_TRUE(lit(20, 330) && lit(99, 330) && lit(60, 290) && lit(60, 369) && !lit(100, 330));
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(output().find("\033[J"), std::string::npos);
}

TEST_F(IoProbeTest, WrongUseGivesTheUsageBeforeAnyDevice)
{
    start({ "-x" });
    EXPECT_EQ(program->wait(), 1);
    const std::string err = errors();
    EXPECT_NE(err.find(std::string("Usage: ") + IO_PROBE_BINARY + " [-g]\n  g           Show graphical status instead of text\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(log().find("Slider open"), std::string::npos);
}

TEST_F(IoProbeTest, ATriggerThatCannotBeAddedStillGivesLightValues)
{
    // The trigger is there from an earlier run; adding it again fails.
    fs::remove(root.path("/sys/bus/iio/devices/iio_sysfs_trigger/add_trigger"));
    start({});
    waitForOutput("    Knob: ");
    lightScan(65535, 7);
    waitForOutput("      light:  65535      7");
    EXPECT_NE(log().find("Could not add trigger."), std::string::npos) << log();
    EXPECT_EQ(stop(), 0);
}

TEST_F(IoProbeTest, MissingDevicesAreReportedAsTheBenchExpects)
{
    // No light sensor: the text mode shows zeros for it and runs on.
    fs::remove_all(root.path("/sys/bus/iio/devices/iio:device1"));
    start({});
    waitForOutput("ERROR: Light sensor not working.\n");
    waitForOutput("      light:      0      0\n");
    EXPECT_EQ(stop(), 0);

    // No ADC: the column mode runs on, the text mode ends at its first channel read.
    fs::remove_all(root.path("/sys/bus/iio/devices/iio:device0"));
    start({ "-c" });
    const size_t at = waitForOutput("ERROR: ADC not working.\n");
    ASSERT_NE(at, std::string::npos);
    waitForOutput("\n", output().find("\traw\n") + 5);
    EXPECT_EQ(stop(), 0);
    start({});
    EXPECT_NE(program->wait(), 0);
    EXPECT_NE(output().find("ERROR: ADC not working.\n"), std::string::npos);
    EXPECT_NE(log().find("Invalid channel index 2, array size is 0"), std::string::npos) << log();
}

TEST_F(IoProbeTest, ADisplayThatCannotBeDrawnEndsTheGraphicalMode)
{
    screen(16);
    start({ "-g" });
    EXPECT_EQ(program->wait(), 1);
    EXPECT_NE(log().find("16 bits per pixel"), std::string::npos) << log();
}

TEST_F(IoProbeTest, OptionGTwiceOpensTheScreenTwice)
{
    start({ "-g", "-g" });
    ASSERT_TRUE(eventually([&] { return header().flipCount >= 2; }));
    EXPECT_EQ(stop(), 0);
    const std::string text = log();
    size_t count = 0;
    for (size_t at = text.find("Framebuffer is"); at != std::string::npos; at = text.find("Framebuffer is", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
}

} // namespace
