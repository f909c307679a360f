#pragma once

// Enumerations of the shared variables against the motor bus's numbering. Every value that
// crosses between shared memory and the bus wrapper goes through these. Axis and update state
// log a value they do not know and give a safe fallback (Off, Failed); motor side and filter
// mode throw on one, since no side or mode is safe to guess.

#include "vlinkdatatypes.h"

#include "gen/Enums.h"

namespace VLinkDataTypeConverter {

// The manual axes have no motor on the bus: Off.
VLinkDataTypes::Axis toVLink(gen::Axis axis);
gen::Axis toGen(VLinkDataTypes::Axis axis);
VLinkDataTypes::Motorside toVLink(gen::MotorSide side);
gen::MotorSide toGen(VLinkDataTypes::Motorside side);
gen::UpdateState toGen(VLinkDataTypes::UpdateState state);
VLinkDataTypes::CinefadeMode toVLink(gen::CinefadeMode mode);
gen::CinefadeMode toGen(VLinkDataTypes::CinefadeMode mode);

} // namespace VLinkDataTypeConverter
