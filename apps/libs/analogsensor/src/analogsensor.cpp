#include "analogsensor.h"

#include "Log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>

namespace {

constexpr std::array<const char*, 32> typeTexts {
    "VOLTAGE", "CURRENT", "POWER", "ACCEL", "ANGL_VEL", "MAGN", "LIGHT", "INTENSITY",
    "PROXIMITY", "TEMP", "INCLI", "ROT", "ANGL", "TIMESTAMP", "CAPACITANCE", "ALTVOLTAGE",
    "CCT", "PRESSURE", "HUMIDITYRELATIVE", "ACTIVITY", "STEPS", "ENERGY", "DISTANCE", "VELOCITY",
    "CONCENTRATION", "RESISTANCE", "PH", "UVINDEX", "ELECTRICALCONDUCTIVITY", "COUNT", "INDEX", "GRAVITY",
};

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// libiio reports failures as negative errno values; the system-error helpers read errno.
void setErrno(long long result)
{
    errno = result < 0 ? int(-result) : EIO;
}

} // namespace

AnalogSensor::AnalogSensor(EventPoll* poll)
    : AnalogSensor(poll, makeIioPort())
{
}

AnalogSensor::AnalogSensor(EventPoll* poll, std::unique_ptr<IioPort> iioPort)
    : eventPoll(poll)
    , port(std::move(iioPort))
{
}

AnalogSensor::~AnalogSensor()
{
    stopBuffer();
    for (unsigned channel : channels)
        port->enableChannel(channel, false);
    port->destroyContext();
}

const char* AnalogSensor::channelTypeText(int type)
{
    return type >= 0 && size_t(type) < typeTexts.size() ? typeTexts[size_t(type)] : "Unkown";
}

void AnalogSensor::stopBuffer()
{
    // Out of the loop before the buffer takes its descriptor with it.
    m_bufferWatch.reset();
    pollFd = -1;
    port->destroyBuffer();
}

void AnalogSensor::open(const std::string& deviceName, const char* triggerName)
{
    name = deviceName;
    // A second open starts from nothing: the old buffer's descriptor leaves the loop before
    // its context goes, and the channel list is built anew.
    stopBuffer();
    channels.clear();
    if (!port->createContext())
        THROW_SYSTEM_ERROR("iio_create_local_context");
    if (port->deviceCount() == 0)
        RAISE_ERROR("No devices");
    if (!port->selectDevice(deviceName))
        THROW_SYSTEM_ERROR_QUIET("iio_context_find_device");

    const char* const label = name.c_str();
    const std::vector<std::string> deviceAttributes = port->deviceAttributes();
    for (size_t i = 0; i < deviceAttributes.size(); ++i)
        LOG(DebugLight, "%s: Device attr %i is %s", label, int(i), deviceAttributes[i].c_str());
    const std::vector<std::string> debugAttributes = port->debugAttributes();
    for (size_t i = 0; i < debugAttributes.size(); ++i)
        LOG(DebugLight, "%s: Device debug attr %i is %s", label, int(i), debugAttributes[i].c_str());
    const std::vector<std::string> bufferAttributes = port->bufferAttributes();
    for (size_t i = 0; i < bufferAttributes.size(); ++i)
        LOG(DebugLight, "%s: Buffer attr %i is %s", label, int(i), bufferAttributes[i].c_str());

    if (triggerName) {
        if (port->hasDevice(triggerName)) {
            LOG(DebugLight, "%s: Setting trigger %s", label, triggerName);
            if (port->writeBufferAttribute("enable", false) < 0)
                LOG(DebugLight, "%s: Could not disable buffer", label);
            const int result = port->setTrigger(triggerName);
            if (result < 0) {
                setErrno(result);
                THROW_SYSTEM_ERROR("Could not set trigger, check if buffer/enable is set from previous run");
            }
        } else {
            LOG(Warn, "%s: Trigger %s not found", label, triggerName);
        }
    }

    for (unsigned i = 0; i < port->channelCount(); ++i) {
        const int type = port->channelType(i);
        if (type == IioPort::unknownType)
            continue;
        LOG(DebugLight, "%s: Channel %i is %s: %s", label, int(i), channelTypeText(type),
            joined(port->channelAttributes(i)).c_str());
        channels.push_back(i);
    }
}

void AnalogSensor::checkIndex(int index) const
{
    if (index < 0 || size_t(index) >= channels.size())
        RAISE_ERROR("%s: Invalid channel index %i, array size is %i", name.c_str(), index, int(channels.size()));
}

void AnalogSensor::enableChannel(int index, bool enable)
{
    checkIndex(index);
    const unsigned channel = channels[size_t(index)];
    port->enableChannel(channel, enable);
    if (port->isChannelEnabled(channel) != enable)
        LOG(Warn, "%s: Could not %sable channel %i", name.c_str(), enable ? "en" : "dis", index);
}

void AnalogSensor::startBuffer(size_t samplesPerRefill, std::function<void()> callback)
{
    stopBuffer();
    if (!port->createBuffer(samplesPerRefill))
        RAISE_ERROR("Couldn't create buffer");
    const int fd = port->bufferPollFd();
    if (fd < 0) {
        setErrno(fd);
        port->destroyBuffer();
        THROW_SYSTEM_ERROR("Couldn't get file descriptor");
    }
    m_bufferWatch = eventPoll->add(fd, this, EPOLLIN);
    pollFd = fd;
    sampleCallback = std::move(callback);
}

int AnalogSensor::readChannelAttr(int index, const std::string& attribute, int32_t& value)
{
    checkIndex(index);
    long long number = 0;
    const int result = port->readChannelAttribute(channels[size_t(index)], attribute, number);
    if (result >= 0)
        value = int32_t(number);
    return result;
}

void AnalogSensor::writeChannelAttr(int index, const std::string& attribute, long long value)
{
    checkIndex(index);
    const int result = port->writeChannelAttribute(channels[size_t(index)], attribute, value);
    if (result < 0) {
        setErrno(result);
        THROW_SYSTEM_ERROR("attr write");
    }
}

void AnalogSensor::writeDeviceAttr(const std::string& attribute, double value)
{
    if (!port->hasSelectedDevice())
        RAISE_ERROR("Device not open");
    const int result = port->writeDeviceAttribute(attribute, value);
    if (result < 0) {
        setErrno(result);
        THROW_SYSTEM_ERROR("attr write");
    }
}

uint32_t AnalogSensor::channelAverage(int index) const
{
    // A channel beyond the list has no samples in any buffer.
    if (!port->hasBuffer() || bytesRead <= 0 || index < 0 || size_t(index) >= channels.size())
        return 0;
    const IioPort::Samples samples = port->bufferSamples(channels[size_t(index)]);
    if (samples.step <= 0 || !samples.first)
        return 0;
    uint64_t sum = 0;
    uint32_t count = 0;
    for (const uint8_t* at = samples.first; at < samples.end; at += samples.step) {
        uint16_t sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        sum += sample;
        ++count;
    }
    return count ? uint32_t(sum / count) : 0;
}

void AnalogSensor::handleFdEvent(uint32_t kind)
{
    if (kind != EventPoll::Readable)
        return;
    const ssize_t result = port->refillBuffer();
    bytesRead = int32_t(result);
    if (result <= 0)
        LOG_REPEATED(refillFailures, Error, "%s: buffer read: %s", name.c_str(), std::strerror(result < 0 ? int(-result) : EIO));
    else
        LOG_REPEATED_END(refillFailures);
    if (sampleCallback)
        sampleCallback();
}
