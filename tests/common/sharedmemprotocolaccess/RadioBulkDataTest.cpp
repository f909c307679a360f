// The peer's bulk data, built byte by byte by an encoder of its own, parsed into the blocks:
// lens tables into the raw tables, camera lists into MemCamera, texts and clip lines; broken
// records refused whole, never read past their end.

#include "AccessWorld.h"
#include "BulkRecords.h"
#include "SharedRadioParts.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using accesstest::padded;
using bulk::Bytes;
using Ids = std::vector<uint32_t>;

using namespace accesstest::memcamera;

namespace {

// MemLens: raw table data and its size word.
struct RawTable {
    // The type byte a record carries behind its two length bytes.
    int type;
    size_t data;
    size_t size;
    // The bit that analyseLensTables clears in the caller's mask once this table has arrived.
    int missingBit;
};
// The data area is 55048 - 54024 = 1024 bytes long with its size word right behind it. The iris,
// zoom and description areas have 512 bytes.
constexpr RawTable focusMeterRaw { 1, 54024, 55048, 0x01 };
constexpr RawTable focusImperialRaw { 2, 55052, 56076, 0x02 };
constexpr RawTable irisRaw { 3, 56080, 56592, 0x04 };
constexpr RawTable zoomRaw { 5, 56596, 57108, 0x08 };
constexpr RawTable descriptionRaw { 9, 57112, 57624, 0x80 };

// Feeds received bytes to SharedRadioParts and reads the result back from the shared blocks. A
// test fills the list or lens buffer, calls one parser, then looks at its answer, the block
// offsets, the events and the log.
class RadioBulkData : public AccessWorld {
protected:
    // Works on the blocks of the fixture, so presets made through camera, lens or persistent are
    // seen by the parsers.
    SharedRadioParts parts { blocks(), {}, {} };

    // The buffer as the protocol fills it: exactly the bytes received, so that a read past
    // them is a read past the allocation.
    static void fill(std::vector<uint8_t>& buffer, const Bytes& bytes)
    {
        buffer = bytes;
        // Assigning a short list over a longer one keeps the old capacity, and a read past the end
        // would then stay inside the allocation unnoticed.
        buffer.shrink_to_fit();
    }

    Bytes lensBytes(size_t offset, size_t n) const
    {
        const auto all = lensBlock->bytes();
        return { all.begin() + long(offset), all.begin() + long(offset + n) };
    }

    // For fields 30 bytes wide, the size of an entry in most of the text lists. That leaves 29
    // characters and a zero byte.
    std::string cameraText(size_t offset) const { return cameraBlock->text(offset, 30); }
};

// Joins the entries without check bytes; bulk::checked adds those. Keeping the two apart lets a
// test break an entry and still give the list a valid check.
Bytes entries(std::initializer_list<Bytes> parts)
{
    return bulk::join(parts);
}

} // namespace

// A container is simply one record after another. Each is stored by its type, and a type without a
// table, such as 7 here, is logged and passed over without stopping the rest.
TEST_F(RadioBulkData, LensTableContainerLandsInTheRawTables)
{
    const Bytes metric = bulk::lensRecord(1, bulk::tableData(300, 1));
    const Bytes iris = bulk::lensRecord(3, bulk::tableData(120, 2));
    const Bytes unneeded = bulk::lensRecord(7, bulk::tableData(10, 3));
    const Bytes description = bulk::lensRecord(9, bulk::tableData(140, 4));
    fill(parts.lensTableBuffer(), bulk::join({ metric, iris, unneeded, description }));

    int missing = 0xFF;
    EXPECT_TRUE(parts.analyseLensTables(missing));
    // Starts from 0xFF and loses one bit for each table that came: 0x7A remains. The unneeded
    // record clears nothing.
    EXPECT_EQ(missing, 0xFF & ~0x01 & ~0x04 & ~0x80);
    EXPECT_TRUE(parts.lensTableBuffer().empty());

    // Each raw table holds the whole record, length and check bytes included.
    EXPECT_EQ(lensBytes(focusMeterRaw.data, metric.size()), metric);
    EXPECT_EQ(lensBlock->read<int32_t>(focusMeterRaw.size), int32_t(metric.size()));
    EXPECT_EQ(lensBytes(irisRaw.data, iris.size()), iris);
    EXPECT_EQ(lensBlock->read<int32_t>(irisRaw.size), int32_t(iris.size()));
    EXPECT_EQ(lensBytes(descriptionRaw.data, description.size()), description);
    EXPECT_EQ(lensBlock->read<int32_t>(descriptionRaw.size), int32_t(description.size()));
    // No zoom record was sent, so its size stays 0.
    EXPECT_EQ(lensBlock->read<int32_t>(zoomRaw.size), 0);
    // Two events for each stored table, in the order of the records. The unneeded one posts none.
    EXPECT_EQ(publishedIds(), (Ids { 862, 861, 866, 865, 870, 869 }));

    const std::string log = newLog();
    for (const char* line : { "Metric focus table loaded", "Iris table loaded", "Unneeded table loaded",
                              "Description table loaded" })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// One bad record makes the answer false, yet the good ones before and after it are stored. The
// length bytes are left intact in every case, which is why the parser can still find the next
// record.
TEST_F(RadioBulkData, RecordWithABadCheckIsSkippedAndTheOthersTaken)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // The last case turns type 5 into 3, so the zoom record poses as an iris table. The check
    // covers the type byte as well, and nothing may land in the iris table.
    const Case cases[] = {
        { "a data byte", [](Bytes& record) { record[10] ^= 0x01; } },
        { "a check byte", [](Bytes& record) { record.back() ^= 0x80; } },
        { "the type", [](Bytes& record) { record[2] = 3; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBlocks();
        const Bytes metric = bulk::lensRecord(1, bulk::tableData(64, 5));
        Bytes zoom = bulk::lensRecord(5, bulk::tableData(64, 6));
        const Bytes imperial = bulk::lensRecord(2, bulk::tableData(64, 7));
        c.spoil(zoom);
        fill(parts.lensTableBuffer(), bulk::join({ metric, zoom, imperial }));
        newLog();

        int missing = 0x0F;
        EXPECT_FALSE(parts.analyseLensTables(missing));
        // Bits 0x01 and 0x02 are cleared by the two good records. 0x08 stays because the zoom
        // record was refused, 0x04 because no valid iris table came.
        EXPECT_EQ(missing, 0x04 | 0x08);
        EXPECT_EQ(lensBytes(focusMeterRaw.data, metric.size()), metric);
        EXPECT_EQ(lensBytes(focusImperialRaw.data, imperial.size()), imperial);
        EXPECT_EQ(lensBlock->read<int32_t>(zoomRaw.size), 0);
        EXPECT_EQ(lensBlock->read<int32_t>(irisRaw.size), 0);
        const std::string log = newLog();
        // Type 5, the zoom table, is named by its number.
        const std::string expected = std::string("Lens parsing CRC error: ") + (zoom[2] == 5 ? "5" : "Iris");
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        published();
    }
}

// A record may be at most one byte smaller than its area: 1023 of 1024 is stored, 1024 is not. A
// refused record leaves the size at 0 but still clears its missing bit, and the answer stays true.
TEST_F(RadioBulkData, RecordLargerThanItsTableIsNotStoredButCountsAsReceived)
{
    struct Case {
        RawTable table;
        size_t recordSize;
        bool stored;
        const char* refusal;
    };
    const Case cases[] = {
        { focusMeterRaw, 1023, true, nullptr },
        { focusMeterRaw, 1024, false, "Buffer size to small for metric focus table" },
        { zoomRaw, 511, true, nullptr },
        { zoomRaw, 512, false, "Buffer size to small for Zoom table" },
        { descriptionRaw, 600, false, "Buffer size to small for Description table" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.table.type << ", " << c.recordSize << " bytes");
        clearBlocks();
        // A record has 5 bytes around its data: two of length, one of type and two check bytes.
        // Taking them off makes the whole record exactly recordSize long.
        const Bytes record = bulk::lensRecord(c.table.type, bulk::tableData(c.recordSize - 5, 9));
        fill(parts.lensTableBuffer(), record);
        newLog();
        int missing = 0xFF;
        EXPECT_TRUE(parts.analyseLensTables(missing));
        EXPECT_EQ(missing, 0xFF & ~c.table.missingBit);
        EXPECT_EQ(lensBlock->read<int32_t>(c.table.size), c.stored ? int32_t(c.recordSize) : 0);
        if (c.stored) {
            EXPECT_EQ(lensBytes(c.table.data, record.size()), record);
        }
        if (c.refusal) {
            const std::string log = newLog();
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        }
        published();
    }
}

// Two kinds of ending are told apart. A record that is not all there, or a length of 0, ends the
// parsing with true; a length from 1 to 4, too short for a record's own frame, gives false. Either
// way the tables taken before are kept.
TEST_F(RadioBulkData, BrokenContainerFramingStopsWithoutReadingPastTheBytes)
{
    const Bytes metric = bulk::lensRecord(1, bulk::tableData(40, 11));
    Bytes claimsTooMuch = bulk::lensRecord(3, bulk::tableData(40, 12));
    // Raises the low byte of the length from 45 to 46, so the record claims one byte that is not
    // in the buffer.
    claimsTooMuch[1] = uint8_t(claimsTooMuch[1] + 1);
    Bytes cutShort = bulk::lensRecord(3, bulk::tableData(40, 12));
    // Keeps 20 of the 45 bytes while the length still says 45.
    cutShort.resize(20);
    struct Case {
        const char* what;
        Bytes tail; // after a good metric record
        bool answer;
    };
    const Case cases[] = {
        { "a record claiming one byte more than was received", claimsTooMuch, true },
        { "a record cut short", cutShort, true },
        { "a lone byte where a length belongs", { 0x00 }, true },
        { "a length of 0", { 0x00, 0x00, 0x03, 0x01, 0x02 }, true },
        { "a length of 1", { 0x00, 0x01 }, false },
        { "a length of 4, shorter than a record's frame", { 0x00, 0x04, 0x01, 0x00 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBlocks();
        fill(parts.lensTableBuffer(), bulk::join({ metric, c.tail }));
        int missing = 0x0F;
        EXPECT_EQ(parts.analyseLensTables(missing), c.answer);
        // The good record before is taken, nothing after it.
        EXPECT_EQ(missing, 0x0E);
        EXPECT_EQ(lensBytes(focusMeterRaw.data, metric.size()), metric);
        EXPECT_EQ(lensBlock->read<int32_t>(irisRaw.size), 0);
        EXPECT_TRUE(parts.lensTableBuffer().empty());
        published();
    }
}

// Metric alone stores 1, imperial alone stores 0, and both post event 83. With both tables or
// neither there is nothing to generate and nothing is posted.
TEST_F(RadioBulkData, MissingFocusScaleIsAskedForOnlyWhenOneUnitHasATable)
{
    struct Case {
        bool metric;
        bool imperial;
        // Tells whether the stored scale changed, not whether one is needed: imperial alone stores
        // 0 over the 0 of a cleared block and therefore answers 0.
        int answer;
        int scale; // GenerateMissingScale afterwards
        Ids events;
    };
    const Case cases[] = {
        { true, false, 1, 1, { 83 } },
        { false, true, 0, 0, { 83 } },
        { true, true, 0, 0, {} },
        { false, false, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "metric " << c.metric << ", imperial " << c.imperial);
        clearBlocks();
        lens->LensTableFocusMeter.TableActive = c.metric;
        lens->LensTableFocusImperial.TableActive = c.imperial;
        EXPECT_EQ(parts.checkMissingScale(), c.answer);
        EXPECT_EQ(lensBlock->read<int32_t>(57664), c.scale);
        EXPECT_EQ(publishedIds(), c.events);
    }
    // Asked again, the same scale is announced again without counting as a change.
    lens->LensTableFocusImperial.TableActive = 0;
    lens->LensTableFocusMeter.TableActive = 1;
    EXPECT_EQ(parts.checkMissingScale(), 1);
    EXPECT_EQ(parts.checkMissingScale(), 0);
    // Two calls, two events, although only the first changed the value. A listener can't take this
    // event as proof of a change.
    EXPECT_EQ(publishedIds(), (Ids { 83, 83 }));
}

// Each parser reads big-endian numbers of a fixed width and scales them in its own way: speeds are
// thousandths, shutters and ND filters tenths, exposure times plain. Exposure indices and ND
// filters are stored as text.
TEST_F(RadioBulkData, NumberListsLandInTheCameraBlock)
{
    using Parse = bool (SharedRadioParts::*)(int&);
    struct Case {
        const char* what;
        // A pointer to member, so that one loop can run parsers that differ only in name.
        Parse parse;
        Bytes entries;
        size_t sizeOffset;
        int count;
        std::function<void(const accesstest::SharedBlock&)> check;
        const char* log;
    };
    const Case cases[] = {
        { "speeds", &SharedRadioParts::analyseSpeedList,
          entries({ bulk::be(23976, 3), bulk::be(25000, 3), bulk::be(0xFFFF38, 3) }), speedListSize, 3,
          [](const accesstest::SharedBlock& block) {
              // Compared exactly: 23976 thousandths must become the very float that 23.976f is.
              EXPECT_EQ(block.read<float>(speedList), 23.976f);
              EXPECT_EQ(block.read<float>(speedList + 4), 25.0f);
              // A speed is unsigned, top bit or not.
              EXPECT_EQ(block.read<float>(speedList + 8), float(0xFFFF38) / 1000.0f);
          },
          "Speed list loaded: 3" },
        { "shutters", &SharedRadioParts::analyseShutterList, entries({ bulk::be(1800, 2), bulk::be(0xFFFF, 2) }),
          shutterListSize, 2,
          [](const accesstest::SharedBlock& block) {
              EXPECT_EQ(block.read<float>(shutterList), 180.0f);
              // 65535 / 10. Two-byte values use the full unsigned range.
              EXPECT_EQ(block.read<float>(shutterList + 4), 6553.5f);
          },
          "Shutter list loaded: 2" },
        { "exposure indices", &SharedRadioParts::analyseExposureIndexList,
          entries({ bulk::be(800, 3), bulk::be(0xFFFF38, 3) }), exposureIndexListSize, 2,
          [this](const accesstest::SharedBlock&) {
              // The same three bytes FF FF 38 that are a large speed above are -200 here, since
              // 0xFFFF38 is 200 short of 0x1000000.
              EXPECT_EQ(cameraText(exposureIndexList), "800");
              // Three bytes with the top bit set are a negative number.
              EXPECT_EQ(cameraText(exposureIndexList + 30), "-200");
          },
          "Exposure Index list loaded: 2" },
        { "ND filters", &SharedRadioParts::analyseNdFilterList, entries({ bulk::be(0, 1), bulk::be(6, 1), bulk::be(12, 1) }),
          ndFilterListSize, 3,
          [this](const accesstest::SharedBlock&) {
              // A filter of 0 is shown as a dash; 6 and 12 become "0.6" and "1.2".
              EXPECT_EQ(cameraText(ndFilterList), "-");
              EXPECT_EQ(cameraText(ndFilterList + 30), "0.6");
              EXPECT_EQ(cameraText(ndFilterList + 60), "1.2");
          },
          "ND Filter list loaded: 3" },
        { "exposure times", &SharedRadioParts::analyseExposureTimeList, entries({ bulk::be(1000, 2), bulk::be(40000, 2) }),
          exposureTimeListSize, 2,
          [](const accesstest::SharedBlock& block) {
              EXPECT_EQ(block.read<int32_t>(exposureTimeList), 1000);
              // 40000 is above 32767, so reading the two bytes as signed would make it negative.
              EXPECT_EQ(block.read<int32_t>(exposureTimeList + 4), 40000);
          },
          "Exposure Time list loaded: 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBlocks();
        newLog();
        fill(parts.listBuffer(), bulk::checked(c.entries));
        int changes = 0;
        EXPECT_TRUE((parts.*c.parse)(changes));
        EXPECT_TRUE(parts.listBuffer().empty());
        EXPECT_EQ(cameraBlock->read<int32_t>(c.sizeOffset), c.count);
        c.check(*cameraBlock);
        const std::string log = newLog();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        published();
    }
}

// After a new list is stored, the parser looks up the camera's present value in it and stores that
// row as the selection, counted from 0. Here 25.0 is the third speed, so the index is 2.
TEST_F(RadioBulkData, NewListSelectsTheEntryOfTheCameraValue)
{
    camera->CamSpeedAct = 25.0f;
    camera->CamSpeedSet = -1;
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(23976, 3), bulk::be(24000, 3), bulk::be(25000, 3) })));
    int changes = 0;
    EXPECT_TRUE(parts.analyseSpeedList(changes));
    // The caller learns of the new selection through this flag, while the return value only says
    // that the list was good.
    EXPECT_EQ(changes, SharedMemProtocolAccess::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(172), 2);
    EXPECT_EQ(publishedIds(), (Ids { 768, 769, 722 }));

    // The exposure index of the moment, and every entry enabled.
    std::strcpy(camera->CamExposureIndexAct, "1600");
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(800, 3), bulk::be(1600, 3) })));
    changes = 0;
    EXPECT_TRUE(parts.analyseExposureIndexList(changes));
    EXPECT_EQ(changes, SharedMemProtocolAccess::indexSelected);
    // Exposure indices are stored as text, so the present value "1600" is looked up among texts:
    // row 1.
    EXPECT_EQ(cameraBlock->read<int32_t>(196), 1);
    // One bit for each entry. A plain list carries no flags of its own, so all 64 bytes are set.
    const auto flags = cameraBlock->bytes().subspan(extendedListFlags, 64);
    EXPECT_TRUE(std::all_of(flags.begin(), flags.end(), [](uint8_t byte) { return byte == 0xFF; }));
}

// A refused speed list must not leave the old one standing: both the block and the local copy are
// emptied. The receive buffer is used up as well, so the bad bytes can't run into the next list.
TEST_F(RadioBulkData, RefusedListIsDroppedWholeAndTheStoredListCleared)
{
    const Bytes good = bulk::checked(entries({ bulk::be(23976, 3), bulk::be(25000, 3) }));
    Bytes badCheck = good;
    // Flips a bit inside the first entry and leaves the check bytes alone, so the framing is right
    // and only the check fails.
    badCheck[1] ^= 0x10;
    // Two whole entries and one byte of a third before the check bytes.
    const Bytes cutEntry = bulk::checked(entries({ bulk::be(23976, 3), bulk::be(25000, 3), bulk::be(1, 1) }));
    struct Case {
        const char* what;
        Bytes buffer;
        const char* log;
    };
    const Case cases[] = {
        { "a check mismatch", badCheck, "List CRC error" },
        { "an entry cut by the check bytes", cutEntry, "Something went wrong, so speed list has been deleted!" },
        { "a single byte", { 0x12 }, "Something went wrong, so speed list has been deleted!" },
        { "no bytes", {}, "Something went wrong, so speed list has been deleted!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads a good list before each case; without it the cleared size would prove nothing.
        fill(parts.listBuffer(), good);
        int changes = 0;
        ASSERT_TRUE(parts.analyseSpeedList(changes));
        ASSERT_EQ(cameraBlock->read<int32_t>(speedListSize), 2);
        newLog();

        fill(parts.listBuffer(), c.buffer);
        EXPECT_FALSE(parts.analyseSpeedList(changes));
        EXPECT_EQ(cameraBlock->read<int32_t>(speedListSize), 0);
        EXPECT_TRUE(parts.speedList().empty());
        EXPECT_TRUE(parts.listBuffer().empty());
        const std::string log = newLog();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        published();
    }

    // Only the check bytes: a good, empty list.
    fill(parts.listBuffer(), bulk::checked({}));
    int changes = 0;
    EXPECT_TRUE(parts.analyseSpeedList(changes));
    // The size is 0 as after a refusal, but the answer is true: two valid check bytes make an
    // empty list, while no bytes at all are an error.
    EXPECT_EQ(cameraBlock->read<int32_t>(speedListSize), 0);
    EXPECT_NE(newLog().find("Speed list cleared."), std::string::npos);
}

// The leading "I:", "W:" and "E:" are written out as words, and any other prefix is kept as it is.
// The fifth text shows the cut to 29 characters, which leaves room for the zero byte.
TEST_F(RadioBulkData, TextListsKeepTwentyNineCharactersAndRefuseAnUnendedText)
{
    const std::string long40(40, 'x');
    fill(parts.listBuffer(),
         bulk::checked(entries({ bulk::text("I:ready"), bulk::text("W:low battery"), bulk::text("E:overheat"),
                                 bulk::text("X:other"), bulk::text(long40) })));
    EXPECT_TRUE(parts.analyseLiveCamInfo());
    EXPECT_EQ(cameraBlock->read<int32_t>(liveCamInfoListSize), 5);
    EXPECT_EQ(cameraText(liveCamInfoList), "Info:ready");
    EXPECT_EQ(cameraText(liveCamInfoList + 30), "Warning:low battery");
    EXPECT_EQ(cameraText(liveCamInfoList + 60), "Error:overheat");
    EXPECT_EQ(cameraText(liveCamInfoList + 90), "X:other");
    EXPECT_EQ(cameraText(liveCamInfoList + 120), std::string(29, 'x'));

    // The last text runs into the check bytes.
    Bytes unended = entries({ bulk::text("fine") });
    // Two characters with no zero byte after them. The check bytes are computed over them and are
    // valid, so only the search for the end of the text can refuse the list. The good text before
    // them is lost with it.
    unended.push_back('a');
    unended.push_back('b');
    fill(parts.listBuffer(), bulk::checked(unended));
    EXPECT_FALSE(parts.analyseLiveCamInfo());
    EXPECT_EQ(cameraBlock->read<int32_t>(liveCamInfoListSize), 0);
}

// Row 0 is made from the stored custom values, so the received entries start at row 1. A row is 40
// bytes: the temperature at 0, the tint at 4 and the text at 8.
TEST_F(RadioBulkData, WhiteBalanceListStartsWithTheCustomEntry)
{
    persistent->CamWhiteBalanceCustomSet = 4300;
    persistent->CamWhiteBalanceCustomTintSet = 1.5f;
    struct Case {
        bool second;
        // The first form sends the tint as one signed byte, 0xFE being -2. The second sends two
        // bytes to be divided by this: 0xFFEC is -20, and -20 / 10 gives the same -2.0.
        int divisor;
        Bytes entries;
        float tint; // of the first received entry
    };
    const Case cases[] = {
        { false, 1, entries({ bulk::be(3200, 2), bulk::be(0xFE, 1), bulk::text("Tungsten"), bulk::be(5600, 2),
                              bulk::be(3, 1), bulk::text("Daylight") }),
          -2.0f },
        { true, 10, entries({ bulk::be(3200, 2), bulk::be(0xFFEC, 2), bulk::text("Tungsten"), bulk::be(5600, 2),
                              bulk::be(30, 2), bulk::text("Daylight") }),
          -2.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second ? "second form" : "first form");
        clearBlocks();
        // Set again in each round because clearBlocks has just wiped the persistent block too.
        persistent->CamWhiteBalanceCustomSet = 4300;
        persistent->CamWhiteBalanceCustomTintSet = 1.5f;
        parts.setTintDivisor(c.divisor);
        fill(parts.listBuffer(), bulk::checked(c.entries));
        int changes = 0;
        EXPECT_TRUE(parts.analyseWhiteBalanceList(changes, c.second));
        // Two received entries and the custom one.
        EXPECT_EQ(cameraBlock->read<int32_t>(whiteBalanceListSize), 3);
        EXPECT_EQ(cameraBlock->read<int32_t>(whiteBalanceList), 4300);
        EXPECT_EQ(cameraBlock->read<float>(whiteBalanceList + 4), 1.5f);
        EXPECT_EQ(cameraBlock->text(whiteBalanceList + 8, 30), "Custom");
        EXPECT_EQ(cameraBlock->read<int32_t>(whiteBalanceList + 40), 3200);
        EXPECT_EQ(cameraBlock->read<float>(whiteBalanceList + 44), c.tint);
        EXPECT_EQ(cameraBlock->text(whiteBalanceList + 48, 30), "Tungsten");
        EXPECT_EQ(cameraBlock->read<int32_t>(whiteBalanceList + 80), 5600);
        EXPECT_EQ(cameraBlock->read<float>(whiteBalanceList + 84), 3.0f);
        EXPECT_EQ(cameraBlock->text(whiteBalanceList + 88, 30), "Daylight");
        published();
    }
    // A tint cut off by the check bytes.
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(3200, 2), bulk::be(0x01, 1) })));
    // The second form needs two tint bytes and finds one before the check bytes.
    int changes = 0;
    EXPECT_FALSE(parts.analyseWhiteBalanceList(changes, true));
    // The custom row goes too: a refused list leaves size 0, not 1.
    EXPECT_EQ(cameraBlock->read<int32_t>(whiteBalanceListSize), 0);
}

// Setup rows are 36 bytes apart, the number first and the text 4 bytes in. Button slots are 60
// bytes apart, and this parser fills only the label in the first half of each.
TEST_F(RadioBulkData, UserSetupsAndUserButtons)
{
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(0x01020304, 4), bulk::text("Day"), bulk::be(7, 4),
                                                     bulk::text("Night") })));
    EXPECT_TRUE(parts.analyseUserSetupSetupList());
    EXPECT_EQ(cameraBlock->read<int32_t>(userSetupListSize), 2);
    EXPECT_EQ(cameraBlock->read<int32_t>(userSetupList), 0x01020304);
    EXPECT_EQ(cameraBlock->text(userSetupList + 4, 30), "Day");
    EXPECT_EQ(cameraBlock->read<int32_t>(userSetupList + 36), 7);
    EXPECT_EQ(cameraBlock->text(userSetupList + 40, 30), "Night");

    fill(parts.listBuffer(), bulk::checked(entries({ bulk::text("Rec"), bulk::text("Iris") })));
    EXPECT_TRUE(parts.analyseUserButtonsList());
    EXPECT_EQ(cameraBlock->text(userButtons, 30), "Rec");
    EXPECT_EQ(cameraBlock->text(userButtons + 60, 30), "Iris");

    // A refused button list stores nothing.
    Bytes bad = bulk::checked(entries({ bulk::text("Other") }));
    bad.back() ^= 1;
    fill(parts.listBuffer(), bad);
    EXPECT_FALSE(parts.analyseUserButtonsList());
    // Unlike the camera lists, which are emptied when refused, the button labels keep what they
    // had.
    EXPECT_EQ(cameraBlock->text(userButtons, 30), "Rec");
}

// Each button's label and status text, one event for all that changed; more than 15
// buttons are read and dropped, a refused list stores nothing.
TEST_F(RadioBulkData, UserButtonTextsWithTheirStatus)
{
    Bytes buttons;
    // One button more than there are slots. It must still be read to the end, or the parser would
    // not arrive at the check bytes.
    for (int i = 0; i < 16; ++i) {
        for (const Bytes& text : { bulk::text("Button " + std::to_string(i)), bulk::text(i % 2 ? "on" : "off") })
            buttons.insert(buttons.end(), text.begin(), text.end());
    }
    fill(parts.listBuffer(), bulk::checked(buttons));
    EXPECT_TRUE(parts.readUserButtonTexts());
    EXPECT_EQ(cameraText(userButtons), "Button 0");
    EXPECT_EQ(cameraText(userButtons + 30), "off");
    // Button 14 is the fifteenth and last slot: the label at 840 and the status 30 bytes further
    // on.
    EXPECT_EQ(cameraText(userButtons + 14 * 60), "Button 14");
    EXPECT_EQ(cameraText(userButtons + 14 * 60 + 30), "off");
    EXPECT_EQ(cameraText(userButtons + 15 * 60), "") << "the 16th button has no place";
    EXPECT_EQ(publishedIds(), (Ids { gen::VarCamUserButtonsChanged }));
    EXPECT_TRUE(parts.listBuffer().empty());

    // The same texts again change nothing and post nothing.
    fill(parts.listBuffer(), bulk::checked(buttons));
    EXPECT_TRUE(parts.readUserButtonTexts());
    // The event means a changed text, not a received list.
    EXPECT_TRUE(publishedIds().empty());

    Bytes bad = bulk::checked(entries({ bulk::text("Other"), bulk::text("x") }));
    bad.back() ^= 1;
    fill(parts.listBuffer(), bad);
    EXPECT_FALSE(parts.readUserButtonTexts());
    EXPECT_EQ(cameraText(userButtons), "Button 0");
    // A button whose status text is cut by the check bytes is refused whole.
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::text("Rec"), { 'o', 'n' } })));
    EXPECT_FALSE(parts.readUserButtonTexts());
    EXPECT_EQ(cameraText(userButtons), "Button 0");
    EXPECT_TRUE(publishedIds().empty());
}

// The first byte is the kind of list, and 16 is the kind taken here. Each entry then has a flag
// byte, a three-byte value and a text; the text is put behind the value with a space, or left out
// when empty.
TEST_F(RadioBulkData, ExtendedExposureIndexList)
{
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(16, 1), bulk::be(0x80, 1), bulk::be(800, 3), bulk::text("Base"),
                                                     bulk::be(0x00, 1), bulk::be(1600, 3), bulk::text(""),
                                                     bulk::be(0x80, 1), bulk::be(3200, 3), bulk::text("High") })));
    EXPECT_EQ(parts.analyseListX(), 16);
    EXPECT_EQ(cameraBlock->read<int32_t>(exposureIndexListSize), 3);
    EXPECT_EQ(cameraText(exposureIndexList), "800 Base");
    EXPECT_EQ(cameraText(exposureIndexList + 30), "1600");
    EXPECT_EQ(cameraText(exposureIndexList + 60), "3200 High");
    EXPECT_EQ(cameraBlock->read<uint8_t>(extendedListPresent), 1);
    // One bit for each row, set where the flag byte was 0x80: rows 0 and 2 give binary 101.
    EXPECT_EQ(cameraBlock->read<uint8_t>(extendedListFlags), 0x05);

    struct Case {
        const char* what;
        Bytes buffer;
    };
    const Case cases[] = {
        { "another list kind", bulk::checked(entries({ bulk::be(17, 1), bulk::be(0x80, 1), bulk::be(800, 3), bulk::text("") })) },
        { "a value cut by the check bytes", bulk::checked(entries({ bulk::be(16, 1), bulk::be(0x80, 1), bulk::be(8, 2) })) },
        { "no kind byte", bulk::checked({}) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Presets a list so that the clearing can be seen. Every failure, even a kind that is not
        // handled, ends with -1, no entries and no extended list.
        camera->CamExposureIndexListSize = 3;
        camera->CamExposureIndexExtListPresent = 1;
        fill(parts.listBuffer(), c.buffer);
        EXPECT_EQ(parts.analyseListX(), -1);
        EXPECT_EQ(cameraBlock->read<int32_t>(exposureIndexListSize), 0);
        EXPECT_EQ(cameraBlock->read<uint8_t>(extendedListPresent), 0);
    }
}

// Tells three outcomes apart: changed, unchanged and refused. A valid but empty text counts as
// unchanged and keeps the old field, while an empty buffer is refused. The buffer is emptied in
// all cases.
TEST_F(RadioBulkData, CheckSummedTexts)
{
    using Result = SharedRadioParts::TextResult;
    struct Case {
        const char* what;
        Bytes buffer;
        bool filter;
        Result result;
        std::string field; // afterwards; it held "old" before
    };
    Bytes spoiled = bulk::checked(bulk::text("Pro Res"));
    // Alters a character after the check bytes were made, so the two no longer agree.
    spoiled[0] ^= 0x20;
    const Case cases[] = {
        { "a new text", bulk::checked(bulk::text("Pro Res")), true, SharedRadioParts::TextChanged, "Pro Res" },
        { "the same text", bulk::checked(bulk::text("old")), true, SharedRadioParts::TextUnchanged, "old" },
        { "a check mismatch", spoiled, true, SharedRadioParts::TextRefused, "old" },
        { "an empty text", bulk::checked(bulk::text("")), true, SharedRadioParts::TextUnchanged, "old" },
        { "nothing at all", {}, true, SharedRadioParts::TextRefused, "old" },
        { "unprintable characters filtered", bulk::checked(bulk::text("a\x01" "b\x7f" "c")), true,
          SharedRadioParts::TextChanged, "abc" },
        { "unprintable characters kept", bulk::checked(bulk::text("a\x01" "b")), false, SharedRadioParts::TextChanged,
          "a\x01" "b" },
        { "cut to the field", bulk::checked(bulk::text("0123456789ABCDEF")), true, SharedRadioParts::TextChanged,
          "01234567" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ten bytes, yet the long text is cut to eight characters: the reader stays two below the
        // size it is given.
        char field[10] = "old";
        std::vector<uint8_t> buffer;
        fill(buffer, c.buffer);
        EXPECT_EQ(parts.readTextField(buffer, field, sizeof field, c.filter, false), c.result);
        // The length is bounded by the field, so a missing zero byte would fail the comparison
        // instead of reading beyond the array.
        EXPECT_EQ(std::string(field, strnlen(field, sizeof field)), c.field);
        EXPECT_TRUE(buffer.empty());
    }

    // The camera's sensor mode is shortened.
    std::vector<uint8_t> buffer;
    fill(buffer, bulk::checked(bulk::text("4K Open Gate 3:2")));
    EXPECT_EQ(parts.readTextField(buffer, camera->CamSensorMode, sizeof camera->CamSensorMode, true, false),
              SharedRadioParts::TextChanged);
    // "Open Gate" is stored as "OG". No other field in this test is shortened that way.
    EXPECT_EQ(cameraBlock->text(305, 50), "4K OG 3:2");

    // A filter name: the leading type byte is data, even when it is 0.
    char name[30] = {};
    fill(buffer, bulk::checked(bulk::join({ { 0x00 }, bulk::text("ND 0.6") })));
    // The last argument marks the first byte as data. Without it a type of 0 would look like the
    // end of an empty text and the name would be lost.
    EXPECT_EQ(parts.readTextField(buffer, name, sizeof name, false, true), SharedRadioParts::TextChanged);
    EXPECT_EQ(name[0], 0);
    // Skips the type byte, which as a 0 would end the string at once.
    EXPECT_EQ(std::string(name + 1), "ND 0.6");
}

// Each entry is two bytes and a name. The rear filter comes first in the list and the front one
// second, so the bytes decide the place and not the order. The entry starting with 0x05 belongs to
// neither and is passed over without an error.
TEST_F(RadioBulkData, FilterNamesFromACheckedList)
{
    fill(parts.listBuffer(), bulk::checked(entries({ { 0x02, 0x02 }, bulk::text("ND 0.9"), { 0x01, 0x01 },
                                                     bulk::text("+1 Diopter"), { 0x05, 0x02 }, bulk::text("other") })));
    EXPECT_TRUE(parts.readFilterNames());
    EXPECT_EQ(camera->CamFrontFilterType, gen::FilterType::Diopter);
    EXPECT_EQ(cameraBlock->text(140120, 30), "+1 Diopter");
    EXPECT_EQ(camera->CamRearFilterType, gen::FilterType::Filter);
    EXPECT_EQ(cameraBlock->text(140156, 30), "ND 0.9");
    EXPECT_EQ(publishedIds(), (Ids { 825, 826, 823, 824 }));

    // A name cut by the check bytes leaves the names as they were.
    fill(parts.listBuffer(), bulk::checked(entries({ { 0x01, 0x00 }, { 'a', 'b' } })));
    EXPECT_FALSE(parts.readFilterNames());
    EXPECT_EQ(cameraBlock->text(140120, 30), "+1 Diopter");
    EXPECT_TRUE(parts.listBuffer().empty());
}

// The answer is the row the line was stored in, or -1. The second argument is the number of lists
// the peer has, so list 1 needs at least 2.
TEST_F(RadioBulkData, ClipLineLandsInItsListRow)
{
    // The longest text that fits: 29 characters and the zero byte fill the 30 bytes.
    const std::string name29(29, 'n');
    fill(parts.listBuffer(), {});
    const Bytes line = bulk::clipLine(1, true, 42, 23976, name29, "01:00:00:00", "00:00:12:00", "ProRes");
    // A copy cut to its exact size, so that a read beyond the last text leaves the allocation.
    Bytes exact = line;
    exact.shrink_to_fit();
    EXPECT_EQ(parts.parseClipLine(exact, 2), 42);

    // Rows are 128 bytes: 8 bytes of flag and speed, then four texts of 30 bytes at 8, 38, 68 and
    // 98.
    const size_t item = clipList1 + 42 * 128;
    EXPECT_EQ(cameraBlock->read<uint8_t>(item), 1);
    EXPECT_EQ(cameraBlock->read<float>(item + 4), 23.976f);
    EXPECT_EQ(cameraBlock->text(item + 8, 30), name29);
    EXPECT_EQ(cameraBlock->text(item + 38, 30), "01:00:00:00");
    EXPECT_EQ(cameraBlock->text(item + 68, 30), "00:00:12:00");
    EXPECT_EQ(cameraBlock->text(item + 98, 30), "ProRes");
    // The clip's flag is also kept as one bit per row: row 42 is bit 2 of byte 5, so that byte
    // reads 4.
    EXPECT_EQ(cameraBlock->read<uint8_t>(76012 + 42 / 8), uint8_t(1u << (42 % 8)));
    EXPECT_EQ(publishedIds(), (Ids { 846, 848 }));

    // List 0 logs the copy.
    newLog();
    EXPECT_EQ(parts.parseClipLine(bulk::clipLine(0, false, 3, 25000, "A", "B", "C", "D"), 1), 3);
    EXPECT_EQ(cameraBlock->text(clipList0 + 3 * 128 + 8, 30), "A");
    // The line was sent with its flag false, so bit 3 of the first byte stays clear.
    EXPECT_EQ(cameraBlock->read<uint8_t>(clipList0Flags), 0);
    EXPECT_NE(newLog().find("Copy clip 3"), std::string::npos);
}

// Whatever is wrong with a line, the row stays as it was, no event is posted and the answer is -1.
// The texts must all be found before the first byte is stored.
TEST_F(RadioBulkData, BrokenClipLinesAreDropped)
{
    const Bytes good = bulk::clipLine(0, true, 5, 25000, "Name", "TC", "Len", "Codec");
    Bytes unended = good;
    unended.pop_back(); // the codec's zero byte
    struct Case {
        const char* what;
        Bytes line;
        int lists;
        // Null where no message is demanded; the test then says nothing about the log.
        const char* log;
    };
    const Case cases[] = {
        { "an empty buffer", {}, 2, "ClipLine - receive buffer empty!" },
        { "a list the peer does not have", good, 0, nullptr },
        { "list 1 of one list", bulk::clipLine(1, true, 5, 25000, "N", "T", "L", "C"), 1, nullptr },
        { "a header cut short", { 0x00, 0x80 }, 2, nullptr },
        { "a text of thirty characters", bulk::clipLine(0, true, 5, 25000, "N", std::string(30, 't'), "L", "C"), 2,
          "Clip line string too long! Row: 5 - Time Code" },
        { "a last text without its end", unended, 2, nullptr },
        { "texts missing", bulk::join({ { 0x00, 0x80, 0x05 }, bulk::be(25000, 3), bulk::text("N") }), 2, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newLog();
        Bytes exact = c.line;
        exact.shrink_to_fit();
        EXPECT_EQ(parts.parseClipLine(exact, c.lists), -1);
        // Row 5 is the one that most of the broken lines name. A first byte of 0 shows that the
        // row was not filled.
        EXPECT_EQ(cameraBlock->read<uint8_t>(clipList0 + 5 * 128), 0);
        EXPECT_EQ(publishedIds(), Ids {});
        if (c.log) {
            const std::string log = newLog();
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
}

// An item starts with two bytes that hold the request number plus the count of data bytes: 0x6620
// with 3 bytes goes out as 66 23. The value follows, high byte first, so 47952 is 00 BB 50.
TEST_F(RadioBulkData, ListLineItemsOfCameraSettingRequests)
{
    std::vector<uint8_t> item;
    uint32_t custom = 47952;
    parts.makeValueItem(item, 0x6620, custom, 3);
    EXPECT_EQ(item, (Bytes { 0x66, 0x23, 0x00, 0xBB, 0x50 }));
    // The value is taken by reference and set back to 0 once it is in the item, so it goes out
    // only once.
    EXPECT_EQ(custom, 0u);

    const uint32_t shutters[] = { 1800, 3600 };
    // Row 1, counted from 0, is 3600, or 0E 10.
    parts.makeListLineItem(item, 0x6640, shutters, 1, 2);
    EXPECT_EQ(item, (Bytes { 0x66, 0x42, 0x0E, 0x10 }));

    newLog();
    // Row 2 is one past the end. The item comes back empty, so the bytes of the previous request
    // can't be sent again by mistake.
    parts.makeListLineItem(item, 0x6640, shutters, 2, 2);
    EXPECT_TRUE(item.empty());
    parts.makeListLineItem(item, 0x6640, shutters, -1, 2);
    EXPECT_TRUE(item.empty());
    EXPECT_NE(newLog().find("Selected list line out of range: Shutter list"), std::string::npos);

    parts.makeExposureIndexItem(item, 0x6660, 4, 3, 3);
    EXPECT_EQ(item, (Bytes { 0x66, 0x64, 0x00, 0x00, 0x03, 0x01 }));
    // Only the second number has changed, from 3 to 4, and it is now equal to the first: the item
    // is empty.
    parts.makeExposureIndexItem(item, 0x6660, 4, 4, 3);
    EXPECT_TRUE(item.empty());

    EXPECT_STREQ(SharedRadioParts::listName(0x66C0), "White Balance");
    EXPECT_STREQ(SharedRadioParts::listName(0x66E0), "User Setup");
    EXPECT_STREQ(SharedRadioParts::listName(0x6700), "Unknown");
}

// The low five bits of an item's header hold its length, so one item carries at most 31 data
// bytes. This line has 34 and goes out as 31 and 3; the parser object remembers between the calls
// how far it has got.
TEST_F(RadioBulkData, LongTextLineGoesOutInPieces)
{
    const std::string label(40, 'w');
    fill(parts.listBuffer(), bulk::checked(entries({ bulk::be(3200, 2), bulk::be(0xFFFE, 2), bulk::text(label) })));
    // Needed in both directions: the tint is divided by 10 on arrival (-2 becomes -0.2) and must
    // be multiplied back for the line to match the received bytes.
    parts.setTintDivisor(10);
    int changes = 0;
    ASSERT_TRUE(parts.analyseWhiteBalanceList(changes, true));
    // Entry 1 is the received one; its text was kept at 29 characters: 2 + 2 + 29 + 1 bytes.
    const Bytes line = bulk::join({ bulk::be(3200, 2), bulk::be(0xFFFE, 2), bulk::text(std::string(29, 'w')) });
    std::vector<uint8_t> item;
    parts.makeTextLineItem(item, 0x66C0, SharedRadioParts::WhiteBalanceII, 1);
    // 0xDF is 0xC0 plus 31.
    EXPECT_EQ(item, bulk::join({ { 0x66, 0xDF }, Bytes(line.begin(), line.begin() + 31) }));
    parts.makeTextLineItem(item, 0x66C0, SharedRadioParts::WhiteBalanceII, 1);
    // 0xC0 plus 3: the last two characters and the zero byte.
    EXPECT_EQ(item, bulk::join({ { 0x66, 0xC3 }, Bytes(line.begin() + 31, line.end()) }));
    // Then the line starts again.
    parts.makeTextLineItem(item, 0x66C0, SharedRadioParts::WhiteBalanceII, 1);
    // Two header bytes and 31 of data again, so finishing a line resets the position.
    EXPECT_EQ(item.size(), 33u);

    // Rows 0 (custom) and 1 (received) exist; 2 is past the end.
    parts.makeTextLineItem(item, 0x66C0, SharedRadioParts::WhiteBalanceII, 2);
    EXPECT_TRUE(item.empty());
}

TEST_F(RadioBulkData, ClipPlayback)
{
    // The scale runs from -64 at 0 to 64 at 17 and changes sign between 8 and 9. Numbers outside
    // it count as normal speed, factor 1.
    const std::pair<int, int> factors[] = { { 0, -64 }, { 8, -1 }, { 9, 1 }, { 13, 15 }, { 17, 64 }, { 18, 1 }, { -1, 1 } };
    for (auto [speed, factor] : factors)
        EXPECT_EQ(SharedRadioParts::playbackSpeedFactor(speed), factor) << speed;

    camera->CamClipPlaybackSpeed = gen::PlaybackSpeed::ffw8;
    parts.setClipProgress(99);
    EXPECT_EQ(camera->CamClipPlaybackSpeed, gen::PlaybackSpeed::ffw8);
    // Reaching 100 ends the fast forward. Both progress calls post 840, and the return to normal
    // speed adds 850.
    parts.setClipProgress(100);
    EXPECT_EQ(camera->CamClipPlaybackSpeed, gen::PlaybackSpeed::normal);
    EXPECT_EQ(publishedIds(), (Ids { 840, 840, 850 }));

    camera->CamClipPlaybackSpeed = gen::PlaybackSpeed::rw2;
    parts.setClipPlayStatus(true);
    EXPECT_EQ(camera->CamClipPlaybackSpeed, gen::PlaybackSpeed::rw2);
    // While the clip plays the stop is pending and the countdown doesn't run. It begins only after
    // the status has turned false.
    EXPECT_TRUE(parts.checkClipStopPending());
    parts.setClipPlayStatus(false);
    EXPECT_EQ(camera->CamClipPlaybackSpeed, gen::PlaybackSpeed::normal);
    // Three more calls after the camera stopped, then the progress is reset.
    EXPECT_TRUE(parts.checkClipStopPending());
    EXPECT_TRUE(parts.checkClipStopPending());
    EXPECT_TRUE(parts.checkClipStopPending());
    // Still the 100 set further up. The reset comes with the fourth call, the first one to answer
    // false.
    EXPECT_EQ(camera->CamClipListProgress, 100);
    EXPECT_FALSE(parts.checkClipStopPending());
    EXPECT_EQ(camera->CamClipListProgress, 0);
}

// The payload is two signed big-endian numbers of four bytes, so 0xFFFFFF00 is stored as -256.
TEST_F(RadioBulkData, OpticsValuesAsReceived)
{
    const Bytes payload = bulk::join({ bulk::be(52000, 4), bulk::be(0xFFFFFF00, 4) });
    parts.takeOpticsValues(payload);
    EXPECT_EQ(dynamicBlock->read<int32_t>(204), 52000);
    EXPECT_EQ(dynamicBlock->read<int32_t>(208), -256);
    EXPECT_EQ(publishedIds(), (Ids { 589, 590 }));

    // One byte short of the two values. The whole payload is dropped, even though the first value
    // would be complete, and no event is posted.
    Bytes shortPayload(7, 0x11);
    shortPayload.shrink_to_fit();
    parts.takeOpticsValues(shortPayload);
    EXPECT_EQ(dynamicBlock->read<int32_t>(204), 52000);
    EXPECT_EQ(publishedIds(), Ids {});
}
