#pragma once

// One scale record of a lens table file (focus in metres or feet, iris, zoom) parsed into its
// entries, with the slopes that interpolate between them, the checks of its values and a text
// dump. Works on the record's bytes only; parsing never fails: problems are lines of the error
// text, and the table keeps what was read.
//
// Values are thousandths of the table's unit (millimetres for both focus tables, thousandths of
// a stop, thousandths of a millimetre of zoom); 0xFFFFFFFF is infinity or the closed iris.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

struct ScaleEntry {
    uint16_t encoderValue { 0 };
    double slope { 0.0 };
    bool lineEngraved { false }; // L
    bool usedForInterpolation { false }; // C
    bool bound { false }; // the tag was 0xF0
    bool numberEngraved { false }; // V
    bool special { false };
    uint32_t realValue { 0 };
    // The engraved text; a special entry holds one marker character instead.
    std::string text;
};

class ScaleTable {
public:
    static constexpr char infinityMarker = 12;
    static constexpr char closedMarker = 18;
    static constexpr uint32_t infinite = 0xFFFFFFFF;

    enum Unit : uint32_t { Metre = 0, Feet = 1, Lens = 5 };
    enum Kind : uint32_t { Reciprocal = 0, Linear = 1, Logarithmic = 2 };
    enum Direction : uint32_t { Decreasing = 0, Increasing = 1 };
    static constexpr uint32_t statusClean = 0;
    static constexpr uint32_t statusMessages = 3;

    // The whole record, from its length field to its CRC; the table starts afresh.
    void parse(std::span<const uint8_t> record);
    uint32_t valueAt(uint16_t encoderValue) const;
    const char* tableName() const;
    void dump(std::ostream& out) const;

    // The steps of parse, open for tests of one entry or one text.
    bool parseEntry(const uint8_t*& cursor, const uint8_t* end);
    uint32_t parseValue(const std::string& text);
    void computeSlopes();

    uint8_t recordType() const { return m_recordType; }
    uint8_t version() const { return m_version; }
    uint32_t unit() const { return m_unit; }
    uint32_t factor() const { return m_factor; }
    bool fullTable() const { return m_fullTable; }
    uint32_t kind() const { return m_kind; }
    bool inverse() const { return m_inverse; }
    bool fixed() const { return m_fixed; }
    uint16_t maximum() const { return m_maximum; }
    uint16_t minimum() const { return m_minimum; }
    uint16_t lowerBound() const { return m_lowerBound; }
    uint16_t upperBound() const { return m_upperBound; }
    uint32_t aboveRule() const { return m_aboveRule; }
    uint32_t belowRule() const { return m_belowRule; }
    uint32_t direction() const { return m_direction; }
    bool calibrated() const { return m_calibrated; }
    bool motorAtLeft() const { return m_motorAtLeft; }
    const std::vector<ScaleEntry>& entries() const { return m_entries; }
    const std::vector<uint8_t>& rawBytes() const { return m_raw; }
    const std::string& errorText() const { return m_errorText; }
    uint32_t status() const { return m_status; }

private:
    void appendTextNibble(std::string& text, uint8_t code);
    void report(const char* message);
    size_t referenceEntry(uint16_t encoderValue) const;

    uint8_t m_recordType { 0 };
    uint8_t m_version { 0 };
    uint32_t m_unit { Lens };
    uint32_t m_factor { 1000 };
    bool m_fullTable { true };
    uint32_t m_kind { Linear };
    bool m_inverse { false };
    bool m_fixed { false };
    uint16_t m_maximum { 0 };
    uint16_t m_minimum { 0 };
    uint16_t m_lowerBound { 0xFFFF };
    uint16_t m_upperBound { 0 };
    uint32_t m_aboveRule { 0 };
    uint32_t m_belowRule { 0 };
    uint32_t m_direction { Increasing };
    bool m_calibrated { true };
    bool m_motorAtLeft { false };
    std::vector<ScaleEntry> m_entries;
    std::vector<uint8_t> m_raw;
    std::string m_errorText;
    uint32_t m_status { statusClean };
    bool m_escapePending { false };
};
