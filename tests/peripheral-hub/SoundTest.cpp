// Vibration and sound requests served by the real program: the pulse the force-feedback node
// receives, the calibration written back at start and run in service mode, the request taken
// back also without a device, and the speaker line around the tones ALSA's file output
// receives, and tones played again and again without the program's memory growing.

#include "HubWorld.h"

#include "boardinfo.h"

#include "gen/EventIds.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace phtest {
namespace {

using namespace gen;

// The anonymous memory a process holds (its heap and what it mapped for itself), in KiB.
long anonymousKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    }
    return -1;
}

class SoundTest : public HubWorld {
protected:
    uint32_t stored(const char* name)
    {
        BoardInfo info;
        info.load();
        uint32_t value = 0;
        info.getInt(name, value);
        return value;
    }
};

TEST_F(SoundTest, AVibrationRequestPlaysOnePulseOfItsStrengthAndLength)
{
    startProgram();
    // The factory's calibration went back to the driver at start.
    EXPECT_EQ(driverLines(), "write 0 2 12 140\n");
    hw.VibrationStrength = 50;
    hw.VibrationDuration = 0.2f;
    set(hw.VibrationStart, VarVibrationStartChanged, 1);
    EXPECT_TRUE(eventually([&] { return hw.VibrationStart == 0; }));
    EXPECT_EQ(vibrationLines(), "effect 0 63 200\nplay 0\n");
}

TEST_F(SoundTest, AVibrationRequestIsTakenBackWithoutADevice)
{
    removeVibrationDriver();
    startProgram();
    set(hw.VibrationStart, VarVibrationStartChanged, 1);
    EXPECT_TRUE(eventually([&] { return hw.VibrationStart == 0; }));
    EXPECT_TRUE(program->running());
}

TEST_F(SoundTest, TheVibrationCalibrationInServiceModeStoresTheDriversResult)
{
    testsupport::writeFile(root().path("/dev/drv260x"), "busy 3\nresult 0 3 14 110\n");
    startProgram();
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    set(service.ServiceModeCalibVibration, VarServiceModeCalibVibrationChanged, 1);
    const std::string done = "BEMF_GAIN=0x03, CAL_COMP=0x0e, A_CAL_BEMF=0x6e";
    EXPECT_TRUE(eventually([&] { return sharedtext::read(service.ServiceModeVibrationLabel) == done; }))
        << sharedtext::read(service.ServiceModeVibrationLabel);
    EXPECT_TRUE(eventually([&] { return service.ServiceModeCalibVibration == 0; }));
    EXPECT_EQ(stored("bemf_gain"), 3u);
    EXPECT_EQ(stored("cal_comp"), 14u);
    EXPECT_EQ(stored("cal_bemf"), 110u);
    EXPECT_NE(program->log().find("Calibration successful"), std::string::npos) << program->log();
}

TEST_F(SoundTest, ASoundSwitchesTheSpeakerOnAroundItsTone)
{
    startProgram();
    hw.SoundDuration = 0.1f;
    const double step = 2.0 * std::numbers::pi * 2500.0 / 44100.0;
    struct Case {
        SoundType type;
        int32_t volume;
        uint8_t enableSpeaker;
        const char* lineLog; // what the speaker line took, from its request on
    } const cases[] = {
        { SoundType::Square, 5, 0, "0\n1\n0\n" },
        { SoundType::Sine, 10, 1, "0\n1\n0\n1\n1\n1\n" },
    };
    size_t played = 0;
    for (const Case& c : cases) {
        persistent.SoundType = c.type;
        persistent.SoundVolume = c.volume;
        set(hw.EnableSpeaker, VarEnableSpeakerChanged, c.enableSpeaker);
        set(hw.PlaySound, VarPlaySoundChanged, 1);
        EXPECT_TRUE(eventually([&] { return hw.PlaySound == 0; }));
        EXPECT_EQ(file("/dev/gpiochip0/8.log"), c.lineLog);
        const std::vector<int16_t> samples = playedSamples();
        ASSERT_EQ(samples.size(), played + 4410);
        const double a = c.volume * 0.1;
        for (size_t i = 0; i < 40; ++i) {
            const int16_t expected = c.type == SoundType::Square
                ? int16_t(std::trunc((i % 17 > 8 ? 32767.0 : -32768.0) * a))
                : int16_t(std::trunc(a * 32767.0 * std::sin(double(i) * step)));
            EXPECT_NEAR(samples[played + i], expected, 1) << i;
        }
        played = samples.size();
    }
    // Volume 0: neither the line nor the device is touched.
    const std::string lineLog = file("/dev/gpiochip0/8.log");
    persistent.SoundVolume = 0;
    set(hw.PlaySound, VarPlaySoundChanged, 1);
    EXPECT_TRUE(eventually([&] { return hw.PlaySound == 0; }));
    EXPECT_EQ(file("/dev/gpiochip0/8.log"), lineLog);
    EXPECT_EQ(playedSamples().size(), played);
}

// Every tone goes through the device's short buffer, round and round: the longest tone, played
// again and again, touches no new memory after the first.
TEST_F(SoundTest, TonesPlayedAgainAndAgainTakeNoMoreMemory)
{
    startProgram();
    persistent.SoundType = SoundType::Square;
    persistent.SoundVolume = 10;
    hw.SoundDuration = 10.0f;
    const auto play = [&] {
        set(hw.PlaySound, VarPlaySoundChanged, 1);
        EXPECT_TRUE(eventually([&] { return hw.PlaySound == 0; }));
    };
    play();
    const long first = anonymousKiB(program->pid());
    ASSERT_GT(first, 0);
    constexpr int again = 20;
    for (int i = 0; i < again; ++i)
        play();
    // Each tone reached the device: ten seconds of 16-bit samples at 44.1 kHz.
    EXPECT_EQ(std::filesystem::file_size(root().path("/sound.raw")), uintmax_t(again + 1) * 441000 * 2);
    // Each tone in new memory, twenty of 860 KiB would be over 17 MiB.
    EXPECT_LT(anonymousKiB(program->pid()) - first, 1024);
}

} // namespace
} // namespace phtest
