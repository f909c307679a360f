#pragma once

// The one layer through which the CAN manager's protocols store what a camera or a motor
// controller reports in shared variables: each operation converts the value, stores it, logs
// the change and posts the variable's event, only when the stored bytes change unless said
// otherwise. The same operation serves every protocol, so a value reaches shared memory in the
// same form over every link.
//
// The camera operations keep no state (but for the count of camera states behind the beep) and
// are static. The motor operations take a gen::Axis
// number (1 Focus .. 6 Filter, the Cinefade motor); an axis an operation does not serve does
// nothing, or logs a "Missing implementation" line, and getters then give 0, false or null.
// Each protocol object holds one instance for the per-axis state a few motor operations keep.
//
// The blocks come from setSharedBlocks; writers need the program's broker connection.

#include "MovingAverage.h"
#include "SharedBlocks.h"

#include "gen/Enums.h"
#include "gen/Records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace gen {
struct MemDistanceMeasure;
struct MemDebug;
struct MemStatic;
} // namespace gen

class SharedMemProtocolAccess {
public:
    // The blocks the operations work on. The lens calculations that the conversions use work
    // on the same ones, so they are handed over to them too (Calculations::setSharedBlocks).
    struct Blocks {
        Calculations::SharedBlocks calculations;
        gen::MemDistanceMeasure* distanceMeasure { nullptr };
        gen::MemDebug* debug { nullptr };
        gen::MemStatic* statics { nullptr };
    };
    static void setSharedBlocks(const Blocks& blocks);

    SharedMemProtocolAccess() = default;

    // ---- Camera state and type -------------------------------------------------------------

    // Turns CamBeepEnabled on with the third report in a row that is not Unknown, and off again
    // with the next Unknown.
    static void setCamState(gen::CameraState state);
    // The protocols' camera code to CamType; codes without a camera of ours give UnknownTPC.
    static void setCameraType(int code);
    // One letter of CamIndex; positions above 2 are ignored.
    static void setCamIndexChar(int code, int position);
    static void setLensFileTransferSupport(bool supported);
    static void setSupplyUnit(int index, gen::SupplyUnit unit);
    // The packed word: bits 0..9 the value (tenths of a volt while bits 10..12, the unit, are
    // clear), bits 13..14 the warning.
    static void setSupply(int index, unsigned word);
    // The first 15 texts into the labels of CamUserButtons; posts even when nothing changed.
    static void setUserButtonLabels(std::span<const std::string> labels);

    static bool hasLensData();
    static bool isQmtSlave();
    static bool isCameraInitialised();
    static bool isNativeCameraAvailable();
    static bool isSonyCamera();
    static bool isUrsaCamera();
    static bool isCameraInPlayback();
    static bool cameraTypeReportsState();
    static bool isCameraTypeGroupB();

    // A text field of MemCamera that a protocol fills itself. Not NUL-terminated when full.
    struct TextField {
        char* text { nullptr };
        size_t capacity { 0 };
    };
    // The UbStatus text of user button 1..15 (CamUserButtons entries 0..14); any other number
    // gives a null field.
    static TextField userButtonStatusText(int button);
    // Capacity of the texts of the camera's list entries.
    static constexpr size_t listEntryTextCapacity = 30;

    // ---- Units, data source and remote control ---------------------------------------------

    static void setGlobalUnit(gen::DisplayUnit unit);
    static void setDataSource(gen::DataSources source);
    // True only for a native camera (CamType up to 6) whose data is available.
    static void setMotorcontrollerRemoteControl(bool remote);
    static void updateGlobalUnitEnabled();

    // ---- Camera settings reported by the camera --------------------------------------------
    // Each sets the actual value and selects the matching entry of the camera's list. The
    // result is indexSelected when an entry was selected, else 0 (also for a repeated value).

    static constexpr int indexSelected = 3;

    static int setSpeedFromCamera(float framesPerSecond);
    static int setShutterFromCamera(float shutter);
    // 0 shows as "-"; 25.5 means "not available" and selects no entry.
    static int setNdFilterFromCamera(float value);
    static int setExposureTimeFromCamera(int value);
    static int setExposureIndexFromCamera(int value);
    static int setWhiteBalanceFromCamera(int kelvin);
    static int setWhiteBalanceTintFromCamera(float tint);
    // 0 is ignored.
    static void setTStopPrecision(int precision);
    // The camera's own choice in its exposure-index list. An index outside the list's current
    // size is refused (logged at Warn, result 0) and changes nothing.
    static int setExposureIndexIndexFromCamera(int index);

    // Index lookups in the camera's lists; each sets the list's Set variable on a match.
    static int findSpeedIndex(float framesPerSecond);
    static int findShutterIndex(float shutter);
    static int findExposureTimeIndex(int value);
    // text: the 30-byte zero-padded entry text to match whole.
    static int findNdFilterIndex(const char (&text)[listEntryTextCapacity]);
    static int findExposureIndexIndex(int value);
    // Entries 0 and 1 are never matched, nor any entry of a list of three or fewer.
    static int findWhiteBalanceIndex(int kelvin, int tint);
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
    static void setCameraList(int kind, std::span<const int> values);
    static void setListSize(int size, int kind);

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
    static void setExtendedExposureIndexList(std::span<const ExposureIndexEntry> entries);
    static void setUserSetupList(std::span<const UserSetupEntry> entries);
    static void setWhiteBalanceList(std::span<const WhiteBalanceEntry> entries);
    static void setFirstWhiteBalanceEntry(int kelvin, float tint);
    static void setUserSetupDescList(std::span<const std::string> texts);
    static void setLiveCamInfoList(std::span<const std::string> texts);
    static void setMonOutList(std::span<const std::string> texts);

    // ---- Focus distance, T-stop and focal length from the camera ---------------------------

    // unitFlag not 0: the distance is in metres; 0: in the camera's unit (CamUnit). Negative
    // distances are the camera's codes and are stored as they are.
    static void setFocusDistanceFromCamera(int unitFlag, float distance);
    static void setFocusDistanceFeetInch(float inches);
    // Iris value in thousandths of a stop.
    static void setTStopFromCamera(int thousandths);
    static void setFocalLengthFromCamera(float millimetres);
    // Marks the distance beyond the far end of the lens (-2) and says so; feet selects the
    // imperial reading of distance.
    static bool isBeyondFarLimit(const gen::LensTable& table, bool feet, int motorPosition, float distance);

    // ---- Resets ----------------------------------------------------------------------------

    static void resetCameraSelections();
    static void resetCameraActuals();
    static void clearCameraLists();
    static void clearClipLists();
    static void resetCameraData();
    static void resetLensValues();
    // Returns every camera variable to its empty state, once per loss.
    static void onCameraLost();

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
    static void copyClipLine(int list, const ClipLine& line);
    static void setClipListInfo(int list, int size, std::string_view mediumName);
    static void setClipActFromCamera(int clip);
    static void updateClipFlags(int list, int index);
    static bool isClipSetCurrent();

    // ---- Lens data -------------------------------------------------------------------------

    // Bits of the lens tables in the flags of setLensTablesActive and takeActiveLensTables.
    enum LensTableBit : int {
        FocusMeterTable = 0x01,
        FocusImperialTable = 0x02,
        IrisTable = 0x04,
        ZoomTable = 0x08,
        DescriptionTable = 0x10,
    };
    static void setLensTablesActive(int flags);
    // Takes the active tables out of service once (until done is cleared) and says which.
    static void takeActiveLensTables(int& flags, bool& done);
    static void clearLoadLensFile();
    static void clearLensData();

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
    static bool setLensTableRaw(std::span<const uint8_t> data, int kind, uint32_t eventId, const char* message);
    // The focus table of the unit shown, or the other one when that is not active; says
    // whether what was copied is active.
    static bool copyFocusTable(gen::LensTable& destination);
    static void copyLoadLensFile(uint8_t (&destination)[4096]);
    static TextField lensDescriptionText();
    // UbStatus of user button 1..15, else empty.
    static std::string userButtonStatus(int button);
    static std::string frontFilterName();
    static std::string rearFilterName();

    // ---- Motor positions and limits from a camera-side motor controller ---------------------

    // Three big-endian words (focus, iris, zoom; bit 15 valid) and an optional flag byte. A
    // message shorter than the three words is refused.
    static void setLensPositionsFromCamera(bool fourteenBit, std::span<const uint8_t> bytes, int sourceKind);
    static void setFocusRaw(bool valid, int encoderValue);
    static void setIrisRaw(bool valid, int encoderValue);
    static void setZoomRaw(bool valid, int encoderValue);
    static void setAuxRaw(bool valid, int position);
    // Metres; iris values; focal lengths in millimetres. Nothing without an active table.
    static void setFocusFromValue(float distance);
    static void setIrisFromValue(float value);
    static void setZoomFromValue(float value);
    static void setFocusEngLimits(float lower, float upper);
    static void setIrisEngLimits(float lower, float upper);
    // Millimetres; stored in thousandths.
    static void setZoomEngLimits(float lower, float upper);
    static void setRealLimits(gen::Motor& record, uint32_t eventId, float lower, float upper);
    static void setExternalZoomSteering(bool steering);
    static void setExternalZoomValue(float value);
    static void clearStartCalibRequests();
    static void resetOverrideForGui();

    struct PreMarkedRing {
        float metres;
        int feet;
        float inches;
    };
    static PreMarkedRing getPreMarkedRing();
    // Positions of a source kind are refused for a motor that is reached the same way.
    static bool acceptsPositionFrom(gen::MotorConnection connection, int sourceKind);
    static float normalizeInRange(int lower, int upper, int value);

    // A protocol's own record of the radio clients it serves.
    struct RadioClients {
        uint8_t mask { 0 };
    };
    static void setRadioClientMask(RadioClients& record, uint8_t mask);
    static bool mayDriveMotors(const RadioClients& record);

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
    static void setFocusBugFieldOfView(int value);
    static void setFocusBugLimitActive(bool active);
    static void setFocusBugLockoutActive(bool active);
    static void setFocusBugSyncMode(bool on);
    static void setFocusBugCrossoverMode(bool on);
    static void setFocusBugDualMode(bool on);
    // 0..127 onto 10..90.
    static void setFocusBugSensitivity(int raw);
    static void setFocusBugPlaneOffset(float offset);
    static bool setFocusBugMarker(int marker, float value);
    static void setFocusBugDistance(int which, gen::CtmStates state, int feet, float metres, float inches);
    static void setCtmDistance(DistanceFilters& filters, gen::CtmStates state, int feet, float metres, float inches);
    static float setZvjDistance(DistanceFilters& filters, int which, float distance);
    static void setZvjType(int which, gen::ZvjTypes type);
    static gen::ZvjTypes getZvjType(bool second);
    static bool isZvjSourceTwo();
    static void resetDistanceDevices();

    // ---- Radio link ------------------------------------------------------------------------

    static void setRssiScanResult(int slot, float level);
    // Sixteen little-endian levels from byte 2; a shorter buffer is refused.
    static void processRssiScan(std::span<const uint8_t> buffer);
    // The level 0..4 of the mean of the last length samples, sample included.
    static int rssiLevel(int sample, std::deque<int>& window, size_t length);
    static void setRadioMotConMacAddress(uint32_t number);

    // ---- Motor records: setters of record fields -------------------------------------------

    static void setCalActive(int axis, bool active);
    static void setCalRequest(int axis, bool request);
    // Forced to false while Focus, Iris, Zoom or AUX calibrates.
    static void setCalSkippable(int axis, bool skippable);
    static void setOffsetActive(int axis, bool active);
    static void setSoftBndActive(int axis, bool active);
    static void setManualCalib(int axis, bool possible);
    static void setMotorOnBnd(int axis, bool onBoundary);
    static void setUpperLimit(int axis, int value);
    static void setLowerLimit(int axis, int value);
    // Also stores the limit as a fraction of the calibrated range (2, or -1 for the lower
    // limit, while the range is empty), without an event of its own.
    static void setUpperSoftLimit(int axis, int value);
    static void setLowerSoftLimit(int axis, int value);
    static void setSoftBndRequest(int axis, int count);
    static void decrementSoftBndRequest(int axis);
    static void setState(int axis, gen::MotorStatus status);
    static void setConnectionState(int axis, gen::MotorConnection connection);
    // The record and the axis's side setting (ZVJ has none).
    static void setSide(int axis, gen::MotorSide side);
    // Bit 7: detected by the motor; bits 0..6: teeth. The record and the axis's settings.
    static void setGearTeeth(int axis, uint8_t gear);

    // ---- Motor records: setters of neighbouring variables ----------------------------------

    static void setCalStart(int axis, bool start);
    static void resetSkipCalibSet(int axis);
    // Levels outside 1..4 are stored as 2.
    static void setTorque(int axis, int level);
    // Bit 0 Override, else bit 1 Catch, else Normal.
    static void setOverrideForGui(int axis, int flags);
    // Fractions 0..1 from a protocol; simulated in the records while a lens is programmed.
    static void setFocusPosition(float fraction);
    static void setIrisPosition(float fraction);
    static void setZoomPosition(float fraction);
    static void setAuxPosition(float fraction);
    static void setCinefadePosition(int hundredths, int valid);

    // ---- Motor records: getters ------------------------------------------------------------

    static bool getCalActive(int axis);
    static bool getCalRequest(int axis);
    static int getUpperLimit(int axis);
    static int getLowerLimit(int axis);
    static int getUpperSoftLimit(int axis);
    static int getLowerSoftLimit(int axis);
    static bool getSoftBndActive(int axis);
    static gen::MotorStatus getState(int axis);
    static gen::MotorConnection getConnectionState(int axis);
    static bool isConnectedToCable(int axis);
    static bool isConnectedToModem(int axis);
    static int getGearTeethAct(int axis);
    static bool getGearTeethAutoSet(int axis);
    static int getGearTeethSet(int axis);
    static uint8_t getMotorRequestSoftBnd(int axis);
    static bool getMotorIsOnBoundary(int axis);
    static uint8_t getTorque(int axis);
    static bool getSetMotorLimit(int axis);
    static gen::MotorPriorityForGui getOverrideForGui(int axis);
    static float getActPosNorm(int axis);
    static gen::Motor* getMotorRecord(int axis);
    // The lens table of Focus (by the display unit), Iris or Zoom.
    static const gen::LensTable* getLensTable(int axis);
    static bool isAxisAssigned(int axis);
    static bool isForcePadAxis(int axis);
    static bool isNotForcePadAxis(int axis);
    // The radio-side slot of Focus .. ZVJ, else -1.
    static int axisSlot(int axis);
    // ActPosition between BndLower and BndUpper, 0..1, in a range narrowed to 14 bits.
    static float normalizedPosition(const gen::Motor& record, const gen::LensTable& table);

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

    std::chrono::steady_clock::time_point m_statusTime[stateAxes] {};
    uint8_t m_calStartHoldOff[stateAxes] {};
    uint8_t m_limitRequestPending[stateAxes] {};
};
