/*
 * Hands a value, and limits if asked, to a level.
 */
#include "widget-engine/LevelModifier.h"

#include "widget-engine/Level.h"

namespace Engine {

void setLevel(Level* level, float minimum, float maximum, bool applyLimits, float value)
{
    // Limits go first, because setValue clamps against those in force at that moment.
    if (applyLimits) {
        level->setMinimum(minimum);
        level->setMaximum(maximum);
    }
    level->setValue(value);
}

void setLevel(Level* level, int minimum, int maximum, bool applyLimits, int value)
{
    setLevel(level, float(minimum), float(maximum), applyLimits, float(value));
}

} // namespace Engine
