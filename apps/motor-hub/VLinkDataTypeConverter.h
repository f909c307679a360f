#pragma once

// Enumerations of the shared variables against the motor bus's numbering. Every value that
// crosses between shared memory and the bus wrapper goes through these. Axis and update state
// log a value they do not know and give a safe fallback (Off, Failed); motor side and filter
// mode throw on one, since no side or mode is safe to guess.

#include "vlinkdatatypes.h"

#include "gen/Enums.h"

namespace VLinkDataTypeConverter {

// Whether another program stored one of the sides (any bits may stand in shared memory).
constexpr bool validSide(gen::MotorSide side)
{
    return uint32_t(side) <= uint32_t(gen::MotorSide::Right);
}

// The manual axes have no motor on the bus: Off.
VLinkDataTypes::Axis toVLink(gen::Axis axis);
gen::Axis toGen(VLinkDataTypes::Axis axis);
VLinkDataTypes::Motorside toVLink(gen::MotorSide side);
gen::MotorSide toGen(VLinkDataTypes::Motorside side);
gen::UpdateState toGen(VLinkDataTypes::UpdateState state);
VLinkDataTypes::CinefadeMode toVLink(gen::CinefadeMode mode);
gen::CinefadeMode toGen(VLinkDataTypes::CinefadeMode mode);

} // namespace VLinkDataTypeConverter
