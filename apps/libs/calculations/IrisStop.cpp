/*
 * Decodes stop codes into T-numbers. irisCodeToTNumber splits the code into an IrisStop, has
 * irisStopNormalise fill in the missing half and leaves the result to irisStopToTNumber, which
 * uses only index and fraction.
 */
#include "IrisStop.h"

#include "FloatToInt.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t lastTableIndex = sizeof irisFullStops / sizeof irisFullStops[0] - 1;
constexpr uint8_t highestStop = 12;

// Codes from 0xE000 up carry 14 or 15 full stops; they read the end mark, not past the table.
float tableValue(unsigned index)
{
    return irisFullStops[std::min<unsigned>(index, lastTableIndex)];
}

} // namespace

void irisStopNormalise(IrisStop& stop)
{
    if (stop.index == 0 && stop.tNumber != 0.0f) {
        uint8_t index = 0;
        for (uint8_t i = 1; i <= lastTableIndex; ++i) {
            // The table ascends, so the last entry not above the T-number wins.
            if (irisFullStops[i] <= stop.tNumber)
                index = i;
        }
        stop.index = index;
        stop.fraction = float(stop.tenths) * 0.1f;
    } else if (stop.index != 0 && stop.tNumber == 0.0f) {
        const int tenths = Calculations::roundTo<int>(stop.fraction * 10.0f);
        // A fraction of 0.96 rounds to 10 tenths, which carries to the next full stop with 0
        // tenths.
        if (tenths == 10) {
            stop.tenths = 0;
            stop.tNumber = tableValue(stop.index + 1u);
        } else {
            stop.tenths = uint8_t(std::clamp(tenths, 0, 255));
            stop.tNumber = tableValue(stop.index);
        }
    }
}

float irisStopToTNumber(IrisStop& stop)
{
    stop.index = std::min(stop.index, highestStop);
    // Two stops double the T-number: index 4 with fraction 0.5 gives 2^2.25, about 4.76.
    return std::exp2((float(stop.index) + stop.fraction) / 2.0f);
}

float irisCodeToTNumber(uint16_t code)
{
    IrisStop stop {};
    stop.index = uint8_t(code >> 12);
    stop.fraction = float(code & 0xFFF) / 4096.0f;
    irisStopNormalise(stop);
    return irisStopToTNumber(stop);
}
