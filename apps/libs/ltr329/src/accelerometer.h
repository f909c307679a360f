#pragma once

// The accelerometer's raw X, Y and Z values, read on demand. A device that may appear late
// (DelayedOpen); reads of a device that is not there give 0.

#include "DelayedOpen.h"
#include "analogsensor.h"

class EventPoll;

class Accelerometer final : public DelayedOpen {
public:
    explicit Accelerometer(EventPoll* poll, Clock& clock = systemClock());

    int readX() { return readAxis(0); }
    int readY() { return readAxis(1); }
    int readZ() { return readAxis(2); }

protected:
    bool openDevice() override;

private:
    int readAxis(int channel);

    EventPoll* m_poll;
    AnalogSensor m_adc;
};
