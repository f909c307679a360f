#pragma once

// The unit's side of the QMT lens-control protocol on the CAN bus. One device acts as master
// and reports motors and camera; the others are slaves that send axis demands, torque levels
// and a status word. The unit listens for a master's announcement (531) and becomes its slave;
// after 2.3 s without a master it announces itself and serves a slave once one has spoken
// twice within its time-out, including a slave that steers the zoom motor.
//
// No I/O and no timer of its own: the CAN manager feeds received frames to receive() and calls
// tick() on its own tick; messages leave through the send function, time comes from the clock.

#include "QmtCameraLink.h"
#include "RepeatedFailure.h"
#include "SharedMemProtocolAccess.h"
#include "StreamedValues.h"

#include "gen/Enums.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class QmtProtocol {
public:
    using SendFunction = std::function<void(unsigned n, const unsigned char* data, unsigned char length,
                                            bool extended)>;
    // Normalised position 0..1 and speed of an axis.
    using AxisDemandHook = std::function<void(gen::Axis axis, float& position, float& speed)>;
    // 0 knob, 1 slider, 2 force pad, 3 none.
    using SensorOfAxisHook = std::function<int(gen::Axis axis)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    enum class ExternalZoomSteeringState : uint8_t { Config = 0, SendMotorLimit = 1, Active = 2 };

    static constexpr unsigned zoomDemandMessage = 273;
    static constexpr unsigned focusIrisDemandMessage = 274;
    static constexpr unsigned runStopMessage = 275;
    static constexpr unsigned torqueMessage = 278;
    static constexpr unsigned slaveStatusMessage = 279;
    static constexpr unsigned slavePresentMessage = 512;
    static constexpr unsigned motorStatusMessage = 529;
    static constexpr unsigned announceMessage = 531;
    static constexpr unsigned positionsMessage = 533;
    static constexpr unsigned cameraStatusMessage = 534;
    static constexpr unsigned footageMessage = 535;
    static constexpr unsigned lensValuesMessage = 536;
    static constexpr unsigned torqueLevelsMessage = 537;
    static constexpr unsigned exposureMessage = 538;
    static constexpr unsigned remoteControlMessage = 540;
    static constexpr unsigned cameraStatus2Message = 1055;
    static constexpr unsigned zoomLimitsMessage = 1061;
    static constexpr unsigned zoomSoftLimitsMessage = 1063;
    static constexpr unsigned focusDistanceMessage = 1064;

    static constexpr std::chrono::nanoseconds masterTimeout { 2'300'000'000 };
    static constexpr std::chrono::nanoseconds steeringTimeout { 500'000'000 };
    // How long a new master has to name the axes it drives in its motor status: until then
    // every lens axis is its; a master that names none by then (a camera that drives no lens
    // motor) drives none.
    static constexpr std::chrono::nanoseconds axesNamedTimeout { 500'000'000 };
    static constexpr std::chrono::nanoseconds slaveTimeout { 2'300'000'000 };
    static constexpr std::chrono::nanoseconds idleAnnouncePeriod { 1'000'000'000 };
    // A value the master streams and then leaves out, while it goes on announcing itself, is
    // unknown after the silence that would end the master itself.
    static constexpr std::chrono::nanoseconds streamedValueTimeout { masterTimeout };
    static constexpr std::chrono::nanoseconds busyAnnouncePeriod { 512'000'000 };
    // An unchanged demand goes out again on every 12th tick.
    static constexpr uint8_t demandRepeats = 11;
    static constexpr uint8_t skipCalibrationTicks = 45;

    // The protocol works on the program's blocks. cameraLink: not owned, outlives this object.
    // tableMask: the owner's, shared with the camera link; a link reset stores into it which
    // lens tables it took out of service.
    QmtProtocol(const gen::BlockSet& blocks, SendFunction send, AxisDemandHook axisDemand,
                SensorOfAxisHook sensorOfAxis, QmtCameraLink* cameraLink, int* tableMask, Clock clock = {});

    // Called once per tick; assigned by the owner before the first tick.
    std::function<void()> linkStateHook;

    // word: the message number n << 5. True for every number this protocol knows, also when
    // the message is too short to be used.
    bool receive(unsigned word, const unsigned char* data, unsigned length, bool extendedFormat);
    // healthy: the CAN manager's bus check.
    void tick(bool healthy);

    void requestAxisUpdate() { m_torqueUpdatePending = true; }
    void setAxisValue(bool on, gen::Axis axis);
    void toggleRecording();
    void skipCalibration(gen::Axis axis);
    void sendFocusDistance(int feet, bool metric, float metres, float inches);

    // The 3-byte demand of Zoom, Focus or Iris.
    std::array<uint8_t, 3> makeAxisPayload(gen::Axis axis);

    bool isAnnouncing() const { return m_announcing; }
    bool isSlavePresent() const { return m_slavePresent; }
    bool isMasterDetected() const { return m_masterDetected; }
    bool isLinkPresent() const { return m_slavePresent || m_masterDetected; }
    // Whether a detected master drives the axis: its motor status reports a motor there, or
    // it has not yet named its axes (a master may ask the motors for control before it does).
    bool drivesAxis(gen::Axis axis) const;
    bool isExternalZoomSteeringActive() const { return m_steeringActive; }
    ExternalZoomSteeringState steeringState() const { return m_steeringState; }

    // The camera values a master streams, each watched on its own: a message may carry one and
    // leave out another (a 535 of six bytes has no supply, a 538 of six no tint).
    enum class Streamed : uint8_t { Status, Footage, Supply, LensValues, WhiteBalance, Tint, ExposureIndex, Count };

private:
    // The axes the master reports, in message order.
    enum AxisIndex : int { ZoomIndex = 0, FocusIndex = 1, IrisIndex = 2 };
    static constexpr std::array<gen::Axis, 3> reportedAxes { gen::Axis::Zoom, gen::Axis::Focus, gen::Axis::Iris };

    std::chrono::steady_clock::time_point now() const;
    void send(unsigned n, std::span<const uint8_t> data);

    bool heardSlave(bool busy);
    void receiveZoomSteering(std::span<const uint8_t> data);
    void receiveRunStop();
    void receiveAnnounce();
    void receiveMotorStatus(std::span<const uint8_t> data);
    void receiveCameraStatus(std::span<const uint8_t> data);
    void receiveFootage(std::span<const uint8_t> data);
    void receiveLensValues(std::span<const uint8_t> data);
    void receiveExposure(std::span<const uint8_t> data);
    void trackCalibration(int index, gen::Axis axis);
    void takeAxisStatus(int index, gen::Axis axis, uint8_t first, uint8_t second);

    void slaveBlock();
    void sendDemand(unsigned n, std::span<const uint8_t> payload, std::span<uint8_t> last, uint8_t& repeats);
    void sendSlaveStatus();
    void steeringStep();
    void endSteering();
    void leaveMasterRole();
    void sendMasterStatus();
    void resetLink();
    void heard(Streamed value);
    void driveDemand(gen::Axis axis, float& position, float& speed);

    SendFunction m_send;
    AxisDemandHook m_axisDemand;
    SensorOfAxisHook m_sensorOfAxis;
    SharedMemProtocolAccess m_access;
    RepeatedFailure m_unknownFootageUnits;
    QmtCameraLink* m_cameraLink;
    int* m_tableMask;
    Clock m_clock;

    std::array<bool, 3> m_lost { true, true, true };
    std::array<bool, 3> m_calibrating {};
    std::array<bool, 3> m_drivenAxes {};
    // The master's motor status came since it was detected: until then every axis is its.
    bool m_axesNamed { false };
    std::array<bool, 3> m_offsetHold {};

    // Position and speed of Focus, Iris, Zoom, AUX and Filter as the axis-demand hook gave them.
    struct Demand {
        float position { 0.0f };
        float speed { 0.0f };
    };
    Demand m_focus;
    Demand m_iris;
    Demand m_zoom;
    Demand m_aux;
    Demand m_filter;

    std::array<uint8_t, 3> m_lastZoomPayload {};
    std::array<uint8_t, 6> m_lastFocusIrisPayload {};
    uint8_t m_zoomRepeats { 0 };
    uint8_t m_focusIrisRepeats { 0 };

    uint8_t m_skipCountdown { 0 };
    uint8_t m_steeringSendCounter { 0 };
    uint8_t m_statusCounter { 0 };
    int8_t m_masterStatusCountdown { 0 };

    bool m_torqueUpdatePending { false };
    bool m_masterDetected { false };
    bool m_runStopToggle { false };
    bool m_recordFlag { false };
    bool m_extendedFormat { false };
    bool m_announcing { false };
    bool m_slavePresent { false };
    // A frame of a slave's number came (at the slave time), present or not.
    bool m_slaveHeard { false };
    bool m_steeringActive { false };

    std::chrono::steady_clock::time_point m_masterTime;
    std::chrono::steady_clock::time_point m_masterSince;
    std::optional<std::chrono::steady_clock::time_point> m_lastAnnounce;
    std::chrono::steady_clock::time_point m_announceTime;
    std::chrono::steady_clock::time_point m_steeringTime {};
    std::chrono::steady_clock::time_point m_slaveTime {};
    std::chrono::nanoseconds m_announcePeriod { idleAnnouncePeriod };
    ExternalZoomSteeringState m_steeringState { ExternalZoomSteeringState::Config };
    StreamedValues m_streamed;
};
