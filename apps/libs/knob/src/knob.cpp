#include "knob.h"

#include "Log.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float turn = 65536.0f;
// 10 % and 90 % of a turn: a filtered angle and a sample on opposite sides of zero.
constexpr float nearZero = 6553.0f;
constexpr float nearTurn = 58983.0f;
constexpr int hysteresis = 4;
// How far an angle of the dead arc must pass its middle before it folds onto the other end: far
// more than the slider magnets' share and the filter's noise, little against the arc.
constexpr int32_t foldMargin = 512;

// The slider's magnets pull the knob sensor's field by a few counts, most at either end of
// the slider's travel and not at all in its middle; the phases are those of the magnets.
float sliderCrossTalk(float raw, float sliderPosition)
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    if (sliderPosition < 0.5f)
        return 2.0f * ((0.5f - sliderPosition) * (4.0f * std::sin(twoPi * (raw - 0x6000) / turn)));
    return 2.0f * ((sliderPosition - 0.5f) * (5.0f * std::sin(twoPi * (raw - 0xB000) / turn)));
}

} // namespace

Knob::Knob()
    : SensorIFaceRangeBased(linearizationPoints)
{
}

Knob::~Knob()
{
    close();
}

void Knob::open()
{
    port = openSpiPort("/dev/spidev0.0");
    if (!port)
        RAISE_ERROR("Knob: Could not open input device.\n");
}

void Knob::close()
{
    port.reset();
}

void Knob::readAngle()
{
    uint8_t bytes[2];
    if (!port || port->read(bytes, sizeof bytes) < ssize_t(sizeof bytes)) {
        LOG_REPEATED(readFailures, Error, "Knob: the angle sensor does not answer, the knob's axis holds");
        sensorAnswers = false;
        return;
    }
    LOG_REPEATED_END(readFailures);
    sensorAnswers = true;
    const uint16_t raw = uint16_t(bytes[0] << 8 | bytes[1]);
    rawAngle = raw;

    correction = sliderCrossTalk(float(raw), sliderPosition);
    float x = float(raw) - correction;
    if (!m_started) {
        // A filter that started at zero crept for half a second to an angle within 50 counts
        // of it, and one just below zero crossed to the other end of the turn late.
        m_started = true;
        filteredAngle = x < -0.5f ? x + turn : x > turn + 0.5f ? x - turn : x;
        angle = uint16_t(uint32_t(filteredAngle + 0.5f));
        return;
    }
    float f = filteredAngle;
    if (x < nearZero && f > nearTurn)
        x += turn;
    if (x > nearTurn && f < nearZero)
        x -= turn;

    // Steps of 50 counts and more are taken at once; small changes are smoothed.
    float weight = std::fabs(x - f) / 50.0f;
    if (weight < 0.02f)
        weight = 0.02f;
    else if (weight > 1.0f)
        weight = 1.0f;
    f = weight * x + (1.0f - weight) * f;
    if (f < -0.5f)
        f += turn;
    else if (f > turn + 0.5f)
        f -= turn;
    filteredAngle = f;

    const float rounded = f + 0.5f;
    int32_t delta = int32_t(rounded) - int32_t(angle);
    if (delta < -32768)
        delta += 65536;
    else if (delta > 32768)
        delta -= 65536;
    if (std::abs(delta) >= hysteresis)
        angle = uint16_t(uint32_t(rounded));
}

float Knob::position()
{
    readAngle();
    const float a = float(angle);
    if (!calibrated)
        return a / float(rawRange);
    return clamp(calibratedPosition(a));
}

float Knob::foldedAngle(float a)
{
    const int32_t b0 = boundaries[0];
    const int32_t b1 = boundaries[1];
    // Angles on the dead arc outside the travel go to the nearer end, the angle unwrapped past
    // the upper end to measure it against the arc's middle.
    int32_t middle = 0;
    float unwrapped = a;
    bool toUpper = false;
    if (b0 < b1 && (a < float(b0) || a > float(b1))) {
        middle = b1 + (b0 + 65535 - b1) / 2;
        if (a < float(b0)) {
            unwrapped = a + turn;
            toUpper = middle >= 65536 && a <= float(middle - 65536);
        } else {
            toUpper = middle >= 65536 || a < float(middle);
        }
    } else if (b0 > b1 && a > float(b1) && a < float(b0)) {
        middle = b1 + ((b0 - b1) >> 1);
        toUpper = a < float(middle);
    } else {
        m_fold = Fold::None;
        return a;
    }
    // Near the middle the knob keeps the end it was at: a few counts of the slider's pull or of
    // noise there would send the axis from end to end.
    if (m_fold == Fold::None || std::fabs(unwrapped - float(middle)) >= float(foldMargin))
        m_fold = toUpper ? Fold::Upper : Fold::Lower;
    return float(m_fold == Fold::Upper ? b1 : b0);
}

float Knob::calibratedPosition(float a)
{
    const int32_t b0 = boundaries[0];
    a = foldedAngle(a);

    float d = a - float(b0);
    if (d < 0)
        d += turn;

    const size_t n = linearization.size();
    auto offset = [this](size_t k) {
        int32_t h = linearization[k] - linearization[0];
        return float(h < 0 ? h + 65536 : h);
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        const float lo = offset(i);
        const float hi = offset(i + 1);
        if (lo <= d && d < hi)
            return ((d - lo) / (hi - lo) + float(i)) / float(n - 1);
    }
    return 1.0f;
}

float Knob::readValue()
{
    const float value = overrideActive ? overrideValue : position();
    return reversed ? 1.0f - value : value;
}
