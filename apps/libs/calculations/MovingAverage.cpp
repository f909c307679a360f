/*
 * Keeps the samples oldest first in one buffer and averages its tail.
 */
#include "MovingAverage.h"

#include <algorithm>

float MovingAverage::add(unsigned n, float x)
{
    if (n == 0)
        return x;

    float sum = 0.0f;
    // With 5 samples stored and n = 3 the sum covers indices 2 to 4; comparing first keeps the
    // unsigned subtraction from wrapping.
    for (unsigned i = m_count > n ? m_count - n : 0; i < m_count; ++i)
        sum += m_samples[i];

    if (m_count < m_samples.size()) {
        m_samples[m_count++] = x;
    } else if (!m_samples.empty()) {
        std::shift_left(m_samples.begin(), m_samples.end(), 1);
        m_samples.back() = x;
    }
    return sum / float(n);
}
