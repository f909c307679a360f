#pragma once

// A test over current values of providers; event triggers and conditional values use them.

namespace Engine {

class Condition {
public:
    virtual ~Condition() = default;
    virtual bool evaluate() = 0;
};

class CondElse final : public Condition {
public:
    constexpr CondElse() = default;
    bool evaluate() override { return true; }
};

// The one always-true condition that page modules name as the last case of their choices.
extern CondElse condElse;

} // namespace Engine
