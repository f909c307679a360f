#include "varbridge/Scalar.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace Backend::Variable {
namespace {

template <typename T>
bool isNan(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(value);
    else
        return false;
}

// The range a float variable without limits of its own is given: within it a NaN is no value
// that passes as valid but the form of a value nobody measured, and is stored as such.
constexpr double wholeRange = 1e38;

// current + step; integers saturate rather than overflow, and the limits then apply as usual.
template <typename T>
T addStep(T current, T step)
{
    if constexpr (std::is_integral_v<T>) {
        T sum {};
        if (__builtin_add_overflow(current, step, &sum))
            return step > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
        return sum;
    } else {
        return current + step;
    }
}

} // namespace

template <typename T>
Scalar<T>::Scalar() = default;

template <typename T>
Scalar<T>::~Scalar() = default;

template <typename T>
bool Scalar<T>::hasOwnRange() const
{
    // In T: the generated limits are T's own rounding of the whole range.
    return (this->isMin() && this->min() > T(-wholeRange)) || (this->isMax() && this->max() < T(wholeRange));
}

template <typename T>
bool Scalar<T>::getValue(T& out) const
{
    return this->getValueAccess(out);
}

template <typename T>
bool Scalar<T>::setValue(T value)
{
    // A NaN is neither below nor above a limit; from shared memory it would pass as valid
    // where the variable has a range of its own.
    if (isNan(value) && hasOwnRange()) {
        backendErrorMessage("Scalar with limits refused NaN.");
        return false;
    }
    if (this->isMin() && value < LimitConfig<T>::min())
        return false;
    if (this->isMax() && value > LimitConfig<T>::max())
        return false;
    return this->setValueAccess(value);
}

// With wrap, a step that passes a limit lands on the other end, also when it started inside
// the range: every stored value stays within min()..max().
template <typename T>
bool Scalar<T>::increment(T step, bool wrap)
{
    T current {};
    if (!this->getValueAccess(current))
        return false;
    T next = addStep(current, step);
    if (this->isMax() && next > max()) {
        if (wrap)
            next = min();
        else if (current == max())
            return false;
        else
            next = max();
    }
    if (this->isMin() && next < min()) {
        if (wrap)
            next = max();
        else if (current == min())
            return false;
        else
            next = min();
    }
    if (isNan(next) && hasOwnRange())
        return false;
    return this->setValueAccess(next);
}

template <typename T>
const char* Scalar<T>::name() const
{
    return "Scalar<T>::?";
}

template <typename T>
T Scalar<T>::value() const
{
    T current {};
    if (!getValue(current)) {
        backendErrorMessage("Could not get scalar value for engine ('%s').", name());
        return T {};
    }
    return current;
}

template <typename T>
int Scalar<T>::flags() const
{
    return 1;
}

template <typename T>
T Scalar<T>::min() const
{
    return this->isMin() ? LimitConfig<T>::min() : std::numeric_limits<T>::lowest();
}

template <typename T>
T Scalar<T>::max() const
{
    return this->isMax() ? LimitConfig<T>::max() : std::numeric_limits<T>::max();
}

template <typename T>
bool Scalar<T>::getLimits(T& minimum, T& maximum) const
{
    minimum = T {};
    maximum = T {};
    if (this->isMin())
        minimum = min();
    if (this->isMax())
        maximum = max();
    return this->isMin() || this->isMax();
}

String<const char*>::String() = default;

String<const char*>::~String() = default;

bool String<const char*>::getValue(const char*& out) const { return getValueAccess(out); }

bool String<const char*>::setValue(const char* text) { return setValueAccess(text); }

const char* String<const char*>::name() const { return "String<T>::?"; }

const char* String<const char*>::value() const
{
    const char* text = nullptr;
    if (!getValue(text)) {
        backendErrorMessage("Could not get string value for engine ('%s').", name());
        return nullptr;
    }
    return text;
}

int String<const char*>::flags() const { return 1; }

unsigned String<const char*>::size() const { return 0; }

int String<const char*>::max() const { return isMax() ? LimitConfig<int>::max() : int(size()); }

template class Scalar<int>;
template class Scalar<long long>;
template class Scalar<float>;
template class Scalar<double>;

} // namespace Backend::Variable
