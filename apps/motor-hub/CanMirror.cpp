#include "CanCommunication.h"

#include "Requests.h"
#include "SetAndPost.h"
#include "VLinkDataTypeConverter.h"

#include "gen/EventIds.h"

#include <cstdio>
#include <string>

namespace {

using gen::EventId;

using motorhub::changed;

// What the mirror writes per lens axis beside the record (Focus, Iris, Zoom, AUX).
struct LensAxisVariables {
    gen::Axis axis;
    gen::Motor gen::MemMotors::*record;
    EventId recordEvent;
    gen::MotorSide gen::MemMotors::*sideSet;
    EventId sideSetEvent;
    float gen::MemDynamic::*actPosNorm;
    EventId actPosNormEvent;
};

constexpr LensAxisVariables lensAxes[] = {
    { gen::Axis::Focus, &gen::MemMotors::FocusMotor, gen::VarFocusMotorChanged, &gen::MemMotors::FocusSideSet,
      gen::VarFocusSideSetChanged, &gen::MemDynamic::FocusActPosNorm, gen::VarFocusActPosNormChanged },
    { gen::Axis::Iris, &gen::MemMotors::IrisMotor, gen::VarIrisMotorChanged, &gen::MemMotors::IrisSideSet,
      gen::VarIrisSideSetChanged, &gen::MemDynamic::IrisActPosNorm, gen::VarIrisActPosNormChanged },
    { gen::Axis::Zoom, &gen::MemMotors::ZoomMotor, gen::VarZoomMotorChanged, &gen::MemMotors::ZoomSideSet,
      gen::VarZoomSideSetChanged, &gen::MemDynamic::ZoomActPosNorm, gen::VarZoomActPosNormChanged },
    { gen::Axis::AUX, &gen::MemMotors::AUXMotor, gen::VarAUXMotorChanged, &gen::MemMotors::AUXSideSet,
      gen::VarAUXSideSetChanged, &gen::MemDynamic::AUXActPosNorm, gen::VarAUXActPosNormChanged },
};

const LensAxisVariables* lensAxis(gen::Axis axis)
{
    for (const LensAxisVariables& row : lensAxes)
        if (row.axis == axis)
            return &row;
    return nullptr;
}

// Zoom counts run the other way round on the bus; the offset matches the lens tables.
constexpr int zoomPositionOffset = 105;

std::string versionText(int major, int minor, int patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%.*s", int(N - 1), text.c_str());
}

// The Filter drive's Cinefade state, after its record.
void mirrorFilterState(CanCommunication& c, gen::MemExternalDevices& external, gen::MemGuiLocal& guiLocal)
{
    const gen::CinefadeMode mode =
        VLinkDataTypeConverter::toGen(VLinkDataTypes::CinefadeMode(c.busManager.getCinefadeMode()));
    setAndPost(external.CinefadeMode, changed(gen::VarCinefadeModeChanged), mode);
    setAndPost(external.CinefadeActVal, changed(gen::VarCinefadeActValChanged),
               float(c.busManager.getCinefadeActualValue()) / 100.0f);
    setAndPost(guiLocal.CinefadeSafeAreaToggleEnabled, changed(gen::VarCinefadeSafeAreaToggleEnabledChanged),
               uint8_t(mode == gen::CinefadeMode::VariND || mode == gen::CinefadeMode::Cinefade));
    c.filterRange = uint16_t(c.busManager.getCinefadeSyncReference());
    setAndPost(external.CinefadeSet, changed(gen::VarCinefadeSetChanged), uint8_t(c.busManager.isCinefadeSet()));
    const bool safeArea = c.busManager.isCinefadeSafeArea();
    setAndPost(external.CinefadeSafeArea, changed(gen::VarCinefadeSafeAreaChanged), uint8_t(safeArea));
    setAndPost(external.CinefadeSyncReference, changed(gen::VarCinefadeSyncReferenceChanged), int32_t(c.filterRange));
    setAndPost(external.CinefadeError, changed(gen::VarCinefadeErrorChanged), int32_t(c.busManager.getCinefadeError()));
    c.access.calculations().updateCinefadeRange(c.filterRange, safeArea != c.cinefadeSafeAreaBefore);
    c.cinefadeSafeAreaBefore = safeArea;
    c.updateCinefadeValidArea();
}

} // namespace

void CanCommunication::mirrorBusDevices()
{
    presentDevices = 0;
    const auto& devices = busManager.getDeviceSnapshot();
    for (int slot = 0; slot < VLinkWrapper::DeviceCount; ++slot)
        mirrorBusDevice(slot, devices[size_t(slot)]);
    gen::MemExternalDevices& external = blocks.get<gen::MemExternalDevices>();
    setAndPost(external.VLinkDeviceListSize, changed(gen::VarVLinkDeviceListSizeChanged), int32_t(presentDevices));
    mirrorBusMotors();
}

void CanCommunication::mirrorBusDevice(int slot, const VLinkWrapper::DeviceSnapshot& device)
{
    gen::MemExternalDevices& external = blocks.get<gen::MemExternalDevices>();
    gen::VlinkDevice& stored = external.VLinkDeviceList[slot];
    gen::VlinkDevice element {};
    if (device.present) {
        ++presentDevices;
        element = stored;
        element.VLinkDeviceConnected = 1;
        element.VLinkId = device.id;
        element.VLinkSerNumber = device.serial;
        copyText(element.VLinkDeviceName, busManager.getDeviceName(device.id, device.serial));
        const VLinkSoftwareVersion& main = busManager.getSwVersion(device.id, device.serial);
        std::string mainText = versionText(main.major, main.minor, main.patch);
        if (main.build != 0)
            mainText += "rc" + std::to_string(main.build);
        copyText(element.VLinkMainSwVersion, mainText);
        const VLinkVersion& boot = busManager.getBootloaderVersion(device.id, device.serial);
        copyText(element.VLinkBootSwBootVersion, versionText(boot.major, boot.minor, boot.patch));
        const VLinkVersion& second = busManager.getSecondSwVersion(device.id, device.serial);
        copyText(element.VLinkTelxSwVersion, versionText(second.major, second.minor, second.patch));

        if (busManager.isUpdatingDevice(device.id, device.serial)) {
            setAndPost(external.VLinkUpdateProgress, changed(gen::VarVLinkUpdateProgressChanged),
                       int32_t(busManager.getUpdateProgressOfDevice(device.id, device.serial)));
            setAndPost(external.VLinkUpdatePartName, changed(gen::VarVLinkUpdatePartNameChanged),
                       busManager.getUpdatePartName().c_str());
            setAndPost(external.VLinkUpdateIndex, changed(gen::VarVLinkUpdateIndexChanged),
                       int32_t(busManager.getUpdateIndex()));
            setAndPost(external.VLinkUpdateCount, changed(gen::VarVLinkUpdateCountChanged),
                       int32_t(busManager.getUpdateCount()));
        }
    }

    const int state = int(VLinkDataTypeConverter::toGen(VLinkDataTypes::UpdateState(busManager.updateStatus())));
    if (state != updateState) {
        updateState = state;
        setAndPost(external.VLinkUpdateState, changed(gen::VarVLinkUpdateStateChanged), gen::UpdateState(state));
    }

    setAndPost(stored, Notify { gen::VarVLinkDeviceListChanged, 1, slot }, element);
}

void CanCommunication::mirrorBusMotors()
{
    gen::MemExternalDevices& external = blocks.get<gen::MemExternalDevices>();
    gen::MemMotors& motors = blocks.get<gen::MemMotors>();
    gen::MemDynamic& dynamic = blocks.get<gen::MemDynamic>();
    gen::MemGuiLocal& guiLocal = blocks.get<gen::MemGuiLocal>();
    const gen::MemPersistent& persistent = blocks.get<gen::MemPersistent>();
    const gen::MemLensProgramming& programming = blocks.get<gen::MemLensProgramming>();

    if (busManager.isFilterOnFilterSlot())
        setAndPost(external.CinefadeAvailable, changed(gen::VarCinefadeAvailableChanged), uint8_t(1));

    bool manualRunning = false;
    for (const VLinkWrapper::MotorSnapshot& drive : busManager.getMotorSnapshot()) {
        const VLinkDataTypes::Axis busAxis = VLinkDataTypes::Axis(drive.axis);
        const gen::Axis axis = VLinkDataTypeConverter::toGen(busAxis);
        const LensAxisVariables* lens = lensAxis(axis);
        const bool filter = axis == gen::Axis::Filter;

        if (!drive.present) {
            if (!lens && !filter)
                continue;  // the drive slots without an axis
            if (qmt.isMasterDetected()) {
                // Under a lens-control master only the motors the camera link provides are ours.
                const bool provided = (axis == gen::Axis::AUX && unified.isAuxMotorConnected())
                    || (filter && unified.isFilterMotorConnected());
                if (provided || (axis != gen::Axis::AUX && !filter))
                    continue;
            }
            resetAxisOnRemoval(busAxis);
            continue;
        }

        if (!drive.controlled || (!lens && !filter) || access.isConnectedToModem(int(axis))) {
            if (lens) {
                access.setManualCalib(int(axis), true);
                manualRunning = manualRunning || busManager.isManualCalibrationRunning(busAxis);
            }
            continue;
        }

        gen::Motor& stored = filter ? motors.CinefadeMotor : motors.*lens->record;
        if (lens && stored.ConnectState == gen::MotorConnection::NotConnected) {
            // A motor newly on the cable brings its own torque; a start request made before
            // it came is taken.
            access.setTorque(int(axis), busManager.getTorque(busAxis));
            access.setCalStart(int(axis), false);
        }
        gen::Motor record = stored;
        record.CalActive = busManager.isCalibrationActive(busAxis);
        if (record.CalActive)
            access.setCalStart(int(axis), false);
        record.ConnectState = gen::MotorConnection::ConnectedToCable;
        record.State = busManager.getAxisEnableState(busAxis) == 1 ? gen::MotorStatus::Present
                                                                    : gen::MotorStatus::Unknown;

        if (filter) {
            setAndPost(motors.CinefadeMotor, changed(gen::VarCinefadeMotorChanged), record);
            mirrorFilterState(*this, external, guiLocal);
            continue;
        }

        record.ManualCalibrationPossible = 1;
        const gen::MotorSide side = VLinkDataTypeConverter::toGen(
            VLinkDataTypes::Motorside(busManager.getMotorSide(busAxis)));
        record.Side = side;
        setAndPost(motors.*lens->sideSet, changed(lens->sideSetEvent), side);
        const bool pending = busManager.isCalibrationPending(busAxis);
        record.CalRequest = pending;
        record.CalSkippable = record.CalActive ? 0 : busManager.getCalibrationFlag(busAxis);
        record.BndLower = busManager.getConvertedLowerLimit(busAxis);
        record.BndUpper = busManager.getConvertedUpperLimit(busAxis);
        record.SoftBndLower = busManager.getConvertedLowerSoftLimit(busAxis);
        record.SoftBndUpper = busManager.getConvertedUpperSoftLimit(busAxis);
        record.OffsetActive = busManager.isOffsetActive(busAxis);
        record.ActPosValid = 1;
        record.ActPosition = busManager.getConvertedPosition(busAxis);
        if (axis == gen::Axis::Zoom)
            record.ActPosition = record.BndUpper - record.ActPosition + zoomPositionOffset;
        if (record.GearTeethAuto && !pending)
            record.GearTeethAct = busManager.getConversionByte(busAxis);
        record.SoftBndActive = busManager.isSoftLimitActive(busAxis);
        record.MotorAxis = axis;
        setAndPost(stored, changed(lens->recordEvent), record);

        float normalised = float(busManager.getMotorPosition(busAxis)) / 65535.0f;
        if (axis == gen::Axis::Zoom && programming.LensProgrammingActive)
            normalised = 1.0f - normalised;
        setAndPost(dynamic.*lens->actPosNorm, changed(lens->actPosNormEvent), normalised);
        manualRunning = manualRunning || busManager.isManualCalibrationRunning(busAxis);
    }

    if (!manualRunning && manualCalibration)
        setAndPost(motors.ManualCalibrationAxis, changed(gen::VarManualCalibrationAxisChanged), gen::Axis::Off);
    refreshSliderAxisInput();
    if (persistent.ForcePadAssignment == gen::Axis::ManualFocalLength) {
        float position = 0.0f;
        float speed = 0.0f;
        axisHandling.getSensorInput(gen::Axis::ManualFocalLength, position, speed);
    }
}
