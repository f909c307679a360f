#include "accelerometer.h"

#include <exception>

Accelerometer::Accelerometer(EventPoll* poll, Clock& clock)
    : DelayedOpen("lis2hh12_accel", clock)
    , m_poll(poll)
    , m_adc(poll)
{
}

bool Accelerometer::openDevice()
{
    try {
        m_adc.open("lis2hh12_accel", nullptr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int Accelerometer::readAxis(int channel)
{
    if (!tryOpen())
        return 0;
    int32_t value = 0;
    try {
        if (m_adc.readChannelAttr(channel, "raw", value) < 0)
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    return value;
}
