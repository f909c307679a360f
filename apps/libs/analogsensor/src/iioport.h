#pragma once

// One local IIO context with one chosen device in it: the part of libiio that the analog
// sensor uses. On the device it is libiio's local context (LibIioPort); under a root it is
// the host stand-in (HostIioPort), which reads a small folder tree under HU_ROOT that the
// tests write. Callers never know which one they have.
//
// Results follow libiio: 0 or a count for success, a negative errno for failure; calls that
// return bool leave errno set when they fail. Channels are numbered as the device lists them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

class IioPort {
public:
    // libiio's channel type numbers; unknownType for a channel whose type is not known.
    static constexpr int unknownType = -1;

    // Where one channel's samples lie in the current buffer: from first to end in steps.
    struct Samples {
        const uint8_t* first { nullptr };
        const uint8_t* end { nullptr };
        ptrdiff_t step { 0 };
    };

    virtual ~IioPort() = default;

    // Creates the context, dropping an older one with its buffer.
    virtual bool createContext() = 0;
    virtual void destroyContext() = 0;
    virtual unsigned deviceCount() const = 0;
    virtual bool hasDevice(const std::string& name) const = 0;
    // Chooses the device that every call below works on.
    virtual bool selectDevice(const std::string& name) = 0;
    virtual bool hasSelectedDevice() const = 0;

    virtual std::vector<std::string> deviceAttributes() const = 0;
    virtual std::vector<std::string> debugAttributes() const = 0;
    virtual std::vector<std::string> bufferAttributes() const = 0;
    virtual int writeBufferAttribute(const std::string& attribute, bool value) = 0;
    virtual int writeDeviceAttribute(const std::string& attribute, double value) = 0;
    virtual int setTrigger(const std::string& triggerName) = 0;

    virtual unsigned channelCount() const = 0;
    virtual int channelType(unsigned channel) const = 0;
    virtual std::vector<std::string> channelAttributes(unsigned channel) const = 0;
    virtual void enableChannel(unsigned channel, bool enable) = 0;
    virtual bool isChannelEnabled(unsigned channel) const = 0;
    virtual int readChannelAttribute(unsigned channel, const std::string& attribute, long long& value) = 0;
    virtual int writeChannelAttribute(unsigned channel, const std::string& attribute, long long value) = 0;

    // A non-cyclic buffer of that many samples of the enabled channels.
    virtual bool createBuffer(size_t samples) = 0;
    virtual void destroyBuffer() = 0;
    virtual bool hasBuffer() const = 0;
    virtual int bufferPollFd() = 0;
    // Bytes now in the buffer, or a negative errno.
    virtual ssize_t refillBuffer() = 0;
    virtual Samples bufferSamples(unsigned channel) const = 0;
};

// The host stand-in under a root, libiio's local context on the device.
std::unique_ptr<IioPort> makeIioPort();
