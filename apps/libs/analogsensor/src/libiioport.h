/*
 * Declares the port that owns a libiio context and the capture buffer made from it. The destructor
 * runs destroyContext, which releases the buffer before the context, so an owner can drop the port
 * in any state. A null pointer stands for each stage not yet reached: no context, no device, no
 * buffer.
 */
#pragma once

// The IIO port on the device: libiio's local context.

#include "iioport.h"

// Declared by name only, so that files including this header do not need iio.h.
struct iio_buffer;
struct iio_channel;
struct iio_context;
struct iio_device;

class LibIioPort final : public IioPort {
public:
    LibIioPort() = default;
    ~LibIioPort() override;
    // Copying is off because two ports with the same pointers would both destroy the context and
    // the buffer.
    LibIioPort(const LibIioPort&) = delete;
    LibIioPort& operator=(const LibIioPort&) = delete;

    bool createContext() override;
    void destroyContext() override;
    unsigned deviceCount() const override;
    bool hasDevice(const std::string& name) const override;
    bool selectDevice(const std::string& name) override;
    bool hasSelectedDevice() const override { return m_device != nullptr; }

    std::vector<std::string> deviceAttributes() const override;
    std::vector<std::string> debugAttributes() const override;
    std::vector<std::string> bufferAttributes() const override;
    int writeBufferAttribute(const std::string& attribute, bool value) override;
    int writeDeviceAttribute(const std::string& attribute, double value) override;
    int setTrigger(const std::string& triggerName) override;

    unsigned channelCount() const override;
    int channelType(unsigned channel) const override;
    std::vector<std::string> channelAttributes(unsigned channel) const override;
    void enableChannel(unsigned channel, bool enable) override;
    bool isChannelEnabled(unsigned channel) const override;
    int readChannelAttribute(unsigned channel, const std::string& attribute, long long& value) override;
    int writeChannelAttribute(unsigned channel, const std::string& attribute, long long value) override;

    bool createBuffer(size_t samples) override;
    void destroyBuffer() override;
    bool hasBuffer() const override { return m_buffer != nullptr; }
    int bufferPollFd() override;
    ssize_t refillBuffer() override;
    Samples bufferSamples(unsigned channel) const override;

private:
    iio_channel* channelAt(unsigned channel) const;

    iio_context* m_context { nullptr };
    // Borrowed from m_context and valid only as long as it; destroyContext sets it to null.
    iio_device* m_device { nullptr };
    iio_buffer* m_buffer { nullptr };
};
