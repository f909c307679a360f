// The scale and description records parsed into tables: values, slopes, lookups, checks and
// dumps. Records are built here byte by byte, the way the file format lays them out.

#include "ScaleTable.h"
#include "Crc.h"
#include "LensDescription.h"
#include "TableDividers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string_view>

namespace {

struct Head {
    uint8_t type { 1 };
    uint8_t version { 15 };
    uint8_t flags { 0x21 }; // increasing, linear, calibrated
    uint16_t limitA { 0 };
    uint16_t limitB { 0xFFFF };
    uint8_t rules { 0x33 }; // extend both ways
    uint8_t side { 0x01 }; // motor left, factor 1.00
    uint8_t full { 0x00 };
};

struct Entry {
    std::string text;
    uint8_t tag;
    uint16_t abs;
};

void framed(std::vector<uint8_t>& record)
{
    const size_t length = record.size() + 2;
    record[0] = uint8_t(length >> 8);
    record[1] = uint8_t(length);
    const uint16_t crc = recordCrc16(record.data(), record.size());
    record.push_back(uint8_t(crc >> 8));
    record.push_back(uint8_t(crc));
}

// Text codes by the format's table: digits, ".", feet mark, inch mark, blank; ":", "+", "-"
// behind the escape 14.
std::vector<uint8_t> packed(std::string_view text)
{
    constexpr std::string_view plain = "0123456789.'\" ";
    constexpr std::string_view escaped = ":+-";
    std::vector<uint8_t> codes;
    for (const char c : text) {
        if (escaped.find(c) != std::string_view::npos)
            codes.insert(codes.end(), { 14, uint8_t(escaped.find(c)) });
        else
            codes.push_back(uint8_t(plain.find(c)));
    }
    if (codes.size() % 2)
        codes.push_back(13);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < codes.size(); i += 2)
        bytes.push_back(uint8_t(codes[i] << 4 | codes[i + 1]));
    return bytes;
}

// rawEntries follow the entries as they stand.
std::vector<uint8_t> scaleRecord(
    const Head& head, const std::vector<Entry>& entries, const std::vector<uint8_t>& rawEntries = {})
{
    std::vector<uint8_t> record { 0, 0, head.type, head.version, head.flags, uint8_t(head.limitA >> 8),
        uint8_t(head.limitA), uint8_t(head.limitB >> 8), uint8_t(head.limitB), head.rules, head.side, head.full };
    for (const Entry& entry : entries) {
        const std::vector<uint8_t> text = packed(entry.text);
        record.insert(record.end(), text.begin(), text.end());
        record.insert(record.end(), { entry.tag, uint8_t(entry.abs >> 8), uint8_t(entry.abs) });
    }
    record.insert(record.end(), rawEntries.begin(), rawEntries.end());
    framed(record);
    return record;
}

ScaleTable parsed(const Head& head, const std::vector<Entry>& entries)
{
    ScaleTable table;
    table.parse(scaleRecord(head, entries));
    return table;
}

constexpr uint8_t used = 0xF6; // V and C
constexpr uint8_t shown = 0xF2; // V only

TEST(ScaleTable, EngravedTextsAsValues)
{
    struct Case {
        uint8_t type;
        const char* text;
        uint32_t value;
        const char* error;
    };
    const Case cases[] = {
        { 2, "8'3", 2514, "" }, // (3000 + 8000 * 12) * 0.0254
        { 2, "2", 609, "" }, // plain feet in a feet table
        { 2, "11\"", 279, "" }, // inches only
        { 2, "1.5'", 457, "" }, // decimals of feet
        // The blank that pads the odd text is part of it.
        { 1, "5'6", 1676, "E: Focus [m]: Value 5'6  wrong.\n" }, { 1, "0.45", 450, "" },
        { 1, "1.5", 1500, "" }, // padded with a blank, which counts for nothing
        { 1, "12.345", 12345, "" }, { 1, "1.2345", 12345, "" }, // more than three decimals: not scaled
        { 3, "2.8", 2800, "" }, { 5, "24", 24000, "" },
        { 5, "9999999999", uint32_t(9999999999ull * 1000 % (1ull << 32)), "" }, // wraps, never overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Head head;
        head.type = c.type;
        const ScaleTable table = parsed(head, { { c.text, used, 10 } });
        ASSERT_EQ(table.entries().size(), 1u);
        EXPECT_EQ(table.entries()[0].realValue, c.value);
        EXPECT_EQ(table.errorText(), c.error);
        EXPECT_EQ(table.status(), *c.error ? ScaleTable::statusMessages : ScaleTable::statusClean);
    }
}

TEST(ScaleTable, TagsFlagsAndSpecialEntries)
{
    Head head;
    head.type = 3;
    const ScaleTable table = parsed(head,
        { { "", 0xF0, 5 }, { "4", 0xF7, 6 }, { "", 0xF8, 7 }, { "", 0xF9, 8 }, { "", 0xFA, 9 }, { "11", 0xFC, 10 },
            { "-1:+2", 0xF1, 11 } });
    struct Expected {
        const char* text;
        bool l, v, c, bound, special;
        uint32_t value;
    };
    const std::string infinity(1, ScaleTable::infinityMarker);
    const std::string closed(1, ScaleTable::closedMarker);
    const Expected expected[] = {
        { "", false, false, false, true, false, 0 },
        { "4 ", true, true, true, false, false, 4000 }, // padded
        { infinity.c_str(), false, true, true, false, true, ScaleTable::infinite },
        { infinity.c_str(), true, true, true, false, true, ScaleTable::infinite },
        { closed.c_str(), false, true, false, false, true, ScaleTable::infinite },
        { "", false, false, false, false, true, 0 }, // empty special: its text is dropped
        { "-1:+2", true, false, false, false, false, 0 },
    };
    ASSERT_EQ(table.entries().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const ScaleEntry& entry = table.entries()[i];
        EXPECT_EQ(entry.encoderValue, 5 + i);
        EXPECT_EQ(entry.text, expected[i].text);
        EXPECT_EQ(entry.lineEngraved, expected[i].l);
        EXPECT_EQ(entry.numberEngraved, expected[i].v);
        EXPECT_EQ(entry.usedForInterpolation, expected[i].c);
        EXPECT_EQ(entry.bound, expected[i].bound);
        EXPECT_EQ(entry.special, expected[i].special);
        if (i != 6) {
            EXPECT_EQ(entry.realValue, expected[i].value);
        }
    }
    EXPECT_EQ(table.lowerBound(), 5);
    EXPECT_EQ(table.upperBound(), 11);
}

TEST(ScaleTable, HeadFields)
{
    Head head;
    head.type = 2;
    head.version = 15;
    head.flags = 0x12; // decreasing, calculated, logarithmic
    head.limitA = 900;
    head.limitB = 100;
    head.rules = 0x12;
    head.side = 0x82; // motor right, 2 units
    head.full = 0x85; // not full, 5 hundredths
    ScaleTable table = parsed(head, {});
    EXPECT_EQ(table.unit(), ScaleTable::Feet);
    EXPECT_EQ(table.kind(), ScaleTable::Logarithmic);
    EXPECT_EQ(table.direction(), ScaleTable::Decreasing);
    EXPECT_FALSE(table.calibrated());
    EXPECT_EQ(table.maximum(), 900);
    EXPECT_EQ(table.minimum(), 100);
    EXPECT_EQ(table.aboveRule(), 1u);
    EXPECT_EQ(table.belowRule(), 2u);
    EXPECT_FALSE(table.motorAtLeft());
    EXPECT_EQ(table.factor(), 2050u);
    EXPECT_FALSE(table.fullTable());
    EXPECT_EQ(table.lowerBound(), 0xFFFF) << "no entries";
    EXPECT_EQ(table.upperBound(), 0);

    // Up to version 10 only the record type tells a full table.
    head.version = 10;
    EXPECT_FALSE(parsed(head, {}).fullTable());
    head.type = 5;
    EXPECT_TRUE(parsed(head, {}).fullTable());
    EXPECT_EQ(parsed(head, {}).unit(), ScaleTable::Lens);
}

TEST(ScaleTable, EscapeCarriesIntoTheNextEntry)
{
    // "1" and an escape end the first text; the next text's first code 2 is then a minus.
    const std::vector<uint8_t> record = scaleRecord(Head {}, {}, { 0x1E, used, 0x00, 0x01, 0x2D, used, 0x00, 0x02 });
    ScaleTable table;
    table.parse(record);
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].text, "1");
    EXPECT_EQ(table.entries()[1].text, "- ");
}

TEST(ScaleTable, RecordEndingInsideAnEntryKeepsTheEntriesBefore)
{
    std::vector<uint8_t> record = scaleRecord(Head {}, { { "1", used, 1 }, { "2", used, 2 } });
    // The second entry loses its encoder value's low byte; the CRC follows right after.
    record.erase(record.end() - 3);
    ScaleTable table;
    table.parse(record);
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries()[0].realValue, 1000u);
    EXPECT_TRUE(table.fixed());

    for (size_t size : { 0, 2, 3, 11, 12, 13 }) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> shortRecord(record.begin(), record.begin() + long(size));
        table.parse(shortRecord);
        EXPECT_TRUE(table.entries().empty());
        EXPECT_EQ(table.rawBytes(), shortRecord);
        EXPECT_EQ(table.valueAt(100), 0u);
    }
}

TEST(ScaleTable, SingleEntryIsFixedAndGivesItsValue)
{
    const ScaleTable table = parsed(Head {}, { { "2.5", used, 1234 } });
    EXPECT_TRUE(table.fixed());
    EXPECT_EQ(table.entries()[0].slope, 0.0);
    EXPECT_EQ(table.valueAt(1234), 2500u);
    EXPECT_EQ(table.valueAt(4000), 2500u);
    EXPECT_EQ(table.errorText(), "");
}

TEST(ScaleTable, UnsteadyScaleIsReportedOnce)
{
    const ScaleTable table = parsed(Head {},
        { { "1", used, 100 }, { "2", used, 200 }, { "1.5", used, 300 }, { "2.5", used, 400 }, { "1.8", used, 500 },
            { "3", used, 600 } });
    EXPECT_EQ(table.errorText(), "E: Focus [m]: Scale not steady.\n");
    EXPECT_EQ(table.status(), ScaleTable::statusMessages);
    // The slopes still come from the stored values.
    EXPECT_DOUBLE_EQ(table.entries()[1].slope, -5.0);

    // A new parse starts without the old messages.
    ScaleTable again = table;
    again.parse(scaleRecord(Head {}, { { "1", used, 100 }, { "2", used, 200 } }));
    EXPECT_EQ(again.errorText(), "");
    EXPECT_EQ(again.status(), ScaleTable::statusClean);
}

TEST(ScaleTable, WithoutUsedEntriesThereIsNothingToCalculate)
{
    Head head;
    head.type = 5;
    const ScaleTable table = parsed(head, { { "", 0xF0, 100 }, { "24", shown, 200 }, { "", 0xF0, 300 } });
    EXPECT_EQ(table.errorText(), "E: Zoom: Not enough values for calculation.\n");
    EXPECT_EQ(table.status(), ScaleTable::statusMessages);
    for (const uint16_t at : { 0, 100, 200, 250, 65535 })
        EXPECT_EQ(table.valueAt(at), 0u) << at;
    EXPECT_EQ(ScaleTable {}.valueAt(0), 0u);
}

TEST(ScaleTable, LookupInterpolatesAndAppliesTheRangeRules)
{
    // Linear zoom from 24 mm at 1000 to 72 mm at 3000, limits 1000 and 3000.
    Head head;
    head.type = 5;
    head.limitA = 3000;
    head.limitB = 1000;
    const std::vector<Entry> entries
        = { { "", 0xF0, 500 }, { "24", used, 1000 }, { "48", shown, 2000 }, { "72", used, 3000 }, { "", 0xF0, 3500 } };
    struct Case {
        uint8_t rules;
        uint16_t at;
        uint32_t value;
    };
    const Case cases[] = {
        { 0x00, 1000, 24000 },
        { 0x00, 1500, 36000 },
        { 0x00, 2000, 48000 },
        { 0x00, 3000, 72000 },
        { 0x00, 3400, 72000 }, // above, rule 0: the value at the maximum
        { 0x00, 600, 24000 }, // below, rule 0: the value at the minimum
        { 0x10, 3400, ScaleTable::infinite },
        { 0x20, 3400, ScaleTable::infinite },
        { 0x01, 600, ScaleTable::infinite },
        { 0x02, 600, ScaleTable::infinite },
        { 0x30, 3400, 81600 }, // any other rule extends the nearest segment
        { 0x03, 600, 14400 },
        { 0x03, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.rules) << std::dec << " at " << c.at);
        head.rules = c.rules;
        const ScaleTable table = parsed(head, entries);
        EXPECT_TRUE(table.inverse());
        EXPECT_EQ(table.valueAt(c.at), c.value);
    }
}

TEST(ScaleTable, ReciprocalAndLogarithmicLookups)
{
    // Focus: 1 m at 1000, 2 m at 2000, infinity at 3000.
    Head focus;
    focus.flags = 0x20;
    const ScaleTable table = parsed(focus, { { "1", used, 1000 }, { "2", used, 2000 }, { "", 0xF8, 3000 } });
    EXPECT_TRUE(table.inverse());
    EXPECT_EQ(table.valueAt(1000), 1000u);
    EXPECT_EQ(table.valueAt(1500), 1333u);
    EXPECT_EQ(table.valueAt(2000), 2000u);
    EXPECT_EQ(table.valueAt(2500), 4000u);

    // Iris, decreasing, stops 2.8 at 100 and 5.6 at 300.
    Head iris;
    iris.type = 3;
    iris.flags = 0x02;
    const ScaleTable stops = parsed(iris, { { "2.8", used, 100 }, { "5.6", used, 300 } });
    EXPECT_FALSE(stops.inverse());
    EXPECT_EQ(stops.valueAt(100), 2800u);
    EXPECT_EQ(stops.valueAt(200), 3959u); // 2800 * sqrt(2), cut toward zero
    EXPECT_EQ(stops.valueAt(300), 5600u);
}

// Degenerate tables from outside files: every lookup has a defined result (and the
// sanitizers stay silent).
TEST(ScaleTable, DegenerateTablesGiveDefinedValues)
{
    struct Case {
        const char* name;
        uint8_t flags;
        std::vector<Entry> entries;
        uint16_t at;
        uint32_t value;
    };
    const Case cases[] = {
        // Two used entries at one encoder value have no slope between them.
        { "same encoder value", 0x21, { { "1", used, 500 }, { "2", used, 500 }, { "3", used, 900 } }, 700, 2500 },
        { "same encoder value, exact", 0x21, { { "1", used, 500 }, { "2", used, 500 } }, 500, 2000 },
        { "reciprocal of 0", 0x20, { { "0", used, 100 }, { "2", used, 200 } }, 150, 4000 },
        { "reciprocal at 0", 0x20, { { "0", used, 100 }, { "2", used, 200 } }, 100, ScaleTable::infinite },
        { "logarithm of 0", 0x22, { { "0", used, 100 }, { "4", used, 200 } }, 150, 0 },
        { "logarithm beyond", 0x22, { { "0.001", used, 0 }, { "4000", used, 1 } }, 60000, ScaleTable::infinite },
        { "linear beyond", 0x21, { { "0", used, 0 }, { "4000000", used, 1 } }, 60000, ScaleTable::infinite },
        { "negative linear", 0x21, { { "1", used, 100 }, { "5", used, 200 } }, 0, 1000 },
        { "unknown kind", 0x27, { { "1", used, 0 }, { "2", used, 10 } }, 5, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Head head;
        head.type = 5;
        head.flags = c.flags;
        const ScaleTable table = parsed(head, c.entries);
        for (const ScaleEntry& entry : table.entries())
            EXPECT_TRUE(std::isfinite(entry.slope));
        EXPECT_EQ(table.valueAt(c.at), c.value);
    }
}

TEST(ScaleTable, NamesByRecordType)
{
    const std::pair<uint8_t, const char*> names[]
        = { { 1, "Focus [m]" }, { 2, "Focus [ft]" }, { 3, "Iris" }, { 4, "Iris" }, { 5, "Zoom" }, { 6, "unknown" } };
    for (const auto& [type, name] : names) {
        Head head;
        head.type = type;
        EXPECT_EQ(std::string(parsed(head, {}).tableName()), name);
    }
}

TEST(ScaleTable, DumpLines)
{
    Head head;
    head.limitA = 100;
    head.limitB = 3000;
    const ScaleTable table
        = parsed(head, { { "", 0xF0, 100 }, { "1.5", 0xF7, 1000 }, { "", 0xF8, 2000 }, { "", 0xF0, 3000 } });
    std::ostringstream out;
    table.dump(out);
    const std::string expected = "SCALE TABLE DUMP\n"
                                 "Len Unit          = '0' (0 = meter, 1 = feet, 5 = lens)\n"
                                 "Factor            = '1000'\n"
                                 "Fixed             = '0'\n"
                                 "Direction         = 'INC'\n"
                                 "Calib. Motor Pos  = 'Left'\n"
                                 "Calibrated Data   = 'YES'\n"
                                 "Max Value         = '3000'\n"
                                 "Min Value         = '100'\n"
                                 "Upper Bnd         = '3000'\n"
                                 "Lower Bnd         = '100'\n"
                                 "Full Table Values = '1'\n"
                                 "         ABS    Engraved        Real  L  V  C \n"
                                 "         100                       0  N  N  N\n"
                                 "        1000        1.5         1500  Y  Y  Y\n" // with its padding blank
                                 "        2000         INF  4294967295  N  Y  Y\n"
                                 "        3000                       0  N  N  N\n"
                                 "00 1c 01 0f 21 00 64 0b  b8 33 01 00 f0 00 64 1a  \n"
                                 "5d f7 03 e8 f8 07 d0 f0  0b b8 "
        +
        [&] {
            char crc[8];
            const auto& raw = table.rawBytes();
            std::snprintf(crc, sizeof crc, "%02x %02x ", raw[26], raw[27]);
            return std::string(crc);
        }()
        + "\n";
    EXPECT_EQ(out.str(), expected);
}

// The head from the version byte on, then each text ended by a 0 byte.
std::vector<uint8_t> descriptionRecord(std::vector<uint8_t> head, std::initializer_list<std::string_view> texts)
{
    // Length and type put in front of the head: GCC 12 warns falsely when the head is
    // inserted into a vector this short instead.
    head.insert(head.begin(), { 0, 0, 9 });
    std::vector<uint8_t> record = std::move(head);
    for (const std::string_view text : texts) {
        for (const char c : text)
            record.push_back(uint8_t(c));
        record.push_back(0);
    }
    framed(record);
    return record;
}

TEST(LensDescription, BothLayouts)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        uint32_t index;
        uint16_t focal;
        uint32_t unit;
        const char* shortDescription;
        const char* serial;
        const char* brand;
    };
    const Case cases[] = {
        { "new", descriptionRecord({ 15, 0x12, 0x67, 0x00, 0x32, 0x01 }, { "Prime 50", "4711R", "KOVA" }), 0x1267, 50,
            1, "Prime 50", "4711R", "KOVA" },
        { "new, capped focal length", descriptionRecord({ 7, 0, 1, 0x2E, 0xE0, 0x00 }, { "A", "1", "B" }), 1, 9999, 0,
            "A", "1", "B" },
        { "brand printable only", descriptionRecord({ 15, 0, 2, 0, 35, 0 }, { "A", "2", "Ko\x01va\x7F" }), 2, 35, 0,
            "A", "2", "Kova" },
        // Old: series 1, position 8 is 50 mm; the index is 24 bits.
        { "old, series one", descriptionRecord({ 6, 0x09, 0x00, 0x07, 0x01 }, { "Old 50", "77", "KOVA" }), 0x090007, 50,
            1, "Old 50", "77", "KOVA" },
        { "old, series two", descriptionRecord({ 5, 0x10, 0x60, 0x00, 0x00 }, { "Old 25", "", "X" }), 0x106000, 25, 0,
            "Old 25", "", "X" },
        { "old, beyond the series", descriptionRecord({ 6, 0x0A, 0x80, 0x00, 0x00 }, { "Odd", "1", "" }), 0x0A8000, 0,
            0, "Odd", "1", "" },
        { "old, other series", descriptionRecord({ 6, 0x18, 0x00, 0x00, 0x00 }, { "Odd", "1", "" }), 0x180000, 0, 0,
            "Odd", "1", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LensDescription description;
        description.parse(c.record);
        EXPECT_EQ(description.lensIndex(), c.index);
        EXPECT_EQ(description.focalLength(), c.focal);
        EXPECT_EQ(description.unit(), c.unit);
        EXPECT_EQ(description.shortDescription(), c.shortDescription);
        EXPECT_EQ(description.serialNumber(), c.serial);
        EXPECT_EQ(description.brand(), c.brand);
        EXPECT_EQ(description.rawBytes(), c.record);
    }
}

TEST(LensDescription, SerialFromTheIndexWhenTheTextsEndEarly)
{
    // After the name's 0 only the CRC follows: the serial number is the lens index.
    LensDescription description;
    description.parse(descriptionRecord({ 15, 0x12, 0x67, 0, 50, 0 }, { "Prime 50" }));
    EXPECT_EQ(description.shortDescription(), "Prime 50");
    EXPECT_EQ(description.serialNumber(), "4711");
    EXPECT_LE(description.brand().size(), 1u);

    // Nothing but the head, or not even that: empty values, nothing read past the end.
    for (const size_t size : { 0, 3, 5, 9 }) {
        const std::vector<uint8_t> record = descriptionRecord({ 15, 0, 0, 0, 0, 0 }, {});
        description.parse(std::span(record.data(), std::min(size, record.size())));
        EXPECT_EQ(description.shortDescription(), "");
        EXPECT_EQ(description.serialNumber(), "0");
    }
}

TEST(LensDescription, DumpLines)
{
    LensDescription description;
    description.parse(descriptionRecord({ 15, 0, 7, 0, 50, 1 }, { "Prime 50", "7", "KOVA" }));
    std::ostringstream out;
    description.dump(out);
    const std::string text = out.str();
    const std::string head = "LENS DESCRIPTION DUMP\n"
                             "Short Description = 'Prime 50'\n"
                             "Brand             = 'KOVA'\n"
                             "Serial Number     = '7'\n"
                             "Lens Index        = '7'\n"
                             "Focal Length      = '50'\n"
                             "Len Unit          = '1' (0 = meter, 1 = feet)\n"
                             "00 1b 09 0f 00 07 00 32  01 50 72 69 6d 65 20 35  \n"
                             "30 00 37 00 4b 4f 56 41  00 ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.size(), head.size() + 7) << "the CRC and the final line break";
}

// What a table record says of its divider: this unit writes it as the factor's whole units;
// an earlier unit wrote a factor of 1 with motor ranges that began at 105, so its lower bound
// entry tells it (a mark in the motor's last counts may lie below that entry); any other lower
// bound with a factor of 1 leaves it to the motor's range.
TEST(TableDividers, ARecordSaysItsDividerByItsFactorOrAnEarlierUnitsLowerBound)
{
    const struct {
        uint8_t side;
        uint8_t full;
        uint16_t lower;
        uint16_t firstMark;
        int divider;
    } cases[] = {
        { 0x02, 0x00, 205, 300, 2 },
        { 0x84, 0x00, 178, 300, 4 },
        { 0x01, 0x00, 105, 300, 1 },
        { 0x81, 0x80, 52, 300, 2 },
        { 0x01, 0x80, 26, 300, 4 },
        { 0x01, 0x00, 105, 24, 1 },
        { 0x01, 0x00, 205, 300, TableDividers::fromMotorRange },
        { 0x01, 0x80, 102, 300, TableDividers::fromMotorRange },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.side) << " from " << c.lower);
        Head head;
        head.side = c.side;
        head.full = c.full;
        const std::vector<uint8_t> record = scaleRecord(
            head, { { "", 0xF0, c.lower }, { "2", used, c.firstMark }, { "4", used, 9000 }, { "", 0xF0, 10000 } });
        EXPECT_EQ(TableDividers::ofRecord(record), c.divider);
    }
}

} // namespace
