// The radio firmware file as the loader reads it: header, separator, image, CRC and version,
// each failure with its message, and a size beyond the file refused before anything is
// allocated for it.

#include "Crc.h"
#include "TestRoot.h"
#include "firmwarefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using testsupport::TestRoot;

// Builds firmware files as text, writes them into the test root and has RadioFirmwareFile read
// them back. A file is a JSON header, one separator byte and the image; header gives the first
// part and each test appends the rest, so it can damage one piece at a time. Most checks go
// through failure, which turns the outcome into a message, empty when the file was read.
std::string header(const std::string& privatePart, const std::string& publicPart = R"("AppName": "TELX-4", "Version": "1.22")")
{
    return "{\"public\": {" + publicPart + "}, \"private\": {" + privatePart + "}}";
}

std::string crcOf(const std::string& image)
{
    // The CRC starts from 0 and is written in decimal, as a JSON number needs.
    return std::to_string(crc16Xmodem(0, reinterpret_cast<const uint8_t*>(image.data()), image.size()));
}

std::string sizeAndCrc(const std::string& image)
{
    return "\"fileSize\": " + std::to_string(image.size()) + ", \"fileCRC\": " + crcOf(image);
}

class FirmwareFileTest : public ::testing::Test {
protected:
    std::string place(const std::string& content)
    {
        // Each call writes to the same path, so a test has one firmware file at a time.
        const std::string path = TestRoot::process().folder() + "/radio.module";
        testsupport::writeFile(path, content);
        return path;
    }
    // The failure's text without the source place of a raised one, "" when the file reads.
    std::string failure(const std::string& content)
    {
        try {
            RadioFirmwareFile::read(place(content));
        } catch (const std::exception& e) {
            const std::string text = e.what();
            size_t at = text.find(".cpp:");
            if (at == std::string::npos)
                return text;
            // From "x.cpp:12 file corrupt" this skips ".cpp:", then the line number and the space
            // after it, and leaves "file corrupt". The expected messages so do not depend on where
            // the error was raised.
            at = text.find_first_not_of(' ', at + 5);
            return text.substr(text.find(' ', at) + 1);
        }
        return "";
    }
    // remove only returns false when there is no such file, so tests that place none pass through
    // here as well.
    void TearDown() override { std::filesystem::remove(TestRoot::process().folder() + "/radio.module"); }
};

TEST_F(FirmwareFileTest, ReadsHeaderSeparatorAndImage)
{
    const std::string image = "\x01\x02\xF0\x00zz";
    // White space before the header is accepted, any byte serves as the separator, and bytes after
    // the stated size are left out of the image.
    const RadioFirmwareFile file = RadioFirmwareFile::read(place("  \n" + header(sizeAndCrc(image)) + "#" + image + "rest"));
    EXPECT_EQ(std::string(file.image().begin(), file.image().end()), image);
    EXPECT_EQ(file.versionText(), "1.22");
    EXPECT_EQ(file.version().major, 1);
    EXPECT_EQ(file.version().minor, 22);
}

TEST_F(FirmwareFileTest, FailuresAsTheFileHasThem)
{
    const std::string image = "\x12\x34\x56";
    const std::string crc = crcOf(image);
    struct Case {
        const char* what;
        std::string content;
        std::string message; // "" reads, "*" any error of the JSON library
    };
    // The separator is exactly one byte and needed even for an empty image. With CR LF the CR is
    // taken as the separator, so the image starts with LF, loses its last byte and fails the CRC.
    // A fractional size is cut to 2 and true counts as 1, but a size given as a string is an
    // error, while a CRC given as a string is merely a mismatch.
    const Case cases[] = {
        { "no separator", header(sizeAndCrc("")), "file corrupt (too short)" },
        { "empty image with a separator", header(sizeAndCrc("")) + "\n", "" },
        { "CR LF: the LF is the image's first byte", header(sizeAndCrc(image)) + "\r\n" + image, "CRC missmatch" },
        { "one byte short", header(sizeAndCrc(image)) + "x" + image.substr(0, 2), "file corrupt (too short)" },
        { "size far beyond the file", header("\"fileSize\": 2000000000, \"fileCRC\": 0") + "x", "file corrupt (too short)" },
        { "negative size", header("\"fileSize\": -1, \"fileCRC\": 0") + "xabc", "file corrupt (too short)" },
        { "size 2.9 reads 2", header("\"fileSize\": 2.9, \"fileCRC\": " + crcOf(image.substr(0, 2))) + "x" + image, "" },
        { "size true reads 1", header("\"fileSize\": true, \"fileCRC\": " + crcOf(image.substr(0, 1))) + "x" + image, "" },
        { "size as a string", header("\"fileSize\": \"3\", \"fileCRC\": " + crc) + "x" + image, "*" },
        { "no private part", "{\"public\": {\"AppName\": \"TELX-4\", \"Version\": \"1.22\"}}x", "*" },
        { "AppName in other case", header(sizeAndCrc(image), R"("AppName": "telx-4", "Version": "1.22")") + "x" + image,
          "Wrong module, only TELX-4 is supported." },
        { "AppName missing", header(sizeAndCrc(image), R"("Version": "1.22")") + "x" + image,
          "Wrong module, only TELX-4 is supported." },
        { "CRC as hexadecimal text", header("\"fileSize\": 3, \"fileCRC\": \"0x" + crc + "\"") + "x" + image, "CRC missmatch" },
        { "array header", "[1, 2]x", "*" },
        { "no header at all", "", "*" },
    };
    for (const Case& c : cases) {
        const std::string got = failure(c.content);
        // These texts come from the JSON library, so the test asks only that there is one.
        if (c.message == "*")
            EXPECT_NE(got, "") << c.what;
        else
            EXPECT_EQ(got, c.message) << c.what;
    }
}

TEST_F(FirmwareFileTest, CrcIsComparedAsANumber)
{
    // The two-byte image whose CRC is 0x1234.
    std::string image(2, '\0');
    // Tries all 65536 two-byte images; 4660 is 0x1234 in decimal.
    for (unsigned word = 0; word < 0x10000; ++word) {
        image[0] = char(word >> 8);
        image[1] = char(word & 0xFF);
        if (crcOf(image) == "4660")
            break;
    }
    // Stops the test if the search ran to its end without a match, since the checks below would
    // then prove nothing.
    ASSERT_EQ(crcOf(image), "4660");
    for (const char* written : { "4660", "4660.0" })
        EXPECT_EQ(failure(header(std::string("\"fileSize\": 2, \"fileCRC\": ") + written) + "x" + image), "") << written;
    // The text names the right value in hexadecimal, so the mismatch shows that a string is not
    // converted to a number.
    EXPECT_EQ(failure(header("\"fileSize\": 2, \"fileCRC\": \"0x1234\"") + "x" + image), "CRC missmatch");
}

TEST_F(FirmwareFileTest, MissingFileFailsAsAParseError)
{
    EXPECT_THROW(RadioFirmwareFile::read(TestRoot::process().folder() + "/none.module"), std::exception);
}

TEST_F(FirmwareFileTest, VersionTexts)
{
    struct Case {
        const char* text;
        int major;
        int minor;
    };
    // Both parts are read as decimal integers, so "2.05" has minor 5, the same as "2.5" would.
    // Leading spaces are skipped, and whatever follows the minor's digits is ignored, such as "rc"
    // or a third part.
    for (const Case& c : { Case { "1.22", 1, 22 }, Case { "2.05", 2, 5 }, Case { "3.1.4", 3, 1 }, Case { "1.2rc", 1, 2 },
                           Case { "10.02", 10, 2 }, Case { " 4. 7", 4, 7 } }) {
        const FirmwareVersion version = RadioFirmwareFile::parseVersion(c.text);
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
    }
    // Each part needs at least one digit and the dot must be there; a minor too large for its
    // integer is reported as out of range, not wrapped.
    EXPECT_THROW(RadioFirmwareFile::parseVersion("1.x2"), std::invalid_argument);
    EXPECT_THROW(RadioFirmwareFile::parseVersion("a.22"), std::invalid_argument);
    EXPECT_THROW(RadioFirmwareFile::parseVersion("122"), std::invalid_argument);
    EXPECT_THROW(RadioFirmwareFile::parseVersion("1.99999999999"), std::out_of_range);
    // A version the file cannot give fails the file.
    EXPECT_NE(failure(header(sizeAndCrc(""), R"("AppName": "TELX-4", "Version": "v1.22")") + "x"), "");
    // An empty image with its separator reads when the version is good, so the version is the sole
    // cause of failure. Here it is a JSON number, and only a string is accepted.
    EXPECT_NE(failure(header(sizeAndCrc(""), R"("AppName": "TELX-4", "Version": 1.22)") + "x"), "");
}

} // namespace
