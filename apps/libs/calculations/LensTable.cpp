#include "LensTable.h"

#include "FloatToInt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Calculations {

namespace {

constexpr int32_t usedForInterpolation = 4;
constexpr int maxEntries = int(sizeof(gen::LensTable::LensTableValueList) / sizeof(gen::ScaleValues));

// The size as far as the list goes: a table written by another program or read from a file
// may claim more entries than the record holds.
int entryCount(const gen::LensTable& table)
{
    return std::clamp(int(table.LensTableValueListSize), 0, maxEntries);
}

struct Bracket {
    int first { 0 };
    int second { 0 };
    int usedSeen { 0 }; // used entries walked, up to and including second
};

// The pair of used entries to interpolate between. key(entry) is the entry's signed distance
// from the value looked for: the walk stops where the sign changes, or after the first two
// entries when the value lies before the first one, on the side away from the second. A walk
// without a stop ends on the last two used entries.
template <typename Key>
Bracket findBracket(const gen::LensTable& table, Key key)
{
    Bracket bracket;
    float previous = 0.0f;
    const int count = entryCount(table);
    for (int j = 0; j < count; ++j) {
        const gen::ScaleValues& entry = table.LensTableValueList[j];
        if (!(entry.TableEntryFlags & usedForInterpolation))
            continue;
        const float k = key(entry);
        bracket.first = bracket.second;
        bracket.second = j;
        if (++bracket.usedSeen == 1) {
            previous = k;
            continue;
        }
        // A key of 0 counts as non-negative.
        if ((k < 0.0f) != (previous < 0.0f))
            break;
        if (bracket.usedSeen == 2 && std::fabs(k) > std::fabs(previous))
            break;
        previous = k;
    }
    return bracket;
}

} // namespace

float getLinearValue(const gen::LensTable& table, int encoderValue)
{
    const Bracket bracket = findBracket(table, [encoderValue](const gen::ScaleValues& entry) {
        return float(int64_t(entry.EncoderValue) - encoderValue);
    });
    const gen::ScaleValues& first = table.LensTableValueList[bracket.first];
    const gen::ScaleValues& second = table.LensTableValueList[bracket.second];
    if (bracket.usedSeen == 0)
        return 0.0f;
    if (bracket.usedSeen == 1)
        return second.InterpolEngravedVal;
    const int64_t span = int64_t(second.EncoderValue) - first.EncoderValue;
    if (span == 0)
        return first.InterpolEngravedVal;
    return first.InterpolEngravedVal + (second.InterpolEngravedVal - first.InterpolEngravedVal) / float(span) *
                                           float(int64_t(encoderValue) - first.EncoderValue);
}

int getAbsValue(const gen::LensTable& table, float value, bool scaleThousandth)
{
    const float v = scaleThousandth ? value * 0.001f : value;
    const Bracket bracket
        = findBracket(table, [v](const gen::ScaleValues& entry) { return entry.InterpolEngravedVal - v; });
    const gen::ScaleValues& first = table.LensTableValueList[bracket.first];
    const gen::ScaleValues& second = table.LensTableValueList[bracket.second];
    if (bracket.usedSeen == 0)
        return 0;
    if (bracket.usedSeen == 1)
        return second.EncoderValue;
    const float span = second.InterpolEngravedVal - first.InterpolEngravedVal;
    if (span == 0.0f)
        return first.EncoderValue;
    // Rounded, not cut: at a table point the quotient can come out a hair below the entry's
    // encoder value, and cutting would then miss the point by one count.
    return roundTo<int>(float(first.EncoderValue) +
                        float(int64_t(second.EncoderValue) - first.EncoderValue) / span * (v - first.InterpolEngravedVal));
}

float normalize(const gen::LensTable& table, int encoderValue)
{
    const int64_t range = int64_t(table.LensTableUpperBound) - table.LensTableLowerBound;
    if (range == 0)
        return 0.0f;
    const float x = float(int64_t(encoderValue) - table.LensTableLowerBound) / float(range);
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

float getNormalizedPosition(const gen::LensTable& table, int encoderValue)
{
    return table.TableActive ? normalize(table, encoderValue) : 0.0f;
}

float getNormalizedFromValue(const gen::LensTable& table, bool scaleThousandth, float value)
{
    const int encoderValue = getAbsValue(table, value, scaleThousandth);
    return table.TableActive ? normalize(table, encoderValue) : 0.0f;
}

int tableDivider(const gen::Motor& motor, const gen::LensTable& table)
{
    const int64_t motorRange = int64_t(motor.BndUpper) - motor.BndLower;
    const int64_t tableRange = std::llabs(int64_t(table.LensTableUpperBound) - table.LensTableLowerBound);
    if (motorRange <= 0 || tableRange <= 0)
        return 1;
    for (int64_t divider = 1; divider <= 64; divider *= 2) {
        if (std::llabs(motorRange - tableRange * divider) * 8 <= tableRange * divider)
            return int(divider);
    }
    return 1;
}

} // namespace Calculations
