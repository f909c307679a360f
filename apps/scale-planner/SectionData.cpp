/*
 * Walks a ring section from its near end to its far end and finds where marks at round distances
 * fall. init fixes the section's geometry and a first fine step, adjustStep widens the step until
 * marks are far enough apart, advance moves one mark on, and classify tells how round the current
 * distance is. Values are inverse distances, so moving away makes them smaller and halving a step
 * doubles the increment.
 */
#include "SectionData.h"

#include "Log.h"
#include "UnitConversions.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr float feetPerMetre = 3.28084f;
constexpr float metresPerInch = 0.0254f;

float inUnit(float metres, bool feet)
{
    return feet ? metres * feetPerMetre : metres;
}

} // namespace

float niceStep(float x, bool feet)
{
    const float n = inUnit(1.0f / x, feet);
    // An x of 0 gives an infinite increment, which has no decade, so it is handed back unchanged,
    // as is a negative one.
    if (!(n > 0.0f) || !std::isfinite(n))
        return x;
    int p = int(std::log10(n));
    // The cast truncates towards zero, which is one decade too high below 1. For 0.03 the
    // logarithm -1.52 becomes -1 and then -2, so the decade is 0.01.
    if (n < 1.0f)
        p -= 1;
    const float decade = std::pow(10.0f, float(p));
    const float c = std::round(n / decade);
    // A leading 2 goes up to 5, not down to 1. adjustStep depends on this: doubling 0.1 gives 0.2,
    // which becomes 0.5, then 1, then 5; rounding down would return to 0.1 and its loop would not
    // end.
    const float nice = decade * (c > 5.0f ? 10.0f : c < 2.0f ? 1.0f : 5.0f);
    LOG(DebugMost, "      NICE: %3.3f -> %3.3f", double(n), double(nice));
    return 1.0f / (feet ? nice / feetPerMetre : nice);
}

float roundSectionValue(float value, float step, bool feet)
{
    float d = 1.0f / value;
    if (step != 0.0f)
        d += 1.0f / step;
    // In feet mode the distance goes in as millimetres and comes back as whole inches, hence the
    // two different conversions around the call.
    const float r = Calculations::roundDistance(feet ? 1 : 0, 1, 1, feet ? d * 1000.0f : d);
    return feet ? 1.0f / (r * metresPerInch) : 1.0f / r;
}

void SectionData::init(bool linear, float positionA, float positionB, float valueA, float valueB, bool inFeet)
{
    // Each position moves with its value, so the walk always starts at the near end, even if that
    // lies at the higher knob position.
    if (valueA < valueB) {
        std::swap(positionA, positionB);
        std::swap(valueA, valueB);
    }
    lin = linear;
    feet = inFeet;
    startPos = pos = prevPos = positionA;
    endPos = positionB;
    startValue = value = prevValue = valueA;
    endValue = valueB;
    // A linear section is linear in distance, the other kind in inverse distance. The ends must
    // differ in position and in value, because this divides by the first difference and positionOf
    // divides by the slope.
    slope = lin ? (1.0f / endValue - 1.0f / startValue) / (endPos - startPos)
                : (endValue - startValue) / (endPos - startPos);
    // One hundredth of the start distance, made round: a start at 0.5 m gives 5 mm.
    step = niceStep(startValue * 100.0f, feet);
    classify();
}

float SectionData::positionOf(float v) const
{
    // On a section from 1 m at 0 to 2 m at 1, the distance 1.5 m lies at 0.5 if linear and at
    // about 0.667 otherwise.
    return lin ? startPos + (1.0f / v - 1.0f / startValue) / slope : startPos + (v - startValue) / slope;
}

// The roundness flags are not updated here; they describe the value at the last call of classify.
void SectionData::advance()
{
    prevPos = pos;
    prevValue = value;
    value = roundSectionValue(value, step, feet);
    const float from = inUnit(1.0f / prevValue, feet);
    const float add = inUnit(1.0f / step, feet);
    LOG(DebugMost, "    ROUND: %7.3f + %7.3f = %7.3f -> %7.3f", double(from), double(add), double(from + add),
        double(inUnit(1.0f / value, feet)));
    pos = positionOf(value);
}

bool SectionData::adjustStep(float minDist, float maxStep)
{
    const float keptPos = pos;
    const float keptValue = value;
    const float keptPrevPos = prevPos;
    const float keptPrevValue = prevValue;
    const float oldStep = step;
    advance();
    while (std::fabs(pos - prevPos) < minDist) {
        step = niceStep(step * 0.5f, feet);
        // Each wider step is tried from the same mark, so the gap measured is that of a single
        // step.
        pos = keptPos;
        value = keptValue;
        prevPos = keptPrevPos;
        prevValue = keptPrevValue;
        advance();
        LOG(DebugMost, "        ADD: %7.3f -> %7.3f (continue if dp %7.3f < %7.3f and add %7.3f < %7.3f)",
            double(prevPos), double(pos), double(std::fabs(pos - prevPos)), double(minDist), double(1.0f / step),
            double(1.0f / maxStep));
        // Tested only after a widening, so the step the walker came in with is not held to this
        // limit.
        if (step < maxStep)
            return false;
    }
    // Rounding may have moved the mark, so the step becomes the increment really travelled.
    step = 1.0f / (1.0f / value - 1.0f / prevValue);
    pos = keptPos;
    // True when the current distance is shorter than one increment. The walk then restarts from 1
    // mm, so the next mark falls near one full increment: from 0.3 m with 0.5 m steps, 0.501 m is
    // rounded.
    if (keptValue > step) {
        value = 1000.0f;
        advance();
    } else {
        value = keptValue;
    }
    prevPos = keptPrevPos;
    prevValue = keptPrevValue;
    LOG(DebugMost, "      DONE: %7.3f -> %7.3f", double(1.0f / oldStep), double(1.0f / step));
    return true;
}

void SectionData::classify()
{
    veryRound = five = fifty = oneDigit = 0;
    const float x = inUnit(1.0f / value, feet);
    // Infinity and nonsense have no digits.
    if (!(x > 0.0f) || !std::isfinite(x))
        return;
    // The decade below x: truncating the logarithm of an exact power of ten below 1 (0.1 m)
    // would count one digit too many and miss its roundness. A value that rounds up to the
    // next decade (0.9996) counts as that decade's 1.
    const int e = int(std::floor(std::log10(x)));
    // Scales the distance to three digits: 2.5 gives 250 and sets only fifty, 0.3 gives 300 and
    // also sets oneDigit, and 5 gives 500 and sets all four flags.
    long a = std::lround(double(x) * std::pow(10.0, double(2 - e)));
    if (a == 1000)
        a = 100;
    veryRound = (a == 100 || a == 500);
    five = (a == 500);
    oneDigit = (a % 100 == 0);
    fifty = (a % 50 == 0);
}

void SectionData::copyWithValue(const SectionData& source, float v)
{
    *this = source;
    value = v;
    // Afterwards prevPos is where the source's previous value lies, while prevValue is v and the
    // current mark is one step beyond v. The flags are still the source's.
    pos = positionOf(source.prevValue);
    advance();
}

float SectionData::position(int which) const
{
    switch (which) {
    case 0:
        return startPos;
    case 1:
        return pos;
    case 2:
        return endPos;
    default:
        return 0.0f;
    }
}

float SectionData::valueAt(int which) const
{
    switch (which) {
    case 0:
        return startValue;
    case 1:
        return value;
    case 2:
        return endValue;
    default:
        return 0.0f;
    }
}

std::string formatSectionPoint(const SectionData& data, int which)
{
    const bool known = which >= 0 && which <= 2;
    const float position = data.position(which);
    const float metres = known ? 1.0f / data.valueAt(which) : std::numeric_limits<float>::infinity();
    char text[64];
    if (data.feet) {
        const float feet = metres * feetPerMetre;
        int inches = 0;
        // Infinity has no fractional part to convert, so its inches stay 0.
        if (std::isfinite(feet)) {
            inches = int(std::lround((feet - std::floor(feet)) * 12.0f));
            // The feet are not carried over, so 2.98 ft, which rounds to 12 inches, shows 11.
            if (inches > 11)
                inches = 11;
        }
        std::snprintf(text, sizeof text, "@%.3f: %6.2f(%2i\")", double(position), double(feet), inches);
    } else {
        std::snprintf(text, sizeof text, "@%.3f: %6.2f", double(position), double(metres));
    }
    return text;
}
