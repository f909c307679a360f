#pragma once

// The facade's two ways of announcing a variable: setAndPost with the record of a change,
// and a plain post after the variable was written in place.

#include "Event.h"

#include <cstdint>

namespace facade {

constexpr Notify changed(uint32_t id)
{
    return Notify { id, 0, 0 };
}

inline void postChange(uint32_t id)
{
    post(int(id), 0, 0);
}

} // namespace facade
