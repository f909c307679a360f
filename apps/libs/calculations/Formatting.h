#pragma once

// Distances and iris values as texts for the screen, the web pages and the display add-on.

#include <string>

namespace Calculations {

// A distance in two parts for two font sizes: main is the large part (whole metres, whole
// feet, or the inches below one foot), suffix the rest (".25", the inches, or the inch mark).
struct DistanceText {
    std::string suffix;
    std::string main;
};

// Unit 1 is feet and inches, any other unit metres; +infinity is "∞".
DistanceText formatDistance(int unit, float metres);

// Cuts the trailing zeros of a number's decimals and then a trailing point ("2.50" -> "2.5",
// "2.00" -> "2"). Looks at no more than length characters; a text without a point is left as
// it is, since its zeros are not decimals.
void trimTrailingZeros(char* text, int length);

// An iris value as a whole stop and a fraction in steps of 1/denominator: 2333 with 3 gives
// "1.4 1/3", with symbols in superscript and subscript digits ("1.4 ¹/₃"). From 12 stops up
// the text is "CL"; -2 gives "CL", -3 "→CL", other negative values an empty text. stopText,
// when given, receives the whole stop's name ("1.4", "CL"); remainder, when given, the
// numerator (not touched for negative values).
void formatIrisValue(std::string& out, int value, int denominator, bool useSymbols, const char** stopText,
                     int* remainder);
std::string formatIrisValue(int value, int denominator, bool useSymbols, const char** stopText = nullptr,
                            int* remainder = nullptr);

} // namespace Calculations
