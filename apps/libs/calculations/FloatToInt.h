#pragma once

// Float to integer conversions as the calculations need them. A plain cast is undefined once
// the value lies beyond the integer's range or is NaN, and shared variables or table files can
// hold such values; here the range's nearest end is taken instead and NaN gives 0. Inside the
// range the results are those of the cast.

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace Calculations {

// Toward zero, like a cast. The argument is a float unless Float names another type, so a
// double argument is narrowed first as before; truncateTo<Int, double> keeps its precision.
template <std::integral Int, std::floating_point Float = float>
Int truncateTo(std::type_identity_t<Float> x)
{
    if (std::isnan(x))
        return 0;
    // Both limits are powers of two (or zero), so they convert exactly.
    constexpr Float low = Float(std::numeric_limits<Int>::min());
    constexpr Float beyondHigh = Float(std::numeric_limits<Int>::max()) + Float(1);
    if (x <= low)
        return std::numeric_limits<Int>::min();
    if (x >= beyondHigh)
        return std::numeric_limits<Int>::max();
    return Int(x);
}

// To the nearest integer, halves away from zero.
template <std::integral Int, std::floating_point Float = float>
Int roundTo(std::type_identity_t<Float> x)
{
    return truncateTo<Int, Float>(std::round(x));
}

} // namespace Calculations
