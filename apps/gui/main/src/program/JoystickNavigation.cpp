/*
 * Turns the joystick deflection of each frame into menu events, using one accumulator per axis.
 * The stronger axis adds its speed to its accumulator, and run posts an event whenever the sum
 * passes zero, then moves it back by one step. Returning to the dead zone clears sums, counts and
 * the block that is set while the joystick does not control the GUI.
 */
#include "JoystickNavigation.h"

#include "Log.h"

#include "gen/Blocks.h"
#include "gen/Pages_gen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float deadZone = 0.15f;
constexpr float horizontalLimit = 0.55f;

struct DirectionEvent {
    uint32_t id;
    const char* name;
};

// Indexed by Direction, so the rows must keep the order Left, Right, Up, Down.
constexpr DirectionEvent directionEvents[] = {
    { GuiEvents::Event_JoystickLeft, "Event_JoystickLeft" },
    { GuiEvents::Event_JoystickRight, "Event_JoystickRight" },
    { GuiEvents::Event_JoystickUp, "Event_JoystickUp" },
    { GuiEvents::Event_JoystickDown, "Event_JoystickDown" },
};

// The setting's own limits. Any program may write the field: a speed of 0 or below would never
// bring the sum back across 0, one far above would post thousands of events in a frame.
int scrollSpeed(int32_t value)
{
    return std::clamp(value, int32_t(1), int32_t(10));
}

float fifthPower(float v)
{
    const float square = v * v;
    return square * square * v;
}

} // namespace

JoystickNavigation::JoystickNavigation(std::function<void(uint32_t)> post)
    : m_post(std::move(post))
{
}

void JoystickNavigation::navigate(const gen::BlockSet& blocks)
{
    const auto& dynamic = blocks.get<gen::MemDynamic>();
    if (!dynamic.JoystickControlsGui || blocks.get<gen::MemServiceMode>().ServiceModeEnabled) {
        // A stick still deflected when control returns must first go back to the dead zone, or it
        // would post events at once.
        m_blocked = true;
        return;
    }
    const float x = dynamic.JoystickX;
    const float y = dynamic.JoystickY;
    // Written as a negation so that NaN on both axes counts as centred.
    if (!(std::fabs(x) > deadZone || std::fabs(y) > deadZone)) {
        release();
        return;
    }
    if (m_blocked)
        return;
    // Speed 1 gives a step of 20, speed 10 a step of 2.
    const float step = 20.0f / float(scrollSpeed(blocks.get<gen::MemPersistent>().MenuScrollSpeed));
    // Only one axis runs per frame; a tie goes to the vertical one.
    if (std::fabs(x) > std::fabs(y)) {
        const float b = std::clamp(x, -horizontalLimit, horizontalLimit);
        const float v = dynamic.JoystickFastX ? fifthPower(2 * b) : b * 0.125f;
        run(m_horizontal, v, Left, Right, step);
    } else {
        const float deflection = y < -horizontalLimit ? -1.1f : y > horizontalLimit ? 1.1f : y * 2;
        run(m_vertical, fifthPower(deflection), Down, Up, step);
    }
}

// From rest with v = -1 and step 2, the sum goes to -1, posts and becomes 1; the next frame
// reaches 0 and posts nothing, the one after posts again.
void JoystickNavigation::run(float& accumulator, float v, Direction negative, Direction positive, float step)
{
    accumulator += v;
    const auto post = [this](Direction direction) {
        if (m_counts[direction] == 0)
            LOG(LogAll, "USER: Pressed %s", directionEvents[direction].name);
        ++m_counts[direction];
        m_post(directionEvents[direction].id);
    };
    if (v < 0) {
        while (accumulator < 0) {
            post(negative);
            accumulator += step;
        }
    } else if (v > 0) {
        while (accumulator > 0) {
            post(positive);
            accumulator -= step;
        }
    }
}

void JoystickNavigation::release()
{
    for (const Direction direction : { Left, Right, Up, Down }) {
        if (m_counts[direction] > 1)
            LOG(LogAll, "USER: Released %s, total %i events", directionEvents[direction].name,
                int(m_counts[direction]));
        m_counts[direction] = 0;
    }
    m_horizontal = 0;
    m_vertical = 0;
    m_blocked = false;
}
