// The analog sensor over the host's IIO tree: opening by name, the trigger, channel
// bookkeeping, attributes, and the buffered capture dispatched by a real EventPoll.

#include "IioTree.h"
#include "SensorTestRoot.h"
#include "analogsensor.h"
#include "libiioport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using sensortest::LogMark;
using testing::HasSubstr;

namespace {

// The text of the error that the call throws; fails the test when it does not throw.
template <typename Call>
std::string errorOf(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

class AnalogSensorTest : public testing::Test {
protected:
    void SetUp() override { iiotree::build(); }

    EventPoll poll;
    AnalogSensor adc { &poll };
};

TEST_F(AnalogSensorTest, OpenListsTheChannelsOfKnownTypeInDeviceOrder)
{
    LogMark mark;
    adc.open(iiotree::adcName, nullptr);
    EXPECT_EQ(adc.channelCount(), size_t(iiotree::adcChannels));
    EXPECT_EQ(mark.count("2198000.adc: Channel 2 is VOLTAGE: raw, scale"), 1) << mark.text();
    EXPECT_EQ(mark.count("2198000.adc: Device attr 0 is sampling_frequency"), 1);
    EXPECT_EQ(mark.count("2198000.adc: Buffer attr 0 is enable"), 1);
    EXPECT_EQ(mark.count("weird"), 0);

    // Channel numbers are the device's: voltage3 is channel 3, not the third file found.
    iiotree::setRaw(3, "1234\n");
    int32_t value = 0;
    EXPECT_EQ(adc.readChannelAttr(3, "raw", value), 0);
    EXPECT_EQ(value, 1234);
}

TEST_F(AnalogSensorTest, SecondOpenStartsTheChannelListAfresh)
{
    adc.open(iiotree::adcName, nullptr);
    adc.open(iiotree::adcName, nullptr);
    EXPECT_EQ(adc.channelCount(), size_t(iiotree::adcChannels));
}

TEST_F(AnalogSensorTest, MissingDevicesAreErrors)
{
    {
        LogMark mark;
        EXPECT_THAT(errorOf([&] { adc.open("no-such-adc", nullptr); }),
                    HasSubstr("iio_context_find_device: No such device"));
        EXPECT_EQ(mark.count("LogLight    "), 1) << "a missing device is logged quietly: " << mark.text();
        EXPECT_EQ(mark.count("Error       "), 0);
    }
    iiotree::buildEmpty();
    EXPECT_THAT(errorOf([&] { adc.open(iiotree::adcName, nullptr); }), HasSubstr("No devices"));
    iiotree::removeAll();
    EXPECT_THAT(errorOf([&] { adc.open(iiotree::adcName, nullptr); }),
                HasSubstr("iio_create_local_context: No such file or directory"));
    EXPECT_EQ(adc.channelCount(), 0u);
    EXPECT_EQ(adc.channelAverage(0), 0u);
}

TEST_F(AnalogSensorTest, TriggerIsSetAfterTheBufferIsDisabled)
{
    LogMark mark;
    adc.open(iiotree::adcName, "sysfstrig0");
    EXPECT_EQ(iiotree::readFile(iiotree::adcFolder() + "/trigger/current_trigger"), "sysfstrig0");
    EXPECT_EQ(iiotree::readFile(iiotree::adcFolder() + "/buffer/enable"), "0");
    EXPECT_EQ(mark.count("2198000.adc: Setting trigger sysfstrig0"), 1);
}

TEST_F(AnalogSensorTest, MissingTriggerIsOnlyAWarning)
{
    LogMark mark;
    adc.open(iiotree::adcName, "sysfstrig7");
    EXPECT_EQ(mark.count("2198000.adc: Trigger sysfstrig7 not found"), 1);
    EXPECT_EQ(adc.channelCount(), size_t(iiotree::adcChannels));
    EXPECT_EQ(iiotree::readFile(iiotree::adcFolder() + "/trigger/current_trigger"), "\n");
}

TEST_F(AnalogSensorTest, TriggerThatCannotBeSetIsAnError)
{
    iiotree::removeTriggerFolder();
    EXPECT_THAT(errorOf([&] { adc.open(iiotree::adcName, "sysfstrig0"); }),
                HasSubstr("Could not set trigger, check if buffer/enable is set from previous run"));
}

TEST_F(AnalogSensorTest, ChannelIndicesAreCheckedAgainstTheList)
{
    adc.open(iiotree::adcName, nullptr);
    const std::string invalid = "2198000.adc: Invalid channel index 8, array size is 8";
    EXPECT_THAT(errorOf([&] { adc.enableChannel(8, true); }), HasSubstr(invalid));
    int32_t value = 7;
    EXPECT_THAT(errorOf([&] { adc.readChannelAttr(8, "raw", value); }), HasSubstr(invalid));
    EXPECT_THAT(errorOf([&] { adc.writeChannelAttr(8, "raw", 1); }), HasSubstr(invalid));
    EXPECT_THAT(errorOf([&] { adc.enableChannel(-1, true); }), HasSubstr("Invalid channel index -1"));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(adc.channelAverage(8), 0u);
}

TEST_F(AnalogSensorTest, AttributeReadsReportFailureByTheirResult)
{
    adc.open(iiotree::adcName, nullptr);
    int32_t value = 99;
    EXPECT_LT(adc.readChannelAttr(0, "no_such_attr", value), 0);
    EXPECT_EQ(value, 99);
    iiotree::setRaw(0, "not a number\n");
    EXPECT_LT(adc.readChannelAttr(0, "raw", value), 0);
    EXPECT_EQ(value, 99);
    iiotree::setRaw(0, "-17\n");
    EXPECT_EQ(adc.readChannelAttr(0, "raw", value), 0);
    EXPECT_EQ(value, -17);
}

TEST_F(AnalogSensorTest, AttributeWrites)
{
    EXPECT_THAT(errorOf([&] { adc.writeDeviceAttr("sampling_frequency", 0.5); }), HasSubstr("Device not open"));
    adc.open(iiotree::adcName, nullptr);
    adc.writeDeviceAttr("sampling_frequency", 0.01);
    EXPECT_EQ(iiotree::readFile(iiotree::adcFolder() + "/sampling_frequency"), "0.01");
    adc.writeChannelAttr(1, "raw", 321);
    EXPECT_EQ(iiotree::readFile(iiotree::adcFolder() + "/in_voltage1/raw"), "321");
    EXPECT_THAT(errorOf([&] { adc.writeDeviceAttr("in_intensity_scale", 0.01); }),
                HasSubstr("attr write: No such file or directory"));
}

TEST_F(AnalogSensorTest, BufferedCaptureCallsBackWithTheChannelsMeans)
{
    adc.open(iiotree::adcName, nullptr);
    EXPECT_EQ(adc.channelAverage(0), 0u) << "no buffer yet";
    adc.enableChannel(2, true);
    adc.enableChannel(3, true);
    int samples = 0;
    adc.startBuffer(4, [&] { ++samples; });
    EXPECT_GE(adc.pollFd, 0);

    iiotree::capture({ { 100, 1000 }, { 200, 2000 }, { 300, 3000 }, { 401, 4003 } });
    EXPECT_EQ(poll.wait(5000), EventPoll::Handled);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(adc.bytesRead, 16);
    EXPECT_EQ(adc.channelAverage(2), 250u);
    EXPECT_EQ(adc.channelAverage(3), 2500u);
    EXPECT_EQ(adc.channelAverage(0), 0u) << "not captured";

    // Two buffers at once: one refill each, in order.
    iiotree::capture({ { 10, 65535 }, { 10, 65535 }, { 10, 65535 }, { 10, 65535 }, { 7, 1 }, { 7, 1 }, { 7, 1 }, { 7, 1 } });
    EXPECT_EQ(poll.wait(5000), EventPoll::Handled);
    EXPECT_EQ(adc.channelAverage(2), 10u);
    EXPECT_EQ(adc.channelAverage(3), 65535u);
    EXPECT_EQ(poll.wait(5000), EventPoll::Handled);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(adc.channelAverage(2), 7u);
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);
}

TEST_F(AnalogSensorTest, FailedRefillIsLoggedAndStillCallsBack)
{
    adc.open(iiotree::adcName, nullptr);
    adc.enableChannel(0, true);
    int samples = 0;
    adc.startBuffer(1, [&] { ++samples; });
    iiotree::capture({ { 500 } });
    ASSERT_EQ(poll.wait(5000), EventPoll::Handled);
    ASSERT_EQ(adc.channelAverage(0), 500u);

    // Woken with nothing to read.
    LogMark mark;
    adc.handleFdEvent(EventPoll::Readable);
    EXPECT_EQ(samples, 2);
    EXPECT_LT(adc.bytesRead, 0);
    EXPECT_EQ(mark.count("2198000.adc: buffer read: Resource temporarily unavailable"), 1) << mark.text();
    EXPECT_EQ(adc.channelAverage(0), 0u);
    // Urgent data and hang-ups are not reads.
    adc.handleFdEvent(EventPoll::Urgent);
    adc.handleFdEvent(EventPoll::HangUp);
    EXPECT_EQ(samples, 2);

    // A converter that keeps failing: one line, and the count once a refill succeeds again.
    for (int tick = 0; tick < 600; ++tick)
        adc.handleFdEvent(EventPoll::Readable);
    EXPECT_EQ(mark.count("buffer read"), 1) << mark.text();
    iiotree::capture({ { 500 } });
    ASSERT_EQ(poll.wait(5000), EventPoll::Handled);
    EXPECT_EQ(mark.count("2198000.adc: buffer read: Resource temporarily unavailable (600 times more, then it ended)"), 1)
        << mark.text();
}

TEST_F(AnalogSensorTest, BufferWithoutChannelsCannotBeMade)
{
    adc.open(iiotree::adcName, nullptr);
    EXPECT_THAT(errorOf([&] { adc.startBuffer(4, [] {}); }), HasSubstr("Couldn't create buffer"));
    EXPECT_EQ(adc.pollFd, -1);
}

TEST_F(AnalogSensorTest, ReopenTakesTheOldBufferOffTheLoop)
{
    adc.open(iiotree::adcName, nullptr);
    adc.enableChannel(0, true);
    int samples = 0;
    adc.startBuffer(1, [&] { ++samples; });
    adc.open(iiotree::adcName, nullptr);
    EXPECT_EQ(adc.pollFd, -1);
    iiotree::capture({ { 1 } });
    EXPECT_EQ(poll.wait(50), EventPoll::Timeout);
    EXPECT_EQ(samples, 0);
}

TEST(AnalogSensorDevice, LibIioFindsNoBoardAdcOnThisMachine)
{
    // The device's implementation, on the build machine's own (ADC-less) /sys: an error, not
    // a crash, whichever of the open's steps gives up.
    EventPoll poll;
    AnalogSensor adc(&poll, std::make_unique<LibIioPort>());
    EXPECT_THROW(adc.open(iiotree::adcName, nullptr), std::runtime_error);
    EXPECT_EQ(adc.channelCount(), 0u);
    EXPECT_EQ(adc.channelAverage(0), 0u);
    EXPECT_THAT(errorOf([&] { adc.writeDeviceAttr("x", 1); }), HasSubstr("Device not open"));
}

TEST(AnalogSensorTypes, ChannelTypeTexts)
{
    EXPECT_STREQ(AnalogSensor::channelTypeText(0), "VOLTAGE");
    EXPECT_STREQ(AnalogSensor::channelTypeText(6), "LIGHT");
    EXPECT_STREQ(AnalogSensor::channelTypeText(31), "GRAVITY");
    EXPECT_STREQ(AnalogSensor::channelTypeText(32), "Unkown");
}

} // namespace
