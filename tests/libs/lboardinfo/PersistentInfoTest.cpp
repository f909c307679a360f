// The field storage over a file region: where each kind of field lies, how text becomes a
// stored value, the checksum, and what print shows. Expected bytes are written out by hand.

#include "BoardInfoDevices.h"
#include "persistentinfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

using namespace PersistentInfo;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

// Not page-aligned, like the boot flag word: the mapping starts at 0x1000, the region 0x68 later.
constexpr uint32_t regionOffset = 0x1068;
// More than the 20 bytes the test layout takes, so 44 spare bytes remain in which a write behind
// the layout would show.
constexpr uint32_t regionLength = 64;

std::string regionPath() { return boardtest::root() + "/region"; }

class StorageTest : public testing::Test {
protected:
    // The file is three 4 KiB pages, with the region in the middle one. It is rewritten from
    // offset 0 before each case, so nothing a case stored reaches the next.
    void SetUp() override { boardtest::writeFile(regionPath(), 0, std::vector<uint8_t>(0x3000, 0)); }

    // count: Int 0..3 (private); label: String 4..11; value: Int 12..15; then one word at
    // 16..19: flag bit 31, spare bits 30..4 (hidden), level bits 3..0.
    std::unique_ptr<Storage> open()
    {
        // The order of the addField calls decides each offset. A field put in between would move
        // those behind it and break the byte positions written out in the cases below.
        auto storage = std::make_unique<Storage>(regionPath(), regionOffset, regionLength);
        storage->addField(std::make_unique<Int>("count", Private));
        storage->addField(std::make_unique<String>("label", 8));
        storage->addField(std::make_unique<Int>("value"));
        storage->addField(std::make_unique<Bits>("flag", 1));
        storage->addField(std::make_unique<Bits>("spare", 27, Hidden));
        storage->addField(std::make_unique<Bits>("level", 4));
        return storage;
    }

    // Reads through the file and not through the Storage, so a case sees the bytes that arrived
    // there while the storage is still open.
    std::vector<uint8_t> region(size_t length = regionLength)
    {
        return boardtest::readFile(regionPath(), regionOffset, length);
    }
    // The position counts from the region's start, not the file's. Some cases call this after
    // open() and expect the storage to see the new bytes, so they rely on the mapping being shared
    // with the file.
    void putRegion(uint32_t at, const std::vector<uint8_t>& bytes)
    {
        boardtest::writeFile(regionPath(), regionOffset + at, bytes);
    }
};

TEST_F(StorageTest, FieldsLieBackToBackFromTheRegionStart)
{
    auto storage = open();
    // 4 + 8 + 4 bytes, and one 4-byte word for the three bit fields, whose 1 + 27 + 4 bits fill it
    // exactly.
    EXPECT_EQ(storage->size(), 20u);
    // The only private field here, hence the permission in the last argument. The hidden spare
    // below is set without it: Hidden affects what is shown, not who may write.
    EXPECT_TRUE(storage->setInt("count", 0x01020304, true));
    EXPECT_TRUE(storage->setFromString("label", "abc", false));
    EXPECT_TRUE(storage->setInt("value", 0xA1B2C3D4, false));
    EXPECT_TRUE(storage->setInt("flag", 1, false));
    EXPECT_TRUE(storage->setInt("spare", 5, false));
    EXPECT_TRUE(storage->setInt("level", 0xA, false));

    // The last word adds up from flag 1 << 31, spare 5 << 4 = 0x50 and level 0xA.
    const std::vector<uint8_t> expected {
        0x04, 0x03, 0x02, 0x01,                         // count, little-endian
        'a', 'b', 'c', 0, 0, 0, 0, 0,                   // label
        0xD4, 0xC3, 0xB2, 0xA1,                         // value
        0x5A, 0x00, 0x00, 0x80,                         // word 0x8000005A: flag, spare 5, level 10
    };
    EXPECT_EQ(region(20), expected);
    // Nothing before the region or behind the layout was touched.
    EXPECT_EQ(boardtest::readFile(regionPath(), 0x1000, 0x68), std::vector<uint8_t>(0x68, 0));
    // These 256 bytes are the 44 unused ones of the region and the 212 that follow it.
    EXPECT_EQ(boardtest::readFile(regionPath(), regionOffset + 20, 0x100), std::vector<uint8_t>(0x100, 0));
}

TEST_F(StorageTest, BitsAreReadFromTheTopOfTheirWord)
{
    // Written before the storage is opened, so this also shows that opening and adding fields keep
    // what the file holds. Bit 31 is clear, the 27 spare bits are set and the low four bits are
    // 0101.
    putRegion(16, { 0xF5, 0xFF, 0xFF, 0x7F }); // 0x7FFFFFF5
    auto storage = open();
    // Each start value differs from the one expected below, so a getInt that returned true without
    // storing anything would be noticed.
    uint32_t flag = 9, spare = 0, level = 0;
    ASSERT_TRUE(storage->getInt("flag", flag));
    ASSERT_TRUE(storage->getInt("spare", spare));
    ASSERT_TRUE(storage->getInt("level", level));
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(spare, 0x7FFFFFFu);
    EXPECT_EQ(level, 5u);

    // A write changes its own bits only.
    ASSERT_TRUE(storage->setInt("flag", 1, false));
    ASSERT_TRUE(storage->setInt("level", 0x13, false)); // masked to 3
    // The lowest byte holds the last four spare bits above the level: 0xF stays and 5 becomes 3.
    EXPECT_EQ(region(20)[16], 0xF3);
    // The top byte was 0x7F. Setting bit 31 alone makes it 0xFF.
    EXPECT_EQ(region(20)[19], 0xFF);
}

// One text given to one field, and the number the field must hold afterwards, already cut to the
// field's width.
struct NumberCase {
    const char* field;
    const char* text;
    uint32_t stored;
};

TEST_F(StorageTest, NumbersFromText)
{
    // Parsing is decimal, skips leading blanks and stops at the first character that is no digit,
    // so "0x10" gives 0. A minus wraps modulo 2^32: -4294967295 becomes 1. Bit fields keep the low
    // bits: 5 is binary 101, so flag gets 1; 17 is 10001, so the four-bit level gets 1, and -1
    // gives 15.
    const NumberCase cases[] = {
        { "value", "42", 42 },
        { "value", "  \t 17", 17 },
        { "value", "+8", 8 },
        { "value", "-1", 0xFFFFFFFF },
        { "value", "-4294967295", 1 },
        { "value", "12abc", 12 },
        { "value", "0x10", 0 },
        { "value", "4294967295", 0xFFFFFFFF },
        { "flag", "5", 1 },
        { "level", "17", 1 },
        { "level", "-1", 15 },
    };
    auto storage = open();
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- '" + c.text + "'");
        ASSERT_TRUE(storage->setFromString(c.field, c.text, false));
        uint32_t value = 0;
        ASSERT_TRUE(storage->getInt(c.field, value));
        EXPECT_EQ(value, c.stored);
        std::string text;
        ASSERT_TRUE(storage->getString(c.field, text));
        // Numbers read back as unsigned decimal, whatever the text was: after "-1" the field reads
        // "4294967295".
        EXPECT_EQ(text, std::to_string(c.stored));
    }
}

TEST_F(StorageTest, TextThatIsNoNumberLeavesTheValue)
{
    auto storage = open();
    ASSERT_TRUE(storage->setInt("value", 77, false));
    // None of these has a digit after the optional blanks and sign. Such a text is an exception,
    // not a false result, which is kept for names and kinds that do not match.
    for (const char* text : { "", "abc", " ", "-", "+x" }) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { storage->setFromString("value", text, false); },
                    ThrowsMessage<std::invalid_argument>(testing::StrEq("stoul")));
    }
    // The limit applies to the digits before the sign: -4294967295 is accepted above, while one
    // more, 2^32, is out of range with either sign.
    for (const char* text : { "4294967296", "-4294967296", "99999999999999999999" }) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { storage->setFromString("value", text, false); },
                    ThrowsMessage<std::out_of_range>(testing::StrEq("stoul")));
    }
    uint32_t value = 0;
    storage->getInt("value", value);
    EXPECT_EQ(value, 77u);
}

TEST_F(StorageTest, StringHoldsItsSizeLessTwoCharacters)
{
    auto storage = open();
    EXPECT_TRUE(storage->setFromString("label", "abcdef", false));
    // The field has 8 bytes, so six characters fit and the seventh is refused. The refusal comes
    // before any byte is stored, since the old text is read back whole below.
    EXPECT_THAT([&] { storage->setFromString("label", "abcdefg", false); },
                ThrowsMessage<std::runtime_error>(HasSubstr("String too long")));
    std::string text;
    ASSERT_TRUE(storage->getString("label", text));
    EXPECT_EQ(text, "abcdef");

    // A shorter text ends at its NUL; the old bytes behind it stay.
    EXPECT_TRUE(storage->setFromString("label", "ab", false));
    ASSERT_TRUE(storage->getString("label", text));
    EXPECT_EQ(text, "ab");
    // Storing "ab" writes three bytes, the NUL landing on the old 'c'. Code that compares or sums
    // raw bytes therefore sees remains of earlier texts.
    const std::vector<uint8_t> expected { 'a', 'b', 0, 'd', 'e', 'f', 0, 0 };
    const std::vector<uint8_t> bytes = region();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12), expected);
}

TEST_F(StorageTest, TextWithoutNulEndsWithItsField)
{
    // Eight bytes fill the label and 'y' is already the first byte of value. A reader looking only
    // for a NUL would run on and return nine characters.
    putRegion(4, { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'y' });
    auto storage = open();
    std::string text;
    ASSERT_TRUE(storage->getString("label", text));
    EXPECT_EQ(text, "xxxxxxxx");
}

TEST_F(StorageTest, PrivateFieldsNeedPermission)
{
    auto storage = open();
    EXPECT_THAT([&] { storage->setInt("count", 3, false); },
                ThrowsMessage<std::runtime_error>(HasSubstr("count is private.")));
    EXPECT_THAT([&] { storage->setFromString("count", "3", false); },
                ThrowsMessage<std::runtime_error>(HasSubstr("count is private.")));
    // Both refused calls left the stored bytes alone.
    EXPECT_EQ(region(4), std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(storage->setFromString("count", "3", true));
    uint32_t count = 0;
    // Permission concerns writing only; a private field can be read by name without it.
    EXPECT_TRUE(storage->getInt("count", count));
    EXPECT_EQ(count, 3u);
}

TEST_F(StorageTest, UnknownNamesChangeNothing)
{
    auto storage = open();
    // Markers that must survive: a failed get leaves the caller's variable as it was.
    uint32_t value = 1234;
    std::string text = "kept";
    // Names are compared with their case, so "Value" does not find value.
    EXPECT_FALSE(storage->getInt("Value", value));
    EXPECT_FALSE(storage->getString("nothing", text));
    // Permission is given here, so the false result can only come from the unknown name.
    EXPECT_FALSE(storage->setInt("nothing", 5, true));
    EXPECT_FALSE(storage->setFromString("nothing", "5", true));
    // A text carries no number.
    EXPECT_FALSE(storage->getInt("label", value));
    EXPECT_FALSE(storage->setInt("label", 5, false));
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(region(), std::vector<uint8_t>(regionLength, 0));
}

TEST_F(StorageTest, ClearZeroesNumbersAndEmptiesTexts)
{
    putRegion(0, { 1, 2, 3, 4, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 9, 9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF });
    auto storage = open();
    // Clearing asks for no permission and reaches the private and the hidden field as well.
    storage->clear();
    // The label is emptied by a NUL in its first byte alone, so "ello" stays behind it. The
    // numbers are zeroed in full.
    const std::vector<uint8_t> expected { 0, 0, 0, 0, 0, 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(region(20), expected);
}

TEST_F(StorageTest, ZeroFillStaysInsideTheRegion)
{
    boardtest::writeFile(regionPath(), 0, std::vector<uint8_t>(0x3000, 0xAB));
    auto storage = open();
    storage->zeroFill(10, 4); // backwards: nothing
    EXPECT_EQ(region(), std::vector<uint8_t>(regionLength, 0xAB));
    // Only bytes 60 to 63 may change. The bytes right behind the region are checked too, because
    // they lie in the same page, where a stray write would raise no fault.
    storage->zeroFill(60, 1000); // cut at the region's end
    std::vector<uint8_t> expected(regionLength, 0xAB);
    std::fill(expected.begin() + 60, expected.end(), 0);
    EXPECT_EQ(region(), expected);
    EXPECT_EQ(boardtest::readFile(regionPath(), regionOffset + regionLength, 16), std::vector<uint8_t>(16, 0xAB));
}

TEST_F(StorageTest, ChecksumCoversBytesTwelveToLength)
{
    auto storage = open();
    // Up to length 12 no byte is covered, so the result is the CRC's start value. A length below
    // 12 must not wrap around when 12 is taken off.
    EXPECT_EQ(storage->checksum(0), 0xFFFFFFFFu);
    EXPECT_EQ(storage->checksum(12), 0xFFFFFFFFu);

    // The standard check value of CRC-32/MPEG-2.
    const std::string check = "123456789";
    // Nine characters at bytes 12 to 20, so the length that covers them all is 21. It goes past
    // the 20 bytes of the fields: the checksum follows the region, not the layout.
    putRegion(12, std::vector<uint8_t>(check.begin(), check.end()));
    EXPECT_EQ(storage->checksum(21), 0x0376E6E7u);

    // Length 13 covers byte 12 alone; the header bytes never count.
    const uint8_t one = '1';
    EXPECT_EQ(storage->checksum(13), boardtest::referenceCrc(&one, 1));
    putRegion(0, { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE });
    // Byte 13 is the first one behind a length of 13, so it must not count either.
    putRegion(13, { 0xEE });
    EXPECT_EQ(storage->checksum(13), boardtest::referenceCrc(&one, 1));

    // 37 is odd, so the 64 byte values all differ, and skipped or swapped bytes do not go
    // unnoticed as they could in a uniform block.
    std::vector<uint8_t> bytes(regionLength);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    putRegion(0, bytes);
    EXPECT_EQ(storage->checksum(regionLength), boardtest::referenceCrc(bytes.data() + 12, regionLength - 12));
    // A length beyond the region counts up to the region's end only.
    EXPECT_EQ(storage->checksum(0xFFFFFFFF), storage->checksum(regionLength));
}

TEST_F(StorageTest, PrintShowsAllButHiddenFields)
{
    auto storage = open();
    storage->setInt("count", 7, true);
    storage->setFromString("label", "tag", false);
    // Above the largest signed 32-bit number, so printing it as signed would show a negative
    // value.
    storage->setInt("value", 4000000000u, false);
    storage->setInt("flag", 1, false);
    storage->setInt("spare", 3, false);
    storage->setInt("level", 12, false);
    testing::internal::CaptureStdout();
    storage->print();
    // Names are right-aligned to 25 columns and numbers to 9 after a blank; ten digits simply push
    // the rest along. The private count is printed, the hidden spare is not.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "                    count:         7 (0x00000007)\n"
              "                    label: tag\n"
              "                    value: 4000000000 (0xee6b2800)\n"
              "                     flag:         1 (0x00000001)\n"
              "                    level:        12 (0x0000000c)\n");
    std::ostringstream names;
    storage->printNames(names);
    // The name list is stricter than print: it leaves out private fields as well as hidden ones,
    // and ends without a blank.
    EXPECT_EQ(names.str(), "label value flag level");
}

TEST_F(StorageTest, FieldsMustFitTheRegion)
{
    Storage storage(regionPath(), regionOffset, 8);
    storage.addField(std::make_unique<String>("text", 7));
    // The text takes 7 of the 8 bytes, which leaves one where an Int needs four.
    EXPECT_THAT([&] { storage.addField(std::make_unique<Int>("number")); },
                ThrowsMessage<std::runtime_error>(HasSubstr("Field number does not fit")));
    Storage word(regionPath(), regionOffset, 8);
    word.addField(std::make_unique<Bits>("high", 30));
    // The first word has 2 bits left. The region still has a second word, but a bit field may not
    // be split over two, nor does it move on to the next by itself.
    EXPECT_THAT([&] { word.addField(std::make_unique<Bits>("across", 3)); },
                ThrowsMessage<std::runtime_error>(HasSubstr("Field across does not fit")));
}

TEST(StorageOpen, FailuresAreReportedWithTheirCall)
{
    const std::string missing = boardtest::root() + "/missing";
    EXPECT_THAT([&] { Storage(missing, 0, 16); },
                ThrowsMessage<std::runtime_error>(HasSubstr("open: No such file or directory")));

    // A FIFO opens read-write but cannot be mapped.
    const std::string fifo = boardtest::root() + "/fifo";
    std::filesystem::remove(fifo); // made by this case in a run before, when repeated
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THAT([&] { Storage(fifo, 0, 16); },
                ThrowsMessage<std::runtime_error>(HasSubstr("mmap: No such device")));

    // A stand-in file shorter than the region would fault when touched: refused at once.
    const std::string shortFile = boardtest::root() + "/short";
    // The temporary stream is closed at the end of this statement, so the 100 bytes are in the
    // file before Storage looks at its size.
    std::ofstream(shortFile) << std::string(100, 'x');
    // 0x68 + 64 = 168 bytes would be needed and the file has 100. From 0x20 the region ends at
    // byte 96 and fits.
    EXPECT_THAT([&] { Storage(shortFile, 0x68, 64); },
                ThrowsMessage<std::runtime_error>(HasSubstr("is too short for the region")));
    EXPECT_NO_THROW(Storage(shortFile, 0x20, 64));
}

} // namespace
