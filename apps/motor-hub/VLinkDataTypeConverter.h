#pragma once

// Enumerations of the shared variables against the motor bus's numbering.

#include "vlinkdatatypes.h"

#include "gen/Enums.h"

namespace VLinkDataTypeConverter {

VLinkDataTypes::Axis toVLink(gen::Axis axis);
gen::Axis toGen(VLinkDataTypes::Axis axis);
VLinkDataTypes::Motorside toVLink(gen::MotorSide side);
gen::MotorSide toGen(VLinkDataTypes::Motorside side);

} // namespace VLinkDataTypeConverter
