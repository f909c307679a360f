#pragma once

// Float to integer conversions as the calculations need them. A plain cast is undefined once
// the value lies beyond the integer's range or is NaN, and shared variables or table files can
// hold such values; here the range's nearest end is taken instead and NaN gives 0. Inside the
// range the results are those of the cast.

#include <cmath>
#include <concepts>
#include <limits>

namespace Calculations {

// Toward zero, like a cast.
template <std::integral Int>
Int truncateTo(float x)
{
    if (std::isnan(x))
        return 0;
    // Both limits are powers of two (or zero), so they convert to float exactly.
    constexpr float low = float(std::numeric_limits<Int>::min());
    constexpr float beyondHigh = float(std::numeric_limits<Int>::max()) + 1.0f;
    if (x <= low)
        return std::numeric_limits<Int>::min();
    if (x >= beyondHigh)
        return std::numeric_limits<Int>::max();
    return Int(x);
}

// To the nearest integer, halves away from zero.
template <std::integral Int>
Int roundTo(float x)
{
    return truncateTo<Int>(std::round(x));
}

} // namespace Calculations
