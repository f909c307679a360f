#include "VLinkDataTypeConverter.h"

namespace VLinkDataTypeConverter {

VLinkDataTypes::Axis toVLink(gen::Axis axis)
{
    return VLinkDataTypes::Axis(int(axis));
}

gen::Axis toGen(VLinkDataTypes::Axis axis)
{
    return gen::Axis(int(axis));
}

VLinkDataTypes::Motorside toVLink(gen::MotorSide side)
{
    return VLinkDataTypes::Motorside(int(side));
}

gen::MotorSide toGen(VLinkDataTypes::Motorside side)
{
    return gen::MotorSide(int(side));
}

} // namespace VLinkDataTypeConverter
