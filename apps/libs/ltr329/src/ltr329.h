#pragma once

// The ambient light sensor: buffered capture of its all-light and infrared channels, one
// sample per trigger of the IIO software trigger 0. Each captured sample calls the callback
// from the event loop. A device that may appear late (DelayedOpen).

#include "DelayedOpen.h"
#include "analogsensor.h"

#include <functional>
#include <memory>

class AttributeFile;
class EventPoll;

class Ltr329 final : public DelayedOpen {
public:
    Ltr329(EventPoll* poll, std::function<void()> callback, Clock& clock = systemClock());
    ~Ltr329() override;

    // Creates software trigger 0; one that exists already is no error.
    void createTrigger();
    // Asks for one sample, when the device is open.
    void trigger();
    // The channels' values of the last sample; 0 while the device is not open.
    unsigned clearValue();
    unsigned irValue();
    // The last capture brought a whole sample: a refill that failed or read a part of one is
    // no reading (its values would read 0).
    bool hasSample() const { return state() == Open && m_adc.bytesRead > 0; }

protected:
    bool openDevice() override;

private:
    EventPoll* m_poll;
    std::function<void()> m_sampleCallback;
    std::unique_ptr<AttributeFile> m_trigger;
    // The sensor is triggered on every reading: a failing trigger file would fail each time.
    RepeatedFailure m_triggerFailures;
    AnalogSensor m_adc;
};
