#pragma once

// The units of the system and the camera link's compact value formats.
//
// Iris value: an int in thousandths of a stop, 1000 = T1.0 and 1000 per stop (2000 = T1.4,
// 3000 = T2). A T-number T is the iris value 1000 + 2000 * log2(T). On the f-stop table
// 0.7, 1, 1.4 ... 32 the same scale is the stop index times 1000.
//
// All of it is single precision, the same on the device and on the host.

#include <cstdint>

namespace Calculations {

// 2^(((v + 50) / 1000 - 1) / 2): the T-number a twentieth of a stop above v; 0 when v < 0.
float irisValueToTStop(int value);
float tStopToIrisValue(float tNumber);

// Position of an f-number on the f-stop table, times 1000; above 32 it is 12000, below 1 it
// extrapolates from 0.7 and 1.
float fNumberToStopIndex(float fNumber);
// The inverse: from 11000 up it is 32, below 0 it extrapolates from 0.7 and 1.
float stopIndexToFNumber(float stopIndex);

// Camera-link iris code: 0xFFFF is T1.0, 4096 codes per stop downward; below 0x6000 the code
// is invalid and gives 0xFFFD.
uint16_t irisCodeToValue(unsigned code);

// Exponent coding: bits 15..12 a signed power of ten, bits 11..0 the mantissa. 0xFFFF, "not
// available", decodes to 600000.
float decodeExponent16(int code);
// Codes thousandths / 1000 with as many digits as fit, cutting off the rest. With
// fromInchThousandths the input is in thousandths of an inch and is coded in metres.
uint16_t encodeExponent16(int thousandths, bool fromInchThousandths);

// Decade coding: bits 15..14 pick the unit 0.0001, 0.001, 0.01 or 0.1, bits 13..0 count it.
// 0xFFFF decodes to 600000.
float decodeDecade16(int code);
// The finest unit that holds x, rounded; negative values and 1638.4 or more give 0xFFFF.
uint16_t encodeDecade16(float value);

// A distance rounded for display. Unit 1 (imperial): x in millimetres, the result in inches,
// in steps of 1, 3, 6 or 12 inches by size (360 from 60000 inches). Other units: x rounded to
// digits + 1 significant digits relative to scale * x. Zero, negative values and NaN give 0;
// infinity stays infinite.
float roundDistance(int unit, int scale, int digits, float x);

struct FeetInch {
    float inches; // 0 to below 12, never negative
    int feet;
};

float feetInchToMeter(int feet, float inches);
// Whole feet and the inches left over. The feet take a thousandth of a foot of slack, so
// 11.99 inches count as one foot (and 0 inches).
FeetInch meterToFeetInch(float metres);
FeetInch inchToFeetInch(float inches);

} // namespace Calculations
