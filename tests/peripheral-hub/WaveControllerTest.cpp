// The tone generator in the test process on the real libasound, whose default PCM writes the
// raw samples into a file under the test root: the waves' samples, silence for frequency 0,
// the reused buffer and what reaches the device.

#include "wavecontroller.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class WaveControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const testsupport::TestRoot& root = testsupport::TestRoot::process();
        testsupport::writeFile(root.path("/etc/asound.conf"),
                               "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                                   + root.path("/sound.raw") + "\"\n  format \"raw\"\n}\n");
        setenv("ALSA_CONFIG_PATH", root.path("/etc/asound.conf").c_str(), 1);
    }
    static std::string played() { return testsupport::readFile(testsupport::TestRoot::process().path("/sound.raw")); }
};

TEST_F(WaveControllerTest, WavesAsTheyAreGenerated)
{
    WaveController tone(44100);
    tone.generate(WaveController::Sine, 1000, 1.0f, 0.1f);
    ASSERT_EQ(tone.samples().size(), 4410u);
    EXPECT_EQ(tone.samples()[0], 0);
    EXPECT_EQ(tone.samples()[11], 32766);

    tone.generate(WaveController::Square, 2500, 0.5f, 0.1f);
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ(tone.samples()[size_t(i)], i % 17 <= 8 ? -16384 : 16383) << i;

    for (const int shape : { int(WaveController::Sine), int(WaveController::Square), int(WaveController::Silence) }) {
        tone.generate(shape, 0, 1.0f, 0.01f);
        ASSERT_EQ(tone.samples().size(), 441u);
        for (int16_t sample : tone.samples())
            ASSERT_EQ(sample, 0) << shape;
    }
    // Levels beyond full scale and lengths that are no length are taken as their nearest.
    tone.generate(WaveController::Square, 2500, 3.0f, -1.0f);
    EXPECT_TRUE(tone.samples().empty());
    tone.generate(WaveController::Square, 2500, 3.0f, 0.01f);
    EXPECT_EQ(tone.samples()[0], -32768);
    EXPECT_EQ(tone.samples()[9], 32767);
}

TEST_F(WaveControllerTest, PlayedTonesReachTheDeviceAndTheSameToneIsNotGeneratedAgain)
{
    std::filesystem::remove(testsupport::TestRoot::process().path("/sound.raw"));
    {
        WaveController tone(44100);
        tone.play(WaveController::Square, 2500, 1.0f, 0.1f);
        ASSERT_EQ(tone.generations(), 1);
        tone.play(WaveController::Square, 2500, 1.0f, 0.1f);
        EXPECT_EQ(tone.generations(), 1);
        tone.play(WaveController::Sine, 2500, 1.0f, 0.1f);
        EXPECT_EQ(tone.generations(), 2);
    }
    const std::string bytes = played();
    ASSERT_EQ(bytes.size(), 3u * 8820u);
    // The first sample of the square, little-endian.
    EXPECT_EQ(uint8_t(bytes[0]), 0x00);
    EXPECT_EQ(uint8_t(bytes[1]), 0x80);
}

} // namespace
