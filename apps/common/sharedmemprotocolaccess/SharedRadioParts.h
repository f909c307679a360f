#pragma once

// The camera link's bulk data into shared variables: the lens-table container, the camera's
// value lists, check-summed texts and clip lines, with the list-line items of the unit's
// camera-setting requests and the clip-playback state. The unified camera protocol fills the
// receive buffers, calls a parser when a transfer is complete and sends what the item makers
// give; the object does no input or output of its own, so it works on its own as well.
//
// Every length and index read from received bytes is checked against the bytes before it is
// used: a record that does not fit is refused with a log line, never read past its end.

#include "ManualCalibration.h"
#include "RepeatedFailure.h"
#include "SharedMemProtocolAccess.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class SharedRadioParts {
public:
    // The parts work on the program's blocks.
    SharedRadioParts(const gen::BlockSet& blocks, ManualCalibration::ExchangeHook exchange,
                     ManualCalibration::AssignmentHook assignment);

    // ---- Receive buffers, filled by the protocol, emptied by every parse --------------------

    std::vector<uint8_t>& lensTableBuffer() { return m_lensTableBuffer; }
    std::vector<uint8_t>& listBuffer() { return m_listBuffer; }

    // ---- Lens tables -----------------------------------------------------------------------

    // Bits of the missing-table mask that a stored table clears.
    enum MissingTable : int {
        MissingFocusMeter = 0x01,
        MissingFocusImperial = 0x02,
        MissingIris = 0x04,
        MissingZoom = 0x08,
        MissingDescription = 0x80,
    };
    // Parses the lens-table buffer into the raw tables; false when a record was refused.
    bool analyseLensTables(int& missingMask);
    // Asks for the focus scale of the unit that has no table; nonzero when that changed.
    int checkMissingScale();

    // ---- Camera lists, from the list buffer ------------------------------------------------
    // Each clears the stored list when the buffer is refused. The list parsers with a change
    // mask OR into it what selecting the camera's value in the new list gave.

    bool analyseSpeedList(int& changes);
    bool analyseShutterList(int& changes);
    bool analyseExposureIndexList(int& changes);
    bool analyseNdFilterList(int& changes);
    bool analyseExposureTimeList(int& changes);
    // second: the form with a 16-bit tint.
    bool analyseWhiteBalanceList(int& changes, bool second);
    bool analyseUserSetupSetupList();
    bool analyseUserButtonsList();
    bool analyseUserSetupDescList();
    bool analyseLiveCamInfo();
    bool analyseMonOutList();
    // The list kind (16) on success, else -1.
    int analyseListX();

    // The extension of the top bit of an n-byte entry, by n - 1.
    static constexpr uint32_t NRG_VALUES_EXPAND[] = { 0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0 };

    // ---- Texts -----------------------------------------------------------------------------

    enum TextResult : int {
        TextRefused = 0,
        TextUnchanged = 1,
        TextChanged = 2,
    };
    // A check-summed text from the buffer into the field, which it empties.
    int readTextField(std::vector<uint8_t>& buffer, char* field, size_t fieldSize, bool filter, bool firstByteIsData);
    void readListText(uint32_t eventId, char* field, size_t fieldSize);
    // Front (1) and rear (2) filters from the list buffer: type byte and name each.
    bool readFilterNames();
    // Up to 15 user buttons from the list buffer, each its label and its status text; what
    // changed is posted once.
    bool readUserButtonTexts();

    // ---- Clip lines ------------------------------------------------------------------------

    // Into clip list 0 or 1; the clip number, or -1 when the line was refused.
    int parseClipLine(std::span<const uint8_t> bytes, int clipLists);

    // ---- List-line items of camera-setting requests ----------------------------------------

    // The list named by an item word, in log texts.
    static const char* listName(unsigned itemWord);
    // Each replaces the item with its header and contents; nothing for an index off the list.
    void makeValueItem(std::vector<uint8_t>& item, unsigned itemWord, uint32_t& customValue, int byteCount);
    void makeListLineItem(std::vector<uint8_t>& item, unsigned itemWord, std::span<const uint32_t> list, int index,
                          int byteCount);
    void makeExposureIndexItem(std::vector<uint8_t>& item, unsigned itemWord, int listSize, int index, int byteCount);
    enum TextLineList : int {
        WhiteBalanceI = 0,
        WhiteBalanceII = 1,
        UserSetups = 2,
    };
    // A line longer than an item holds goes out in pieces, one per call.
    void makeTextLineItem(std::vector<uint8_t>& item, unsigned itemWord, TextLineList list, int index);

    // The lists as last received.
    const std::vector<uint32_t>& speedList() const { return m_speedList; }
    const std::vector<uint32_t>& shutterList() const { return m_shutterList; }
    const std::vector<uint32_t>& exposureIndexList() const { return m_exposureIndexList; }
    const std::vector<uint32_t>& ndFilterList() const { return m_ndFilterList; }
    const std::vector<uint32_t>& exposureTimeList() const { return m_exposureTimeList; }
    const std::vector<SharedMemProtocolAccess::WhiteBalanceEntry>& whiteBalanceList() const { return m_whiteBalanceList; }
    const std::vector<SharedMemProtocolAccess::UserSetupEntry>& userSetupList() const { return m_userSetupList; }
    const std::vector<SharedMemProtocolAccess::ExposureIndexEntry>& extendedExposureIndexList() const
    {
        return m_extendedExposureIndexList;
    }

    // 1, 10, 100 or 1000, as the camera says.
    void setTintDivisor(int divisor);

    // ---- Clip playback ---------------------------------------------------------------------

    static int playbackSpeedFactor(int speed);
    void setClipPlayStatus(bool playing);
    void setClipProgress(uint8_t progress);
    // While a playback stop is pending: true until the camera has stopped for three calls.
    bool checkClipStopPending();

    // ---- Optics ----------------------------------------------------------------------------

    // Two big-endian words: the axial effective focal length and the entrance pupil.
    void takeOpticsValues(std::span<const uint8_t> payload);

    ManualCalibration& manualCalibration() { return m_manualCalibration; }

    // ---- Motor and outside-device data from the peer ---------------------------------------
    // Each take operation reads a whole message's data; a message shorter than what its own
    // flags announce is refused whole (false), changing nothing.

    // Parts 0..6 are the motor axes; the distance devices have a set of their own.
    static constexpr int partCount = 25;
    // The gen::Axis number of a part (Off for a part without a motor), and the part of an
    // axis (-1 for an axis without one).
    static int axisOfPart(int part);
    static int partOfAxis(int axis);

    // Sets or clears a state bit; when the word changed (or with force) the pending bit is
    // armed and taken out of the sent word, so the item goes out again.
    static void changeStateBit(uint32_t& state, int bit, bool set, uint32_t& pending, uint32_t pendingBit,
                               uint32_t& sent, bool force);

    // Message data: byte 0 the part (low nibble), byte 1 the flags of the blocks that follow
    // the ownership and motor bytes.
    bool takeMotorStatus(std::span<const uint8_t> payload, int ownOwnerCode);
    // Byte 0 the device (low nibble), then its distance code.
    bool takeDeviceDistance(std::span<const uint8_t> payload);
    bool takeDistanceDeviceStatus(std::span<const uint8_t> payload);
    bool takeSourceStatus(std::span<const uint8_t> payload);
    // The mask is byte 0 moved up to firstBit; one distance code per marker selected.
    bool takeMarkers(std::span<const uint8_t> payload, int count, int firstBit);
    bool takeDeviceTypes(std::span<const uint8_t> payload);
    void setLensType(gen::LensType type);
    // A change is believed when it is reported twice in a row.
    bool takeStealthMode(bool stealth);
    void updateDeviceDistances();
    void refreshMarkerValues();

    void releaseMotor(int axis);
    void resetMotorFlags(int axis);
    void clearPartState(int part);
    void setTorqueLevel(int axis, int level);

    struct Premarked {
        float metres { 0.0f };
        int feet { 0 };
        float inches { 0.0f };
    };
    // Unit 1: millimetres; 2: tenths of an inch; another unit gives nothing.
    static Premarked decodePremarked(unsigned value, int unit);
    // The current premarked ring distance: at the unit's resolution, or all equal for unit 0.
    bool matchesPremarked(int feet, int unit, float metres, float inches);
    // The ring distance as the peer wants it; keeps the unit as the last one sent.
    uint16_t encodePremarked();
    // encodePremarked gives units 0 to 2 only; another unit comes from here.
    void setPremarkedUnit(uint8_t unit) { m_premarkedUnit = unit; }
    // A premarked answer of the peer: valid, or prepared again for sending.
    void takePremarked(int unit, unsigned value);

    // The protocol starts over: no part or device state, announced afresh.
    void reset();

    // By axis, for the protocol: limits come packed, the lower in the low 16 bits.
    void setLimits(int axis, uint32_t packed);
    void setSoftLimits(int axis, uint32_t packed);
    // The motor records by axis, as the parts' own access stores and reads them.
    void setState(int axis, gen::MotorStatus status) { m_access.setState(axis, status); }
    void setConnectionState(int axis, gen::MotorConnection connection) { m_access.setConnectionState(axis, connection); }
    void setCalActive(int axis, bool active) { m_access.setCalActive(axis, active); }
    void setCalRequest(int axis, bool request) { m_access.setCalRequest(axis, request); }
    void setSoftBndActive(int axis, bool active) { m_access.setSoftBndActive(axis, active); }
    void setSide(int axis, gen::MotorSide side) { m_access.setSide(axis, side); }
    void setOffsetActive(int axis, bool active) { m_access.setOffsetActive(axis, active); }
    void setManualCalib(int axis, bool possible) { m_access.setManualCalib(axis, possible); }
    gen::MotorStatus getState(int axis) { return m_access.getState(axis); }
    gen::MotorConnection getConnectionState(int axis) { return m_access.getConnectionState(axis); }
    bool isState(int axis, gen::MotorStatus status) { return m_access.getState(axis) == status; }
    bool isConnectedToModem(int axis) { return m_access.isConnectedToModem(axis); }
    bool isAxisAssigned(int axis) { return m_access.isAxisAssigned(axis); }
    bool isForcePadAxis(int axis) { return m_access.isForcePadAxis(axis); }

    // ---- Items the unit sends about its motors and outside devices ------------------------

    // The lowest pending item of the part: its code, and its payload appended. The same item
    // comes out again until the sent bits are cleared.
    bool makePartItem(uint8_t& code, std::vector<uint8_t>& bytes, int part);
    // The same for the distance-device set, skipping what went out this round.
    bool makeDeviceSetItem(uint8_t& code, std::vector<uint8_t>& bytes);
    void clearSentDistanceItems();
    // A new round: the distance-device items still pending may go out again.
    void clearDeviceSetSent() { m_deviceSet.sent = 0; }
    void clearSentPartItems();
    // Forgets what is pending for a part, sent or not.
    void dropPartItems(int part);
    void countDownTypeLock();

    void setWantedSide(int axis, uint8_t side);
    void setPartValue(int axis, int value);
    void sendGearTeeth(int axis);
    void requestPartItem14(int axis);
    void sendPremarked();
    void startManualCalibration(int axis);
    void stepManualCalibration(int axis);
    void setManualCalibrationValue(int axis, float value);
    // The driving input of the calibration that runs, for its own axis; nothing while none runs.
    void forwardManualCalibration(float value);
    void setPartDriven(int part, bool on);
    // Item 3 of the AUX part, which carries nothing but its code.
    void requestAuxSkipCalibration() { arm(partOfAxis(int(gen::Axis::AUX)), 0x10); }
    // Item 2 of the AUX part: the AUX motor calibrates.
    void requestAuxCalibration() { arm(partOfAxis(int(gen::Axis::AUX)), 0x8); }
    void announceMotorParts();
    void setFilterModeByte(uint8_t mode);
    void setPlaneOffset(float metres);
    void setFieldOfView(int view);
    void selectDistanceSource(int source);
    void applySliderMode(gen::Axis sliderAxis);
    // Items 1, 2, 9, 10 and 11: a distance in metres as its 16-bit code.
    void setItemDistance(int item, float metres);
    // Items 3, 5 and 8 (below 4): one byte.
    void setItemByte(int item, uint8_t value);

    // Items 12 and 14: two bytes; item 14 is held back while device types are settling.
    void setItemPair(int item, uint8_t first, uint8_t second);
    // Item 13: a byte and a distance in metres.
    void setItem13(uint8_t value, float metres);
    // With two devices or more: both targets set pick 7, else the active source.
    int chooseDistanceSource();
    void setFocusModeItems(int axis, bool on);
    bool testPartItem(int part, int bit);
    static bool takeBit(uint32_t& word, uint32_t& sent, int bit, uint8_t& code);
    static void dumpBytes(const char* label, std::span<const uint8_t> bytes, bool newline);

    // ---- Filter device ---------------------------------------------------------------------

    void setFilterSync(bool on);
    void setFilterSafeArea(bool on);
    // A step of the filter by the control element's type, or 0 when it stands.
    void setFilterSyncStep(int type, bool positive, bool moving);
    void updateFilterDisplay();
    void startFilterTimer(int axis);
    void refreshFilterRange();
    bool filterTimedOut() const { return m_filterTimedOut; }
    uint8_t filterModeByte() const { return m_filterModeByte; }

    // ---- Slider source, focus and end slate ------------------------------------------------

    // While the slider drives the ZVJ: the active source is selected again once the focus
    // motor is ours, calibrated and measured again.
    void checkSliderSource(bool lensDataFlag);
    int sliderSourceState(bool lensDataFlag) const;
    bool hasFocusPosition();
    bool isFocusIdle();
    // A marker distance as a focus position, -1 for none.
    float markerValue(float metres);
    void startEndSlate();
    void checkEndSlate(bool active);

    // Time as the filter and end-slate timers read it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock);

    // The lens-control protocol's focus demand: 0.5 + x * 65535, as a signed 16-bit number;
    // stretched to the premarked ring's far end when asked (by the blocks access works on).
    static int16_t focusDemandCode(const SharedMemProtocolAccess& access, bool stretch, float x);
    static int extraByteCount(unsigned flags);
    static int targetTypeOf(int deviceType);
    static Premarked splitInches(float inches);

    uint32_t partPending(int part) const { return validPart(part) ? m_parts[size_t(part)].pending : 0; }
    uint32_t partState(int part) const { return validPart(part) ? m_parts[size_t(part)].state : 0; }
    uint32_t deviceSetPending() const { return m_deviceSet.pending; }
    uint32_t deviceSetState() const { return m_deviceSet.state; }
    float planeOffset() const { return m_planeOffset; }
    float marker(int i) const { return i >= 0 && i < 8 ? m_markers[i] : 0.0f; }
    float deviceDistance(int d) const { return d >= 0 && d < 7 ? m_deviceDistances[d] : 0.0f; }
    int typeLock() const { return m_typeLock; }
    bool calibrationMode() const { return m_calibrationMode; }
    bool boundaryReached() const { return m_boundary; }
    uint8_t premarkedUnit() const { return m_premarkedUnit; }

private:
    struct Part {
        uint32_t state { 0 };
        uint32_t pending { 0 };
        uint32_t sent { 0 };
        uint8_t taken { 0 };
        uint8_t torque { 0 };
        uint8_t side { 0 };
        int mode { 3 };
        int value { 0 };
        int gearTeeth { 0 };
    };
    struct DeviceSet {
        uint32_t state { 0 };
        uint32_t pending { 0 };
        uint32_t sent { 0 };
        uint8_t fieldOfView { 0 };
        uint8_t item3 { 0 };
        uint8_t item5 { 0 };
        uint8_t item8 { 0 };
        uint8_t source { 0 };
        uint16_t distances[5] {}; // items 1, 2, 9, 10, 11
        uint16_t planeOffset { 0 };
        uint8_t item12[2] {};
        uint8_t item13 { 0 };
        uint16_t item13Distance { 0 };
        uint8_t item14[2] {};
    };

    static bool validPart(int part) { return part >= 0 && part < partCount; }
    void announce(int part, int bit, bool set);
    void announceDevice(int bit, bool set);
    void arm(int part, uint32_t bit);
    void armDevice(uint32_t bit);
    void takeCalibrationState(int axis, int nibble, bool owned);
    void takeOwnership(int axis, int part, int ownerCode, int ownOwnerCode, uint8_t ownership);
    void takeFilterSync(uint8_t mode, int16_t sync);
    std::pair<int, int> readLimitPair(std::span<const uint8_t> bytes) const;
    void storeActiveDistance(gen::CtmStates state, float metres);

    std::array<Part, partCount> m_parts {};
    DeviceSet m_deviceSet;
    uint16_t m_premarkedValue { 0 };
    uint8_t m_premarkedUnit { 0 };
    int16_t m_filterSyncStep { 0 };
    uint8_t m_filterModeByte { 0 };
    uint16_t m_filterSync { 0 };
    bool m_syncBit { false };
    bool m_safeAreaBit { false };
    Clock m_clock { [] { return std::chrono::steady_clock::now(); } };
    std::chrono::steady_clock::time_point m_filterTimer { m_clock() };
    bool m_filterTimedOut { false };
    int m_sliderSourceCheck { 0 };
    bool m_endSlateRunning { false };
    bool m_endSlateWasActive { false };
    std::chrono::steady_clock::time_point m_endSlateStart {};

    int8_t m_sourceStatus { 0 };
    float m_deviceDistances[7] {};
    float m_markers[8] {};
    float m_planeOffset { -1.0f };
    bool m_focusTaken { false };
    bool m_resetPending { true };
    bool m_calibrationMode { false };
    bool m_boundary { false };
    bool m_sliderOnZvj { false };
    bool m_stealthChangeSeen { false };
    int m_typeLock { 0 };
    uint8_t m_reversalLatch { 0 };
    gen::LensType m_lensType { gen::LensType::Invalid };
    // The lens type as it came, named by the enumeration or not; none yet after a start.
    uint32_t m_receivedLensType { UINT32_MAX };
    // A camera or a line that sends the same wrong message again and again: one line, then one
    // a minute, per message kind.
    RepeatedFailure::Clock m_failureClock { [this] { return m_clock(); } };
    RepeatedFailure m_motorStatusRefusals { m_failureClock };
    RepeatedFailure m_distanceRefusals { m_failureClock };
    RepeatedFailure m_deviceStatusRefusals { m_failureClock };
    RepeatedFailure m_sourceStatusRefusals { m_failureClock };
    RepeatedFailure m_markerRefusals { m_failureClock };
    RepeatedFailure m_deviceTypeRefusals { m_failureClock };
    RepeatedFailure m_unknownDeviceTypes { m_failureClock };
    RepeatedFailure m_unknownLensTypes { m_failureClock };
    RepeatedFailure m_unknownFilterModes { m_failureClock };
    SharedMemProtocolAccess::DistanceFilters m_filters;

private:
    std::vector<uint8_t> m_lensTableBuffer;
    std::vector<uint8_t> m_listBuffer;
    uint16_t m_lensTableCrc { 0 };

    std::vector<uint32_t> m_speedList;
    std::vector<uint32_t> m_shutterList;
    std::vector<uint32_t> m_exposureIndexList;
    std::vector<uint32_t> m_exposureTimeList;
    std::vector<uint32_t> m_ndFilterList;
    std::vector<SharedMemProtocolAccess::WhiteBalanceEntry> m_whiteBalanceList;
    std::vector<SharedMemProtocolAccess::UserSetupEntry> m_userSetupList;
    std::vector<std::string> m_userButtons;
    std::vector<std::string> m_userSetupDescs;
    std::vector<std::string> m_liveCamInfo;
    std::vector<std::string> m_monOut;
    std::vector<SharedMemProtocolAccess::ExposureIndexEntry> m_extendedExposureIndexList;
    uint8_t m_listKind { 0 };
    uint8_t m_extendedFlags[64] {};

    int m_tintDivisor { 1 };
    int m_clipStopCountdown { 0 };
    int m_textLineReadPosition { 0 };

    SharedMemProtocolAccess m_access;
    ManualCalibration m_manualCalibration;
};
