// Motor positions and engraved-scale limits that a camera-side motor controller reports, and
// the small motor-side helpers the protocols share.

#include "AccessShared.h"
#include "MotorAxes.h"
#include "SharedMemProtocolAccess.h"

#include "Host.h"
#include "LensTable.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

using namespace protocolaccess;

namespace {

// Connection source kinds of the protocols: what a motor reached that way reports itself.
constexpr int modemSource = 1;
// These numbers are also compared with int(ConnectState) in setLensPositionsFromCamera, so they
// have to agree with the values of gen::MotorConnection.
constexpr int cableSource = 2;

// A diopter that the camera itself reports switches this off, even with an active rear diopter in
// the settings.
bool irisThroughRearDiopter(SharedMemProtocolAccess& access)
{
    const gen::MemPersistent& settings = access.persistent();
    return settings.DiopterActive && !access.camera().CamDiopterPresent
           && settings.DiopterType == gen::DiopterType::Rear;
}

// While the motor performance test runs, one line per position message: the time and the
// focus position over the focus motor's range as it stood before the message.
void dumpFocusPosition(SharedMemProtocolAccess& access, int position)
{
    // The stream is static, so it stays open from one message to the next and is shared by every
    // access object. Its open state is what remembers that a test is running: the first message
    // after the mode goes off closes it, and the next test starts the file anew.
    static std::ofstream dump;
    if (!access.debug().MotorPerformanceTestMode) {
        if (dump.is_open())
            dump.close();
        return;
    }
    if (!dump.is_open()) {
        // A failed open leaves the stream's fail bit set. As a failure only returns, each later
        // message of the test tries again from here.
        dump.clear();
        dump.open(host::path("/tmp/camera"), std::ios::out | std::ios::trunc);
        if (!dump.is_open())
            return;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const gen::Motor& focus = access.motors().FocusMotor;
    // The bounds are widened to 64 bits before subtracting, so limits far apart cannot overflow an
    // int. With bounds 1000 and 5000, position 2000 gives 1000 / 4000 = 0.25. The fraction is not
    // clamped: a position outside the bounds shows as below 0 or above 1.
    const int64_t range = int64_t(focus.BndUpper) - focus.BndLower;
    const float fraction = range == 0 ? 0.0f : float(int64_t(position) - focus.BndLower) / float(range);
    // The remainder keeps the last 1000 seconds of the clock and the division turns it into
    // microseconds, so the printed time runs from 0 to 999999999 and then starts over. Whoever
    // evaluates a longer run has to allow for that.
    dump << (nanoseconds % 1000000000000LL) / 1000 << ' ' << fraction << '\n';
    dump.flush();
}

// Callers copy the record before their first write and call this after the last one. Several
// changed fields then cost a single event, and a message that changes nothing costs none.
void postIfChanged(const gen::Motor& before, const gen::Motor& after, uint32_t eventId)
{
    if (std::memcmp(&before, &after, sizeof before) != 0)
        post(int(eventId), 0, 0);
}

// The record at an engraved value on the table; the position's place on the table.
float setPositionFromValue(gen::Motor& record, const gen::LensTable& table, uint32_t eventId, float value,
                           bool scaleThousandth)
{
    const gen::Motor before = record;
    record.ActPosValid = 1;
    record.ActPosition = Calculations::getAbsValue(table, value, scaleThousandth);
    postIfChanged(before, record, eventId);
    return Calculations::getNormalizedPosition(table, record.ActPosition);
}

// Carries one engraved value into three places: the motor record, the normalised position and the
// target. The target gets the same number as the actual position, so the two agree afterwards and
// no difference is left between them.
void setAxisFromValue(SharedMemProtocolAccess& access, gen::Motor& record, const gen::LensTable& table,
                      uint32_t recordEvent, float value, bool scaleThousandth, float& actPosNorm,
                      uint32_t actPosNormEvent, float& target, uint32_t targetEvent)
{
    const float position = setPositionFromValue(record, table, recordEvent, value, scaleThousandth);
    setAndPost(actPosNorm, event(actPosNormEvent), position);
    // Such a lens positions its scale itself.
    if (access.camera().CamLensType != gen::LensType::Cooke)
        setAndPost(target, event(targetEvent), position);
}

// The encoder value is stored even when valid is false; only the flag tells a reader whether to
// use it. The caller works out the normalised position, because its source differs by axis: a lens
// table or the motor's own bounds.
void setRawPosition(gen::Motor& record, uint32_t recordEvent, bool valid, int encoderValue, float& actPosNorm,
                    uint32_t actPosNormEvent, float position)
{
    const gen::Motor before = record;
    record.ActPosValid = flag(valid);
    record.ActPosition = encoderValue;
    postIfChanged(before, record, recordEvent);
    setAndPost(actPosNorm, event(actPosNormEvent), position);
}

} // namespace

// The message holds three words, high byte first, in the order focus, iris, zoom, and may have a
// seventh byte with offset flags. Each axis is checked on its own, so a message can move one motor
// and leave another as it was. The normalised positions are posted on the way, the motor records
// at the end.
void SharedMemProtocolAccess::setLensPositionsFromCamera(bool fourteenBit, std::span<const uint8_t> bytes,
                                                         int sourceKind)
{
    // The lambdas below read up to byte 5 without a check of their own, so a shorter message has
    // to stop here, before anything is changed.
    if (bytes.size() < 6) {
        LOG_REPEATED_ALIKE(m_shortLensPositions, Warn, "Lens positions from camera: %zu bytes, 6 needed", bytes.size());
        return;
    }
    LOG_REPEATED_SETTLED(m_shortLensPositions);
    // The top bit of each word is its valid flag and must not reach the position; the 14-bit form
    // drops the bit below it as well. Bytes C5 20 are valid and give 0x0520 = 1312 with
    // fourteenBit, otherwise 0x4520 = 17696.
    const uint16_t mask = fourteenBit ? 0x3FFF : 0x7FFF;
    const auto valid = [&](int word) { return (bytes[size_t(word) * 2] & 0x80) != 0; };
    const auto position = [&](int word) {
        return int(((unsigned(bytes[size_t(word) * 2]) << 8) | bytes[size_t(word) * 2 + 1]) & mask);
    };

    gen::MemMotors& records = motors();
    gen::MemDynamic& dyn = dynamic();
    gen::MemLens& tables = lens();
    gen::Motor& focus = records.FocusMotor;
    gen::Motor& iris = records.IrisMotor;
    gen::Motor& zoom = records.ZoomMotor;
    // The names above are references to the live records, so these copies have to be taken before
    // the first write. They are what the comparisons at the end measure against.
    const gen::Motor focusBefore = focus;
    const gen::Motor irisBefore = iris;
    const gen::Motor zoomBefore = zoom;

    // This comes before the connection is checked, so the dump also has positions that the focus
    // motor then refuses.
    dumpFocusPosition(*this, position(0));

    // The valid flag needs one of the two focus tables to be active, while the position needs
    // copyFocusTable to succeed. When it fails, the record keeps its last position and only the
    // normalised one falls to 0.
    if (acceptsPositionFrom(focus.ConnectState, sourceKind)) {
        if (tables.LensTableFocusMeter.TableActive || tables.LensTableFocusImperial.TableActive)
            focus.ActPosValid = flag(valid(0));
        gen::LensTable table;
        if (copyFocusTable(table)) {
            focus.ActPosition = position(0);
            setAndPost(dyn.FocusActPosNorm, event(gen::VarFocusActPosNormChanged),
                       Calculations::getNormalizedPosition(table, focus.ActPosition));
        } else {
            setAndPost(dyn.FocusActPosNorm, event(gen::VarFocusActPosNormChanged), 0.0f);
        }
    }
    // Unlike focus, iris and zoom are skipped altogether while their table is inactive: the
    // normalised position stays at its last value and is not set to 0.
    if (acceptsPositionFrom(iris.ConnectState, sourceKind) && tables.LensTableIris.TableActive) {
        const gen::LensTable& table = tables.LensTableIris;
        iris.ActPosValid = flag(valid(1));
        int p = position(1);
        // The iris scale is read through the diopter behind the lens.
        if (irisThroughRearDiopter(*this))
            p = Calculations::getAbsValue(table, Calculations::getLinearValue(table, p), false);
        // The record and the normalised position both take the converted p, so they describe the
        // same place on the scale.
        iris.ActPosition = p;
        setAndPost(dyn.IrisActPosNorm, event(gen::VarIrisActPosNormChanged),
                   Calculations::getNormalizedPosition(table, p));
    }
    if (acceptsPositionFrom(zoom.ConnectState, sourceKind) && tables.LensTableZoom.TableActive) {
        zoom.ActPosValid = flag(valid(2));
        zoom.ActPosition = position(2);
        setAndPost(dyn.ZoomActPosNorm, event(gen::VarZoomActPosNormChanged),
                   Calculations::getNormalizedPosition(tables.LensTableZoom, zoom.ActPosition));
    }
    // The flag bits do not follow the order of the words: 0x05 switches the offset on for iris and
    // zoom and off for focus. A message of just six bytes leaves the offsets alone.
    if (bytes.size() > 6) {
        const uint8_t flags = bytes[6];
        // This test is stricter than acceptsPositionFrom. A motor whose state equals neither
        // source kind takes positions from both, but its offset is changed only by the source it
        // is connected to.
        if (int(iris.ConnectState) == sourceKind)
            setOffsetActive(int(gen::Axis::Iris), (flags & 0x04) != 0);
        if (int(focus.ConnectState) == sourceKind)
            setOffsetActive(int(gen::Axis::Focus), (flags & 0x02) != 0);
        if (int(zoom.ConnectState) == sourceKind)
            setOffsetActive(int(gen::Axis::Zoom), (flags & 0x01) != 0);
    }
    postIfChanged(focusBefore, focus, gen::VarFocusMotorChanged);
    postIfChanged(irisBefore, iris, gen::VarIrisMotorChanged);
    postIfChanged(zoomBefore, zoom, gen::VarZoomMotorChanged);
}

// The raw setters take no source kind, so the connection state plays no part here. Without a focus
// table the flag and the encoder value are still stored, and only the normalised position becomes
// 0; setLensPositionsFromCamera leaves the stored position alone in that case.
void SharedMemProtocolAccess::setFocusRaw(bool valid, int encoderValue)
{
    gen::LensTable table;
    const bool active = copyFocusTable(table);
    const float position = active ? Calculations::getNormalizedPosition(table, encoderValue) : 0.0f;
    setRawPosition(motors().FocusMotor, gen::VarFocusMotorChanged, valid, encoderValue, dynamic().FocusActPosNorm,
                   gen::VarFocusActPosNormChanged, position);
}

void SharedMemProtocolAccess::setIrisRaw(bool valid, int encoderValue)
{
    setRawPosition(motors().IrisMotor, gen::VarIrisMotorChanged, valid, encoderValue, dynamic().IrisActPosNorm,
                   gen::VarIrisActPosNormChanged, Calculations::getNormalizedPosition(lens().LensTableIris, encoderValue));
}

void SharedMemProtocolAccess::setZoomRaw(bool valid, int encoderValue)
{
    setRawPosition(motors().ZoomMotor, gen::VarZoomMotorChanged, valid, encoderValue, dynamic().ZoomActPosNorm,
                   gen::VarZoomActPosNormChanged, Calculations::getNormalizedPosition(lens().LensTableZoom, encoderValue));
}

// This axis takes its normalised position from the motor's own bounds instead of a lens table, so
// it reads 0 for as long as the bounds span no range.
void SharedMemProtocolAccess::setAuxRaw(bool valid, int position)
{
    gen::Motor& aux = motors().AUXMotor;
    setRawPosition(aux, gen::VarAUXMotorChanged, valid, position, dynamic().AUXActPosNorm, gen::VarAUXActPosNormChanged,
                   normalizeInRange(aux.BndLower, aux.BndUpper, position));
}

void SharedMemProtocolAccess::setFocusFromValue(float distance)
{
    gen::LensTable table;
    // Without a table there is nothing to convert with, so record, normalised position and target
    // all stay as they are.
    if (!copyFocusTable(table))
        return;
    gen::MemDynamic& dyn = dynamic();
    // Focus tables hold reciprocal distances in millimetres.
    setAxisFromValue(*this, motors().FocusMotor, table, gen::VarFocusMotorChanged, 1.0f / distance, true,
                     dyn.FocusActPosNorm, gen::VarFocusActPosNormChanged, dyn.FocusTargetValue,
                     gen::VarFocusTargetValueChanged);
}

// The value is looked up as it is given, without the reciprocal and the thousandth scaling that
// focus uses.
void SharedMemProtocolAccess::setIrisFromValue(float value)
{
    const gen::LensTable& table = lens().LensTableIris;
    if (!table.TableActive)
        return;
    gen::MemDynamic& dyn = dynamic();
    setAxisFromValue(*this, motors().IrisMotor, table, gen::VarIrisMotorChanged, value, false, dyn.IrisActPosNorm,
                     gen::VarIrisActPosNormChanged, dyn.IrisTargetValue, gen::VarIrisTargetValueChanged);
}

void SharedMemProtocolAccess::setZoomFromValue(float value)
{
    const gen::LensTable& table = lens().LensTableZoom;
    if (!table.TableActive)
        return;
    gen::MemDynamic& dyn = dynamic();
    setAxisFromValue(*this, motors().ZoomMotor, table, gen::VarZoomMotorChanged, value, false, dyn.ZoomActPosNorm,
                     gen::VarZoomActPosNormChanged, dyn.ZoomTargetValue, gen::VarZoomTargetValueChanged);
}

void SharedMemProtocolAccess::setFocusEngLimits(float lower, float upper)
{
    setRealLimits(motors().FocusMotor, gen::VarFocusMotorChanged, lower, upper);
    LOG(DebugLight, "ENG limits for focus received!");
}

void SharedMemProtocolAccess::setIrisEngLimits(float lower, float upper)
{
    setRealLimits(motors().IrisMotor, gen::VarIrisMotorChanged, lower, upper);
    LOG(DebugLight, "ENG limits for iris received!");
}

// Zoom limits are multiplied by 1000 before they are stored, while focus and iris limits go in as
// received: 0.024 and 0.07 end up as about 24 and 70. A caller must therefore not scale them
// beforehand.
void SharedMemProtocolAccess::setZoomEngLimits(float lower, float upper)
{
    setRealLimits(motors().ZoomMotor, gen::VarZoomMotorChanged, lower * 1000.0f, upper * 1000.0f);
    LOG(DebugLight, "ENG limits for zoom received!");
}

// Stores the pair with one event for the whole record, then asks for generic scales by setting
// GenerateGenericScales to 1.
void SharedMemProtocolAccess::setRealLimits(gen::Motor& record, uint32_t eventId, float lower, float upper)
{
    const gen::Motor before = record;
    record.RealLowerLimit = lower;
    record.RealUpperLimit = upper;
    postIfChanged(before, record, eventId);
    // The request lies outside the comparison above, so it is made even when the limits are the
    // same as before.
    if (camera().CamLensType != gen::LensType::Cooke)
        setAndPost(lens().GenerateGenericScales, event(gen::VarGenerateGenericScalesChanged), uint8_t(1));
}

void SharedMemProtocolAccess::setExternalZoomSteering(bool steering)
{
    // This and the zoom value below are plain writes without an event, so a reader has to look at
    // them by itself.
    dynamic().ExternalZoomSteering = flag(steering);
}

void SharedMemProtocolAccess::setExternalZoomValue(float value)
{
    dynamic().ExternalZoomValue = value;
}

void SharedMemProtocolAccess::clearStartCalibRequests()
{
    // The loop relies on the enumerators from Focus to AUX being consecutive and in the order of
    // the motorAxes rows. The subtraction turns an axis number into a row index, and the row says
    // which member of the record belongs to that axis.
    for (int axis = int(gen::Axis::Focus); axis <= int(gen::Axis::AUX); ++axis) {
        const AxisVariables& row = motorAxes[axis - firstMotorAxis];
        writeVariable(motors(), row.startCalibSet, uint8_t(0));
    }
}

void SharedMemProtocolAccess::resetOverrideForGui()
{
    for (int axis = int(gen::Axis::Focus); axis <= int(gen::Axis::AUX); ++axis) {
        const AxisVariables& row = motorAxes[axis - firstMotorAxis];
        // The same rows serve a different memory area here: startCalibSet is written in motors(),
        // overrideForGui in dynamic(). The area passed has to be the one the row's member belongs
        // to.
        writeVariable(dynamic(), row.overrideForGui, gen::MotorPriorityForGui::Normal);
    }
}

SharedMemProtocolAccess::PreMarkedRing SharedMemProtocolAccess::getPreMarkedRing()
{
    const gen::MemDynamic& dyn = dynamic();
    return { dyn.PreMarkedRingMeter, dyn.PreMarkedRingFeet, dyn.PreMarkedRingInch };
}

// Only the two crossed pairs are refused: a motor on the modem ignores cable messages and the
// other way round, so two sources cannot pull one record back and forth. In any other connection
// state both sources are accepted.
bool SharedMemProtocolAccess::acceptsPositionFrom(gen::MotorConnection connection, int sourceKind)
{
    return !(connection == gen::MotorConnection::ConnectedToModem && sourceKind == cableSource)
           && !(connection == gen::MotorConnection::ConnectedToCable && sourceKind == modemSource);
}

float SharedMemProtocolAccess::normalizeInRange(int lower, int upper, int value)
{
    // Bounds that are equal or reversed give 0, which also keeps the division below from a zero
    // range.
    if (upper <= lower)
        return 0.0f;
    // With bounds 100 and 300, value 150 gives 0.25, and value 400 gives 1.5, which is clamped to
    // 1. The 64-bit subtraction keeps extreme bounds from overflowing.
    const float x = float(int64_t(value) - lower) / float(int64_t(upper) - lower);
    return std::clamp(x, 0.0f, 1.0f);
}

void SharedMemProtocolAccess::setRadioClientMask(RadioClients& record, uint8_t mask)
{
    record.mask = mask;
}

// A set bit in the mask forbids driving; a clear bit allows it. With mask 0x04, client 3 is
// refused, because 0x04 >> 2 leaves 1, while clients 1 and 2 may drive.
bool SharedMemProtocolAccess::mayDriveMotors(const RadioClients& record)
{
    const gen::MemMotors& records = motors();
    for (const gen::Motor* motor : { &records.FocusMotor, &records.IrisMotor, &records.ZoomMotor, &records.AUXMotor }) {
        // One newly connected modem motor is enough to allow driving for all, whatever the mask
        // says, so this has to come before the mask is looked at.
        if (motor->ConnectState == gen::MotorConnection::ConnectedToModem && motor->State == gen::MotorStatus::NewConnected)
            return true;
    }
    // A client number outside the mask's eight clients has no bit, so none that is set.
    const int client = dynamic().RadioClientNr;
    // The check also keeps the shift below within 0 to 7; a client number of 0 would otherwise
    // shift by -1, which is undefined.
    if (client < 1 || client > 8)
        return true;
    return ((record.mask >> (client - 1)) & 1) == 0;
}

void SharedMemProtocolAccess::storeLimitPair(LimitPairs& record, int kind, float lower, float upper)
{
    // Kinds 1 and 2 share the first pair, so the later of the two replaces the earlier. Any other
    // kind is ignored and leaves both pairs unchanged.
    if (kind == 0) {
        record.second[0] = lower;
        record.second[1] = upper;
    } else if (kind == 1 || kind == 2) {
        record.first[0] = lower;
        record.first[1] = upper;
    }
}
