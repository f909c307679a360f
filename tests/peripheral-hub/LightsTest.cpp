// The lights as the user sets them, seen in the LED files and the posted channel values; the
// automatic brightness from light samples; the LED test; the power-off with its display
// sequence and sysrq requests.

#include "HubWorld.h"

#include "gen/EventIds.h"

#include <map>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace phtest {
namespace {

using namespace gen;

// Brightness of each level: the backlights' table (4..255), the run LED's (1..255); the knob
// channels are linear, 63 × level / 10.
constexpr int backlight[] = { 0, 8, 12, 18, 26, 38, 56, 82, 120, 174, 255 };
// Index 0 is 0 here because level 0 means dark, whereas the Led's own table starts at 1.
constexpr int runLevel[] = { 0, 2, 4, 7, 12, 20, 33, 56, 93, 154, 255 };
// The division cuts down: level 6 gives 37.8 and so 37, level 4 gives 25.
int knob(int level) { return 63 * level / 10; }

// Starts the program with prepared settings, changes them as the user or the GUI would, and
// compares the LED files with the tables above. Light samples and the power-off use the same path,
// with the sensor's FIFO, the trigger file, the display frames and the sysrq file as further ends
// to feed or watch. What the program does is asynchronous, so the order of waits decides what a
// later immediate check proves.
class LightsTest : public HubWorld {
protected:
    // Every LED shows what `expected` says (the others 0), and the knob and run values
    // posted are the knob and run LEDs' raw values.
    void expectLights(const std::map<std::string, int>& expected, const std::string& what)
    {
        for (const char* name : { "display", "key-top", "key-bottom", "led_w", "led_r", "led_g", "led_b", "run_r",
                                  "run_g", "run_b" }) {
            const auto at = expected.find(name);
            const int value = at == expected.end() ? 0 : at->second;
            EXPECT_TRUE(showsEventually(name, value)) << what << ": " << name << " shows " << shown(name)
                                                      << ", not " << value;
        }
        // The posted values are compared with the files and not with the expected map, so this
        // catches a channel that was lit but not posted. They are polled because file and shared
        // memory need not change at the same moment.
        EXPECT_TRUE(eventually([&] {
            return hw.LedKnobW == shown("led_w") && hw.LedKnobR == shown("led_r") && hw.LedKnobG == shown("led_g")
                && hw.LedKnobB == shown("led_b") && hw.LedRunR == shown("run_r") && hw.LedRunG == shown("run_g")
                && hw.LedRunB == shown("run_b");
        })) << what << ": posted knob " << hw.LedKnobW << " " << hw.LedKnobR << " " << hw.LedKnobG << " "
            << hw.LedKnobB << ", run " << hw.LedRunR << " " << hw.LedRunG << " " << hw.LedRunB;
    }
};

TEST_F(LightsTest, RulesOfTheSettings)
{
    // An empty function means that the step is left out. What before writes is there when the
    // program starts; after goes through set, so the running program hears of it by event.
    struct Row {
        const char* what;
        std::function<void(HubWorld&)> before; // settings at the start
        std::function<void(HubWorld&)> after;  // then set as the user does
        std::map<std::string, int> lights;
    };
    // By default the keys show level 6 (56), the white knob LED 37 and the run LED's blue 33, with
    // the display full. Stealth takes display and run LED down to level 1 (8 and 2) and leaves
    // keys and knob dark.
    const Row rows[] = {
        { "defaults", {}, {},
          { { "display", 255 }, { "key-top", backlight[6] }, { "key-bottom", backlight[6] }, { "led_w", knob(6) }, { "run_b", runLevel[6] } } },
        { "power off", [](HubWorld& w) { w.mem<MemHwControl>().SystemPowerOff = 1; }, {},
          { { "run_b", runLevel[6] } } },
        { "stealth", [](HubWorld& w) { w.mem<MemPersistent>().StealthMode = 1; }, {},
          { { "display", backlight[1] }, { "run_b", runLevel[1] } } },
        { "auto brightness", [](HubWorld& w) { w.mem<MemPersistent>().DisplayBrightnessAuto = 1; }, {},
          { { "display", 255 }, { "key-top", backlight[3] }, { "key-bottom", backlight[3] }, { "led_w", 63 },
            { "run_b", runLevel[6] } } },
        { "gold cap",
          [](HubWorld& w) {
              // The button level 8 would give 120 on the keys; the expected 12 shows that this
              // power state overrides the user's setting with level 2, while the run LED keeps
              // level 6.
              w.mem<MemDynamic>().PowerState = PowerState::GoldCap;
              w.mem<MemPersistent>().ButtonBrightness = 8;
          },
          {},
          { { "display", backlight[2] }, { "key-top", backlight[2] }, { "key-bottom", backlight[2] },
            { "led_w", knob(2) }, { "run_b", runLevel[6] } } },
        { "orange at level 7", {},
          [](HubWorld& w) {
              // Orange mixes two channels: red takes the full level 7 (44) and green the lower
              // level 4 (25).
              w.set(w.mem<MemPersistent>().KnobBrightness, VarKnobBrightnessChanged, 7);
              w.set(w.mem<MemPersistent>().KnobColor, VarKnobColorChanged, KnobColor::Orange);
          },
          { { "display", 255 }, { "key-top", backlight[6] }, { "key-bottom", backlight[6] }, { "led_r", knob(7) }, { "led_g", knob(4) },
            { "run_b", runLevel[6] } } },
        { "tally red at level 5",
          [](HubWorld& w) {
              // The knob takes its colour from the run LED but keeps its own level: 63 * 5 / 10 =
              // 31 on the knob beside 255 on the run LED. The colour is set after the start, so
              // the change itself has to reach the knob.
              w.mem<MemPersistent>().KnobColor = KnobColor::TallyStatus;
              w.mem<MemPersistent>().KnobBrightness = 5;
              w.mem<MemPersistent>().LedRunBrightness = 10;
          },
          [](HubWorld& w) { w.set(w.mem<MemHwControl>().LedRunColor, VarLedRunColorChanged, LedColor::Red); },
          { { "display", 255 }, { "key-top", backlight[6] }, { "key-bottom", backlight[6] }, { "led_r", knob(5) }, { "run_r", 255 } } },
        { "tally dark",
          [](HubWorld& w) { w.mem<MemPersistent>().KnobColor = KnobColor::TallyStatus; },
          [](HubWorld& w) { w.set(w.mem<MemHwControl>().LedRunColor, VarLedRunColorChanged, LedColor::Off); },
          { { "display", 255 }, { "key-top", backlight[6] }, { "key-bottom", backlight[6] } } },
    };
    for (const Row& row : rows) {
        // The defaults go in before the row's own settings and before the start, because the
        // shared memory would otherwise carry the previous row's settings into this run.
        writeDefaults();
        if (row.before)
            row.before(*this);
        startProgram();
        if (row.after)
            row.after(*this);
        expectLights(row.lights, row.what);
        stopProgram();
    }
}

TEST_F(LightsTest, EveryKnobColour)
{
    // led_r, led_g, led_b, led_w at knob level 10.
    const int table[][4] = {
        { 0, 0, 0, 63 }, { 63, 31, 31, 0 }, { 63, 0, 0, 0 }, { 63, 44, 0, 0 }, { 63, 63, 0, 0 },
        { 0, 63, 0, 0 }, { 0, 63, 63, 0 }, { 0, 0, 63, 0 }, { 63, 0, 63, 0 },
    };
    persistent.KnobBrightness = 10;
    startProgram();
    // The index is cast to KnobColor, so the table's rows must keep the order of that enum. Mixed
    // colours use reduced channels, such as 44 (63 * 7 / 10) and 31 (63 * 5 / 10); row 0 uses the
    // white LED alone.
    for (uint32_t colour = 0; colour < std::size(table); ++colour) {
        set(persistent.KnobColor, VarKnobColorChanged, KnobColor(colour));
        const int* rgbw = table[colour];
        EXPECT_TRUE(eventually([&] {
            return shown("led_r") == rgbw[0] && shown("led_g") == rgbw[1] && shown("led_b") == rgbw[2]
                && shown("led_w") == rgbw[3];
        })) << "colour " << colour << ": " << shown("led_r") << " " << shown("led_g") << " " << shown("led_b") << " "
            << shown("led_w");
    }
}

TEST_F(LightsTest, RawChannelsFollowTheirVariablesButTheDisplayNotWhileAuto)
{
    persistent.DisplayBrightnessAuto = 1;
    startProgram();
    ASSERT_TRUE(showsEventually("display", 255));
    set(hw.LedPwmDisp, VarLedPwmDispChanged, 10);
    set(hw.LedPwmTop, VarLedPwmTopChanged, 100);
    // This event was posted after the one for the display, so once the key light shows 100 the
    // display's request has been served, and the immediate check below proves that it was ignored.
    EXPECT_TRUE(showsEventually("key-top", 100));
    EXPECT_EQ(shown("display"), 255);
    set(persistent.DisplayBrightnessAuto, VarDisplayBrightnessAutoChanged, 0);
    set(hw.LedPwmDisp, VarLedPwmDispChanged, 20);
    EXPECT_TRUE(showsEventually("display", 20));
}

TEST_F(LightsTest, AutomaticBrightnessFollowsTheLightSensor)
{
    persistent.DisplayBrightnessAuto = 1;
    persistent.DisplayBrightness = 1;
    startProgram();
    ASSERT_TRUE(showsEventually("key-top", backlight[1]));
    // The program has asked for a sample once this file holds 1, so the samples below meet a
    // sensor that is already in use.
    ASSERT_TRUE(eventually([&] { return file("/sys/bus/iio/devices/iio_sysfs_trigger/trigger0/trigger_now") == "1\n"; }));
    // What the unit's own lights add: the key light at 8 of 255 and the run LED's blue at 33.
    const int own = 3000 * backlight[1] / 255 + 700 * runLevel[6] / 255;
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    struct Step {
        int reading;
        int level;
    };
    // The own light is 3000 * 8 / 255 = 94 plus 700 * 33 / 255 = 90, together 184. It is added to
    // each sample and taken off again by the program, so a raw 284 is published as 100. Both 100
    // and 110 stay within the band of level 1.
    for (const Step step : { Step { 100, 1 }, Step { 110, 1 } }) {
        lightSample(uint16_t(step.reading + own), 77);
        EXPECT_TRUE(eventually([&] { return service.LightSensorClearValue == step.reading; }))
            << step.reading << ": " << service.LightSensorClearValue;
        EXPECT_EQ(shown("display"), backlight[step.level]) << step.reading;
    }
    // 160 passes the band: level 2, reached by a fade (the service mode's short wait drives it).
    lightSample(uint16_t(160 + own), 77);
    EXPECT_TRUE(showsEventually("display", backlight[2])) << shown("display");
    EXPECT_TRUE(showsEventually("key-top", backlight[2])) << shown("key-top");
    EXPECT_TRUE(eventually([&] { return service.LightSensorIrValue == 77; }));
    EXPECT_TRUE(eventually([&] {
        return service.AccelerationX == 120 && service.AccelerationY == -340 && service.AccelerationZ == 16000;
    }));
}

// A light sensor that sends broken captures or none at all: a capture that is no whole sample
// is no reading (the values shown stand, the level too) and a run of them is one line; a sensor
// silent for 6 s shows no values in the service mode, is asked for a sample again, and its
// next sample counts.
TEST_F(LightsTest, ALightSensorThatStopsGivingSamplesHasUnknownValuesAndIsAskedAgain)
{
    persistent.DisplayBrightnessAuto = 1;
    persistent.DisplayBrightness = 1;
    startProgram();
    const std::string triggerFile = "/sys/bus/iio/devices/iio_sysfs_trigger/trigger0/trigger_now";
    ASSERT_TRUE(eventually([&] { return file(triggerFile) == "1\n"; }));
    ASSERT_TRUE(showsEventually("key-top", backlight[1]));
    const int own = 3000 * backlight[1] / 255 + 700 * runLevel[6] / 255;
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    // Each capture is answered by the next trigger.
    const auto answered = [&](const std::function<void()>& capture) {
        // The file is emptied before the capture: an old 1 left in it would pass for the answer.
        // Its return shows that the program has dealt with the capture and asked for the next, so
        // the values may then be checked without waiting.
        testsupport::writeFile(root().path(triggerFile), "");
        capture();
        return eventually([&] { return file(triggerFile) == "1\n"; });
    };
    ASSERT_TRUE(answered([&] { lightSample(uint16_t(100 + own), 77); }));
    ASSERT_TRUE(eventually([&] { return service.LightSensorClearValue == 100 && service.LightSensorIrValue == 77; }))
        << service.LightSensorClearValue;

    testsupport::LogMark log(program->logFile());
    // Captures of a part of a sample: one to three of its four bytes.
    for (int capture = 0; capture < 45; ++capture) {
        // The lengths run 1, 2, 3 in turn, fifteen captures of each.
        ASSERT_TRUE(answered([&] {
            const uint8_t bytes[3] = { 0x12, 0x34, 0x56 };
            // Opening a FIFO for reading and writing does not block on Linux, even when no reader
            // is there at that moment.
            const int fd = ::open(root().path("/dev/iio:device1").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, bytes, size_t(1 + capture % 3)), ssize_t(1 + capture % 3));
            ::close(fd);
        })) << capture;
        ASSERT_EQ(service.LightSensorClearValue, 100) << "a broken capture is no reading";
        ASSERT_EQ(service.LightSensorIrValue, 77);
    }
    EXPECT_EQ(shown("display"), backlight[1]);
    // The limit of 2 stands against 45 broken captures, so the lines must not grow with their
    // number.
    EXPECT_LE(log.count("ltr329: buffer read"), 2) << log.text();

    // Then nothing: the values are unknown, and the sensor is asked again.
    testsupport::writeFile(root().path(triggerFile), "");
    // Zero stands for unknown here, and the 100 and 77 shown until now make the change visible.
    // The polling limit of 30 s leaves room for the 6 s of silence.
    EXPECT_TRUE(eventually([&] { return service.LightSensorClearValue == 0 && service.LightSensorIrValue == 0; }))
        << service.LightSensorClearValue;
    EXPECT_TRUE(eventually([&] { return file(triggerFile) == "1\n"; })) << "asked again";
    EXPECT_EQ(log.count("Light sensor gave no sample for 6 s, its values are unknown"), 1) << log.text();
    EXPECT_EQ(shown("display"), backlight[1]) << "the level stays";
    EXPECT_TRUE(service.AccelerationX == 120 && service.AccelerationZ == 16000) << "the accelerometer still reads";
    // Both values differ from those before the silence, so 110 and 55 can come from this sample
    // alone.
    lightSample(uint16_t(110 + own), 55);
    EXPECT_TRUE(eventually([&] { return service.LightSensorClearValue == 110 && service.LightSensorIrValue == 55; }))
        << service.LightSensorClearValue;
    EXPECT_EQ(log.count("Light sensor gives samples again"), 1) << log.text();
}

TEST_F(LightsTest, LedTestCyclesAndItsEndRestoresTheLights)
{
    startProgram();
    ASSERT_TRUE(showsEventually("led_w", knob(6)));
    // The test runs on the service page.
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    // This value is written without an event and differs from the 56 of key level 6. The lights
    // after the test must therefore come from the user's settings, not from what the channel
    // variable holds.
    hw.LedPwmTop = 99;
    set(service.ServiceModeLedTest, VarServiceModeLedTestChanged, 1);
    // red, green, blue, white on the run LED, the key lights 0, 1, 3, 7 ...
    const int run[][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    for (int k = 0; k < 4; ++k) {
        // The key light counts up in ones from the right: 0, 1, 3, 7 for k from 0 to 3.
        const int v = (1 << k) - 1;
        EXPECT_TRUE(eventually([&] {
            return shown("run_r") == run[k][0] && shown("run_g") == run[k][1] && shown("run_b") == run[k][2]
                && shown("key-top") == v;
        })) << "step " << k << ": " << shown("run_r") << " " << shown("run_g") << " " << shown("run_b") << " key "
            << shown("key-top");
    }
    EXPECT_EQ(service.ServiceModeDisplayTest, DisplayTest(6));
    set(service.ServiceModeLedTest, VarServiceModeLedTestChanged, 0);
    EXPECT_TRUE(showsEventually("key-top", backlight[6]));
    EXPECT_TRUE(showsEventually("led_w", knob(6)));
    EXPECT_TRUE(eventually([&] { return hw.LedRunR == 0 && hw.LedRunG == 0 && hw.LedRunB == 0; }));
    EXPECT_TRUE(eventually([&] { return service.ServiceModeDisplayTest == DisplayTest::Off; }));
}

TEST_F(LightsTest, PowerOffDarkensSendsTheDisplaySequenceAndRequestsThePowerOff)
{
    startProgram();
    ASSERT_TRUE(showsEventually("display", 255));
    // Asking empties the simulator's list, so the frames from the start do not mix with the
    // power-off sequence compared below.
    displayFrames();
    set(hw.SystemPowerOff, VarSystemPowerOffChanged, 1);
    // The letters are the kernel's sysrq commands: s syncs the disks, u remounts them read-only
    // and o powers off. Their order matters, as the file systems must be settled before the power
    // goes.
    EXPECT_TRUE(eventually([&] { return file("/proc/sysrq-trigger") == "suo"; })) << file("/proc/sysrq-trigger");
    // The frames are read once without waiting, so the whole display sequence must have been sent
    // by the time the last sysrq letter is written.
    EXPECT_EQ(displayFrames(), (std::vector<std::string> { "7028723c", "70287238", "70287220", "701f7294",
                                                           "701f7284", "701f728c", "701f728d", "70197200" }));
    expectLights({ { "run_b", runLevel[6] } }, "power off");

    set(hw.SystemPowerOff, VarSystemPowerOffChanged, 0);
    std::vector<std::string> frames;
    // The frames can arrive over several polls, and each ask returns the new ones alone, so they
    // are gathered until eight are there. The comparison after it also fails on a ninth that came
    // with them.
    EXPECT_TRUE(eventually([&] {
        for (const std::string& frame : displayFrames())
            frames.push_back(frame);
        return frames.size() >= 8;
    }));
    EXPECT_EQ(frames, (std::vector<std::string> { "70197201", "701f728c", "701f7284", "701f7294", "701f72d4",
                                                  "70287220", "70287238", "7028723c" }));
    EXPECT_TRUE(showsEventually("display", 255));
    // Taking the power-off back must add no second request to the file.
    EXPECT_EQ(file("/proc/sysrq-trigger"), "suo");
}

TEST_F(LightsTest, PowerHoldTimerAtZeroPowersOffOnce)
{
    startProgram();
    published();
    gui.PowerHoldTimer_Local = 0;
    // Two equal events with the timer still at 0 test that the power-off is announced once and not
    // per event. The count is taken after a later change has become visible, when both have been
    // served.
    post(int(VarPowerHoldTimer_LocalChanged), 0, 0);
    post(int(VarPowerHoldTimer_LocalChanged), 0, 0);
    EXPECT_TRUE(eventually([&] { return file("/proc/sysrq-trigger") == "suo"; }));
    // Everything posted before this change has reached the program once it shows it.
    set(hw.LedPwmTop, VarLedPwmTopChanged, 100);
    EXPECT_TRUE(showsEventually("key-top", 100));
    EXPECT_EQ(countPublished(VarSystemPowerOffChanged), 1);
}

} // namespace
} // namespace phtest
