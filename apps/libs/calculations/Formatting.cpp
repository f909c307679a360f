/*
 * Turns distances and iris values into display texts. formatDistance splits a number into a large
 * and a small part, with twoDecimals and trimTrailingZeros supplying the shortened decimals.
 * formatIrisValue rounds to the nearest fraction of a stop in integer arithmetic; the overload
 * that returns a string hands everything on to the one that fills out.
 */
#include "Formatting.h"

#include "UnitConversions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Calculations {

namespace {

// Indexed by the whole thousands of an iris value, so 0 is "0.7" and 1000 is "1"; the limit of 11
// in formatIrisValue must follow the number of entries.
constexpr const char* stopNames[12] = { "0.7", "1", "1.4", "2", "2.8", "4", "5.6", "8", "11", "16", "22", "32" };
constexpr const char* closedText = "CL";

// Strings, not characters, because a glyph takes several bytes in UTF-8.
struct DigitGlyphs {
    const char* digits[10];
    const char* minus;
};
constexpr DigitGlyphs superscript { { "⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹" }, "⁻" };
constexpr DigitGlyphs subscript { { "₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉" }, "₋" };

// Every decimal digit of the number as a glyph, most significant first.
std::string glyphText(int64_t number, const DigitGlyphs& glyphs)
{
    std::string text;
    for (char c : std::to_string(number))
        text += c == '-' ? glyphs.minus : glyphs.digits[c - '0'];
    return text;
}

// "%.2f" without trailing zeros and point.
std::string twoDecimals(float x)
{
    // The largest float needs 39 digits before the point, so sign, decimals and terminator still
    // fit.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.2f", double(x));
    trimTrailingZeros(text, length);
    return text;
}

} // namespace

DistanceText formatDistance(int unit, float metres)
{
    if (std::isinf(metres) && metres > 0.0f)
        return { "", "∞" };

    if (unit == 1) {
        // One metre is 39.37 inches, which gives main "3" and suffix "3.37".
        const float inches = metres / 0.0254f;
        const int feet = inchToFeetInch(inches).feet;
        const float rest = inches - float(feet) * 12.0f;
        // A foot count above the actual length leaves a negative rest; it is dropped and the feet
        // stand alone.
        if (rest < 0.0f)
            return feet != 0 ? DistanceText { "", std::to_string(feet) } : DistanceText { "\"", "0" };
        if (feet != 0)
            return { rest > 0.01f ? twoDecimals(rest) : "", std::to_string(feet) };
        return { "\"", twoDecimals(rest) };
    }

    const std::string text = twoDecimals(metres);
    const size_t point = text.find('.');
    // "2.00" arrives here as "2", without a point, and gets an empty suffix; "2.50" splits into
    // "2" and ".5".
    if (point == std::string::npos)
        return { "", text };
    return { text.substr(point), text.substr(0, point) };
}

void trimTrailingZeros(char* text, int length)
{
    if (length <= 0)
        return;
    size_t end = strnlen(text, size_t(length));
    if (!std::memchr(text, '.', end))
        return;
    while (end > 0 && text[end - 1] == '0')
        text[--end] = '\0';
    if (end > 0 && text[end - 1] == '.')
        text[--end] = '\0';
}

void formatIrisValue(std::string& out, int value, int denominator, bool useSymbols, const char** stopText,
                     int* remainder)
{
    // stopText becomes "CL" for all negative values, even where out stays empty.
    if (value < 0) {
        out = value == -2 ? closedText : value == -3 ? "→CL" : "";
        if (stopText)
            *stopText = closedText;
        return;
    }

    // Integer divisions toward zero; int64 so that no step of it overflows.
    const int64_t step = denominator != 0 ? 1000 / denominator : 0;
    // 2333 with 3 has a step of 333: (2333 + 166) / 333 = 7 steps, which is stop 2 and numerator
    // 1. Rounding can carry into the next stop: 2900 gives 9 steps, "2 0/3".
    const int64_t halfUp = int64_t(value) + step / 2;
    const int64_t steps = step != 0 ? halfUp / step : 0;
    const int64_t stop = denominator != 0 ? steps / denominator : 0;
    // As for negative values, remainder isn't written on this path, so a caller that reads it must
    // set it beforehand.
    if (stop < 0 || stop > 11) {
        out = closedText;
        if (stopText)
            *stopText = closedText;
        return;
    }

    const int64_t numerator = steps - int64_t(denominator) * stop;
    if (stopText)
        *stopText = stopNames[stop];
    if (remainder)
        *remainder = int(numerator);

    out = stopNames[stop];
    out += ' ';
    if (useSymbols) {
        out += glyphText(numerator, superscript);
        out += '/';
        if (denominator != 0)
            out += glyphText(denominator, subscript);
    } else {
        out += std::to_string(numerator);
        out += '/';
        out += std::to_string(denominator);
    }
}

std::string formatIrisValue(int value, int denominator, bool useSymbols, const char** stopText, int* remainder)
{
    std::string out;
    formatIrisValue(out, value, denominator, useSymbols, stopText, remainder);
    return out;
}

} // namespace Calculations
