#include "RingContent.h"

#include "AtomicFile.h"
#include "Crc.h"
#include "Log.h"
#include "SharedText.h"

#include "gen/Enums.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int typeCustom = 3;
constexpr int typeIris = 4;
constexpr size_t irisDataSize = 14;
// Extension bytes 0-6 (flag, length and axis, start) and 7-18 without the points (end,
// flags, name, CRC).
constexpr size_t customHeadSize = 7;
constexpr size_t customTailSize = 12;
constexpr size_t pointSize = 6;
constexpr uint16_t lengthBits = 0x03FF;

// Little-endian fields appended to a byte string.
void putU16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

void putFloat(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU16(out, uint16_t(bits & 0xFFFF));
    putU16(out, uint16_t(bits >> 16));
}

uint16_t getU16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

float getFloat(const uint8_t* bytes)
{
    const uint32_t bits = uint32_t(getU16(bytes)) | uint32_t(getU16(bytes + 2)) << 16;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads up to size bytes into a zeroed buffer and returns how many the stream held, so a
// short stream leaves zeros and never what a previous read left behind.
size_t readBytes(std::istream& in, uint8_t* buffer, size_t size)
{
    if (size == 0)
        return 0;
    std::memset(buffer, 0, size);
    if (!in.good())
        return 0;
    in.read(reinterpret_cast<char*>(buffer), std::streamsize(size));
    return size_t(in.gcount());
}

// Whether the stream held all of it.
bool readAll(std::istream& in, uint8_t* buffer, size_t size)
{
    return readBytes(in, buffer, size) == size;
}

// YYWW of the local date: the year's last two digits and the week counted from the first day.
uint16_t today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return uint16_t(local.tm_year % 100 * 100 + local.tm_yday / 7);
}

// A 16-bit field from a rounded value, held to the field's range.
uint16_t roundedU16(double value)
{
    const double rounded = std::floor(0.5 + value);
    if (!(rounded >= 0.0))
        return 0;
    return rounded >= 65535.0 ? 65535 : uint16_t(rounded);
}

std::string formatMetres(float metres)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", double(metres));
    std::string result(text);
    while (!result.empty() && result.back() == '0')
        result.pop_back();
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    return result + "m";
}

std::string formatFeetInches(double inches)
{
    const int feet = std::isfinite(inches) && std::fabs(inches) < 1e9 ? int(inches / 12) : 0;
    const double rest = inches - 12.0 * feet;
    char text[16];
    if (feet == 0)
        std::snprintf(text, sizeof text, "%.0f\"", rest);
    else if (rest <= 0.1)
        std::snprintf(text, sizeof text, "%i'", feet);
    else
        std::snprintf(text, sizeof text, "%i'%.0f", feet, rest);
    return text;
}

std::string hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// ---- Queries -------------------------------------------------------------------------------

bool RingContent::isFocus() const
{
    switch (type()) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 9:
        return true;
    default:
        return false;
    }
}

bool RingContent::isIris() const
{
    return type() == typeIris && m_data.size() >= irisDataSize;
}

bool RingContent::isKnownType() const
{
    return isFocus() || isIris() || isCustom();
}

bool RingContent::isSupported() const
{
    return m_leadIn == validLeadIn && isKnownType();
}

std::optional<RingFault> RingContent::customFault() const
{
    if (!isCustom())
        return std::nullopt;
    // The ring table holds the start, the points and the end.
    if (m_points.size() > maxCustomPoints)
        return RingFault { ringtext::TooManyPoints, "The custom ring holds " + std::to_string(m_points.size())
                                                        + " points, more than the " + std::to_string(maxCustomPoints)
                                                        + " of the ring table" };
    // Only a focus, iris or zoom ring has a scale here; an empty one names no axis.
    if (!isCustomEmpty() && !isCustomFocus() && !isCustomIris() && !isCustomZoom())
        return RingFault { ringtext::UnknownAxis, "The custom ring is for an axis this unit does not have" };
    if (!std::isfinite(m_customStart) || !std::isfinite(m_customEnd)
        || std::any_of(m_points.begin(), m_points.end(), [](const RingPoint& p) { return !std::isfinite(p.value); }))
        return RingFault { ringtext::NotFinite, "The custom ring holds a value that is not a finite number" };
    // A position is looked up along the points: out of order, or two values at one place, the
    // scale reads either.
    for (size_t i = 1; i < m_points.size(); ++i) {
        if (m_points[i].position < m_points[i - 1].position
            || (m_points[i].position == m_points[i - 1].position && m_points[i].value != m_points[i - 1].value))
            return RingFault { ringtext::OutOfOrder, "The points of the custom ring are out of order" };
    }
    return std::nullopt;
}

bool RingContent::isMetric() const
{
    if (isCustom())
        return pointFlag(6);
    const int t = type();
    return t == 1 || t == 6 || t == 8;
}

bool RingContent::isLeftHand() const
{
    if (isCustom())
        return pointFlag(5);
    return type() == 6 || type() == 7;
}

bool RingContent::isReverse() const
{
    if (isCustom())
        return pointFlag(4);
    return type() == 8 || type() == 9;
}

uint16_t RingContent::dataWord(size_t i) const
{
    return m_data.size() >= 2 * i + 2 ? getU16(&m_data[2 * i]) : 0;
}

float RingContent::closeFocus() const
{
    if (m_data.size() < 2)
        return 0.0f;
    // Millimetres or tenths of an inch, in double so that 450 gives exactly 0.45f.
    return float(dataWord(0) * (isMetric() ? 0.001 : 0.00254));
}

float RingContent::irisOpen() const
{
    return m_data.size() < irisDataSize ? 0.0f : float(dataWord(1));
}

float RingContent::irisEnd() const
{
    return m_data.size() < irisDataSize ? 0.0f : float(dataWord(2));
}

bool RingContent::irisHasClose() const
{
    return m_data.size() >= irisDataSize && (dataWord(3) & 1);
}

uint16_t RingContent::signingDate() const
{
    if (type() == typeIris && m_data.size() >= 16)
        return dataWord(7);
    if (m_data.size() >= 4 && (type() != typeIris || m_data.size() < irisDataSize))
        return dataWord(1);
    return 0;
}

std::string RingContent::imageBytes(bool withCrc) const
{
    std::string out;
    putU16(out, m_leadIn);
    putU16(out, m_lengthAndType);
    out.append(m_data.begin(), m_data.end());
    putU16(out, m_signDate);
    if (withCrc)
        putU16(out, m_crc);
    return out;
}

std::string RingContent::customCoveredBytes() const
{
    std::string out;
    out.push_back(char(m_customFlag));
    putU16(out, m_customLengthAndAxis);
    putFloat(out, m_customStart);
    for (const RingPoint& point : m_points) {
        putU16(out, point.position);
        putFloat(out, point.value);
    }
    putFloat(out, m_customEnd);
    out.push_back(char(m_customFlags));
    out.append(m_customName, sizeof m_customName);
    return out;
}

std::string RingContent::customBytes() const
{
    std::string out = customCoveredBytes();
    putU16(out, m_customCrc);
    return out;
}

const char* RingContent::kindName() const
{
    return isFocus() ? "Focus" : isIris() ? "Iris" : isCustom() ? "Custom" : "Unknown";
}

const char* RingContent::directionName() const
{
    return isReverse() ? "Reverse" : isLeftHand() ? "Left Hand" : "Regular";
}

std::string RingContent::label(bool withPrefix) const
{
    const std::string prefix = withPrefix ? m_labelPrefix : std::string();
    const int t = type();
    const char* hand = (t == 6 || t == 7) ? "L" : (t == 8 || t == 9) ? "R" : "";
    switch (t) {
    case 1:
    case 6:
    case 8:
        return prefix + formatMetres(closeFocus()) + hand;
    case 2:
    case 7:
    case 9:
        // The inches straight from the tenths, not back from metres: 240 is 2' and not 1'12.
        return prefix + formatFeetInches(dataWord(0) * 0.1) + hand;
    case typeIris: {
        if (m_data.size() <= 13)
            return {};
        const char* name = reinterpret_cast<const char*>(&m_data[8]);
        return prefix + std::string(name, strnlen(name, 6));
    }
    case typeCustom:
        return prefix + std::string(m_customName, strnlen(m_customName, sizeof m_customName));
    default:
        return {};
    }
}

uint16_t RingContent::computeCrc(uint16_t crc) const
{
    const std::string bytes = imageBytes(false);
    crc16(crc, bytes.data(), bytes.size());
    return crc;
}

uint16_t RingContent::computeCustomCrc() const
{
    const std::string bytes = customCoveredBytes();
    uint16_t crc = 0;
    crc16(crc, bytes.data(), bytes.size());
    return crc;
}

bool RingContent::checkCrc(uint16_t crc) const
{
    if (computeCrc(crc) != m_crc)
        return false;
    if (!isCustom() || m_customFlag == 0 || axisBits() == 0)
        return true;
    return computeCustomCrc() == m_customCrc;
}

// ---- Builders ------------------------------------------------------------------------------

void RingContent::clear()
{
    *this = RingContent();
}

void RingContent::initHeader()
{
    clear();
    m_leadIn = validLeadIn;
    m_signDate = today();
}

void RingContent::setType(int type)
{
    m_lengthAndType = uint16_t((m_lengthAndType & lengthBits) | (type & 0x3F) << 10);
}

void RingContent::setFocus(bool leftHand, bool reverse, bool metric, float closeFocus)
{
    initHeader();
    if (leftHand && reverse)
        throw RingRefusal(ringtext::LeftHandReverse, "Left Hand and Reverse not supported for premarked rings");
    const int base = leftHand ? 6 : reverse ? 8 : 1;
    setType(metric ? base : base + 1);
    const uint16_t distance = roundedU16(double(closeFocus) * (metric ? 1000.0 : 10.0));
    m_data = { uint8_t(distance & 0xFF), uint8_t(distance >> 8) };
    updateCrc();
}

void RingContent::setIris(int open, int end, int flags, std::string_view name)
{
    initHeader();
    setType(typeIris);
    std::string data;
    putU16(data, 1);
    putU16(data, uint16_t(open));
    putU16(data, uint16_t(end));
    data.push_back(char(flags & 0xFF));
    data.push_back(0);
    const std::string_view kept = sharedtext::utf8Prefix(name.substr(0, name.find('\0')), 6);
    data.append(kept);
    data.resize(irisDataSize, '\0');
    m_data.assign(data.begin(), data.end());
    updateCrc();
}

void RingContent::setEmptyCustom()
{
    initHeader();
    setType(typeCustom);
    m_data = { 0xFF, 0xFF };
    updateCrc();
    m_customLengthAndAxis &= lengthBits;
    m_customFlag = 0;
}

void RingContent::resetToEmptyCustom()
{
    clear();
    setEmptyCustom();
}

void RingContent::initCustom(gen::Axis axis, bool leftHand, bool reverse, float start, float end, bool metric,
                             const std::string& name)
{
    initHeader();
    setType(typeCustom);
    m_data = { 0xFF, 0xFF };
    updateCrc();
    m_customFlag = 1;
    if (axis != gen::Axis::Focus && axis != gen::Axis::Iris && axis != gen::Axis::Zoom) {
        const char* name = gen::enumText(axis);
        const std::string text =
            std::string("Axis ") + (name ? name : std::to_string(uint32_t(axis)).c_str()) + " not supported";
        LOG(Error, "%s", text.c_str());
        throw RingRefusal(ringtext::UnknownAxis, text);
    }
    m_customLengthAndAxis = uint16_t((m_customLengthAndAxis & lengthBits) | uint32_t(axis) << 10);
    m_customStart = start;
    m_customEnd = end;
    m_customFlags |= (reverse ? 0x10 : 0) | (leftHand ? 0x20 : 0) | (metric ? 0x40 : 0);
    const std::string_view kept = sharedtext::utf8Prefix(std::string_view(name).substr(0, name.find('\0')), 5);
    std::memcpy(m_customName, kept.data(), kept.size());
}

void RingContent::setPointFlag(int bit, bool on)
{
    if (bit < 0 || bit >= 8)
        return;
    if (on)
        m_customFlags = uint8_t(m_customFlags | 1u << bit);
    else
        m_customFlags = uint8_t(m_customFlags & ~(1u << bit));
}

void RingContent::updateCrc()
{
    m_lengthAndType = uint16_t((m_lengthAndType & ~lengthBits) | ((m_data.size() + 8) & lengthBits));
    m_crc = computeCrc(0);
}

void RingContent::updateCustomCrc()
{
    const size_t length = pointSize * m_points.size() + customHeadSize + customTailSize;
    m_customLengthAndAxis = uint16_t((m_customLengthAndAxis & ~lengthBits) | (length & lengthBits));
    m_customCrc = computeCustomCrc();
}

void RingContent::toCustom()
{
    const int t = type();
    if (isFocus()) {
        const float end = 1.0f / closeFocus();
        initCustom(gen::Axis::Focus, t == 6 || t == 7, t == 8 || t == 9, 0.0f, end, t == 1 || t == 6 || t == 8,
                   label(true));
        setPointFlag(0, false);
    } else if (isIris()) {
        const float open = irisOpen();
        const float end = irisEnd();
        const bool hasClose = irisHasClose();
        const std::string name = label(true);
        if (!hasClose) {
            initCustom(gen::Axis::Iris, false, false, open, end, true, name);
        } else {
            initCustom(gen::Axis::Iris, false, false, open, -2.0f, true, name);
            // The close position lies beyond the end as far as one more stop would.
            const double span = double(end) - double(open);
            const double divisor = span + 1000.0;
            const double position = divisor == 0.0 ? 0.0 : std::trunc(span * 65535.0 / divisor);
            addPoint(uint16_t(std::clamp(position, 0.0, 65535.0)), end);
            setPointFlag(1, true);
        }
        setPointFlag(0, true);
    }
    updateCustomCrc();
}

bool RingContent::validate() const
{
    if (m_truncated || !checkCrc(0))
        throw RingRefusal(ringtext::Checksum, "Checksum error");
    if (!isSupported())
        throw RingRefusal(ringtext::NotSupported, "Not supported by this ZXQ");
    if (const std::optional<RingFault> fault = customFault())
        throw RingRefusal(fault->text, fault->log);
    return true;
}

// ---- Streams and files ---------------------------------------------------------------------

void RingContent::read(std::istream& in)
{
    clear();
    uint8_t head[4];
    bool whole = readAll(in, head, sizeof head);
    m_leadIn = getU16(head);
    m_lengthAndType = getU16(head + 2);

    const size_t length = m_lengthAndType & lengthBits;
    const size_t dataSize = length < 8 ? 0 : length - 8;
    m_data.resize(dataSize);
    const size_t got = whole ? readBytes(in, m_data.data(), dataSize) : 0;
    // What the stream did not hold is not part of the image.
    m_data.resize(got);
    whole = whole && got == dataSize;

    uint8_t tail[4];
    whole = readAll(in, tail, sizeof tail) && whole;
    m_signDate = getU16(tail);
    m_crc = getU16(tail + 2);
    if (type() != typeCustom) {
        m_truncated = !whole;
        return;
    }

    uint8_t customHead[customHeadSize];
    whole = readAll(in, customHead, sizeof customHead) && whole;
    m_customFlag = customHead[0];
    m_customLengthAndAxis = getU16(customHead + 1);
    m_customStart = getFloat(customHead + 3);
    // An empty custom ring carries no point list and no tail worth reading.
    if (m_customFlag == 0 || axisBits() == 0) {
        m_truncated = !whole;
        return;
    }

    const size_t customLength = m_customLengthAndAxis & lengthBits;
    const size_t points = customLength < customHeadSize + customTailSize + pointSize
                              ? 0
                              : (customLength - customHeadSize - customTailSize) / pointSize;
    for (size_t i = 0; i < points && whole; ++i) {
        uint8_t point[pointSize];
        whole = readAll(in, point, sizeof point);
        if (whole)
            m_points.push_back({ getU16(point), getFloat(point + 2) });
    }

    uint8_t customTail[customTailSize];
    whole = readAll(in, customTail, sizeof customTail) && whole;
    m_customEnd = getFloat(customTail);
    m_customFlags = customTail[4];
    std::memcpy(m_customName, customTail + 5, sizeof m_customName);
    m_customCrc = getU16(customTail + 10);
    m_truncated = !whole;
}

void RingContent::write(std::ostream& out) const
{
    std::string bytes = imageBytes(true);
    if (isCustom())
        bytes += customBytes();
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void RingContent::load(const std::string& path)
{
    std::string bytes;
    const int error = readRegularFile(path, gen::paths::ringExtensionMaxBytes, bytes);
    loadRead(error, bytes, path);
}

void RingContent::load(int fd, const std::string& shown)
{
    std::string bytes;
    const int error = readRegularFile(fd, gen::paths::ringExtensionMaxBytes, bytes);
    loadRead(error, bytes, shown);
}

void RingContent::loadRead(int error, const std::string& bytes, const std::string& shown)
{
    if (error != 0) {
        LOG(Warn, "Could not read ring file %s: %s", shown.c_str(), std::strerror(error));
        clear();
        return;
    }
    std::istringstream in(bytes);
    read(in);
}

bool RingContent::save(const std::string& path) const
{
    std::ostringstream bytes;
    write(bytes);
    if (writeFileAtomically(path, bytes.str()))
        return true;
    const int error = errno;
    LOG(Error, "Could not save ring file %s: %s", path.c_str(), std::strerror(error));
    errno = error; // the caller tells the user why
    return false;
}

void RingContent::print(const std::function<void(const std::string&)>& out) const
{
    const size_t length = m_lengthAndType & lengthBits;
    out("Lead In:    0x" + hex4(m_leadIn));
    out("Type:       " + std::to_string(type()));
    out("Length:     " + std::to_string(length) + "(4 + " + std::to_string(m_data.size()) + " + 4)");
    std::string data = "Data:      ";
    for (uint8_t byte : m_data) {
        char text[4];
        std::snprintf(text, sizeof text, " %02x", byte);
        data += text;
    }
    out(data);
    out("Sign Date:  " + std::to_string(2000 + m_signDate / 100) + "w" + std::to_string(m_signDate % 100));
    out("CRC:        " + hex4(m_crc) + " stored, " + hex4(computeCrc(0)) + " calculated");
    if (!isCustom())
        return;

    const int axis = axisBits();
    const char* axisKind = axis == 0 ? "Empty" : axis == 1 ? "Focus" : axis == 2 ? "Iris" : "Unknown";
    out("Custom:");
    out("  Type:     " + std::to_string(axis) + "(" + axisKind + ")");
    out("  Length:   " + std::to_string(m_customLengthAndAxis & lengthBits) + "(7 + "
        + std::to_string(pointSize * m_points.size()) + " + 12)");
    out("  Start:    " + number(m_customStart));
    for (size_t i = 0; i < m_points.size(); ++i) {
        const RingPoint& point = m_points[i];
        // A custom focus ring lists its points as distances.
        const double value = isCustomFocus() ? 1.0 / double(point.value) : double(point.value);
        char text[64];
        std::snprintf(text, sizeof text, "  Data[%zu]:  %5u -> %5g", i, unsigned(point.position), value);
        out(text);
    }
    out("  End:      " + number(m_customEnd));
    out("  CRC:      " + hex4(m_customCrc) + " stored, " + hex4(computeCustomCrc()) + " calculated");
}
