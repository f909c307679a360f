#pragma once

// The byte image of a marking ring, the same in a ring's 1-Wire EEPROM, in a ".rng" file and
// here: a head (lead-in, length and type), the data of the ring type, the signing date and a
// CRC, and for custom rings an extension with the axis, the points, the flags, a name and a
// CRC of its own. Multi-byte fields are little-endian; both CRCs are CRC-16/ARC stored high
// byte first (crc16's running value written little-endian). Knows nothing of shared memory:
// RingHelper moves images to and from the shared variables.

#include "RingRefusal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gen {
enum class Axis : uint32_t;
}

// One point of a custom ring: a position on the ring's travel (0 to 65535) and the scale value
// there, in the axis's unit (focus: 1 / metres, 0 = infinity; iris: thousandths of a stop).
struct RingPoint {
    uint16_t position;
    float value;
};

class RingContent {
public:
    static constexpr uint16_t validLeadIn = 0x4321;
    // The ring table holds the start, the points and the end in 5 entries.
    static constexpr size_t maxCustomPoints = 3;

    RingContent() = default;

    // ---- Queries ---------------------------------------------------------------------------

    int type() const { return m_lengthAndType >> 10; }
    bool isFocus() const;
    bool isIris() const;
    bool isCustom() const { return type() == 3; }
    bool isCustomFocus() const { return isCustom() && axisBits() == 1; }
    bool isCustomIris() const { return isCustom() && axisBits() == 2; }
    bool isCustomZoom() const { return isCustom() && axisBits() == 3; }
    bool isCustomEmpty() const { return isCustom() && (m_customFlag == 0 || axisBits() == 0); }
    bool isKnownType() const;
    // A valid lead-in and a known type; a custom ring also has to fit the ring table.
    bool isSupported() const;
    // Why the custom table cannot be drawn or looked up, nullptr when it can.
    // Why a custom ring's values cannot be used: not finite, out of order, an axis the unit
    // does not have.
    std::optional<RingFault> customFault() const;
    bool isMetric() const;
    bool isLeftHand() const;
    bool isReverse() const;

    // Metres; 0 without a close-focus word.
    float closeFocus() const;
    float irisOpen() const;
    float irisEnd() const;
    bool irisHasClose() const;
    // YYWW of a factory-marked ring, 0 when the data carries none.
    uint16_t signingDate() const;

    float customStart() const { return m_customStart; }
    float customEnd() const { return m_customEnd; }
    size_t pointCount() const { return m_points.size(); }
    const RingPoint& point(size_t i) const { return m_points.at(i); }
    bool pointFlag(int bit) const { return bit >= 0 && bit < 8 && (m_customFlags >> bit) & 1; }

    size_t imageSize(bool withCrc) const { return m_data.size() + (withCrc ? 8 : 6); }
    // Head, data and signing date, and the CRC when asked: the signed part of a ring.
    std::string imageBytes(bool withCrc) const;
    // The extension exactly as written.
    std::string customBytes() const;

    const char* kindName() const;
    const char* directionName() const;
    // The text shown for the ring ("0.45m", "2'6L", the iris or custom name).
    std::string label(bool withPrefix) const;
    const std::string& labelPrefix() const { return m_labelPrefix; }
    void setLabelPrefix(std::string prefix) { m_labelPrefix = std::move(prefix); }

    // CRC-16/ARC of head, data and signing date, chained on from crc.
    uint16_t computeCrc(uint16_t crc) const;
    // The same of the extension up to its CRC, from 0.
    uint16_t computeCustomCrc() const;
    // The stored CRC against one computed from crc (0 for a file, the running value after the
    // signature for a ring's EEPROM), and the extension's CRC where it is in use.
    bool checkCrc(uint16_t crc = 0) const;

    // True when the last read ran out of bytes before the image was whole.
    bool isTruncated() const { return m_truncated; }

    // ---- Builders --------------------------------------------------------------------------

    void clear();
    // clear, the valid lead-in, today's signing date.
    void initHeader();
    // A factory-style focus ring; closeFocus in metres when metric, else in inches. Left-hand
    // and reverse together throw.
    void setFocus(bool leftHand, bool reverse, bool metric, float closeFocus);
    // A factory-style iris ring; the name is cut to 6 bytes.
    void setIris(int open, int end, int flags, std::string_view name);
    void setEmptyCustom();
    void resetToEmptyCustom();
    // A custom ring without points; the axis must be Focus, Iris or Zoom. Call
    // updateCustomCrc once the points are added.
    void initCustom(gen::Axis axis, bool leftHand, bool reverse, float start, float end, bool metric,
                    const std::string& name);
    void addPoint(uint16_t position, float value) { m_points.push_back({ position, value }); }
    void setPointFlag(int bit, bool on);
    void updateCrc();
    void updateCustomCrc();
    // A focus or iris ring in the custom form; other rings keep their content.
    void toCustom();

    // Throws std::runtime_error "Checksum error" (also for a short read), "Not supported by
    // this ZXQ" or the custom table's fault; true otherwise. The builders throw with their texts alone, for callers to show.
    bool validate() const;

    // ---- Streams and files -----------------------------------------------------------------

    // Reads as much of an image as the stream holds and reports nothing: validate judges.
    void read(std::istream& in);
    void write(std::ostream& out) const;
    // A file that cannot be read (no regular file, or larger than a ring file can be) leaves
    // an all-zero image.
    void load(const std::string& path);
    // The same for a file opened (without blocking) by the caller, who keeps it; shown names
    // it in the log.
    void load(int fd, const std::string& shown);
    // Replaces the file atomically; false (logged) when it could not be written.
    [[nodiscard]] bool save(const std::string& path) const;

    // A ring's EEPROM: the 64-byte signature, then the image, its CRC chained over the
    // signature and the signature over the chip's id and the image. Throws OneWireError.
    void readEeprom(std::istream& content, const uint64_t& id);

    // The debug listing, one line per call of out.
    void print(const std::function<void(const std::string&)>& out) const;

private:
    // What load read (error: readRegularFile's answer), taken as the image.
    void loadRead(int error, const std::string& bytes, const std::string& shown);
    int axisBits() const { return m_customLengthAndAxis >> 10; }
    // Data word i (little-endian), 0 when the data is shorter.
    uint16_t dataWord(size_t i) const;
    void setType(int type);
    // Extension bytes 0-6, the points, then end, flags and name: what its CRC covers.
    std::string customCoveredBytes() const;

    uint16_t m_leadIn { 0 };
    uint16_t m_lengthAndType { 0 };
    std::vector<uint8_t> m_data;
    uint16_t m_signDate { 0 };
    uint16_t m_crc { 0 };
    uint8_t m_customFlag { 0 };
    uint16_t m_customLengthAndAxis { 0 };
    float m_customStart { 0.0f };
    std::vector<RingPoint> m_points;
    float m_customEnd { 0.0f };
    uint8_t m_customFlags { 0 };
    char m_customName[5] {};
    uint16_t m_customCrc { 0 };

    std::string m_labelPrefix;
    bool m_truncated { false };
};
