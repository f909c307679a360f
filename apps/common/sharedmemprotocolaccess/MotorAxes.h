#pragma once

// Inside the library: what belongs to each motor axis, and the operations over the axes as
// data. One table row per axis names its record and settings; one descriptor per operation
// says which axes it serves and what it logs. The operations themselves are one walk over
// these, so forty per-axis operations cannot drift apart.

#include "AccessShared.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <string>
#include <type_traits>

namespace protocolaccess {

// A variable of a block with its change event; null where the axis has no such variable.
template <typename Block, typename T>
struct Var {
    T Block::*field { nullptr };
    uint32_t event { 0 };

    constexpr explicit operator bool() const { return field != nullptr; }
};

struct AxisVariables {
    const char* word; // in the log texts
    int slot;         // on the radio side, -1 for none
    Var<gen::MemMotors, gen::Motor> record;
    // The GUI's settings of the axis.
    Var<gen::MemMotors, uint8_t> startCalibSet;
    Var<gen::MemMotors, gen::SkipCalibration> skipCalibSet;
    Var<gen::MemMotors, uint8_t> gearTeethAutoSet;
    Var<gen::MemMotors, int32_t> gearTeethSet;
    Var<gen::MemMotors, gen::MotorSide> sideSet;
    Var<gen::MemMotors, int32_t> torqueSet;
    Var<gen::MemMotors, uint8_t> setMotorLimit;
    Var<gen::MemPersistent, int32_t> torque;
    Var<gen::MemDynamic, gen::MotorPriorityForGui> overrideForGui;
    Var<gen::MemDynamic, float> actPosNorm;
};

// By gen::Axis number 1 (Focus) to 6 (Filter, the Cinefade motor).
inline constexpr AxisVariables motorAxes[] = {
    { "Focus", 1, { &gen::MemMotors::FocusMotor, gen::VarFocusMotorChanged },
      { &gen::MemMotors::FocusStartCalibSet, gen::VarFocusStartCalibSetChanged },
      { &gen::MemMotors::FocusSkipCalibSet, gen::VarFocusSkipCalibSetChanged },
      { &gen::MemMotors::FocusGearTeethAutoSet, gen::VarFocusGearTeethAutoSetChanged },
      { &gen::MemMotors::FocusGearTeethSet, gen::VarFocusGearTeethSetChanged },
      { &gen::MemMotors::FocusSideSet, gen::VarFocusSideSetChanged },
      { &gen::MemMotors::FocusTorqueSet, gen::VarFocusTorqueSetChanged },
      { &gen::MemMotors::SetMotorLimitFocus, gen::VarSetMotorLimitFocusChanged },
      { &gen::MemPersistent::FocusTorque, gen::VarFocusTorqueChanged },
      { &gen::MemDynamic::OverrideFocusForGui, gen::VarOverrideFocusForGuiChanged },
      { &gen::MemDynamic::FocusActPosNorm, gen::VarFocusActPosNormChanged } },
    { "Iris", 2, { &gen::MemMotors::IrisMotor, gen::VarIrisMotorChanged },
      { &gen::MemMotors::IrisStartCalibSet, gen::VarIrisStartCalibSetChanged },
      { &gen::MemMotors::IrisSkipCalibSet, gen::VarIrisSkipCalibSetChanged },
      { &gen::MemMotors::IrisGearTeethAutoSet, gen::VarIrisGearTeethAutoSetChanged },
      { &gen::MemMotors::IrisGearTeethSet, gen::VarIrisGearTeethSetChanged },
      { &gen::MemMotors::IrisSideSet, gen::VarIrisSideSetChanged },
      { &gen::MemMotors::IrisTorqueSet, gen::VarIrisTorqueSetChanged },
      { &gen::MemMotors::SetMotorLimitIris, gen::VarSetMotorLimitIrisChanged },
      { &gen::MemPersistent::IrisTorque, gen::VarIrisTorqueChanged },
      { &gen::MemDynamic::OverrideIrisForGui, gen::VarOverrideIrisForGuiChanged },
      { &gen::MemDynamic::IrisActPosNorm, gen::VarIrisActPosNormChanged } },
    { "Zoom", 0, { &gen::MemMotors::ZoomMotor, gen::VarZoomMotorChanged },
      { &gen::MemMotors::ZoomStartCalibSet, gen::VarZoomStartCalibSetChanged },
      { &gen::MemMotors::ZoomSkipCalibSet, gen::VarZoomSkipCalibSetChanged },
      { &gen::MemMotors::ZoomGearTeethAutoSet, gen::VarZoomGearTeethAutoSetChanged },
      { &gen::MemMotors::ZoomGearTeethSet, gen::VarZoomGearTeethSetChanged },
      { &gen::MemMotors::ZoomSideSet, gen::VarZoomSideSetChanged },
      { &gen::MemMotors::ZoomTorqueSet, gen::VarZoomTorqueSetChanged },
      { &gen::MemMotors::SetMotorLimitZoom, gen::VarSetMotorLimitZoomChanged },
      { &gen::MemPersistent::ZoomTorque, gen::VarZoomTorqueChanged },
      { &gen::MemDynamic::OverrideZoomForGui, gen::VarOverrideZoomForGuiChanged },
      { &gen::MemDynamic::ZoomActPosNorm, gen::VarZoomActPosNormChanged } },
    { "AUX", 4, { &gen::MemMotors::AUXMotor, gen::VarAUXMotorChanged },
      { &gen::MemMotors::AUXStartCalibSet, gen::VarAUXStartCalibSetChanged },
      { &gen::MemMotors::AUXSkipCalibSet, gen::VarAUXSkipCalibSetChanged },
      { &gen::MemMotors::AUXGearTeethAutoSet, gen::VarAUXGearTeethAutoSetChanged },
      { &gen::MemMotors::AUXGearTeethSet, gen::VarAUXGearTeethSetChanged },
      { &gen::MemMotors::AUXSideSet, gen::VarAUXSideSetChanged },
      { &gen::MemMotors::AUXTorqueSet, gen::VarAUXTorqueSetChanged },
      {},
      { &gen::MemPersistent::AUXTorque, gen::VarAUXTorqueChanged },
      { &gen::MemDynamic::OverrideAuxForGui, gen::VarOverrideAuxForGuiChanged },
      { &gen::MemDynamic::AUXActPosNorm, gen::VarAUXActPosNormChanged } },
    // ZVJ has no settings of its own in MemMotors.
    { "ZVJ", 3, { &gen::MemMotors::ZVJMotor, gen::VarZVJMotorChanged },
      {}, {}, {}, {}, {}, {}, {},
      { &gen::MemPersistent::ZVJTorque, gen::VarZVJTorqueChanged },
      {}, {} },
    { "Cinefade", -1, { &gen::MemMotors::CinefadeMotor, gen::VarCinefadeMotorChanged },
      { &gen::MemMotors::CinefadeStartCalibSet, gen::VarCinefadeStartCalibSetChanged },
      { &gen::MemMotors::CinefadeSkipCalibSet, gen::VarCinefadeSkipCalibSetChanged },
      { &gen::MemMotors::CinefadeGearTeethAutoSet, gen::VarCinefadeGearTeethAutoSetChanged },
      { &gen::MemMotors::CinefadeGearTeethSet, gen::VarCinefadeGearTeethSetChanged },
      { &gen::MemMotors::CinefadeSideSet, gen::VarCinefadeSideSetChanged },
      { &gen::MemMotors::CinefadeTorqueSet, gen::VarCinefadeTorqueSetChanged },
      {},
      { &gen::MemPersistent::CinefadeTorque, gen::VarCinefadeTorqueChanged },
      {}, {} },
};

inline constexpr int firstMotorAxis = int(gen::Axis::Focus);
inline constexpr int lastMotorAxis = int(gen::Axis::Filter);

// A set of axis numbers 0..15.
struct AxisSet {
    uint16_t bits { 0 };

    constexpr bool has(int axis) const { return axis >= 0 && axis < 16 && ((bits >> axis) & 1u) != 0; }
};

// Axes from .. to, both included.
constexpr AxisSet axisRange(int from, int to)
{
    AxisSet set;
    for (int axis = from; axis <= to; ++axis)
        set.bits = uint16_t(set.bits | (1u << axis));
    return set;
}

constexpr AxisSet operator|(AxisSet a, AxisSet b)
{
    return { uint16_t(a.bits | b.bits) };
}

struct MotorOperation {
    AxisSet served;
    // Axes it does not serve whose call is logged as missing; every other axis does nothing.
    AxisSet reported {};
    const char* missing { "" }; // followed by the axis's text
    // Logged when the value changes: prefix, the axis word, change, the new value. No change
    // text, no log.
    const char* change { nullptr };
    LogLevel level { LogLight };
    const char* prefix { "" };
};

// The axis's text of gen::Axis, its number beyond it.
std::string axisText(int axis);

// The axis's row when the operation serves it; otherwise the missing line where the
// operation reports the axis, and null.
const AxisVariables* servedAxis(int axis, const MotorOperation& operation);

template <typename T>
std::string valueText(T value)
{
    if constexpr (std::is_enum_v<T>)
        return enumName(value);
    else if constexpr (std::is_same_v<T, uint8_t>)
        return flagText(value != 0);
    else
        return std::to_string(value);
}

// Stores the value, logging the change first and posting the event, when it differs.
template <typename T>
void writeLogged(const AxisVariables& axis, const MotorOperation& operation, T& stored, uint32_t eventId, T value)
{
    if (operation.change && std::memcmp(&stored, &value, sizeof(T)) != 0)
        logMessage(logThreshold, operation.level, __FILE__, __LINE__, "%s%s%s%s", operation.prefix, axis.word,
                   operation.change, valueText(value).c_str());
    setAndPost(stored, event(eventId), value);
}

inline gen::Motor& recordOf(gen::MemMotors& motors, const AxisVariables& axis)
{
    return motors.*axis.record.field;
}

// One field of the axis's record, posting the record's event.
template <typename T>
void writeRecordField(gen::MemMotors& motors, const AxisVariables& axis, const MotorOperation& operation,
                      T gen::Motor::*field, T value)
{
    writeLogged(axis, operation, recordOf(motors, axis).*field, axis.record.event, value);
}

template <typename Block, typename T>
void writeVariable(Block& block, const Var<Block, T>& variable, T value)
{
    if (variable)
        setAndPost(block.*variable.field, event(variable.event), value);
}

} // namespace protocolaccess
