/*
 * Converts between the system's units and the camera link's 16-bit codes with stateless functions.
 * The iris functions work by logarithm or by linear interpolation in a table of f-stops. The
 * 16-bit formats pair a scale in the top bits with a count below it, and the encoders look for a
 * scale at which the count fits. Exponent decoding and distance rounding share the power-of-ten
 * helper, which keeps decimal scaling as exact as a float allows.
 */
#include "UnitConversions.h"

#include "FloatToInt.h"

#include <algorithm>
#include <cmath>

namespace Calculations {

namespace {

constexpr float fStops[12] = { 0.7f, 1.0f, 1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f, 32.0f };

// Powers of ten that a float holds exactly. Negative powers divide by these rather than
// multiply by a rounded 0.1f, 0.01f ...
constexpr float exactPowersOfTen[] = { 1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f };
constexpr int exactPowerCount = int(sizeof exactPowersOfTen / sizeof exactPowersOfTen[0]);

// Exponents from -10 to 10 use the exact table; beyond it the power is computed in double and only
// the result is cut to float.
float timesPowerOfTen(float x, int exponent)
{
    if (exponent >= 0) {
        return exponent < exactPowerCount ? x * exactPowersOfTen[exponent]
                                          : float(double(x) * std::pow(10.0, exponent));
    }
    return -exponent < exactPowerCount ? x / exactPowersOfTen[-exponent]
                                       : float(double(x) * std::pow(10.0, exponent));
}

// floor(log10(x)) for x > 0, by comparison with exact powers, so that no rounding of a
// logarithm can put a value into the neighbouring decade.
int decadeOf(float x)
{
    // x must be positive and finite, since 0 or infinity would never leave these loops. 1234 gives
    // 3, and 0.05 gives -2.
    int decade = 0;
    double value = x;
    while (value >= 10.0) {
        value /= 10.0;
        ++decade;
    }
    while (value < 1.0) {
        value *= 10.0;
        --decade;
    }
    return decade;
}

} // namespace

float irisValueToTStop(int value)
{
    if (value < 0)
        return 0.0f;
    // int64: the offset must not overflow at the top of the int range.
    const float stops = float(int64_t(value) + 50) / 1000.0f;
    // The offset of 50 makes 2950 come out as exactly T2: stops is 3.0, and 2^((3 - 1) / 2) = 2.
    return std::exp2((stops - 1.0f) * 0.5f);
}

float tStopToIrisValue(float tNumber)
{
    return 1000.0f + (2.0f * std::log2(tNumber)) * 1000.0f;
}

float fNumberToStopIndex(float fNumber)
{
    // Starting at 1 lets values below 0.7 use the first segment. For 1.2 the segment is 1.0 to
    // 1.4, halfway along, so the result is 1500.
    for (int i = 1; i < 12; ++i) {
        if (fNumber <= fStops[i])
            return ((fNumber - fStops[i - 1]) / (fStops[i] - fStops[i - 1]) + float(i - 1)) * 1000.0f;
    }
    return 12000.0f;
}

float stopIndexToFNumber(float stopIndex)
{
    const float stops = stopIndex / 1000.0f;
    // Written as a negation so that NaN also ends here, before the conversion to unsigned. What
    // passes has an index of at most 10, which keeps fStops[i + 1] inside the table.
    if (!(stops < 11.0f))
        return fStops[11];
    const unsigned i = stops > 0.0f ? unsigned(stops) : 0u;
    return fStops[i] + (fStops[i + 1] - fStops[i]) * (stops - float(i));
}

uint16_t irisCodeToValue(unsigned code)
{
    if (code < 0x6000)
        return 0xFFFD;
    // 0xEFFF lies 4096 codes below 0xFFFF: 4096 * 1000 >> 12 is 1000, giving iris value 2000.
    return uint16_t(((65535000u - code * 1000u) >> 12) + 1000u);
}

float decodeExponent16(int code)
{
    const unsigned bits = unsigned(code) & 0xFFFF;
    if (bits == 0xFFFF)
        return 600000.0f;
    // Sign-extends the four exponent bits: 0xD becomes -3, so 0xD3E8 is 1000 / 1000 = 1.0.
    const int exponent = int(bits >> 12) - (bits & 0x8000 ? 16 : 0);
    return timesPowerOfTen(float(bits & 0xFFF), exponent);
}

uint16_t encodeExponent16(int thousandths, bool fromInchThousandths)
{
    int64_t x = thousandths;
    // An inch is 127 / 5000 of a metre; adding 2500 rounds to the nearest thousandth, so 1000 (one
    // inch) becomes 25.
    if (fromInchThousandths)
        x = (x * 127 + 2500) / 5000;
    // The cap keeps the exponent at 3 or less, within the positive half of its four bits.
    int64_t b = std::min<int64_t>(x, 1000000000);
    if (x < 4096)
        return uint16_t(0xD000 | (b & 0xFFF));
    int exponent = -3;
    for (;;) {
        const int64_t mantissa = b / 10;
        ++exponent;
        // Below 40960 the mantissa is at most 4095 and fits 12 bits. 5000 stops at once with
        // mantissa 500 and exponent -2, coded 0xE1F4.
        if (b < 40960)
            return uint16_t((exponent << 12 & 0xF000) | (mantissa & 0xFFF));
        b = mantissa;
    }
}

float decodeDecade16(int code)
{
    static constexpr float units[4] = { 1e4f, 1e3f, 1e2f, 1e1f };
    const unsigned bits = unsigned(code) & 0xFFFF;
    if (bits == 0xFFFF)
        return 600000.0f;
    return float(bits & 0x3FFF) / units[bits >> 14];
}

uint16_t encodeDecade16(float value)
{
    struct Decade {
        float half;  // half a unit, added to round
        float limit; // 16384 units
        float count; // units per 1
        unsigned tag;
    };
    static constexpr Decade decades[4] = { { 0.00005f, 1.6384f, 10000.0f, 0x0000 },
                                           { 0.0005f, 16.384f, 1000.0f, 0x4000 },
                                           { 0.005f, 163.84f, 100.0f, 0x8000 },
                                           { 0.05f, 1638.4f, 10.0f, 0xC000 } };
    if (value < 0.0f)
        return 0xFFFF;
    for (const Decade& decade : decades) {
        // The limit is tested after rounding: 1.63838 would round to 16384 units, one more than 14
        // bits hold, so it moves to the next unit. 2.5 becomes 2500 units of 0.001, coded 0x49C4.
        const float rounded = value + decade.half;
        if (rounded < decade.limit)
            return uint16_t(unsigned(rounded * decade.count) + decade.tag);
    }
    // NaN also arrives here, as it fails every comparison above.
    return 0xFFFF;
}

float roundDistance(int unit, int scale, int digits, float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    if (std::isinf(x))
        return x;

    if (unit == 1) {
        const float inches = x / 25.4f;
        if (inches >= 60000.0f)
            return std::trunc((inches + 180.0f) / 360.0f) * 360.0f;
        // Half a step is added before cutting, so the step must be a float: with 1 / 2 in
        // integers every value below 60 inches would be cut down instead of rounded.
        const float step = inches >= 180.0f ? 12.0f : inches >= 120.0f ? 6.0f : inches >= 60.0f ? 3.0f : 1.0f;
        // 1600 mm is about 62.99 inches, so the step is 3 and the result 63.
        return step * std::trunc((inches + step / 2.0f) / step);
    }

    const float scaled = float(scale) * x;
    if (!(scaled > 0.0f))
        return 0.0f;
    // The product can overflow although x is finite; x is then returned unrounded, because
    // decadeOf would not end on infinity.
    if (std::isinf(scaled))
        return x;
    const int decade = decadeOf(scaled);
    // With scale 1 and digits 2, 1234 is in decade 3: it is scaled to 123.4, cut to 123 after
    // adding a half, and scaled back to 1230.
    return timesPowerOfTen(std::trunc(0.5f + timesPowerOfTen(x, digits - decade)), decade - digits);
}

float feetInchToMeter(int feet, float inches)
{
    return (float(feet) * 12.0f + inches) * 0.0254f;
}

FeetInch inchToFeetInch(float inches)
{
    // For 11.99 inches the slack lifts 0.9992 to 1.0002, giving one foot; the rest is then -0.01,
    // which the max below turns into 0.
    const int feet = truncateTo<int>(inches / 12.0f + 0.001f);
    const float rest = inches - float(feet) * 12.0f;
    return { std::max(rest, 0.0f), feet };
}

FeetInch meterToFeetInch(float metres)
{
    return inchToFeetInch(metres / 0.0254f);
}

} // namespace Calculations
