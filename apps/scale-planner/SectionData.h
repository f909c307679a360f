#pragma once

// The walker that divides one section of a focus ring into marks at round distances. Values
// are inverse distances in 1/m (0 is infinity), positions fractions 0..1 of the knob travel.
// The unit decides what is round: metres, or feet and inches.

#include <string>

struct SectionData {
    float startPos { 0 };
    float pos { 0 };
    float prevPos { 0 };
    float endPos { 0 };
    float startValue { 0 };
    float value { 0 };
    float prevValue { 0 };
    float endValue { 0 };
    float slope { 0 };
    // An inverse: 1/step is the distance increment in metres.
    float step { 0 };
    unsigned char lin { 0 };
    unsigned char veryRound { 0 };
    unsigned char five { 0 };
    unsigned char fifty { 0 };
    unsigned char oneDigit { 0 };
    // Distances counted in feet and rounded to inches rather than metres.
    unsigned char feet { 0 };

    // The end with the larger value (the nearer distance) becomes the start.
    void init(bool linear, float positionA, float positionB, float valueA, float valueB, bool inFeet);
    // ROUND: one mark on, to a rounded distance.
    void advance();
    // ADD and DONE: coarsens the step until the next mark is minDist away; false, the walker
    // left moved, once the increment would exceed 1/maxStep metres.
    bool adjustStep(float minDist, float maxStep);
    void classify();
    void copyWithValue(const SectionData& source, float v);

    // which: 0 start, 1 current, 2 end; anything else 0.
    float position(int which) const;
    float valueAt(int which) const;
    // Where a value lies on the section.
    float positionOf(float v) const;
};

// NICE: the increment near 1/x rounded to 1, 5 or 10 times a power of ten in the unit,
// returned as an inverse in 1/m.
float niceStep(float x, bool feet);
// The value one increment (1/s metres, none when s is 0) farther than v, rounded.
float roundSectionValue(float value, float step, bool feet);
// "@pos: distance" for log lines; which as for SectionData::position, anything else is
// position 0 and infinity.
std::string formatSectionPoint(const SectionData& data, int which);
