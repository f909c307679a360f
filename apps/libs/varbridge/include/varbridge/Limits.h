#pragma once

// A pair of limit providers. A limit is read from its provider every time it is used, so it can
// follow another variable.

#include "varbridge/Access.h"

namespace Backend::Variable {

template <typename T>
class VARBRIDGE_API LimitConfig {
public:
    LimitConfig();

    // A null argument keeps the provider already set: a limit cannot be removed.
    void configLimits(const IReadAccess<T>* minimum, const IReadAccess<T>* maximum);
    bool isMin() const;
    bool isMax() const;
    // 0 without a provider, and 0 (with a message) when the provider fails.
    T min() const;
    T max() const;
    // Each limit that is set, else 0; true when at least one is set.
    bool getLimits(T& minimum, T& maximum) const;

private:
    const IReadAccess<T>* m_min { nullptr };
    const IReadAccess<T>* m_max { nullptr };
};

extern template class LimitConfig<bool>;
extern template class LimitConfig<int>;
extern template class LimitConfig<long long>;
extern template class LimitConfig<float>;
extern template class LimitConfig<double>;
extern template class LimitConfig<const char*>;

} // namespace Backend::Variable
