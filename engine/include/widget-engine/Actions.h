#pragma once

// The actions that reactions, timers and user actions run on events, pages and variables.
// Page modules build them with null pointers; their setups bind the variables and pages.

#include "widget-engine/Action.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Variables.h"

#include <type_traits>
#include <utility>

namespace Engine {

class Page;

class FireEvent final : public Action {
public:
    constexpr explicit FireEvent(int32_t eventId)
        : m_eventId(eventId)
    {
    }
    // False while posting is blocked or the event ring is full.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "FireEvent"; }
    // The overlay message page fires what the shown message's button names.
    void setEventId(int32_t eventId) { m_eventId = eventId; }
    int32_t eventId() const { return m_eventId; }

private:
    int32_t m_eventId;
};

class NavigateTo final : public Action {
public:
    constexpr explicit NavigateTo(Page* page = nullptr)
        : m_page(page)
    {
    }
    // A missing page is refused: navigating to none would leave the screen without a page.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "NavigateTo"; }
    void setPage(Page* page) { m_page = page; }
    Page* page() const { return m_page; }

private:
    Page* m_page;
};

// One fixed line in the program's log, for what a page decides on its own.
class LogText final : public Action {
public:
    constexpr LogText(LogSeverity level, const char* text)
        : m_level(level)
        , m_text(text)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "LogText"; }

private:
    LogSeverity m_level;
    const char* m_text;
};

class HistoryGoBack final : public Action {
public:
    // False when the history is empty.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "HistoryGoBack"; }
};

class HistoryClear final : public Action {
public:
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "HistoryClear"; }
};

namespace detail {

// The type a variable interface holds: bool, int (also an enumeration's entry index), float
// or const char*.
template <typename V>
using ValueOf = std::remove_cv_t<decltype(std::declval<const V&>().value())>;

// float travels as double through the trace texts, as printf would promote it.
template <typename T>
void traceText(char (&text)[32], T value)
{
    if constexpr (std::is_same_v<T, float>)
        valueText(text, double(value));
    else
        valueText(text, value);
}

} // namespace detail

template <typename V>
class VarSetToValue final : public Action {
public:
    using Value = detail::ValueOf<V>;

    constexpr explicit VarSetToValue(Value value, V* variable = nullptr)
        : m_value(value)
        , m_variable(variable)
    {
    }

    bool execute() override
    {
        if (!m_variable) {
            ENGINE_LOG(Error, "VarSetToValue: Variable is 0.");
            return false;
        }
        Trace& trace = Trace::instance();
        if (trace.isOn(Trace::Variables)) {
            char text[32];
            detail::traceText(text, m_value);
            trace.variableByAction(m_variable->name(), text, typeName());
        }
        return Engine::setVariable(m_variable, m_value);
    }
    const char* typeName() const override { return name() ? name() : "VarSetToValue"; }

    void setValue(Value value) { m_value = value; }
    void setVariable(V* variable) { m_variable = variable; }
    Value value() const { return m_value; }

private:
    Value m_value;
    V* m_variable;
};

template <typename V>
class VarSetToVariable final : public Action {
public:
    using Value = detail::ValueOf<V>;

    constexpr VarSetToVariable(V* destination = nullptr, const ValueProvider<Value>* source = nullptr)
        : m_destination(destination)
        , m_source(source)
    {
    }

    bool execute() override
    {
        if (!m_destination || !m_source) {
            ENGINE_LOG(Error, "VarSetToVariable: Source and/or destination is 0.");
            return false;
        }
        Trace& trace = Trace::instance();
        if (trace.isOn(Trace::VariableCopies)) {
            char text[32];
            detail::traceText(text, m_source->value());
            trace.variableCopy(m_destination->name(), m_source->name(), text);
        }
        return Engine::setVariable(m_destination, m_source->value());
    }
    const char* typeName() const override { return name() ? name() : "VarSetToVariable"; }

    void setDestination(V* destination) { m_destination = destination; }
    void setSource(const ValueProvider<Value>* source) { m_source = source; }

private:
    V* m_destination;
    const ValueProvider<Value>* m_source;
};

class VarNegate final : public Action {
public:
    constexpr explicit VarNegate(BoolVariable* variable = nullptr)
        : m_variable(variable)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "VarNegate"; }
    void setVariable(BoolVariable* variable) { m_variable = variable; }

private:
    BoolVariable* m_variable;
};

// Steps a scalar by step; flag Wrap continues from the other end at a limit.
template <typename V>
class VarIncrement : public Action {
public:
    using Value = detail::ValueOf<V>;

    constexpr explicit VarIncrement(V* variable, Value step)
        : m_variable(variable)
        , m_step(step)
    {
    }

    bool execute() override
    {
        if (!m_variable) {
            ENGINE_LOG(Error, "VarIncrement: Variable is 0.");
            return false;
        }
        return m_variable->increment(m_step, (flags() & Wrap) != 0);
    }
    const char* typeName() const override { return name() ? name() : "VarIncrement"; }

    void setVariable(V* variable) { m_variable = variable; }
    Value step() const { return m_step; }

private:
    V* m_variable;
    Value m_step;
};

// The generated decrements hold their step already negated (a decrement by 1 holds -1), so
// this is an increment under its own class name only.
template <typename V>
class VarDecrement final : public VarIncrement<V> {
public:
    using VarIncrement<V>::VarIncrement;
};

class ActionGroup final : public Action {
public:
    ActionGroup(Action* const* actions, uint32_t count, bool firstOnly = false, bool enabled = true)
        : m_actions(actions)
        , m_count(count)
    {
        setFlag(FirstOnly, firstOnly);
        setFlag(Enabled, enabled);
    }

    // False when the group is disabled or any child that ran failed; every enabled child runs
    // (with FirstOnly: only the first of them).
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "ActionGroup"; }

private:
    Action* const* m_actions;
    uint32_t m_count;
};

} // namespace Engine
