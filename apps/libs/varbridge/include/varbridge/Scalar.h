#pragma once

// Numbers with inclusive limits and stepping, and texts in a fixed buffer; the engine sees them
// as ScalarVariable<T> and StringVariable.

#include "varbridge/Limits.h"

#include "widget-engine/Variables.h"

namespace Backend::Variable {

template <typename T>
class VARBRIDGE_API Scalar : public Access<T>, public Engine::ScalarVariable<T>, public LimitConfig<T> {
public:
    Scalar();
    ~Scalar() override;

    bool getValue(T& out) const override;
    // Refuses a value outside a configured limit, and a NaN once a limit narrower than the
    // whole range of a variable without limits of its own is configured.
    bool setValue(T value) override;
    // Adds step within the limits; at a limit, wrap continues from the other end and no wrap
    // stops there (false when the value already sat on it).
    bool increment(T step, bool wrap) override;
    const char* name() const override;
    T value() const override;
    int flags() const override;
    // The configured limits, else the lowest and highest finite values of T.
    T min() const override;
    T max() const override;
    bool getLimits(T& minimum, T& maximum) const;

private:
    bool hasOwnRange() const;
};

template <typename T>
class String;

template <>
class VARBRIDGE_API String<const char*> : public Access<const char*>, public LimitConfig<int>, public Engine::StringVariable {
public:
    String();
    ~String() override;

    bool getValue(const char*& out) const override;
    // Refuses a text that does not fit the buffer given by configStorage.
    bool setValue(const char* text) override;
    const char* name() const override;
    const char* value() const override;
    int flags() const override;
    unsigned size() const override;
    // The configured maximum, else size().
    int max() const;
};

extern template class Scalar<int>;
extern template class Scalar<long long>;
extern template class Scalar<float>;
extern template class Scalar<double>;

} // namespace Backend::Variable
