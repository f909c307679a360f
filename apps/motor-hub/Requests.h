#pragma once

// How motor-hub writes the variables it answers: the event of a plain (not array) variable,
// and a request taken back.

#include "Event.h"
#include "SetAndPost.h"

#include <cstdint>

namespace motorhub {

constexpr Notify changed(uint32_t id)
{
    return Notify { id, 0, 0 };
}

// A request taken: set back (false, 0 or the value given), its event posted when that
// changed it.
template <typename T>
void consume(T& request, uint32_t id, const T& value = T {})
{
    setAndPost(request, changed(id), value);
}

} // namespace motorhub
