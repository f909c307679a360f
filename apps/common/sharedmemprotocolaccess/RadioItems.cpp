// The short items the unit sends the peer about its motors (per part) and its distance
// devices (one set): setters store a value and arm its bit; the makers give out one armed
// item at a time, lowest bit first, until the sent bits are cleared.

#include "SharedRadioParts.h"

#include "AccessShared.h"
#include "MotorAxes.h"
#include "RadioBytes.h"

#include "FloatToInt.h"
#include "Log.h"
#include "SetAndPost.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>

using namespace protocolaccess;
using namespace radioparts;
using Access = SharedMemProtocolAccess;

namespace {

// Pending bits of a part that carry an item; the item's code is the bit's number less one.
constexpr uint32_t partItems = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000
                               | 0x4000 | 0x8000 | 0x20000 | 0x80000;
// Every bit of the distance-device set from 0x2 to 0x100000 does.
constexpr uint32_t deviceItems = 0x1FFFFE;

constexpr uint32_t bitOf(int code)
{
    return 1u << (code + 1);
}

// Items 1, 2, 9, 10 and 11 of the distance-device set hold a distance each.
int distanceSlot(int item)
{
    switch (item) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 9:
        return 2;
    case 10:
        return 3;
    case 11:
        return 4;
    default:
        return -1;
    }
}

} // namespace

bool SharedRadioParts::makePartItem(uint8_t& code, std::vector<uint8_t>& bytes, int part)
{
    if (!validPart(part))
        return false;
    Part& p = m_parts[size_t(part)];
    const uint32_t candidates = p.pending & partItems;
    if (candidates == 0)
        return false;
    const int bit = std::countr_zero(candidates);
    code = uint8_t(bit - 1);
    p.sent |= 1u << bit;
    switch (code) {
    case 0:
        bytes.push_back(uint8_t(p.state));
        bytes.push_back(uint8_t(p.state >> 8));
        break;
    case 1:
        bytes.push_back(p.side);
        break;
    case 4:
        bytes.push_back(uint8_t(p.value));
        break;
    case 7:
        bytes.push_back(uint8_t(p.gearTeeth));
        break;
    case 8:
        bytes.push_back(m_access.isQmtSlave() ? uint8_t(4) : uint8_t(p.mode));
        break;
    case 11:
        m_manualCalibration.appendMessage(bytes);
        LOG(DebugMost, "STRG_MOT_MANUAL_CAL");
        break;
    case 13:
        bytes.push_back(uint8_t(m_premarkedUnit & 3));
        appendBigEndian(bytes, m_premarkedValue, 2);
        break;
    case 16:
        if (m_filterSyncStep != 0)
            appendBigEndian(bytes, uint16_t(m_filterSyncStep), 2);
        break;
    case 18:
        bytes.push_back(m_filterModeByte);
        break;
    default:
        break;
    }
    return true;
}

bool SharedRadioParts::makeDeviceSetItem(uint8_t& code, std::vector<uint8_t>& bytes)
{
    DeviceSet& set = m_deviceSet;
    const uint32_t candidates = set.pending & ~set.sent & deviceItems;
    if (candidates == 0)
        return false;
    const int bit = std::countr_zero(candidates);
    code = uint8_t(bit - 1);
    set.sent |= 1u << bit;
    const int slot = distanceSlot(code);
    if (slot >= 0) {
        appendBigEndian(bytes, set.distances[slot], 2);
        return true;
    }
    switch (code) {
    case 0:
        bytes.push_back(uint8_t(set.state));
        bytes.push_back(uint8_t(set.state >> 8));
        break;
    case 3:
        bytes.push_back(set.item3);
        break;
    case 4:
        appendBigEndian(bytes, set.planeOffset, 2);
        break;
    case 5:
        bytes.push_back(set.item5);
        break;
    case 7:
        bytes.push_back(set.source);
        break;
    case 8:
        bytes.push_back(set.item8);
        break;
    case 12:
        bytes.insert(bytes.end(), std::begin(set.item12), std::end(set.item12));
        break;
    case 13:
        bytes.push_back(set.item13);
        if (int16_t(set.item13Distance) >= 0)
            appendBigEndian(bytes, set.item13Distance, 2);
        break;
    case 14:
        bytes.insert(bytes.end(), std::begin(set.item14), std::end(set.item14));
        break;
    case 19:
        bytes.push_back(set.fieldOfView);
        break;
    default:
        break;
    }
    return true;
}

void SharedRadioParts::clearSentDistanceItems()
{
    m_deviceSet.pending &= ~m_deviceSet.sent;
    m_deviceSet.sent = 0;
}

void SharedRadioParts::clearSentPartItems()
{
    for (Part& p : m_parts) {
        p.pending &= ~p.sent;
        p.sent = 0;
    }
}

void SharedRadioParts::dropPartItems(int part)
{
    if (validPart(part)) {
        m_parts[size_t(part)].pending = 0;
        m_parts[size_t(part)].sent = 0;
    }
}

void SharedRadioParts::countDownTypeLock()
{
    if (m_typeLock > 0)
        --m_typeLock;
}

void SharedRadioParts::setWantedSide(int axis, uint8_t side)
{
    if (axis < 1 || axis > 4)
        return;
    const int part = partOfAxis(axis);
    m_parts[size_t(part)].side = side;
    arm(part, bitOf(1));
}

void SharedRadioParts::setPartValue(int axis, int value)
{
    if (axis < 1 || axis > 4)
        return;
    const int part = partOfAxis(axis);
    m_parts[size_t(part)].value = value;
    arm(part, bitOf(4));
}

void SharedRadioParts::sendGearTeeth(int axis)
{
    if (axis < 1 || axis > 4)
        return;
    const int part = partOfAxis(axis);
    const AxisVariables& row = motorAxes[axis - firstMotorAxis];
    const gen::MemMotors& settings = m_access.motors();
    const bool automatic = settings.*row.gearTeethAutoSet.field != 0;
    int word = automatic ? m_access.getGearTeethAct(axis) + 0x80 : int(settings.*row.gearTeethSet.field);
    if (axis == int(gen::Axis::AUX) && automatic)
        word = 0;
    m_parts[size_t(part)].gearTeeth = word;
    m_access.setGearTeeth(axis, uint8_t(word));
    arm(part, bitOf(7));
}

void SharedRadioParts::requestPartItem14(int axis)
{
    if (axis >= 1 && axis <= 4)
        arm(partOfAxis(axis), bitOf(14));
}

void SharedRadioParts::sendPremarked()
{
    encodePremarked();
    arm(partOfAxis(int(gen::Axis::Focus)), bitOf(13));
}

void SharedRadioParts::startManualCalibration(int axis)
{
    if (axis < 1 || axis > 4)
        return;
    m_manualCalibration.start(Access::axisSlot(axis), axis);
    arm(partOfAxis(axis), bitOf(11));
}

void SharedRadioParts::stepManualCalibration(int axis)
{
    if (axis < 1 || axis > 4)
        return;
    m_manualCalibration.preparePoint();
    arm(partOfAxis(axis), bitOf(11));
}

void SharedRadioParts::setManualCalibrationValue(int axis, float value)
{
    if (!m_calibrationMode || axis != m_manualCalibration.axis() || axis < 1 || axis > 4)
        return;
    m_manualCalibration.updateSpeed(m_reversalLatch, value);
    arm(partOfAxis(axis), bitOf(11));
}

void SharedRadioParts::forwardManualCalibration(float value)
{
    if (!m_manualCalibration.isActive())
        return;
    const int axis = m_manualCalibration.axis();
    m_manualCalibration.updateSpeed(m_reversalLatch, value);
    arm(partOfAxis(axis), bitOf(11));
}

void SharedRadioParts::setPartDriven(int part, bool on)
{
    announce(part, 5, on);
    if (on && part == partOfAxis(int(gen::Axis::Focus)))
        m_focusTaken = true;
}

void SharedRadioParts::announceMotorParts()
{
    for (int part : { 1, 2, 0, 4 })
        announce(part, 0, true);
}

void SharedRadioParts::setPlaneOffset(float metres)
{
    if (metres == m_planeOffset)
        return;
    m_deviceSet.planeOffset = Calculations::truncateTo<uint16_t>((metres + 0.005f) * 100.0f);
    armDevice(bitOf(4));
    LOG(DebugLight, "FocusBug plane offset send: %.2f", double(metres));
}

void SharedRadioParts::setFieldOfView(int view)
{
    constexpr const char* names[] = { "Normal", "Wide", "ExtraWide" };
    if (view >= 0 && view <= 2)
        m_deviceSet.fieldOfView = uint8_t(view);
    armDevice(bitOf(19));
    LOG(DebugLight, "FocusBug field of view send: %s", names[m_deviceSet.fieldOfView < 3 ? m_deviceSet.fieldOfView : 0]);
}

void SharedRadioParts::selectDistanceSource(int source)
{
    m_deviceSet.source = uint8_t(source + (m_sliderOnZvj ? 0x10 : 0));
    armDevice(bitOf(7));
    if (source >= 0 && source <= 6)
        storeActiveDistance(gen::CtmStates::Reading, m_deviceDistances[source]);
}

void SharedRadioParts::applySliderMode(gen::Axis sliderAxis)
{
    constexpr int sliderPart = 3;
    if (sliderAxis == gen::Axis::ZVJ) {
        setItemByte(8, 3);
        m_sliderOnZvj = true;
        selectDistanceSource(m_access.distanceMeasure().ZvjActiveSource - 1);
        arm(sliderPart, bitOf(8));
        announceDevice(12, true);
    } else {
        setItemByte(8, 0);
        armDevice(bitOf(5));
        arm(sliderPart, bitOf(9));
        m_sliderOnZvj = false;
        announceDevice(12, false);
    }
}

void SharedRadioParts::setItemDistance(int item, float metres)
{
    const int slot = distanceSlot(item);
    if (slot < 0)
        return;
    m_deviceSet.distances[slot] = metres < 0.0f ? 0xFFFF : Calculations::encodeDecade16(metres);
    armDevice(bitOf(item));
}

void SharedRadioParts::setItemByte(int item, uint8_t value)
{
    switch (item) {
    case 3:
        m_deviceSet.item3 = value;
        break;
    case 5:
        m_deviceSet.item5 = value;
        break;
    case 8:
        if (value >= 4)
            return;
        m_deviceSet.item8 = value;
        break;
    default:
        return;
    }
    armDevice(bitOf(item));
}

void SharedRadioParts::setItemPair(int item, uint8_t first, uint8_t second)
{
    if (item == 12) {
        m_deviceSet.item12[0] = first;
        m_deviceSet.item12[1] = second;
    } else if (item == 14) {
        // The peer's device types are settling: its choice stands for now.
        if (m_typeLock != 0 || second > 4)
            return;
        m_deviceSet.item14[0] = first;
        m_deviceSet.item14[1] = second;
    } else {
        return;
    }
    armDevice(bitOf(item));
}

void SharedRadioParts::setItem13(uint8_t value, float metres)
{
    m_deviceSet.item13 = value;
    m_deviceSet.item13Distance = metres < 0.0f ? 0xFFFF : Calculations::encodeDecade16(metres);
    armDevice(bitOf(13));
}

int SharedRadioParts::chooseDistanceSource()
{
    const gen::MemDistanceMeasure& dm = m_access.distanceMeasure();
    if (dm.FocusBugDeviceCount < 2)
        return -1;
    int source = dm.ZvjActiveSource;
    if (dm.ZvjTypeTop != gen::ZvjTargetType::Knob && dm.ZvjTypeBottom != gen::ZvjTargetType::Knob)
        source = 7;
    else if (dm.FocusBugDeviceCount - 1 < dm.ZvjActiveSource)
        source = 0;
    selectDistanceSource(source);
    return source;
}

void SharedRadioParts::setFocusModeItems(int axis, bool on)
{
    if (axis != int(gen::Axis::Focus))
        return;
    const int part = partOfAxis(axis);
    m_parts[size_t(part)].mode = on ? 5 : 3;
    arm(part, bitOf(8));
    if (m_sliderOnZvj)
        setItemByte(8, on ? 0 : 3);
    else
        setItemByte(5, on ? 1 : 0);
}

bool SharedRadioParts::testPartItem(int part, int bit)
{
    if (!validPart(part))
        return false;
    Part& p = m_parts[size_t(part)];
    uint8_t code = 0;
    return takeBit(p.pending, p.sent, bit, code);
}

bool SharedRadioParts::takeBit(uint32_t& word, uint32_t& sent, int bit, uint8_t& code)
{
    if (bit < 1 || bit > 31)
        return false;
    const uint32_t mask = 1u << bit;
    if (!(word & mask) || (sent & mask))
        return false;
    sent |= mask;
    code = uint8_t(bit - 1);
    return true;
}

void SharedRadioParts::dumpBytes(const char* label, std::span<const uint8_t> bytes, bool newline)
{
    std::printf("%s:", label);
    for (uint8_t byte : bytes)
        std::printf(" %02x", unsigned(byte));
    if (newline)
        std::printf("\n");
    std::fflush(stdout);
}

int16_t SharedRadioParts::focusDemandCode(const SharedMemProtocolAccess& access, bool stretch, float x)
{
    const gen::MemLens& tables = access.lens();
    if (stretch && access.dynamic().PreMarkedRingMeter != 0.0f
        && (tables.LensTableFocusMeter.TableActive || tables.LensTableFocusImperial.TableActive)) {
        x = 1.0f - (1.0f - x) * 1.0024254f;
        if (x < 0.0f)
            return 0;
        if (x > 1.0f)
            return 0x7FFF;
    }
    return int16_t(uint16_t(Calculations::truncateTo<uint32_t>(0.5f + x * 65535.0f)));
}

int SharedRadioParts::extraByteCount(unsigned flags)
{
    return ((flags & 0x100) ? 2 : 0) + ((flags & 0x200) ? 2 : 0);
}

int SharedRadioParts::targetTypeOf(int deviceType)
{
    return deviceType >= 1 && deviceType <= 4 ? deviceType + 1 : 1;
}

SharedRadioParts::Premarked SharedRadioParts::splitInches(float inches)
{
    if (inches < 12.0f)
        return { 0.0f, 0, inches };
    const Calculations::FeetInch split = Calculations::inchToFeetInch(inches);
    return { 0.0f, split.feet, split.inches };
}
