#include "VLinkDataTypeConverter.h"

#include "Log.h"

namespace VLinkDataTypeConverter {

namespace {

// Both sides number alike from 0 up to last; another program or the bus may hand over any
// number, so the range is checked on the raw value.
template <typename Enum>
bool inRange(Enum value, Enum last)
{
    const long long number = static_cast<long long>(value);
    return number >= 0 && number <= static_cast<long long>(last);
}

// The same number on the other side, or the fallback with an Error line.
template <typename Out, typename In>
Out sameOrFallback(In value, In last, Out fallback, const char* format)
{
    if (inRange(value, last))
        return Out(value);
    LOG(Error, format, int(value));
    return fallback;
}

// The same number on the other side; any other value is an error: no side or mode is safe
// to guess.
template <typename Out, typename In>
Out sameOrRaise(In value, In last, const char* format)
{
    if (!inRange(value, last))
        RAISE_ERROR(format, int(value));
    return Out(value);
}

} // namespace

VLinkDataTypes::Axis toVLink(gen::Axis axis)
{
    switch (axis) {
    case gen::Axis::Off: return VLinkDataTypes::None;
    case gen::Axis::Focus: return VLinkDataTypes::Focus;
    case gen::Axis::Iris: return VLinkDataTypes::Iris;
    case gen::Axis::Zoom: return VLinkDataTypes::Zoom;
    case gen::Axis::AUX: return VLinkDataTypes::AUX;
    case gen::Axis::ZVJ: return VLinkDataTypes::ZVJ;
    case gen::Axis::Filter: return VLinkDataTypes::Filter;
    case gen::Axis::ManualTStop:
    case gen::Axis::ManualFocalLength: return VLinkDataTypes::None;
    }
    LOG(Error, "Missing convertion for axis, and value is out of boundary: %d", int(axis));
    return VLinkDataTypes::None;
}

gen::Axis toGen(VLinkDataTypes::Axis axis)
{
    return sameOrFallback(axis, VLinkDataTypes::Filter, gen::Axis::Off, "Missing convertion for VLinkDataTypes::Axis: %d");
}

VLinkDataTypes::Motorside toVLink(gen::MotorSide side)
{
    return sameOrRaise<VLinkDataTypes::Motorside>(side, gen::MotorSide::Right,
                                                  "Missing convertion for motor side, and value is out of boundary: %d");
}

gen::MotorSide toGen(VLinkDataTypes::Motorside side)
{
    return sameOrRaise<gen::MotorSide>(side, VLinkDataTypes::Right, "Missing convertion for VLinkDataTypes::Motorside: %d");
}

gen::UpdateState toGen(VLinkDataTypes::UpdateState state)
{
    return sameOrFallback(state, VLinkDataTypes::UpdateState::InProgress, gen::UpdateState::Failed,
                          "Missing convertion for VLinkDataTypes::UpdateState: %d");
}

VLinkDataTypes::CinefadeMode toVLink(gen::CinefadeMode mode)
{
    return sameOrRaise<VLinkDataTypes::CinefadeMode>(mode, gen::CinefadeMode::Cinefade,
                                                     "Missing convertion for CinefadeMode: %d");
}

gen::CinefadeMode toGen(VLinkDataTypes::CinefadeMode mode)
{
    return sameOrRaise<gen::CinefadeMode>(mode, VLinkDataTypes::CinefadeMode::Cinefade,
                                          "Missing convertion for CinefadeMode: %d");
}

} // namespace VLinkDataTypeConverter
