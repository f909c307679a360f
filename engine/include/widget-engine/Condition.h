#pragma once

// Tests over current values of providers: comparisons with a constant, change detectors and a
// disjunction. Event triggers and conditional values evaluate them; page modules build them
// with a null provider and their setups bind the provider once the GUI variables exist.

#include "widget-engine/Variables.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Engine {

// Never deleted through this base: its destructor is trivial, so the thousands that page
// modules define take neither start-up code nor an exit handler each.
class Condition {
public:
    virtual bool evaluate() = 0;

protected:
    ~Condition() = default;
};

class CondElse final : public Condition {
public:
    constexpr CondElse() = default;
    bool evaluate() override { return true; }
};

// The one always-true condition that page modules name as the last case of their choices.
extern CondElse condElse;

// The provider's value stands left of the operator.
enum CompareOperation : uint32_t {
    CompareEqual = 0,
    CompareGreater = 1,
    CompareLess = 2,
    CompareGreaterOrEqual = 3,
    CompareLessOrEqual = 4,
    CompareNotEqual = 5,
};

namespace detail {

// Every ordering is taken from the two plain comparisons, so a NaN fails all but "not equal".
template <typename T>
bool compareBy(uint32_t operation, const T& a, const T& b)
{
    switch (operation) {
    case CompareEqual: return a == b;
    case CompareGreater: return a > b;
    case CompareLess: return a < b;
    case CompareGreaterOrEqual: return a >= b;
    case CompareLessOrEqual: return a <= b;
    case CompareNotEqual: return a != b;
    default: return false;
    }
}

} // namespace detail

// T is bool, int, float or const char* (texts in strcmp order).
template <typename T>
class Compare final : public Condition {
public:
    constexpr Compare(const ValueProvider<T>* provider, T reference, uint32_t operation)
        : m_provider(provider)
        , m_reference(reference)
        , m_operation(operation)
    {
    }

    void setProvider(const ValueProvider<T>* provider) { m_provider = provider; }
    void setReference(T reference) { m_reference = reference; }

    // An unbound provider fails the test rather than crash the GUI.
    bool evaluate() override
    {
        if (!m_provider)
            return false;
        const T value = m_provider->value();
        if constexpr (std::is_same_v<T, const char*>) {
            const int order = std::strcmp(value ? value : "", m_reference ? m_reference : "");
            return detail::compareBy(m_operation, order, 0);
        } else if constexpr (std::is_same_v<T, bool>) {
            return detail::compareBy(m_operation, int(value), int(m_reference));
        } else {
            return detail::compareBy(m_operation, value, m_reference);
        }
    }

private:
    const ValueProvider<T>* m_provider;
    T m_reference;
    uint32_t m_operation;
};

// A change detector for bool and int: true when the value changed since the last evaluation
// (or, with a threshold, rose or fell by at least its magnitude). The first evaluation only
// learns the value.
template <typename T>
class ComparePrevious final : public Condition {
public:
    constexpr ComparePrevious(const ValueProvider<T>* provider, int32_t threshold = 0, bool useThreshold = false)
        : m_provider(provider)
        , m_threshold(threshold)
        , m_useThreshold(useThreshold)
    {
    }

    void setProvider(const ValueProvider<T>* provider) { m_provider = provider; }

    bool evaluate() override
    {
        if (!m_provider)
            return false;
        const int64_t now = int64_t(m_provider->value());
        if (!m_initialised) {
            m_initialised = true;
            m_previous = T(now);
            return false;
        }
        const int64_t old = int64_t(m_previous);
        m_previous = T(now);
        if (!m_useThreshold)
            return now != old;
        if (m_threshold == 0)
            return true;
        if (m_threshold > 0)
            return now > old && now - old >= m_threshold;
        return now < old && old - now >= -int64_t(m_threshold);
    }

private:
    const ValueProvider<T>* m_provider;
    int32_t m_threshold;
    T m_previous {};
    bool m_useThreshold;
    bool m_initialised { false };
};

// Texts are watched through a hash only; a change that keeps the hash goes unseen.
template <>
class ComparePrevious<const char*> final : public Condition {
public:
    constexpr explicit ComparePrevious(const ValueProvider<const char*>* provider)
        : m_provider(provider)
    {
    }

    void setProvider(const ValueProvider<const char*>* provider) { m_provider = provider; }

    static uint32_t hash(const char* text)
    {
        uint32_t h = 0;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; ++c)
            h = uint32_t(*c) ^ ((h << 5) | (h >> 27));
        return h;
    }

    bool evaluate() override
    {
        if (!m_provider)
            return false;
        const uint32_t h = hash(m_provider->value());
        if (!m_initialised) {
            m_initialised = true;
            m_previousHash = h;
            return false;
        }
        const bool changed = h != m_previousHash;
        m_previousHash = h;
        return changed;
    }

private:
    const ValueProvider<const char*>* m_provider;
    uint32_t m_previousHash { 0 };
    bool m_initialised { false };
};

// True at the first condition that holds; the rest are not evaluated, so change detectors
// behind it keep their previous value until an evaluation reaches them.
class Or final : public Condition {
public:
    constexpr Or(Condition* const* conditions, int32_t count)
        : m_conditions(conditions)
        , m_count(count)
    {
    }

    bool evaluate() override
    {
        for (int32_t i = 0; m_conditions && i < m_count; ++i)
            if (m_conditions[i] && m_conditions[i]->evaluate())
                return true;
        return false;
    }

private:
    Condition* const* m_conditions;
    int32_t m_count;
};

} // namespace Engine
