#pragma once

// The unit of work that reactions, timers and user actions run.

#include <cstdint>

namespace Engine {

class Action {
public:
    enum Flag : uint32_t { Enabled = 0x1, Wrap = 0x2, Forward = 0x4, SetRollback = 0x8, FirstOnly = 0x20 };

    constexpr explicit Action(const char* name = nullptr)
        : m_name(name)
    {
    }

    // The result tells whether the action succeeded.
    virtual bool execute() = 0;
    // The name when set, else the class's text.
    virtual const char* typeName() const { return m_name ? m_name : "Action"; }

    uint32_t flags() const { return m_flags; }
    bool isEnabled() const { return (m_flags & Enabled) != 0; }
    void setFlag(uint32_t mask, bool on) { m_flags = on ? (m_flags | mask) : (m_flags & ~mask); }
    void setEnabled(bool on) { setFlag(Enabled, on); }
    const char* name() const { return m_name; }

protected:
    // Never deleted through this base, as Condition.
    ~Action() = default;

private:
    uint32_t m_flags { Enabled };
    const char* m_name;
};

// Runs the enabled actions of a table in order, tracing each; results are ignored so that one
// failing action does not stop the others.
void runActions(Action* const* actions, uint32_t count);

} // namespace Engine
