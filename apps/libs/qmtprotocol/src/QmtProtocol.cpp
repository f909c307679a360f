/*
 * Decodes the QMT frames handed to receive() into the shared blocks and, tick by tick, sends what
 * the unit's present role calls for. receive() takes values at once and notes when a master or a
 * slave spoke; tick() turns those times into time-outs and does nearly all of the sending. Under a
 * master the unit sends axis demands and a status word. To a slave it sends camera and lens
 * status, and zoom motor data while that slave steers the zoom. A detected master ends the unit's
 * own master role.
 */
#include "QmtProtocol.h"

#include "AccessShared.h"
#include "Event.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedRadioParts.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using protocolaccess::event;

namespace {

using Access = SharedMemProtocolAccess;

// Big-endian, as everything on this bus: bytes 0x12 0x34 give 0x1234. Nothing is checked here, so
// the caller must have made sure that at + 1 lies within the data.
uint16_t u16(std::span<const uint8_t> data, size_t at)
{
    return uint16_t(data[at] << 8 | data[at + 1]);
}

// The bytes are widened to unsigned before the shift; as plain ints a first byte of 0x80 or more
// would be shifted into the sign bit. The caller checks the length.
uint32_t u32(std::span<const uint8_t> data, size_t at)
{
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
}

// Keeps the low 16 bits of whatever it gets, so a negative int cast to uint32_t goes out in two's
// complement: -2 becomes 0xFFFE, the form receiveLensValues() turns back into -2.
void putU16(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

// The second call leans on putU16() dropping the upper half.
void putU32(uint8_t* out, uint32_t value)
{
    putU16(out, value >> 16);
    putU16(out + 2, value);
}

// Truncation towards zero that stays defined for whatever the hooks and variables hold: NaN
// gives 0, values beyond 32 bits stop at the ends.
int64_t truncated(double value)
{
    // Infinities leave here too and give 0, not an end of the range. The range below spans both
    // the signed and the unsigned 32-bit values, so callers can cast to either.
    if (!std::isfinite(value))
        return 0;
    return int64_t(std::clamp(value, -2147483648.0, 4294967295.0));
}

// What each streamed value becomes when the master leaves it out: the form of a value no camera
// reported, as the loss of the camera leaves it.
constexpr StreamedValues::Row streamedRows[] = {
    { "camera status",
      [](Access& access) {
          gen::MemCamera& camera = access.camera();
          access.setCamState(gen::CameraState::Unknown);
          setAndPost(camera.CamSpeedAct, event(gen::VarCamSpeedActChanged), 0.0f);
          setAndPost(camera.CamShutterAct, event(gen::VarCamShutterActChanged), 0.0f);
      } },
    { "footage",
      [](Access& access) {
          setAndPost(access.camera().CamFootage, event(gen::VarCamFootageChanged), int32_t(0));
      } },
    { "supply",
      [](Access& access) {
          setAndPost(access.camera().CamSupply[0], Notify { gen::VarCamSupplyChanged, 1, 0 },
                     gen::CameraSupplyStruct {});
      } },
    { "lens values", [](Access& access) { access.resetLensValues(); } },
    { "white balance",
      [](Access& access) {
          setAndPost(access.camera().CamWhiteBalanceAct, event(gen::VarCamWhiteBalanceActChanged), int32_t(0));
      } },
    { "tint",
      [](Access& access) {
          setAndPost(access.camera().CamWhiteBalanceTintAct, event(gen::VarCamWhiteBalanceTintActChanged), 0.0f);
      } },
    { "exposure index",
      [](Access& access) {
          setAndPost(access.camera().CamExposureIndexAct, event(gen::VarCamExposureIndexActChanged), "");
      } },
};
// Only the number of rows is checked. Their order must follow the Streamed enumeration by hand,
// since heard() and unwatch() pass the enumerator as the row's index.
static_assert(std::size(streamedRows) == size_t(QmtProtocol::Streamed::Count));

} // namespace

// m_streamed calls back into now(), which reads m_clock; the clock is therefore declared before it
// in the class and is ready when the watch is built.
QmtProtocol::QmtProtocol(const gen::BlockSet& blocks, SendFunction send, AxisDemandHook axisDemand,
                         SensorOfAxisHook sensorOfAxis, QmtCameraLink* cameraLink, int* tableMask, Clock clock)
    : m_send(std::move(send))
    , m_axisDemand(std::move(axisDemand))
    , m_sensorOfAxis(std::move(sensorOfAxis))
    , m_access(blocks)
    , m_cameraLink(cameraLink)
    , m_tableMask(tableMask)
    , m_clock(std::move(clock))
    , m_streamed(streamedRows, "master", streamedValueTimeout, [this] { return now(); })
{
    // Counts as if a master had just spoken, so a starting unit listens for 2.3 s before it
    // announces itself. By then the 1 s announce period has run out as well, so the first
    // announcement leaves in the very tick that starts announcing.
    m_masterTime = now();
    m_announceTime = m_masterTime;
}

// An owner that passes no clock gets the steady clock. Every time-out here compares times from
// this one source.
std::chrono::steady_clock::time_point QmtProtocol::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

// Frames go out in the format of the last frame received, standard until one came; the focus
// distance is always sent in standard format. The data may be empty, as for the run/stop message.
void QmtProtocol::send(unsigned n, std::span<const uint8_t> data)
{
    m_send(n, data.data(), uint8_t(data.size()), n == focusDistanceMessage ? false : m_extendedFormat);
}

// ---- Receive ---------------------------------------------------------------------------------

bool QmtProtocol::receive(unsigned word, const unsigned char* data, unsigned length, bool extendedFormat)
{
    // Taken from every frame, also from one whose number is refused below.
    m_extendedFormat = extendedFormat;
    // The number sits above the low five bits: 16992 >> 5 is 531, the announcement.
    const unsigned n = (word >> 5) & 0x7FF;
    // A null pointer yields an empty span whatever the length says, so the size checks of the
    // handlers cover it.
    const std::span<const uint8_t> bytes(data, data ? length : 0);
    switch (n) {
    case zoomDemandMessage:
        receiveZoomSteering(bytes);
        return true;
    // Claimed but not used: a slave's focus and iris demand moves nothing here and does not count
    // as hearing the slave.
    case focusIrisDemandMessage:
        return true;
    case runStopMessage:
        receiveRunStop();
        return true;
    case slaveStatusMessage:
        heardSlave(false);
        return true;
    case slavePresentMessage:
        heardSlave(true);
        return true;
    case motorStatusMessage:
        receiveMotorStatus(bytes);
        return true;
    case announceMessage:
        receiveAnnounce();
        return true;
    case positionsMessage:
        // Full scale 65535 becomes 1.0. A shorter message leaves all three positions as they were.
        if (bytes.size() >= 6) {
            m_access.setZoomPosition(float(u16(bytes, 0)) / 65535.0f);
            m_access.setFocusPosition(float(u16(bytes, 2)) / 65535.0f);
            m_access.setIrisPosition(float(u16(bytes, 4)) / 65535.0f);
        }
        return true;
    case cameraStatusMessage:
        receiveCameraStatus(bytes);
        return true;
    case footageMessage:
        receiveFootage(bytes);
        return true;
    case lensValuesMessage:
        receiveLensValues(bytes);
        return true;
    case torqueLevelsMessage:
        if (bytes.size() >= 3)
            for (int i = 0; i < 3; ++i)
                m_access.setTorque(int(reportedAxes[size_t(i)]), int8_t(bytes[size_t(i)]));
        return true;
    case exposureMessage:
        receiveExposure(bytes);
        return true;
    case 539:
        return true;
    case remoteControlMessage:
        if (!bytes.empty())
            m_cameraLink->setRemoteControl((bytes[0] & 0x10) != 0);
        return true;
    default:
        return false;
    }
}

// A slave spoke: the unit serves it as master. Under a master the unit is a slave itself, and
// another slave's messages are that master's business: they neither make the unit a master
// nor steer its axes. A slave is one that keeps talking, as a master is: a single frame of a
// slave's number (a glitch, another device) makes none, the second within the slave's time-out
// does. True while the slave is present.
bool QmtProtocol::heardSlave(bool busy)
{
    // Leaves the slave's time untouched as well, so frames heard under a master prove nothing once
    // that master has gone.
    if (m_masterDetected)
        return false;
    const auto time = now();
    // With slaves at a 2.3 s time-out, frames at 0 s and 2 s make a slave present; at 0 s and 3 s
    // the second only counts as a new first one.
    const bool inTime = m_slaveHeard && time - m_slaveTime <= slaveTimeout;
    m_slaveHeard = true;
    m_slaveTime = time;
    if (!m_slavePresent && !inTime)
        return false;
    // Only a confirmed slave shortens the announce period, from 1 s to 512 ms. It stays short
    // until resetLink() restores the idle period.
    if (busy)
        m_announcePeriod = busyAnnouncePeriod;
    if (!m_slavePresent)
        LOG(LogLight, "QMT slave present");
    m_slavePresent = true;
    return true;
}

void QmtProtocol::receiveZoomSteering(std::span<const uint8_t> data)
{
    // The length is tested first, so a cut-off demand does not count as a sign of the slave. The
    // first demand of a new slave steers nothing yet, since heardSlave() wants a second frame.
    if (data.size() < 3 || !heardSlave(true))
        return;
    // makeAxisPayload() sets this bit when the sender has no control assigned to the axis. The
    // slave stays present, but the steering time is not renewed, so steering runs out after 500
    // ms.
    if (data[0] & 0x01)
        return;
    m_steeringTime = now();
    m_steeringActive = true;
    m_access.setExternalZoomSteering(true);
    m_access.setCalStart(int(gen::Axis::Zoom), (data[0] & 0x02) != 0);
    // Undoes the coding of makeAxisPayload() for a force pad, which sends the speed negated and
    // times 40000: 0xD8F0 is -10000 and gives 0.25. The negation is done in int, where -32768 has
    // a positive counterpart.
    m_access.setExternalZoomValue(float(-int(int16_t(u16(data, 1)))) / 40000.0f);
}

// The message carries no state, so each frame flips the record flag, and a frame delivered twice
// cancels itself. The flag is written before the event is posted, so that readers woken by it find
// the new value.
void QmtProtocol::receiveRunStop()
{
    LOG(LogLight, "MSGID_TO_CAM_Run");
    uint8_t& record = m_access.dynamic().ButtonRecord;
    record = record ? 0 : 1;
    post(int(gen::VarButtonRecordChanged), 0, 0);
}

// A master is one whose announces come in their period: a single stray frame with the
// announce's number makes none, and takes no motor from the unit.
void QmtProtocol::receiveAnnounce()
{
    const auto time = now();
    const bool inPeriod = m_lastAnnounce && time - *m_lastAnnounce <= masterTimeout;
    // Stored before the test, so that a first announcement, though refused, can vouch for the next
    // one. Once a master is detected the spacing no longer matters here; tick() judges its
    // silence.
    m_lastAnnounce = time;
    if (!m_masterDetected && !inPeriod)
        return;
    if (!m_masterDetected) {
        LOG(LogLight, "QMT master detected");
        // A new master starts with no axes named. From m_masterSince on, drivesAxis() gives it all
        // three lens axes for 500 ms or until its motor status arrives.
        m_drivenAxes = {};
        m_axesNamed = false;
        m_masterSince = time;
    }
    // The unit stops announcing itself as soon as another master is accepted; tick() resumes it
    // after 2.3 s without a sign of one.
    m_announcing = false;
    m_masterDetected = true;
    m_masterTime = time;
}

// Example: with a master detected at 0 s and no motor status, Focus is driven at 0.3 s and no
// longer at 0.6 s. Once a status came, its motor bit alone decides. AUX and Filter are not among
// the reported axes and give false.
bool QmtProtocol::drivesAxis(gen::Axis axis) const
{
    for (size_t i = 0; i < reportedAxes.size(); ++i) {
        if (reportedAxes[i] == axis)
            return m_masterDetected
                && (m_axesNamed ? bool(m_drivenAxes[i]) : now() - m_masterSince <= axesNamedTimeout);
    }
    return false;
}

void QmtProtocol::receiveMotorStatus(std::span<const uint8_t> data)
{
    if (data.size() < 6 || !m_masterDetected)
        return;
    m_axesNamed = true;
    for (int i = 0; i < 3; ++i) {
        const gen::Axis axis = reportedAxes[size_t(i)];
        // Must run before takeAxisStatus(): it looks at the calibration state the previous message
        // left, which the next call overwrites, and m_calibrating decides there whether manual
        // calibration is cleared.
        trackCalibration(i, axis);
        takeAxisStatus(i, axis, data[size_t(2 * i)], data[size_t(2 * i + 1)]);
    }
}

// Finds the end of a calibration and then asks for the motor limits again, as calibrating may have
// moved them. It works one message behind: if messages 1 to 4 report idle, active, active, idle,
// message 3 notes the calibration and message 5 sends the request.
void QmtProtocol::trackCalibration(int index, gen::Axis axis)
{
    bool& calibrating = m_calibrating[size_t(index)];
    if (calibrating) {
        if (!m_access.getCalActive(int(axis))) {
            m_cameraLink->requestMotorLimits();
            calibrating = false;
        }
    } else {
        calibrating = m_access.getCalActive(int(axis));
    }
}

// Bit 7 of the second byte says whether the master has a motor on this axis, and the rest of the
// pair is read only if so. steeringStep() fills the same bits when this unit is the master.
void QmtProtocol::takeAxisStatus(int index, gen::Axis axis, uint8_t first, uint8_t second)
{
    const int number = int(axis);
    const int slot = Access::axisSlot(number);
    bool& lost = m_lost[size_t(index)];
    m_drivenAxes[size_t(index)] = (second & 0x80) != 0;
    if (second & 0x80) {
        m_access.setCalRequest(number, (first & 0x01) != 0);
        m_access.setCalActive(number, (second & 0x10) != 0);
        m_access.setSoftBndActive(number, (second & 0x20) != 0);
        m_access.setState(number, gen::MotorStatus::Present);
        m_access.setConnectionState(number, gen::MotorConnection::ConnectedToCable);
        m_cameraLink->setPartDriven(slot, true);
        // The limits are asked for once each time a motor appears, not with every status. m_lost
        // starts out true, so the first report of a motor asks too.
        if (lost) {
            m_cameraLink->requestMotorLimits();
            lost = false;
        }
        m_access.touchStatusTime(number);
        return;
    }
    m_access.setState(number, gen::MotorStatus::Absent);
    m_cameraLink->setPartDriven(slot, false);
    m_access.setCalRequest(number, false);
    // While a calibration is being tracked, manual calibration outlives the loss of the motor.
    if (!m_calibrating[size_t(index)])
        m_access.setManualCalib(number, false);
    lost = true;
}

void QmtProtocol::receiveCameraStatus(std::span<const uint8_t> data)
{
    // Camera status keeps a master alive like an announcement does, even when too short to be
    // read, but cannot make one detected.
    m_masterTime = now();
    if (data.size() < 6)
        return;
    heard(Streamed::Status);
    gen::MemCamera& camera = m_access.camera();
    // Availability is set only at the end of this method. The first status of a camera thus gives
    // Unknown, and the second its state, unless the camera type reports its state anyway.
    if (camera.CamDataAvailable == gen::CamDataState::Available || m_access.cameraTypeReportsState())
        m_access.setCamState(gen::CameraState(data[0] & 0x0F));
    else
        m_access.setCamState(gen::CameraState::Unknown);
    setAndPost(camera.CamUnit, event(gen::VarCamUnitChanged), (data[0] & 0x10) ? gen::LenUnit::Feet : gen::LenUnit::Meter);

    // A signed 24-bit frame rate in thousandths.
    const int32_t raw = int32_t(uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8) >> 8;
    m_cameraLink->addCameraSettingBusy(m_access.setSpeedFromCamera(float(raw) / 1000.0f));
    m_cameraLink->addCameraSettingBusy(m_access.setShutterFromCamera(float(u16(data, 4)) / 100.0f));
    // A frame rate of zero means that there is no camera behind the master. It is checked after
    // speed and shutter are stored, so that the loss has the last word over them.
    if (raw == 0)
        m_access.onCameraLost();
    else
        setAndPost(camera.CamDataAvailable, event(gen::VarCamDataAvailableChanged), gen::CamDataState::Available);
}

void QmtProtocol::receiveFootage(std::span<const uint8_t> data)
{
    if (data.size() < 6)
        return;
    // Counts as heard before the unit is checked, so a message with an unknown unit leaves the
    // last good footage standing instead of letting it time out.
    heard(Streamed::Footage);
    gen::MemCamera& camera = m_access.camera();
    // A unit the enumeration does not name is no unit any reader could show, and the count
    // means nothing without it: both are passed over.
    const unsigned unit = data[0] & 0x3Fu;
    if (unit >= gen::enumInfo<gen::FootageUnit>().count) {
        LOG_REPEATED_ALIKE(m_unknownFootageUnits, Warn, "Footage unit %u unknown: footage passed over", unit);
    } else {
        LOG_REPEATED_SETTLED(m_unknownFootageUnits);
        setAndPost(camera.CamFootageUnit, event(gen::VarCamFootageUnitChanged), gen::FootageUnit(unit));
        setAndPost(camera.CamFootage, event(gen::VarCamFootageChanged), int32_t(u32(data, 1)));
    }
    // The supply word needs its second byte; a 6-byte message carries footage only.
    if (data.size() >= 7) {
        heard(Streamed::Supply);
        m_access.setSupply(0, u16(data, 5));
    }
}

void QmtProtocol::receiveLensValues(std::span<const uint8_t> data)
{
    if (data.size() != 8)
        return;
    heard(Streamed::LensValues);
    // The distance travels as the bit pattern of a float, so no scaling applies;
    // sendMasterStatus() writes it the same way.
    m_access.setFocusDistanceFromCamera(0, std::bit_cast<float>(u32(data, 0)));
    int iris = u16(data, 4);
    // The top three codes stand for negative special values, but are left as plain numbers while
    // the iris calibrates: 0xFFFE is then stored as 65534. The T-stop below takes the low 16 bits
    // as signed and gets -2 either way.
    if (!m_access.getCalActive(int(gen::Axis::Iris))) {
        if (iris == 0xFFFE)
            iris = -2;
        else if (iris == 0xFFFF)
            iris = -1;
        else if (iris == 0xFFFD)
            iris = -3;
    }
    setAndPost(m_access.dynamic().LensActIris, event(gen::VarLensActIrisChanged), int32_t(iris));
    m_access.setTStopFromCamera(int16_t(iris));
    // Tenths: 500 is 50.0.
    m_access.setFocalLengthFromCamera(float(u16(data, 6)) / 10.0f);
}

void QmtProtocol::receiveExposure(std::span<const uint8_t> data)
{
    if (data.size() < 6)
        return;
    // Decides whether white balance and tint are taken from this message at all; the exposure
    // index always is.
    const bool cameraBalances = (m_cameraLink->cameraInformationByte3() & 0x30) == 0;
    heard(Streamed::ExposureIndex);
    if (cameraBalances) {
        heard(Streamed::WhiteBalance);
        m_cameraLink->addCameraSettingBusy(m_access.setWhiteBalanceFromCamera(u16(data, 0)));
    } else {
        // The white balance comes another way then (the camera's own list): not silent here.
        m_streamed.unwatch(size_t(Streamed::WhiteBalance));
        m_streamed.unwatch(size_t(Streamed::Tint));
    }
    m_cameraLink->addCameraSettingBusy(m_access.setExposureIndexFromCamera(int(u32(data, 2))));
    // Tint is the optional seventh byte, signed. Without it Tint is not marked as heard, so a tint
    // sent earlier expires by itself while the other values live on.
    if (data.size() > 6 && cameraBalances) {
        heard(Streamed::Tint);
        m_cameraLink->addCameraSettingBusy(m_access.setWhiteBalanceTintFromCamera(float(int8_t(data[6]))));
    }
}

// ---- Sending ---------------------------------------------------------------------------------

std::array<uint8_t, 3> QmtProtocol::makeAxisPayload(gen::Axis axis)
{
    const int number = int(axis);
    const bool assigned = m_access.isAxisAssigned(number);
    uint8_t first = assigned ? 0x80 : 0;
    if (axis == gen::Axis::Zoom && m_access.isNotForcePadAxis(number))
        first |= 0x20;
    // A skip request pulses bit 1: set, clear, set for 15 ticks each.
    const uint8_t c = m_skipCountdown;
    if ((c >= 1 && c <= 15) || (c >= 31 && c <= 45))
        first |= 0x02;
    else if (c >= 16 && c <= 30)
        first &= uint8_t(~0x02);
    first |= 0x50;
    // Bit 2 is sent while the limit is being set, then bits 2 and 3 together for one payload when
    // setting ends: two ticks of setting give 04, 04, 0C, then neither. As 0C differs from the
    // payload before it, sendDemand() does not hold it back.
    if (m_access.getSetMotorLimit(number)) {
        first |= 0x04;
        m_access.setLimitRequestPending(number, true);
    } else if (m_access.isLimitRequestPending(number)) {
        first |= 0x0C;
        m_access.setLimitRequestPending(number, false);
    }
    // The take comes first in the condition, so that the request is used up even while the
    // hold-off is running.
    if (m_access.takeCalStart(number) || m_access.isCalStartHoldOff(number))
        first |= 0x02;
    if (!assigned)
        first |= 0x01;

    Demand& demand = axis == gen::Axis::Zoom ? m_zoom : axis == gen::Axis::Focus ? m_focus : m_iris;
    driveDemand(axis, demand.position, demand.speed);
    // Without a hook the sensor is 3, none, and zoom goes out as a position.
    const int sensor = m_sensorOfAxis ? m_sensorOfAxis(axis) : 3;
    uint16_t code = 0;
    if (axis == gen::Axis::Zoom) {
        // A force pad sends speed: 0.25 becomes -10000, held within 20000 either way. Other
        // sensors send a rounded position: 0.5 becomes 32768. The position must lie within 0..1,
        // because the cast keeps just the low 16 bits.
        if (sensor == 2)
            code = uint16_t(int16_t(-truncated(std::clamp(double(demand.speed) * 40000.0, -20000.0, 20000.0))));
        else
            code = uint16_t(truncated(0.5 + double(demand.position) * 65535.0));
    } else {
        // Focus and iris are handed over reversed, 1 minus the position.
        code = uint16_t(SharedRadioParts::focusDemandCode(m_access, axis == gen::Axis::Focus, 1.0f - demand.position));
    }
    return { first, uint8_t(code >> 8), uint8_t(code) };
}

// The hook gets the stored values by reference, so what it leaves alone keeps its last value, 0 at
// the start.
void QmtProtocol::driveDemand(gen::Axis axis, float& position, float& speed)
{
    if (m_axisDemand)
        m_axisDemand(axis, position, speed);
}

// Sends a changed payload at once and holds back an unchanged one: after a change on tick 0, ticks
// 1 to 11 are silent and tick 12 repeats it. last must be as long as the payload, as it is
// overwritten each time. It starts as zeros, which no real payload equals, so the first call
// always sends.
void QmtProtocol::sendDemand(unsigned n, std::span<const uint8_t> payload, std::span<uint8_t> last, uint8_t& repeats)
{
    const bool same = std::equal(payload.begin(), payload.end(), last.begin(), last.end());
    if (same && repeats < demandRepeats) {
        ++repeats;
    } else {
        send(n, payload);
        repeats = 0;
    }
    std::copy(payload.begin(), payload.end(), last.begin());
}

// The unit's sending as a slave, run on each tick with a master detected. The order counts: both
// demands are built from the same skip countdown, which is lowered only at the end.
void QmtProtocol::slaveBlock()
{
    const gen::MemDynamic& dynamic = m_access.dynamic();
    m_recordFlag = dynamic.ButtonRecord != 0;

    const std::array<uint8_t, 3> zoom = makeAxisPayload(gen::Axis::Zoom);
    sendDemand(zoomDemandMessage, zoom, m_lastZoomPayload, m_zoomRepeats);

    const std::array<uint8_t, 3> focus = makeAxisPayload(gen::Axis::Focus);
    const std::array<uint8_t, 3> iris = makeAxisPayload(gen::Axis::Iris);
    const std::array<uint8_t, 6> focusIris { focus[0], focus[1], focus[2], iris[0], iris[1], iris[2] };
    sendDemand(focusIrisDemandMessage, focusIris, m_lastFocusIrisPayload, m_focusIrisRepeats);

    // Requests made without a master wait here until one is detected, and several of them go out
    // as one message.
    if (m_torqueUpdatePending) {
        m_torqueUpdatePending = false;
        const std::array<uint8_t, 3> torque { m_access.getTorque(int(gen::Axis::Zoom)),
                                              m_access.getTorque(int(gen::Axis::Focus)),
                                              m_access.getTorque(int(gen::Axis::Iris)) };
        send(torqueMessage, torque);
    }

    // Three ticks count up and the fourth sends, so the status leaves on every fourth tick.
    if (m_statusCounter < 3) {
        ++m_statusCounter;
    } else {
        sendSlaveStatus();
        m_statusCounter = 0;
    }
    m_cameraLink->stepClipTimer();
    if (m_skipCountdown != 0)
        --m_skipCountdown;
}

void QmtProtocol::sendSlaveStatus()
{
    // Every axis is asked, so each one's request is consumed.
    bool calStart = false;
    for (gen::Axis axis : { gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom })
        calStart = m_access.takeCalStart(int(axis)) || calStart;
    const bool focusHold = m_offsetHold[FocusIndex];
    const bool irisHold = m_offsetHold[IrisIndex];
    const bool zoomHold = m_offsetHold[ZoomIndex];

    uint8_t first = 0;
    if (calStart)
        first |= 0x40;
    // This bit changes with each toggleRecording() and then stays, so it is the change that
    // carries the message, not the level; bit 4 beside it shows the record flag itself.
    if (m_runStopToggle)
        first |= 0x20;
    if (m_recordFlag)
        first |= 0x10;
    // One common bit says that some axis is held, while the second byte tells which. There the
    // hold shares its bit with the limit setting of Focus or Iris, and for Zoom with the knob
    // limit; Zoom's own limit setting uses bit 0 of the first byte.
    if (focusHold || irisHold || zoomHold)
        first |= 0x08;
    if (m_access.getSetMotorLimit(int(gen::Axis::Zoom)))
        first |= 0x01;
    uint8_t second = 0;
    if (focusHold || m_access.getSetMotorLimit(int(gen::Axis::Focus)))
        second |= 0x10;
    if (irisHold || m_access.getSetMotorLimit(int(gen::Axis::Iris)))
        second |= 0x01;
    if (zoomHold || m_access.motors().SetKnobLimit != 0)
        second |= 0x20;
    const std::array<uint8_t, 2> status { first, second };
    send(slaveStatusMessage, status);
}

// Feeds a slave that steers the zoom. On the first tick Config moves on at once, so status and
// limits already go out. The next six ticks carry 0x0A in the status and repeat the limits, and
// the eighth turns Active and stops them. The states advance only while the unit announces itself
// and has a zoom motor.
void QmtProtocol::steeringStep()
{
    constexpr int zoom = int(gen::Axis::Zoom);
    if (m_announcing && m_access.getState(zoom) == gen::MotorStatus::Present) {
        // Only the first pair, Zoom, is filled. Focus and Iris stay zero, which takeAxisStatus()
        // at the other end reads as no motor.
        std::array<uint8_t, 8> status {};
        status[1] = 0x80;
        if (m_access.getSoftBndActive(zoom))
            status[1] |= 0x20;
        switch (m_steeringState) {
        case ExternalZoomSteeringState::Config:
            LOG(LogLight, "ExternalZoomSteeringState::Config");
            m_steeringState = ExternalZoomSteeringState::SendMotorLimit;
            break;
        case ExternalZoomSteeringState::SendMotorLimit:
            LOG(LogLight, "ExternalZoomSteeringState::SendMotorLimit");
            if (m_steeringSendCounter <= 5) {
                ++m_steeringSendCounter;
                status[0] |= 0x0A;
            } else {
                m_steeringSendCounter = 0;
                m_steeringState = ExternalZoomSteeringState::Active;
                if (m_access.getSoftBndActive(zoom))
                    m_access.setSoftBndRequest(zoom, 6);
            }
            break;
        case ExternalZoomSteeringState::Active:
            if (m_access.getCalRequest(zoom))
                status[0] |= 0x01;
            if (m_access.getMotorIsOnBoundary(zoom))
                status[1] |= 0x08;
            break;
        }
        send(motorStatusMessage, status);
    }

    // Still in Config means that no zoom motor is present or the unit is not announcing: there is
    // no position worth sending.
    if (m_steeringState == ExternalZoomSteeringState::Config)
        return;
    if (m_steeringState == ExternalZoomSteeringState::SendMotorLimit) {
        std::array<uint8_t, 4> limits {};
        putU16(&limits[0], uint32_t(m_access.getLowerLimit(zoom)));
        putU16(&limits[2], uint32_t(m_access.getUpperLimit(zoom)));
        send(zoomLimitsMessage, limits);
        putU16(&limits[0], uint32_t(m_access.getLowerSoftLimit(zoom)));
        putU16(&limits[2], uint32_t(m_access.getUpperSoftLimit(zoom)));
        send(zoomSoftLimitsMessage, limits);
    }
    // Zoom only; the places of focus and iris stay zero. The value is cut, not rounded: 0.5
    // becomes 32767.
    std::array<uint8_t, 8> positions {};
    putU16(&positions[0], uint32_t(truncated(double(m_access.getActPosNorm(zoom)) * 65535.0)));
    send(positionsMessage, positions);
    sendMasterStatus();
}

void QmtProtocol::sendMasterStatus()
{
    if (m_access.statics().ModemType == gen::ModemType::Telx)
        return;
    // Starts at 0, so the first call sends; ten calls are then skipped, which makes it every
    // eleventh. tick() gets here at most once per tick, either through steeringStep() or directly.
    if (m_masterStatusCountdown > 0) {
        --m_masterStatusCountdown;
        return;
    }
    m_masterStatusCountdown = 10;
    const gen::MemCamera& camera = m_access.camera();
    const bool feet = camera.CamUnit == gen::LenUnit::Feet;

    // Two bits per axis, zoom highest: zoom 2, iris 1 and focus 3 pack into 0x27.
    const auto override = [this](gen::Axis axis) {
        return uint8_t(uint32_t(m_access.getOverrideForGui(int(axis))) & 0x03);
    };
    const std::array<uint8_t, 8> status2 { 0,
                                           uint8_t(camera.CamLensType),
                                           7,
                                           0,
                                           uint8_t(override(gen::Axis::Zoom) << 4 | override(gen::Axis::Iris) << 2
                                                   | override(gen::Axis::Focus)),
                                           0,
                                           uint8_t(camera.CamTStopPrecision & 0x0F),
                                           0 };
    send(cameraStatus2Message, status2);

    // Speed and shutter go out as zero, which receiveCameraStatus() at the other end treats as no
    // camera.
    const std::array<uint8_t, 6> status { uint8_t(uint8_t(camera.CamState) | (feet ? 0x10 : 0) | 0x80), 0, 0, 0, 0, 0 };
    send(cameraStatusMessage, status);

    // In feet mode the distance is sent in whole inches and fractions: 5 ft 6 in is 66.0. The unit
    // bit in the status above tells the receiver which it is.
    const float distance = feet ? float(camera.CamFocusDistanceFeet) * 12.0f + camera.CamFocusDistanceInch
                                : camera.CamFocusDistanceMeter;
    std::array<uint8_t, 8> lens {};
    putU32(&lens[0], std::bit_cast<uint32_t>(distance));
    putU16(&lens[4], uint32_t(m_access.dynamic().LensActIris));
    putU16(&lens[6], uint32_t(truncated(double(camera.CamFocalLength * 10.0f))));
    send(lensValuesMessage, lens);
}

// ---- Tick ------------------------------------------------------------------------------------

void QmtProtocol::endSteering()
{
    m_steeringActive = false;
    m_access.setExternalZoomSteering(false);
    m_steeringState = ExternalZoomSteeringState::Config;
}

// A master serves the bus: what the unit did as master ends, so a link reset drops the
// master's camera data and the unit's zoom follows the user's input again.
void QmtProtocol::leaveMasterRole()
{
    m_slavePresent = false;
    if (m_steeringActive)
        endSteering();
}

// Roles are settled first, then served: slave sending, bus health, time-outs, steering or master
// status, announcement, the owner's hook and at last the camera link. In the tick that finds the
// master timed out, the slave block has therefore gone out once more.
void QmtProtocol::tick(bool healthy)
{
    if (m_masterDetected) {
        leaveMasterRole();
        slaveBlock();
    }
    if (!healthy) {
        // A role half proven on a failing bus is proven again on a sound one.
        m_lastAnnounce.reset();
        m_slaveHeard = false;
        // A failing bus lasts many ticks, but resetLink() clears both roles, so the reset runs
        // once and not on each of them.
        if (isLinkPresent())
            resetLink();
    }
    const auto time = now();
    if (time - m_masterTime > masterTimeout) {
        m_announcing = true;
        m_masterDetected = false;
        // The link check that follows drops the master's camera data as a whole.
        m_streamed.unwatchAll();
    }
    m_streamed.forgetSilent(m_masterTime, m_access);
    // A slave that fell silent is gone, as a master is.
    if (m_slavePresent && time - m_slaveTime > slaveTimeout)
        m_slavePresent = false;
    if (m_steeringActive) {
        // Counted from the last zoom demand taken. A sender may hold back an unchanged demand for
        // 11 ticks, so this time-out has to outlast 12 of its ticks.
        if (time - m_steeringTime > steeringTimeout) {
            endSteering();
        } else {
            steeringStep();
        }
    } else if (m_slavePresent) {
        sendMasterStatus();
    }
    // Set from the present time, so a late tick sends one announcement and no burst to catch up.
    if (m_announcing && time - m_announceTime > m_announcePeriod) {
        const std::array<uint8_t, 1> announce { 0 };
        send(announceMessage, announce);
        m_announceTime = time;
    }
    // Called before the link check, so it also runs without a link and sees the roles as this tick
    // left them.
    if (linkStateHook)
        linkStateHook();
    if (!isLinkPresent())
        return;

    const bool providesAux = m_cameraLink->isAuxMotorConnected();
    // An AUX demand needs the motor present as well as connected; otherwise the link keeps the
    // last demand, while stepSending() is still told that AUX is connected. The filter motor needs
    // only the connection.
    if (providesAux && m_access.getState(int(gen::Axis::AUX)) == gen::MotorStatus::Present) {
        driveDemand(gen::Axis::AUX, m_aux.position, m_aux.speed);
        m_cameraLink->setAuxDemand(m_aux.position, m_aux.speed);
    }
    const bool providesFilter = m_cameraLink->isFilterMotorConnected();
    if (providesFilter) {
        driveDemand(gen::Axis::Filter, m_filter.position, m_filter.speed);
        m_cameraLink->setFilterDemand(m_filter.position, m_filter.speed);
    }
    // Comes last, so that the link sends the demands set just above.
    m_cameraLink->stepSending(providesAux, providesFilter);
}

void QmtProtocol::heard(Streamed value)
{
    m_streamed.heard(size_t(value), now());
}

// Ends either role. As master the unit got no camera data over this link, so it only drops the
// slave; as slave it takes back everything the master supplied. leaveMasterRole() keeps the two
// apart by clearing m_slavePresent under a master.
void QmtProtocol::resetLink()
{
    // Done first, so that no single value times out later and overwrites what has been reset here
    // as a whole.
    m_streamed.unwatchAll();
    m_masterDetected = false;
    m_announcePeriod = idleAnnouncePeriod;
    if (m_slavePresent) {
        m_slavePresent = false;
        return;
    }
    // The unit was a slave: drop what the master supplied.
    gen::MemCamera& camera = m_access.camera();
    gen::MemDynamic& dynamic = m_access.dynamic();
    setAndPost(camera.CamDataAvailable, event(gen::VarCamDataAvailableChanged), gen::CamDataState::NotAvailable);
    setAndPost(camera.CamType, event(gen::VarCamTypeChanged), gen::CameraType::Init);
    setAndPost(camera.CamIndex, event(gen::VarCamIndexChanged), "-");
    // Only what this take takes goes into the shared mask: tables a camera took out of service
    // before stay named there, for the camera link to put back.
    int taken = 0;
    bool done = false;
    m_access.takeActiveLensTables(taken, done);
    if (m_tableMask && taken != 0)
        *m_tableMask = taken;
    m_access.setCamState(gen::CameraState::Unknown);
    m_access.resetLensValues();
    m_access.resetCameraData();
    m_access.setLensFileTransferSupport(false);
    setAndPost(camera.CamLensType, event(gen::VarCamLensTypeChanged), gen::LensType(0));
    m_access.setMotorcontrollerRemoteControl(false);
    setAndPost(dynamic.ExternalDevicesStealthModeAvailable, event(gen::VarExternalDevicesStealthModeAvailableChanged),
               uint8_t(0));
    setAndPost(camera.CamSDISurroundViewDisable, event(gen::VarCamSDISurroundViewDisableChanged), uint8_t(0));
    setAndPost(dynamic.EntrancePupil, event(gen::VarEntrancePupilChanged), int32_t(0));
    setAndPost(dynamic.AxialEffFocalLength, event(gen::VarAxialEffFocalLengthChanged), int32_t(0));
    setAndPost(camera.CamRearFilterType, event(gen::VarCamRearFilterTypeChanged), gen::FilterType(0));
    setAndPost(camera.CamRearFilterName, event(gen::VarCamRearFilterNameChanged), "");
    setAndPost(camera.CamFrontFilterType, event(gen::VarCamFrontFilterTypeChanged), gen::FilterType(0));
    setAndPost(camera.CamFrontFilterName, event(gen::VarCamFrontFilterNameChanged), "");
    setAndPost(camera.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(0));
    setAndPost(camera.CamDiopterName, event(gen::VarCamDiopterNameChanged), "");
    m_slavePresent = false;
}

// ---- Operations of the owner -----------------------------------------------------------------

void QmtProtocol::setAxisValue(bool on, gen::Axis axis)
{
    switch (axis) {
    case gen::Axis::Focus:
        m_offsetHold[FocusIndex] = on;
        break;
    case gen::Axis::Iris:
        m_offsetHold[IrisIndex] = on;
        break;
    case gen::Axis::Zoom:
        m_offsetHold[ZoomIndex] = on;
        break;
    default:
        break;
    }
}

// Tells the others twice: by an empty message sent at once, whatever the role, and by the flipped
// bit in the slave status. The unit's own record flag is not touched.
void QmtProtocol::toggleRecording()
{
    m_runStopToggle = !m_runStopToggle;
    send(runStopMessage, {});
}

void QmtProtocol::skipCalibration(gen::Axis axis)
{
    LOG(LogAll, "Skip Calibration");
    switch (axis) {
    case gen::Axis::Focus:
    case gen::Axis::Iris:
    case gen::Axis::Zoom:
        // The countdown runs only in slaveBlock(), so without a master the pulse waits. A new
        // request during a pulse starts it over at 45.
        m_skipCountdown = skipCalibrationTicks;
        m_access.resetSkipCalibSet(int(axis));
        break;
    case gen::Axis::AUX:
        m_cameraLink->requestAuxSkipCalibration();
        break;
    default:
        break;
    }
}

// Metric values go out as metres times 10000: 2.5 m is 0x400061A8. Otherwise feet and inches
// become thousandths of an inch: 5 ft 6 in is 66000, sent as 0x500101D0. The clamp keeps a large
// or negative value from spilling into the unit nibble; negative and non-finite input gives 0.
void QmtProtocol::sendFocusDistance(int feet, bool metric, float metres, float inches)
{
    // The value lives in the low 28 bits, the unit in the top nibble.
    const auto field = [](double value) { return uint32_t(std::clamp<int64_t>(truncated(value), 0, 0x0FFFFFFF)); };
    const uint32_t value = metric ? 0x40000000u | field(double(metres * 10000.0f))
                                  : 0x50000000u | field(double((float(feet) * 12.0f + inches) * 1000.0f));
    std::array<uint8_t, 4> bytes {};
    putU32(bytes.data(), value);
    send(focusDistanceMessage, bytes);
}
