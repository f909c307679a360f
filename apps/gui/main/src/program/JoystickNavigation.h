#pragma once
// The joystick as menu keys while it controls the GUI: a deflection past the dead zone posts
// the direction's event at once and then once more each time the deflection has summed up
// another 20 / MenuScrollSpeed; back in the dead zone the counts are logged and reset.

#include "gen/BlockSet.h"

#include <cstdint>
#include <functional>

class JoystickNavigation {
public:
    // post hands a GUI event to the GUI manager.
    explicit JoystickNavigation(std::function<void(uint32_t)> post);

    // Once per frame.
    void navigate(const gen::BlockSet& blocks);

private:
    enum Direction { Left, Right, Up, Down };

    void run(float& accumulator, float v, Direction negative, Direction positive, float step);
    void release();

    std::function<void(uint32_t)> m_post;
    float m_horizontal { 0 };
    float m_vertical { 0 };
    uint32_t m_counts[4] {};
    bool m_blocked { false };
};
