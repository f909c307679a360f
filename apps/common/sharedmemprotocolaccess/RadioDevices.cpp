// What the peer reports about the motors it drives for the unit and about the outside
// distance devices: into the motor records, MemDistanceMeasure and MemExternalDevices, with
// the state bits the unit announces back.

#include "SharedRadioParts.h"

#include "AccessShared.h"
#include "MotorAxes.h"
#include "RadioBytes.h"

#include "FloatToInt.h"
#include "LensState.h"
#include "Log.h"
#include "SetAndPost.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <bit>
#include <cmath>

using namespace protocolaccess;
using namespace radioparts;
using Access = SharedMemProtocolAccess;

namespace {

// Indexed by the peer's part number: part 0 is Zoom, 1 Focus, 2 Iris. Part 5 has no axis and holds
// Off. The order is that of the radio messages, not of gen::Axis.
constexpr gen::Axis partAxes[] = { gen::Axis::Zoom, gen::Axis::Focus, gen::Axis::Iris, gen::Axis::ZVJ,
                                   gen::Axis::AUX,  gen::Axis::Off,   gen::Axis::Filter };
constexpr int filterPart = 6;
// Items that can wait to be sent. Each is a single bit, so several can be pending in one mask.
constexpr uint32_t stateItem = 0x2;
constexpr uint32_t modeItem = 0x200;
constexpr uint32_t releaseItem = 0x800;
constexpr uint32_t premarkedItem = 0x4000;

// Bytes of the optional blocks of a motor status, by flag bit.
constexpr size_t motorBlockBytes[] = { 2, 4, 4, 2, 4, 4, 3, 3 };
// The same for the distance-device status.
constexpr size_t deviceBlockBytes[] = { 4, 4, 2, 2, 1, 2, 2, 1 };

// Length of the optional blocks whose flags are set, looking at the lowest bits flags only. For a
// motor status, flags 0x07 give 2 + 4 + 4 = 10 bytes.
size_t blockBytes(const size_t (&sizes)[8], unsigned flags, int bits)
{
    size_t total = 0;
    for (int bit = 0; bit < bits; ++bit)
        if ((flags >> bit) & 1)
            total += sizes[bit];
    return total;
}

float codeToMetres(uint32_t code)
{
    return Calculations::decodeDecade16(int(code));
}

const char* fieldOfViewName(int view)
{
    constexpr const char* names[] = { "Normal", "Wide", "ExtraWide", "NotAvailable" };
    // A number outside the table reads like its last entry, so a value from the radio cannot index
    // past the names.
    return view >= 0 && view < 4 ? names[view] : "NotAvailable";
}

} // namespace

int SharedRadioParts::axisOfPart(int part)
{
    return part >= 0 && part < int(std::size(partAxes)) ? int(partAxes[part]) : int(gen::Axis::Off);
}

// The inverse of axisOfPart(). Off is excluded because part 5 holds it as a filler and would
// otherwise be found as a real part; an axis without a part gives -1.
int SharedRadioParts::partOfAxis(int axis)
{
    for (int part = 0; part < int(std::size(partAxes)); ++part)
        if (int(partAxes[part]) == axis && axis != int(gen::Axis::Off))
            return part;
    return -1;
}

// Sets or clears one bit of a state word and marks the item as pending when the word changed.
// Setting a bit that is already set does nothing unless force is given. Clearing the sent mark
// together with setting the pending one makes the item count as not yet sent in its new form.
void SharedRadioParts::changeStateBit(uint32_t& state, int bit, bool set, uint32_t& pending, uint32_t pendingBit,
                                      uint32_t& sent, bool force)
{
    const uint32_t before = state;
    const uint32_t mask = 1u << bit;
    state = set ? (state | mask) : (state & ~mask);
    if (state != before || force) {
        pending |= pendingBit;
        sent &= ~pendingBit;
    }
}

// Changes a bit of what the unit reports about a part. Repeating the same value is cheap: without
// a change nothing becomes pending, so callers may announce on every status.
void SharedRadioParts::announce(int part, int bit, bool set)
{
    if (!validPart(part))
        return;
    Part& p = m_parts[size_t(part)];
    changeStateBit(p.state, bit, set, p.pending, stateItem, p.sent, false);
}

void SharedRadioParts::announceDevice(int bit, bool set)
{
    changeStateBit(m_deviceSet.state, bit, set, m_deviceSet.pending, stateItem, m_deviceSet.sent, false);
}

// Makes an item pending without touching the state word or the sent mark, for items that are due
// whether or not a state bit changed.
void SharedRadioParts::arm(int part, uint32_t bit)
{
    if (validPart(part))
        m_parts[size_t(part)].pending |= bit;
}

void SharedRadioParts::armDevice(uint32_t bit)
{
    m_deviceSet.pending |= bit;
}

// Takes one motor status: four fixed bytes, then the optional blocks in the order of their flag
// bits. The whole length is checked before anything is stored, so a short message changes no
// record. For the parts above 2 it updates state, ownership, torque, side and limits; for the
// others it takes little more than the calibration signs. False means refused.
bool SharedRadioParts::takeMotorStatus(std::span<const uint8_t> payload, int ownOwnerCode)
{
    if (payload.size() < 4) {
        LOG_REPEATED_ALIKE(m_motorStatusRefusals, Warn, "Motor status of %zu bytes refused", payload.size());
        return false;
    }
    // The fixed bytes are the part in the low nibble, the block flags, the ownership byte and the
    // motor byte. A motor byte of 0x53 means torque level 2, side 1 and state 3.
    const int part = payload[0] & 0x0F;
    const unsigned flags = payload[1];
    const bool owned = part > 2;
    // The peer's other parts carry only the manual-calibration byte after the first blocks.
    const size_t needed = 4 + (owned ? blockBytes(motorBlockBytes, flags, 8)
                                     : blockBytes(motorBlockBytes, flags, 5) + ((flags & 0x20) ? 1 : 0));
    if (payload.size() < needed) {
        LOG_REPEATED_ALIKE(m_motorStatusRefusals, Warn, "Motor status of part %d: %zu bytes, its blocks need %zu", part,
                           payload.size(), needed);
        return false;
    }
    LOG_REPEATED_SETTLED(m_motorStatusRefusals);
    const int axis = axisOfPart(part);
    gen::MemExternalDevices& devices = m_access.externalDevices();
    // The first status of the filter motor is what makes the device available. Its bits are
    // announced here once, and again only after releaseMotor() has cleared the flag.
    if (part == filterPart && !devices.CinefadeAvailable) {
        setAndPost(devices.CinefadeAvailable, event(gen::VarCinefadeAvailableChanged), uint8_t(1));
        for (int bit : { 1, 2, 6, 9 })
            announce(filterPart, bit, true);
    }
    const uint8_t ownership = payload[2];
    const uint8_t motor = payload[3];
    // Comes before takeOwnership(), which decides by the motor state that this call may just have
    // changed.
    takeCalibrationState(axis, motor & 0x0F, owned);

    size_t at = 4;
    if (!owned) {
        // The blocks of the first five flags are stepped over unread; the offset must still pass
        // them to reach the calibration byte.
        at += blockBytes(motorBlockBytes, flags, 5);
        if (flags & 0x20)
            m_access.setManualCalib(axis, (payload[at] & 1) != 0);
        return true;
    }

    const int ownerCode = ownership >> 6;
    // Override and offset are taken over only from a status that names this unit as the owner. The
    // three-bit codes 0, 1 and 3 map to the GUI values 1, 2 and 0; any other code leaves the GUI
    // as it is.
    if (ownerCode == ownOwnerCode) {
        switch ((ownership >> 3) & 7) {
        case 0:
            m_access.setOverrideForGui(axis, 1);
            break;
        case 1:
            m_access.setOverrideForGui(axis, 2);
            break;
        case 3:
            m_access.setOverrideForGui(axis, 0);
            break;
        default:
            break;
        }
        m_access.setOffsetActive(axis, (ownership & 1) != 0);
    }
    setTorqueLevel(axis, motor >> 5);
    m_access.setSide(axis, gen::MotorSide((motor >> 4) & 1));
    // Claiming or giving up a motor waits until the radio is operating, except on a slave, which
    // does it in any radio state.
    if (m_access.dynamic().RadioState == gen::RadioStates::Operating || m_access.isQmtSlave())
        takeOwnership(axis, part, ownerCode, ownOwnerCode, ownership);

    if (flags & 0x01) {
        // The block is two bytes long and the tooth count is its first, so the offset moves by
        // two.
        m_access.setGearTeeth(axis, payload[at]);
        at += 2;
    }
    if (flags & 0x02) {
        const auto [lower, upper] = readLimitPair(payload.subspan(at, 4));
        m_access.setLowerLimit(axis, lower);
        m_access.setUpperLimit(axis, upper);
        at += 4;
    }
    if (flags & 0x04) {
        const auto [lower, upper] = readLimitPair(payload.subspan(at, 4));
        m_access.setLowerSoftLimit(axis, lower);
        m_access.setUpperSoftLimit(axis, upper);
        at += 4;
    }
    // This block and the next are not used, but the offset has to pass them or every later block
    // would be read from the wrong place.
    if (flags & 0x08)
        at += 2;
    if (flags & 0x10)
        at += 4;
    if (flags & 0x20) {
        m_access.setManualCalib(axis, (payload[at + 2] & 1) != 0);
        at += 4;
    }
    if (flags & 0x40) {
        // A mode byte followed by a signed 16-bit sync value, which the cast restores from the
        // unsigned number: 0xFFFF becomes -1.
        takeFilterSync(payload[at], int16_t(bigEndian(payload.subspan(at + 1), 2)));
        at += 3;
    }
    if (flags & 0x80)
        takePremarked(payload[at], bigEndian(payload.subspan(at + 1), 2));
    return true;
}

// Translates the state nibble of the motor byte. Values 9 and 10 set flags for any part; the rest
// concerns owned parts only. There 0 is an absent motor, 3 a running calibration, 4 and 5 a
// requested one, with 5 also skippable, 6 active soft boundaries and 7 a motor that is not driven.
void SharedRadioParts::takeCalibrationState(int axis, int nibble, bool owned)
{
    if (nibble == 9) {
        LOG(DebugMost, "is in calib mode");
        m_calibrationMode = true;
    } else if (nibble == 10) {
        LOG(DebugMost, "boundary reached");
        m_boundary = true;
    }
    if (!owned)
        return;
    const bool assigned = m_access.isAxisAssigned(axis);
    if (nibble == 0) {
        m_access.setState(axis, gen::MotorStatus::Absent);
        // An absent motor that nobody assigned needs nothing more. An assigned one goes on, so
        // that its calibration flags are cleared below.
        if (!assigned) {
            m_access.setSoftBndActive(axis, false);
            return;
        }
    } else if (assigned) {
        // A motor that shows up again leaves Absent on any nonzero nibble, but Unavailable only on
        // 1. On a slave it goes to Unknown, from where takeOwnership() makes it Present; otherwise
        // it becomes NewConnected, which takeOwnership() leaves alone.
        const gen::MotorStatus state = m_access.getState(axis);
        const bool slave = m_access.isQmtSlave();
        if (state == gen::MotorStatus::Absent)
            m_access.setState(axis, slave ? gen::MotorStatus::Unknown : gen::MotorStatus::NewConnected);
        else if (nibble == 1 && state == gen::MotorStatus::Unavailable)
            m_access.setState(axis, slave ? gen::MotorStatus::Unknown : gen::MotorStatus::NewConnected);
        else if (nibble == 1 && state == gen::MotorStatus::NewConnected && slave)
            m_access.setState(axis, gen::MotorStatus::Unknown);
    }
    if (assigned || nibble == 0) {
        m_access.setCalActive(axis, nibble == 3);
        m_access.setCalRequest(axis, nibble == 4 || nibble == 5);
        m_access.setCalSkippable(axis, nibble == 5);
    }
    // Follows every status of an owned part, assigned or not: any nibble other than 6 switches the
    // soft boundaries off.
    m_access.setSoftBndActive(axis, nibble == 6);
    // Last, so that it wins over a state set above: an absent, assigned motor reporting 7 becomes
    // NewConnected first and ends as NotDriven.
    if (nibble == 7)
        m_access.setState(axis, gen::MotorStatus::NotDriven);
}

// Moves a motor through its ownership states, one step per status. An assigned motor goes from
// Unknown to Present, and from there is either claimed or given up, depending on the owner code.
// One that is no longer assigned is released, then goes from Unknown to Absent.
void SharedRadioParts::takeOwnership(int axis, int part, int ownerCode, int ownOwnerCode, uint8_t ownership)
{
    const bool assigned = m_access.isAxisAssigned(axis);
    const bool slave = m_access.isQmtSlave();
    Part& p = m_parts[size_t(part)];
    switch (m_access.getState(axis)) {
    case gen::MotorStatus::Present:
        if (assigned) {
            // Owner code 0 means that no owner is named. A master then looks at bit 0x20 to choose
            // between retrying and giving up, while a slave judges by comparing the codes alone.
            if (ownerCode != 0 || slave) {
                if (ownerCode == ownOwnerCode) {
                    m_access.setConnectionState(axis, slave ? gen::MotorConnection::ConnectedToCable
                                                            : gen::MotorConnection::ConnectedToModem);
                    if (axis == int(gen::Axis::Focus))
                        m_focusTaken = true;
                    for (int bit : { 1, 2, 0, 5, 8 })
                        announce(part, bit, true);
                    p.taken = 1;
                } else {
                    m_access.setState(axis, gen::MotorStatus::Unavailable);
                    m_access.setConnectionState(axis, gen::MotorConnection::NotConnected);
                }
            } else if (ownership & 0x20) {
                LOG(LogLight, "At the moment the motor is not assigned to anybody -> leave and retry");
                // Back to Unknown, so the next status of a still assigned motor makes it Present
                // and requests the mode again.
                m_access.setState(axis, gen::MotorStatus::Unknown);
                m_access.setConnectionState(axis, gen::MotorConnection::NotConnected);
            } else {
                LOG(LogLight, "The motor is assigned to someone else -> stop requesting");
                // While focus tracking is active the state stays Present, so the ownership is
                // looked at again with the next status.
                if (!m_access.dynamic().FocusTrackingActive)
                    m_access.setState(axis, gen::MotorStatus::Unavailable);
            }
        } else if (p.taken) {
            m_access.setState(axis, gen::MotorStatus::Unknown);
            releaseMotor(axis);
            p.taken = 0;
        }
        break;
    case gen::MotorStatus::Absent:
        // releaseMotor() itself sets NotConnected, so a motor that stays absent is released once
        // and not with every status.
        if (m_access.getConnectionState(axis) != gen::MotorConnection::NotConnected)
            releaseMotor(axis);
        break;
    case gen::MotorStatus::Unknown:
        if (assigned) {
            // The state was read once for the switch, so claiming the motor as Present happens
            // with a later status, after the mode item has been armed.
            m_access.setState(axis, gen::MotorStatus::Present);
            arm(part, modeItem);
        } else {
            m_access.setState(axis, gen::MotorStatus::Absent);
        }
        break;
    default:
        break;
    }
}

// Reads two 16-bit limits and returns them as lower and upper, whichever way round they came. The
// mask keeps the bits the lens type counts in: 14 for MVQ, 15 for MVR and MVJ, otherwise all 16.
// On an MVQ lens the bytes C1 00 00 34 give 0x0100 and 0x0034, so the pair is 52 and 256. The
// caller must provide four bytes.
std::pair<int, int> SharedRadioParts::readLimitPair(std::span<const uint8_t> bytes) const
{
    uint32_t mask = 0xFFFF;
    const gen::LensType type = m_access.camera().CamLensType;
    if (type == gen::LensType::MVQLens)
        mask = 0x3FFF;
    else if (type == gen::LensType::MVRLens || type == gen::LensType::MVJLens)
        mask = 0x7FFF;
    const int first = int(bigEndian(bytes, 2) & mask);
    const int second = int(bigEndian(bytes.subspan(2), 2) & mask);
    return { std::min(first, second), std::max(first, second) };
}

// Takes the filter's mode byte and sync value. Bit 0x80 is the sync, bit 0x40 the safe area and
// the low two bits the mode, so 0xC1 means both are on in mode 1.
void SharedRadioParts::takeFilterSync(uint8_t mode, int16_t sync)
{
    gen::MemExternalDevices& devices = m_access.externalDevices();
    setAndPost(devices.CinefadeAvailable, event(gen::VarCinefadeAvailableChanged), uint8_t(1));
    m_filterSync = uint16_t(sync);
    m_syncBit = (mode & 0x80) != 0;
    LOG(LogLight, "CINEFADE: Sync is active: %s", flagText(m_syncBit));
    setAndPost(devices.CinefadeSet, event(gen::VarCinefadeSetChanged), flag(m_syncBit));
    const bool safeArea = (mode & 0x40) != 0;
    LOG(LogLight, "CINEFADE: Sync limit: %s", flagText(safeArea));
    setAndPost(devices.CinefadeSafeArea, event(gen::VarCinefadeSafeAreaChanged), flag(safeArea));
    const int filterMode = mode & 3;
    LOG(LogLight, "CINEFADE: Current Mode: %d", filterMode);
    // Must run before m_safeAreaBit is updated, because the second argument tells whether the safe
    // area differs from that of the previous message.
    m_access.calculations().updateCinefadeRange(sync, safeArea != m_safeAreaBit);
    m_safeAreaBit = safeArea;
    uint8_t& toggle = m_access.guiLocal().CinefadeSafeAreaToggleEnabled;
    const Notify toggleEvent = event(gen::VarCinefadeSafeAreaToggleEnabledChanged);
    // Mode 3 is unknown: the stored mode stays as it was and the safe-area toggle is disabled.
    // Mode 0 is stored but disables the toggle as well.
    if (filterMode == 3) {
        LOG_REPEATED(m_unknownFilterModes, Warn, "Unknown Cinefade mode received");
        setAndPost(toggle, toggleEvent, uint8_t(0));
    } else {
        LOG_REPEATED_SETTLED(m_unknownFilterModes);
        setAndPost(devices.CinefadeMode, event(gen::VarCinefadeModeChanged), gen::CinefadeMode(filterMode));
        setAndPost(toggle, toggleEvent, flag(filterMode != 0));
    }
    m_filterModeByte = mode;
}

// Gives a motor up: disconnects it, arms the release item, withdraws its announced bits and clears
// its calibration flags. The motor state is left to the caller.
void SharedRadioParts::releaseMotor(int axis)
{
    m_access.setConnectionState(axis, gen::MotorConnection::NotConnected);
    const int part = partOfAxis(axis);
    arm(part, releaseItem);
    // Covers the bits set when a motor is claimed (0, 1, 2, 5, 8) and those set when the filter
    // first appears (1, 2, 6, 9). A bit added there has to be added here too, or it would stay
    // announced after the release.
    for (int bit : { 0, 1, 2, 5, 6, 7, 8, 9 })
        announce(part, bit, false);
    if (axis == int(gen::Axis::Filter)) {
        gen::MemExternalDevices& devices = m_access.externalDevices();
        // With this flag at 0, takeMotorStatus() treats the next filter status as the first one
        // and announces the filter's bits anew.
        setAndPost(devices.CinefadeAvailable, event(gen::VarCinefadeAvailableChanged), uint8_t(0));
        setAndPost(devices.CinefadeStart, event(gen::VarCinefadeStartChanged), 0.0f);
        setAndPost(devices.CinefadeSet, event(gen::VarCinefadeSetChanged), uint8_t(0));
    }
    resetMotorFlags(axis);
}

void SharedRadioParts::resetMotorFlags(int axis)
{
    m_access.setCalActive(axis, false);
    m_access.setCalRequest(axis, false);
    m_access.setCalSkippable(axis, false);
    m_access.setManualCalib(axis, false);
}

// Forgets the announced bits without making the state item pending. A later announce() that sets a
// bit then counts as a change and is sent.
void SharedRadioParts::clearPartState(int part)
{
    if (validPart(part))
        m_parts[size_t(part)].state = 0;
}

void SharedRadioParts::setTorqueLevel(int axis, int level)
{
    // The message has room for 0 to 7, but only 1 to 4 are levels; anything else is stored as 2.
    const int stored = level < 1 || level > 4 ? 2 : level;
    const int part = partOfAxis(axis);
    if (part >= 0)
        m_parts[size_t(part)].torque = uint8_t(stored);
    // The ZVJ device keeps its torque itself.
    if (axis < firstMotorAxis || axis > lastMotorAxis || axis == int(gen::Axis::ZVJ))
        return;
    writeVariable(m_access.persistent(), motorAxes[axis - firstMotorAxis].torque, int32_t(stored));
}

// Turns a premarked value from the radio into metres and inches. Unit 1 counts millimetres, unit 2
// tenths of an inch, which are 0.00254 m each: 600 in unit 2 is 1.524 m or 60 inches. Zero or any
// other unit gives an empty result.
SharedRadioParts::Premarked SharedRadioParts::decodePremarked(unsigned value, int unit)
{
    if (value == 0 || (unit != 1 && unit != 2))
        return {};
    const float metres = unit == 1 ? float(value) / 1000.0f : float(value) * 0.00254f;
    Premarked result = splitInches(metres / 0.0254f);
    result.metres = metres;
    return result;
}

// Compares the current ring with a reported value at the resolution of the radio unit, since the
// digits beyond it were never sent. In unit 1 a ring of 2.0004 m and a report of 2 m both become
// 2000 and match. Unit 0 carries no value and needs exact equality.
bool SharedRadioParts::matchesPremarked(int feet, int unit, float metres, float inches)
{
    const Access::PreMarkedRing ring = m_access.getPreMarkedRing();
    switch (unit) {
    case 1:
        return Calculations::truncateTo<int>(ring.metres * 1000.0f) == Calculations::truncateTo<int>(metres * 1000.0f);
    case 2:
        return Calculations::truncateTo<int>((float(ring.feet) * 12.0f + ring.inches) * 10.0f)
               == Calculations::truncateTo<int>((float(feet) * 12.0f + inches) * 10.0f);
    case 0:
        return ring.metres == metres && ring.feet == feet && ring.inches == inches;
    default:
        return false;
    }
}

// Brings the current ring into its radio form and remembers value and unit, so that
// takePremarked() can check the answer. With the camera in feet, 5 ft 3 in becomes 63 * 10 = 630
// in unit 2; otherwise 2 m becomes 2000 in unit 1. No ring gives 0 in unit 0.
uint16_t SharedRadioParts::encodePremarked()
{
    const Access::PreMarkedRing ring = m_access.getPreMarkedRing();
    if (ring.metres == 0.0f) {
        m_premarkedUnit = 0;
        m_premarkedValue = 0;
    } else if (m_access.camera().CamUnit == gen::LenUnit::Feet) {
        m_premarkedUnit = 2;
        m_premarkedValue = Calculations::truncateTo<uint16_t>((float(ring.feet) * 12.0f + ring.inches) * 10.0f);
    } else {
        m_premarkedUnit = 1;
        m_premarkedValue = Calculations::truncateTo<uint16_t>(ring.metres * 1000.0f);
    }
    return m_premarkedValue;
}

// Checks the camera's answer against the ring the unit holds. A match in value and in the unit
// last encoded marks the premarked value valid.
void SharedRadioParts::takePremarked(int unit, unsigned value)
{
    const Premarked answer = decodePremarked(value, unit);
    LOG(LogLight, "Camera premarked value: %.3f m (%d' %.2f\")", double(answer.metres), answer.feet,
        double(answer.inches));
    uint8_t& valid = m_access.dynamic().PreMarkedValueValid;
    const Notify validEvent = event(gen::VarPreMarkedValueValidChanged);
    if (matchesPremarked(answer.feet, unit, answer.metres, answer.inches) && unit == m_premarkedUnit) {
        LOG(LogLight, "Premarked value is valid");
        setAndPost(valid, validEvent, uint8_t(1));
        return;
    }
    const int focus = int(gen::Axis::Focus);
    // A mismatch counts only while the unit holds the focus motor over the modem. Otherwise the
    // valid flag keeps its value and nothing is sent again.
    if (m_access.isAxisAssigned(focus) && m_access.isConnectedToModem(focus)
        && m_access.getState(focus) == gen::MotorStatus::Present) {
        LOG(LogLight, "Premarked value is invalid");
        setAndPost(valid, validEvent, uint8_t(0));
        // Encoded again before the item is armed, so that what is remembered matches the current
        // ring and camera unit.
        encodePremarked();
        arm(partOfAxis(focus), premarkedItem);
    }
}

void SharedRadioParts::storeActiveDistance(gen::CtmStates state, float metres)
{
    const Premarked split = splitInches(std::round(metres / 0.0254f));
    m_access.setCtmDistance(m_filters, state, split.feet, metres, split.inches);
}

// Takes the distance of one device: its number in the low nibble, then a 16-bit code. The device's
// own reading is stored, and the active source's also becomes the distance shown for focus. Device
// numbers above 6 are accepted and ignored, which is not a refusal.
bool SharedRadioParts::takeDeviceDistance(std::span<const uint8_t> payload)
{
    if (payload.size() < 3) {
        LOG_REPEATED_ALIKE(m_distanceRefusals, Warn, "Device distance of %zu bytes refused", payload.size());
        return false;
    }
    LOG_REPEATED_SETTLED(m_distanceRefusals);
    const int device = payload[0] & 0x0F;
    if (device > 6)
        return true;
    const gen::MemDistanceMeasure& dm = m_access.distanceMeasure();
    // The active source is counted from 1 and the device number from 0, hence the added one. Under
    // source status 1 every device counts as active.
    const bool active = m_sourceStatus == 1 || device + 1 == dm.ZvjActiveSource;
    // Without any device the code means nothing, so the active distance is marked not available
    // and the code is not read.
    if (dm.FocusBugDeviceCount == 0) {
        if (active)
            storeActiveDistance(gen::CtmStates::NotAvailable, 0.0f);
        return true;
    }
    const uint32_t code = bigEndian(payload.subspan(1), 2);
    gen::CtmStates state = gen::CtmStates::Reading;
    float metres = 0.0f;
    if (code < 0xFFFD) {
        metres = codeToMetres(code);
        const Premarked split = splitInches(std::round(metres / 0.0254f));
        m_access.setFocusBugDistance(device, state, split.feet, metres, split.inches);
        m_deviceDistances[device] = metres;
    } else {
        // The three top codes count down into the enumeration: 0xFFFD gives 3, 0xFFFE gives 2 and
        // 0xFFFF gives 1. They carry no distance, so the device's last reading is kept and the
        // active distance goes out as 0 with this state.
        state = gen::CtmStates(0xFFFF - code + 1); // 0xFFFD OutOfRange, 0xFFFE Horn, 0xFFFF Off
    }
    if (active)
        storeActiveDistance(state, metres);
    return true;
}

// Takes the status of the distance devices: three fixed bytes, then blocks in the order of their
// flag bits. The length covers all eight blocks, though those of the top three flags are not read.
// An empty payload counts as flags 0, needs 3 bytes and is refused, so the fixed bytes can be read
// after the check.
bool SharedRadioParts::takeDistanceDeviceStatus(std::span<const uint8_t> payload)
{
    const unsigned flags = payload.empty() ? 0 : payload[0];
    const size_t needed = 3 + blockBytes(deviceBlockBytes, flags, 8);
    if (payload.size() < needed) {
        LOG_REPEATED_ALIKE(m_deviceStatusRefusals, Warn, "Distance device status: %zu bytes, %zu needed", payload.size(),
                           needed);
        return false;
    }
    LOG_REPEATED_SETTLED(m_deviceStatusRefusals);
    gen::MemDistanceMeasure& dm = m_access.distanceMeasure();
    // The second byte holds the active source in bits 2 to 4, from 0, and the device count in its
    // top three bits: 0x44 is source 2 of 2 devices.
    setAndPost(dm.ZvjActiveSource, event(gen::VarZvjActiveSourceChanged), int32_t(((payload[1] >> 2) & 7) + 1));
    setAndPost(dm.FocusBugDeviceCount, event(gen::VarFocusBugDeviceCountChanged), int32_t(payload[1] >> 5));
    m_access.setFocusBugSensitivity(payload[2] & 0x7F);

    const gen::Motor& focus = m_access.motors().FocusMotor;
    const gen::MemLens& tables = m_access.lens();
    // Applied once after the focus motor was taken, and not before its calibration is over, a
    // focus table is active and the motor stands above its lower end. Until then each status tries
    // again.
    if (m_focusTaken && !focus.CalActive && !focus.CalRequest && !focus.CalSkippable
        && (tables.LensTableFocusMeter.TableActive || tables.LensTableFocusImperial.TableActive)
        && m_access.dynamic().FocusActPosNorm > 0.0f) {
        applySliderMode(m_access.persistent().SliderAssignment);
        m_focusTaken = false;
    }
    // The first status after a reset or after the device had gone announces these two bits again.
    if (m_resetPending) {
        announceDevice(9, true);
        announceDevice(8, true);
        m_resetPending = false;
    }

    size_t at = 3;
    const auto code = [&](size_t offset) { return codeToMetres(bigEndian(payload.subspan(offset), 2)); };
    if (flags & 0x01) {
        setAndPost(dm.FocusBugUpperLimit, event(gen::VarFocusBugUpperLimitChanged), code(at));
        setAndPost(dm.FocusBugLowerLimit, event(gen::VarFocusBugLowerLimitChanged), code(at + 2));
        at += 4;
    }
    if (flags & 0x02) {
        setAndPost(dm.FocusBugUpperLockout, event(gen::VarFocusBugUpperLockoutChanged), code(at));
        setAndPost(dm.FocusBugLowerLockout, event(gen::VarFocusBugLowerLockoutChanged), code(at + 2));
        at += 4;
    }
    if (flags & 0x04) {
        // Signed hundredths: 0xFF9C is -100 and gives -1.0.
        m_planeOffset = float(int16_t(bigEndian(payload.subspan(at), 2))) / 100.0f;
        m_access.setFocusBugPlaneOffset(m_planeOffset);
        at += 2;
    }
    if (flags & 0x08) {
        setAndPost(dm.FocusBugCrossoverDistance, event(gen::VarFocusBugCrossoverDistanceChanged), code(at));
        at += 2;
    }
    if (flags & 0x10) {
        const int view = payload[at] & 0x0F;
        m_access.setFocusBugFieldOfView(view);
        LOG(DebugLight, "FocusBug field of view act: %s", fieldOfViewName(view));
    }
    return true;
}

// Takes the mode switches and the status of the distance source. The low two bits of the first
// byte tell which of the two follow, so 0x03 needs three bytes in all. They are moved up to 0x100
// and 0x200 before being tested.
bool SharedRadioParts::takeSourceStatus(std::span<const uint8_t> payload)
{
    const unsigned flags = payload.empty() ? 0 : unsigned(payload[0] & 3) << 8;
    const size_t needed = 1 + ((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0);
    if (payload.size() < needed) {
        LOG_REPEATED_ALIKE(m_sourceStatusRefusals, Warn, "Distance source status: %zu bytes, %zu needed", payload.size(),
                           needed);
        return false;
    }
    LOG_REPEATED_SETTLED(m_sourceStatusRefusals);
    size_t at = 1;
    if (flags & 0x100) {
        const uint8_t modes = payload[at++];
        m_access.setFocusBugLimitActive((modes & 0x80) != 0);
        m_access.setFocusBugLockoutActive((modes & 0x40) != 0);
        m_access.setFocusBugCrossoverMode((modes & 0x20) != 0);
        m_access.setFocusBugSyncMode((modes & 0x10) != 0);
        m_access.setFocusBugDualMode((modes & 0x04) != 0);
    }
    if (flags & 0x200) {
        m_sourceStatus = int8_t(payload[at]);
        // The byte is signed, so 0xFF arrives as -1 and means the same as 0.
        if (m_sourceStatus == 0 || m_sourceStatus == -1) {
            // The device is gone.
            m_access.resetDistanceDevices();
            // The state is cleared directly rather than bit by bit, so the item has to be armed by
            // hand, and only if something had been announced.
            const bool wasSet = m_deviceSet.state != 0;
            m_deviceSet.state = 0;
            if (wasSet)
                armDevice(stateItem);
            m_resetPending = true;
        } else {
            if (m_sourceStatus == 9) {
                gen::MemDistanceMeasure& dm = m_access.distanceMeasure();
                setAndPost(dm.ZvjSource, event(gen::VarZvjSourceChanged), gen::ZvjSources::Radio);
                for (int bit : { 0, 1, 2, 3, 4, 5, 8, 6, 7, 10, 11 })
                    announceDevice(bit, true);
            }
            announceDevice(15, true);
        }
    }
    return true;
}

// Reads the distances of up to eight markers. Bit i of the first byte tells whether marker i
// follows, two bytes each; a marker that is left out keeps its earlier distance.
bool SharedRadioParts::takeMarkers(std::span<const uint8_t> payload, int count, int firstBit)
{
    if (payload.empty() || count < 0 || count > 8 || firstBit < 0 || firstBit > 8) {
        LOG_REPEATED_ALIKE(m_markerRefusals, Warn, "Markers refused");
        return false;
    }
    const unsigned mask = unsigned(payload[0]) << firstBit;
    // Counted first, so the length check covers all the loop below will read: 0x05 with a count of
    // 8 picks markers 0 and 2 and needs 5 bytes.
    int selected = 0;
    for (int i = 0; i < count; ++i)
        if ((mask >> (firstBit + i)) & 1)
            ++selected;
    if (payload.size() < 1 + 2 * size_t(selected)) {
        LOG_REPEATED_ALIKE(m_markerRefusals, Warn, "Markers: %zu bytes for %d markers", payload.size(), selected);
        return false;
    }
    LOG_REPEATED_SETTLED(m_markerRefusals);
    size_t at = 1;
    for (int i = 0; i < count; ++i) {
        if (!((mask >> (firstBit + i)) & 1))
            continue;
        m_markers[i] = codeToMetres(bigEndian(payload.subspan(at), 2));
        at += 2;
        LOG(LogAll, "FocusBug marker[%d]: %0.2f", i, double(m_markers[i]));
    }
    return true;
}

// Takes the types of the distance devices: one byte for each flag set, so the length is one plus
// the number of flags.
bool SharedRadioParts::takeDeviceTypes(std::span<const uint8_t> payload)
{
    const unsigned flags = payload.empty() ? 0 : payload[0];
    const size_t needed = 1 + size_t(std::popcount(flags));
    if (payload.empty() || payload.size() < needed) {
        LOG_REPEATED_ALIKE(m_deviceTypeRefusals, Warn, "Device types: %zu bytes, %zu needed", payload.size(), needed);
        return false;
    }
    LOG_REPEATED_SETTLED(m_deviceTypeRefusals);
    size_t at = 1;
    for (int bit = 0; bit < 7; ++bit) {
        if (!((flags >> bit) & 1))
            continue;
        // The offset moves on before the code is judged, so a type that is passed over does not
        // shift the ones after it.
        const unsigned code = payload[at++] & 0x0Fu;
        // A type the enumeration does not name is no type any reader could show: passed over.
        if (code >= gen::enumInfo<gen::ZvjTypes>().count) {
            LOG_REPEATED_ALIKE(m_unknownDeviceTypes, Warn, "Distance device type %u unknown: passed over", code);
            continue;
        }
        LOG_REPEATED_SETTLED(m_unknownDeviceTypes);
        if (bit < 2)
            m_access.setZvjType(bit, gen::ZvjTypes(code));
        m_typeLock = 6;
    }
    if (flags & 0x80) {
        const uint8_t targets = payload[at];
        gen::MemDistanceMeasure& dm = m_access.distanceMeasure();
        // A target of 7 is the knob. Otherwise 0 stands for the first device type and any other
        // number for the second. Types 1 to 4 become target types 2 to 5, and a type outside them
        // becomes 1. With ZvjType1 at 3, the byte 0x70 gives target 4 at the bottom and the knob
        // at the top.
        const auto target = [&dm](int value) {
            if (value == 7)
                return gen::ZvjTargetType::Knob;
            const int type = int(value != 0 ? dm.ZvjType2 : dm.ZvjType1);
            return gen::ZvjTargetType(type >= 1 && type <= 4 ? type + 1 : 1);
        };
        setAndPost(dm.ZvjTypeBottom, event(gen::VarZvjTypeBottomChanged), target(targets & 7));
        setAndPost(dm.ZvjTypeTop, event(gen::VarZvjTypeTopChanged), target((targets >> 4) & 7));
    }
    return true;
}

void SharedRadioParts::setLensType(gen::LensType type)
{
    // A byte the enumeration does not name (a camera sends 255 without a lens) is no lens type
    // that others can show. The first is logged when it comes, the first after a start too; a
    // run of them, one unknown after another, by the rule of repeated failures.
    const uint32_t received = uint32_t(type);
    if (received > uint32_t(gen::LensType::Canon)) {
        LOG_REPEATED_ALIKE(m_unknownLensTypes, Warn, "Lens type %u unknown", unsigned(received));
        type = gen::LensType::Invalid;
    } else {
        LOG_REPEATED_SETTLED(m_unknownLensTypes);
    }
    // Keeps the number as it came, even where the type itself was replaced by Invalid.
    m_receivedLensType = received;
    if (type != m_lensType)
        LOG(LogLight, "Lens type set to: %s", enumName(type).c_str());
    m_lensType = type;
    setAndPost(m_access.camera().CamLensType, event(gen::VarCamLensTypeChanged), type);
}

// Stores a changed stealth mode only when two reports in a row differ from the stored one. With 0
// stored, the reports 1, 0, 1, 1 change it at the fourth, because the 0 starts the count again.
// True is returned only for the report that stores the change.
bool SharedRadioParts::takeStealthMode(bool stealth)
{
    uint8_t& stored = m_access.dynamic().ExternalDevicesStealthMode;
    if (flag(stealth) == stored) {
        m_stealthChangeSeen = false;
        return false;
    }
    if (!m_stealthChangeSeen) {
        m_stealthChangeSeen = true;
        return false;
    }
    m_stealthChangeSeen = false;
    setAndPost(stored, event(gen::VarExternalDevicesStealthModeChanged), flag(stealth));
    return true;
}

// Hands out the last distances of the first two devices again, as readings, with feet and inches
// worked out anew from the kept metres.
void SharedRadioParts::updateDeviceDistances()
{
    for (int device : { 0, 1 }) {
        const float metres = m_deviceDistances[device];
        const Premarked split = splitInches(std::round(metres / 0.0254f));
        m_access.setFocusBugDistance(device, gen::CtmStates::Reading, split.feet, metres, split.inches);
    }
}

// The markers stay in m_markers as metres and are converted on the way out, so they can be handed
// out again without a new message.
void SharedRadioParts::refreshMarkerValues()
{
    for (int i = 0; i < 8; ++i) {
        m_access.setFocusBugMarker(i, markerValue(m_markers[i]));
    }
}

// Clears the announced states without making them pending. The pending reset makes the next
// distance-device status announce its two bits again.
void SharedRadioParts::reset()
{
    for (Part& p : m_parts)
        p.state = 0;
    m_deviceSet.state = 0;
    m_resetPending = true;
    m_planeOffset = -1.0f;
}

// The low half is the lower limit and the high half the upper: 0x01000034 gives 52 and 256. Unlike
// readLimitPair(), this neither masks nor sorts them, so the caller must pack them in order.
void SharedRadioParts::setLimits(int axis, uint32_t packed)
{
    m_access.setLowerLimit(axis, int(packed & 0xFFFF));
    m_access.setUpperLimit(axis, int(packed >> 16));
}

void SharedRadioParts::setSoftLimits(int axis, uint32_t packed)
{
    m_access.setLowerSoftLimit(axis, int(packed & 0xFFFF));
    m_access.setUpperSoftLimit(axis, int(packed >> 16));
}
