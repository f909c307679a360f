// The lens table file of a programmed lens: its header, description and table records, the
// packing of the points, and the file read back by the independent peer and by our loader.

#include "LensTableRecordEncoder.h"
#include "Crc.h"
#include "LensTableFile.h"
#include "ScaleTable.h"
#include "TabPeer.h"
#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using nlohmann::json;

// Each byte is widened to uint32_t before its shift, because a uint8_t promotes to int and 0x80 or
// more shifted by 24 wouldn't fit. The caller must make sure that four bytes follow the position.
uint32_t littleEndianAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
        | uint32_t(bytes[at + 3]) << 24;
}

void setPoint(
    gen::LensTable& table, size_t index, int flags, int encoder, const char* primary, const char* secondary = "")
{
    gen::ScaleValues& point = table.LensTableValueList[index];
    // Clears the whole point first, so nothing from an earlier fill stays in fields that aren't
    // set here.
    point = {};
    point.TableEntryFlags = flags;
    point.EncoderValue = encoder;
    // strncpy fills the rest with zeros but adds no terminator when the text takes up the array,
    // so the texts passed in must be shorter than that.
    std::strncpy(point.PrimaryEngravedValueAsString, primary, sizeof point.PrimaryEngravedValueAsString);
    std::strncpy(point.SecondaryEngravedValueAsString, secondary, sizeof point.SecondaryEngravedValueAsString);
}

struct Point {
    // Bit 1 is an engraved line, 2 an engraved number and 4 use in interpolation; the encoder puts
    // these three bits into the entry's tag.
    int flags;
    int encoder;
    const char* primary;
    // The inches after a foot value, or empty.
    const char* secondary;
};

// A table as lens programming leaves it: the bounds first and last, the marks between.
void fill(gen::LensTable& table, int lower, int upper, const std::vector<Point>& marks)
{
    // encodeFile leaves out a table that isn't active, so a test that wants it left out has to
    // clear this after the fill.
    table.TableActive = 1;
    // Bound and interpolation limit get the same value here; a test that must tell them apart
    // changes one afterwards.
    table.LensTableLowerBound = table.LensTableMinInterpolPos = lower;
    table.LensTableUpperBound = table.LensTableMaxInterpolPos = upper;
    table.LensTableMotorAtLeftSide = 1;
    // The bounds have no flags and no text, and their position as first and last point is what
    // marks them.
    setPoint(table, 0, 0, lower, "");
    for (size_t i = 0; i < marks.size(); ++i)
        setPoint(table, i + 1, marks[i].flags, marks[i].encoder, marks[i].primary, marks[i].secondary);
    setPoint(table, marks.size() + 1, 0, upper, "");
    // Counts the two bounds as well. After a refill with fewer marks old points remain behind the
    // new upper bound, and this size keeps them out.
    table.LensTableValueListSize = int(marks.size() + 2);
}

// make_unique value-initialises the lens; the tests count on its tables being inactive until they
// are filled.
std::unique_ptr<gen::MemLens> emptyLens() { return std::make_unique<gen::MemLens>(); }

// Name, brand and focal length are fixed, so with another serial the name still ends in 4711R.
LensTableRecordEncoder encoder(gen::LenUnit unit = gen::LenUnit::Meter, const std::string& serial = "4711R")
{
    return LensTableRecordEncoder(serial, 50, "KOVA Prime 50 4711R", "KOVA", unit);
}

// The framed records after the file's header, as the peer reads them.
json peerRecords(const std::vector<uint8_t>& file) { return tabpeer::decodeBytes(file)["chunks"][0]["records"]; }

// Checks the smallest file byte by byte: 24 bytes of headers, the magic number, one description
// record with its padding and 16 zeros.
TEST(LensTableRecordEncoder, LensWithoutTablesIsHeaderDescriptionAndZeros)
{
    const std::vector<uint8_t> file = encoder().encodeFile(*emptyLens());
    // For the default lens the record is 42 bytes and its padding 2, so the file has 28 + 42 + 2 +
    // 16 = 88 bytes and the size is 64.
    const size_t size = file.size() - 24;
    EXPECT_EQ(littleEndianAt(file, 0), 0x10305B0Eu);
    EXPECT_EQ(littleEndianAt(file, 4), 0u);
    EXPECT_EQ(littleEndianAt(file, 8), size);
    EXPECT_EQ(littleEndianAt(file, 12), 1u);
    EXPECT_EQ(littleEndianAt(file, 16), 0u);
    // The check word is the size with its bits inverted, 0xFFFFFFBF for a size of 64.
    EXPECT_EQ(littleEndianAt(file, 20), ~uint32_t(size));
    EXPECT_EQ(littleEndianAt(file, 24), 0xCEAB0000u);

    // Description: type, version, index, focal length, unit, then name, serial and brand.
    std::vector<uint8_t> body { 0x09, 15, 0x12, 0x67, 0x00, 50, 0x00 };
    // Each text ends with a zero byte, which is how a reader finds the start of the next one.
    for (const std::string text : { "KOVA Prime 50 4711R", "4711R", "KOVA" }) {
        body.insert(body.end(), text.begin(), text.end());
        body.push_back(0);
    }
    // The 4 more bytes are the length field in front and the CRC behind.
    const size_t length = body.size() + 4;
    ASSERT_EQ(file.size(), 28 + length + (4 - length % 4) % 4 + 16);
    EXPECT_EQ(file[28], length >> 8);
    EXPECT_EQ(file[29], length & 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 30, file.begin() + 30 + long(body.size())), body);
    // The CRC covers the length field and the body but neither itself nor the padding.
    const uint16_t crc = recordCrc16(file.data() + 28, length - 2);
    EXPECT_EQ(file[28 + length - 2], crc >> 8);
    EXPECT_EQ(file[28 + length - 1], crc & 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 28 + long(length), file.end()),
        std::vector<uint8_t>(file.size() - 28 - length, 0));

    const json peer = tabpeer::decodeBytes(file);
    EXPECT_TRUE(peer["chunks"][0]["check_ok"]);
    // The peer counts these zeros apart from the record's padding, although both are zero bytes in
    // a row.
    EXPECT_EQ(peer["chunks"][0]["zeros"], 16);
    ASSERT_EQ(peer["chunks"][0]["records"].size(), 1u);
}

// The index comes from the number at the front of the serial, cut to 16 bits, or from a sum over
// its characters when that gives no int. A serial of zeros alone also changes the version and is
// written as an empty text.
TEST(LensTableRecordEncoder, DescriptionVersionAndLensIndexFromTheSerialNumber)
{
    struct Case {
        const char* serial;
        uint16_t index;
        // 11 for a serial made of zeros alone, otherwise 15, also for an empty one.
        int version;
        const char* serialText;
    };
    // "4711R" stops at the letter and gives 4711, which is 0x1267. "  -3" skips the blanks, and -3
    // in 16 bits is 0xFFFD. 70000 loses 65536 and leaves 4464. Eleven nines don't fit an int, so
    // their digits add up to 99.
    const Case cases[] = {
        { "4711R", 0x1267, 15, "4711R" },
        { "0", 0, 11, "" },
        { "00", 0, 11, "" },
        { "ABC", 54, 15, "ABC" }, // (65 - 48) + (66 - 48) + (67 - 48)
        { "  -3", 0xFFFD, 15, "  -3" },
        { "99999999999", 99, 15, "99999999999" }, // beyond int: the sum of the digits
        { "", 0, 15, "" },
        { "70000", 70000 & 0xFFFF, 15, "70000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(LensTableRecordEncoder::lensIndexOf(c.serial), c.index);
        EXPECT_EQ(LensTableRecordEncoder::serialIsZero(c.serial), c.version == 11);
        // The description is the first record of the file, with or without tables behind it.
        const json record = peerRecords(encoder(gen::LenUnit::Feet, c.serial).encodeFile(*emptyLens()))[0];
        EXPECT_EQ(record["type"], 9);
        EXPECT_EQ(record["version"], c.version);
        EXPECT_EQ(record["index"], c.index);
        EXPECT_EQ(record["serial"], c.serialText);
        EXPECT_EQ(record["name"], "KOVA Prime 50 4711R");
        EXPECT_EQ(record["brand"], "KOVA");
        EXPECT_EQ(record["focal"], 50);
        EXPECT_EQ(record["feet"], true);
        EXPECT_TRUE(record["crc_ok"]);
    }
}

// The bytes of one point in a focus (or iris) record.
std::vector<uint8_t> pointBytes(gen::LenUnit unit, uint8_t type, const Point& point)
{
    // The point goes into the metric table whatever the type; the record type and the unit passed
    // to the encoder decide how it is packed.
    auto lens = emptyLens();
    fill(lens->LensTableFocusMeter, 0, 1000, { point });
    std::vector<uint8_t> record;
    encoder(unit).encodeTableRecord(record, lens->LensTableFocusMeter, type, LensTableRecordEncoder::focusAxis);
    // Length, head of 10, lower bound entry of 3; the point; upper bound entry, CRC, padding.
    const size_t length = size_t(record[0] << 8 | record[1]);
    // The length leaves out the padding, so taking 5 from it removes just the upper bound's 3
    // bytes and the CRC's 2.
    return std::vector<uint8_t>(record.begin() + 15, record.begin() + long(length) - 5);
}

TEST(LensTableRecordEncoder, PointsPackTheirTextsInNibbles)
{
    using gen::LenUnit;
    struct Case {
        const char* name;
        LenUnit unit;
        uint8_t type;
        Point point;
        std::vector<uint8_t> bytes;
    };
    // Digits pack as themselves, "." as A, the foot mark as B, the inch sign as C, and D is a
    // blank or fills the last half byte. 10 ft 6 in gives 1 0 B 6; with 0 inches the B stays and D
    // fills up. Then come the tag and the encoder value, high byte first. Infinity and closed
    // marks have no text, just tag 0xF8 or 0xFA plus the line bit.
    const Case cases[] = {
        { "10 ft 6 in", LenUnit::Feet, 2, { 7, 0x1234, "10", "6" }, { 0x10, 0xB6, 0xF7, 0x12, 0x34 } },
        { "10 ft 0 in", LenUnit::Feet, 2, { 6, 0x0102, "10", "0" }, { 0x10, 0xBD, 0xF6, 0x01, 0x02 } },
        { "1.5 m", LenUnit::Meter, 1, { 6, 300, "1.5", "" }, { 0x1A, 0x5D, 0xF6, 0x01, 0x2C } },
        { "inches", LenUnit::Meter, 1, { 2, 5, "0", "11\"" }, { 0x01, 0x1C, 0xF2, 0x00, 0x05 } },
        { "blank", LenUnit::Meter, 1, { 4, 5, "2 5", "" }, { 0x2D, 0x5D, 0xF4, 0x00, 0x05 } },
        { "infinity", LenUnit::Meter, 1, { 7, 900, "\u221E", "" }, { 0xF9, 0x03, 0x84 } },
        { "infinity, no line", LenUnit::Meter, 1, { 6, 900, "\u221E", "" }, { 0xF8, 0x03, 0x84 } },
        { "closed", LenUnit::Meter, 3, { 3, 10, "CL", "" }, { 0xFB, 0x00, 0x0A } },
        { "closed, no line", LenUnit::Meter, 3, { 2, 10, "CL", "" }, { 0xFA, 0x00, 0x0A } },
        { "iris in feet: no feet mark", LenUnit::Feet, 3, { 6, 10, "2.8", "" }, { 0x2A, 0x8D, 0xF6, 0x00, 0x0A } },
        { "no code: left out", LenUnit::Meter, 1, { 6, 10, "1x5", "" }, { 0x15, 0xF6, 0x00, 0x0A } },
        { "only the flag bits", LenUnit::Meter, 1, { 0x13, 10, "1", "" }, { 0x1D, 0xF3, 0x00, 0x0A } },
        { "no text", LenUnit::Meter, 5, { 6, 10, "", "" }, { 0xF6, 0x00, 0x0A } },
        // 0xF0 is the bound's tag: a mark with no flag is an empty entry, its text of no use.
        { "neither number nor line", LenUnit::Meter, 1, { 0, 10, "3", "" }, { 0xFC, 0x00, 0x0A } },
        { "bit 3 makes no special tag", LenUnit::Meter, 1, { 0x0A, 10, "1", "" }, { 0x1D, 0xF2, 0x00, 0x0A } },
    };
    // Set before the loop, as the message about the unknown character is written while the points
    // are packed.
    const tabpeer::LogMark mark;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointBytes(c.unit, c.type, c.point), c.bytes);
    }
    const std::string log = mark.text();
    // 0x78 is the "x" of "1x5": it is left out and logged, and the digits around it are still
    // packed.
    EXPECT_NE(log.find("\"1x5\": character 0x78 has no code"), std::string::npos) << log;
}

// Covers the head's three choices: where the maximum comes from, the motor side and the flag for a
// low lower bound.
TEST(LensTableRecordEncoder, TableRecordHead)
{
    auto lens = emptyLens();
    gen::LensTable& iris = lens->LensTableIris;
    fill(iris, 100, 30000, { { 6, 2000, "2.8", "" }, { 6, 27000, "22", "" }, { 2, 29000, "CL", "" } });
    iris.LensTableMotorAtLeftSide = 0;
    // Differs from the lower bound of 100, so the head shows that its minimum is the interpolation
    // limit.
    iris.LensTableMinInterpolPos = 150;
    // A byte already in the buffer must survive, since the encoder adds its record behind what is
    // there.
    std::vector<uint8_t> record { 0xAA };
    encoder().encodeTableRecord(record, iris, 3, LensTableRecordEncoder::irisAxis);
    // type, version, axis, max (27000 + 136 behind a closed mark), min, reserved, side, lower
    // flag (lower bound below 105), bound entry.
    const std::vector<uint8_t> head { 0x03, 15, 0x02, 0x6A, 0x00, 0x00, 150, 0x00, 0x81, 0x80, 0xF0, 0x00, 100 };
    EXPECT_EQ(record[0], 0xAA) << "appended";
    // Skips the byte put in beforehand and the two bytes of the record's length.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 3, record.begin() + 3 + long(head.size())), head);

    // Without the closed mark the maximum is the table's; a lower bound of 105 clears the flag.
    fill(iris, 105, 30000, { { 6, 2000, "2.8", "" }, { 6, 27000, "22", "" } });
    // Emptied, so the indices below count from the start of the record. The refill has also set
    // the motor back to the left.
    record.clear();
    encoder().encodeTableRecord(record, iris, 3, LensTableRecordEncoder::irisAxis);
    // No closed mark now, so the table's own 30000 is written instead of 27000 + 136.
    EXPECT_EQ(record[5], 30000 >> 8);
    EXPECT_EQ(record[6], 30000 & 0xFF);
    // 0x01 is the motor at the left; at the right this byte was 0x81.
    EXPECT_EQ(record[10], 0x01);
    EXPECT_EQ(record[11], 0x00);
}

TEST(LensTableRecordEncoder, FramingPadsToFourBytes)
{
    // Takes in each remainder of a division by 4, so padding of 3, 2, 1, 0 and again 3 bytes is
    // seen.
    for (const size_t length : { 13, 14, 15, 16, 17 }) {
        SCOPED_TRACE(length);
        // The caller leaves two bytes in front for the length, which finishRecord overwrites, and
        // the CRC is added behind. For 13 it gets 11 bytes, makes them 13 and pads to 16.
        std::vector<uint8_t> record(length - 2, 0x5A);
        encoder().finishRecord(record);
        // The outer remainder turns a padding of 4 into 0, so a record of 16 bytes doesn't grow.
        EXPECT_EQ(record.size(), length + (4 - length % 4) % 4);
        EXPECT_EQ(record[0], 0);
        EXPECT_EQ(record[1], length);
        const uint16_t crc = recordCrc16(record.data(), length - 2);
        EXPECT_EQ(record[length - 2], crc >> 8);
        EXPECT_EQ(record[length - 1], crc & 0xFF);
        for (size_t i = length; i < record.size(); ++i)
            EXPECT_EQ(record[i], 0);
    }
}

// The unit picks one focus table. If that one isn't active no focus record is written, and the
// other table doesn't step in.
TEST(LensTableRecordEncoder, FocusTableByUnit)
{
    struct Case {
        const char* name;
        gen::LenUnit unit;
        bool meter, imperial;
        std::vector<int> types;
        // Encoder value of the first mark, 1000 in the metric table and 2000 in the imperial one,
        // so it tells which table was written. It isn't looked at when no table is expected.
        int firstMark;
    };
    const Case cases[] = {
        { "feet: the imperial table", gen::LenUnit::Feet, true, true, { 9, 2 }, 2000 },
        { "feet without it: none", gen::LenUnit::Feet, true, false, { 9 }, 0 },
        { "metre: the metric table", gen::LenUnit::Meter, true, true, { 9, 1 }, 1000 },
        { "metre without it: none", gen::LenUnit::Meter, false, true, { 9 }, 0 },
        { "another unit: the metric table as type 2", gen::LenUnit(2), true, true, { 9, 2 }, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lens = emptyLens();
        fill(lens->LensTableFocusMeter, 0, 5000, { { 6, 1000, "1", "" } });
        fill(lens->LensTableFocusImperial, 0, 5000, { { 6, 2000, "3", "" } });
        // Has to follow the fills, because fill switches its table on.
        lens->LensTableFocusMeter.TableActive = c.meter;
        lens->LensTableFocusImperial.TableActive = c.imperial;
        const json records = peerRecords(encoder(c.unit).encodeFile(*lens));
        ASSERT_EQ(records.size(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(records[i]["type"], c.types[i]);
        if (c.types.size() > 1) {
            // Entry 0 is the lower bound, so the first mark is entry 1.
            EXPECT_EQ(records[1]["entries"][1]["abs"], c.firstMark);
        }
    }
}

// A programmed lens read back by the peer and by our own loader gives the tables it came from.
TEST(LensTableRecordEncoder, EncodedFileReadsBackToItsTables)
{
    auto lens = emptyLens();
    // The flags vary from mark to mark, so a bit that got lost or swapped would show; the mark at
    // 40000 has a number but takes no part in interpolation.
    fill(lens->LensTableFocusMeter, 90, 60000,
        { { 7, 5000, "0.45", "" }, { 6, 20000, "1", "" }, { 2, 40000, "3", "" }, { 7, 58000, "\u221E", "" } });
    fill(lens->LensTableIris, 200, 30000,
        { { 7, 2000, "2.8", "" }, { 6, 9000, "4", "" }, { 6, 27000, "22", "" }, { 3, 29000, "CL", "" } });
    fill(lens->LensTableZoom, 300, 64000, { { 6, 400, "24", "" }, { 6, 30000, "70", "" }, { 6, 63000, "290", "" } });
    // fill puts the motor at the left, so this one table covers the other side.
    lens->LensTableZoom.LensTableMotorAtLeftSide = 0;
    const std::vector<uint8_t> file = encoder().encodeFile(*lens);

    struct Expected {
        const gen::LensTable* table;
        int type;
        // Real values are in thousandths, "0.45" giving 450 and "24" giving 24000. The bounds read
        // as 0, and the closed mark shares the value for infinity.
        std::vector<uint32_t> values;
    };
    const Expected expected[] = {
        { &lens->LensTableFocusMeter, 1, { 0, 450, 1000, 3000, ScaleTable::infinite, 0 } },
        { &lens->LensTableIris, 3, { 0, 2800, 4000, 22000, ScaleTable::infinite, 0 } },
        { &lens->LensTableZoom, 5, { 0, 24000, 70000, 290000, 0 } },
    };

    const json peer = tabpeer::decodeBytes(file);
    const json& records = peer["chunks"][0]["records"];
    EXPECT_TRUE(peer["chunks"][0]["check_ok"]);
    // The description and three tables; the imperial focus table was never filled and has no
    // record.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["name"], "KOVA Prime 50 4711R");

    const std::string path = tabpeer::path("programmed.tab");
    tabpeer::writeBytes(path, file);
    LensTableFile loaded(path);
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(loaded.presentFlags(), 0x80 | 0x01 | 0x04 | 0x08);
    // Same order as the expected tables and as the records after the description, since one index
    // serves all three.
    const std::vector<uint8_t>* ours[] = { &loaded.focusMetric(), &loaded.iris(), &loaded.zoom() };

    for (size_t r = 0; r < std::size(expected); ++r) {
        const Expected& e = expected[r];
        const json& record = records[r + 1];
        SCOPED_TRACE(e.type);
        EXPECT_EQ(record["type"], e.type);
        EXPECT_TRUE(record["crc_ok"]);
        EXPECT_EQ(record["hex"], tabpeer::hex(*ours[r])) << "the loader keeps the record as written";
        ScaleTable table;
        table.parse(*ours[r]);
        EXPECT_EQ(table.errorText(), "");
        EXPECT_EQ(table.motorAtLeft(), bool(e.table->LensTableMotorAtLeftSide));
        EXPECT_EQ(table.lowerBound(), e.table->LensTableLowerBound);
        EXPECT_EQ(table.upperBound(), e.table->LensTableUpperBound);
        // The maximum isn't compared with the table, because for the iris the closed mark makes it
        // 27000 + 136 and not 30000.
        EXPECT_EQ(table.minimum(), e.table->LensTableMinInterpolPos);
        // Both size checks are ASSERTs, because the loop indexes all three lists with one counter.
        ASSERT_EQ(table.entries().size(), size_t(e.table->LensTableValueListSize));
        ASSERT_EQ(record["entries"].size(), table.entries().size());
        for (size_t i = 0; i < table.entries().size(); ++i) {
            SCOPED_TRACE(i);
            const gen::ScaleValues& source = e.table->LensTableValueList[i];
            const ScaleEntry& entry = table.entries()[i];
            EXPECT_EQ(entry.encoderValue, source.EncoderValue);
            EXPECT_EQ(record["entries"][i]["abs"], source.EncoderValue);
            EXPECT_EQ(entry.lineEngraved, bool(source.TableEntryFlags & 1));
            // A special tag has no bit for the number, yet the mark counts as engraved: infinity
            // with flags 7 and closed with 3 both have bit 2 set.
            EXPECT_EQ(entry.numberEngraved, bool(source.TableEntryFlags & 2));
            // The closed iris mark takes no part in interpolation, whatever its flags.
            if (std::string(source.PrimaryEngravedValueAsString) != "CL") {
                EXPECT_EQ(entry.usedForInterpolation, bool(source.TableEntryFlags & 4));
            }
            EXPECT_EQ(entry.realValue, e.values[i]);
            EXPECT_EQ(record["entries"][i]["value"], e.values[i]);
        }
    }
}

} // namespace
