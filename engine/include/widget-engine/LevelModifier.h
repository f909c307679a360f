#pragma once

// A level that follows a variable's value, optionally within the variable's own limits.

#include "widget-engine/Object.h"
#include "widget-engine/Variables.h"

namespace Engine {

class Level;

// A level shows a variable's value, optionally within the variable's own limits.
void setLevel(Level* level, float minimum, float maximum, bool applyLimits, float value);
void setLevel(Level* level, int minimum, int maximum, bool applyLimits, int value);

template <typename T>
class MinMaxValueModifier final : public Observer {
public:
    explicit MinMaxValueModifier(Level* level = nullptr, ScalarVariable<T>* variable = nullptr, bool applyLimits = false)
        : m_level(level)
        , m_variable(variable)
        , m_applyLimits(applyLimits)
    {
    }
    // Page modules bind the variable once the variable table exists.
    void setVariable(ScalarVariable<T>* variable) { m_variable = variable; }
    void update() override
    {
        if (!m_variable)
            return;
        setLevel(m_level, m_variable->min(), m_variable->max(), m_applyLimits, m_variable->value());
    }

private:
    Level* m_level;
    ScalarVariable<T>* m_variable;
    bool m_applyLimits;
};

} // namespace Engine
