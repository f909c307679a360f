#pragma once

// motor-hub's main object: owns the CAN interface and everything that talks over it (the motor
// bus through the bus manager, the unified camera protocol, the lens-control protocol, the
// distance-device bridge), reads the hand unit's sensors through the axis handling and mirrors
// bus, motor and camera state into shared memory. One thread, one EventPoll loop woken by the
// CAN socket, the broker and a 16 ms timer.
//
// The methods are grouped by what they do; each group lives in its own source file.

#include "Camera.h"
#include "Can.h"
#include "FocusbugBridge.h"
#include "FolderAt.h"
#include "QmtProtocol.h"
#include "RepeatedFailure.h"
#include "ServerConnection.h"
#include "SharedMemProtocolAccess.h"
#include "UnifiedCameraLink.h"
#include "UnifiedProtocol.h"
#include "VLinkManager.h"
#include "axishandling.h"

#include "gen/Enums.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mhtest {
class MotorHubWorld;
}

class CanCommunication final : public ServerConnection::EventHandler, public EventPoll::Callback {
public:
    using Clock = std::chrono::steady_clock;

    static const std::string CINEFADE_DEVICENAME;

    // Opens the blocks, connects to the broker and subscribes (CanCommunication.cpp).
    CanCommunication();
    ~CanCommunication();
    CanCommunication(const CanCommunication&) = delete;
    CanCommunication& operator=(const CanCommunication&) = delete;

    // ---- Process and main loop (CanCommunication.cpp) --------------------------------------

    // Opens the CAN interface and installs the hooks; false when it did not open.
    bool startCommunication();
    // The loop; returns on a quit request.
    int run();
    // The loop's steps, in the order run() takes them. tick: timerFired when the periodic
    // timer woke the loop. afterWakeUp: the bus link state and the motor simulation. Then the
    // next wait's time-out.
    void tick(bool timerFired);
    void afterWakeUp();
    int waitTimeout() const;
    void simulateMotors();
    void checkLensControlLink();
    void applyRadioRule();

    // ---- Broker events (CanEvents.cpp) -----------------------------------------------------

    void handleEvent(const Notify& event) override;
    // The events the program subscribes, in their order.
    static const std::vector<uint32_t>& subscribedEvents();
    // Each takes the events of one kind of request; false for an event of another kind.
    bool handleInputEvent(uint32_t id);
    bool handleLimitEvent(uint32_t id);
    bool handleFilterEvent(uint32_t id);
    bool handleCameraLinkEvent(uint32_t id);
    bool handleUpdateEvent(uint32_t id);
    void openStickUpdateFile(const std::string& name);
    // One of the seven setting variables (0 StartCalibSet .. 6 TorqueSet) of a lens motor axis.
    void handleMotorSetting(int axisRow, uint32_t setting);
    // A zoom request in the unified protocol's zoom-button slot order.
    void handleZoomRequest(int slot);

    // ---- CAN frames, bus errors, device string (CanFrames.cpp) -----------------------------

    // The CAN socket's readiness (only Readable carries a frame).
    void handleFdEvent(uint32_t kind) override { onCanFrame(kind); }
    void onCanFrame(unsigned kind);
    bool sendCanFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended, bool busFrame);
    void sendPackedFrame(std::vector<unsigned char>& message, bool extended);
    bool checkBusErrors();
    void restartCan(unsigned bitRate);
    void handleDeviceString(const unsigned char* data, unsigned length);
    void sendDeviceStringReply();

    // The factory device string arrives on the first identifier and is answered on the second.
    static constexpr unsigned deviceStringId = 0x552;
    static constexpr unsigned deviceStringReplyId = 0x662;
    // Every device string starts with this article-number prefix: ten characters, the tenth a
    // digit, then the hyphen before the serial number.
    static constexpr const char* deviceArticlePrefix = "HU.0012350-";

    // ---- Bus devices and motors in shared memory (CanMirror.cpp) ---------------------------

    void mirrorBusDevices();
    void mirrorBusDevice(int slot, const VLinkWrapper::DeviceSnapshot& device);
    void mirrorBusMotors();
    // The mirrored position of a lens axis whose motor went.
    void dropMirroredPosition(gen::Axis axis);
    // The Filter drive's Cinefade state, after its record.
    void mirrorFilterState(gen::MemExternalDevices& external, gen::MemGuiLocal& guiLocal);

    // ---- Motor and axis operations (CanMotors.cpp) -----------------------------------------

    AxDrive* getConnectedVLinkMotor(gen::Axis axis);
    AxDrive* getControlledVLinkMotor(gen::Axis axis);
    void computeAxisDemand(gen::Axis axis, float& position, float& speed);
    void setTorque(gen::Axis axis, int torque);
    void handleMotorSoftLimitSetting(bool value, gen::Axis axis);
    void handleMotorOffset(gen::Axis axis, bool on);
    void startCalibration(gen::Axis axis);
    void skipCalibration(gen::Axis axis, int mode);
    void setMotorSide(gen::Axis axis, gen::MotorSide side);
    void selectManualCalibrationAxis(gen::Axis axis);
    // True when a motor that runs its manual calibration took the point.
    bool nextManualCalibrationPoint(gen::Axis axis);
    void stepCinefade(bool decrement);
    void updateCinefadeGui();
    void resetAxisOnRemoval(VLinkDataTypes::Axis axis);
    VLinkDataTypes::Motorside motorSideOf(VLinkDataTypes::Axis axis);
    void onQmtLinkState();
    void disableRadioForCable();
    void updateCinefadeValidArea();
    void refreshSliderAxisInput();
    // The distance device's step of the tick: the ZVJ input and both channels fed, and the
    // device polled every 200 ms.
    void focusbugTick();

    // Sets the CAN interface's link state variable.
    void setConnectState(gen::CanConnectState state);

private:
    // The test world builds the object, steps it and looks into its state.
    friend class mhtest::MotorHubWorld;

    // Maps the blocks, connects to the broker and subscribes before any member is built: the
    // libraries below are handed the blocks at construction.
    static const gen::BlockSet& startUp();
    // A manual calibration is over without the GUI ending it: finished when the motor took the
    // second limit and has its range, else logged; the axis is given back either way.
    void endManualCalibration(bool motorHasRange);

    // Everything the object keeps, in the order of construction.
    struct State {
        explicit State(CanCommunication& owner);

        const gen::BlockSet& blocks;
        // The loop's timer period in ms, and the timer ticks counted towards the temperature log.
        int timerPeriod { 16 };
        int temperatureTicks { 0 };
        // The positions of the sensor reads of the motor simulation: Focus, ManualTStop, ManualFocalLength.
        float simulatedInputs[3] {};
        // Reassembly of the device string across its frames.
        uint8_t deviceStringSequence { 0 };
        uint8_t deviceStringCount { 0 };
        char deviceStringText[64] {};
        RepeatedFailure deviceStringErrors;
        RepeatedFailure serialWriteFailures;
        RepeatedFailure cpuSerialFailures;

        AxisHandling axisHandling;
        VLinkManager busManager;
        UnifiedProtocol unified;
        UnifiedCameraLink cameraLink;
        QmtProtocol qmt;
        FocusbugBridge focusbug;
        Camera camera;
        std::unique_ptr<Can> can;
        // The CAN socket's place in the loop, renewed with every restart of the interface.
        EventPoll::Watch canWatch;

        // Link state.
        unsigned bitRate { 1000000 };
        int busErrorRetries { 20 };
        bool canRestarted { true };
        bool extendedFormat { false };
        bool radioAccepted { true };
        uint8_t presentDevices { 0 };
        int updateState { 0 };
        bool manualCalibration { false };
        // The second limit reached the motor: how its calibration ends decides the result.
        bool manualCalibrationAnswerDue { false };
        gen::Axis manualCalibrationAxis { gen::Axis::Off };
        bool cinefadeStepPending { true };
        bool cinefadeSafeAreaBefore { false };
        bool lensEditing { false };
        bool linkLost { false };
        // A lens-control master was given the motors of its axes.
        bool motorsYielded { false };
        float zvjValue { 0.0f };
        int lensTableMask { 0 };
        bool lensTablesDone { false };
        uint16_t filterRange { 0 };
        Clock::time_point restartTime;
        Clock::time_point focusbugCycle;
        Clock::time_point filterActivity;

        // The chosen update file of the stick as opened, and the path that reads it.
        folderat::Descriptor updateFile;
        std::string updateFilePath;
        SharedMemProtocolAccess access;
    };
    State m_state;
};
