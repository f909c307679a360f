#pragma once

// The one layer through which the CAN manager's protocols store what a camera or a motor
// controller reports in shared variables: each operation converts the value, stores it, logs
// the change and posts the variable's event, only when the stored bytes change unless said
// otherwise. The same operation serves every protocol, so a value reaches shared memory in the
// same form over every link.
//
// Each protocol object holds one instance, built with the program's block set: the operations
// work on those blocks (each one they touch must be among the program's), and a few motor
// operations keep per-axis state in the instance. The camera operations keep no state of
// their own (but for the count of camera states behind the beep). The motor operations take a
// gen::Axis number (1 Focus .. 6 Filter, the Cinefade motor); an axis an operation does not
// serve does nothing, or logs a "Missing implementation" line, and getters then give 0,
// false or null. The operations that need no block are static.
//
// Writers need the program's broker connection.

#include "LensState.h"
#include "MovingAverage.h"
#include "RepeatedFailure.h"

#include "gen/BlockSet.h"
#include "gen/Enums.h"
#include "gen/Records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

class SharedMemProtocolAccess {
public:
    explicit SharedMemProtocolAccess(const gen::BlockSet& blocks);

    // The blocks the operations work on.
    gen::MemCamera& camera() const { return m_blocks->get<gen::MemCamera>(); }
    gen::MemDynamic& dynamic() const { return m_blocks->get<gen::MemDynamic>(); }
    gen::MemPersistent& persistent() const { return m_blocks->get<gen::MemPersistent>(); }
    gen::MemMotors& motors() const { return m_blocks->get<gen::MemMotors>(); }
    gen::MemLens& lens() const { return m_blocks->get<gen::MemLens>(); }
    gen::MemLensProgramming& lensProgramming() const { return m_blocks->get<gen::MemLensProgramming>(); }
    gen::MemDiopter& diopter() const { return m_blocks->get<gen::MemDiopter>(); }
    gen::MemExternalDevices& externalDevices() const { return m_blocks->get<gen::MemExternalDevices>(); }
    gen::MemGuiLocal& guiLocal() const { return m_blocks->get<gen::MemGuiLocal>(); }
    gen::MemDistanceMeasure& distanceMeasure() const { return m_blocks->get<gen::MemDistanceMeasure>(); }
    gen::MemDebug& debug() const { return m_blocks->get<gen::MemDebug>(); }
    gen::MemStatic& statics() const { return m_blocks->get<gen::MemStatic>(); }
    // The lens calculations over the same blocks, which the conversions use.
    Calculations::LensState& calculations() { return m_calculations; }

    // The focus scale in feet: by the display unit, or by the camera's unit while the display
    // follows it.
    bool showsFeetFocusScale() const;

    // ---- Camera state and type -------------------------------------------------------------

    // Turns CamBeepEnabled on with the third report in a row that is not Unknown, and off again
    // with the next Unknown.
    void setCamState(gen::CameraState state);
    // The protocols' camera code to CamType; codes without a camera of ours give UnknownTPC.
    void setCameraType(int code);
    // One letter of CamIndex; positions above 2 are ignored.
    void setCamIndexChar(int code, int position);
    void setLensFileTransferSupport(bool supported);
    void setSupplyUnit(int index, gen::SupplyUnit unit);
    // The packed word: bits 0..9 the value (tenths of a volt while bits 10..12, the unit, are
    // clear), bits 13..14 the warning.
    void setSupply(int index, unsigned word);
    // The first 15 texts into the labels of CamUserButtons; posts even when nothing changed.
    void setUserButtonLabels(std::span<const std::string> labels);

    bool hasLensData();
    bool isQmtSlave();
    bool isCameraInitialised();
    bool isNativeCameraAvailable();
    bool isSonyCamera();
    bool isUrsaCamera();
    bool isCameraInPlayback();
    bool cameraTypeReportsState();
    bool isCameraTypeGroupB();

    // A text field of MemCamera that a protocol fills itself. Not NUL-terminated when full.
    struct TextField {
        char* text { nullptr };
        size_t capacity { 0 };
    };
    // The UbStatus text of user button 1..15 (CamUserButtons entries 0..14); any other number
    // gives a null field.
    TextField userButtonStatusText(int button);
    // Capacity of the texts of the camera's list entries.
    static constexpr size_t listEntryTextCapacity = 30;

    // ---- Units, data source and remote control ---------------------------------------------

    void setGlobalUnit(gen::DisplayUnit unit);
    void setDataSource(gen::DataSources source);
    // True only for a native camera (CamType up to 6) whose data is available.
    void setMotorcontrollerRemoteControl(bool remote);
    void updateGlobalUnitEnabled();

    // ---- Camera settings reported by the camera --------------------------------------------
    // Each sets the actual value and selects the matching entry of the camera's list. The
    // result is indexSelected when an entry was selected, else 0 (also for a repeated value).

    static constexpr int indexSelected = 3;

    int setSpeedFromCamera(float framesPerSecond);
    int setShutterFromCamera(float shutter);
    // 0 shows as "-"; 25.5 means "not available" and selects no entry.
    int setNdFilterFromCamera(float value);
    int setExposureTimeFromCamera(int value);
    int setExposureIndexFromCamera(int value);
    int setWhiteBalanceFromCamera(int kelvin);
    int setWhiteBalanceTintFromCamera(float tint);
    // 0 is ignored.
    void setTStopPrecision(int precision);
    // The camera's own choice in its exposure-index list. An index outside the list's current
    // size is refused (logged at Warn, result 0) and changes nothing.
    int setExposureIndexIndexFromCamera(int index);

    // Index lookups in the camera's lists; each sets the list's Set variable on a match.
    int findSpeedIndex(float framesPerSecond);
    int findShutterIndex(float shutter);
    int findExposureTimeIndex(int value);
    // text: the 30-byte zero-padded entry text to match whole.
    int findNdFilterIndex(const char (&text)[listEntryTextCapacity]);
    int findExposureIndexIndex(int value);
    // Entries 0 and 1 are never matched, nor any entry of a list of three or fewer.
    int findWhiteBalanceIndex(int kelvin, int tint);
    // The first entry from start whose text begins with the number value; count when none
    // does or when count is at most minimumCount, start when count is at most start.
    static int findListIndexByValue(std::span<const gen::CamExposureIndexListStruct> list, int count, int value,
                                    int minimumCount, int start);

    // ---- Camera lists ----------------------------------------------------------------------

    enum ListKind : int {
        SpeedList = 0,
        ShutterList = 1,
        ExposureIndexList = 2,
        NdFilterList = 3,
        ExposureTimeList = 4,
    };

    // Speeds in thousandths of a frame per second, shutters and ND values in tenths; lists are
    // cut at their capacity (120 speeds, 30 entries else).
    void setCameraList(int kind, std::span<const int> values);
    void setListSize(int size, int kind);

    struct ExposureIndexEntry {
        int value;
        std::string label;
    };
    struct UserSetupEntry {
        int number;
        std::string label;
    };
    struct WhiteBalanceEntry {
        int kelvin;
        float tint;
        std::string label;
    };
    void setExtendedExposureIndexList(std::span<const ExposureIndexEntry> entries);
    void setUserSetupList(std::span<const UserSetupEntry> entries);
    void setWhiteBalanceList(std::span<const WhiteBalanceEntry> entries);
    void setFirstWhiteBalanceEntry(int kelvin, float tint);
    void setUserSetupDescList(std::span<const std::string> texts);
    void setLiveCamInfoList(std::span<const std::string> texts);
    void setMonOutList(std::span<const std::string> texts);

    // ---- Focus distance, T-stop and focal length from the camera ---------------------------

    // unitFlag not 0: the distance is in metres; 0: in the camera's unit (CamUnit). Negative
    // distances are the camera's codes and are stored as they are.
    void setFocusDistanceFromCamera(int unitFlag, float distance);
    void setFocusDistanceFeetInch(float inches);
    // Iris value in thousandths of a stop.
    void setTStopFromCamera(int thousandths);
    void setFocalLengthFromCamera(float millimetres);
    // Marks the distance beyond the far end of the lens (-2) and says so; feet selects the
    // imperial reading of distance.
    bool isBeyondFarLimit(const gen::LensTable& table, bool feet, int motorPosition, float distance);

    // ---- Resets ----------------------------------------------------------------------------

    void resetCameraSelections();
    void resetCameraActuals();
    void clearCameraLists();
    void clearClipLists();
    void resetCameraData();
    void resetLensValues();
    // Returns every camera variable to its empty state, once per loss.
    void onCameraLost();

    // ---- Clip lists -------------------------------------------------------------------------

    static constexpr int clipListRows = 500;

    // One line of a clip list as a protocol hands it over.
    struct ClipLine {
        int row { 0 };
        bool playable { false };
        float framesPerSecond { 0.0f };
        std::string name;
        std::string timeCode;
        std::string length;
        std::string codec;
    };
    // Into list 0 or 1; a row beyond the list is refused. The list's events go out either way.
    void copyClipLine(int list, const ClipLine& line);
    void setClipListInfo(int list, int size, std::string_view mediumName);
    void setClipActFromCamera(int clip);
    void updateClipFlags(int list, int index);
    bool isClipSetCurrent();

    // ---- Lens data -------------------------------------------------------------------------

    // Bits of the lens tables in the flags of setLensTablesActive and takeActiveLensTables.
    enum LensTableBit : int {
        FocusMeterTable = 0x01,
        FocusImperialTable = 0x02,
        IrisTable = 0x04,
        ZoomTable = 0x08,
        DescriptionTable = 0x10,
    };
    // Puts taken tables back in service: those of the flags that still hold data, and none
    // once a table is in service again (the lens changed while they were taken).
    void setLensTablesActive(int flags);
    // Takes the active tables out of service once (until done is cleared) and says which.
    void takeActiveLensTables(int& flags, bool& done);
    // Puts back what such a take took out of service, once: the camera that took them went.
    // When the lens changed while they were taken, nothing goes back and done stays set: the
    // lens now in service is not taken again by a camera that drops and returns.
    void returnLensTables(int& flags, bool& done);
    void clearLoadLensFile();
    void clearLensData();

    // The raw tables by the type code the peers give them.
    enum RawTableKind : int {
        FocusMeterRaw = 1,
        FocusImperialRaw = 2,
        IrisRaw = 3,
        ZoomRaw = 5,
        DescriptionRaw = 9,
    };
    // The bytes into the kind's raw buffer; false, changing nothing, for another kind or for
    // data that does not leave room in the buffer.
    bool setLensTableRaw(std::span<const uint8_t> data, int kind, uint32_t eventId, const char* message);
    // The focus table of the unit shown, or the other one when that is not active; says
    // whether what was copied is active.
    bool copyFocusTable(gen::LensTable& destination);
    void copyLoadLensFile(uint8_t (&destination)[4096]);
    TextField lensDescriptionText();
    // UbStatus of user button 1..15, else empty.
    std::string userButtonStatus(int button);
    std::string frontFilterName();
    std::string rearFilterName();

    // ---- Motor positions and limits from a camera-side motor controller ---------------------

    // Three big-endian words (focus, iris, zoom; bit 15 valid) and an optional flag byte. A
    // message shorter than the three words is refused.
    void setLensPositionsFromCamera(bool fourteenBit, std::span<const uint8_t> bytes, int sourceKind);
    void setFocusRaw(bool valid, int encoderValue);
    void setIrisRaw(bool valid, int encoderValue);
    void setZoomRaw(bool valid, int encoderValue);
    void setAuxRaw(bool valid, int position);
    // Metres; iris values; focal lengths in millimetres. Nothing without an active table.
    void setFocusFromValue(float distance);
    void setIrisFromValue(float value);
    void setZoomFromValue(float value);
    void setFocusEngLimits(float lower, float upper);
    void setIrisEngLimits(float lower, float upper);
    // Millimetres; stored in thousandths.
    void setZoomEngLimits(float lower, float upper);
    void setRealLimits(gen::Motor& record, uint32_t eventId, float lower, float upper);
    void setExternalZoomSteering(bool steering);
    void setExternalZoomValue(float value);
    void clearStartCalibRequests();
    void resetOverrideForGui();

    struct PreMarkedRing {
        float metres;
        int feet;
        float inches;
    };
    PreMarkedRing getPreMarkedRing();
    // Positions of a source kind are refused for a motor that is reached the same way.
    static bool acceptsPositionFrom(gen::MotorConnection connection, int sourceKind);
    static float normalizeInRange(int lower, int upper, int value);

    // A protocol's own record of the radio clients it serves.
    struct RadioClients {
        uint8_t mask { 0 };
    };
    static void setRadioClientMask(RadioClients& record, uint8_t mask);
    bool mayDriveMotors(const RadioClients& record);

    // A protocol's own record of two limit pairs.
    struct LimitPairs {
        float first[2] {};
        float second[2] {};
    };
    static void storeLimitPair(LimitPairs& record, int kind, float lower, float upper);

    // ---- Distance devices ------------------------------------------------------------------

    // The smoothing of the distance sources; one per protocol object.
    struct DistanceFilters {
        MovingAverage first { 32 };
        MovingAverage second { 32 };
    };
    void setFocusBugFieldOfView(int value);
    void setFocusBugLimitActive(bool active);
    void setFocusBugLockoutActive(bool active);
    void setFocusBugSyncMode(bool on);
    void setFocusBugCrossoverMode(bool on);
    void setFocusBugDualMode(bool on);
    // 0..127 onto 10..90.
    void setFocusBugSensitivity(int raw);
    void setFocusBugPlaneOffset(float offset);
    bool setFocusBugMarker(int marker, float value);
    void setFocusBugDistance(int which, gen::CtmStates state, int feet, float metres, float inches);
    void setCtmDistance(DistanceFilters& filters, gen::CtmStates state, int feet, float metres, float inches);
    float setZvjDistance(DistanceFilters& filters, int which, float distance);
    void setZvjType(int which, gen::ZvjTypes type);
    gen::ZvjTypes getZvjType(bool second);
    bool isZvjSourceTwo();
    void resetDistanceDevices();

    // ---- Radio link ------------------------------------------------------------------------

    void setRssiScanResult(int slot, float level);
    // Sixteen little-endian levels from byte 2; a shorter buffer is refused.
    void processRssiScan(std::span<const uint8_t> buffer);
    // The level 0..4 of the mean of the last length samples, sample included.
    static int rssiLevel(int sample, std::deque<int>& window, size_t length);
    void setRadioMotConMacAddress(uint32_t number);

    // ---- Motor records: setters of record fields -------------------------------------------

    void setCalActive(int axis, bool active);
    void setCalRequest(int axis, bool request);
    // Forced to false while Focus, Iris, Zoom or AUX calibrates.
    void setCalSkippable(int axis, bool skippable);
    void setOffsetActive(int axis, bool active);
    void setSoftBndActive(int axis, bool active);
    void setManualCalib(int axis, bool possible);
    void setMotorOnBnd(int axis, bool onBoundary);
    void setUpperLimit(int axis, int value);
    void setLowerLimit(int axis, int value);
    // Also stores the limit as a fraction of the calibrated range (2, or -1 for the lower
    // limit, while the range is empty), without an event of its own.
    void setUpperSoftLimit(int axis, int value);
    void setLowerSoftLimit(int axis, int value);
    void setSoftBndRequest(int axis, int count);
    void decrementSoftBndRequest(int axis);
    void setState(int axis, gen::MotorStatus status);
    void setConnectionState(int axis, gen::MotorConnection connection);
    // The record and the axis's side setting (ZVJ has none).
    void setSide(int axis, gen::MotorSide side);
    // Bit 7: detected by the motor; bits 0..6: teeth. The record and the axis's settings.
    void setGearTeeth(int axis, uint8_t gear);

    // ---- Motor records: setters of neighbouring variables ----------------------------------

    void setCalStart(int axis, bool start);
    void resetSkipCalibSet(int axis);
    // Levels outside 1..4 are stored as 2.
    void setTorque(int axis, int level);
    // The torque a motor kept where it did not take the one asked of it: shown, and the setting
    // back at it, so that the two agree.
    void keepMotorTorque(int axis, int level);
    // Bit 0 Override, else bit 1 Catch, else Normal.
    void setOverrideForGui(int axis, int flags);
    // Fractions 0..1 from a protocol; simulated in the records while a lens is programmed.
    void setFocusPosition(float fraction);
    void setIrisPosition(float fraction);
    void setZoomPosition(float fraction);
    void setAuxPosition(float fraction);
    void setCinefadePosition(int hundredths, int valid);

    // ---- Motor records: getters ------------------------------------------------------------

    bool getCalActive(int axis);
    bool getCalRequest(int axis);
    int getUpperLimit(int axis);
    int getLowerLimit(int axis);
    int getUpperSoftLimit(int axis);
    int getLowerSoftLimit(int axis);
    bool getSoftBndActive(int axis);
    gen::MotorStatus getState(int axis);
    gen::MotorConnection getConnectionState(int axis);
    bool isConnectedToCable(int axis);
    bool isConnectedToModem(int axis);
    int getGearTeethAct(int axis);
    bool getGearTeethAutoSet(int axis);
    int getGearTeethSet(int axis);
    uint8_t getMotorRequestSoftBnd(int axis);
    bool getMotorIsOnBoundary(int axis);
    uint8_t getTorque(int axis);
    bool getSetMotorLimit(int axis);
    gen::MotorPriorityForGui getOverrideForGui(int axis);
    float getActPosNorm(int axis);
    gen::Motor* getMotorRecord(int axis);
    // The lens table of Focus (by the display unit), Iris or Zoom.
    const gen::LensTable* getLensTable(int axis);
    bool isAxisAssigned(int axis);
    bool isForcePadAxis(int axis);
    bool isNotForcePadAxis(int axis);
    // The radio-side slot of Focus .. ZVJ, else -1.
    static int axisSlot(int axis);
    // ActPosition between BndLower and BndUpper, 0..1, in a range narrowed to 14 bits.
    float normalizedPosition(const gen::Motor& record, const gen::LensTable& table);

    // ---- Per-axis state of this object (axes 0..5) -----------------------------------------

    // Consumes a start request of the GUI: a request is reported, and the variable cleared,
    // at once; one that comes within the next 20 calls is reported on each call and cleared
    // when they have run out.
    bool takeCalStart(int axis);
    bool isCalStartHoldOff(int axis) const;
    void setLimitRequestPending(int axis, bool pending);
    bool isLimitRequestPending(int axis) const;
    void touchStatusTime(int axis);

private:
    static constexpr int stateAxes = 6;

    const gen::BlockSet* m_blocks;
    Calculations::LensState m_calculations;

    std::chrono::steady_clock::time_point m_statusTime[stateAxes] {};
    uint8_t m_calStartHoldOff[stateAxes] {};
    uint8_t m_limitRequestPending[stateAxes] {};

    // What a camera sends wrong again and again: one line, then one a minute, per kind.
    RepeatedFailure m_unknownCamStates;
    RepeatedFailure m_shortLensPositions;
    RepeatedFailure m_clipRowRefusals;
};
