#pragma once

// The two clocks of the add-on layer: the protocol core's raw-monotonic milliseconds (kept as
// a wrapping signed 32-bit value) and the link's steady-clock nanoseconds. Each can be replaced
// process-wide, so the handshake wait and the heartbeat watch are driven without sleeping.

#include <cstdint>

namespace addonclock {

using RawMilliseconds = int32_t (*)();
using SteadyNanoseconds = int64_t (*)();

// Null puts the real clock back.
void setRawMilliseconds(RawMilliseconds clock);
void setSteadyNanoseconds(SteadyNanoseconds clock);

int32_t rawMilliseconds();
int64_t steadyNanoseconds();

} // namespace addonclock
