#include "CanCommunication.h"

#include "Requests.h"
#include "SetAndPost.h"
#include "VLinkDataTypeConverter.h"

#include "gen/EventIds.h"

#include <algorithm>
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
    gen::Message settingNotTaken;
};

constexpr LensAxisVariables lensAxes[] = {
    { gen::Axis::Focus, &gen::MemMotors::FocusMotor, gen::VarFocusMotorChanged, &gen::MemMotors::FocusSideSet,
      gen::VarFocusSideSetChanged, &gen::MemDynamic::FocusActPosNorm, gen::VarFocusActPosNormChanged,
      gen::Message::FocusMotorSettingNotTaken },
    { gen::Axis::Iris, &gen::MemMotors::IrisMotor, gen::VarIrisMotorChanged, &gen::MemMotors::IrisSideSet,
      gen::VarIrisSideSetChanged, &gen::MemDynamic::IrisActPosNorm, gen::VarIrisActPosNormChanged,
      gen::Message::IrisMotorSettingNotTaken },
    { gen::Axis::Zoom, &gen::MemMotors::ZoomMotor, gen::VarZoomMotorChanged, &gen::MemMotors::ZoomSideSet,
      gen::VarZoomSideSetChanged, &gen::MemDynamic::ZoomActPosNorm, gen::VarZoomActPosNormChanged,
      gen::Message::ZoomMotorSettingNotTaken },
    { gen::Axis::AUX, &gen::MemMotors::AUXMotor, gen::VarAUXMotorChanged, &gen::MemMotors::AUXSideSet,
      gen::VarAUXSideSetChanged, &gen::MemDynamic::AUXActPosNorm, gen::VarAUXActPosNormChanged,
      gen::Message::AUXMotorSettingNotTaken },
};

const LensAxisVariables* lensAxis(gen::Axis axis)
{
    for (const LensAxisVariables& row : lensAxes)
        if (row.axis == axis)
            return &row;
    return nullptr;
}

std::string versionText(int major, int minor, int patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%.*s", int(N - 1), text.c_str());
}

} // namespace

void CanCommunication::mirrorFilterState(gen::MemExternalDevices& external, gen::MemGuiLocal& guiLocal)
{
    const gen::CinefadeMode mode =
        VLinkDataTypeConverter::toGen(VLinkDataTypes::CinefadeMode(m_state.busManager.getCinefadeMode()));
    setAndPost(external.CinefadeMode, changed(gen::VarCinefadeModeChanged), mode);
    setAndPost(external.CinefadeActVal, changed(gen::VarCinefadeActValChanged),
               float(m_state.busManager.getCinefadeActualValue()) / 100.0f);
    setAndPost(guiLocal.CinefadeSafeAreaToggleEnabled, changed(gen::VarCinefadeSafeAreaToggleEnabledChanged),
               uint8_t(mode == gen::CinefadeMode::VariND || mode == gen::CinefadeMode::Cinefade));
    m_state.filterRange = uint16_t(m_state.busManager.getCinefadeSyncReference());
    setAndPost(external.CinefadeSet, changed(gen::VarCinefadeSetChanged), uint8_t(m_state.busManager.isCinefadeSet()));
    const bool safeArea = m_state.busManager.isCinefadeSafeArea();
    setAndPost(external.CinefadeSafeArea, changed(gen::VarCinefadeSafeAreaChanged), uint8_t(safeArea));
    setAndPost(external.CinefadeSyncReference, changed(gen::VarCinefadeSyncReferenceChanged), int32_t(m_state.filterRange));
    setAndPost(external.CinefadeError, changed(gen::VarCinefadeErrorChanged), int32_t(m_state.busManager.getCinefadeError()));
    m_state.access.calculations().updateCinefadeRange(m_state.filterRange, safeArea != m_state.cinefadeSafeAreaBefore);
    m_state.cinefadeSafeAreaBefore = safeArea;
    updateCinefadeValidArea();
}

void CanCommunication::mirrorBusDevices()
{
    m_state.presentDevices = 0;
    const auto& devices = m_state.busManager.getDeviceSnapshot();
    for (int slot = 0; slot < VLinkWrapper::DeviceCount; ++slot)
        mirrorBusDevice(slot, devices[size_t(slot)]);
    gen::MemExternalDevices& external = m_state.blocks.get<gen::MemExternalDevices>();
    setAndPost(external.VLinkDeviceListSize, changed(gen::VarVLinkDeviceListSizeChanged), int32_t(m_state.presentDevices));
    mirrorBusMotors();
}

void CanCommunication::mirrorBusDevice(int slot, const VLinkWrapper::DeviceSnapshot& device)
{
    gen::MemExternalDevices& external = m_state.blocks.get<gen::MemExternalDevices>();
    gen::VlinkDevice& stored = external.VLinkDeviceList[slot];
    gen::VlinkDevice element {};
    if (device.present) {
        ++m_state.presentDevices;
        element = stored;
        element.VLinkDeviceConnected = 1;
        element.VLinkId = device.id;
        element.VLinkSerNumber = device.serial;
        copyText(element.VLinkDeviceName, m_state.busManager.getDeviceName(device.id, device.serial));
        const VLinkSoftwareVersion& main = m_state.busManager.getSwVersion(device.id, device.serial);
        std::string mainText = versionText(main.major, main.minor, main.patch);
        if (main.build != 0)
            mainText += "rc" + std::to_string(main.build);
        copyText(element.VLinkMainSwVersion, mainText);
        const VLinkVersion& boot = m_state.busManager.getBootloaderVersion(device.id, device.serial);
        copyText(element.VLinkBootSwBootVersion, versionText(boot.major, boot.minor, boot.patch));
        const VLinkVersion& second = m_state.busManager.getSecondSwVersion(device.id, device.serial);
        copyText(element.VLinkTelxSwVersion, versionText(second.major, second.minor, second.patch));

        if (m_state.busManager.isUpdatingDevice(device.id, device.serial)) {
            setAndPost(external.VLinkUpdateProgress, changed(gen::VarVLinkUpdateProgressChanged),
                       int32_t(m_state.busManager.getUpdateProgressOfDevice(device.id, device.serial)));
            setAndPost(external.VLinkUpdatePartName, changed(gen::VarVLinkUpdatePartNameChanged),
                       m_state.busManager.getUpdatePartName().c_str());
            setAndPost(external.VLinkUpdateIndex, changed(gen::VarVLinkUpdateIndexChanged),
                       int32_t(m_state.busManager.getUpdateIndex()));
            setAndPost(external.VLinkUpdateCount, changed(gen::VarVLinkUpdateCountChanged),
                       int32_t(m_state.busManager.getUpdateCount()));
        }
    }

    const int state = int(VLinkDataTypeConverter::toGen(VLinkDataTypes::UpdateState(m_state.busManager.updateStatus())));
    if (state != m_state.updateState) {
        m_state.updateState = state;
        setAndPost(external.VLinkUpdateState, changed(gen::VarVLinkUpdateStateChanged), gen::UpdateState(state));
    }

    setAndPost(stored, Notify { gen::VarVLinkDeviceListChanged, 1, slot }, element);
}

void CanCommunication::dropMirroredPosition(gen::Axis axis)
{
    if (const LensAxisVariables* lens = lensAxis(axis))
        setAndPost(m_state.blocks.get<gen::MemDynamic>().*lens->actPosNorm, changed(lens->actPosNormEvent), 0.0f);
}

void CanCommunication::mirrorBusMotors()
{
    gen::MemExternalDevices& external = m_state.blocks.get<gen::MemExternalDevices>();
    gen::MemMotors& motors = m_state.blocks.get<gen::MemMotors>();
    gen::MemDynamic& dynamic = m_state.blocks.get<gen::MemDynamic>();
    gen::MemGuiLocal& guiLocal = m_state.blocks.get<gen::MemGuiLocal>();
    const gen::MemPersistent& persistent = m_state.blocks.get<gen::MemPersistent>();
    const gen::MemLensProgramming& programming = m_state.blocks.get<gen::MemLensProgramming>();

    if (m_state.busManager.isFilterOnFilterSlot())
        setAndPost(external.CinefadeAvailable, changed(gen::VarCinefadeAvailableChanged), uint8_t(1));

    bool manualRunning = false;
    // The motor of a manual calibration has its range when it no longer asks for a calibration.
    bool calibratedMotorHasRange = false;
    for (const VLinkWrapper::MotorSnapshot& drive : m_state.busManager.getMotorSnapshot()) {
        const VLinkDataTypes::Axis busAxis = VLinkDataTypes::Axis(drive.axis);
        const gen::Axis axis = VLinkDataTypeConverter::toGen(busAxis);
        const LensAxisVariables* lens = lensAxis(axis);
        const bool filter = axis == gen::Axis::Filter;
        // The record tells whether the lens-control link drives its axis, for the user to see: a
        // master's axes, and the zoom a slave steers through the unit.
        const bool linkDrives = m_state.qmt.drivesAxis(axis)
            || (axis == gen::Axis::Zoom && m_state.qmt.isExternalZoomSteeringActive());
        if (lens && bool((motors.*lens->record).MasterMode) != linkDrives) {
            gen::Motor record = motors.*lens->record;
            record.MasterMode = linkDrives;
            setAndPost(motors.*lens->record, changed(lens->recordEvent), record);
        }
        if (drive.present && lens && axis == motors.ManualCalibrationAxis)
            calibratedMotorHasRange = !m_state.busManager.isCalibrationPending(busAxis);

        if (!drive.present) {
            if (!lens && !filter)
                continue;  // the drive slots without an axis
            if (m_state.qmt.isMasterDetected()) {
                // Under a lens-control master the records of the axes it drives are its, and
                // the motors the camera link provides are ours.
                const bool provided = (axis == gen::Axis::AUX && m_state.unified.isAuxMotorConnected())
                    || (filter && m_state.unified.isFilterMotorConnected());
                if (provided || (lens && m_state.qmt.drivesAxis(axis)))
                    continue;
            }
            resetAxisOnRemoval(busAxis);
            continue;
        }

        if (!drive.controlled || (!lens && !filter) || m_state.access.isConnectedToModem(int(axis))) {
            if (lens) {
                m_state.access.setManualCalib(int(axis), true);
                manualRunning = manualRunning || m_state.busManager.isManualCalibrationRunning(busAxis);
            }
            continue;
        }

        gen::Motor& stored = filter ? motors.CinefadeMotor : motors.*lens->record;
        if (lens && stored.ConnectState == gen::MotorConnection::NotConnected) {
            // A motor newly on the cable brings its own torque (shown, and the setting with it);
            // a start request made before it came is taken.
            m_state.access.keepMotorTorque(int(axis), m_state.busManager.getTorque(busAxis));
            m_state.access.setCalStart(int(axis), false);
        }
        // Settings the motor never took: the torque shown and its setting are the motor's own
        // again, and the user learns that the change did not happen.
        if (lens && m_state.busManager.takeRefusedSettings(busAxis)) {
            const int torque = m_state.busManager.getTorque(busAxis);
            LOG(Warn, "%s motor did not take its settings, it keeps torque %d", gen::enumText(axis), torque);
            m_state.access.keepMotorTorque(int(axis), torque);
            setAndPost(guiLocal.MessageShow, changed(gen::VarMessageShowChanged), lens->settingNotTaken);
        }
        gen::Motor record = stored;
        record.CalActive = m_state.busManager.isCalibrationActive(busAxis);
        if (record.CalActive)
            m_state.access.setCalStart(int(axis), false);
        record.ConnectState = gen::MotorConnection::ConnectedToCable;
        // A motor that another master holds is that master's: the unit does not take it over,
        // it says so.
        record.State = m_state.busManager.getAxisEnableState(busAxis) == 1 ? gen::MotorStatus::Present
            : m_state.busManager.isMotorControlledElsewhere(busAxis)        ? gen::MotorStatus::Unavailable
                                                                            : gen::MotorStatus::Unknown;

        if (filter) {
            setAndPost(motors.CinefadeMotor, changed(gen::VarCinefadeMotorChanged), record);
            mirrorFilterState(external, guiLocal);
            continue;
        }

        record.ManualCalibrationPossible = 1;
        const gen::MotorSide side = VLinkDataTypeConverter::toGen(
            VLinkDataTypes::Motorside(m_state.busManager.getMotorSide(busAxis)));
        // The wanted side follows the drive's only when the drive's changes (or the motor is new
        // on the cable, or the wanted side is none the drive could take): the user's choice may be
        // written at any moment of a cycle, and the drive takes it at the next.
        if (stored.ConnectState != gen::MotorConnection::ConnectedToCable || stored.Side != side
            || !VLinkDataTypeConverter::validSide(motors.*lens->sideSet))
            setAndPost(motors.*lens->sideSet, changed(lens->sideSetEvent), side);
        record.Side = side;
        const bool pending = m_state.busManager.isCalibrationPending(busAxis);
        record.CalRequest = pending;
        record.CalSkippable = record.CalActive ? 0 : m_state.busManager.getCalibrationFlag(busAxis);
        record.BndLower = m_state.busManager.getCodedLowerLimit(busAxis);
        record.BndUpper = m_state.busManager.getCodedUpperLimit(busAxis);
        record.SoftBndLower = m_state.busManager.getConvertedLowerSoftLimit(busAxis);
        record.SoftBndUpper = m_state.busManager.getConvertedUpperSoftLimit(busAxis);
        record.OffsetActive = m_state.busManager.isOffsetActive(busAxis);
        record.ActPosValid = 1;
        record.ActPosition = m_state.busManager.getConvertedPosition(busAxis);
        // Zoom counts run the other way round on the bus, mirrored on the converted limits as
        // stored zoom tables have them; the record's limits are the ends mirrored alike, where
        // a position below 0 is none a table can hold.
        const int lower = m_state.busManager.getConvertedLowerLimit(busAxis);
        const int upper = m_state.busManager.getConvertedUpperLimit(busAxis);
        if (axis == gen::Axis::Zoom && upper > lower) {
            const int ends = upper + lower;
            record.ActPosition = std::max(ends - record.ActPosition, 0);
            const int codedLower = record.BndLower;
            record.BndLower = std::max(ends - record.BndUpper, 0);
            record.BndUpper = ends - codedLower;
        }
        record.GearTeethAuto = m_state.busManager.isGearTeethAuto(busAxis);
        if (record.GearTeethAuto && !pending)
            record.GearTeethAct = m_state.busManager.getConversionByte(busAxis);
        record.SoftBndActive = m_state.busManager.isSoftLimitActive(busAxis);
        record.MotorAxis = axis;
        setAndPost(stored, changed(lens->recordEvent), record);

        float normalised = float(m_state.busManager.getMotorPosition(busAxis)) / 65535.0f;
        if (axis == gen::Axis::Zoom && programming.LensProgrammingActive)
            normalised = 1.0f - normalised;
        setAndPost(dynamic.*lens->actPosNorm, changed(lens->actPosNormEvent), normalised);
        manualRunning = manualRunning || m_state.busManager.isManualCalibrationRunning(busAxis);
    }

    if (!manualRunning && m_state.manualCalibration)
        endManualCalibration(calibratedMotorHasRange);
    refreshSliderAxisInput();
    if (persistent.ForcePadAssignment == gen::Axis::ManualFocalLength) {
        float position = 0.0f;
        float speed = 0.0f;
        m_state.axisHandling.getSensorInput(gen::Axis::ManualFocalLength, position, speed);
    }
}
