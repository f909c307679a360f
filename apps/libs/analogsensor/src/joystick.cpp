/*
 * Turns two ADC channels into the signed deflections of a force pad. rawX and rawY go through
 * readRaw, which bridges short failures with the last count; valueX and valueY hand that count to
 * axisValue together with the axis's zero from boundaries and its own held count. An active
 * override skips the ADC altogether.
 */
#include "joystick.h"

#include <cstdlib>

namespace {

constexpr int64_t deadBand = Joystick::deadBand;
constexpr int64_t hysteresis = 5;
constexpr float limit = 0.6f;

} // namespace

Joystick::Joystick(EventPoll* poll)
    : SensorIFace(2, 0)
    , adc(poll)
{
    boundaries = { nominalZero, nominalZero };
}

void Joystick::open()
{
    adc.open("2198000.adc", nullptr);
}

int Joystick::readRaw(Axis& axis, int32_t& last)
{
    int32_t value = 0;
    if (adc.readChannelAttr(axis.channel, "raw", value) >= 0) {
        LOG_REPEATED_END(axis.failures);
        axis.failedReads = 0;
        last = value;
        return last;
    }
    LOG_REPEATED(axis.failures, Error, "Force pad: the ADC gives no %s reading", axis.name);
    // With silentReads at 3, two failed reads in a row still return the last count and the third
    // turns it into noReading. The counter stops there, so a long outage cannot overflow it.
    if (axis.failedReads < silentReads)
        ++axis.failedReads;
    if (axis.failedReads >= silentReads)
        last = noReading;
    return last;
}

int Joystick::rawX()
{
    return readRaw(m_x, lastRawX);
}

int Joystick::rawY()
{
    return readRaw(m_y, lastRawY);
}

float Joystick::axisValue(int32_t raw, int32_t zero, int32_t& held) const
{
    // An ADC that has never answered is no deflection, not the far end of the pad.
    if (raw == noReading)
        return 0;
    if (!calibrated)
        return float(int64_t(raw) - nominalZero) / float(nominalZero);
    // With zero 2048, a count of 2100 is held and gives 52/2048, about 0.025; 2104 then changes
    // nothing, being only 4 away.
    if (std::llabs(int64_t(raw) - zero) < deadBand)
        held = zero;
    else if (std::llabs(int64_t(raw) - held) > hysteresis)
        held = raw;
    float value = float(int64_t(held) - zero) / float(nominalZero);
    if (value < -limit)
        value = -limit;
    else if (value > limit)
        value = limit;
    return value;
}

float Joystick::valueX()
{
    if (overrideActive)
        return overrideX;
    return axisValue(rawX(), boundaries[0], heldX);
}

float Joystick::valueY()
{
    if (overrideActive)
        return overrideY;
    return axisValue(rawY(), boundaries[1], heldY);
}

float Joystick::readValue()
{
    const float value = valueY();
    return reversed ? -value : value;
}
