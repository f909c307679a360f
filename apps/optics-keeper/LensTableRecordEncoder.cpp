/*
 * Encodes a lens in memory and its identity (serial number, focal length, name, brand, unit) into
 * framed big-endian records, and wraps these into a lens file. encodeRecords puts the description
 * first and then the tables chosen by writtenTables; encodeFile adds the header, padding and
 * closing zeros. Where a loaded original exists, an unchanged record is copied byte for byte and a
 * changed one keeps what the lens data does not determine. Each newly encoded record ends in
 * finishRecord, which fills in the length and CRC, so nothing may be altered after it.
 */
#include "LensTableRecordEncoder.h"

#include "Crc.h"
#include "LensTableFile.h"
#include "Log.h"
#include "NibbleText.h"
#include "RecordBytes.h"
#include "TableDividers.h"
#include "gen/Blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

using recordbytes::appendBigEndian16;

// The whole field, not the length of a text: fieldIs compares all of it.
constexpr size_t textFieldSize = sizeof(gen::ScaleValues::PrimaryEngravedValueAsString);
constexpr uint8_t boundTag = 0xF0;
constexpr uint8_t infinityTag = 0xF8;
constexpr uint8_t closedTag = 0xFA;
constexpr uint8_t emptyTag = 0xFC;
// The file word, a reserved word and the 16-byte chunk header; the chunk's size counts from here.
constexpr size_t headerSize = 24;
constexpr size_t closingZeros = 16;
constexpr int closedIrisMargin = 136;
constexpr uint32_t feetUnit = 1;

// A text field up to its first zero, never past the field.
std::string fieldText(const char* field, size_t size) { return std::string(field, ::strnlen(field, size)); }

// True when the field holds exactly this text followed by zero bytes.
bool fieldIs(const char (&field)[textFieldSize], const char* text)
{
    // Comparing the full field means that "CL" followed by any other byte is not a match. The text
    // must fit the field.
    std::array<char, textFieldSize> expected {};
    std::memcpy(expected.data(), text, std::strlen(text));
    return std::memcmp(field, expected.data(), textFieldSize) == 0;
}

void appendText(std::vector<uint8_t>& out, const std::string& text)
{
    // Stops at a zero inside the text, which would otherwise split it in two and push the later
    // texts out of place.
    out.insert(out.end(), text.begin(), std::find(text.begin(), text.end(), '\0'));
    out.push_back(0);
}

} // namespace

LensTableRecordEncoder::LensTableRecordEncoder(
    std::string serialNumber, int focalLength, std::string lensName, std::string brand, gen::LenUnit unit)
    : m_serialNumber(std::move(serialNumber))
    , m_focalLength(focalLength)
    , m_lensName(std::move(lensName))
    , m_brand(std::move(brand))
    , m_unit(uint32_t(unit))
{
}

// std::stoi reads leading digits only, so "000" and "0-7" count as zero. An empty or wordy serial,
// or a number too large for int, throws and counts as not zero.
bool LensTableRecordEncoder::serialIsZero(const std::string& serialNumber)
{
    try {
        return std::stoi(serialNumber) == 0;
    } catch (const std::logic_error&) {
        return false;
    }
}

uint16_t LensTableRecordEncoder::lensIndexOf(const std::string& serialNumber)
{
    try {
        // Keeps the low 16 bits: "70000" gives 4464. Leading digits are enough, so "12A" gives 12.
        return uint16_t(std::stoi(serialNumber));
    } catch (const std::logic_error&) {
        // Codes as bytes, so the device and the host agree on characters beyond ASCII.
        uint32_t sum = 0;
        // Reached for text without leading digits and for numbers too large for int. "AB" gives 17
        // + 18 = 35; characters below '0' subtract, which the unsigned sum handles by wrapping.
        for (const char c : serialNumber)
            sum += uint32_t(int(uint8_t(c)) - '0');
        return uint16_t(sum);
    }
}

// Picks the active tables and their record types in writing order: at most one focus table, then
// iris, then zoom. The results point into lens, which must outlive them.
std::vector<LensTableRecordEncoder::Written> LensTableRecordEncoder::writtenTables(const gen::MemLens& lens,
                                                                                 uint32_t unit)
{
    std::vector<Written> written;
    // Feet lenses keep their imperial table, every other unit its metric one.
    if (unit == feetUnit) {
        if (lens.LensTableFocusImperial.TableActive)
            written.push_back({ &lens.LensTableFocusImperial, LensTableFile::FocusImperial, focusAxis });
    } else if (lens.LensTableFocusMeter.TableActive) {
        // Unit 0 stores the metric table as a metric record; a unit that is neither 0 nor feet
        // stores the same table under the imperial type.
        written.push_back({ &lens.LensTableFocusMeter,
                            unit == 0 ? LensTableFile::FocusMetric : LensTableFile::FocusImperial, focusAxis });
    }
    if (lens.LensTableIris.TableActive)
        written.push_back({ &lens.LensTableIris, LensTableFile::Iris, irisAxis });
    if (lens.LensTableZoom.TableActive)
        written.push_back({ &lens.LensTableZoom, LensTableFile::Zoom, zoomAxis });
    return written;
}

bool LensTableRecordEncoder::writesScale(const gen::MemLens& lens, gen::LenUnit unit)
{
    // A table of only its two bound entries carries no mark of the lens.
    for (const Written& w : writtenTables(lens, uint32_t(unit))) {
        if (w.table->LensTableValueListSize > 2)
            return true;
    }
    return false;
}

// Returns the name of the first table with a fault, or null when all written tables are in order.
// Each entry is compared with the one before it.
const char* LensTableRecordEncoder::tableOutOfOrder(const gen::MemLens& lens, gen::LenUnit unit)
{
    for (const Written& w : writtenTables(lens, uint32_t(unit))) {
        const auto& points = w.table->LensTableValueList;
        // Keeps the loop inside the array whatever size the table states.
        const auto count = std::clamp<int32_t>(w.table->LensTableValueListSize, 0, int32_t(std::size(points)));
        // Marks of different values at one position are out of order too; the end entries are
        // no marks.
        for (int32_t i = 1; i < count; ++i) {
            const gen::ScaleValues& a = points[i - 1];
            const gen::ScaleValues& b = points[i];
            // With four entries, i = 1 pairs the lower bound with a mark and i = 3 a mark with the
            // upper bound, so equal positions pass there. Only i = 2 compares two marks, and these
            // may share a position if value and text agree.
            const bool endEntry = i == 1 || i + 1 == count;
            if (b.EncoderValue < a.EncoderValue
                || (b.EncoderValue == a.EncoderValue && !endEntry
                    && (a.EngravedValue != b.EngravedValue
                        || std::memcmp(a.PrimaryEngravedValueAsString, b.PrimaryEngravedValueAsString,
                                       sizeof a.PrimaryEngravedValueAsString)
                            != 0)))
                return w.axis == irisAxis ? "iris" : w.axis == zoomAxis ? "zoom" : "focus";
        }
    }
    return nullptr;
}

namespace {

constexpr size_t recordHeadSize = 12;

// The bytes this unit writes at 3, 4 and 9 to 11 of a table record; the factor's whole units
// in byte 10 are the table's divider.
std::array<uint8_t, 5> ownHead(const gen::LensTable& table, uint8_t axis, int divider)
{
    // Limited to 7 bits because the top bit of this byte tells the motor side. Divider 2 gives
    // 0x02 with the motor at the left and 0x82 otherwise.
    const uint8_t units = uint8_t(std::clamp(divider, 1, 0x7F));
    return { LensTableRecordEncoder::recordVersion, axis, 0x00,
             uint8_t(units | (table.LensTableMotorAtLeftSide ? 0x00 : 0x80)),
             uint8_t(table.LensTableLowerBound < 105 ? 0x80 : 0x00) };
}

// Takes the same five bytes in the order of ownHead, so that the two can be compared. The record
// must have at least recordHeadSize bytes.
std::array<uint8_t, 5> headOf(const std::vector<uint8_t>& record)
{
    return { record[3], record[4], record[9], record[10], record[11] };
}

} // namespace

// Returns the records without padding, the description first. The loaded entries are matched by
// the address of their table, so they must refer to this same lens object.
std::vector<std::vector<uint8_t>> LensTableRecordEncoder::encodeRecords(const gen::MemLens& lens,
                                                                       std::span<const LoadedTable> loaded,
                                                                       const TableDividers* dividers)
{
    std::vector<std::vector<uint8_t>> records(1);
    encodeDescriptionRecord(records.back());
    for (const Written& w : writtenTables(lens, m_unit)) {
        records.emplace_back();
        const auto from = std::find_if(loaded.begin(), loaded.end(), [&](const LoadedTable& l) {
            // The type has to agree as well: after a change of unit the table may go out under
            // another type, and the old record no longer fits.
            return l.table == w.table && l.asLoaded && l.record.size() >= recordHeadSize && l.record[2] == w.type;
        });
        const int known = dividers ? dividers->of(*w.table) : 1;
        const int divider = known == TableDividers::fromMotorRange ? 1 : known;
        if (from == loaded.end())
            encodeTableRecord(records.back(), *w.table, w.type, w.axis, recordVersion, nullptr, divider);
        else if (std::memcmp(from->asLoaded.get(), w.table, sizeof *w.table) == 0)
            records.back() = from->record;
        else
            encodeTableRecord(records.back(), *w.table, w.type, w.axis, recordVersion, &*from, divider);
    }
    // Framed records carry their padding: the length field says where each ends.
    for (std::vector<uint8_t>& record : records)
        record.resize(std::min(record.size(), size_t(recordbytes::bigEndian16(record.data()))));
    return records;
}

std::vector<uint8_t> LensTableRecordEncoder::encodeFile(const gen::MemLens& lens, std::span<const LoadedTable> loaded,
                                                        const TableDividers* dividers)
{
    std::vector<uint8_t> file;
    // Size and check are zero for now, since the length of the records is not known yet; they are
    // filled in below.
    for (const uint32_t word : { LensTableFile::fileWord, 0u, 0u, 1u, 0u, 0u, LensTableFile::recordsMagic })
        recordbytes::appendLittleEndian32(file, word);
    for (const std::vector<uint8_t>& record : encodeRecords(lens, loaded, dividers)) {
        file.insert(file.end(), record.begin(), record.end());
        file.insert(file.end(), recordbytes::paddingOf(record.size()), 0);
    }
    // These zeros lie inside the chunk and count in its size. A reader takes them for an
    // incomplete record and finds no chunk after them.
    file.insert(file.end(), closingZeros, 0);

    // Counts the magic word, the padded records and the closing zeros: one record padded to 28
    // bytes gives 4 + 28 + 16 = 48.
    const uint32_t size = uint32_t(file.size() - headerSize);
    std::vector<uint8_t> words;
    recordbytes::appendLittleEndian32(words, size);
    recordbytes::appendLittleEndian32(words, ~size);
    // Byte 8 holds the chunk's size and byte 20 its check, the complement of the size.
    std::copy(words.begin(), words.begin() + 4, file.begin() + 8);
    std::copy(words.begin() + 4, words.end(), file.begin() + 20);
    return file;
}

namespace {

// The zero-ended texts of a description record from its first text to its CRC; three, the
// missing ones empty.
std::array<std::string, 3> descriptionTexts(const std::vector<uint8_t>& record, size_t first)
{
    std::array<std::string, 3> texts;
    // Leaves out the two CRC bytes, which could otherwise pass for text or for an ending zero.
    const size_t end = record.size() >= 2 ? record.size() - 2 : 0;
    size_t at = std::min(first, end);
    for (std::string& text : texts) {
        const auto begin = record.begin() + std::ptrdiff_t(at);
        const auto zero = std::find(begin, record.begin() + std::ptrdiff_t(end), uint8_t(0));
        text.assign(begin, zero);
        // Steps over the zero. A text without one runs up to the CRC, and the limit then leaves
        // the remaining texts empty.
        at = std::min(size_t(zero - record.begin()) + 1, end);
    }
    return texts;
}

void replaceLastOf(std::string& text, const std::string& what, const std::string& with)
{
    // An empty search text would be found at the end and append the new one, so it is excluded. In
    // "Prime 50 50mm" a change from 50 to 75 gives "Prime 50 75mm".
    if (const size_t at = what.empty() ? std::string::npos : text.rfind(what); at != std::string::npos)
        text.replace(at, what.size(), with);
}

} // namespace

// Writes the description either from the loaded record, changing only the fields that differ from
// their loaded values, or from scratch when there is none of version 7 or later that is long
// enough.
void LensTableRecordEncoder::encodeDescriptionRecord(std::vector<uint8_t>& out)
{
    const bool withoutSerial = serialIsZero(m_serialNumber);
    // Bytes 4 to 8 of a description from version 7 on: index, focal length, unit.
    constexpr size_t keptTexts = 9;
    if (m_kept && m_kept->record.size() >= keptTexts + 2 && m_kept->record[3] >= 7) {
        const std::vector<uint8_t>& kept = m_kept->record;
        const bool serialChanged = m_serialNumber != m_kept->serialNumber;
        const bool focalChanged = m_focalLength != m_kept->focalLength;
        const bool brandChanged = m_brand != m_kept->brand;
        const bool unitChanged = m_unit != m_kept->unit;
        std::vector<uint8_t> record = kept;
        if (serialChanged || focalChanged || brandChanged || unitChanged) {
            std::array<std::string, 3> texts = descriptionTexts(kept, keptTexts);
            // The lens's name keeps its words; a serial, focal length or brand it shows follows.
            if (serialChanged)
                replaceLastOf(texts[0], m_kept->serialNumber, m_serialNumber);
            // Both lengths must be positive, so that an unset one neither matches a stray digit in
            // the name nor is written into it.
            if (focalChanged && m_kept->focalLength > 0 && m_focalLength > 0)
                replaceLastOf(texts[0], std::to_string(m_kept->focalLength), std::to_string(m_focalLength));
            if (brandChanged && texts[0].starts_with(m_kept->brand + " "))
                texts[0].replace(0, m_kept->brand.size(), m_brand);
            // Restarts from the nine fixed bytes; texts and CRC are written again because their
            // places may shift.
            record.assign(kept.begin(), kept.begin() + keptTexts);
            if (serialChanged) {
                // A serial of zero selects the short version and an empty serial text. Otherwise
                // the version is raised to at least recordVersion, and a higher one in the file is
                // kept.
                record[3] = withoutSerial ? shortDescriptionVersion : std::max(kept[3], recordVersion);
                const uint16_t index = lensIndexOf(m_serialNumber);
                record[4] = uint8_t(index >> 8);
                record[5] = uint8_t(index);
                texts[1] = withoutSerial ? std::string() : m_serialNumber;
            }
            if (focalChanged) {
                record[6] = uint8_t(uint32_t(m_focalLength) >> 8);
                record[7] = uint8_t(m_focalLength);
            }
            if (unitChanged)
                record[8] = m_unit == feetUnit ? 1 : 0;
            if (brandChanged)
                texts[2] = m_brand;
            for (const std::string& text : texts)
                appendText(record, text);
            finishRecord(record);
        }
        out.insert(out.end(), record.begin(), record.end());
        // An unchanged record may come without padding. A changed one was padded by finishRecord,
        // so nothing is added to it.
        out.insert(out.end(), recordbytes::paddingOf(record.size()), 0);
        return;
    }
    // Two bytes are held free for the length, which finishRecord fills in. Nine fixed bytes
    // precede the texts: "Lens", "12" and "X" take 10 bytes with their zeros, so with the CRC the
    // length is 21, padded to 24.
    std::vector<uint8_t> record(2, 0);
    record.push_back(LensTableFile::Description);
    record.push_back(withoutSerial ? shortDescriptionVersion : recordVersion);
    // For serial "0" the index is 0, which LensTableFile replaces by a random one when it loads
    // the record.
    appendBigEndian16(record, lensIndexOf(m_serialNumber));
    appendBigEndian16(record, uint32_t(m_focalLength));
    record.push_back(m_unit == feetUnit ? 1 : 0);
    appendText(record, m_lensName);
    appendText(record, withoutSerial ? std::string() : m_serialNumber);
    appendText(record, m_brand);
    finishRecord(record);
    out.insert(out.end(), record.begin(), record.end());
}

// Writes head, lower bound, marks and upper bound. The first and last entries of the list are not
// written as marks; the table's bound fields stand for them, so even an empty list gives a valid
// record of 20 bytes.
void LensTableRecordEncoder::encodeTableRecord(std::vector<uint8_t>& out, const gen::LensTable& table, uint8_t type,
    uint8_t axis, uint8_t version, const LoadedTable* loaded, int divider)
{
    std::array<uint8_t, 5> head = ownHead(table, axis, divider);
    head[0] = version;
    // A file made on this unit had the fixed bytes, which follow the table (before its factor
    // said the divider, a factor of 1); another's keep theirs, but the side, which the table holds.
    if (loaded && loaded->asLoaded && loaded->record.size() >= recordHeadSize) {
        const std::array<uint8_t, 5> kept = headOf(loaded->record);
        // The loaded table is used here, not the edited one, since the file's head can only match
        // the state it was written from.
        if (kept != ownHead(*loaded->asLoaded, axis, divider) && kept != ownHead(*loaded->asLoaded, axis, 1)) {
            head = kept;
            head[3] = uint8_t((kept[3] & 0x7F) | (table.LensTableMotorAtLeftSide ? 0x00 : 0x80));
        }
    }
    const auto& points = table.LensTableValueList;
    const size_t count = size_t(std::clamp<int32_t>(table.LensTableValueListSize, 0, int32_t(std::size(points))));
    uint32_t maximum = uint32_t(table.LensTableMaxInterpolPos);
    // A closed iris mark sits just past the last stop: interpolation ends a little after it.
    if (type == LensTableFile::Iris && count >= 3 && fieldIs(points[count - 2].PrimaryEngravedValueAsString, "CL"))
        maximum = uint32_t(points[count - 3].EncoderValue) + closedIrisMargin;

    std::vector<uint8_t> record(2, 0);
    record.push_back(type);
    record.push_back(head[0]);
    record.push_back(head[1]);
    appendBigEndian16(record, maximum);
    appendBigEndian16(record, uint32_t(table.LensTableMinInterpolPos));
    record.push_back(head[2]);
    record.push_back(head[3]);
    record.push_back(head[4]);
    record.push_back(boundTag);
    appendBigEndian16(record, uint32_t(table.LensTableLowerBound));
    const bool focus = type == LensTableFile::FocusMetric || type == LensTableFile::FocusImperial;
    // Written as i + 1 < count because count is unsigned and count - 1 would wrap for an empty
    // list.
    for (size_t i = 1; i + 1 < count; ++i)
        appendPoint(record, points[i], focus);
    record.push_back(boundTag);
    appendBigEndian16(record, uint32_t(table.LensTableUpperBound));
    finishRecord(record);
    out.insert(out.end(), record.begin(), record.end());
}

// Writes a mark as packed text, tag and two-byte value. The text comes before its tag, so a reader
// skips bytes until it meets a tag. Infinity, closed and empty marks have a tag of their own and
// no text.
void LensTableRecordEncoder::appendPoint(std::vector<uint8_t>& out, const gen::ScaleValues& point, bool focus) const
{
    const uint8_t line = uint8_t(point.TableEntryFlags & 1);
    // The L, V and C bits; a tag without any of them is the bound's.
    const uint8_t flags = uint8_t(point.TableEntryFlags & 0x07);
    if (fieldIs(point.PrimaryEngravedValueAsString, "\u221E")) {
        // Only the line bit is kept beside a special tag: infinity is 0xF8 or 0xF9, closed 0xFA or
        // 0xFB.
        out.push_back(uint8_t(infinityTag + line));
    } else if (fieldIs(point.PrimaryEngravedValueAsString, "CL")) {
        out.push_back(uint8_t(closedTag + line));
    } else if (flags == 0) {
        // Neither number nor line engraved, and no part in interpolation: an empty entry,
        // which keeps its place as a mark where 0xF0 would read as a bound.
        out.push_back(emptyTag);
    } else {
        std::string text = fieldText(point.PrimaryEngravedValueAsString, textFieldSize);
        // The foot sign separates the two parts: "5" and "6" become 5'6, while a second part that
        // starts with '0' is dropped and leaves 5'.
        if (focus && m_unit == feetUnit)
            text += '\'';
        const std::string secondary
            = fieldText(point.SecondaryEngravedValueAsString, sizeof point.SecondaryEngravedValueAsString);
        if (!secondary.empty() && secondary[0] != '0')
            text += secondary;

        std::vector<uint8_t> codes;
        for (const char c : text) {
            const int code = nibbletext::codeOf(c);
            if (code >= 0)
                codes.push_back(uint8_t(code));
            else
                LOG(Warn, "Lens point text \"%s\": character 0x%02X has no code and is left out", text.c_str(),
                    unsigned(uint8_t(c)));
        }
        // Two codes share a byte, so an odd count gets a blank. The three codes of 5'6 take 2
        // bytes, and with tag and value the mark has 5.
        if (codes.size() % 2)
            codes.push_back(nibbletext::blankCode);
        for (size_t i = 0; i < codes.size(); i += 2)
            out.push_back(uint8_t(codes[i] << 4 | codes[i + 1]));
        // Only the flag bits: the marker stays a plain tag whatever the shared variable holds.
        out.push_back(uint8_t(boundTag | flags));
    }
    appendBigEndian16(out, uint32_t(point.EncoderValue));
}

// Turns a record whose first two bytes are reserved into its final form: length, CRC, padding.
// Call it once, as the last step.
void LensTableRecordEncoder::finishRecord(std::vector<uint8_t>& record)
{
    const size_t length = record.size() + 2;
    // The length field has 16 bits; a longer record would be stored with a wrong end.
    if (record.size() < 2 || length > 0xFFFF)
        RAISE_ERROR("A lens table record of %zu bytes cannot be framed", length);
    record[0] = uint8_t(length >> 8);
    record[1] = uint8_t(length);
    // The length is set first because the CRC covers it. The member carries the running value and
    // must start from 0 for each record.
    m_crc = 0;
    for (const uint8_t byte : record)
        m_crc = crc16UmtsUpdate(m_crc, byte);
    appendBigEndian16(record, uint16_t(~m_crc));
    // Padding follows the CRC and is not in the length: 21 bytes get 3 zeros.
    record.insert(record.end(), recordbytes::paddingOf(length), 0);
}
