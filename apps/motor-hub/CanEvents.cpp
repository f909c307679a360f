/*
 * Turns broker events into calls on the bus manager, the unified protocol, the axis handling, the
 * camera handler and the distance bridge. Only an event's id is used; the value behind it is read
 * from the shared memory blocks at the moment of handling. handleEvent tries the motor-setting and
 * zoom tables first, then the handlers for one kind of request in turn, and leaves the rest to the
 * camera handler or the distance bridge. One-shot request flags are taken back with consume once
 * acted on, and several are left standing while their condition is not met. For bus updates the
 * opened file stays in m_state from its choice to the start.
 */
#include "CanCommunication.h"

#include "Calculations.h"
#include "ConfinedPath.h"
#include "FolderAt.h"
#include "Host.h"
#include "Log.h"
#include "Requests.h"
#include "SetAndPost.h"
#include "VLinkDataTypeConverter.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <system_error>

using namespace gen;

namespace {

// Every event the program acts on, in the order it subscribes them.
constexpr uint32_t subscriptions[] = {
    VarVLinkUpdateStartChanged, VarVLinkUpdateFileNameChanged, VarKnobAssignmentChanged,
    VarSliderAssignmentChanged, VarForcePadAssignmentChanged, VarButtonsLockedChanged, VarKnobLockChanged,
    VarSliderLockChanged, VarForcePadLockChanged, VarKnobReverseChanged, VarSliderReverseChanged,
    VarForcePadReverseChanged, VarSetMotorLimitFocusChanged, VarSetMotorLimitIrisChanged,
    VarSetMotorLimitZoomChanged, VarSetMotorLimitFilterChanged, VarSetKnobLimitChanged, VarStopSettingLimitChanged,
    VarKnobLimitActiveChanged, VarJoystickControlsGuiChanged, VarFocusOffsetPressedChanged,
    VarIrisOffsetPressedChanged, VarZoomOffsetPressedChanged, VarFocusBugSensitivitySetChanged,
    VarFocusBugPlaneOffsetSetChanged, VarFocusBugFieldOfViewSetChanged, VarFocusBugLimitActiveSetChanged,
    VarFocusBugClearLimitsChanged, VarFocusBugCommitLimitsChanged, VarFocusBugDualModeSetChanged,
    VarFocusBugLockoutActiveSetChanged, VarFocusBugClearLockoutChanged, VarFocusBugCommitLockoutsChanged,
    VarFocusBugSyncModeSetChanged, VarFocusBugCrossoverDistanceSetChanged, VarFocusBugCrossoverModeSetChanged,
    VarFocusBugMarkerClearIndexChanged, VarFocusBugMarkerClearAllValueChanged, VarLensClearMvrChanged,
    VarZvjType1SetChanged, VarZvjType2SetChanged, VarZvjActiveSourceChanged, VarManualCalibrationAxisChanged,
    VarManualCalibrationFirstBndChanged, VarManualCalibrationSecondBndChanged, VarServiceModeCalibKnobChanged,
    VarServiceModeCalibKnobLinChanged, VarServiceModeCalibSliderChanged, VarServiceModeCalibForcePadChanged,
    VarCamSpeedSetChanged, VarCamSpeedCustomSetChanged, VarCamShutterSetChanged, VarCamShutterCustomSetChanged,
    VarCamWhiteBalanceSetChanged, VarCamWhiteBalanceCustomSetChanged, VarCamWhiteBalanceCustomTintSetChanged,
    VarCamExposureIndexSetChanged, VarCamExposureTimeSetChanged, VarCamExposureTimeCustomSetChanged,
    VarCamNdFilterSetChanged, VarCamUserSetupSetChanged, VarCamUnitChanged, VarDisplayUnitChanged,
    VarDataSourceSetChanged, VarGlobalUnitChanged, VarExternalDevicesStealthModeChanged,
    VarCamHighSpeedModeSetChanged, VarFocusTrackingActiveChanged, VarPlaybackModeActiveChanged,
    VarCamClipPlayChanged, VarCamClipPlaybackSpeedChanged, VarCamClipListSendClipSetChanged,
    VarCamClipListPlaybackStopChanged, VarCamUserButton1SetChanged, VarCamUserButton2SetChanged,
    VarCamUserButton3SetChanged, VarCamUserButton4SetChanged, VarCamUserButton5SetChanged,
    VarCamUserButton6SetChanged, VarCamSDIPeakingToggleChanged, VarCamSDISurroundViewToggleChanged,
    VarCamSDIExposureToolToggleChanged, VarCamSDIStatusInfoSetChanged, VarCamSDIFramelinesToggleChanged,
    VarRecButtonPressedChanged, VarLensProgrammingActiveChanged, VarLoadLensFileNameChanged,
    VarLoadLensFileSizeChanged, VarCamClipSelectPreviousChanged, VarCamClipSelectNextChanged,
    VarPreMarkedRingMeterChanged, VarPreMarkedRingFeetChanged, VarPreMarkedRingInchChanged,
    VarFocusStartCalibSetChanged, VarFocusSkipCalibSetChanged, VarFocusGearTeethAutoSetChanged,
    VarFocusGearTeethSetChanged, VarFocusSideSetChanged, VarFocusConnectNewSetChanged, VarFocusTorqueSetChanged,
    VarIrisStartCalibSetChanged, VarIrisSkipCalibSetChanged, VarIrisGearTeethAutoSetChanged,
    VarIrisGearTeethSetChanged, VarIrisSideSetChanged, VarIrisConnectNewSetChanged, VarIrisTorqueSetChanged,
    VarZoomStartCalibSetChanged, VarZoomSkipCalibSetChanged, VarZoomGearTeethAutoSetChanged,
    VarZoomGearTeethSetChanged, VarZoomSideSetChanged, VarZoomConnectNewSetChanged, VarZoomTorqueSetChanged,
    VarAUXStartCalibSetChanged, VarAUXSkipCalibSetChanged, VarAUXGearTeethAutoSetChanged,
    VarAUXGearTeethSetChanged, VarAUXSideSetChanged, VarAUXConnectNewSetChanged, VarAUXTorqueSetChanged,
    VarCinefadeStartCalibSetChanged, VarAllStartCalibSetChanged, VarCinefadeConnectNewSetChanged,
    VarCinefadeFilterDecActiveChanged, VarCinefadeFilterIncActiveChanged, VarManualKnobEnableChanged,
    VarManualKnobValueChanged, VarManualSliderEnableChanged, VarManualSliderValueChanged,
    VarManualJoystickEnableChanged, VarManualJoystickXValueChanged, VarManualJoystickYValueChanged,
    VarLensTableIrisChanged, VarLensEditingActiveChanged, VarNudgeStateSetChanged,
    VarCamDiopterStateToggleChanged, VarVFZoomActiveChanged, VarVFZoomPositionActiveChanged,
    VarSDI1ZoomActiveChanged, VarSDI1ZoomPositionActiveChanged, VarSDI1ZoomSmartActiveChanged,
    VarSDI2ZoomActiveChanged, VarSDI2ZoomPositionActiveChanged, VarSDI2ZoomSmartActiveChanged,
    VarVFTrackingZoomActiveChanged, VarSDI1TrackingZoomActiveChanged, VarSDI2TrackingZoomActiveChanged,
    VarCinefadeModeCommitChanged, VarCinefadeSetToggleChanged, VarCinefadeSafeAreaToggleChanged,
};
// Changing the table means changing this number too, so an entry lost or doubled in an edit stops
// the build.
static_assert(std::size(subscriptions) == 151);

using motorhub::changed;
using motorhub::consume;

// A text of an enumeration another program stored; a value outside the table gets "?" rather
// than a read past its end.
template <size_t N>
const char* textOf(const char* const (&texts)[N], uint32_t value)
{
    // With the three unit texts below, value 2 gives "Feet" and value 3 gives "?". A negative
    // enumerator cast to uint32_t becomes a huge number and ends at "?" as well.
    return value < N ? texts[value] : "?";
}

// The seven setting variables of one motor axis (after the motor records in MemMotors), its
// record and its stored torque. The events of the settings follow each other from `first`.
struct MotorSettings {
    // Kept in the row itself, so nothing depends on the rows having the same order as the Axis
    // enumeration.
    Axis axis;
    // Id of the StartCalibSet event; the other six settings are first + 1 to first + 6, and
    // consume is given these sums as event ids.
    uint32_t first;
    // Pointers to members rather than addresses: the row is a compile-time constant and is applied
    // to the mapped block when an event comes, as in motors.*settings.record.
    Motor MemMotors::*record;
    uint32_t recordEvent;
    uint8_t MemMotors::*startCalib;
    SkipCalibration MemMotors::*skipCalib;
    uint8_t MemMotors::*gearTeethAuto;
    int32_t MemMotors::*gearTeeth;
    MotorSide MemMotors::*side;
    uint8_t MemMotors::*connectNew;
    int32_t MemMotors::*torque;
    // Lives in MemPersistent, unlike the other members, which are all in MemMotors; it needs its
    // own event id for that reason.
    int32_t MemPersistent::*storedTorque;
    uint32_t storedTorqueEvent;
    const char* calibText;
    const char* skipText;
};

// Builds one row by pasting Name into the member and event names, so an axis can only be added
// when its generated names follow the same pattern. HU_MOTOR(Iris, "iris") gives
// VarIrisStartCalibSetChanged, MemMotors::IrisMotor, "Iris motor CAL button pressed." and, by
// joining adjacent literals, "Skip calibration iris".
#define HU_MOTOR(Name, Lower)                                                                               \
    MotorSettings                                                                                           \
    {                                                                                                       \
        Axis::Name, Var##Name##StartCalibSetChanged, &MemMotors::Name##Motor, Var##Name##MotorChanged,      \
            &MemMotors::Name##StartCalibSet, &MemMotors::Name##SkipCalibSet,                                \
            &MemMotors::Name##GearTeethAutoSet, &MemMotors::Name##GearTeethSet, &MemMotors::Name##SideSet,  \
            &MemMotors::Name##ConnectNewSet, &MemMotors::Name##TorqueSet, &MemPersistent::Name##Torque,     \
            Var##Name##TorqueChanged, #Name " motor CAL button pressed.", "Skip calibration " Lower         \
    }

// The Filter axis has no row: its calibration and connect-new requests are separate cases in
// handleLimitEvent. The index of a row is what motorSettingsOf returns and handleMotorSetting
// takes.
constexpr MotorSettings motorSettings[] = {
    HU_MOTOR(Focus, "focus"),
    HU_MOTOR(Iris, "iris"),
    HU_MOTOR(Zoom, "zoom"),
    HU_MOTOR(AUX, "AUX"),
};

#undef HU_MOTOR

// The range test in motorSettingsOf and the offset handed to handleMotorSetting both rest on the
// seven ids of an axis following each other. These checks stop the build when the distance between
// the first and last id changes.
static_assert(VarFocusTorqueSetChanged == VarFocusStartCalibSetChanged + 6);
static_assert(VarIrisTorqueSetChanged == VarIrisStartCalibSetChanged + 6);
static_assert(VarZoomTorqueSetChanged == VarZoomStartCalibSetChanged + 6);
static_assert(VarAUXTorqueSetChanged == VarAUXStartCalibSetChanged + 6);

// The axis's row of motorSettings; -1 when the event is no motor setting.
int motorSettingsOf(uint32_t id)
{
    // VarIrisSideSetChanged is four past the Iris row's first id, so it gives row 1, and
    // handleEvent then passes 4 as the setting.
    for (size_t i = 0; i < std::size(motorSettings); ++i)
        if (id >= motorSettings[i].first && id <= motorSettings[i].first + 6)
            return int(i);
    return -1;
}

// The zoom requests in the order of the unified protocol's zoom-button slots, each with the
// capability the camera reports for it.
struct ZoomRequest {
    // Id compared in zoomSlotOf, and also the id under which an unsupported request is taken back.
    uint32_t event;
    uint8_t MemDynamic::*request;
    // Several requests share one capability flag: the three SDI1 zoom requests all depend on
    // CamSDI1ZoomEnabled, the three tracking requests on CamTrackingZoomEnabled.
    uint8_t MemCamera::*supported;
};

// The index in this table is sent on as the slot number, so moving a row would operate another
// button. VarSDI1ZoomSmartActiveChanged, the fifth row, is slot 4.
constexpr ZoomRequest zoomRequests[] = {
    { VarVFZoomActiveChanged, &MemDynamic::VFZoomActive, &MemCamera::CamVFZoomEnabled },
    { VarVFZoomPositionActiveChanged, &MemDynamic::VFZoomPositionActive, &MemCamera::CamVFZoomEnabled },
    { VarSDI1ZoomActiveChanged, &MemDynamic::SDI1ZoomActive, &MemCamera::CamSDI1ZoomEnabled },
    { VarSDI1ZoomPositionActiveChanged, &MemDynamic::SDI1ZoomPositionActive, &MemCamera::CamSDI1ZoomEnabled },
    { VarSDI1ZoomSmartActiveChanged, &MemDynamic::SDI1ZoomSmartActive, &MemCamera::CamSDI1ZoomEnabled },
    { VarSDI2ZoomActiveChanged, &MemDynamic::SDI2ZoomActive, &MemCamera::CamSDI2ZoomEnabled },
    { VarSDI2ZoomPositionActiveChanged, &MemDynamic::SDI2ZoomPositionActive, &MemCamera::CamSDI2ZoomEnabled },
    { VarSDI2ZoomSmartActiveChanged, &MemDynamic::SDI2ZoomSmartActive, &MemCamera::CamSDI2ZoomEnabled },
    { VarVFTrackingZoomActiveChanged, &MemDynamic::VFTrackingZoomActive, &MemCamera::CamTrackingZoomEnabled },
    { VarSDI1TrackingZoomActiveChanged, &MemDynamic::SDI1TrackingZoomActive, &MemCamera::CamTrackingZoomEnabled },
    { VarSDI2TrackingZoomActiveChanged, &MemDynamic::SDI2TrackingZoomActive, &MemCamera::CamTrackingZoomEnabled },
};

// Compares each id on its own, so unlike the motor settings these events need not have consecutive
// ids. Gives -1 for an event that is no zoom request.
int zoomSlotOf(uint32_t id)
{
    for (size_t i = 0; i < std::size(zoomRequests); ++i)
        if (zoomRequests[i].event == id)
            return int(i);
    return -1;
}

// The limit requests: a second one while one is being set stops the setting.
struct LimitRequest {
    // Id of the event and, when a setting is stopped, the id under which the request flag is taken
    // back.
    uint32_t event;
    uint8_t MemMotors::*request;
    // Axis::Off marks the knob limit, which belongs to no motor; the Filter value is what the
    // exceptions for that axis test.
    Axis axis;
};

// The Filter row is here although its own event starts nothing: a standing Filter request still
// counts as competing with a lens motor's limit. Each id that reaches the limit case in
// handleLimitEvent must have a row, because the row is used there without a null test.
constexpr LimitRequest limitRequests[] = {
    { VarSetMotorLimitFocusChanged, &MemMotors::SetMotorLimitFocus, Axis::Focus },
    { VarSetMotorLimitIrisChanged, &MemMotors::SetMotorLimitIris, Axis::Iris },
    { VarSetMotorLimitZoomChanged, &MemMotors::SetMotorLimitZoom, Axis::Zoom },
    { VarSetMotorLimitFilterChanged, &MemMotors::SetMotorLimitFilter, Axis::Filter },
    { VarSetKnobLimitChanged, &MemMotors::SetKnobLimit, Axis::Off },
};

// Filter is served by the default branch, and so is Axis::Off. Callers must therefore pass an axis
// that has a motor, or they get the Cinefade motor's record.
Motor& motorRecord(MemMotors& motors, Axis axis)
{
    switch (axis) {
    case Axis::Focus: return motors.FocusMotor;
    case Axis::Iris: return motors.IrisMotor;
    case Axis::Zoom: return motors.ZoomMotor;
    case Axis::AUX: return motors.AUXMotor;
    case Axis::ZVJ: return motors.ZVJMotor;
    default: return motors.CinefadeMotor;
    }
}

// Answers from the record in shared memory and does not ask the bus manager, so it is as current
// as the last write to that record.
bool onCable(MemMotors& motors, Axis axis)
{
    return motorRecord(motors, axis).ConnectState == MotorConnection::ConnectedToCable;
}

// Only the four lens axes count; a Filter or ZVJ motor alone on the cable gives false.
bool lensMotorOnCable(MemMotors& motors)
{
    for (Axis axis : { Axis::Focus, Axis::Iris, Axis::Zoom, Axis::AUX })
        if (onCable(motors, axis))
            return true;
    return false;
}

// While this holds, nudge and diopter toggles are neither carried out nor taken back here, and the
// request to calibrate all motors keeps its flag.
bool radioOperating(const MemDynamic& dynamic)
{
    return dynamic.RadioState == RadioStates::Operating;
}

// Tells only that a link state has been set, not which one; any state other than Unknown passes.
bool canLinkKnown(const MemDynamic& dynamic)
{
    return dynamic.CanConnectState != CanConnectState::Unknown;
}

// The overload with an error code keeps a missing or unreadable path from throwing into the event
// loop; such a path gives false, as do an empty one and a folder.
bool exists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

// The vector is built from the table on the first call and then lives until the program ends, so
// the reference stays valid for the caller.
const std::vector<uint32_t>& CanCommunication::subscribedEvents()
{
    static const std::vector<uint32_t> events(std::begin(subscriptions), std::end(subscriptions));
    return events;
}

// An event goes to the first handler that claims it. The handlers claim their ids even when a
// condition keeps them from acting, so an event that had no effect does not wander on to the
// camera handler or the distance bridge.
void CanCommunication::handleEvent(const Notify& event)
{
    // VarIrisTorqueSetChanged, for example, is row 1 with offset 6, which handleMotorSetting
    // treats as the torque.
    if (const int row = motorSettingsOf(event.id); row >= 0) {
        handleMotorSetting(row, event.id - motorSettings[row].first);
        return;
    }
    if (const int slot = zoomSlotOf(event.id); slot >= 0) {
        handleZoomRequest(slot);
        return;
    }
    // The order of these calls does not decide the outcome, since each one answers true only for
    // its own ids; evaluation ends at the first true.
    if (handleInputEvent(event.id) || handleLimitEvent(event.id) || handleFilterEvent(event.id)
        || handleCameraLinkEvent(event.id) || handleUpdateEvent(event.id))
        return;

    // Camera settings are the camera handler's while a lens-control master runs the camera;
    // the distance device's settings go to it while it is on the motor bus. With no distance
    // device at all its one-shot requests are taken back (one over the radio is the radio's).
    // A user button's press and release reach the camera handler also while the camera is
    // away: a release that came then goes out when the camera is back.
    if (event.id >= VarCamUserButton1SetChanged && event.id <= VarCamUserButton6SetChanged) {
        m_state.camera.handleEvent(int(event.id));
        return;
    }
    // When the camera handler returns false the event goes on, so distance settings still reach
    // their device while a lens-control master is present.
    if (m_state.qmt.isMasterDetected() && m_state.camera.handleEvent(int(event.id)))
        return;
    const ZvjSources source = m_state.blocks.get<MemDistanceMeasure>().ZvjSource;
    if (source == ZvjSources::VLink)
        m_state.focusbug.handleEvent(int(event.id));
    else if (source == ZvjSources::None)
        m_state.focusbug.takeBackRequest(int(event.id));
}

// Brings the axis handling in line with the stored settings of knob, slider and force pad. The
// settings are read afresh from their blocks, so events that arrive late or twice end with the
// current value.
bool CanCommunication::handleInputEvent(uint32_t id)
{
    MemPersistent& persistent = m_state.blocks.get<MemPersistent>();
    const MemTestautomation& manual = m_state.blocks.get<MemTestautomation>();
    const MemServiceMode& service = m_state.blocks.get<MemServiceMode>();
    switch (id) {
    case VarKnobAssignmentChanged:
        m_state.axisHandling.setKnobAssignment();
        return true;
    case VarSliderAssignmentChanged:
        m_state.axisHandling.updateSliderAssignment();
        return true;
    case VarForcePadAssignmentChanged:
        m_state.axisHandling.setForcePadAssignment();
        return true;
    case VarKnobReverseChanged:
        m_state.axisHandling.knob.reversed = persistent.KnobReverse != 0;
        // The stored inversion of the focus table follows the knob's direction whatever axis the
        // knob is assigned to; the slider does the same for the iris table and the force pad for
        // the zoom table.
        setAndPost(persistent.FocusTableInverted, changed(VarFocusTableInvertedChanged), persistent.KnobReverse);
        return true;
    case VarSliderReverseChanged:
        m_state.axisHandling.setSliderReverse(persistent.SliderReverse != 0);
        setAndPost(persistent.IrisTableInverted, changed(VarIrisTableInvertedChanged), persistent.SliderReverse);
        return true;
    case VarForcePadReverseChanged:
        m_state.axisHandling.forcePad.reversed = persistent.ForcePadReverse != 0;
        setAndPost(persistent.ZoomTableInverted, changed(VarZoomTableInvertedChanged), persistent.ForcePadReverse);
        return true;
    case VarKnobLockChanged:
        m_state.axisHandling.setLock(Axis::Focus, persistent.KnobLock != 0);
        return true;
    case VarSliderLockChanged:
        m_state.axisHandling.setLock(Axis::Iris, persistent.SliderLock != 0);
        return true;
    case VarForcePadLockChanged:
        m_state.axisHandling.setLock(Axis::Zoom, persistent.ForcePadLock != 0);
        return true;
    case VarButtonsLockedChanged: {
        const bool buttons = persistent.ButtonsLocked != 0;
        // Each axis combines its own lock with the common one, so lifting the common lock leaves
        // an individually locked axis locked. With KnobLock 1 and SliderLock 0, ButtonsLocked
        // going from 1 to 0 keeps Focus locked and frees Iris.
        m_state.axisHandling.setLock(Axis::Focus, persistent.KnobLock != 0 || buttons);
        m_state.axisHandling.setLock(Axis::Iris, persistent.SliderLock != 0 || buttons);
        m_state.axisHandling.setLock(Axis::Zoom, persistent.ForcePadLock != 0 || buttons);
        return true;
    }
    case VarJoystickControlsGuiChanged:
        // The axis handling reads the flag itself on every force-pad reading.
        return true;
    case VarServiceModeCalibKnobChanged:
    case VarServiceModeCalibKnobLinChanged: {
        // Two service runs work on the knob, and the event tells which flag to read; both end in
        // reloading the same sensor's calibration.
        const uint8_t running =
            id == VarServiceModeCalibKnobChanged ? service.ServiceModeCalibKnob : service.ServiceModeCalibKnobLin;
        // The calibration is loaded when the flag has gone back to 0, which is the end of the run.
        // The event of its start changes nothing here.
        if (!running)
            m_state.axisHandling.loadCalibration(AxisHandling::SensorKnob);
        return true;
    }
    case VarServiceModeCalibSliderChanged:
        if (!service.ServiceModeCalibSlider)
            m_state.axisHandling.loadCalibration(AxisHandling::SensorSlider);
        return true;
    case VarServiceModeCalibForcePadChanged:
        if (!service.ServiceModeCalibForcePad)
            m_state.axisHandling.loadCalibration(AxisHandling::SensorForcePad);
        return true;
    case VarManualKnobEnableChanged:
    case VarManualKnobValueChanged:
        // The value and its enable flag are both copied on either event, so it does not matter
        // which of the two the other program changes first. The slider and the force pad work the
        // same way.
        m_state.axisHandling.knob.overrideValue = manual.ManualKnobValue;
        m_state.axisHandling.knob.overrideActive = manual.ManualKnobEnable != 0;
        return true;
    case VarManualSliderEnableChanged:
    case VarManualSliderValueChanged:
        m_state.axisHandling.slider.overrideValue = manual.ManualSliderValue;
        m_state.axisHandling.slider.overrideActive = manual.ManualSliderEnable != 0;
        return true;
    case VarManualJoystickEnableChanged:
    case VarManualJoystickXValueChanged:
    case VarManualJoystickYValueChanged:
        m_state.axisHandling.forcePad.overrideX = manual.ManualJoystickXValue;
        m_state.axisHandling.forcePad.overrideY = manual.ManualJoystickYValue;
        m_state.axisHandling.forcePad.overrideActive = manual.ManualJoystickEnable != 0;
        return true;
    case VarFocusOffsetPressedChanged:
        // Called for the press and for the release alike; the flag passed on tells the two apart.
        handleMotorOffset(Axis::Focus, m_state.blocks.get<MemDynamic>().FocusOffsetPressed != 0);
        return true;
    case VarIrisOffsetPressedChanged:
        handleMotorOffset(Axis::Iris, m_state.blocks.get<MemDynamic>().IrisOffsetPressed != 0);
        return true;
    case VarZoomOffsetPressedChanged:
        handleMotorOffset(Axis::Zoom, m_state.blocks.get<MemDynamic>().ZoomOffsetPressed != 0);
        return true;
    default:
        return false;
    }
}

// Carries out one setting of a lens motor. The row must come from motorSettingsOf, as it indexes
// the table unchecked, and the setting is the distance from the row's first event, 0 to 6. The
// record is a reference into shared memory, so writes to it go through setAndPost to be announced.
void CanCommunication::handleMotorSetting(int row, uint32_t which)
{
    const MotorSettings& settings = motorSettings[row];
    MemMotors& motors = m_state.blocks.get<MemMotors>();
    Motor& record = motors.*settings.record;
    const Axis axis = settings.axis;
    switch (which) {
    case 0: // StartCalibSet
        // A request for a motor that is not on the cable is left standing, neither started nor
        // taken back.
        if (motors.*settings.startCalib && onCable(m_state.blocks.get<MemMotors>(), axis)) {
            LOG(LogAll, "%s", settings.calibText);
            startCalibration(axis);
            // The other axes keep the request until the mirror sees their calibration run.
            if (axis == Axis::AUX)
                consume(motors.*settings.startCalib, settings.first);
        }
        break;
    case 1: // SkipCalibSet
        // Skipping needs a record that allows it and no start request still standing for the same
        // axis; otherwise the skip request stays as it is.
        if (onCable(m_state.blocks.get<MemMotors>(), axis) && !(motors.*settings.startCalib) && record.CalSkippable
            && motors.*settings.skipCalib == SkipCalibration::Skip) {
            LOG(LogAll, "%s", settings.skipText);
            skipCalibration(axis, int(SkipCalibration::Skip));
            // The resting value is passed explicitly because this request is an enumeration and
            // not a flag.
            consume(motors.*settings.skipCalib, settings.first + 1, SkipCalibration::None);
        }
        break;
    case 2: // GearTeethAutoSet
    case 3: // GearTeethSet
        // Both automatic flags are reduced to true or false before they are compared, so 1 and
        // another nonzero value count as equal. A count that is already running is left alone, and
        // a request that matches the record does not begin one.
        if ((motors.*settings.gearTeeth != record.GearTeethAct
             || (motors.*settings.gearTeethAuto != 0) != (record.GearTeethAuto != 0))
            && m_state.unified.gearTeethCount() == 0)
            m_state.unified.setGearTeethCount(20);
        // A cable motor's teeth are its drive's gearing; the record shows what the drive holds.
        if (getControlledVLinkMotor(axis)) {
            // Zero teeth tells the bus manager to use automatic detection. With 48 teeth set it
            // receives 0 while the automatic flag is on and 48 when it is off.
            m_state.busManager.setGearTeeth(motors.*settings.gearTeethAuto ? 0 : motors.*settings.gearTeeth, int(axis));
            // Both fields are changed in a copy and written back in one setAndPost, so a reader is
            // not told of the new mode while the old tooth count still stands.
            Motor updated = record;
            updated.GearTeethAuto = m_state.busManager.isGearTeethAuto(int(axis));
            updated.GearTeethAct = m_state.busManager.getConversionByte(int(axis));
            setAndPost(record, changed(settings.recordEvent), updated);
        }
        break;
    case 4: { // SideSet
        const MotorSide side = motors.*settings.side;
        // The value was stored by another program and may be outside the enumeration. It is
        // refused before it can reach the drive or the log text, which would call anything but
        // Left "Right".
        if (!VLinkDataTypeConverter::validSide(side)) {
            LOG(Warn, "Motor side %u refused", unsigned(side));
            break;
        }
        // The request is not a one-shot flag but the wanted side; it stays in memory, and only a
        // difference from the record leads to a command.
        if (side != record.Side) {
            if (!record.SetToIdle)
                setMotorSide(axis, side);
            LOG(LogAll, "Set motor side: %s", side == MotorSide::Left ? "Left" : "Right");
        }
        break;
    }
    case 5: // ConnectNewSet
        if (onCable(m_state.blocks.get<MemMotors>(), axis) && motors.*settings.connectNew) {
            // Taken back before the state is written, so one press confirms a new motor once.
            consume(motors.*settings.connectNew, settings.first + 5);
            setAndPost(record.State, changed(settings.recordEvent), MotorStatus::Present);
            // The premarked ring distance goes to the new focus motor's side again.
            if (axis == Axis::Focus && m_state.blocks.get<MemDynamic>().PreMarkedRingMeter != 0.0f)
                post(int(VarPreMarkedRingMeterChanged), 0, 0);
        }
        break;
    default: { // TorqueSet
        // There is no cable test for the torque: it is also stored in the persistent block when no
        // motor of this axis is connected.
        const int32_t torque = motors.*settings.torque;
        setTorque(axis, torque);
        MemPersistent& persistent = m_state.blocks.get<MemPersistent>();
        setAndPost(persistent.*settings.storedTorque, changed(settings.storedTorqueEvent), torque);
        break;
    }
    }
}

// Handles limits, manual calibration and the calibration requests that are not in the motor table.
// Most of these requests are flags in MemMotors, read here and taken back here or elsewhere.
bool CanCommunication::handleLimitEvent(uint32_t id)
{
    MemMotors& motors = m_state.blocks.get<MemMotors>();
    switch (id) {
    case VarAllStartCalibSetChanged:
        if (motors.AllStartCalibSet) {
            LOG(LogLight, "Start calibration for all motors");
            // Works from the drives on the bus, not from the records, and starts only those that
            // are controlled. AUX and Filter drives are left out although they can be calibrated
            // singly.
            for (const VLinkWrapper::MotorSnapshot& drive : m_state.busManager.getMotorSnapshot()) {
                const bool lensAxis = drive.axis == VLinkDataTypes::Focus || drive.axis == VLinkDataTypes::Iris
                    || drive.axis == VLinkDataTypes::Zoom;
                if (drive.controlled && lensAxis)
                    m_state.busManager.startCalibration(drive.axis);
            }
            // With a lens-control master present, the calibration is also requested through the
            // unified protocol, in addition to the drives started above.
            if (m_state.qmt.isMasterDetected())
                m_state.unified.requestMotorCalibration();
            // While the radio operates the flag is left standing, so it can still be seen in
            // shared memory after the drives on the cable have been started.
            if (!radioOperating(m_state.blocks.get<MemDynamic>()))
                consume(motors.AllStartCalibSet, VarAllStartCalibSetChanged);
        }
        return true;
    case VarCinefadeStartCalibSetChanged:
        // The request flag is not taken back in this case, unlike the connect-new request below.
        if (onCable(m_state.blocks.get<MemMotors>(), Axis::Filter) && motors.CinefadeStartCalibSet) {
            LOG(LogAll, "Cinefade motor CAL button pressed.");
            startCalibration(Axis::Filter);
        }
        return true;
    case VarCinefadeConnectNewSetChanged:
        if (onCable(m_state.blocks.get<MemMotors>(), Axis::Filter) && motors.CinefadeConnectNewSet) {
            consume(motors.CinefadeConnectNewSet, VarCinefadeConnectNewSetChanged);
            setAndPost(motors.CinefadeMotor.State, changed(VarCinefadeMotorChanged), MotorStatus::Present);
        }
        return true;
    case VarKnobLimitActiveChanged:
        // knobLimit() hands out the bus manager's own object, so this assignment takes effect
        // there directly.
        m_state.busManager.knobLimit().active = motors.KnobLimitActive != 0;
        return true;
    case VarSetMotorLimitFocusChanged:
    case VarSetMotorLimitIrisChanged:
    case VarSetMotorLimitZoomChanged:
    case VarSetKnobLimitChanged: {
        // A second request while one is being set stops the setting; the knob limit only
        // competes with the lens motors' limits.
        const bool knob = id == VarSetKnobLimitChanged;
        // Looks through the whole table for another standing request. If SetMotorLimitIris is 1
        // when the Focus event comes, the setting is stopped; if only SetMotorLimitFilter is 1, a
        // Focus event still stops it but a knob event does not. The sought id is always found, so
        // own is set once the loop ends.
        bool other = false;
        const LimitRequest* own = nullptr;
        for (const LimitRequest& limit : limitRequests) {
            if (limit.event == id)
                own = &limit;
            else if (motors.*limit.request && !(knob && limit.axis == Axis::Filter))
                other = true;
        }
        // Here the stop is only requested; the flags of the limits are cleared where
        // VarStopSettingLimitChanged is handled, so a stop from any other program takes the same
        // path.
        if (other)
            setAndPost(motors.StopSettingLimit, changed(VarStopSettingLimitChanged), uint8_t(1));
        else if (knob)
            m_state.busManager.setKnobLimitPoint();
        else
            handleMotorSoftLimitSetting(motors.*own->request != 0, own->axis);
        return true;
    }
    case VarSetMotorLimitFilterChanged:
        // The event is claimed without an action of its own; the flag matters through the
        // competition test above.
        return true;
    case VarStopSettingLimitChanged:
        if (motors.StopSettingLimit) {
            // After the drive reset all limit requests are taken back except the Filter's, which
            // this stop does not touch.
            consume(motors.StopSettingLimit, VarStopSettingLimitChanged);
            m_state.busManager.requestDriveReset();
            for (const LimitRequest& limit : limitRequests)
                if (limit.axis != Axis::Filter)
                    consume(motors.*limit.request, limit.event);
        }
        return true;
    case VarManualCalibrationAxisChanged:
        // While the link state is unknown the selection is claimed but has no effect. Otherwise
        // Axis::Off is passed on like any other choice and also clears the manual calibration
        // flag.
        if (canLinkKnown(m_state.blocks.get<MemDynamic>())) {
            selectManualCalibrationAxis(motors.ManualCalibrationAxis);
            m_state.manualCalibration = motors.ManualCalibrationAxis != Axis::Off;
        }
        return true;
    case VarManualCalibrationFirstBndChanged:
    case VarManualCalibrationSecondBndChanged: {
        const bool second = id == VarManualCalibrationSecondBndChanged;
        // Both limits run through the same code; the reference picks the flag, and the event id
        // passed to consume is that of the same flag.
        uint8_t& request = second ? motors.ManualCalibrationSecondBnd : motors.ManualCalibrationFirstBnd;
        if (canLinkKnown(m_state.blocks.get<MemDynamic>()) && request) {
            // With no axis selected the motor is not asked at all. The request is taken back in
            // either case, so a limit no motor accepted has to be requested again.
            const bool taken = motors.ManualCalibrationAxis != Axis::Off && nextManualCalibrationPoint(motors.ManualCalibrationAxis);
            consume(request, id);
            // The finish flag waits for the motor's answer (the mirror reads it when the motor's
            // calibration ends); a limit no motor took leaves the calibration to end unfinished.
            if (second && taken)
                m_state.manualCalibrationAnswerDue = true;
        }
        return true;
    }
    default:
        return false;
    }
}

// The first switch only sorts out the ids that belong here, the second one acts. Between them lies
// the common condition that the Filter motor is on the cable, so it need not be repeated in every
// case.
bool CanCommunication::handleFilterEvent(uint32_t id)
{
    switch (id) {
    case VarCinefadeFilterIncActiveChanged:
    case VarCinefadeFilterDecActiveChanged:
    case VarLensTableIrisChanged:
    case VarCinefadeModeCommitChanged:
    case VarCinefadeSetToggleChanged:
    case VarCinefadeSafeAreaToggleChanged:
        break;
    default:
        return false;
    }
    // Without the motor the event is claimed but its request flag is left as it is.
    if (!onCable(m_state.blocks.get<MemMotors>(), Axis::Filter))
        return true;

    MemExternalDevices& devices = m_state.blocks.get<MemExternalDevices>();
    // The controlled drives on the Filter axis (one slot holds it, but a device may sit there
    // without being controlled).
    auto forEachFilterDrive = [this](auto&& act) {
        // Takes a new snapshot on each call, so the drives are those known at that moment; with no
        // controlled Filter drive the action simply does not run.
        for (const VLinkWrapper::MotorSnapshot& drive : m_state.busManager.getMotorSnapshot())
            if (drive.controlled && drive.axis == VLinkDataTypes::Filter)
                act(drive);
    };
    switch (id) {
    case VarCinefadeFilterIncActiveChanged:
        if (devices.CinefadeFilterIncActive)
            stepCinefade(false);
        break;
    case VarCinefadeFilterDecActiveChanged:
        if (devices.CinefadeFilterDecActive)
            stepCinefade(true);
        break;
    case VarLensTableIrisChanged:
        m_state.access.calculations().updateCinefadeRange(m_state.filterRange, true);
        break;
    case VarCinefadeModeCommitChanged:
        if (devices.CinefadeModeCommit) {
            const uint32_t mode = uint32_t(devices.CinefadeModeEdit);
            // The mode was written by another program. Compared as an unsigned number, a negative
            // one is too large and is refused like any other beyond Cinefade, before it is
            // converted for the bus.
            if (mode <= uint32_t(CinefadeMode::Cinefade)) {
                const int busMode = int(VLinkDataTypeConverter::toVLink(CinefadeMode(mode)));
                forEachFilterDrive([this, busMode](const VLinkWrapper::MotorSnapshot& drive) {
                    // The mode is addressed to one drive by serial and id. The calls for the
                    // Cinefade setting and the safe area name no drive, so there the loop serves
                    // as the condition that one is present.
                    m_state.busManager.setCinefadeMode(busMode, drive.serial, drive.id);
                });
            } else
                LOG(Warn, "Filter mode %u refused", unsigned(mode));
            // Also taken back after a refused mode, so the commit does not stay pending.
            consume(devices.CinefadeModeCommit, VarCinefadeModeCommitChanged);
        }
        break;
    case VarCinefadeSetToggleChanged:
        if (devices.CinefadeSetToggle) {
            // The setting can be toggled only in Cinefade mode. In another mode the request
            // becomes a change to that mode: setCinefade is not called, and the toggle is taken
            // back all the same.
            if (devices.CinefadeMode == CinefadeMode::Cinefade) {
                // The new state is the opposite of the one in shared memory: a recorded 0 asks for
                // on, a recorded 1 for off.
                const bool on = !devices.CinefadeSet;
                forEachFilterDrive([this, on](const VLinkWrapper::MotorSnapshot&) { m_state.busManager.setCinefade(on); });
            } else {
                // The edited mode must be written before the commit flag, because the commit case
                // reads CinefadeModeEdit to learn which mode is wanted.
                setAndPost(devices.CinefadeModeEdit, changed(VarCinefadeModeEditChanged), CinefadeMode::Cinefade);
                setAndPost(devices.CinefadeModeCommit, changed(VarCinefadeModeCommitChanged), uint8_t(1));
            }
            consume(devices.CinefadeSetToggle, VarCinefadeSetToggleChanged);
        }
        break;
    default: // CinefadeSafeAreaToggle
        if (devices.CinefadeSafeAreaToggle) {
            const bool on = !devices.CinefadeSafeArea;
            forEachFilterDrive([this, on](const VLinkWrapper::MotorSnapshot&) { m_state.busManager.setCinefadeSafeArea(on); });
            consume(devices.CinefadeSafeAreaToggle, VarCinefadeSafeAreaToggleChanged);
        }
        break;
    }
    return true;
}

// The slot must come from zoomSlotOf, as it indexes the table unchecked, and it is also the button
// number in the unified protocol.
void CanCommunication::handleZoomRequest(int slot)
{
    const ZoomRequest& zoom = zoomRequests[slot];
    MemDynamic& dynamic = m_state.blocks.get<MemDynamic>();
    MemCamera& camera = m_state.blocks.get<MemCamera>();
    uint8_t& request = dynamic.*zoom.request;
    if (camera.*zoom.supported) {
        // The request's current value is passed on, so a change to 0 releases the button just as a
        // change to 1 presses it. The flag is not taken back here, since it holds the state of the
        // button.
        m_state.unified.setZoomButton(slot, request);
    } else if (request) {
        // Only a press on a camera without this zoom is reported and taken back; the change to 0
        // that follows passes silently and raises no second notice.
        setAndPost(camera.CamZoomUserButtonNotSupported, changed(VarCamZoomUserButtonNotSupportedChanged),
                   uint8_t(1));
        consume(request, zoom.event);
    }
}

// Passes settings and requests on to the camera link through the unified protocol. Nudge and
// diopter are one-shot requests carried out only while the radio is not operating; the units, data
// source and stealth mode go out regardless of the radio.
bool CanCommunication::handleCameraLinkEvent(uint32_t id)
{
    MemDynamic& dynamic = m_state.blocks.get<MemDynamic>();
    switch (id) {
    case VarNudgeStateSetChanged:
        if (!radioOperating(m_state.blocks.get<MemDynamic>()) && dynamic.NudgeStateSet) {
            m_state.unified.requestNudge();
            consume(dynamic.NudgeStateSet, VarNudgeStateSetChanged);
        }
        return true;
    case VarGlobalUnitChanged: {
        // The texts are picked by the enumeration's number, so their order has to match it.
        static const char* const units[] = { "Default", "Meter", "Feet" };
        LOG(LogAll, "Global unit set to: %s", textOf(units, uint32_t(dynamic.GlobalUnit)));
        m_state.unified.setGlobalUnit(dynamic.GlobalUnit);
        return true;
    }
    case VarDataSourceSetChanged:
        // A request that equals the current source sends nothing, so a repeated event does no more
        // than get claimed.
        if (dynamic.DataSourceSet != dynamic.DataSource) {
            static const char* const sources[] = { "Controller", "Camera" };
            LOG(LogAll, "Lens data source set to: %s", textOf(sources, uint32_t(dynamic.DataSourceSet)));
            m_state.unified.setLensDataSource(int(dynamic.DataSourceSet));
        }
        return true;
    case VarExternalDevicesStealthModeChanged:
        m_state.unified.setStealthMode(dynamic.ExternalDevicesStealthMode != 0);
        return true;
    case VarCamDiopterStateToggleChanged: {
        MemCamera& camera = m_state.blocks.get<MemCamera>();
        if (!radioOperating(m_state.blocks.get<MemDynamic>()) && camera.CamDiopterStateToggle) {
            // The toggle is turned into a definite state from what the camera last reported: an
            // active diopter is sent 0, an inactive one 1.
            m_state.unified.setDiopterState(camera.CamDiopterActive ? 0 : 1);
            consume(camera.CamDiopterStateToggle, VarCamDiopterStateToggleChanged);
        }
        return true;
    }
    case VarLensProgrammingActiveChanged:
        if (lensMotorOnCable(m_state.blocks.get<MemMotors>())) {
            const bool active = m_state.blocks.get<MemLensProgramming>().LensProgrammingActive != 0;
            // Starting lens programming cancels the memory of an earlier editing session. If
            // editing began, programming then starts and editing ends afterwards, the end finds
            // lensEditing false and does not reset the editing.
            if (active)
                m_state.lensEditing = false;
            m_state.unified.setLensProgramming(active);
        }
        return true;
    case VarLensEditingActiveChanged:
        if (lensMotorOnCable(m_state.blocks.get<MemMotors>())) {
            // The end of editing leads to a reset only when its start was noted here, so a change
            // to 0 without a known start does nothing.
            if (m_state.blocks.get<MemLensProgramming>().LensEditingActive)
                m_state.lensEditing = true;
            else if (m_state.lensEditing)
                m_state.unified.resetLensEditing();
        }
        return true;
    default:
        return false;
    }
}

// The chosen file of the stick's family folder, opened once (folderat::openChecked): a link
// only where it stays on the stick, and only a file that lies on the stick. What is read and
// flashed later is what was opened and checked here, read through the descriptor's own path,
// whatever the name comes to stand for meanwhile.
void CanCommunication::openStickUpdateFile(const std::string& name)
{
    // The path is set even when opening fails, because the warning below prints it. Whether a file
    // is held is told by the descriptor alone, never by this path.
    m_state.updateFilePath = host::path(std::string(paths::usbRoot) + paths::makerFolder + paths::familyFolder + name);
    // The earlier file is let go first, so each way out of this function without success leaves
    // the descriptor at -1.
    m_state.updateFile.reset(-1);
    try {
        folderat::Opened opened = folderat::openChecked(m_state.updateFilePath, { host::path(paths::usbRoot) });
        // A folder or device node of that name is not accepted; the descriptor stays at -1, and
        // the callers treat that as no file.
        if (!S_ISREG(opened.status.st_mode))
            return;
        m_state.updateFile = std::move(opened.file);
        // Descriptor 17 gives "/proc/self/fd/17", which Linux resolves to the file that is open,
        // not to its name. The path works only as long as updateFile holds the descriptor, so
        // resetting one means the other must no longer be used.
        m_state.updateFilePath = "/proc/self/fd/" + std::to_string(m_state.updateFile.fd());
    } catch (const std::filesystem::filesystem_error& failure) {
        // A missing file gets no warning here, since both callers report a file that was not found
        // themselves.
        if (failure.code() != std::errc::no_such_file_or_directory)
            LOG(Warn, "Not reading the update file %s: %s", m_state.updateFilePath.c_str(), failure.what());
    }
}

// Choosing a file and starting the update are separate events. The choice opens and checks the
// file and selects the device; the start queues the device and hands the path to the bus manager.
// File name, device name and serial are read anew on both.
bool CanCommunication::handleUpdateEvent(uint32_t id)
{
    if (id != VarVLinkUpdateFileNameChanged && id != VarVLinkUpdateStartChanged)
        return false;
    MemExternalDevices& devices = m_state.blocks.get<MemExternalDevices>();
    // The text may fill its field without a terminating zero, so the length is bounded by the size
    // of the field; the device name is read the same way.
    const std::string name(devices.VLinkUpdateFileName, strnlen(devices.VLinkUpdateFileName,
                                                                sizeof devices.VLinkUpdateFileName));
    // The name as a path of its own only where it is the web service's upload path itself; a
    // name of the stick's folder is one name.
    const bool uploaded = name == paths::clientUpdateFile;
    const std::string ownPath = uploaded ? host::path(name) : std::string();
    const std::string device(devices.VLinkUpdateDeviceName,
                             strnlen(devices.VLinkUpdateDeviceName, sizeof devices.VLinkUpdateDeviceName));
    const uint16_t serial = uint16_t(devices.VLinkUpdateDeviceSerial);
    switch (id) {
    case VarVLinkUpdateFileNameChanged:
        if (name.empty()) {
            // A file no longer chosen must not be the one a later start flashes.
            m_state.updateFilePath.clear();
            m_state.updateFile.reset(-1);
            m_state.busManager.clearUpdateFile();
            return true;
        }
        // The earlier choice is dropped before the new name is looked at, so a refused name or an
        // uploaded file does not leave the stick's previous file open.
        m_state.updateFilePath.clear();
        m_state.updateFile.reset(-1);
        if (!uploaded && !confined::isPlainName(name))
            LOG(Warn, "Not reading the update file \"%s\": not a file name of the stick's folder", name.c_str());
        else if (!uploaded)
            openStickUpdateFile(name);
        {
            // An uploaded file has no descriptor at this point, so the first test fails and its
            // own path is tried. A stick file is read through its descriptor's path only; its name
            // is not opened a second time.
            bool found = m_state.updateFile.fd() >= 0 && m_state.busManager.openUpdateFile(m_state.updateFilePath);
            if (!found && uploaded)
                found = m_state.busManager.openUpdateFile(ownPath);
            else if (!found && m_state.updateFile.fd() < 0)
                m_state.busManager.clearUpdateFile(); // nothing read at all: no file is chosen
            if (!found)
                LOG(Error, "Could not find the XJQ update file");
        }
        // The device is selected even when no file was found; only the empty name returns before
        // this.
        m_state.busManager.selectUpdateDevice(serial, device);
        return true;
    case VarVLinkUpdateStartChanged:
        // A start while an update is running is claimed and ignored, so the running one keeps its
        // file and device.
        if (!devices.VLinkUpdateStart || m_state.busManager.isUpdateRunning())
            return true;
        // The device is queued before the file is looked for; if that fails, neither the path nor
        // the start reaches the bus manager.
        if (!m_state.busManager.queueUpdateOfDevice(serial, device)) {
            LOG(Error, "VLink update did not start");
            return true;
        }
        LOG(LogLight, "start update");
        // A second attempt for a stick file that could not be opened when it was chosen, for
        // instance because the stick was not there yet. A descriptor already held is kept, so the
        // file checked at the choice is the one that is used.
        if (m_state.updateFile.fd() < 0 && !uploaded && confined::isPlainName(name))
            openStickUpdateFile(name);
        // The path is set before each start, as startUpdate takes no argument. For a stick file it
        // is the descriptor's path, so updateFile has to stay open while the update reads it.
        if (m_state.updateFile.fd() >= 0) {
            m_state.busManager.setUpdateFilePath(m_state.updateFilePath);
            m_state.busManager.startUpdate();
        } else if (uploaded && exists(ownPath)) {
            // The uploaded file is held by name and not by a descriptor, so its presence is tested
            // again at the start.
            m_state.busManager.setUpdateFilePath(ownPath);
            m_state.busManager.startUpdate();
        } else {
            LOG(Error, "Could not find the XJQ update file");
        }
        return true;
    }
    return true;
}
