#pragma once

// The object layer over the motor-bus core that the CAN manager drives lens motors with: it
// registers the unit's identity and host hooks with the core, mirrors the core's knots into
// 16 device entries, keeps 8 motor drives fixed to the lens axes, runs the core's periodic
// steps and the drives from one cyclic call, and turns the axis demands of the input sensors
// into motor demands. There is one wrapper per process: the core's hooks reach it through a
// process-wide pointer, which its destructor clears again.

#include "RepeatedFailure.h"
#include "axdrive.h"
#include "vlinkcore.h"
#include "vlinkdatatypes.h"
#include "vlinkdevice.h"
#include "vlinkhostupdate.h"
#include "vlinklog.h"
#include "vlinktimers.h"

#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLinkWrapper {
public:
    using SendFunction = std::function<void(unsigned id, const unsigned char* data, unsigned char length, bool extended)>;
    using AxisInputHook = std::function<void(VLinkDataTypes::Axis, float& position, float& speed)>;
    using AxisEnabledHook = std::function<bool(VLinkDataTypes::Axis)>;
    using MotorRemovedHook = std::function<void(VLinkDataTypes::Axis)>;
    using MotorSideHook = std::function<int(VLinkDataTypes::Axis)>;

    static constexpr int DeviceCount = 16;
    static constexpr int DriveCount = 8;
    static constexpr uint8_t NoDrive = 255;
    static constexpr uint32_t CommandOptions = 0x10002000;

    // The update engine gets the two functions (an update ended, whether to dump its lines).
    // The clock is the monotonic one unless a test gives its own (nanoseconds).
    VLinkWrapper(SendFunction send, std::function<void()> updateFinished, std::function<bool()> dumpUpdateLines,
                 VLinkTimers::Clock clock = VLinkTimers::steadyNanoseconds);
    virtual ~VLinkWrapper();
    VLinkWrapper(const VLinkWrapper&) = delete;
    VLinkWrapper& operator=(const VLinkWrapper&) = delete;

    void setLogCallback(VLinkLogFunction log);
    void setMotorHook(AxDrive::MotorHook hook);

    // The unit's identity: a serial number and a "major.minor.patch" version as texts; bad
    // texts fall back to serial 1 and version 0.0.0. Starts the core.
    void init(const char* serialText, uint8_t deviceType, const char* versionText, const std::string* nameHolder);
    void start();
    void resetTimers();

    // One tick of the owner's loop: axis control of every drive (when controlAxes), device
    // cycles, the core's periodic steps, then the cycle hook.
    void run(int passThrough, bool controlAxes, bool dumpMotors);
    // Hands the drive in slot its demand; the CAN manager's subclass replaces it.
    virtual void controlAxis(int driveSlot, float& demand, int& mode);

    // Motor-bus frames only: standard identifiers and identifiers with bit 27 set (the camera
    // protocol's) are ignored.
    void receiveFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended);
    void sendFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended);

    // Called by the core.
    void onKnotAdded(Knot& knot);
    void onKnotRemoved(Knot& knot);
    void onUserCapabilitiesChanged(Knot& knot);
    void onUserMessage(uint16_t type, uint32_t value, uint8_t sender);
    void onDeviceText(uint16_t type, uint8_t length, const uint8_t* text, uint8_t sender);

    // Lists and lookups.
    bool hasDevice() const;
    bool hasMotor() const;
    int motorCount() const;
    // The drive whose motor has that serial number and device type; null when none.
    const AxDrive* findMotor(uint16_t serial, uint8_t id) const;
    // The first drive the predicate accepts; null when none.
    AxDrive* findDrive(const std::function<bool(const AxDrive&)>& predicate);
    static uint8_t driveIndexForAxis(int axis);
    // The name or second text of a listed device; "Unknown device" when it has none, empty
    // when it is not listed. Valid until the next call.
    const std::string& getDeviceName(uint8_t id, uint16_t serial);
    const std::string& getDeviceInfoText(uint8_t id, uint16_t serial);

    // Version records of a listed device; the all-zero records when it is not listed.
    static const VLinkSoftwareVersion EMPTY_SW_VER;
    static const VLinkVersion EMPTY_BOOTLOADER_VER;
    static const VLinkVersion EMPTY_SECOND_SW_VER;
    const VLinkSoftwareVersion& getSwVersion(uint8_t id, uint16_t serial);
    const VLinkVersion& getBootloaderVersion(uint8_t id, uint16_t serial);
    const VLinkVersion& getSecondSwVersion(uint8_t id, uint16_t serial);
    // The upper end (+ 1000) of the motor's slot; 0 without one.
    uint32_t getMotorScale(uint16_t serial, uint8_t id) const;
    // The listed device with that serial number and id; null when none is listed.
    const VLinkDevice* findDevice(uint16_t serial, uint8_t id) const;
    // The motor-user slot of one of a knot's motors (its first by default); null when none.
    static const MotorUserSlot* motorSlotOfKnot(const Knot& knot, uint8_t index = 0);
    // The knot announces version 0.0.0 (a device that has not told its version).
    static bool reportsVersionZero(const Knot& knot);
    // The listed device's update flag, cleared by the reading; 0 when it is not listed.
    int takeUpdateFlag(uint16_t serial, uint8_t id);
    // A user trigger to a listed device; 0 when it is not listed.
    int sendUserTrigger(uint16_t serial, uint8_t id);

    // Per axis (gen::Axis 1..6); an axis without a present drive gives the default.
    bool isInPosition(int axis) const;
    int getMotorAxis(int axis) const;
    int getMotorSide(int axis) const;
    void setMotorSide(int side, int axis);
    int getMotorPosition(int axis) const;
    bool isMotorReady(int axis) const;
    bool releaseMotor(int axis);
    bool suspendMotor(int axis);
    bool resumeMotor(int axis);
    void setTorque(int torque, int axis);
    int getTorque(int axis) const;
    // True once when the axis's motor did not take the settings sent to it (getTorque is then
    // the motor's own).
    bool takeRefusedSettings(int axis);
    void setMotorAxis(int newAxis, int axis);
    // 1 when the axis's drive asked for control in its last cycle, 2 when not, 0 without one.
    int getAxisEnableState(int axis) const;
    // Another master (a second hand unit, a camera's controller) holds the axis's motor.
    bool isMotorControlledElsewhere(int axis) const;
    bool startCalibration(int axis);
    bool setManualCalibration(bool on, int axis);
    bool isManualCalibrationRunning(int axis) const;
    bool setManualCalibrationPoint(int axis);
    bool isCalibrationActive(int axis) const;
    bool getCalibrationFlag(int axis) const;
    bool isSoftLimitActive(int axis) const;
    int getConversionByte(int axis) const;
    // The gear teeth of the axis's motor: a count, or 0 for its own detection.
    void setGearTeeth(int teeth, int axis);
    bool isGearTeethAuto(int axis) const;
    int getLowerLimit(int axis) const;
    int getUpperLimit(int axis) const;
    int getLowerSoftLimit(int axis) const;
    int getUpperSoftLimit(int axis) const;
    bool captureSoftLimit(int axis);
    void setOffsetHold(int axis, bool on);
    bool isOffsetActive(int axis) const;
    void skipCalibration(int axis);
    bool isCalibrationPending(int axis) const;
    bool flagCalibrationRequest(int axis);
    // Motor counts; -1 without a drive (the limits also while it is not ready). The position
    // is taken in the slot's + 1000 coding, as stored lens tables have it; the coded limits
    // are the motor's ends in that coding.
    int getConvertedPosition(int axis) const;
    int getCodedLowerLimit(int axis) const;
    int getCodedUpperLimit(int axis) const;
    int getConvertedLowerLimit(int axis) const;
    int getConvertedUpperLimit(int axis) const;
    int getConvertedLowerSoftLimit(int axis) const;
    int getConvertedUpperSoftLimit(int axis) const;

    // Gives up control of the lens motors (AUX and Filter only when asked), keeping them as
    // devices.
    void releaseMotors(bool releaseAux, bool releaseFilter);
    // Takes control of the present motors back once no lens-control link drives them (AUX and
    // Filter unless driven from elsewhere); a motor taken while a link passed the bus through
    // is one of them.
    void takeMotors(bool auxElsewhere, bool filterElsewhere);
    // AUX and Filter driven from elsewhere are not controlled here.
    void updateAuxFilterControl(bool auxElsewhere, bool filterElsewhere);
    // Under a lens-control master: the lens motors of the axes it drives are its (released,
    // kept as devices), the present ones of the other axes are the unit's.
    void yieldLensAxes(const std::function<bool(VLinkDataTypes::Axis)>& mastersAxis);

    // Requests to one device that a single-threaded loop cannot wait for: a call that finds no
    // reply sends the request and reports it pending (RequestPending, out -1); the reply arrives
    // with the frames the loop receives, and the next call with the same value reports it
    // (RequestAnswered). A device that is not listed, or not of the request's kind, or a
    // request the command queue cannot take, is refused (RequestRefused, out -1). Replies are
    // kept per device and per kind of request; a device that leaves drops its replies.
    enum RequestResult : int {
        RequestRefused = 0,
        RequestAnswered = 1,
        RequestPending = 2,
    };
    int requestGuardedValue(uint16_t value, uint16_t serial, uint8_t id);
    int getRadioRegion(int& out, uint16_t serial, uint8_t id);
    int setRadioRegion(int region, uint16_t serial, uint8_t id);
    int setOemVersion(int oem, uint16_t serial, uint8_t id);
    int getOemVersion(int& out, uint16_t serial, uint8_t id);
    // The region and OEM version a device acknowledged; -1 before that or when it is not listed.
    int deviceRadioRegion(uint16_t serial, uint8_t id);
    int deviceOemVersion(uint16_t serial, uint8_t id);

    // The knob-limit setting of the CAN manager's subclass, kept here so that a drive reset
    // can abort it.
    struct KnobLimit {
        bool abort { false };
        bool active { false };
        bool valid { false };
        bool firstPointTaken { false };
        float low { 0.0f };
        float high { 1.0f };
    };
    KnobLimit& knobLimit() { return m_knobLimit; }
    // Aborts the knob-limit setting and makes every present drive's next soft-limit call clear
    // its soft limits.
    void requestDriveReset();

    // The variable-ND filter motor (the Filter drive). Without it every operation does
    // nothing and gives 0 or false, except getCinefadeMode, which is an error then.
    int getCinefadeMode();
    void setCinefadeMode(int mode, uint16_t serial, uint8_t id);
    void stepCinefade(bool decrement);
    void setCinefade(bool on);
    void setCinefadeSafeArea(bool on);
    int getCinefadeActualValue() const;
    bool isCinefadeSet() const;
    bool isCinefadeSafeArea() const;
    int getCinefadeSyncReference() const;
    int getCinefadeError() const;
    bool isFilterOnFilterSlot() const;

    struct DeviceSnapshot {
        uint16_t serial;
        uint8_t id;
        uint8_t info;
        uint8_t present;
    };
    struct MotorSnapshot {
        uint16_t serial;
        uint8_t id;
        int32_t axis;
        uint8_t present;
        uint8_t controlled;
    };
    const std::array<DeviceSnapshot, DeviceCount>& getDeviceSnapshot();
    const std::array<MotorSnapshot, DriveCount>& getMotorSnapshot();

    // Firmware updates of bus devices, one queued device after the other.
    void setUpdateFilePath(const std::string& path) { m_updateFilePath = path; }
    bool openUpdateFile(const std::string& path);
    void clearUpdateFile() { m_update.setNoFile(); }
    // The listed device with that serial number and name joins the queue; false (state
    // DeviceNotFound) when there is none.
    bool queueUpdateOfDevice(uint16_t serial, const std::string& name);
    int selectUpdateDevice(uint16_t serial, const std::string& name);
    void startUpdate() { m_updateRunning = true; }
    bool isUpdateRunning() const { return m_updateRunning; }
    bool isUpdatingDevice(uint8_t id, uint16_t serial) const { return m_updateId == id && m_updateSerial == serial; }
    int getUpdateProgressOfDevice(uint8_t id, uint16_t serial);
    // The engine's result as a gen::UpdateState value.
    int updateStatus();
    static std::string updateStatusText(int code) { return VLinkHostUpdate::statusText(code); }
    int getUpdateIndex() const { return m_update.partsDone(); }
    int getUpdateCount() const { return m_update.partCount(); }
    const std::string& getUpdatePartName() const { return m_update.partName(); }
    VLinkHostUpdate& updateEngine() { return m_update; }

    AxDrive& drive(int slot) { return *m_drives[size_t(slot)]; }
    const VLinkDevice* device(int entry) const { return &m_devices[size_t(entry)].device; }
    uint32_t frameCount() const { return m_frameCount; }

    std::function<void()> cycleHook;
    AxisInputHook axisInputHook;
    AxisEnabledHook axisEnabledHook;
    MotorRemovedHook motorRemovedHook;
    MotorSideHook motorSideHook;

private:
    // What the update engine sees of a device entry.
    struct UpdateView final : VLinkUpdateDevice {
        VLinkDevice* device { nullptr };
        int progress { 0 };
        bool secondControllerPresentAt(uint8_t address) const override;
        void setUpdateProgress(int percent) override { progress = percent; }
        void setUpdateFlag(bool flag) override { device->setUpdateFlag(flag); }
    };

    enum RequestKind { GuardedValue, SetRegion, GetRegion, SetOem, GetOem, RequestKinds };
    struct PendingRequest {
        std::optional<uint32_t> sent;  // the value of the request waiting for its reply
        bool answered { false };
        int reply { -1 };
    };

    struct DeviceEntry {
        Knot* knot { nullptr };
        VLinkDevice device;
        UpdateView update;
        std::array<PendingRequest, RequestKinds> requests {};
        int radioRegion { -1 };
        int oemVersion { -1 };
    };

    struct QueuedUpdate {
        uint16_t serial;
        uint8_t id;
    };

    void stepUpdateQueue();
    // The filter motor's slot: the Filter drive present with its motor's state.
    const MotorUserSlot* filterState() const;
    void sendToFilter(uint16_t code, uint32_t value);
    DeviceEntry* findDeviceByName(uint16_t serial, const std::string& name);

    DeviceEntry* entryOfKnot(const Knot* knot);
    DeviceEntry* presentEntry(uint16_t serial, uint8_t id);
    DeviceEntry* freeEntry();
    void resetEntry(DeviceEntry& entry);
    void registerDriveDevice(Knot* knot, const AxDrive& drive);
    AxDrive* presentDrive(int axis);
    const AxDrive* presentDrive(int axis) const;
    // A limit in motor counts, for a ready drive only.
    int convertedLimit(int axis, int32_t (AxDrive::*limit)() const, int32_t coding = 0) const;
    bool isOwnMotorDevice(const VLinkDevice& device) const;
    bool isAxisEnabled(VLinkDataTypes::Axis axis) const;
    void logAdded(const Knot& knot) const;
    // A request whose reply arrives later (see getRadioRegion); the entry is the present
    // device's, null when the request was refused.
    int deviceRequest(DeviceEntry* entry, RequestKind kind, uint32_t value, int& reply);
    int setDeviceValue(DeviceEntry* entry, RequestKind kind, uint32_t sent, int value, int limit,
                       int DeviceEntry::*field);
    const DeviceEntry* presentEntry(uint16_t serial, uint8_t id) const;
    DeviceEntry* radioDevice(uint16_t serial, uint8_t id, bool allowSecondType);
    DeviceEntry* entryOfSender(uint8_t sender);
    void writeMotorDump();

    VLinkHostUpdate m_update;
    SendFunction m_send;
    VLinkTimers::Clock m_clock;
    VLinkLogFunction m_log { nullptr };
    // A filter motor that reports a mode beyond those it has, at every poll: one line, then one
    // a minute, through the library's sink.
    RepeatedFailure m_unknownFilterModes { {}, [this](LogLevel level, const char* file, int line, const char* text) {
        if (m_log)
            m_log(unsigned(level), file, line, "%s", text);
    } };
    AxDrive::MotorHook m_motorHook;
    std::string m_nameText;
    std::string m_infoText;
    bool m_updateRunning { false };
    uint32_t m_frameCount { 0 };
    std::array<float, 6> m_demand {};
    KnobLimit m_knobLimit;
    std::ofstream m_motorDump;
    std::string m_name { "Unknown Device" };
    int m_serial { 1 };
    uint8_t m_deviceType { 0 };
    int m_major { 0 };
    int m_minor { 0 };
    int m_patch { 0 };
    int64_t m_lastCycle { 0 };
    int64_t m_lastResend { 0 };
    int64_t m_lastTransfer { 0 };
    std::array<DeviceEntry, DeviceCount> m_devices;
    std::array<std::unique_ptr<AxDrive>, DriveCount> m_drives;
    int64_t m_lastUpdateStep { 0 };
    int m_updateId { 0 };
    int m_updateSerial { 0 };
    std::vector<uint8_t> m_updateTargets;
    std::deque<QueuedUpdate> m_updateQueue;
    DeviceEntry* m_currentUpdate { nullptr };
    std::string m_updateFilePath;
    int m_queueState { 0 };
    int m_cinefadeMode { 2 };
    std::array<DeviceSnapshot, DeviceCount> m_deviceSnapshot {};
    std::array<MotorSnapshot, DriveCount> m_motorSnapshot {};
    int m_updateState { 0 };
};
