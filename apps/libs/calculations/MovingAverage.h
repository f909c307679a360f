#pragma once

// The mean of the last samples of a measured value, for smoothing distances. The buffer's
// capacity is fixed at construction; once full, the oldest sample makes room for the newest.

#include <vector>

class MovingAverage {
public:
    explicit MovingAverage(unsigned capacity) : m_samples(capacity) {}

    // The mean of the up to n samples stored before x, then stores x. The sum is divided by n
    // even while fewer samples are stored, so the mean rises from 0 over the first n calls.
    // n = 0 returns x and stores nothing.
    float add(unsigned n, float x);

    unsigned count() const { return m_count; }

private:
    std::vector<float> m_samples;
    unsigned m_count { 0 };
};
