/*
 * Turns the readings of the knob, the slider and the force pad into target values for the lens
 * axes, and keeps the assignment of sensors to axes. getSensorInput is the main path: it reads the
 * sensor assigned to an axis, then hands the position to that axis's demand method, which corrects
 * it for the lens table, a marking ring or the soft limits and writes the target to shared memory.
 * The shared-memory blocks carry settings in and results out, while knobAxis, sliderAxis and
 * forcePadAxis hold the assignments in force. init must run before the first reading, since it
 * loads calibrations, assignments and locks and opens the sensors.
 */
#include "axishandling.h"

#include "Calculations.h"
#include "FloatToInt.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"
#include "ShownMessages.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A knob or slider reading of 0..1 spans 1.0510328 of a marking ring's scale: the ring's
// printed travel ends short of the sensor's.
constexpr float ringSpan = 1.0510328f;
// Half the force pad's dead band of 50 counts out of 2048.
constexpr float padDeadBand = 0.0244141f;

// T is deduced from the field and from the value, so both must have exactly the same type. That is
// why callers write uint8_t(0) or int32_t(0): a plain 0 for a uint8_t field would not compile.
template <typename T>
void put(T& field, uint32_t event, const T& value)
{
    setAndPost(field, Notify { event, 0, 0 }, value);
}

// The field's type is left open here because a text field and the const char* written to it
// differ, which put would reject.
void putText(auto& field, uint32_t event, const char* value)
{
    setAndPost(field, Notify { event, 0, 0 }, value);
}

float limit01(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// Where e lies between a motor's soft limits, 0..1; soft limits that coincide leave no range.
float softLimitPosition(const gen::Motor& motor, int e)
{
    // Both limits become float before the subtraction, so the difference cannot overflow an
    // integer. Limits in reverse order work too: with lower 5000 and upper 1000, e = 2000 gives
    // -3000 / -4000 = 0.75.
    const float range = float(motor.SoftBndUpper) - float(motor.SoftBndLower);
    if (range == 0.0f)
        return 0.0f;
    return limit01((float(e) - float(motor.SoftBndLower)) / range);
}

// The axis's name, or its number where it has none (another program may have stored anything).
std::string axisText(gen::Axis axis)
{
    const char* text = gen::enumText(axis);
    return text ? std::string(text) : std::to_string(uint32_t(axis));
}

// The motor settings of the axes whose records resetMotorAxis clears.
struct MotorSettings {
    gen::Axis axis;
    // The table stores pointers to members rather than addresses, so it can be a compile-time
    // constant although the shared-memory block is only known at run time. Each field is paired
    // with the event that announces its change.
    gen::Motor gen::MemMotors::*record;
    uint32_t recordEvent;
    uint8_t gen::MemMotors::*startCalibSet;
    uint32_t startCalibSetEvent;
    gen::SkipCalibration gen::MemMotors::*skipCalibSet;
    uint32_t skipCalibSetEvent;
    uint8_t gen::MemMotors::*gearTeethAutoSet;
    uint32_t gearTeethAutoSetEvent;
    int32_t gen::MemMotors::*gearTeethSet;
    uint32_t gearTeethSetEvent;
    gen::MotorSide gen::MemMotors::*sideSet;
    uint32_t sideSetEvent;
    uint8_t gen::MemMotors::*connectNewSet;
    uint32_t connectNewSetEvent;
    int32_t gen::MemMotors::*torqueSet;
    uint32_t torqueSetEvent;
    // Points into MemPersistent, not MemMotors: the stored torque is the source from which
    // resetMotorAxis refills the requested one.
    int32_t gen::MemPersistent::*torque;
};

// Builds one row from the axis name by token pasting, so Focus yields FocusMotor,
// VarFocusMotorChanged and so on. The initialisers are matched by position, so their order must
// stay that of the fields in MotorSettings; two swapped events would still compile, as they share
// a type.
#define HU_MOTOR_SETTINGS(X)                                                                                   \
    { gen::Axis::X, &gen::MemMotors::X##Motor, gen::Var##X##MotorChanged, &gen::MemMotors::X##StartCalibSet,      \
      gen::Var##X##StartCalibSetChanged, &gen::MemMotors::X##SkipCalibSet, gen::Var##X##SkipCalibSetChanged,     \
      &gen::MemMotors::X##GearTeethAutoSet, gen::Var##X##GearTeethAutoSetChanged,                                \
      &gen::MemMotors::X##GearTeethSet, gen::Var##X##GearTeethSetChanged, &gen::MemMotors::X##SideSet,           \
      gen::Var##X##SideSetChanged, &gen::MemMotors::X##ConnectNewSet, gen::Var##X##ConnectNewSetChanged,         \
      &gen::MemMotors::X##TorqueSet, gen::Var##X##TorqueSetChanged, &gen::MemPersistent::X##Torque }

constexpr MotorSettings motorSettings[] = {
    HU_MOTOR_SETTINGS(Focus),
    HU_MOTOR_SETTINGS(Iris),
    HU_MOTOR_SETTINGS(Zoom),
    HU_MOTOR_SETTINGS(AUX),
};

#undef HU_MOTOR_SETTINGS

// A record as a motor that just went away leaves it: its side kept, gear teeth chosen
// automatically, soft limits outside the travel, calibration neither skipped nor started.
gen::Motor clearedRecord(const gen::Motor& old)
{
    gen::Motor record {};
    record.Side = old.Side;
    record.GearTeethAuto = 1;
    record.SoftBndUpperNorm = 2.0f;
    record.SoftBndLowerNorm = -1.0f;
    record.SkipCalib = gen::SkipCalibration::None;
    return record;
}

} // namespace

AxisHandling::AxisHandling(EventPoll* poll, const gen::BlockSet& blocks)
    : forcePad(poll)
    , m_blocks(blocks)
    , m_calculations(blocks)
{
    // The methods below fetch their blocks with get and do not check them, so each block they use
    // is looked up once here and a missing one fails at construction. A method that starts using
    // another block needs it added to this list.
    const void* required[] = {
        blocks.find<gen::MemPersistent>(),   blocks.find<gen::MemDynamic>(),  blocks.find<gen::MemDistanceMeasure>(),
        blocks.find<gen::MemGuiLocal>(),     blocks.find<gen::MemMotors>(),   blocks.find<gen::MemLens>(),
        blocks.find<gen::MemCamera>(),       blocks.find<gen::MemLensProgramming>(),
        blocks.find<gen::MemServiceMode>(),  blocks.find<gen::MemDebug>(),    blocks.find<gen::MemScalePlanner>(),
        blocks.find<gen::MemExternalDevices>(),
    };
    for (const void* block : required) {
        if (!block)
            RAISE_ERROR("AxisHandling: a shared-memory block is missing");
    }
}

// Accepts the values from 0 up to ManualFocalLength. The comparison is unsigned, so a negative
// stored number turns into a huge one and is refused as well. init replaces a refused value with
// Off, while the assignment setters leave the assignment in force as it was.
std::optional<gen::Axis> AxisHandling::storedAxis(gen::Axis stored, const char* variable) const
{
    if (uint32_t(stored) <= uint32_t(gen::Axis::ManualFocalLength))
        return stored;
    LOG(Warn, "%s holds %u, which is no axis; refused", variable, unsigned(stored));
    return std::nullopt;
}

void AxisHandling::init()
{
    knob.loadCalibration();
    slider.loadCalibration();
    forcePad.loadCalibration();
    const gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();
    // The assignments must be known before the locks are applied, because a lock is found through
    // the axis that a sensor drives. The sensors are opened last, when calibration, lock and held
    // value are already in place.
    knobAxis = storedAxis(persistent.KnobAssignment, "KnobAssignment").value_or(gen::Axis::Off);
    sliderAxis = storedAxis(persistent.SliderAssignment, "SliderAssignment").value_or(gen::Axis::Off);
    forcePadAxis = storedAxis(persistent.ForcePadAssignment, "ForcePadAssignment").value_or(gen::Axis::Off);
    applyStoredLock(knobAxis, knob, "knob");
    applyStoredLock(sliderAxis, slider, "slider");
    applyStoredLock(forcePadAxis, forcePad, "force pad");
    knob.open();
    slider.open();
    forcePad.open();
}

// The stored locks belong to axes, although the variables carry sensor names: KnobLock is the lock
// of Focus whichever sensor drives it. With the slider on Focus, KnobLock therefore locks the
// slider and gives it the last focus value. A sensor on an axis other than these three keeps its
// lock state.
void AxisHandling::applyStoredLock(gen::Axis axis, SensorIFace& sensor, const char* name)
{
    const gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();
    struct StoredLock {
        gen::Axis axis;
        const uint8_t& locked;
        const float& value;
        const char* text;
    };
    const StoredLock locks[] = {
        { gen::Axis::Focus, persistent.KnobLock, persistent.LastKnownFocusValue, "Focus, assigned to %s, is locked" },
        { gen::Axis::Iris, persistent.SliderLock, persistent.LastKnownIrisValue, "Iris, assigned to %s, is locked" },
        { gen::Axis::Zoom, persistent.ForcePadLock, persistent.LastKnownZoomValue, "Zoom, assigned to %s, is locked" },
    };
    for (const StoredLock& lock : locks) {
        if (lock.axis != axis)
            continue;
        sensor.locked = lock.locked != 0;
        if (sensor.locked) {
            sensor.lastValue = lock.value;
            LOG(LogLight, lock.text, name);
        }
    }
}

void AxisHandling::loadCalibration(int sensor)
{
    switch (sensor) {
    case SensorKnob:
        LOG(LogLight, "Load knob calibration");
        knob.loadCalibration();
        break;
    case SensorSlider:
        LOG(LogLight, "Load slider calibration");
        slider.loadCalibration();
        break;
    case SensorForcePad:
        LOG(LogLight, "Load forcepad calibration");
        forcePad.loadCalibration();
        break;
    default:
        break;
    }
}

void AxisHandling::saveCalibration(int sensor)
{
    switch (sensor) {
    case SensorKnob:
        knob.saveCalibration();
        break;
    case SensorSlider:
        slider.saveCalibration();
        break;
    case SensorForcePad:
        forcePad.saveCalibration();
        break;
    default:
        break;
    }
}

// Stores the current raw reading as one of a sensor's two calibration boundaries. Each sensor is
// measured first, so the boundary is not a count left from an earlier cycle. For the force pad the
// index picks the axis, not an end of travel: 0 is the zero of X and 1 the zero of Y, as valueX
// and valueY read them.
void AxisHandling::sampleBoundary(int sensor, int index)
{
    if (index < 0 || index > 1)
        RAISE_ERROR("Boundary index %i out of range", index);
    switch (sensor) {
    case SensorKnob:
        knob.readAngle();
        knob.boundaries[size_t(index)] = knob.rawAngle;
        break;
    case SensorSlider:
        slider.measure();
        slider.boundaries[size_t(index)] = Calculations::truncateTo<int32_t>(slider.rawPosition);
        break;
    case SensorForcePad:
        forcePad.boundaries[size_t(index)] = index == 1 ? forcePad.rawY() : forcePad.rawX();
        break;
    default:
        break;
    }
}

void AxisHandling::sampleLinearizationPoint(int sensor, int index)
{
    if (sensor != SensorKnob)
        RAISE_ERROR("Not supported for axis");
    // The table is never grown here, so it must already have its full size; an empty one refuses
    // every index.
    if (index < 0 || size_t(index) >= knob.linearization.size())
        RAISE_ERROR("Linearization index %i out of range", index);
    knob.readAngle();
    LOG(LogLight, "Knob: linearization position %i set to %i", index, int(knob.rawAngle));
    knob.linearization[size_t(index)] = knob.rawAngle;
}

std::vector<int32_t> AxisHandling::getLinearization(int sensor) const
{
    if (sensor != SensorKnob)
        RAISE_ERROR("Not supported for axis");
    return knob.linearization;
}

void AxisHandling::setKnobAssignment()
{
    if (const auto axis = storedAxis(m_blocks.get<gen::MemPersistent>().KnobAssignment, "KnobAssignment"))
        setAssignment(*axis, knobAxis, SensorKnob);
}

void AxisHandling::updateSliderAssignment()
{
    if (const auto axis = storedAxis(m_blocks.get<gen::MemPersistent>().SliderAssignment, "SliderAssignment"))
        setAssignment(*axis, sliderAxis, SensorSlider);
    // Runs after setAssignment because setSliderReverse looks at sliderAxis: a slider just moved
    // to or from ZVJ must be judged by its new axis. It also runs when the stored assignment was
    // refused, so a changed direction still takes effect.
    setSliderReverse(m_blocks.get<gen::MemPersistent>().SliderReverse != 0);
}

void AxisHandling::setForcePadAssignment()
{
    if (const auto axis = storedAxis(m_blocks.get<gen::MemPersistent>().ForcePadAssignment, "ForcePadAssignment"))
        setAssignment(*axis, forcePadAxis, SensorForcePad);
}

void AxisHandling::setSliderReverse(bool value)
{
    // The ZVJ demand keeps the slider's own direction.
    slider.reversed = sliderAxis == gen::Axis::ZVJ ? false : value;
}

// Puts a sensor on a new axis and resolves the clash if another sensor already has it. With the
// knob on Focus and the slider on Iris, moving the knob to Iris stores Focus for the slider, so
// the two swap. Only the stored assignment of the other sensor is written; its axis in force
// changes when its own setter runs. An unchanged assignment returns early, so repeated calls do
// nothing.
void AxisHandling::setAssignment(gen::Axis newAxis, gen::Axis& current, int sensor)
{
    if (!storedAxis(newAxis, "The new assignment"))
        return;
    const gen::Axis old = current;
    if (old == newAxis)
        return;
    current = newAxis;
    // Several sensors may be Off at once, so there is no clash to resolve.
    if (newAxis == gen::Axis::Off)
        return;

    gen::MemGuiLocal& guiLocal = m_blocks.get<gen::MemGuiLocal>();
    if (old == gen::Axis::ManualTStop) {
        // The texts go with the value: a control cycle may have written them after the page
        // emptied them, and nothing else empties them once the sensor has let go.
        put(guiLocal.ManualTStop, gen::VarManualTStopChanged, 0.0f);
        putText(guiLocal.ManualTStopString, gen::VarManualTStopStringChanged, "");
        putText(guiLocal.ManualTStopFull, gen::VarManualTStopFullChanged, "");
        put(guiLocal.ManualTStopPart, gen::VarManualTStopPartChanged, int32_t(0));
    }
    if (old == gen::Axis::ManualFocalLength)
        put(guiLocal.ManualFocalLength, gen::VarManualFocalLengthChanged, 0.0f);
    // Axes that only one sensor can serve are not handed on: the other sensor becomes Off.
    const bool handOn = old != gen::Axis::ZVJ && old != gen::Axis::ManualTStop && old != gen::Axis::ManualFocalLength;
    const gen::Axis handed = handOn ? old : gen::Axis::Off;

    gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();
    // The sensor being assigned is skipped, since its own stored value may already equal the new
    // axis and would otherwise be overwritten. The chain ends at the first other holder, so at
    // most one assignment is handed on.
    if (sensor != SensorKnob && persistent.KnobAssignment == newAxis)
        put(persistent.KnobAssignment, gen::VarKnobAssignmentChanged, handed);
    else if (sensor != SensorSlider && persistent.SliderAssignment == newAxis)
        put(persistent.SliderAssignment, gen::VarSliderAssignmentChanged, handed);
    else if (sensor != SensorForcePad && persistent.ForcePadAssignment == newAxis)
        put(persistent.ForcePadAssignment, gen::VarForcePadAssignmentChanged, handed);
}

// Locks or unlocks an axis in two steps: the sensor that drives it, if there is one, and then the
// value to remember. Locking copies the current target into the last known value, which
// applyStoredLock gives back to the sensor at the next start. That copy is made even when no
// sensor is assigned, but only Focus, Iris and Zoom have such a value.
void AxisHandling::setLock(gen::Axis axis, bool locked)
{
    struct Holder {
        gen::Axis assigned;
        SensorIFace& sensor;
        const char* text;
    };
    const Holder holders[] = { { knobAxis, knob, "Lock %s assigned to knob" },
                               { sliderAxis, slider, "Lock %s assigned to slider" },
                               { forcePadAxis, forcePad, "Lock %s assigned to force pad" } };
    for (const Holder& holder : holders) {
        if (holder.assigned != axis)
            continue;
        holder.sensor.locked = locked;
        if (locked)
            LOG(LogLight, holder.text, axisText(axis).c_str());
        break;
    }

    gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();
    const gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    struct Held {
        gen::Axis axis;
        float& lastKnown;
        uint32_t event;
        const float& target;
        const char* unlockText;
    };
    // The entries hold references into shared memory, so put changes the stored value itself and
    // not a copy in this table.
    const Held held[] = {
        { gen::Axis::Focus, persistent.LastKnownFocusValue, gen::VarLastKnownFocusValueChanged, dynamic.FocusTargetValue,
          "Unlock focus" },
        { gen::Axis::Iris, persistent.LastKnownIrisValue, gen::VarLastKnownIrisValueChanged, dynamic.IrisTargetValue,
          "Unlock iris" },
        { gen::Axis::Zoom, persistent.LastKnownZoomValue, gen::VarLastKnownZoomValueChanged, dynamic.ZoomTargetValue,
          "Unlock zoom" },
    };
    for (const Held& entry : held) {
        if (entry.axis != axis)
            continue;
        if (locked)
            put(entry.lastKnown, entry.event, entry.target);
        else
            LOG(LogLight, "%s", entry.unlockText);
    }
}

float AxisHandling::readKnob()
{
    // The debug file follows the test mode: it is opened on the first read with the mode on and
    // closed on the first read with it off, so no other call is needed to switch it.
    if (m_blocks.get<gen::MemDebug>().MotorPerformanceTestMode && !knob.isDebugFileOpen())
        knob.openDebugFile(host::path("/tmp/knob"));
    else if (!m_blocks.get<gen::MemDebug>().MotorPerformanceTestMode && knob.isDebugFileOpen())
        knob.closeDebugFile();
    // The knob's cross-talk correction needs the slider's position even when it drives nothing.
    if (sliderAxis == gen::Axis::Off)
        slider.getValue();
    // This has to be set before the knob is read, since the correction is part of that read. When
    // the slider drives an axis, the position is the one from its latest own reading, so the
    // sensor is not read twice in a cycle.
    knob.sliderPosition = slider.lastPosition;
    float p = knob.getValue();
    sayWhenKnobStops();
    if (m_blocks.get<gen::MemPersistent>().GuiRotate)
        p = 1.0f - p;
    gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    // The shared Knob value is left alone in service mode and while normalized sensor reading is
    // enabled. It is assigned directly, without an event, unlike the targets written through put.
    if (!m_blocks.get<gen::MemServiceMode>().ServiceModeEnabled && !dynamic.EnableNormalizedSensorRead)
        dynamic.Knob = p;
    return p;
}

float AxisHandling::readSlider(gen::Axis axis)
{
    float p = slider.getValue();
    if (m_blocks.get<gen::MemPersistent>().GuiRotate)
        p = 1.0f - p;
    // A slider on ManualTStop also drives the iris. With an inverse table this turn cancels the
    // one in demandIris when no ring applies: 0.3 becomes 0.7 here and 0.3 again there. The iris
    // motor so follows the direction of demandManualTStop, which does not mirror.
    if (sliderAxis == gen::Axis::ManualTStop && axis == gen::Axis::Iris
        && m_blocks.get<gen::MemLens>().LensTableIris.LensTableInverse)
        p = 1.0f - p;
    if (!m_blocks.get<gen::MemServiceMode>().ServiceModeEnabled)
        m_blocks.get<gen::MemDynamic>().Slider = p;
    return p;
}

// True when the position is the zoom motor's own, so that only the speed drives zoom.
bool AxisHandling::readForcePad(gen::Axis axis, float& p, float& s)
{
    const gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    // While the pad steers the user interface it must not move an axis: the speed is zero and p
    // stays as the caller passed it.
    if (dynamic.JoystickControlsGui) {
        s = 0.0f;
        return false;
    }
    const gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();
    float v = forcePad.getValue();
    if (persistent.DisableForcePad || (v > -padDeadBand && v < padDeadBand))
        v = 0.0f;
    if (persistent.GuiRotate)
        v = -v;
    const bool zoomForFocalLength = axis == gen::Axis::Zoom && forcePadAxis == gen::Axis::ManualFocalLength;
    const bool manualCalibration = m_blocks.get<gen::MemMotors>().ManualCalibrationAxis != gen::Axis::Off;
    // Here the speed setting is left out and a fixed factor applies: a deflection of 0.5 gives
    // 0.3. In the other case ForcePadSpeed counts as a percentage, so the same deflection at speed
    // 40 gives 0.2.
    if (axis == gen::Axis::ManualFocalLength || manualCalibration || zoomForFocalLength)
        s = v * 0.6f;
    else
        s = v * float(persistent.ForcePadSpeed) * 0.01f;
    switch (axis) {
    // Zoom and AUX report the measured motor position, and the caller moves the motor by s. Zoom
    // alone returns true, because demandZoom is the only demand method that treats such a position
    // differently.
    case gen::Axis::Zoom:
        p = dynamic.ZoomActPosNorm;
        return true;
    case gen::Axis::AUX:
        p = dynamic.AUXActPosNorm;
        return false;
    default:
        // The pad has no position of its own, so each call adds a small step to the caller's last
        // one. At speed 50 and deflection 0.6, s is 0.3 and the step 50 * 0.3 * 0.000625 = 0.0094.
        // The speed counts twice, once in s and once here, so doubling it makes the step four
        // times as large.
        p = limit01(p + float(persistent.ForcePadSpeed) * s * 0.000625f);
        return false;
    }
}

bool AxisHandling::programmingMode() const
{
    const gen::MemLensProgramming& programming = m_blocks.get<gen::MemLensProgramming>();
    return programming.LensProgrammingActive || programming.LensEditingActive;
}

// Lenses that report their own values take no demand from here.
bool AxisHandling::lensReportsItself() const
{
    const gen::LensType type = m_blocks.get<gen::MemCamera>().CamLensType;
    return type == gen::LensType::ENG || type == gen::LensType::Canon;
}

// An explicit unit setting wins; only the Default setting follows the camera's unit. The ring and
// motor calculations for focus take the table chosen here, so the whole demand stays on one scale.
const gen::LensTable& AxisHandling::focusTable() const
{
    const gen::DisplayUnit unit = m_blocks.get<gen::MemPersistent>().DisplayUnit;
    const bool imperial = unit == gen::DisplayUnit::Feet
                          || (unit == gen::DisplayUnit::Default
                              && m_blocks.get<gen::MemCamera>().CamUnit == gen::LenUnit::Feet);
    const gen::MemLens& lens = m_blocks.get<gen::MemLens>();
    return imperial ? lens.LensTableFocusImperial : lens.LensTableFocusMeter;
}

// Reads the sensor for one axis and writes that axis's demand. On entry p must hold the position
// from the previous call: the force pad adds to it, and an axis without a sensor keeps it. On
// return p may have been mirrored or replaced by a place between soft limits, and s changes only
// for the force pad or external zoom steering.
void AxisHandling::getSensorInput(gen::Axis axis, float& p, float& s)
{
    if (axis == gen::Axis::Off || uint32_t(axis) > uint32_t(gen::Axis::ManualFocalLength))
        RAISE_ERROR("Unknown axis provided");
    gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    const gen::MemPersistent& persistent = m_blocks.get<gen::MemPersistent>();

    // External steering comes before any sensor and returns early, so demandZoom does not run and
    // no zoom target is written here. The position is moved by the same step formula as in
    // readForcePad.
    if (axis == gen::Axis::Zoom && dynamic.ExternalZoomSteering) {
        s = dynamic.ExternalZoomValue;
        p = limit01(p + float(persistent.ForcePadSpeed) * s * 0.000625f);
        return;
    }

    bool direct = false;
    // One sensor is read at most, tried in the order knob, slider, force pad. Two assignments
    // serve a second axis as well: a slider on ManualTStop answers for Iris, and a force pad on
    // ManualFocalLength answers for Zoom.
    if (axis == knobAxis)
        p = readKnob();
    else if (axis == sliderAxis || (sliderAxis == gen::Axis::ManualTStop && axis == gen::Axis::Iris))
        p = readSlider(axis);
    else if (axis == forcePadAxis || (axis == gen::Axis::Zoom && forcePadAxis == gen::Axis::ManualFocalLength))
        direct = readForcePad(axis, p, s);

    switch (axis) {
    case gen::Axis::Focus:
        demandFocus(p);
        break;
    case gen::Axis::Iris:
        demandIris(p);
        break;
    case gen::Axis::Zoom:
        demandZoom(p, direct);
        break;
    case gen::Axis::AUX:
        put(dynamic.AuxTargetValue, gen::VarAuxTargetValueChanged, p);
        // The display value is the same position in percent, so 0.25 is shown as 25.
        put(dynamic.AuxDisplayValue, gen::VarAuxDisplayValueChanged, p * 100.0f);
        break;
    case gen::Axis::ZVJ:
        put(m_blocks.get<gen::MemDistanceMeasure>().ZvjTargetValue, gen::VarZvjTargetValueChanged, p);
        break;
    case gen::Axis::Filter:
        // The filter motor turns against the knob's and the slider's direction; its demand is
        // the caller's to send.
        if (knobAxis == gen::Axis::Filter || sliderAxis == gen::Axis::Filter)
            p = 1.0f - p;
        break;
    case gen::Axis::ManualTStop:
        demandManualTStop(p);
        break;
    case gen::Axis::ManualFocalLength:
        stepManualFocalLength(s);
        break;
    default:
        break;
    }
}

void AxisHandling::demandFocus(float& p)
{
    const gen::LensTable& table = focusTable();
    // The mirrored p is what the caller gets back when no custom ring applies. Both ring methods
    // work on the knob's own direction and undo this turn for themselves.
    if (table.LensTableInverse)
        p = 1.0f - p;
    // The pre-marked ring is tried first, then the custom ring, and the plain motor demand only if
    // both decline. Each of the three writes FocusTargetValue, so just one of them may run.
    if (!programmingMode() && !lensReportsItself()) {
        if (!focusFromPreMarkedRing(p, table) && !focusFromCustomRing(p, table))
            put(m_blocks.get<gen::MemDynamic>().FocusTargetValue, gen::VarFocusTargetValueChanged,
                motorDemand(m_blocks.get<gen::MemMotors>().FocusMotor, table, false, p));
    }
    // Comes after the focus target has been written, and runs also when no demand was made, since
    // the depth of field is still shown while a lens is programmed or reports its own focus. When
    // it cannot be calculated, -1 goes into both values in place of the old limits.
    if (!m_calculations.updateDepthOfField()) {
        put(m_blocks.get<gen::MemDynamic>().DofFarValue, gen::VarDofFarValueChanged, -1.0f);
        put(m_blocks.get<gen::MemDynamic>().DofNearValue, gen::VarDofNearValueChanged, -1.0f);
    }
}

void AxisHandling::demandIris(float& p)
{
    // Leaves before any mirroring, so the caller gets the sensor's position back unchanged.
    if (programmingMode() || lensReportsItself())
        return;
    const gen::LensTable& table = m_blocks.get<gen::MemLens>().LensTableIris;
    if (irisFromPreMarkedRing(p) || irisFromCustomRing(p, table))
        return;
    if (table.LensTableInverse)
        p = 1.0f - p;
    // Iris passes true for hold, unlike focus and zoom: while its motor is absent the demand keeps
    // following the sensor and not the motor's last position.
    put(m_blocks.get<gen::MemDynamic>().IrisTargetValue, gen::VarIrisTargetValueChanged,
        motorDemand(m_blocks.get<gen::MemMotors>().IrisMotor, table, true, p));
}

void AxisHandling::demandZoom(float& p, bool direct)
{
    const gen::LensTable& table = m_blocks.get<gen::MemLens>().LensTableZoom;
    // With the force pad on zoom the position is the motor's own, already on the lens's scale.
    if (table.LensTableInverse && forcePadAxis != gen::Axis::Zoom)
        p = 1.0f - p;
    const gen::Motor& motor = m_blocks.get<gen::MemMotors>().ZoomMotor;
    // A direct position goes to the table conversion as it is. motorDemand would squeeze it
    // between the soft limits, which is right for a sensor's full travel but not for a position
    // the motor already has.
    const float demand = direct ? motorDemandDirect(motor, table, p) : motorDemand(motor, table, false, p);
    if (!lensReportsItself())
        put(m_blocks.get<gen::MemDynamic>().ZoomTargetValue, gen::VarZoomTargetValueChanged, demand);
}

// Goes from sensor travel to a position on the lens table, from there to an iris value, and then
// to the texts on display. With bounds 0 and 60000, p = 0.5 reads the table at 30000. No motor
// target is written: the iris demand comes from the separate call for Iris.
void AxisHandling::demandManualTStop(float p)
{
    const gen::LensTable& table = m_blocks.get<gen::MemLens>().LensTableIris;
    const float lower = float(table.LensTableLowerBound);
    const float upper = float(table.LensTableUpperBound);
    const int e = Calculations::truncateTo<int>(lower + (upper - lower) * p);
    const float v = Calculations::getLinearValue(table, e);
    gen::MemGuiLocal& guiLocal = m_blocks.get<gen::MemGuiLocal>();
    put(guiLocal.ManualTStop, gen::VarManualTStopChanged, v);
    // The formatter fills these two through pointers. The stop starts as an empty text so that
    // there is something valid to write if it is left untouched, and the remainder starts from the
    // value now in shared memory.
    const char* stop = "";
    int remainder = guiLocal.ManualTStopPart;
    const std::string text = Calculations::formatIrisValue(
        Calculations::truncateTo<int>(v), m_blocks.get<gen::MemCamera>().CamTStopPrecision, true, &stop, &remainder);
    putText(guiLocal.ManualTStopString, gen::VarManualTStopStringChanged, text.c_str());
    putText(guiLocal.ManualTStopFull, gen::VarManualTStopFullChanged, stop);
    put(guiLocal.ManualTStopPart, gen::VarManualTStopPartChanged, int32_t(remainder));
}

// Converts sensor travel x to a position on the lens table. Without a valid motor position x is
// passed through unchanged. Otherwise active soft limits spread the whole sensor travel over the
// allowed part of the motor's travel, and without them the whole travel is used.
float AxisHandling::motorDemand(const gen::Motor& motor, const gen::LensTable& table, bool hold, float x) const
{
    if (!motor.ActPosValid)
        return x;
    // A motor that went away: the demand follows it, so it does not jump when it comes back.
    if (!hold && (motor.State == gen::MotorStatus::Absent || motor.State == gen::MotorStatus::Unavailable))
        return Calculations::getNormalizedPosition(table, motor.ActPosition);
    if (!motor.SoftBndActive)
        return m_calculations.motorToTablePosition(motor, table, x);
    const gen::LensType type = m_blocks.get<gen::MemCamera>().CamLensType;
    // For these lens types the full travel is given by the table's bounds, for the others by the
    // motor's own.
    const bool tableRange = type == gen::LensType::MVQLens || type == gen::LensType::Cooke;
    const float upper = float(tableRange ? table.LensTableUpperBound : motor.BndUpper);
    const float lower = float(tableRange ? table.LensTableLowerBound : motor.BndLower);
    // Equal bounds would divide by zero below, so the soft limits are left out in that case.
    if (upper == lower)
        return m_calculations.motorToTablePosition(motor, table, x);
    // With full travel 0 to 1000 and soft limits 200 and 600, x = 0.5 gives soft = 400 and passes
    // on 0.4. The sensor's two ends thus land on 0.2 and 0.6, and its whole travel stays useful.
    const float soft = float(motor.SoftBndLower) + (float(motor.SoftBndUpper) - float(motor.SoftBndLower)) * x;
    return m_calculations.motorToTablePosition(motor, table, (soft - lower) / (upper - lower));
}

float AxisHandling::motorDemandDirect(const gen::Motor& motor, const gen::LensTable& table, float x) const
{
    if (!motor.ActPosValid)
        return x;
    if (motor.State == gen::MotorStatus::Absent || motor.State == gen::MotorStatus::Unavailable)
        return Calculations::getNormalizedPosition(table, motor.ActPosition);
    return m_calculations.motorToTablePosition(motor, table, x);
}

bool AxisHandling::focusFromPreMarkedRing(float& p, const gen::LensTable& table)
{
    const gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    const gen::MemLens& lens = m_blocks.get<gen::MemLens>();
    // A distance of zero in this variable means that no pre-marked ring is fitted, also when the
    // camera works in feet.
    float r = dynamic.PreMarkedRingMeter;
    if (r == 0.0f)
        return false;
    if (!lens.LensTableFocusMeter.TableActive && !lens.LensTableFocusImperial.TableActive)
        return false;
    // Feet and inches are joined and converted to metres, the inches cut to one decimal: 2 ft 6.57
    // in becomes 6.5 + 24 = 30.5 in, or 0.7747 m.
    if (m_blocks.get<gen::MemCamera>().CamUnit == gen::LenUnit::Feet)
        r = (std::trunc(dynamic.PreMarkedRingInch * 10.0f) / 10.0f + 12.0f * float(dynamic.PreMarkedRingFeet)) * 0.0254f;
    // A ring whose closest mark is at no distance has no scale.
    if (!(r > 0.0f))
        return false;
    // The ring works on the knob's own direction, before the table's mirroring.
    const float x = table.LensTableInverse ? 1.0f - p : p;
    // The ring is even in reciprocal distance, so the value handed over is 1/metres. With the
    // closest mark at 0.5 m, x = 0.5 gives 0.5 * 2 * 1.051 = 1.051, about 0.95 m, and x = 0 is
    // infinity. The closest mark itself is reached at x = 0.951, before the sensor's end.
    put(m_blocks.get<gen::MemDynamic>().FocusTargetValue, gen::VarFocusTargetValueChanged,
        Calculations::getNormalizedFromValue(table, true, x * (1.0f / r) * ringSpan));
    return true;
}

// Maps the knob or slider to the iris marks of a fitted ring. The part up to the last usable mark
// runs through the table's iris values, and the rest of the travel runs on to an end of the table.
// It declines before touching p if there is no ring, no active table or no span, so the caller can
// go on with the same position.
bool AxisHandling::irisFromPreMarkedRing(float& p)
{
    const gen::MemDynamic& dynamic = m_blocks.get<gen::MemDynamic>();
    const gen::LensTable& table = m_blocks.get<gen::MemLens>().LensTableIris;
    if (dynamic.PreMarkedIrisOpen < 0 || !table.TableActive)
        return false;
    const float open = float(dynamic.PreMarkedIrisOpen);
    const float end = float(dynamic.PreMarkedIrisEnd);
    const float span = end - open + (dynamic.PreMarkedIrisHasClose ? 1000.0f : 0.0f);
    if (span <= 0.0f)
        return false;
    // The larger of the two end values is taken because a table may run in either direction. Marks
    // beyond what the lens can reach are then cut off by the minimum below.
    const float widest = std::max(Calculations::getLinearValue(table, table.LensTableMinInterpolPos),
                                  Calculations::getLinearValue(table, table.LensTableMaxInterpolPos));
    const float top = std::min(float(Calculations::truncateTo<int>(widest)), end);

    const float x = limit01(p * ringSpan);
    p = x;
    // f is the share of the ring's travel that the usable marks take. For open 200, end 800 and a
    // closed mark, span is 600 + 1000 = 1600 and f = 0.375, if the lens reaches 800; x = 0.1875
    // then gives the value 500. As top never exceeds end, f is at most 1, and the division by 1 -
    // f below is only reached with f < x, so it cannot be by zero.
    const float f = (top - open) / span;
    const float lower = float(table.LensTableLowerBound);
    const float upper = float(table.LensTableUpperBound);
    int e = 0;
    if (x <= f) {
        const float value = f > 0.0f ? x * (top - open) / f + open : open;
        e = Calculations::getAbsValue(table, float(Calculations::truncateTo<int>(value)), false);
    } else {
        // Past the ring's last stop the rest of its travel runs to the lens's closed end.
        const float c = float(Calculations::getAbsValue(table, top, false));
        const int middle = table.LensTableLowerBound + (table.LensTableUpperBound - table.LensTableLowerBound) / 2;
        // The closed end is taken to be the table end on the same side of the middle as the last
        // mark. With bounds 0 and 60000 and c = 40000 the rest runs upwards, and halfway through
        // it e is 50000.
        if (float(middle) <= c)
            e = Calculations::truncateTo<int>((upper - c) * (x - f) / (1.0f - f) + c);
        else
            e = Calculations::truncateTo<int>(c - (c - lower) * (x - f) / (1.0f - f));
    }
    put(m_blocks.get<gen::MemDynamic>().IrisTargetValue, gen::VarIrisTargetValueChanged,
        Calculations::getNormalizedPosition(table, e));
    // The caller gets the place of the target between the motor's soft limits, not the sensor's
    // travel, because the ring has already changed the scale.
    p = softLimitPosition(m_blocks.get<gen::MemMotors>().IrisMotor, e);
    return true;
}

namespace {

// The ring segment (lower point, upper point) that holds target: the segment ending at the
// first point at or beyond it, the first segment before the first point, the last beyond the
// last point.
struct RingSegment {
    int lo;
    int hi;
};

// Needs at least two points in rising encoder order. For points 0, 100 and 200, a target of 50
// gives the segment 0-1 and 150 gives 1-2. The loop can leave out the last point, since the final
// return yields the same segment for it.
RingSegment ringSegment(const gen::ScaleValues* points, int count, int target)
{
    for (int k = 0; k < count - 1; ++k) {
        if (points[k].EncoderValue >= target)
            return k == 0 ? RingSegment { 0, 1 } : RingSegment { k - 1, k };
    }
    return { count - 2, count - 1 };
}

float segmentFraction(const gen::ScaleValues& lo, const gen::ScaleValues& hi, int target)
{
    // The result is not limited to 0..1: a target outside the segment extends its line. Two points
    // at the same place give 0, so the lower point's value is used.
    const float width = float(hi.EncoderValue) - float(lo.EncoderValue);
    return width == 0.0f ? 0.0f : (float(target) - float(lo.EncoderValue)) / width;
}

// Bit 3 of a ring point's flags: interpolate on the reciprocal values.
constexpr int32_t ringReciprocalFlag = 8;
constexpr int ringCapacity = 5;

} // namespace

bool AxisHandling::focusFromCustomRing(float& p, const gen::LensTable& table)
{
    const gen::MemScalePlanner& ring = m_blocks.get<gen::MemScalePlanner>();
    if (!ring.CustomRingActive || ring.RingProgrammingAxis != gen::Axis::Focus || !table.TableActive)
        return false;
    // The ring holds five points whatever its size variable says.
    const int n = std::min(int(ring.RingTableValueListSize), ringCapacity);
    // A segment needs two points; with fewer, ringSegment would return an index below zero.
    if (n < 2)
        return false;
    // Undoes the mirroring of demandFocus. It stands after the last refusal, so a declined ring
    // leaves p as it was.
    if (table.LensTableInverse)
        p = 1.0f - p;
    // Ring points lie on a scale of 0 to 65535. At full travel the target is 68879, beyond that
    // scale; it is not clamped here, so the last segment is extended past its end.
    const int target = Calculations::truncateTo<int>(p * ringSpan * 65535.0f);
    const RingSegment segment = ringSegment(ring.RingTableValueList, n, target);
    const gen::ScaleValues& lo = ring.RingTableValueList[segment.lo];
    const gen::ScaleValues& hi = ring.RingTableValueList[segment.hi];
    const float frac = segmentFraction(lo, hi, target);
    // The lower point's flag decides for the whole segment. With the flag set, the engraved values
    // are interpolated and the result is inverted: 1 and 3 at half way give 1/2. Without it, the
    // prepared interpolation values are used directly. Either way v is what the table lookup
    // expects.
    const float v = (lo.TableEntryFlags & ringReciprocalFlag)
                        ? 1.0f / (lo.EngravedValue + (hi.EngravedValue - lo.EngravedValue) * frac)
                        : lo.InterpolEngravedVal + (hi.InterpolEngravedVal - lo.InterpolEngravedVal) * frac;
    const int e = Calculations::getAbsValue(table, v, true);
    p = softLimitPosition(m_blocks.get<gen::MemMotors>().FocusMotor, e);
    put(m_blocks.get<gen::MemDynamic>().FocusTargetValue, gen::VarFocusTargetValueChanged,
        Calculations::getNormalizedFromValue(table, true, v));
    return true;
}

// Differs from the focus ring in how it treats points: it does not use the list size, but takes a
// negative encoder value as the end of the list. A target beyond the points in use is refused
// rather than extended from the last segment.
bool AxisHandling::irisFromCustomRing(float& p, const gen::LensTable& table)
{
    const gen::MemScalePlanner& ring = m_blocks.get<gen::MemScalePlanner>();
    if (!ring.CustomRingActive || ring.RingProgrammingAxis != gen::Axis::Iris || !table.TableActive)
        return false;
    if (table.LensTableInverse)
        p = 1.0f - p;
    // Clamped, unlike for focus, so that a ring whose last point is at 65535 still has a segment
    // for the last part of the sensor's travel.
    const int target = std::clamp(Calculations::truncateTo<int>(p * ringSpan * 65535.0f), 0, 65535);
    int k = 0;
    for (; k < ringCapacity; ++k) {
        if (ring.RingTableValueList[k].EncoderValue < 0)
            return false;
        if (ring.RingTableValueList[k].EncoderValue >= target)
            break;
    }
    if (k == ringCapacity)
        return false;
    // k is the first point at or beyond the target, so the segment ends there. A target before or
    // on the first point uses the first segment.
    const RingSegment segment = k == 0 ? RingSegment { 0, 1 } : RingSegment { k - 1, k };
    const gen::ScaleValues& lo = ring.RingTableValueList[segment.lo];
    const gen::ScaleValues& hi = ring.RingTableValueList[segment.hi];
    const float frac = segmentFraction(lo, hi, target);
    // A point without a stop stands for the closed iris.
    const float vlo = lo.InterpolEngravedVal < 0.0f ? 13000.0f : lo.InterpolEngravedVal;
    const float vhi = hi.InterpolEngravedVal < 0.0f ? 13000.0f : hi.InterpolEngravedVal;
    float v = 0.0f;
    if (lo.TableEntryFlags & ringReciprocalFlag) {
        v = vlo + (vhi - vlo) * frac;
    } else {
        // Between marks the ring runs evenly in T-numbers, not in stops.
        const float tlo = Calculations::irisValueToTStop(Calculations::truncateTo<int>(vlo));
        const float thi = Calculations::irisValueToTStop(Calculations::truncateTo<int>(vhi));
        v = Calculations::tStopToIrisValue(tlo + (thi - tlo) * frac);
    }
    const int e = Calculations::getAbsValue(table, v, false);
    p = softLimitPosition(m_blocks.get<gen::MemMotors>().IrisMotor, e);
    put(m_blocks.get<gen::MemDynamic>().IrisTargetValue, gen::VarIrisTargetValueChanged,
        Calculations::getNormalizedFromValue(table, false, v));
    return true;
}

void AxisHandling::stepManualFocalLength(float s)
{
    gen::MemGuiLocal& guiLocal = m_blocks.get<gen::MemGuiLocal>();
    const float zoomMin = m_blocks.get<gen::MemLens>().LensZoomMinValue;
    const float zoomMax = m_blocks.get<gen::MemLens>().LensZoomMaxValue;
    // Zero marks a fresh start, and setAssignment writes it when a sensor leaves this axis. The
    // running value then begins at 20 and is brought into the lens's range below.
    if (guiLocal.ManualFocalLength == 0.0f) {
        put(guiLocal.ManualFocalLength, gen::VarManualFocalLengthChanged, zoomMin > 20.0f ? zoomMin : 20.0f);
        manualFocalLength = 20.0f;
    }
    // Without both ends of the zoom range there is nothing to limit the value to, so the pad does
    // not change it.
    if (zoomMin != 0.0f && zoomMax != 0.0f) {
        // The pad's travel steers the rate of change, to the fifth power for a fine start.
        const float k = s > 0.55f ? -0.825f : s < -0.55f ? 0.825f : -1.5f * s;
        // The step is a fraction of the present value, so it feels alike at short and long focal
        // lengths. s = -0.36 gives k = 0.54 and about 4.6 % more per call, while half that push
        // gives only about 0.14 %. A positive s shortens the focal length.
        manualFocalLength += std::pow(k, 5.0f) * manualFocalLength;
        manualFocalLength = std::max(std::min(manualFocalLength, zoomMax), zoomMin);
    }
    // Two significant digits, half millimetres below 20 mm.
    const float f = manualFocalLength;
    // d is the power of ten of the value. 123 has d = 2 and is shown as 120; 47.3 has d = 1 and is
    // shown as 47; 17.3 is doubled, rounded to 35 and halved to 17.5. The rounding applies only to
    // the shown value: manualFocalLength keeps the exact one, or slow steps would be lost.
    const int d = Calculations::truncateTo<int>(std::log10(f));
    const float m = f < 20.0f ? 2.0f : 1.0f;
    const float shown = std::trunc(0.5f + std::pow(10.0f, float(1 - d)) * f * m) * std::pow(10.0f, float(d - 1)) / m;
    put(guiLocal.ManualFocalLength, gen::VarManualFocalLengthChanged, shown);
}

float AxisHandling::forcePadX()
{
    // The disable switch is tested first, so a disabled pad is not read at all.
    return m_blocks.get<gen::MemPersistent>().DisableForcePad ? 0.0f : forcePad.valueX();
}

float AxisHandling::forcePadY()
{
    return m_blocks.get<gen::MemPersistent>().DisableForcePad ? 0.0f : forcePad.valueY();
}

// Puts the shared state of an axis back to that of a missing motor. The requested settings are
// reset together with the record so that the two agree: automatic gear teeth, no calibration or
// connection request, the kept side and the stored torque. Filter is the Cinefade motor with fewer
// settings, so it is handled apart from the table. An axis in neither place is only logged.
void AxisHandling::resetMotorAxis(gen::Axis axis)
{
    LOG(LogMost, "reset motor axis: %s", axisText(axis).c_str());
    gen::MemMotors& motors = m_blocks.get<gen::MemMotors>();
    if (axis == gen::Axis::Filter) {
        put(motors.CinefadeMotor, gen::VarCinefadeMotorChanged, clearedRecord(motors.CinefadeMotor));
        put(motors.CinefadeConnectNewSet, gen::VarCinefadeConnectNewSetChanged, uint8_t(0));
        put(m_blocks.get<gen::MemExternalDevices>().CinefadeAvailable, gen::VarCinefadeAvailableChanged, uint8_t(0));
        return;
    }
    for (const MotorSettings& settings : motorSettings) {
        if (settings.axis != axis)
            continue;
        gen::Motor& record = motors.*settings.record;
        const gen::MotorSide side = record.Side;
        put(record, settings.recordEvent, clearedRecord(record));
        put(motors.*settings.startCalibSet, settings.startCalibSetEvent, uint8_t(0));
        put(motors.*settings.skipCalibSet, settings.skipCalibSetEvent, gen::SkipCalibration::None);
        put(motors.*settings.gearTeethAutoSet, settings.gearTeethAutoSetEvent, uint8_t(1));
        put(motors.*settings.gearTeethSet, settings.gearTeethSetEvent, int32_t(0));
        put(motors.*settings.sideSet, settings.sideSetEvent, side);
        put(motors.*settings.connectNewSet, settings.connectNewSetEvent, uint8_t(0));
        put(motors.*settings.torqueSet, settings.torqueSetEvent, m_blocks.get<gen::MemPersistent>().*settings.torque);
    }
}

void AxisHandling::logSensorTemperatures()
{
    float sum = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
    bool allFresh = true;
    for (size_t k = 0; k < slider.chips.size(); ++k) {
        Mlx90393& chip = slider.chips[k];
        // Converts the raw temperature count to °C: 46244 / 45.2 - 998.1 is about 25.0.
        const float t = float(chip.temperature) / 45.2f - 998.1f;
        sum += t;
        lowest = k == 0 ? t : std::min(lowest, t);
        highest = k == 0 ? t : std::max(highest, t);
        allFresh = allFresh && chip.temperatureFresh;
        // The mark is cleared on every call, whether or not a line is logged. A line therefore
        // appears only if all chips have delivered a new temperature since the previous call. The
        // mean below divides by a fixed three, so it has to change along with the number of chips.
        chip.temperatureFresh = false;
    }
    if (allFresh)
        LOG(LogLight, "Sensor temperature is %.1f°C [%.1f-%.1f]", double(sum / 3.0f), double(lowest), double(highest));
}

// Answers with the first match in the order knob, slider, force pad. Asked for Off, it names the
// first sensor that drives nothing.
AxisHandling::SensorInput AxisHandling::sensorInputFor(gen::Axis axis) const
{
    if (knobAxis == axis)
        return SensorKnob;
    if (sliderAxis == axis)
        return SensorSlider;
    if (forcePadAxis == axis)
        return SensorForcePad;
    return SensorNone;
}

// Shows a message when the knob stays silent for knobOutage and withdraws it after knobSteady of
// unbroken answers. Each branch resets the other's start time, so a single good or bad reading
// starts the opposite wait afresh. m_knobSaid makes each message go out once per outage. The times
// are only checked when readKnob calls this, so nothing happens while the knob is not being read.
void AxisHandling::sayWhenKnobStops()
{
    gen::Message& show = m_blocks.get<gen::MemGuiLocal>().MessageShow;
    if (knob.sensorAnswers) {
        m_knobFailingSince.reset();
        // With no message on show there is nothing to withdraw, so the answering time is not even
        // started.
        if (!m_knobSaid)
            return;
        // A sensor that comes and goes keeps the box: it is taken back once the sensor has
        // answered for a while without a break.
        const auto now = m_clock();
        if (!m_knobAnsweringSince)
            m_knobAnsweringSince = now;
        if (now - *m_knobAnsweringSince >= knobSteady) {
            m_knobSaid = false;
            m_knobAnsweringSince.reset();
            put(show, gen::VarMessageShowChanged, withdrawnMessage(gen::Message::KnobSensorFailed));
        }
        return;
    }
    m_knobAnsweringSince.reset();
    const auto now = m_clock();
    if (!m_knobFailingSince)
        m_knobFailingSince = now;
    // A glitch the knob's held reading rides through is no outage to tell the user of.
    if (!m_knobSaid && now - *m_knobFailingSince >= knobOutage) {
        m_knobSaid = true;
        put(show, gen::VarMessageShowChanged, gen::Message::KnobSensorFailed);
    }
}
