#pragma once

// The unit's link to a camera or a camera-side motor controller over CAN. Received frames are
// fed in with receive(); what the peer reports goes into shared variables through the
// shared-memory protocol access layer. Setters only store a wanted value and arm a counter;
// periodicStep(), run once per CAN manager tick, compares wanted and reported states, sends
// one command for the first difference and repeats requests until they are answered. No I/O
// and no timer of its own: frames leave through the owner's send function, time comes from
// the owner's clock.

#include "CameraListTransfer.h"
#include "ClipListTransfer.h"
#include "ContainerTransfer.h"
#include "DistanceMeasureProtocol.h"
#include "RepeatedFailure.h"
#include "SharedMemProtocolAccess.h"
#include "SharedRadioParts.h"
#include "StreamedValues.h"
#include "TransferLink.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class UnifiedProtocol {
public:
    // The number becomes a CAN id as canIdentifier() says.
    using SendFunction = std::function<void(unsigned message, const unsigned char* data, unsigned char length,
                                            bool extended)>;
    // One item: two-byte header (n << 5) | length, then the data.
    using ContainerFunction = std::function<void(std::vector<unsigned char>& item, bool extended)>;
    using AxisFunction = std::function<int(int axis)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Bytes 0 and 1 of the camera information.
    using CameraInformationHook = std::function<void(uint8_t first, uint8_t cameraType)>;

    // Message numbers the unit sends.
    static constexpr unsigned requestFlagsMessage = 0x301;
    static constexpr unsigned commandMessage = 0x302;
    static constexpr unsigned premarkedMessage = 0x303;
    static constexpr unsigned message304 = 0x304;
    static constexpr unsigned firmwareVersionMessage = 0x380;

    static constexpr uint32_t fullUpdateFlags = 0x20FFDE;
    static constexpr int resendSteps = 100;
    static constexpr int commandRepeats = 20;
    static constexpr int settleSends = 10;
    static constexpr int premarkedSends = 20;
    static constexpr std::chrono::seconds premarkedTimeout { 5 };
    // The camera side's status messages come again and again; a value of theirs that stays away
    // is unknown after the silence that ends a lens-control master.
    static constexpr std::chrono::nanoseconds statusValueTimeout { 2'300'000'000 };
    // The values of the status messages, each watched on its own: a shorter status stops after
    // its last byte.
    enum class StatusValue : uint8_t { ControllerStatus, DiopterState, SecondIndexLetter };
    static constexpr std::chrono::milliseconds nudgeHold { 600 };

    // Framing: a standard id is the message number; an extended one has bit 27 set and the
    // number in bits 16..26.
    static uint32_t canIdentifier(unsigned message, bool extended);
    // The message number of a received id; nothing for an extended id without bit 27.
    static std::optional<unsigned> messageNumber(uint32_t canId, bool extended);
    static constexpr unsigned messageWord(unsigned message) { return TransferLink::messageWord(message); }

    // The protocol works on the program's blocks. done and tableFlags are the owner's, shared
    // with its other lens-table users.
    UnifiedProtocol(const gen::BlockSet& blocks, const char* name, SendFunction send, ContainerFunction container,
                    bool& done, int& tableFlags, AxisFunction axisMapping, AxisFunction sensorInput, Clock clock = {});
    // The transfers and the distance-measure protocol hold on to this object.
    UnifiedProtocol(const UnifiedProtocol&) = delete;
    UnifiedProtocol& operator=(const UnifiedProtocol&) = delete;

    // 0 when the message was handled (also when it was ignored or refused), 1 when neither
    // this object nor the distance-measure protocol knows it.
    int receive(unsigned word, const unsigned char* data, unsigned length, int sourceKind, uint8_t formatFlag);

    void setCameraInformationHook(CameraInformationHook hook) { m_cameraInformationHook = std::move(hook); }
    void setRemoteControl(bool remote) { m_remoteControl = remote ? 1 : 0; }
    // The unit's software version ("major.minor.patch") and the sends of the firmware-version
    // message still to go.
    void setFirmwareVersion(std::string version, int count);
    void setGearTeethCount(int count) { m_gearTeethCount = count; }
    // Sends of the gear-teeth message still to go; the owner arms it only when none are left.
    int gearTeethCount() const { return m_gearTeethCount; }

    // ---- Setters ---------------------------------------------------------------------------

    void requestFullUpdate();
    void setRequestFlag(int bit, bool on);
    void setLensProgramming(bool on);
    void setMotorSide(int axis, bool left);
    void setFocusTrackingActive(uint8_t value);
    // Slots 0..10: VF zoom .. SDI2 tracking zoom.
    void setZoomButton(int slot, uint8_t value);
    void setUserButton(int button, bool pressed);
    // The camera back after it was lost: once the first sends after the reset are out, every
    // button the camera may hold, or the user holds, goes out again as it stands, so that a
    // release made while the camera was away reaches it.
    void restoreUserButtons() { m_userButtonsOwed = true; }
    void requestMotorCalibration();
    void setStealthMode(bool on);
    void setSdiToggle(int kind, bool on);
    void setSdiStatusInfo(int mode);
    void setLensDataSource(int source);
    void setGlobalUnit(gen::DisplayUnit unit);
    void sendPremarkedValue(int count);
    void requestNudge();
    void setPlaybackMode(bool active);
    void requestClipListPlaybackStop() { m_clipStopPending = true; }
    void requestClipPlay();
    void requestClipStop();
    void setClipPlaybackSpeed(int speed);
    // 255 previous, 1 next.
    void selectClip(uint8_t step);
    void setDiopterState(uint8_t value);
    // Command 20 with the low seven bits, sent like a setting.
    void setOneShotCommand(uint8_t command);
    // Sent with the user buttons while bit 15 is set: function bits 8..14 + 1, argument bits 0..7.
    void setRawCommand(int16_t word);
    // An automatic white balance: the next sequence number goes out as command 6.
    void triggerWhiteBalance();

    // One request item for the next send sequence; an item of more than 31 data bytes does
    // not fit its header and is refused.
    void queueItem(unsigned message, std::span<const uint8_t> data) { m_link.queueItem(message, data); }
    bool itemPending() const { return m_link.itemPending(); }
    // Message 0x304 for count sends; with request each send carries one frame without data.
    void requestMessage304(int count, bool request);
    // Goes out once with the next 0x304 send.
    void queueMessage304Block(const std::array<uint8_t, 3>& block);
    void setAuxMotorValue(int axis, int value) { m_radio.setPartValue(axis, value); }
    bool isAuxMotorConnected() const { return (m_cameraInfo[7] & 0x01) != 0; }
    bool isFilterMotorConnected() const { return (m_cameraInfo[7] & 0x02) != 0; }
    void markReady() { m_ready = true; }
    // The demand of a link-provided motor (AUX or Filter) for message 0x390: position 0..1, speed.
    void setLinkDemand(int axis, float position, float speed);
    // onBus: an axis whose motor the unit drives on its own bus; the link leaves its record
    // as the bus mirrors it.
    void resetConnection(const std::function<bool(int axis)>& onBus = {});

    // ---- Transfers: lens tables, camera lists, camera settings, clip lists, lens file -------

    // Kind 1 speed, 2 shutter, 3 exposure index, 4 white balance, 5 ND filter, 6 exposure
    // time, 9 user setup; false while a setting the camera reported is still settling.
    bool requestCameraSetting(int kind) { return m_cameraLists.requestSetting(kind); }
    void setCustomSpeed(float fps) { m_cameraLists.setCustomSpeed(fps); }
    void setCustomShutter(float angle) { m_cameraLists.setCustomShutter(angle); }
    void setCustomExposureTime(int value) { m_cameraLists.setCustomExposureTime(value); }
    void setCustomWhiteBalance(int kelvin, float tint) { m_cameraLists.setCustomWhiteBalance(kelvin, tint); }
    // The lens tables are loaded again from the id request.
    void resetLensEditing();
    // The clip selected in shared memory is sent 200 ms later.
    void requestClipSend() { m_clipLists.requestSend(); }
    // 1 starts sending the lens file named in shared memory; the number is the container state's.
    void setLensFileRequest(int value) { m_containerTransfer.setRequest(value); }
    // ORs the result of a camera value stored from a report into the busy counter.
    void addCameraSettingBusy(int result) { m_cameraLists.addSettingBusy(result); }
    uint8_t cameraInformationByte3() const { return m_cameraInfo[3]; }

    // ---- The lens-control link, whose messages share this link (UnifiedLink.cpp) ----------

    // Asks the camera side again for the motor limits, soft limits and ranges.
    void requestMotorLimits();
    // The radio part of a motor slot is driven, or no longer, by a motor of the lens-control link.
    void setPartDriven(int slot, bool driven);
    // The AUX motor skips its calibration: item 3 of the AUX part.
    void requestAuxSkipCalibration();
    // The AUX motor calibrates: item 2 of the AUX part.
    void requestAuxCalibration() { m_radio.requestAuxCalibration(); }

    // One tick of the owner: the clip timer, then stepSending.
    void periodicStep();
    // The first step alone: the clip timer.
    void stepClipTimer() { m_clipLists.stepSendTimer(); }
    // The rest: timers, the send sequence or the status mirror, the axis output, the transfers.
    void stepSending(bool providesAux, bool providesFilter);

    // ---- State, for the owner and for tests ------------------------------------------------

    uint32_t requestFlags() const { return m_requestFlags; }
    uint32_t receivedFlags() const { return m_receivedFlags; }
    int resendCounter() const { return m_resendCounter; }
    int commandCounter() const { return m_commandCounter; }
    // Sends the wanted states again, as their setters do; for a state the owner compares
    // itself (the high-speed mode against the camera's).
    void setCommandCounter(uint8_t count) { m_commandCounter = count; }
    // The high-speed mode asked for (its record came): sent while it differs from the camera's.
    void highSpeedModeAsked();
    uint8_t formatFlag() const { return m_formatFlag; }
    uint8_t peerBusy() const { return m_link.peerBusy(); }
    uint16_t positionMask() const { return m_positionMask; }
    uint8_t cameraLensDataFlag() const { return m_cameraLensDataFlag; }
    bool dataChanged() const { return m_dataChanged != 0; }
    // The change counter of list slot 0..20.
    int changeCounter(int slot) const { return slot >= 0 && slot < changeSlots ? m_changeCounters[size_t(slot)] : 0; }
    SharedRadioParts& radioParts() { return m_radio; }
    int clipListState() const { return int(m_clipLists.state()); }
    // 0 idle, 1 lens tables, 2 camera list, 3 clip list, 4 container.
    int transferKind() const { return int(m_link.kind()); }
    int lensTableState() const { return m_lensTableState; }
    int cameraListState() const { return int(m_cameraLists.state()); }
    int containerState() const { return int(m_containerTransfer.state()); }
    int cameraSettingBusy() const { return m_cameraLists.settingBusy(); }

private:
    static constexpr int changeSlots = 21;

    // One row of the catalogue of received messages.
    struct Row {
        uint16_t word;
        uint8_t minimumLength;
        void (UnifiedProtocol::*handle)(std::span<const uint8_t> data);
    };
    static const Row catalogue[];
    static const Row* findRow(unsigned word);

    // Received messages.
    void receiveIgnored(std::span<const uint8_t>) {}
    void receiveText(std::span<const uint8_t> data);
    // Appends a frame of a text run; true when the frame ended the run.
    bool collectTextRun(std::vector<uint8_t>& buffer, std::span<const uint8_t> data) const;
    // User-button status texts and filter names: read unfiltered into a 30-byte record whose
    // first byte is data.
    void receiveRecordText(std::span<const uint8_t> data);
    void takeUserButtonStatus(std::span<uint8_t, 30> record);
    void takeFilter(std::span<uint8_t, 30> record, bool front);
    void receiveUserButtonCell(std::span<const uint8_t> data);
    void receiveClipProgress(std::span<const uint8_t> data);
    void receiveActiveClip(std::span<const uint8_t> data);
    void receiveMotorValue(std::span<const uint8_t> data);
    void receiveCameraInformation(std::span<const uint8_t> data);
    void receiveWhiteBalance(std::span<const uint8_t> data);
    void receiveCameraValue(std::span<const uint8_t> data);
    void receivePremarked(std::span<const uint8_t> data);
    void receiveGearTeeth(std::span<const uint8_t> data);
    void receiveCameraStatus(std::span<const uint8_t> data);
    void receiveControllerStatus(std::span<const uint8_t> data);
    void receivePositions(std::span<const uint8_t> data);
    void receiveFocusIrisLimits(std::span<const uint8_t> data);
    void receiveZoomLimits(std::span<const uint8_t> data);
    void receiveFocusIrisSoftLimits(std::span<const uint8_t> data);
    void receiveZoomSoftLimits(std::span<const uint8_t> data);
    void receiveFocusDistance(std::span<const uint8_t> data);
    void receiveExtenderMultiplier(std::span<const uint8_t> data);
    void receiveExtenderLengths(std::span<const uint8_t> data);
    void receiveOptics(std::span<const uint8_t> data);
    void receiveLensValues(std::span<const uint8_t> data);
    void receiveFocusIrisRanges(std::span<const uint8_t> data);
    void receiveZoomRange(std::span<const uint8_t> data);
    void receiveFocusIrisSoftRanges(std::span<const uint8_t> data);
    void receiveZoomSoftRange(std::span<const uint8_t> data);
    void receiveExposure(std::span<const uint8_t> data);
    void receiveSupply(std::span<const uint8_t> data);
    void receiveMotorStatus(std::span<const uint8_t> data);
    void receiveDeviceDistance(std::span<const uint8_t> data);
    void receiveDeviceStatus(std::span<const uint8_t> data);
    void receiveSourceStatus(std::span<const uint8_t> data);
    void receiveMarkers8(std::span<const uint8_t> data);
    void receiveMarkers2(std::span<const uint8_t> data);
    void receiveDeviceTypes(std::span<const uint8_t> data);
    void receiveDeviceDropped(std::span<const uint8_t> data);
    void takeOwnership(uint8_t ownership);
    void commonTail();
    void receiveLensTableId(std::span<const uint8_t> data);
    void receiveLensTableChunk(std::span<const uint8_t> data);
    void receiveListChunk(std::span<const uint8_t> data) { m_cameraLists.receiveChunk(m_word >> 5, data); }
    void receiveContainerAnswer(std::span<const uint8_t> data) { m_containerTransfer.receiveAnswer(data); }
    void receiveClipListCount(std::span<const uint8_t> data) { m_clipLists.receiveCount(data); }
    void receiveClipPacket(std::span<const uint8_t> data) { m_clipLists.receivePacket(m_word, data); }

    // Request tracker.
    void changeRequestWord(uint32_t word);
    void clearRequestBit(int bit);
    void markReceived(int bit);
    void clearExtenderData();

    // Sending.
    void send(unsigned message, std::span<const uint8_t> data);
    bool anythingPending() const;
    void sendSequence();
    // The function byte and arguments of the first wanted state that differs; false for none.
    // Only a command about to be sent logs and marks a camera function as sent.
    bool buildCommand(std::vector<uint8_t>& command, bool sending = true);
    // The repeats of a command ended: the camera did not take it.
    void commandRepeatsEnded(uint8_t function);
    // The camera's high-speed mode as the one asked for.
    void mirrorHighSpeedMode();
    void giveUpCommand(uint8_t function);
    bool buildUserButtonCommand(std::vector<uint8_t>& command);
    void statusMirror();
    void sendFirmwareVersion();
    void sendGearTeeth();
    void sendMessage304();
    void axisOutput();
    void sendAxisDemand(int axis, float position, float speed);

    std::string m_name;
    SendFunction m_send;
    ContainerFunction m_container;
    bool& m_tablesDone;
    int& m_tableFlags;
    Clock m_clock;
    CameraInformationHook m_cameraInformationHook;
    SharedMemProtocolAccess m_access;
    SharedMemProtocolAccess::DistanceFilters m_filters;
    SharedMemProtocolAccess::RadioClients m_radioClients;
    SharedMemProtocolAccess::LimitPairs m_limitPairs;
    SharedRadioParts m_radio;
    DistanceMeasureProtocol m_distanceMeasure;
    // The transfers, one at a time over the link.
    TransferLink m_link;
    CameraListTransfer m_cameraLists;
    ClipListTransfer m_clipLists;
    ContainerTransfer m_containerTransfer;
    bool m_ready { false };
    // The masked word of the frame being handled.
    unsigned m_word { 0 };
    // The source kind of the frame being handled (2 for CAN), for the encoder values.
    int m_sourceKind { 2 };
    // One reassembly buffer per text message, by its row in the text table.
    std::vector<std::vector<uint8_t>> m_textBuffers;
    // A camera that sends nothing but overlong texts drops one run after the other.
    mutable RepeatedFailure m_textRunDrops;
    // A camera that never answers the premarked value, or answers it wrong each time it is
    // sent again: one line, then one a minute, until it answers it right.
    RepeatedFailure m_premarkedTimeouts { [this] { return m_clock(); } };
    RepeatedFailure m_premarkedRefusals { [this] { return m_clock(); } };
    RepeatedFailure m_unknownAutoWbResults { [this] { return m_clock(); } };
    std::vector<uint8_t> m_recordBuffers[3];

    // Request tracker.
    uint32_t m_requestFlags { 0 };
    uint32_t m_receivedFlags { 0 };
    uint16_t m_resendCounter { 0 };

    std::vector<uint8_t> m_distanceBuffer;

    // Receive-side state.
    uint8_t m_formatFlag { 0 };
    uint16_t m_positionMask { 0x7FFF };
    uint8_t m_cameraLensDataFlag { 2 };
    uint8_t m_remoteControl { 0 };
    uint8_t m_dataChanged { 0 };
    bool m_wasSlave { false };
    uint8_t m_lensChangeFlag { 0 };
    bool m_reloadForced { false };
    bool m_distanceMeasureSeen { false };
    bool m_userButtonCellsReceived { false };
    bool m_extenderPresent { false };
    uint8_t m_ownership { 0 };
    uint8_t m_whiteBalanceAutoResult { 0 };
    int m_exposureIndexDrops { 0 };
    int m_exposureKind { 0 };
    std::array<uint8_t, 8> m_cameraInfo {};
    std::array<int, changeSlots> m_changeCounters {};
    std::array<uint8_t, 3> m_gearTeeth {};

    // Wanted and reported state, in the same layout. Mode word: bits 0..1 mode, 2 peaking,
    // 3 surround view, 4 exposure tool, 5..8 status-info mode; second byte bit 1 frame lines.
    struct CameraState {
        uint16_t modeSdi { 0 };
        uint8_t second { 0 };
        uint8_t side[3] {}; // zoom, focus, iris
        uint8_t unitSettings { 0 }; // bits 0..1 unit, 2 lens data source, 3 stealth, 4..5 nudge
        uint8_t diopter { 0 };
        uint8_t nd { 0 };
    };
    CameraState m_wanted;
    CameraState m_reported;
    uint8_t m_reportedUnitBits { 0 };
    bool m_unitSkipped { false };
    bool m_statusArrived { false };

    uint8_t m_focusTrackingChanged { 0 };
    uint8_t m_focusTrackingValue { 0 };
    std::array<uint8_t, 11> m_zoomButtonPending {};
    std::array<uint8_t, 11> m_zoomButtonPressed {};
    uint8_t m_oneShot { 0 };
    int16_t m_rawCommand { 0 };
    uint8_t m_wantedWhiteBalanceTrigger { 0 };
    uint8_t m_reportedWhiteBalanceTrigger { 0 };
    uint8_t m_whiteBalanceSequence { 0 };
    uint8_t m_nudgeByte { 0 };

    struct CameraFunction {
        uint8_t pending { 0 };
        uint8_t function { 0 };
        uint8_t mode { 0 };
        uint8_t sent { 0 };
    };
    CameraFunction m_cameraFunction;
    void requestCameraFunction(uint8_t function, uint8_t mode);
    bool m_clipStopPending { false };

    // ---- Transfers: the lens tables here, the others in their classes --------------------
    // Runs the transfers in their order of precedence.
    void transfers();
    CameraListTransfer::Report cameraListReport() const;

    // ---- Lens tables (UnifiedLensTables.cpp) --------------------------------------------
    int m_lensTableState { 0 };
    void lensTableStep();
    void runLensTableState();
    // The tables stay as they came until the lens changes.
    void giveUpLensTables();
    // The machine keeps its own request timer and retries: only one transfer runs at a time.
    int m_lensTableTimer { 0 };
    int m_lensTableRetries { 6 };
    int m_lensTablePause { 0 };
    // Failed loads since the lens-table id was asked for.
    int m_lensTableRounds { 0 };
    int m_missingScaleCountdown { 0 };
    uint32_t m_lensTableId { 0 };
    int m_availableTables { 0 };
    int m_wantedTables { 0 };
    uint8_t m_notedLensChange { 0 };

    uint8_t m_lensProgrammingOn { 0 };
    uint8_t m_lensProgrammingOff { 0 };
    bool m_lensProgrammingTimerRunning { false };
    std::chrono::steady_clock::time_point m_lensProgrammingStart {};

    uint8_t m_commandCounter { 0 };
    // The high-speed mode asked for as this protocol last stored it or heard of it. The status
    // mirror takes the camera's mode into the field only while the field still holds it: a
    // field another program changed has its record on the way, which asks for that mode.
    uint8_t m_highSpeedSetKnown { 0 };
    uint8_t m_userButtonCounter { 0 };
    uint8_t m_settleCounter { 0 };
    // Each camera button's state to send (2 pressed, 1 released, 0 nothing pending), buttons 1 to 14;
    // the pending ones are sent in turn, from the one after the last sent.
    static constexpr int userButtonSlots = 14;
    int m_userButtons[userButtonSlots] { 1, 1, 1 };
    int m_userButtonTurn { 0 };
    // Each button as the user holds it, and as it last went to the camera (pressed or not).
    bool m_userButtonHeld[userButtonSlots] {};
    bool m_userButtonSentPressed[userButtonSlots] {};
    bool m_userButtonsOwed { false };
    // The button whose command this send sequence built, -1 for none.
    int m_userButtonBuilt { -1 };
    uint8_t m_motorCalibrationRequest { 0 };

    int m_premarkedCount { 0 };
    uint8_t m_premarkedAnswerUnit { 0 };
    bool m_premarkedTimerRunning { false };
    std::chrono::steady_clock::time_point m_premarkedStart {};

    std::string m_firmwareVersion;
    int m_firmwareVersionCount { 0 };
    int m_gearTeethCount { 0 };
    int m_message304Count { 0 };
    bool m_message304Request { false };
    std::optional<std::array<uint8_t, 3>> m_message304Block;

    std::chrono::steady_clock::time_point m_nudgeTime {};

    struct Demand {
        float position { 0.0f };
        float speed { 0.0f };
    };
    Demand m_auxDemand;
    Demand m_filterDemand;
    // No operation stores a ZVJ demand: it keeps 0.
    Demand m_zvjDemand;
    StreamedValues m_statusValues;
    // When the camera side was last heard, whatever it sent (the lens-control link's frames too).
    std::chrono::steady_clock::time_point m_lastReceived {};
};
