// The hardware-information record in its eMMC window and the boot flag word, checked against
// byte images written out by hand from the record's layout.

#include "BoardInfoDevices.h"
#include "boardinfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

constexpr size_t layoutSize = 348;

// Byte offsets of the version 5 layout.
enum Offset : size_t {
    // Three header words take bytes 0 to 11. The four texts have 30 bytes each, the nine numbers 4
    // each, and the linearization the remaining 180, from 168 up to 348.
    Version = 0, Length = 4, Checksum = 8,
    Serial = 12, Board = 42, Revision = 72, K = 102,
    KnobMin = 132, KnobMax = 136, SliderMin = 140, SliderMax = 144,
    ZoomX = 148, ZoomY = 152, BemfGain = 156, CalComp = 160, CalBemf = 164,
    KnobLinearization = 168,
};

// The log is searched for these texts, so they have to match the library's wording to the letter,
// spelling included.
const char* const lengthMessage = "Differents length, setting new values to default.";
const char* const checksumMessage = "Wrong checksum, setting defaults.";

// A record image built byte by byte, sealed with the bitwise reference CRC.
struct Record {
    std::vector<uint8_t> bytes;

    explicit Record(size_t size = layoutSize)
        : bytes(size, 0)
    {
    }
    // Numbers are little-endian whatever the host is: the length 348 (0x15C) is stored as 5C 01 00
    // 00.
    Record& put32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
        return *this;
    }
    uint32_t get32(size_t at) const
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
            | uint32_t(bytes[at + 3]) << 24;
    }
    // Writes the characters and one NUL and leaves the bytes behind them alone. The damaged-record
    // test relies on that: it expects old tails to survive. The text and its NUL have to fit, as
    // no length is checked here.
    Record& text(size_t at, const std::string& value)
    {
        std::copy(value.begin(), value.end(), bytes.begin() + at);
        bytes[at + value.size()] = 0;
        return *this;
    }
    // Call this after the last change, with Length already set to 12 or more. The CRC runs from
    // byte 12 to the stored length, cut at the size of the image: 336 bytes for a length of 348.
    // The checksum field itself lies before that span, so sealing twice gives the same result.
    Record& seal()
    {
        const size_t covered = std::min<size_t>(get32(Length), bytes.size());
        return put32(Checksum, boardtest::referenceCrc(bytes.data() + 12, covered - 12));
    }
    // Replaces as many bytes as the image has. What lies behind it in the window stays, so a
    // shorter record can sit in front of older content.
    void store() const { boardtest::writeFile(boardtest::emmcPath(), boardtest::blockOffset, bytes); }
};

std::vector<uint8_t> storedBlock(size_t length = layoutSize)
{
    return boardtest::readFile(boardtest::emmcPath(), boardtest::blockOffset, length);
}

uint32_t storedFlagWord()
{
    const auto b = boardtest::readFile(boardtest::memPath(), boardtest::flagWordOffset, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void storeFlagWord(uint32_t word)
{
    boardtest::writeFile(boardtest::memPath(), boardtest::flagWordOffset,
                        { uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24) });
}

// Eighteen points in 104 characters, so with the NUL the text ends at byte 273 of the record. The
// tests with damaged and shortened records depend on where it ends.
const std::string linearization = "1000 4470 7940 11411 14882 18352 21823 25294 28764 32235 35705 39176 "
                                  "42647 46117 49588 53058 56529 60000";

// What the factory leaves behind.
Record factoryRecord()
{
    Record record;
    record.put32(Version, 5).put32(Length, 348);
    record.text(Serial, "SN-20231107-0042").text(Board, "Jq-6").text(Revision, "1.1").text(K, "K2-4450-0");
    record.put32(KnobMin, 1000).put32(KnobMax, 60000).put32(SliderMin, 2100).put32(SliderMax, 63000);
    record.put32(ZoomX, 2047).put32(ZoomY, 2051).put32(BemfGain, 2).put32(CalComp, 12).put32(CalBemf, 108);
    record.text(KnobLinearization, linearization);
    return record.seal();
}

class BoardInfoTest : public testing::Test {
protected:
    // Blank devices before each test, so no test sees what another wrote or unlinked.
    void SetUp() override { boardtest::resetDevices(); }

    std::string text(BoardInfo& info, const char* name)
    {
        std::string value = "<none>";
        EXPECT_TRUE(info.getString(name, value)) << name;
        return value;
    }
    uint32_t number(BoardInfo& info, const char* name)
    {
        // A start value that no test expects: if the getter left it alone, the caller's comparison
        // would fail too.
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(info.getInt(name, value)) << name;
        return value;
    }
    // Loads the stored record and checks which repairs it logged; nothing else is logged.
    std::unique_ptr<BoardInfo> loadLogging(int lengthRepairs, int checksumRepairs)
    {
        // The mark is taken before the object is made, so messages from the constructor count as
        // well as those from load().
        boardtest::LogMark mark;
        auto info = std::make_unique<BoardInfo>();
        info->load();
        EXPECT_EQ(mark.count(lengthMessage), lengthRepairs);
        EXPECT_EQ(mark.count(checksumMessage), checksumRepairs);
        if (lengthRepairs == 0 && checksumRepairs == 0) {
            EXPECT_EQ(mark.text(), "");
        }
        return info;
    }
    // A fresh record object finds the block valid and untouched.
    void expectValidBlock()
    {
        // The silent load shows that length and checksum were accepted, and comparing the images
        // shows that loading did not write anything different back.
        const std::vector<uint8_t> before = storedBlock();
        loadLogging(0, 0);
        EXPECT_EQ(storedBlock(), before);
    }
};

TEST_F(BoardInfoTest, WritesLandAtTheirOffsets)
{
    BoardInfo info;
    // The device is all zero here, so this load first has to create an empty record. The setters
    // then work on that one.
    info.load();
    EXPECT_TRUE(info.setString("serial", "SN-1"));
    EXPECT_TRUE(info.setString("board", "Jq-6 Mk2"));
    EXPECT_TRUE(info.setString("revision", "2.0"));
    EXPECT_TRUE(info.setString("k", "K9-0001-7"));
    const std::pair<const char*, Offset> numbers[] = {
        { "knob_position_min", KnobMin }, { "knob_position_max", KnobMax },
        { "slider_position_min", SliderMin }, { "slider_position_max", SliderMax },
        { "zoom_zero_pos_x", ZoomX }, { "zoom_zero_pos_y", ZoomY },
        { "bemf_gain", BemfGain }, { "cal_comp", CalComp }, { "cal_bemf", CalBemf },
    };
    Record expected;
    for (const auto& [name, at] : numbers) {
        // Each field gets its own number with differing bytes, so swapped fields or a wrong byte
        // order show up. For offset 132 it is 0x85098E10.
        const uint32_t value = 0x01020304u * uint32_t(at);
        EXPECT_TRUE(info.setInt(name, value));
        expected.put32(at, value);
    }
    EXPECT_TRUE(info.setString("knob_linearization", linearization));

    expected.put32(Version, 5).put32(Length, 348);
    expected.text(Serial, "SN-1").text(Board, "Jq-6 Mk2").text(Revision, "2.0").text(K, "K9-0001-7");
    expected.text(KnobLinearization, linearization);
    // The object is still alive here, so the setters themselves must have brought the data to the
    // device, without waiting for a destructor.
    EXPECT_EQ(storedBlock(), expected.seal().bytes);
    // The rest of the window is not part of the record.
    EXPECT_EQ(storedBlock(boardtest::blockWindow), [&] {
        auto window = expected.bytes;
        window.resize(boardtest::blockWindow, 0);
        return window;
    }());
    expectValidBlock();
}

TEST_F(BoardInfoTest, ReadsAHandBuiltRecord)
{
    factoryRecord().store();
    auto loaded = loadLogging(0, 0);
    BoardInfo& info = *loaded;
    EXPECT_EQ(text(info, "serial"), "SN-20231107-0042");
    EXPECT_EQ(text(info, "board"), "Jq-6");
    EXPECT_EQ(text(info, "revision"), "1.1");
    EXPECT_EQ(text(info, "k"), "K2-4450-0");
    EXPECT_EQ(text(info, "knob_linearization"), linearization);
    // A number field can also be read as text and then comes out in decimal.
    EXPECT_EQ(text(info, "slider_position_max"), "63000");
    EXPECT_EQ(number(info, "version"), 5u);
    EXPECT_EQ(number(info, "length"), 348u);
    EXPECT_EQ(number(info, "knob_position_max"), 60000u);
    EXPECT_EQ(number(info, "zoom_zero_pos_y"), 2051u);
    EXPECT_EQ(number(info, "cal_bemf"), 108u);
    EXPECT_EQ(storedBlock(), factoryRecord().bytes);
}

TEST_F(BoardInfoTest, DamagedRecordGetsTheDefaults)
{
    // The places are the first byte under the checksum, the padding behind the revision text, the
    // inside of a number, the inside of the linearization text and the last byte of the layout.
    // Damage in padding has to be noticed too.
    for (size_t damaged : { size_t(12), size_t(100), size_t(KnobMin + 1), size_t(200), layoutSize - 1 }) {
        SCOPED_TRACE(damaged);
        Record record = factoryRecord();
        // One flipped bit is enough, since a CRC detects every single-bit error.
        record.bytes[damaged] ^= 0x40;
        record.store();

        auto loaded = loadLogging(0, 1);
        BoardInfo& info = *loaded;

        // Defaults are written over the old bytes: texts end at their new NUL, the old tails stay.
        Record expected = record;
        // Starting from the damaged image keeps what the defaults don't reach. The serial becomes
        // 00000 and a NUL, followed by the old 31107-0042, and a flipped byte at 100 survives
        // under the new checksum.
        expected.text(Serial, "00000").text(Board, "Jq-6").text(Revision, "1.1").text(K, "");
        expected.text(KnobLinearization, "");
        for (Offset at : { KnobMin, KnobMax, SliderMin, SliderMax, ZoomX, ZoomY, BemfGain, CalComp, CalBemf })
            expected.put32(at, 0);
        expected.put32(Version, 5).put32(Length, 348);
        EXPECT_EQ(storedBlock(), expected.seal().bytes);

        EXPECT_EQ(text(info, "serial"), "00000");
        EXPECT_EQ(text(info, "board"), "Jq-6");
        EXPECT_EQ(text(info, "revision"), "1.1");
        EXPECT_EQ(text(info, "k"), "");
        EXPECT_EQ(number(info, "knob_position_min"), 0u);
        expectValidBlock();
    }
}

TEST_F(BoardInfoTest, HeaderOutsideTheChecksumIsNotChecked)
{
    Record record = factoryRecord();
    // Changed after sealing on purpose: the version lies before byte 12, so the old checksum still
    // holds and the 3 is read back as stored.
    record.put32(Version, 3);
    record.store();
    auto loaded = loadLogging(0, 0);
    BoardInfo& info = *loaded;
    EXPECT_EQ(number(info, "version"), 3u);
}

TEST_F(BoardInfoTest, AllZeroBlockBecomesAnEmptyCurrentRecord)
{
    // A stored length of 0 takes the length repair, not the checksum one. That repair fills up
    // with zeros, so the texts are empty here, while a damaged record gets 00000 and Jq-6.
    auto loaded = loadLogging(1, 0);
    BoardInfo& info = *loaded;
    Record expected;
    expected.put32(Version, 5).put32(Length, 348);
    EXPECT_EQ(storedBlock(), expected.seal().bytes);
    EXPECT_EQ(text(info, "serial"), "");
    EXPECT_EQ(text(info, "board"), "");
    EXPECT_EQ(text(info, "revision"), "");
    expectValidBlock();
}

TEST_F(BoardInfoTest, OlderLayoutIsExtended)
{
    // A version 4 record of 300 bytes; the window behind it holds leftovers.
    Record record = factoryRecord();
    std::fill(record.bytes.begin() + 300, record.bytes.end(), 0xEE);
    // With a length of 300 the seal covers bytes 12 to 299, so the leftovers behind do not spoil
    // the checksum.
    record.put32(Version, 4).put32(Length, 300).seal();
    record.store();

    auto loaded = loadLogging(1, 0);
    BoardInfo& info = *loaded;

    Record expected = record;
    // The new part of the layout has to be cleared. Taking over the leftovers would put 0xEE bytes
    // into the linearization field under a valid checksum.
    std::fill(expected.bytes.begin() + 300, expected.bytes.end(), 0);
    expected.put32(Version, 5).put32(Length, 348);
    EXPECT_EQ(storedBlock(), expected.seal().bytes);
    EXPECT_EQ(text(info, "serial"), "SN-20231107-0042");
    EXPECT_EQ(number(info, "cal_bemf"), 108u);
    // 132 bytes of the field lie within the old 300. The text needs 104, so substr() returns all
    // of it.
    EXPECT_EQ(text(info, "knob_linearization"), linearization.substr(0, 300 - KnobLinearization));
    expectValidBlock();
}

TEST_F(BoardInfoTest, LaterLayoutIsKeptAsItIs)
{
    Record record(400);
    record.bytes = factoryRecord().bytes;
    // The 52 bytes from 348 on stand for fields that this layout does not know. They are filled
    // with a non-zero value so that clearing or cutting them would show.
    record.bytes.resize(400, 0x5A);
    record.put32(Version, 6).put32(Length, 400).seal();
    record.store();

    auto loaded = loadLogging(0, 0);
    BoardInfo& info = *loaded;
    EXPECT_EQ(storedBlock(400), record.bytes);
    EXPECT_EQ(number(info, "version"), 6u);

    // A write keeps the later layout's length and checksums all of it.
    EXPECT_TRUE(info.setInt("cal_comp", 13));
    Record expected = record;
    // The stored length is still 400, so the seal runs over 388 bytes, unknown part included. A
    // checksum over the 348 known bytes would not match.
    expected.put32(CalComp, 13).seal();
    EXPECT_EQ(storedBlock(400), expected.bytes);
}

TEST_F(BoardInfoTest, StoredLengthBeyondTheWindowIsCutAtTheWindow)
{
    // A checksum that is right over the whole window is accepted.
    Record window(boardtest::blockWindow);
    const Record factory = factoryRecord();
    std::copy(factory.bytes.begin(), factory.bytes.end(), window.bytes.begin());
    window.put32(Length, 0xFFFFFFFF);
    // The CRC spans the 65524 bytes from 12 to the end of the window, as the stored length reaches
    // far beyond it.
    window.put32(Checksum, boardtest::referenceCrc(window.bytes.data() + 12, boardtest::blockWindow - 12));
    window.store();
    {
        auto loaded = loadLogging(0, 0);
        BoardInfo& info = *loaded;
        EXPECT_EQ(text(info, "serial"), "SN-20231107-0042");
    }

    // Any other is a damaged record.
    window.put32(Length, 0x20000).put32(Checksum, 0x12345678).store();
    auto loaded = loadLogging(0, 1);
    BoardInfo& info = *loaded;
    EXPECT_EQ(number(info, "length"), 348u);
    EXPECT_EQ(text(info, "serial"), "00000");
}

struct AssignCase {
    const char* text;
    bool taken;
    const char* field; // read back as text after the assignment
    const char* value;
};

TEST_F(BoardInfoTest, AssignTakesNameEqualsValue)
{
    // The first equals sign ends the name, so a value may contain more of them. A number may have
    // a leading blank, and -1 wraps to 4294967295. A one-bit flag keeps the lowest bit: 5 is 101
    // in binary and gives 1. A missing sign, an empty name or an unknown name returns false
    // without throwing.
    const AssignCase cases[] = {
        { "serial=A=B", true, "serial", "A=B" },
        { "serial=", true, "serial", "" },
        { "k=K1-2", true, "k", "K1-2" },
        { "knob_position_min=-1", true, "knob_position_min", "4294967295" },
        { "cal_comp= 12", true, "cal_comp", "12" },
        { "update_requested=5", true, "update_requested", "1" },
        { "boot_failed_counter=9", true, "boot_failed_counter", "9" },
        { "serial", false, "serial", "SN-20231107-0042" },
        { "=5", false, "serial", "SN-20231107-0042" },
        { "nosuch=1", false, "serial", "SN-20231107-0042" },
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Record and flag word are both put back for each case, since assignments go to either of
        // the two devices.
        factoryRecord().store();
        storeFlagWord(0);
        BoardInfo info;
        info.load();
        EXPECT_EQ(info.assign(c.text), c.taken);
        EXPECT_EQ(text(info, c.field), c.value);
        expectValidBlock();
    }
}

TEST_F(BoardInfoTest, RefusedWritesLeaveTheRecordAlone)
{
    factoryRecord().store();
    BoardInfo info;
    info.load();
    // One character more than a 30-byte text field takes. The longest accepted text is 28
    // characters, as the end of this test shows.
    const std::string tooLong(29, 'x');
    // There are two ways to refuse: private fields and unusable values throw, while unknown names
    // and the wrong kind of field return false. Callers have to handle both.
    EXPECT_THAT([&] { info.assign("version=3"); }, ThrowsMessage<std::runtime_error>(HasSubstr("version is private.")));
    EXPECT_THAT([&] { info.setInt("length", 1); }, ThrowsMessage<std::runtime_error>(HasSubstr("length is private.")));
    EXPECT_THAT([&] { info.setString("checksum", "1"); },
                ThrowsMessage<std::runtime_error>(HasSubstr("checksum is private.")));
    EXPECT_THAT([&] { info.assign("knob_position_max=abc"); }, ThrowsMessage<std::invalid_argument>(testing::StrEq("stoul")));
    // 4294967296 is 2^32, one more than the field can hold. The error has to be the same where
    // unsigned long has 64 bits and could take the number.
    EXPECT_THAT([&] { info.assign("bemf_gain=4294967296"); }, ThrowsMessage<std::out_of_range>(testing::StrEq("stoul")));
    EXPECT_THAT([&] { info.assign("serial=" + tooLong); }, ThrowsMessage<std::runtime_error>(HasSubstr("String too long")));
    EXPECT_THAT([&] { info.setString("board", tooLong); }, ThrowsMessage<std::runtime_error>(HasSubstr("String too long")));
    EXPECT_FALSE(info.setString("nosuch", "x"));
    EXPECT_FALSE(info.setInt("nosuch", 1));
    // Texts and numbers do not mix: a number field refuses a text, a text field a number.
    EXPECT_FALSE(info.setString("cal_comp", "5"));
    EXPECT_FALSE(info.setInt("serial", 5));
    // Compared after all the refusals together, so a call that wrote before it threw would be
    // caught here.
    EXPECT_EQ(storedBlock(), factoryRecord().bytes);

    EXPECT_TRUE(info.setString("board", std::string(28, 'b')));
    EXPECT_EQ(text(info, "board"), std::string(28, 'b'));
}

TEST_F(BoardInfoTest, UnknownNamesReadNothing)
{
    BoardInfo info;
    info.load();
    uint32_t value = 77;
    std::string out = "kept";
    EXPECT_FALSE(info.getInt("nosuch", value));
    // The name exists but is a text, so it is refused like an unknown one. Names are
    // case-sensitive, and a refused read leaves the caller's variable as it was.
    EXPECT_FALSE(info.getInt("serial", value));
    EXPECT_FALSE(info.getString("Serial", out));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(out, "kept");
}

TEST_F(BoardInfoTest, FlagWordBitsFromTheTop)
{
    // update_requested, a pattern in the unused bits, boot_failed, counter 10.
    const uint32_t word = 0x80000000u | (0x2345678u << 5) | 0x10u | 0xAu;
    storeFlagWord(word);
    factoryRecord().store();
    BoardInfo info;
    info.load();
    EXPECT_EQ(number(info, "update_requested"), 1u);
    EXPECT_EQ(number(info, "boot_failed"), 1u);
    EXPECT_EQ(number(info, "boot_failed_counter"), 10u);
    EXPECT_EQ(text(info, "update_requested"), "1");

    EXPECT_TRUE(info.setInt("boot_failed_counter", 0x17)); // 4 bits: 7
    // Only the low four bits change, from 0xC68ACF1A to 0xC68ACF17. The unused bits have to
    // survive each write, which is why they carry a pattern.
    EXPECT_EQ(storedFlagWord(), (word & ~0xFu) | 0x7u);
    EXPECT_TRUE(info.setInt("update_requested", 0));
    EXPECT_TRUE(info.setInt("boot_failed", 0));
    EXPECT_EQ(storedFlagWord(), (0x2345678u << 5) | 0x7u);
    EXPECT_TRUE(info.assign("boot_failed=1"));
    EXPECT_EQ(storedFlagWord(), (0x2345678u << 5) | 0x17u);
    // The word's neighbours in its page stay as they were.
    EXPECT_EQ(boardtest::readFile(boardtest::memPath(), boardtest::flagWordOffset - 0x68, 0x68), std::vector<uint8_t>(0x68, 0));
    EXPECT_EQ(storedBlock(), factoryRecord().bytes);
}

TEST_F(BoardInfoTest, PrintListsTheRecord)
{
    factoryRecord().store();
    // Bit 31, bit 4 and a counter of 3, so all three flag fields print something other than zero.
    storeFlagWord(0x80000013u);
    BoardInfo info;
    info.load();
    testing::internal::CaptureStdout();
    info.print();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("                  version:         5 (0x00000005)\n"
                                   "                   length:       348 (0x0000015c)\n"));
    EXPECT_THAT(printed, HasSubstr("                   serial: SN-20231107-0042\n"
                                   "                    board: Jq-6\n"));
    EXPECT_THAT(printed, HasSubstr("         update_requested:         1 (0x00000001)\n"
                                   "              boot_failed:         1 (0x00000001)\n"
                                   "      boot_failed_counter:         3 (0x00000003)\n"));
    EXPECT_THAT(printed, testing::Not(HasSubstr("unused")));
    // Seventeen public fields plus version, length and checksum, one line each. The list of names
    // below leaves those three out, as they can't be assigned.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 20);

    std::ostringstream names;
    info.printNames(names);
    EXPECT_EQ(names.str(), "serial board revision k knob_position_min knob_position_max slider_position_min "
                           "slider_position_max zoom_zero_pos_x zoom_zero_pos_y bemf_gain cal_comp cal_bemf "
                           "knob_linearization update_requested boot_failed boot_failed_counter");
}

TEST_F(BoardInfoTest, CalibrationKeysSaveAndLoad)
{
    {
        // The writing object is gone before the next one loads, so the values read back can come
        // only from the device.
        BoardInfo info;
        info.load();
        // Counting up gives the six keys the values 1000 to 1005, so two keys that lead to the
        // same field or are swapped can't go unnoticed.
        uint32_t value = 1000;
        for (const auto* keys : { &KnobCalibrationKeys[0], &SliderCalibrationKeys[0], &JoystickCalibrationKeys[0] }) {
            EXPECT_TRUE(info.setInt(keys[0], value++));
            EXPECT_TRUE(info.setInt(keys[1], value++));
        }
        // The knob's third key is its linearization text.
        EXPECT_TRUE(info.setString(KnobCalibrationKeys[2], linearization));
        uint32_t unused = 0;
        EXPECT_FALSE(info.getInt(KnobCalibrationKeys[2], unused));
    }
    auto loaded = loadLogging(0, 0);
    BoardInfo& info = *loaded;
    const std::pair<std::string_view, uint32_t> expected[] = {
        { KnobCalibrationKeys[0], 1000 }, { KnobCalibrationKeys[1], 1001 },
        { SliderCalibrationKeys[0], 1002 }, { SliderCalibrationKeys[1], 1003 },
        { JoystickCalibrationKeys[0], 1004 }, { JoystickCalibrationKeys[1], 1005 },
    };
    for (const auto& [key, value] : expected) {
        uint32_t read = 0;
        EXPECT_TRUE(info.getInt(key, read)) << key;
        EXPECT_EQ(read, value) << key;
    }
    std::string read;
    EXPECT_TRUE(info.getString(KnobCalibrationKeys[2], read));
    EXPECT_EQ(read, linearization);
    Record stored;
    stored.bytes = storedBlock();
    // Reading back by key would also succeed if saving and loading used the same wrong field. The
    // raw bytes tie the keys to their places: the joystick's second key, for one, has to be the
    // zoom's y position at byte 152.
    EXPECT_EQ(stored.get32(KnobMin), 1000u);
    EXPECT_EQ(stored.get32(SliderMax), 1003u);
    EXPECT_EQ(stored.get32(ZoomY), 1005u);
}

TEST_F(BoardInfoTest, MissingDeviceIsAnError)
{
    ASSERT_EQ(::unlink(boardtest::emmcPath().c_str()), 0);
    // The constructor itself opens the device and throws, so load() is never reached. It must not
    // create the missing file either.
    EXPECT_THAT([] { BoardInfo info; }, ThrowsMessage<std::runtime_error>(HasSubstr("open: No such file or directory")));
    // Brings the eMMC file back, so that the second error can come only from the missing memory
    // device.
    boardtest::resetDevices();
    ASSERT_EQ(::unlink(boardtest::memPath().c_str()), 0);
    EXPECT_THAT([] { BoardInfo info; }, ThrowsMessage<std::runtime_error>(HasSubstr("open: No such file or directory")));
}

} // namespace
