#include "varbridge/Limits.h"

namespace Backend::Variable {
namespace {

// 0 without a provider, and 0 with the failure text when the provider cannot be read.
template <typename T>
T readLimit(const IReadAccess<T>* provider, const char* failure)
{
    T value {};
    if (provider && !provider->getValue(value)) {
        backendErrorMessage("%s", failure);
        return T {};
    }
    return value;
}

} // namespace

template <typename T>
LimitConfig<T>::LimitConfig() = default;

template <typename T>
void LimitConfig<T>::configLimits(const IReadAccess<T>* minimum, const IReadAccess<T>* maximum)
{
    if (minimum)
        m_min = minimum;
    if (maximum)
        m_max = maximum;
}

template <typename T>
bool LimitConfig<T>::isMin() const
{
    return m_min != nullptr;
}

template <typename T>
bool LimitConfig<T>::isMax() const
{
    return m_max != nullptr;
}

template <typename T>
T LimitConfig<T>::min() const
{
    return readLimit(m_min, "Min limit configured, but failed.");
}

template <typename T>
T LimitConfig<T>::max() const
{
    return readLimit(m_max, "Max limit configured, but failed.");
}

template <typename T>
bool LimitConfig<T>::getLimits(T& minimum, T& maximum) const
{
    minimum = isMin() ? min() : T {};
    maximum = isMax() ? max() : T {};
    return isMin() || isMax();
}

template class LimitConfig<bool>;
template class LimitConfig<int>;
template class LimitConfig<long long>;
template class LimitConfig<float>;
template class LimitConfig<double>;
template class LimitConfig<const char*>;

} // namespace Backend::Variable
