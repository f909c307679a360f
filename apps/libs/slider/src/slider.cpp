/*
 * Estimates the magnet's position from three chips and normalises it over the calibrated travel.
 * open readies the chips; getPosition then measures anew on each call unless an override is
 * active, and readValue applies the reversal last. rawPosition keeps the latest estimate, and
 * heldPosition follows it only beyond the hysteresis.
 */
#include "slider.h"

#include "Log.h"

#include <cmath>

namespace {

// Chip k sits on the device with this digit: /dev/spidev2.<digit>.
constexpr char chipDigits[Slider::chipCount] = { '1', '0', '2' };

constexpr float hysteresisMicrometres = 50.0f;

} // namespace

Slider::~Slider()
{
    close();
}

void Slider::open()
{
    LOG(LogLight, "Slider open");
    for (int k = 0; k < chipCount; ++k) {
        devicePath = "/dev/spidev2.0";
        devicePath.back() = chipDigits[k];
        LOG(DebugLight, "Init chip %i(%s)", k, devicePath.c_str());
        chips[k].open(devicePath);
        chips[k].init(10000000, 0, 0, true);
        angles[k].scale = 0.09642857f;
        angles[k].minAngle = -90;
        angles[k].maxAngle = 90;
    }
}

void Slider::close()
{
    for (Mlx90393& chip : chips)
        chip.close();
}

void Slider::measure()
{
    float weights = 0;
    float sum = 0;
    for (int k = 0; k < chipCount; ++k) {
        Mlx90393& chip = chips[k];
        chip.readMeasurement();
        angles[k].update(-chip.fieldX(), chip.fieldZ());
        weights += angles[k].weight;
        // Each chip contributes its centre plus the magnet's offset in millimetres; chip 0 is
        // centred at 33.75 and chip 2 at 6.75.
        sum += (chipCentre(k) + angles[k].offset) * angles[k].weight;
    }
    // No chip sees the magnet within its range: the position holds.
    const float position = weights > 0.01f ? sum / weights * 1000.0f : rawPosition;
    rawPosition = position;
    // From 1000 a move to 1040 is ignored, while one to 1051 is taken whole.
    if (std::fabs(position - heldPosition) > hysteresisMicrometres)
        heldPosition = position;
}

float Slider::getPosition()
{
    if (overrideActive)
        return overrideValue;
    measure();
    if (!calibrated)
        return heldPosition / float(rawRange);
    const float b0 = float(boundaries[0]);
    const float b1 = float(boundaries[1]);
    float x = heldPosition;
    if (b0 > x)
        x = b0;
    else if (x > b1)
        x = b1;
    // Boundaries that coincide leave no travel to divide by.
    if (rawRange == 0)
        return 0;
    // Measured from the upper boundary: with ends 1000 and 41000, position 11000 gives 30000 /
    // 40000 = 0.75.
    return clamp(std::fabs(x - b1) / float(rawRange));
}

float Slider::readValue()
{
    const float value = getPosition();
    lastPosition = value;
    return reversed ? 1.0f - value : value;
}
