// Loading and writing lens table files, with the files written and read by the independent
// peer (tests/peers/tabfile.py).

#include "LensTableFile.h"
#include "Crc.h"
#include "ScaleTable.h"
#include "TabPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using nlohmann::json;

// Builds an entry with the bound's tag 0xF0 and no text. The tables put one first and one last,
// and the scale class shifts take the first as their base.
json bound(int abs) { return { { "tag", 0xF0 }, { "abs", abs } }; }
// The low bits of a plain tag are 1 for an engraved line, 2 for an engraved number and 4 for use
// in interpolation, so 0xF6 is a number that interpolates but has no line, and 0xF7 has all three.
json mark(const std::string& text, int tag, int abs) { return { { "text", text }, { "tag", tag }, { "abs", abs } }; }

// The limits stay 100 and 5000 whatever the entries hold, so a test may pass entries outside them.
json metric(json entries)
{
    return { { "scale", { { "type", 1 }, { "limits", { 100, 5000 } }, { "entries", entries } } } };
}
json metricTable() { return metric({ bound(100), mark("1", 0xF6, 1000), mark("3", 0xF6, 3000), bound(5000) }); }
// Gives no limits, unlike the metric table; what the recipe leaves out is up to the peer's writer.
json zoomTable()
{
    return { { "scale", { { "type", 5 }, { "entries", { bound(0), mark("24", 0xF6, 10), bound(20) } } } } };
}
// An index of 0 makes the loader draw a random one, so tests that compare the record byte for byte
// must pass another value.
json description(int index, int focal)
{
    return { { "description",
        { { "index", index }, { "focal", focal }, { "name", "Prime 50" }, { "serial", "123" } } } };
}
// Scale classes in file order (a JSON object would sort them).
json classList(std::initializer_list<std::pair<const char*, double>> classes)
{
    // Starts as an explicit array, since a default json value is null and an empty class list
    // would then not be a list.
    json list = json::array();
    // json::array keeps each name and factor a two-element array; nlohmann reads a braced list of
    // such string-led pairs as an object, which would lose the order.
    for (const auto& [name, factor] : classes)
        list.push_back(json::array({ name, factor }));
    return list;
}
json records(json list) { return { { "type", 1 }, { "records", list } }; }
// Asks the peer for an end after the chunks. Tests that count back from the last byte of the file
// write their recipe out without it, so that the last chunk's data comes last.
json file(json chunks) { return { { "chunks", chunks }, { "end", true } }; }

// A whole lens in every record type, with two scale classes and the offsets of both focus
// records.
json wholeLens()
{
    // The limits are given larger first, so the loading test proves that minimum and maximum are
    // sorted out by value and not by position. The motor side and the two rules are set here too,
    // for the parser to report.
    const json imperial = { { "scale",
        { { "type", 2 }, { "kind", 0 }, { "limits", { 60000, 4000 } }, { "rules", { 1, 3 } }, { "motor_left", false },
            { "entries",
                { bound(4000), mark("1'6\"", 0xF7, 5000), mark("10", 0xF6, 40000),
                    { { "tag", 0xF9 }, { "abs", 58000 } }, bound(60000) } } } } };
    // A decreasing scale with its own kind and factor, so those fields are checked with values the
    // other tables don't set. Its 0xFA entry is a closed mark, which carries no text.
    const json iris = { { "scale",
        { { "type", 3 }, { "kind", 2 }, { "increasing", false }, { "factor", 1250 },
            { "entries",
                { bound(1000), mark("2.8", 0xF7, 2000), mark("22", 0xF6, 27000), { { "tag", 0xFA }, { "abs", 29000 } },
                    bound(30000) } } } } };
    // Metric stands before imperial here, while the writer puts imperial first, so a written image
    // shows the writer's own order. Classes come from chunks of type 2 and 3, and offsets of type
    // 4 are metric, those of type 5 imperial.
    return file({ records({ description(4711, 50), metricTable(), imperial, iris, zoomTable() }),
        { { "type", 2 }, { "classes", classList({ { "A", 0.0 }, { "B", 0.5 } }) } },
        { { "type", 3 }, { "classes", classList({ { "CC", -0.25 } }) } }, { { "type", 4 }, { "offsets", { 10, 20 } } },
        { { "type", 5 }, { "offsets", { 30, 40 } } } });
}

// The hex runs from the length to the CRC, without the padding, just as the loader holds a record.
// Both indices must exist, as operator[] on a const json doesn't check them.
std::string peerRecord(const json& decoded, size_t chunk, size_t record)
{
    return decoded["chunks"][chunk]["records"][record]["hex"];
}

// A random source that counts, so each draw is known.
LensTableFile::RandomSource counting(int start)
{
    // The lambda is mutable because it advances its own count: counting(1) draws 1, 2, 3, 4, and a
    // lens that holds it goes on counting from one load to the next.
    return [next = start]() mutable { return next++; };
}

// The CRC is the last two bytes, high byte first. This works on a record without padding and of at
// least two bytes.
uint16_t storedCrc(const std::vector<uint8_t>& record)
{
    return uint16_t(record[record.size() - 2] << 8 | record.back());
}

// Takes the peer's reading of the same file as the expected result: first the raw bytes of each
// record, then each field ScaleTable parses from them, and last the offsets and scale classes,
// which lie in chunks of their own.
TEST(LensTableFile, LoadsThePeersRecordsAndEntries)
{
    const std::string path = tabpeer::write("whole", wholeLens());
    const json peer = tabpeer::decode(path);
    LensTableFile lens(path);
    ASSERT_TRUE(lens.load()) << lens.errorText();
    EXPECT_EQ(lens.errorText(), "");
    // 0x80 is the description, 0x01 metric focus, 0x02 imperial focus, 0x04 iris and 0x08 zoom;
    // together they make 0x8F.
    EXPECT_EQ(lens.presentFlags(), 0x8F);

    // Must follow the record order in wholeLens, because the loop pairs both lists by index.
    const std::vector<uint8_t>* ours[]
        = { &lens.description(), &lens.focusMetric(), &lens.focusImperial(), &lens.iris(), &lens.zoom() };
    for (size_t i = 0; i < std::size(ours); ++i) {
        const json& record = peer["chunks"][0]["records"][i];
        SCOPED_TRACE(record["type"].dump());
        EXPECT_EQ(tabpeer::hex(*ours[i]), record["hex"]);
        // Type 9 is the description, which has no scale to parse; comparing its bytes is enough.
        if (record["type"] == 9)
            continue;
        ScaleTable table;
        table.parse(*ours[i]);
        EXPECT_EQ(table.recordType(), record["type"]);
        EXPECT_EQ(table.kind(), record["kind"]);
        EXPECT_EQ(table.direction() == ScaleTable::Increasing, record["increasing"]);
        // The peer reports the limits in file order, for the imperial record 60000 then 4000, so
        // they are ordered here before the comparison.
        const int limitA = record["limits"][0];
        const int limitB = record["limits"][1];
        EXPECT_EQ(table.maximum(), std::max(limitA, limitB));
        EXPECT_EQ(table.minimum(), std::min(limitA, limitB));
        EXPECT_EQ(table.aboveRule(), record["rules"][0]);
        EXPECT_EQ(table.belowRule(), record["rules"][1]);
        EXPECT_EQ(table.motorAtLeft(), record["motor_left"]);
        EXPECT_EQ(table.factor(), record["factor"]);
        EXPECT_EQ(table.fullTable(), record["full_table"]);
        const json& entries = record["entries"];
        // An ASSERT, because the loop below indexes the parsed entries by the peer's count.
        ASSERT_EQ(table.entries().size(), entries.size());
        for (size_t e = 0; e < entries.size(); ++e) {
            const ScaleEntry& entry = table.entries()[e];
            SCOPED_TRACE(entries[e].dump());
            EXPECT_EQ(entry.encoderValue, entries[e]["abs"]);
            EXPECT_EQ(entry.lineEngraved, entries[e]["L"]);
            EXPECT_EQ(entry.numberEngraved, entries[e]["V"]);
            EXPECT_EQ(entry.usedForInterpolation, entries[e]["C"]);
            EXPECT_EQ(entry.realValue, entries[e]["value"]);
            EXPECT_EQ(entry.special, entries[e].contains("special"));
            // Infinity and closed marks are told by their tag alone, so the text is compared just
            // for plain entries.
            if (!entry.special) {
                EXPECT_EQ(entry.text, entries[e]["text"]);
            }
        }
    }

    EXPECT_EQ(lens.metricOffsets(), (std::vector<uint16_t> { 10, 20 }));
    EXPECT_EQ(lens.imperialOffsets(), (std::vector<uint16_t> { 30, 40 }));
    // The entry put in beforehand shows that names are appended and the caller's list isn't
    // cleared.
    std::vector<std::string> names { "before" };
    EXPECT_TRUE(lens.scaleClassNames(names));
    EXPECT_EQ(names, (std::vector<std::string> { "before", "A", "B", "CC" }));
    // The classes of both chunks end up in one list, in file order: A and B from type 2, then CC
    // from type 3.
    ASSERT_EQ(lens.scaleClasses().size(), 3u);
    EXPECT_EQ(lens.scaleClasses()[1].factor, 0.5);
    EXPECT_EQ(lens.scaleClasses()[2].factor, -0.25);
    // After a load the current class is the one with factor 0, here A.
    EXPECT_EQ(lens.currentScaleClass().name, "A");
}

// Writing keeps the records alone, so the classes and offsets of the loaded lens are gone from the
// image. The peer checks the framing, and a second load checks that nothing changes on a further
// round.
TEST(LensTableFile, WrittenImageIsOneRecordsChunkThePeerReadsRecordForRecord)
{
    LensTableFile lens(tabpeer::write("written", wholeLens()));
    ASSERT_TRUE(lens.load());
    std::ostringstream out;
    lens.write(out);
    const std::string text = out.str();
    const std::vector<uint8_t> image(text.begin(), text.end());
    EXPECT_EQ(image, lens.image());

    const json peer = tabpeer::decodeBytes(image);
    EXPECT_EQ(peer["word"], 0x10305B0E);
    ASSERT_EQ(peer["chunks"].size(), 1u) << "no scale class or offset chunks";
    const json& chunk = peer["chunks"][0];
    EXPECT_EQ(chunk["type"], 1);
    EXPECT_TRUE(chunk["check_ok"]);
    EXPECT_EQ(chunk["magic"], 0xCEAB0000);
    // The size leaves out the first 24 bytes, which are the file's 8 and the chunk header's 16,
    // but counts the magic number that follows them.
    EXPECT_EQ(chunk["size"], image.size() - 24);
    // The writer's fixed order, with imperial before metric, although the loaded file had them the
    // other way round.
    const std::vector<uint8_t>* order[]
        = { &lens.description(), &lens.focusImperial(), &lens.focusMetric(), &lens.iris(), &lens.zoom() };
    ASSERT_EQ(chunk["records"].size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        const json& record = chunk["records"][i];
        EXPECT_EQ(record["hex"], tabpeer::hex(*order[i]));
        EXPECT_TRUE(record["crc_ok"]);
        const std::string padding = record["padding"];
        // The padding is hex text with two digits a byte, hence the halving: a record of 13 bytes
        // needs "000000", three bytes, to reach 16.
        EXPECT_EQ((int(record["length"]) + padding.size() / 2) % 4, 0u);
        EXPECT_EQ(padding, std::string(padding.size(), '0'));
    }

    // Reading our image again gives the same records.
    const std::string again = tabpeer::path("written-again.tab");
    tabpeer::writeBytes(again, image);
    LensTableFile reread(again);
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.image(), image);
    std::vector<std::string> names;
    // With no classes in the file the call returns false and adds nothing.
    EXPECT_FALSE(reread.scaleClassNames(names));
    EXPECT_TRUE(names.empty());
}

// One file for the peer to write and what loading it must give. A failed load still has an
// expected set of flags, since records read before the failure stay.
struct LoadCase {
    // Serves as JSON key and as file name, so it must be unique among the cases.
    const char* name;
    json recipe;
    bool loads;
    const char* error;
    uint16_t present;
    // Further checks on the loaded file and the peer's recipe.
    std::function<void(const LensTableFile&, const json& recipe)> check;
};

// Has the peer write the files of all cases first, then loads each one and compares result, error
// text and flags, with an extra check where a case has one.
TEST(LensTableFile, LoadingEdgeCases)
{
    // The second table differs from the first in its entries, so the bytes tell which of the two
    // was kept.
    const json twoMetric = file({ records({ metricTable(), metric({ bound(1), mark("7", 0xF6, 2), bound(3) }) }) });
    json wrongCrc = metricTable();
    wrongCrc["crc"] = 0x1234;
    // "cut" keeps that many bytes from the front and "cut_end" drops them from the back. With 0
    // bytes there is no header, 4 are enough for an empty lens, and 24 end right before the magic
    // number. Cutting 10 from an offsets chunk of 16 + 2 bytes leaves 8, half its header, so it is
    // ignored without an error.
    const std::vector<LoadCase> cases = {
        { "alternate_word", { { "word", 0x10305B0F }, { "chunks", { records({ metricTable() }) } } }, true, "", 0x01,
            [](const LensTableFile& lens, const json&) {
                // The alternate word is accepted on loading, but the image starts with 0x10305B0E,
                // stored low byte first.
                const std::vector<uint8_t> image = lens.image();
                EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4),
                    (std::vector<uint8_t> { 0x0E, 0x5B, 0x30, 0x10 }));
            } },
        { "no_header", { { "word", 0x10305B0D }, { "chunks", { records({ metricTable() }) } } }, false,
            "E: Invalid file: No header found.", 0, nullptr },
        { "empty", { { "cut", 0 } }, false, "E: Invalid file: No header found.", 0, nullptr },
        { "word_only", { { "cut", 4 } }, true, "", 0, nullptr },
        { "header_only", json::object(), true, "", 0, nullptr },
        { "magic_missing",
            file({ records({ zoomTable() }),
                { { "type", 1 }, { "magic", 0xCEAB0001 }, { "records", { metricTable() } } } }),
            false, "E: Invalid file: Magic number missing.", 0x08, nullptr },
        { "cut_before_magic", { { "chunks", { records({ metricTable() }) } }, { "cut", 24 } }, false,
            "E: Invalid file: Magic number missing.", 0, nullptr },
        // The zoom record is the last one and loses its end.
        { "ends_inside_a_record",
            { { "chunks", { records({ description(1, 50), metricTable(), zoomTable() }) } }, { "cut_end", 3 } }, true,
            "", 0x81, nullptr },
        { "ends_inside_a_chunk_header",
            { { "chunks", { records({ metricTable() }), { { "type", 4 }, { "offsets", { 1 } } } } },
                { "cut_end", 10 } },
            true, "", 0x01, [](const LensTableFile& lens, const json&) { EXPECT_TRUE(lens.metricOffsets().empty()); } },
        { "chunk_size_past_the_end",
            { { "chunks", { { { "type", 1 }, { "records", { metricTable(), zoomTable() } }, { "size", 100000 } } } } },
            true, "", 0x09, nullptr },
        { "two_metric_records", twoMetric, true, "", 0x01,
            [](const LensTableFile& lens, const json& recipe) {
                // Record 1 is the second metric table: a later record of the same type replaces
                // the earlier one.
                const json peer = tabpeer::decode(tabpeer::write("two_metric_again", recipe));
                EXPECT_EQ(tabpeer::hex(lens.focusMetric()), peerRecord(peer, 0, 1));
            } },
        { "wrong_crc", file({ records({ wrongCrc }) }), true, "", 0x01,
            [](const LensTableFile& lens, const json&) {
                // Loading accepts the wrong CRC and puts the right one in its place, so 0x1234 is
                // no longer in the record.
                const auto& record = lens.focusMetric();
                EXPECT_EQ(storedCrc(record), recordCrc16(record.data(), record.size() - 2));
            } },
        // A length below 3 wraps past the chunk: that record and the rest go, what came
        // before stays.
        { "short_length", file({ records({ zoomTable(), { { "hex", "00020100" } }, metricTable() }) }), true, "", 0x08,
            nullptr },
        { "zero_length", file({ records({ zoomTable(), { { "hex", "00000100" } }, metricTable() }) }), true, "", 0x08,
            nullptr },
        // Rounding tables (6), unknown records and chunks are passed over.
        { "unknown_types",
            file({ { { "type", 7 }, { "hex", "00000000ffff" } },
                records({ { { "hex", "000606003355" } }, { { "hex", "0005ee0000" } }, zoomTable() }) }),
            true, "", 0x08, nullptr },
        { "classes_and_offsets_only",
            file({ { { "type", 3 }, { "classes", classList({ { "X", 1.0 } }) }, { "tail", "4142" } },
                { { "type", 5 }, { "offsets", { 7, 8, 9 } } } }),
            true, "", 0,
            [](const LensTableFile& lens, const json&) {
                // The two bytes of tail after the class must not turn into a second class.
                ASSERT_EQ(lens.scaleClasses().size(), 1u);
                EXPECT_EQ(lens.scaleClasses()[0].name, "X");
                EXPECT_EQ(lens.scaleClasses()[0].factor, 1.0);
                EXPECT_EQ(lens.imperialOffsets(), (std::vector<uint16_t> { 7, 8, 9 }));
                EXPECT_EQ(lens.currentScaleClass().name, "") << "no class of factor 0";
            } },
    };
    // The keys become file names with ".tab" added, which is how the loop below finds each file.
    json recipes;
    for (const LoadCase& c : cases)
        recipes[c.name] = c.recipe;
    tabpeer::writeAll(recipes);

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LensTableFile lens(tabpeer::path(std::string(c.name) + ".tab"));
        // Must come first, because the error text and the flags are results of the load.
        EXPECT_EQ(lens.load(), c.loads);
        EXPECT_EQ(lens.errorText(), c.error);
        EXPECT_EQ(lens.presentFlags(), c.present);
        // A case without a check holds an empty std::function, and calling that would throw.
        if (c.check)
            c.check(lens, c.recipe);
    }

    LensTableFile missing(tabpeer::path("missing.tab"));
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.errorText(), "E: File does not exist.");
    // A folder exists but can't be read as a file; it gets the same error as a missing one.
    LensTableFile folder(tabpeer::folder());
    EXPECT_FALSE(folder.load());
    EXPECT_EQ(folder.errorText(), "E: File does not exist.");
}

TEST(LensTableFile, WrongCrcIsLoggedWithTheRecordType)
{
    json wrong = zoomTable();
    // Works as a wrong CRC as long as the true one of this table isn't 0 itself.
    wrong["crc"] = 0;
    // Set before the load, since the load's log lines are what is searched below.
    const tabpeer::LogMark mark;
    LensTableFile lens(tabpeer::write("logged_crc", file({ records({ metricTable(), wrong }) })));
    ASSERT_TRUE(lens.load());
    const std::string log = mark.text();
    EXPECT_NE(log.find("record of type 5"), std::string::npos) << log;
    // The metric record has a right CRC, so its type must not turn up in the log.
    EXPECT_EQ(log.find("record of type 1"), std::string::npos) << log;
}

TEST(LensTableFile, LargeFileIsReadUpToTheBound)
{
    // An offsets chunk that runs past the bound: its offsets are read up to the bound, as
    // from a file that ends there.
    const std::string path = tabpeer::write(
        "large", { { "chunks", { records({ zoomTable() }), { { "type", 4 }, { "offsets", { 1 } } } } } });
    std::vector<uint8_t> bytes = tabpeer::readBytes(path);
    // The recipe has no end, so the file's last two bytes are its single offset and the chunk's
    // data starts there.
    const size_t payload = bytes.size() - 2;
    const uint32_t size = uint32_t(LensTableFile::maxFileSize);
    // Overwrites the chunk's size, which lies 16 bytes before its data, low byte first. The new
    // size is more than the bytes left up to the bound, so the bound ends the chunk and not its
    // size.
    for (int shift = 0; shift < 32; shift += 8)
        bytes[payload - 16 + size_t(shift / 8)] = uint8_t(size >> shift);
    // Each added pair of bytes reads as the offset 0x1111, and 3000 bytes lie beyond the bound.
    bytes.resize(LensTableFile::maxFileSize + 3000, 0x11);
    tabpeer::writeBytes(path, bytes);

    const tabpeer::LogMark mark;
    LensTableFile lens(path);
    EXPECT_TRUE(lens.load());
    EXPECT_EQ(lens.presentFlags(), LensTableFile::ZoomPresent);
    // Counts the two-byte offsets between the start of the data and the bound; one more would mean
    // that bytes past the bound were read.
    ASSERT_EQ(lens.metricOffsets().size(), (LensTableFile::maxFileSize - payload) / 2);
    EXPECT_EQ(lens.metricOffsets().front(), 1);
    EXPECT_EQ(lens.metricOffsets().back(), 0x1111);
    EXPECT_NE(mark.text().find("is larger than 1048576 bytes"), std::string::npos) << mark.text();
}

// An index of 0 is replaced in the loaded record, not in the file, so each load of the same file
// finds 0 again and draws anew.
TEST(LensTableFile, ZeroLensIndexGetsARandomOneOnEveryLoad)
{
    const std::string path = tabpeer::write("no_index", file({ records({ description(0, 0x0135) }) }));
    // Draws 0x12, 0x13, 0x14, 0x15 give the word 0x12131415, whose bits 8 to 23 go into
    // bytes 4 and 5; byte 7 keeps the low byte of the focal length.
    LensTableFile lens(path, counting(0x12));
    // The second load goes on with draws 0x16 to 0x19, word 0x16171819, so bytes 4 and 5 become
    // 0x17 and 0x18.
    for (const uint8_t expected : { 0x13, 0x17 }) {
        ASSERT_TRUE(lens.load());
        const auto& record = lens.description();
        EXPECT_EQ(record[4], expected);
        EXPECT_EQ(record[5], expected + 1);
        EXPECT_EQ(record[6], 0x01);
        EXPECT_EQ(record[7], 0x35);
        // The CRC covers the index, so it has to be computed again after the random one is put in.
        EXPECT_EQ(storedCrc(record), recordCrc16(record.data(), record.size() - 2));
    }

    LensTableFile indexed(
        tabpeer::write("with_index", file({ records({ description(0x0100, 50) }) })), [] { return 0x55; });
    ASSERT_TRUE(indexed.load());
    // An index of 0x0100 has a zero low byte but isn't zero, so it stays; a draw would have left
    // 0x55 in both bytes.
    EXPECT_EQ(indexed.description()[4], 0x01);
    EXPECT_EQ(indexed.description()[5], 0x00);
}

TEST(LensTableFile, RandomWordShiftsFourDraws)
{
    // Each step shifts the word left by 8 and XORs the next draw. With 0x7FFF four times it goes
    // 0x00007FFF, 0x007F80FF, 0x7F8080FF, 0x808080FF: bit 8 and up of a draw flip bits of the one
    // before.
    EXPECT_EQ(LensTableFile::randomWord(counting(1)), 0x01020304u);
    // rand() numbers are wider than a byte: each draw is XORed over the shifted value.
    EXPECT_EQ(LensTableFile::randomWord([] { return 0x7FFF; }), 0x808080FFu);
}

// The encoder values of the tagged entries of a focus record, in record order.
std::vector<uint16_t> tagValues(const std::vector<uint8_t>& record)
{
    // Parses the record's current bytes, so shifts made in place show up. The bounds are entries
    // too: a table with two marks gives four values.
    ScaleTable table;
    table.parse(record);
    std::vector<uint16_t> values;
    for (const ScaleEntry& entry : table.entries())
        values.push_back(entry.encoderValue);
    return values;
}

// Without offsets, a class moves each encoder value by its distance from the first bound times the
// factor. The record bytes themselves change, so the order in which classes are chosen matters.
TEST(LensTableFile, ScaleClassesShiftTheFocusRecords)
{
    // The mark at 500 lies below the first bound, which gives a negative distance and shows that
    // rounding cuts towards zero.
    const json metricRecord = metric({ bound(1000), mark("1", 0xF6, 3000), mark("5", 0xF6, 500), bound(5000) });
    const json imperialRecord
        = { { "scale", { { "type", 2 }, { "entries", { bound(1000), mark("3'", 0xF6, 3000), bound(4000) } } } } };
    const json classes = { { "type", 2 }, { "classes", classList({ { "N", 0.0 }, { "H", 0.5 }, { "Q", 0.25 } }) } };
    const std::string path
        = tabpeer::write("classes", file({ records({ metricRecord, imperialRecord, zoomTable() }), classes }));

    LensTableFile lens(path);
    ASSERT_TRUE(lens.load());
    // Both must be copies; a reference would follow the shifted record and the comparisons below
    // would prove nothing.
    const std::vector<uint8_t> zoom = lens.zoom();
    const std::vector<uint8_t> metricBefore = lens.focusMetric();

    // Names match by exact case, and a name that isn't found leaves the current class as it was.
    EXPECT_FALSE(lens.selectScaleClass("h"));
    EXPECT_FALSE(lens.selectScaleClass(""));
    EXPECT_EQ(lens.currentScaleClass().name, "N");
    EXPECT_TRUE(lens.selectScaleClass("N"));
    EXPECT_EQ(lens.focusMetric(), metricBefore) << "factor 0 changes nothing";

    // Base 1000: v + trunc(0.5 + (v - 1000) * 0.5); 500 gives 500 + trunc(-249.5) = 251.
    ASSERT_TRUE(lens.selectScaleClass("H"));
    EXPECT_EQ(lens.currentScaleClass().factor, 0.5);
    // 3000 moves by trunc(0.5 + 1000) to 4000 and the upper bound 5000 by 2000 to 7000, while the
    // base has distance 0 and stays.
    EXPECT_EQ(tagValues(lens.focusMetric()), (std::vector<uint16_t> { 1000, 4000, 251, 7000 }));
    EXPECT_EQ(tagValues(lens.focusImperial()), (std::vector<uint16_t> { 1000, 4000, 5500 }));
    EXPECT_EQ(lens.zoom(), zoom) << "only the focus records";
    for (const auto* record : { &lens.focusMetric(), &lens.focusImperial() })
        EXPECT_EQ(storedCrc(*record), recordCrc16(record->data(), record->size() - 2));

    // A second class works on the bytes as they are now.
    ASSERT_TRUE(lens.selectScaleClass("Q"));
    // Starts from the values class H left: 4000 + trunc(0.5 + 750) = 4750, and 251 + trunc(0.5 -
    // 187.25) = 251 - 186 = 65.
    EXPECT_EQ(tagValues(lens.focusMetric()), (std::vector<uint16_t> { 1000, 4750, 65, 8500 }));
}

// When the file has offsets, they take the place of the distance from the base. Factor 1 alone
// would move 2000 by 1000 to 3000; with the offset 100 it moves by 50 to 2050.
TEST(LensTableFile, OffsetsShiftEachTagAndReportAWrongCount)
{
    struct Case {
        const char* name;
        std::vector<int> offsets;
        // The exact text expected on standard output, empty when the counts agree.
        const char* said;
        std::vector<uint16_t> values;
    };
    // With factor 1, d = trunc(0.5 + offset * 0.5); tags beyond the list reuse the last d.
    const Case cases[] = {
        { "offsets_fit", { 100, 200 }, "", { 1000, 2050, 3100, 4100 } },
        { "offsets_more", { 10, 20, 30 }, "Offset size(3) does not equal table size(2)!\n",
            { 1000, 2005, 3010, 4015 } },
        { "offsets_fewer", { 8 }, "Offset size(1) does not equal table size(2)!\n", { 1000, 2004, 3004, 4004 } },
    };
    // Two marks between the bounds make the table size 2 in the message; the bounds aren't
    // counted.
    const json record = metric({ bound(1000), mark("1", 0xF6, 2000), mark("2", 0xF6, 3000), bound(4000) });
    const json classes = { { "type", 2 }, { "classes", classList({ { "F", 1.0 } }) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json offsets = { { "type", 4 }, { "offsets", c.offsets } };
        LensTableFile lens(tabpeer::write(c.name, file({ records({ record }), classes, offsets })));
        ASSERT_TRUE(lens.load());
        // Capturing starts after the load, so the text holds what selecting the class prints.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(lens.selectScaleClass("F"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        // The lower bound stays put, but the upper one moves too: by the third offset if there is
        // one, 4000 + 15, otherwise by the last shift, as in 4000 + 100.
        EXPECT_EQ(tagValues(lens.focusMetric()), c.values);
    }
}

} // namespace
