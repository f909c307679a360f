/*
 * Turns the bytes of one scale record into entries and answers which value the scale has at an
 * encoder position. parse reads the head first, because the unit decides how parseValue reads an
 * engraved text and the direction decides which way the slopes run; parseEntry then takes the
 * entries one by one. computeSlopes stores slopes in the entries used for interpolation, and
 * valueAt continues from the entry that referenceEntry picks. Both must see the same m_inverse and
 * m_kind, or a slope would be applied on the wrong side of its entry or with the wrong formula.
 */
#include "ScaleTable.h"

#include "FloatToInt.h"
#include "NibbleText.h"
#include "RecordBytes.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

using recordbytes::bigEndian16;

constexpr size_t headSize = 12;
constexpr size_t crcSize = 2;

// Thousandths of the number read, unless it had more than three decimals.
uint32_t toThousandths(uint32_t number, int decimals)
{
    // Indexed by the number of decimals: "1.5" arrives as 15 with one decimal and gives 15 * 100 =
    // 1500.
    static constexpr uint32_t scale[] = { 1000, 100, 10, 1 };
    return decimals <= 3 ? number * scale[decimals] : number;
}

// 1 / x, with 0 for a value of 0: such a table is broken, and a division by zero would
// carry infinities into every value looked up.
double inverseOf(uint32_t value) { return value == 0 ? 0.0 : 1.0 / double(value); }

// One step up or down that stops at 0 and at infinite, so a corrected value cannot wrap round to
// the other end of the range.
uint32_t saturatingStep(uint32_t value, bool up)
{
    if (up)
        return value == ScaleTable::infinite ? value : value + 1;
    return value == 0 ? value : value - 1;
}

} // namespace

// The reset also clears old errors and a pending escape. It releases m_raw before the record is
// copied, so the record must not be a view of this table's own rawBytes().
void ScaleTable::parse(std::span<const uint8_t> record)
{
    *this = ScaleTable {};
    m_raw.assign(record.begin(), record.end());
    const uint8_t* bytes = m_raw.data();
    const size_t size = m_raw.size();

    // A record too short for its head keeps the defaults of what is missing.
    if (size > 2)
        m_recordType = bytes[2];
    if (size > 3)
        m_version = bytes[3];
    // Set before the length check and before any entry is read: parseValue needs the unit, and a
    // record cut off after its type still reports it.
    if (m_recordType == 1)
        m_unit = Metre;
    else if (m_recordType == 2)
        m_unit = Feet;
    if (size < headSize)
        return;

    m_calibrated = !(bytes[4] & 0x10);
    m_direction = (bytes[4] >> 5) & 1;
    m_kind = bytes[4] & 0x0F;
    // The two limits may come in either order; sorting them keeps minimum <= maximum, which
    // valueAt relies on.
    const uint16_t limitA = bigEndian16(bytes + 5);
    const uint16_t limitB = bigEndian16(bytes + 7);
    m_maximum = std::max(limitA, limitB);
    m_minimum = std::min(limitA, limitB);
    m_aboveRule = bytes[9] >> 4;
    m_belowRule = bytes[9] & 0x0F;
    m_motorAtLeft = !(bytes[10] & 0x80);
    // The top bit of both bytes is a separate flag and is masked off. Bytes 0x81 and 0x32 give 1 *
    // 1000 + 50 * 10 = 1500.
    m_factor = uint32_t(bytes[10] & 0x7F) * 1000 + uint32_t(bytes[11] & 0x7F) * 10;
    // Up to version 10 the flag is not taken from the record but follows from its type: false for
    // the two focus types, true for the others.
    m_fullTable = m_version > 10 ? !(bytes[11] & 0x80) : m_recordType != 1 && m_recordType != 2;

    const uint8_t* cursor = bytes + headSize;
    // The size is at least headSize here, so the subtraction cannot wrap; a record of 12 or 13
    // bytes gets an empty entry range.
    const uint8_t* const end = bytes + std::max(size - crcSize, headSize);
    // Each entry that is read moves the cursor by at least three bytes, so the loop ends.
    while (cursor < end && parseEntry(cursor, end)) { }

    // The walking direction follows from the first two used values that tell it.
    auto used = [](const ScaleEntry& entry) { return entry.usedForInterpolation; };
    // m_inverse is true when the values already run in entry order the way m_direction says. With
    // Increasing, 1000 then 2000 gives true and 3000 then 1000 gives false, so the walk in
    // computeSlopes rises in both cases. Leading zeros are skipped as the first value, but the
    // second may be 0.
    const auto first = std::find_if(m_entries.begin(), m_entries.end(),
        [](const ScaleEntry& e) { return e.usedForInterpolation && e.realValue != 0; });
    const auto second = first == m_entries.end() ? first : std::find_if(first + 1, m_entries.end(), used);
    if (second != m_entries.end())
        m_inverse
            = m_direction == Increasing ? first->realValue < second->realValue : first->realValue >= second->realValue;
    else
        m_inverse = m_direction == Increasing;

    if (m_entries.size() >= 2)
        computeSlopes();
    m_fixed = m_entries.size() == 1;
}

// An entry is its text, two characters codes per byte, then a tag of 0xF0 or more and a big-endian
// encoder value. The tag ends the text, so no length is stored. Returns false when fewer than
// three bytes remain, and text read until then is dropped.
bool ScaleTable::parseEntry(const uint8_t*& cursor, const uint8_t* end)
{
    std::string text;
    while (cursor < end && *cursor < 0xF0) {
        appendTextNibble(text, *cursor >> 4);
        appendTextNibble(text, *cursor & 0x0F);
        ++cursor;
    }
    if (end - cursor < 3)
        return false;

    const uint8_t tag = cursor[0];
    ScaleEntry entry;
    entry.encoderValue = bigEndian16(cursor + 1);
    cursor += 3;
    m_lowerBound = std::min(m_lowerBound, entry.encoderValue);
    m_upperBound = std::max(m_upperBound, entry.encoderValue);

    entry.lineEngraved = tag & 0x01;
    // With bit 3 set, bits 1 and 2 name a marker instead of being the number and interpolation
    // flags. Tag 0xF9 is infinity with a line, while 0xF7 is a plain entry with line, number and
    // interpolation. The closed marker has a number but takes no part in interpolation.
    if (tag & 0x08) {
        entry.special = true;
        switch ((tag >> 1) & 0x03) {
        case 0:
            text = std::string(1, infinityMarker);
            entry.numberEngraved = entry.usedForInterpolation = true;
            break;
        case 1:
            text = std::string(1, closedMarker);
            entry.numberEngraved = true;
            break;
        default:
            text.clear();
            break;
        }
    } else {
        entry.numberEngraved = tag & 0x02;
        entry.usedForInterpolation = tag & 0x04;
        entry.bound = tag == 0xF0;
    }
    entry.realValue = text.empty() ? 0 : parseValue(text);
    entry.text = std::move(text);
    m_entries.push_back(std::move(entry));
    return true;
}

// An escape code makes the next nibble index the second character set. The state is a member
// because that nibble may lie in the next byte. Codes outside both sets add nothing.
void ScaleTable::appendTextNibble(std::string& text, uint8_t code)
{
    if (m_escapePending) {
        m_escapePending = false;
        if (code < nibbletext::escaped.size())
            text += nibbletext::escaped[code];
    } else if (code < nibbletext::characters.size()) {
        text += nibbletext::characters[code];
    } else if (code == nibbletext::escapeCode) {
        m_escapePending = true;
    }
}

// Reads 5'6" as feet 5000 and number 6000, so 6000 + 5000 * 12 = 66000 thousandths of an inch,
// which gives 1676 mm. In a feet table a plain 5.5 becomes feet 5500 and ends at the same value.
uint32_t ScaleTable::parseValue(const std::string& text)
{
    // Unsigned arithmetic: a text of many digits wraps instead of overflowing.
    uint32_t number = 0;
    uint32_t feet = 0;
    int decimals = 0;
    bool inDecimals = false;
    bool imperial = false;
    for (const char c : text) {
        if (c == infinityMarker || c == closedMarker)
            return infinite;
        if (c == ' ')
            continue;
        if (c == '.') {
            inDecimals = true;
            decimals = 0;
        } else if (c == '\'') {
            // Feet are scaled with their own decimals before the counters restart for the inches.
            feet = toThousandths(number, decimals);
            number = 0;
            inDecimals = false;
            decimals = 0;
            imperial = true;
        } else if (c == '"') {
            imperial = true;
        } else {
            number = number * 10 + uint32_t(int(uint8_t(c)) - '0');
            if (inDecimals)
                ++decimals;
        }
    }
    number = toThousandths(number, decimals);

    const bool feetTable = m_unit == Feet;
    if (!imperial && !feetTable)
        return number;
    if (!imperial) {
        feet = number;
        number = 0;
    } else if (!feetTable) {
        // The mismatch is only reported; the value is still converted to millimetres.
        m_errorText += std::string("E: ") + tableName() + ": Value " + text + " wrong.\n";
        m_status = statusMessages;
    }
    // Thousandths of inches and of feet to millimetres, in single precision.
    const float inches = float(number) + float(feet) * 12.0f;
    return Calculations::truncateTo<uint32_t>(inches * 0.0254f);
}

// Walks the used entries so that the values run in m_direction, and stores in each the slope
// towards the next one on the walk. The last has no successor and repeats the slope before it, so
// positions beyond it continue the last segment.
void ScaleTable::computeSlopes()
{
    std::vector<size_t> walk;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].usedForInterpolation)
            walk.push_back(i);
    }
    if (!m_inverse)
        std::reverse(walk.begin(), walk.end());
    if (walk.empty()) {
        report("Not enough values for calculation.");
        return;
    }

    double slope = 0.0;
    uint32_t previous = m_entries[walk.front()].realValue;
    uint32_t current = previous;
    bool reported = false;
    for (size_t k = 1; k < walk.size(); ++k) {
        ScaleEntry& a = m_entries[walk[k - 1]];
        const ScaleEntry& q = m_entries[walk[k]];
        uint32_t next = q.realValue;
        // Catches a value that repeats or turns back against the trend so far; the first pair only
        // sets the trend. For 1000, 2000, 1500 the value compared next becomes 2001, so the trend
        // survives. The slopes still use the values as read, and one message covers the whole
        // table.
        if ((current >= next && previous < current) || (current <= next && previous > current)) {
            if (!reported)
                report("Scale not steady.");
            next = saturatingStep(current, previous < current);
            reported = true;
        }
        // Two entries at one encoder value have no slope between them.
        const int dx = int(q.encoderValue) - int(a.encoderValue);
        // Each kind has another quantity that is straight over the encoder value: the value
        // itself, its logarithm or its inverse. valueAt must undo the same one. A reciprocal scale
        // with 1000 at 0 and infinity at 1000 has slope -0.000001, so position 500 gives 1 /
        // 0.0005 = 2000.
        if (m_kind == Linear || m_kind == Logarithmic || m_kind == Reciprocal) {
            if (dx == 0)
                slope = 0.0;
            else if (m_kind == Linear)
                slope = (double(q.realValue) - double(a.realValue)) / dx;
            else if (m_kind == Logarithmic)
                slope = a.realValue == 0 || q.realValue == 0 ? 0.0
                                                             : std::log(double(q.realValue) / double(a.realValue)) / dx;
            else
                slope = ((q.realValue == infinite ? 0.0 : inverseOf(q.realValue)) - inverseOf(a.realValue)) / dx;
        }
        a.slope = slope;
        previous = current;
        current = next;
    }
    m_entries[walk.back()].slope = slope;
}

// Finds the entry whose slope covers the position. Needs at least one entry, in ascending encoder
// order, and returns the entry count when none is used for interpolation. With entries at 100, 200
// and 300, position 250 picks 200 when m_inverse is set and 300 otherwise, since the slope is
// stored at the end where the walk enters the segment.
size_t ScaleTable::referenceEntry(uint16_t encoderValue) const
{
    const size_t count = m_entries.size();
    size_t above = 0;
    while (above < count && m_entries[above].encoderValue <= encoderValue)
        ++above;
    size_t lo;
    size_t hi;
    if (above == count) {
        lo = hi = count - 1;
    } else if (above == 0) {
        lo = hi = 0;
    } else {
        lo = above - 1;
        hi = m_entries[lo].encoderValue == encoderValue ? lo : above;
    }
    if (m_inverse)
        std::swap(lo, hi);

    if (m_entries[hi].usedForInterpolation)
        return hi;
    // The nearest used entry, first in the walking direction of the table.
    auto searchDown = [&]() -> size_t {
        for (size_t i = hi; i-- > 0;) {
            if (m_entries[i].usedForInterpolation)
                return i;
        }
        return count;
    };
    auto searchUp = [&]() -> size_t {
        for (size_t i = hi + 1; i < count; ++i) {
            if (m_entries[i].usedForInterpolation)
                return i;
        }
        return count;
    };
    // Searches back towards the start of the walk first, because the slope there spans the unused
    // entry. The other side serves positions before the first used entry.
    const size_t first = m_inverse ? searchDown() : searchUp();
    return first != count ? first : m_inverse ? searchUp() : searchDown();
}

uint32_t ScaleTable::valueAt(uint16_t encoderValue) const
{
    if (m_entries.empty())
        return 0;
    const size_t at = referenceEntry(encoderValue);
    if (at == m_entries.size())
        return 0;
    const ScaleEntry& reference = m_entries[at];

    // Rule 0 holds the position at the limit, 1 and 2 answer infinite, and any other rule lets the
    // scale extrapolate.
    auto applyRule = [&](uint32_t rule, uint16_t limit) {
        if (rule == 0)
            encoderValue = limit;
        return rule == 1 || rule == 2;
    };
    if (encoderValue < m_minimum && applyRule(m_belowRule, m_minimum))
        return infinite;
    if (encoderValue > m_maximum && applyRule(m_aboveRule, m_maximum))
        return infinite;

    const double real = reference.realValue;
    const double dx = double(int(encoderValue) - int(reference.encoderValue));
    double value;
    switch (m_kind) {
    case Linear:
        value = real + dx * reference.slope;
        break;
    case Logarithmic:
        value = real * std::exp(dx * reference.slope);
        break;
    case Reciprocal: {
        const double inverse = inverseOf(reference.realValue) + dx * reference.slope;
        // An inverse of 0 is infinity itself, so it is answered before the division.
        if (inverse == 0.0)
            return infinite;
        value = 1.0 / inverse;
        break;
    }
    default:
        return 0;
    }
    // Extrapolation can run below zero, which an unsigned result cannot hold; the reference
    // entry's own value is returned instead.
    if (value < 0.0 && m_kind != Logarithmic)
        value = real;
    return Calculations::truncateTo<uint32_t, double>(value);
}

const char* ScaleTable::tableName() const
{
    switch (m_recordType) {
    case 1:
        return "Focus [m]";
    case 2:
        return "Focus [ft]";
    case 3:
    case 4:
        return "Iris";
    case 5:
        return "Zoom";
    default:
        return "unknown";
    }
}

// Messages accumulate, and the status stays raised until the next parse.
void ScaleTable::report(const char* message)
{
    m_errorText += std::string("E: ") + tableName() + ": " + message + "\n";
    m_status = statusMessages;
}

void ScaleTable::dump(std::ostream& out) const
{
    auto quoted = [&](const char* label, auto value) { out << label << "= '" << value << "'\n"; };
    out << "SCALE TABLE DUMP\n";
    out << "Len Unit          = '" << m_unit << "' (0 = meter, 1 = feet, 5 = lens)\n";
    quoted("Factor            ", m_factor);
    quoted("Fixed             ", m_fixed ? 1 : 0);
    quoted("Direction         ", m_direction == Increasing ? "INC" : "DEC");
    quoted("Calib. Motor Pos  ", m_motorAtLeft ? "Left" : "Right");
    quoted("Calibrated Data   ", m_calibrated ? "YES" : "NO (calculated)");
    quoted("Max Value         ", m_maximum);
    quoted("Min Value         ", m_minimum);
    quoted("Upper Bnd         ", m_upperBound);
    quoted("Lower Bnd         ", m_lowerBound);
    quoted("Full Table Values ", m_fullTable ? 1 : 0);
    out << "         ABS "
        << "   Engraved "
        << "       Real "
        << " L "
        << " V "
        << " C "
        << "\n";
    auto right = [](std::string text, size_t width) {
        return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
    };
    auto yesNo = [](bool flag) { return flag ? "  Y" : "  N"; };
    for (const ScaleEntry& entry : m_entries) {
        // The markers are control characters, so the dump shows words for them.
        const std::string shown = entry.text == std::string(1, infinityMarker) ? "INF"
            : entry.text == std::string(1, closedMarker)                       ? "CL"
                                                                               : entry.text;
        out << right(std::to_string(entry.encoderValue), 12) << right(shown, 12)
            << right(std::to_string(entry.realValue), 12) << yesNo(entry.lineEngraved) << yesNo(entry.numberEngraved)
            << yesNo(entry.usedForInterpolation) << "\n";
    }
    recordbytes::dump(out, m_raw);
}
