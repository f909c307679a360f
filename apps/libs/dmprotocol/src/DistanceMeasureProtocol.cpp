/*
 * Translates between a device's byte messages and shared block variables that are posted with
 * change events. receive() masks the message word and picks a handler; the handler checks the
 * length, decodes the bytes and publishes through put(). Distances pass through the lens focus
 * calculations and become positions, while scan points gather in m_points until a new frame number
 * publishes them. checkTimeout() and deviceLost() withdraw what no longer holds, guided by the
 * time stamps and seen flags that the handlers set. Outgoing commands leave through m_send.
 */
#include "DistanceMeasureProtocol.h"

#include "Calculations.h"
#include "FloatToInt.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstring>
#include <limits>

namespace {

// T is deduced from both the field and the value, so the two types must match exactly. That is why
// callers write int32_t(...) or a float constant.
template <typename T>
void put(T& field, uint32_t event, const T& value)
{
    setAndPost(field, Notify { event, 0, 0 }, value);
}

// The device's 16-bit fields are little-endian, unlike the rest of the camera link.
unsigned u16(const unsigned char* bytes)
{
    return unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
}

int i16(const unsigned char* bytes)
{
    // The step through int16_t restores the sign: the bytes 0x18 0xFC make 0xFC18, which is 64536
    // unsigned and -1000 here.
    return int(int16_t(uint16_t(u16(bytes))));
}

// Clears the low five bits before the dispatch, so 0x8D47 is handled like 0x8D40.
constexpr unsigned messageMask = 0xFFE0;
// What VxjMeasuredDistance holds while there is no distance: 0 mm (no target) or no device.
constexpr float noDistance = std::numeric_limits<float>::quiet_NaN();

} // namespace

DistanceMeasureProtocol::DistanceMeasureProtocol(SendFunction send, const gen::BlockSet& blocks, Clock clock)
    : m_send(std::move(send))
    , m_block(blocks.get<gen::MemDistanceMeasure>())
    , m_lens(blocks.get<gen::MemLens>())
    , m_calculations(blocks)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void DistanceMeasureProtocol::setMode(bool on)
{
    // Changes bit 7 alone and keeps the laser bit: 0x01 becomes 0x81 when switched on. The whole
    // byte goes out each time, so both settings must live in m_control.
    m_control = uint8_t(on ? (m_control | 0x80) : (m_control & ~0x80));
    sendControl();
}

void DistanceMeasureProtocol::setLaser(bool on)
{
    // The device's bit says "light source off".
    m_control = uint8_t(on ? (m_control & ~0x01) : (m_control | 0x01));
    sendControl();
}

void DistanceMeasureProtocol::sendControl()
{
    const unsigned char data[1] = { m_control };
    m_send(controlMessage, data, 1);
}

void DistanceMeasureProtocol::sendFocusRange(float nearPosition, float farPosition)
{
    const gen::LensTable& table = m_lens.LensTableFocusMeter;
    if (!table.TableActive)
        return;
    const float lower = float(table.LensTableLowerBound);
    const float span = float(table.LensTableUpperBound) - lower;
    // The range is widened by one hundredth of the table's span at each end. With bounds 0 and
    // 1000, positions 0.2 and 0.5 are looked up at about 190 and 510.
    const int nearValue = Calculations::truncateTo<int>(lower + (nearPosition - 0.01f) * span);
    const int farValue = Calculations::truncateTo<int>(lower + (farPosition + 0.01f) * span);
    const float dn = Calculations::getLinearValue(table, nearValue);
    const float df = Calculations::getLinearValue(table, farValue);
    if (dn == 0.0f || df == 0.0f)
        return;
    // The table's values are inverted before sending, which is why a zero ended the method above.
    // A near value that comes out as 0 goes out as 0xFFFF.
    uint16_t rn = Calculations::truncateTo<uint16_t>(1.0f / dn);
    if (rn == 0)
        rn = 0xFFFF;
    const uint16_t rf = Calculations::truncateTo<uint16_t>(1.0f / df);
    // The far value comes first, then the near one, each with its low byte first.
    const unsigned char data[4] = { uint8_t(rf & 0xFF), uint8_t(rf >> 8), uint8_t(rn & 0xFF), uint8_t(rn >> 8) };
    m_send(focusRangeMessage, data, 4);
}

bool DistanceMeasureProtocol::receive(unsigned word, const unsigned char* data, unsigned length)
{
    // Without data the length must not count: each handler checks it before reading a byte.
    if (!data)
        length = 0;
    switch (word & messageMask) {
    case infoPackageWord:
        receiveInfoPackage(data, length);
        return true;
    case amplitudeWord:
        receiveAmplitude(data, length);
        return true;
    case coordinatesWord:
        receiveCoordinates(data, length);
        return true;
    case measuredDistanceWord:
        receiveMeasuredDistance(data, length);
        return true;
    default:
        return false;
    }
}

void DistanceMeasureProtocol::receiveInfoPackage(const unsigned char* data, unsigned length)
{
    LOG(DebugLight, "DMP - receive INFO_PACKAGE");
    // Six bytes are needed because the last 16-bit field starts at offset 4. A first byte other
    // than 1 leaves the published values as they were.
    if (length < 6 || data[0] != 1)
        return;
    put(m_block.VxjNrOfIntervals, gen::VarVxjNrOfIntervalsChanged, int32_t(data[1]));
    put(m_block.VxjNearDistance, gen::VarVxjNearDistanceChanged, float(u16(data + 2)) / 1000.0f);
    put(m_block.VxjFarDistance, gen::VarVxjFarDistanceChanged, float(u16(data + 4)) / 1000.0f);
}

void DistanceMeasureProtocol::receiveAmplitude(const unsigned char* data, unsigned length)
{
    LOG(DebugLight, "DMP - receive DP_AMPLITUDE");
    if (length < 2)
        return;
    put(m_block.VxjDataPointIndex, gen::VarVxjDataPointIndexChanged, int32_t(data[0]));
    put(m_block.VxjDataPointValue, gen::VarVxjDataPointValueChanged, int32_t(data[1]));
}

void DistanceMeasureProtocol::receiveMeasuredDistance(const unsigned char* data, unsigned length)
{
    LOG(DebugLight, "DMP - receive DP_MEASURED_DISTANCE");
    if (length < 2)
        return;
    const unsigned millimetres = u16(data);
    // 0 mm is the device's "no target", not the near end of the scale.
    const float position = millimetres == 0 ? noDistance
                                            : m_calculations.focusDistanceToPosition(float(millimetres) * 0.001f);
    // Stamped for 0 mm as well: "no target" is a fresh answer, and the timeout counts from it.
    m_lastDistance = m_clock();
    m_distanceSeen = true;
    put(m_block.VxjMeasuredDistance, gen::VarVxjMeasuredDistanceChanged, position);
}

void DistanceMeasureProtocol::receiveCoordinates(const unsigned char* data, unsigned length)
{
    LOG(DebugLight, "DMP - receive DP_COORDINATES %d", int(length));
    // The stamp comes before the length check, so even an empty message keeps the published points
    // from going stale.
    m_lastCoordinates = m_clock();
    m_coordinatesSeen = true;
    if (length < 2)
        return;

    // A new frame number: the frame before it is complete, and only a complete frame is shown.
    const uint8_t frame = uint8_t(data[0] >> 4);
    // The high four bits number the frame, the low four go to m_part: 0x31 and 0x32 add to frame
    // 3, and 0x40 publishes it. Only the first m_pointCount records are stored, so records from a
    // longer frame may remain behind them.
    if (frame != m_frame) {
        m_frame = frame;
        put(m_block.VxjCoordinatesListSize, gen::VarVxjCoordinatesListSizeChanged, int32_t(m_pointCount));
        storeList(m_points, size_t(m_pointCount));
        m_pointCount = 0;
    }
    m_part = uint8_t(data[0] & 0x0F);

    // Points of four bytes follow the leading byte: 9 bytes hold points at offsets 1 and 5. An
    // incomplete point at the end is ignored, and so are points beyond pointCapacity.
    for (unsigned at = 1; at + 4 <= length && m_pointCount < pointCapacity; at += 4) {
        const float x = float(i16(data + at)) * 0.001f;
        const float y = float(u16(data + at + 2)) * 0.001f;
        m_points[m_pointCount++] = { 1, x, y, x * 0.5f, m_calculations.focusDistanceToPosition(y) };
    }
}

// The first count records of the shared list, posted when they changed.
void DistanceMeasureProtocol::storeList(const gen::VxjCoordinates* points, size_t count)
{
    const size_t bytes = sizeof(gen::VxjCoordinates) * count;
    // A count of 0 compares no bytes and so counts as unchanged: nothing is posted.
    if (std::memcmp(m_block.VxjCoordinatesList, points, bytes) == 0)
        return;
    std::memcpy(m_block.VxjCoordinatesList, points, bytes);
    post(int(gen::VarVxjCoordinatesListChanged), 0, 0);
}

void DistanceMeasureProtocol::checkTimeout()
{
    // Each on its own: a device that still sends its points may have stopped measuring.
    const auto now = m_clock();
    // At exactly 500 ms the distance still stands. Dropping the flag makes the clearing happen
    // once per silence, not on each tick.
    if (m_distanceSeen && now - m_lastDistance > staleAfter) {
        m_distanceSeen = false;
        put(m_block.VxjMeasuredDistance, gen::VarVxjMeasuredDistanceChanged, noDistance);
    }
    if (!m_coordinatesSeen || now - m_lastCoordinates <= staleAfter)
        return;
    m_coordinatesSeen = false;
    static const gen::VxjCoordinates none[pointCapacity] {};
    storeList(none, pointCapacity);
}

void DistanceMeasureProtocol::deviceLost()
{
    // What the device told of itself goes with it, as it was before it came.
    put(m_block.VxjNrOfIntervals, gen::VarVxjNrOfIntervalsChanged, int32_t(0));
    put(m_block.VxjNearDistance, gen::VarVxjNearDistanceChanged, 0.0f);
    put(m_block.VxjFarDistance, gen::VarVxjFarDistanceChanged, 0.0f);
    put(m_block.VxjDataPointIndex, gen::VarVxjDataPointIndexChanged, int32_t(0));
    put(m_block.VxjDataPointValue, gen::VarVxjDataPointValueChanged, int32_t(0));
    m_distanceSeen = false;
    put(m_block.VxjMeasuredDistance, gen::VarVxjMeasuredDistanceChanged, noDistance);
    m_coordinatesSeen = false;
    // Drops the points of an unfinished frame, which would otherwise be published with the next
    // change of frame number.
    m_pointCount = 0;
    put(m_block.VxjCoordinatesListSize, gen::VarVxjCoordinatesListSizeChanged, int32_t(0));
    static const gen::VxjCoordinates none[pointCapacity] {};
    storeList(none, pointCapacity);
}
