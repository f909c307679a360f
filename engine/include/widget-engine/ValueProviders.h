#pragma once

// The providers that page modules instantiate by the thousand: a constant, the first case whose
// condition holds, and the translated text of an enumeration's entry. They hold no state between
// calls and allocate nothing; every value() evaluates afresh.

#include "widget-engine/Condition.h"
#include "widget-engine/Glue.h"
#include "widget-engine/TextId.h"
#include "widget-engine/Variables.h"

namespace Engine {

template <typename T>
class Result final : public ValueProvider<T> {
public:
    constexpr Result() = default;
    constexpr explicit Result(const T& v)
        : m_value(v)
    {
    }

    const char* name() const override { return "Result"; }
    T value() const override { return m_value; }
    void set(const T& v) { m_value = v; }

private:
    T m_value {};
};

template <typename T>
class ConditionalValue final : public ValueProvider<T> {
public:
    // One row of a generated choice table; neither pointer is owned.
    struct Case {
        Condition* condition;
        ValueProvider<T>* provider;
    };

    constexpr ConditionalValue(const Case* cases, int count)
        : m_cases(cases)
        , m_count(count)
    {
    }

    const char* name() const override { return "ConditionalValue"; }

    // A case counts only when its condition exists and holds and it has a provider; the
    // generated tables end with the always-true condition, so the zero value is a fault sign.
    T value() const override
    {
        for (int i = 0; i < m_count; ++i) {
            const Case& c = m_cases[i];
            if (c.condition && c.condition->evaluate() && c.provider)
                return c.provider->value();
        }
        return T {};
    }

private:
    const Case* m_cases;
    int m_count;
};

template <typename Variable>
class Translator;

template <>
class Translator<EnumVariable> final : public ValueProvider<const char*> {
public:
    constexpr Translator() = default;
    constexpr explicit Translator(EnumVariable* variable)
        : m_variable(variable)
    {
    }

    // The page modules' setups bind the variable once the variable table exists.
    void setVariable(EnumVariable* variable) { m_variable = variable; }
    EnumVariable* variable() const { return m_variable; }

    const char* name() const override { return "Translator"; }

    const char* value() const override
    {
        if (!m_variable) {
            ENGINE_LOG(Error, "No Variable set in Translator");
            return ":-(";
        }
        if (m_variable->value() < 0)
            return "?";
        return lookupText(TextId(m_variable->textKey(m_variable->value())));
    }

private:
    EnumVariable* m_variable { nullptr };
};

} // namespace Engine
