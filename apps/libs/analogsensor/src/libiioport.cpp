/*
 * Forwards each port call to libiio on one context, one selected device and at most one capture
 * buffer. The calls build on each other: createContext, then selectDevice, then enabling channels,
 * then createBuffer, refillBuffer and bufferSamples. A call made too early finds a null pointer
 * and returns an empty result, or an error such as -ENODEV or -EBADF, instead of passing null to
 * libiio.
 */
#include "libiioport.h"

#include <cerrno>
#include <climits>
#include <iio.h>

namespace {

template <typename Name>
std::vector<std::string> names(unsigned count, Name name)
{
    // Collects count names through a callback that maps an index to a C string. A null name
    // becomes an empty string, because building a std::string from null is undefined and dropping
    // the entry would shift the later indexes.
    std::vector<std::string> result;
    for (unsigned i = 0; i < count; ++i) {
        const char* text = name(i);
        result.emplace_back(text ? text : "");
    }
    return result;
}

} // namespace

iio_channel* LibIioPort::channelAt(unsigned channel) const
{
    // Channel numbers are checked against the selected device on each call, so a number kept from
    // another device gives null rather than a stray channel.
    return m_device && channel < iio_device_get_channels_count(m_device) ? iio_device_get_channel(m_device, channel)
                                                                          : nullptr;
}

LibIioPort::~LibIioPort()
{
    destroyContext();
}

bool LibIioPort::createContext()
{
    destroyContext();
    m_context = iio_create_local_context();
    return m_context != nullptr;
}

void LibIioPort::destroyContext()
{
    // The buffer goes first because it belongs to a device of this context. The device pointer is
    // only borrowed from the context, so it is cleared and not freed.
    destroyBuffer();
    m_device = nullptr;
    if (m_context)
        iio_context_destroy(m_context);
    m_context = nullptr;
}

unsigned LibIioPort::deviceCount() const
{
    return m_context ? iio_context_get_devices_count(m_context) : 0;
}

bool LibIioPort::hasDevice(const std::string& name) const
{
    return m_context && iio_context_find_device(m_context, name.c_str());
}

bool LibIioPort::selectDevice(const std::string& name)
{
    // A failed lookup also drops the device selected before, so later calls report no device
    // instead of working on the old one.
    m_device = m_context ? iio_context_find_device(m_context, name.c_str()) : nullptr;
    if (!m_device)
        errno = ENODEV;
    return m_device != nullptr;
}

std::vector<std::string> LibIioPort::deviceAttributes() const
{
    if (!m_device)
        return {};
    return names(iio_device_get_attrs_count(m_device),
                           [this](unsigned i) { return iio_device_get_attr(m_device, i); });
}

std::vector<std::string> LibIioPort::debugAttributes() const
{
    if (!m_device)
        return {};
    return names(iio_device_get_debug_attrs_count(m_device),
                           [this](unsigned i) { return iio_device_get_debug_attr(m_device, i); });
}

std::vector<std::string> LibIioPort::bufferAttributes() const
{
    if (!m_device)
        return {};
    return names(iio_device_get_buffer_attrs_count(m_device),
                           [this](unsigned i) { return iio_device_get_buffer_attr(m_device, i); });
}

int LibIioPort::writeBufferAttribute(const std::string& attribute, bool value)
{
    if (!m_device)
        return -ENODEV;
    return iio_device_buffer_attr_write_bool(m_device, attribute.c_str(), value);
}

int LibIioPort::writeDeviceAttribute(const std::string& attribute, double value)
{
    if (!m_device)
        return -ENODEV;
    return iio_device_attr_write_double(m_device, attribute.c_str(), value);
}

int LibIioPort::setTrigger(const std::string& triggerName)
{
    // The trigger is looked up as a device of the same context, since libiio lists triggers among
    // the devices.
    const iio_device* trigger = m_device ? iio_context_find_device(m_context, triggerName.c_str()) : nullptr;
    if (!trigger)
        return -ENODEV;
    return iio_device_set_trigger(m_device, trigger);
}

unsigned LibIioPort::channelCount() const
{
    return m_device ? iio_device_get_channels_count(m_device) : 0;
}

int LibIioPort::channelType(unsigned channel) const
{
    const iio_channel* chn = channelAt(channel);
    if (!chn)
        return unknownType;
    const int type = int(iio_channel_get_type(chn));
    // libiio's own number for an unknown type is mapped to the port's -1, so callers need not know
    // iio.h.
    return type == int(IIO_CHAN_TYPE_UNKNOWN) ? unknownType : type;
}

std::vector<std::string> LibIioPort::channelAttributes(unsigned channel) const
{
    const iio_channel* chn = channelAt(channel);
    if (!chn)
        return {};
    return names(iio_channel_get_attrs_count(chn),
                           [chn](unsigned i) { return iio_channel_get_attr(chn, i); });
}

void LibIioPort::enableChannel(unsigned channel, bool enable)
{
    iio_channel* chn = channelAt(channel);
    if (!chn)
        return;
    if (enable)
        iio_channel_enable(chn);
    else
        iio_channel_disable(chn);
}

bool LibIioPort::isChannelEnabled(unsigned channel) const
{
    const iio_channel* chn = channelAt(channel);
    return chn && iio_channel_is_enabled(chn);
}

int LibIioPort::readChannelAttribute(unsigned channel, const std::string& attribute, long long& value)
{
    const iio_channel* chn = channelAt(channel);
    return chn ? iio_channel_attr_read_longlong(chn, attribute.c_str(), &value) : -EINVAL;
}

int LibIioPort::writeChannelAttribute(unsigned channel, const std::string& attribute, long long value)
{
    const iio_channel* chn = channelAt(channel);
    return chn ? iio_channel_attr_write_longlong(chn, attribute.c_str(), value) : -EINVAL;
}

bool LibIioPort::createBuffer(size_t samples)
{
    // The old buffer is released before a new one is requested, as the kernel lets a device's
    // buffer be opened only once at a time.
    destroyBuffer();
    if (!m_device) {
        errno = ENODEV;
        return false;
    }
    m_buffer = iio_device_create_buffer(m_device, samples, false);
    return m_buffer != nullptr;
}

void LibIioPort::destroyBuffer()
{
    if (m_buffer)
        iio_buffer_destroy(m_buffer);
    m_buffer = nullptr;
}

int LibIioPort::bufferPollFd()
{
    return m_buffer ? iio_buffer_get_poll_fd(m_buffer) : -EBADF;
}

ssize_t LibIioPort::refillBuffer()
{
    return m_buffer ? iio_buffer_refill(m_buffer) : -EBADF;
}

IioPort::Samples LibIioPort::bufferSamples(unsigned channel) const
{
    const iio_channel* chn = channelAt(channel);
    if (!m_buffer || !chn)
        return {};
    // The start is the channel's first sample, while end and step belong to the whole buffer: a
    // reader advances by step, one full scan, until it reaches end.
    return { static_cast<const uint8_t*>(iio_buffer_first(m_buffer, chn)),
             static_cast<const uint8_t*>(iio_buffer_end(m_buffer)), iio_buffer_step(m_buffer) };
}
