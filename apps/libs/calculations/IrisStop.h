#pragma once

// Light stops as the bus devices that work in stops exchange them (the variable-ND filter):
// a stop is held either as a T-number with tenths of a stop above it, or as a position on the
// full-stop table with the fraction of a stop above it. The 16-bit stop code carries the full
// stops above T1.0 in bits 15..12 and the fraction in 1/4096 of a stop in bits 11..0.

#include <cstdint>

// The full stops T1.0 to T64; the two entries of 1001 mark the end.
inline constexpr float irisFullStops[15] = { 1.0f, 1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f,
                                             16.0f, 22.0f, 32.0f, 45.0f, 64.0f, 1001.0f, 1001.0f };

// A plain record: `IrisStop stop;` leaves the fields as they are, `IrisStop stop {}` clears them.
struct IrisStop {
    float tNumber;    // 0: not set
    uint8_t tenths;   // tenths of a stop above tNumber, 0..9
    uint8_t index;    // 0: not set, else a position on irisFullStops
    float fraction;   // 0 to below 1: the part of a stop above index
};

// Fills in whichever half is missing; a record with both halves or neither is left alone.
// T-numbers below 1.4 have no index in this coding (index 0 means not set).
void irisStopNormalise(IrisStop& stop);

// 2^((full stops + fraction) / 2), the full stops limited to 12 (T64).
float irisCodeToTNumber(uint16_t code);

// The same from a record; its index is limited to 12 and stored back.
float irisStopToTNumber(IrisStop& stop);
