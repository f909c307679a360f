#pragma once

// Pieces shared by the number edit, key pad and modifier tests: a variable with limits of its
// own and a widget descriptor with the common colours.

#include "Support.h"

namespace EngineTest {

template <typename T>
class RangedVariable : public FakeVariable<T, Engine::ScalarVariable<T>> {
public:
    RangedVariable(T value, T low, T high)
        : FakeVariable<T, Engine::ScalarVariable<T>>("Number", value)
        , low(low)
        , high(high)
    {
    }
    T min() const override { return low; }
    T max() const override { return high; }
    bool increment(T, bool) override { return false; }
    T low;
    T high;
};

inline Engine::Widget::Descriptor boxAt(int x, int y, int width, int height, Engine::Font* font = nullptr,
                                        int32_t margin = 0)
{
    return Engine::Widget::Descriptor { int16_t(x), int16_t(y), int16_t(width), int16_t(height), 0, 0, true,
                                        0xffffffff, 0xff000000, false, 0xffa5a5a5, 0xff282828, 0xffffffff,
                                        0xff0060ac, nullptr, nullptr, font, false, 0, 1, margin, 0xff000000,
                                        0, nullptr, nullptr };
}

} // namespace EngineTest
