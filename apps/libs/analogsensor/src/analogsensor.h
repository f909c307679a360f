#pragma once

// One Industrial I/O device: opened by name in the local context, optionally with a trigger,
// its channels listed, channel and device attributes read and written, and a buffered
// capture whose descriptor sits on the process's EventPoll, calling back after each refill.

#include "EventPoll.h"
#include "RepeatedFailure.h"
#include "iioport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AnalogSensor final : public EventPoll::Callback {
public:
    explicit AnalogSensor(EventPoll* poll);
    // For tests that need a particular port; the other constructor picks the usual one.
    AnalogSensor(EventPoll* poll, std::unique_ptr<IioPort> port);
    ~AnalogSensor();
    AnalogSensor(const AnalogSensor&) = delete;
    AnalogSensor& operator=(const AnalogSensor&) = delete;

    // Set-up failures are errors (logged and thrown); a missing trigger is only a warning.
    void open(const std::string& deviceName, const char* triggerName);
    void enableChannel(int index, bool enable);
    void startBuffer(size_t samplesPerRefill, std::function<void()> callback);
    // The library's result, negative on failure; value is changed only on success.
    int readChannelAttr(int index, const std::string& attribute, int32_t& value);
    void writeChannelAttr(int index, const std::string& attribute, long long value);
    void writeDeviceAttr(const std::string& attribute, double value);
    // Mean of the channel's samples in the last refill; 0 without any.
    uint32_t channelAverage(int index) const;

    void handleFdEvent(uint32_t kind) override;

    // The channel type's name for the log.
    static const char* channelTypeText(int type);

    size_t channelCount() const { return channels.size(); }

    EventPoll* eventPoll;
    std::string name;
    int32_t bytesRead { 0 };
    std::unique_ptr<IioPort> port;
    int pollFd { -1 };
    // Device channel numbers of the channels of known type, in device order.
    std::vector<unsigned> channels;
    std::function<void()> sampleCallback;
    // A converter that fails every refill would fail one each tick.
    RepeatedFailure refillFailures;

private:
    EventPoll::Watch m_bufferWatch;

    void checkIndex(int index) const;
    void stopBuffer();
};
