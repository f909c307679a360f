/*
 * Checks VLinkUpdateFile, a reader of sectioned update files, and parseHex, which reads its
 * fixed-width hex fields. The tests let updatefile::build turn Section records into text, write
 * that to a scratch folder and open it by path. Result codes, section fields and data lines are
 * then compared with the records the text was built from. One reader object serves a whole test,
 * so opening again must replace whatever the last open left behind. The damage tests spoil either
 * the records before building or the finished text.
 */
#include "TestRoot.h"
#include "UpdateFileWriter.h"
#include "vlinkupdatefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using updatefile::Section;

class UpdateFile : public ::testing::Test {
protected:

    // Binary mode keeps line feeds as single bytes, so offsets counted in the text also hold in
    // the file. The temporary stream closes at the end of its statement, so the file is complete
    // before its path is returned. Writing the same name again replaces the old content.
    std::string write(const std::string& text, const std::string& name = "vlink.xjq")
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The values make formatting visible: patch 0x11 must read back as decimal 17 in "2.5.17", and
    // candidate 4 must add "rc4" to "1.0.3". The first section leaves candidate unset and gets no
    // suffix. Five and two lines keep the two sections apart in every count.
    static std::vector<Section> twoSections()
    {
        Section main;
        main.id = 0x21;
        main.major = 2;
        main.minor = 5;
        main.patch = 0x11;
        main.name = "Lens motor";
        main.lines = updatefile::lines(5, 1);
        Section boot;
        boot.id = 0x42;
        boot.major = 1;
        boot.minor = 0;
        boot.patch = 3;
        boot.candidate = 4;
        boot.name = "Lens motor bootloader";
        boot.lines = updatefile::lines(2, 90);
        return { main, boot };
    }

    // The files of a test, removed with it.
    testsupport::TestRoot scratch { "vlink-update" };
    // Members are built in order of declaration, so scratch must stay above this line. The reader
    // comes last and is therefore destroyed before the folder is removed.
    const fs::path dir = scratch.folder();
    VLinkUpdateFile file;
};

TEST_F(UpdateFile, OpensSectionsAndServesTheirLines)
{
    const auto sections = twoSections();
    const std::string text = updatefile::build(sections);
    ASSERT_EQ(file.open(write(text), false), VLinkUpdateFileOk);
    ASSERT_EQ(file.sections().size(), 2u);

    VLinkUpdateSection main, boot, none;
    ASSERT_TRUE(file.findSection(0x21, main));
    ASSERT_TRUE(file.findSection(0x42, boot));
    EXPECT_FALSE(file.findSection(0x22, none));
    EXPECT_EQ(main.name, updatefile::padded("Lens motor", 29));
    EXPECT_EQ(main.version, "2.5.17");
    EXPECT_EQ(boot.version, "1.0.3rc4");
    // This is the index of the last line, not a count: five lines give 4, two lines give 1.
    EXPECT_EQ(main.lastLine, 4u);
    EXPECT_EQ(boot.lastLine, 1u);
    EXPECT_EQ(main.text6, "ABCDEF");
    EXPECT_EQ(main.text32, "0123456789abcdef0123456789ABCDEF");
    EXPECT_EQ(main.headerSum, updatefile::headerSum(sections[0]));
    EXPECT_EQ(main.totalSum, updatefile::totalSum(sections[0]));
    // The data offset counts bytes from the start of the file and lands on the first data record
    // of the section.
    EXPECT_EQ(text.substr(boot.dataOffset, 4), "SB42");

    // One seek is enough, since each successful readLine leaves the position at the next line.
    // Addresses grow by 64 a line, so the second is expected at 0x08000040.
    file.seek(boot.dataOffset);
    for (unsigned n = 0; n < 2; ++n) {
        uint32_t address = 0, sum = 0;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(file.readLine(0x42, address, sum, bytes)) << n;
        EXPECT_EQ(address, 0x08000000u + 64 * n);
        EXPECT_EQ(sum, updatefile::lineSum(0x42, n, sections[1].lines[n]));
        EXPECT_EQ(bytes, sections[1].lines[n]);
    }
    // The next line is the checksum record, not data.
    uint32_t address, sum;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(file.readLine(0x42, address, sum, bytes));
    file.seek(main.dataOffset);
    EXPECT_FALSE(file.readLine(0x42, address, sum, bytes)) << "a line of another section";

    file.close();
    EXPECT_FALSE(file.readLine(0x21, address, sum, bytes));
}

TEST_F(UpdateFile, ResultsOfNameAndPresence)
{
    const std::string text = updatefile::build(twoSections());
    struct Case {
        std::string name;
        int result;
    };
    for (const Case& c : { Case { "fw.xjq", VLinkUpdateFileOk }, Case { "fw.bin", VLinkUpdateUnsupported },
             Case { "fw", VLinkUpdateUnsupported }, Case { "fw.XJQ", VLinkUpdateUnsupported },
             Case { "a.b.xjq", VLinkUpdateFileOk } })
        EXPECT_EQ(file.open(write(text, c.name), true), c.result) << c.name;
    EXPECT_EQ(file.open((dir / "missing.xjq").string(), true), VLinkUpdateNotFound);
    EXPECT_EQ(file.open(dir.string(), true), VLinkUpdateNotFound) << "a folder";
    EXPECT_EQ(file.open(write("", "empty.xjq"), true), VLinkUpdateInvalid);
    // The last good open was "a.b.xjq", so this also shows that a failed open does not leave the
    // earlier file open.
    EXPECT_FALSE(file.isOpen());
}

TEST_F(UpdateFile, LaterDescriptorWinsAndForeignDescriptorIsHarmless)
{
    const auto sections = twoSections();
    // A first descriptor for 0x21 that points nowhere useful, and one for an id without header.
    const std::string text = updatefile::build(sections, { { 0x21, 3, 900 }, { 0x77, 0, 0 } });
    EXPECT_EQ(file.open(write(text), true), VLinkUpdateFileOk);
    VLinkUpdateSection main;
    ASSERT_TRUE(file.findSection(0x21, main));
    // The built section has five lines, so 4 can only come from its own descriptor, not from the
    // extra one placed before it.
    EXPECT_EQ(main.lastLine, 4u);
    EXPECT_EQ(file.sections().size(), 2u);
}

// Outside input: every damaged or hostile file is refused at open, never read past its end.
TEST_F(UpdateFile, RefusesDamagedFiles)
{
    struct Case {
        const char* what;
        std::function<std::string()> text;
        int result;
    };
    const auto good = [] { return updatefile::build(twoSections()); };
    // A pattern that is missing yields the text "not found", which the loop below asserts against.
    // Otherwise a case that damaged nothing could go unnoticed.
    const auto changed = [good](const std::string& from, const std::string& to) {
        std::string t = good();
        const size_t at = t.find(from);
        return at == std::string::npos ? std::string("not found") : t.replace(at, from.size(), to);
    };
    // The records are edited before the text is built, so the file describes itself wrongly
    // instead of being altered afterwards.
    const auto sectionsWith = [](std::function<void(std::vector<Section>&)> edit) {
        auto s = twoSections();
        edit(s);
        return updatefile::build(s);
    };
    // A header line takes 47 bytes with its line feed. Index 47 is thus the start of the second
    // header, 2 * 47 = 94 the end of both, and 94 + 30 = 124 lies in the first descriptor. A wrong
    // section total over intact lines is the one case here that gives VLinkUpdateChecksumError;
    // the others give VLinkUpdateInvalid.
    const Case cases[] = {
        { "header checksum", [&] { std::string t = good(); t[10] = 'X'; return t; }, VLinkUpdateInvalid },
        { "descriptor checksum", [&] { std::string t = good(); t[2 * 47 + 30] ^= 1; return t; }, VLinkUpdateInvalid },
        { "data byte with its line checksum unchanged",
            [&] {
                std::string t = good();
                const size_t at = t.find("SB21");
                // The replacement differs from the old character but is still a hex digit, so the
                // refusal has to come from the line checksum and not from parsing.
                t[at + 20] = t[at + 20] == '0' ? '1' : '0';
                return t;
            },
            VLinkUpdateInvalid },
        { "a data digit that is no digit", [&] { std::string t = good(); t[t.find("SB42") + 30] = 'G'; return t; },
            VLinkUpdateInvalid },
        { "total checksum",
            [&] { const Section s = twoSections()[1]; return changed(updatefile::checksumLine(s), "SC42" + updatefile::hex(updatefile::totalSum(s) + 1, 8)); },
            VLinkUpdateChecksumError },
        { "checksum line of another id",
            [&] { const Section s = twoSections()[1]; return changed(updatefile::checksumLine(s), "SC21" + updatefile::hex(updatefile::totalSum(s), 8)); },
            VLinkUpdateInvalid },
        { "data offset past the end", [&] { return sectionsWith([](auto& s) { s[1].offset = 0x7FFFFFF0; }); }, VLinkUpdateInvalid },
        { "data offset inside a line", [&] { return sectionsWith([](auto& s) { s[1].offset = 300; }); }, VLinkUpdateInvalid },
        { "huge line count", [&] { return sectionsWith([](auto& s) { s[0].lastLine = 0xFFFFFFFF; }); }, VLinkUpdateInvalid },
        { "line count one short", [&] { return sectionsWith([](auto& s) { s[0].lastLine = 3; }); }, VLinkUpdateInvalid },
        { "cut inside a data line", [&] { std::string t = good(); return t.substr(0, t.find("SB42") + 50); }, VLinkUpdateInvalid },
        { "cut before the last checksum line", [&] { std::string t = good(); return t.substr(0, t.rfind("SC42")); }, VLinkUpdateInvalid },
        { "no sections", [] { return std::string("SX00\nSB\n"); }, VLinkUpdateInvalid },
        { "headers only", [&] { std::string t = good(); return t.substr(0, 2 * 47); }, VLinkUpdateInvalid },
        { "a blank line among the headers", [&] { std::string t = good(); return t.insert(47, "\n"); }, VLinkUpdateInvalid },
        { "data lines of another length",
            [&] {
                std::string t = good();
                const size_t at = t.find("SB42");
                // The extra digit goes in just before the line feed, which makes this one line a
                // character longer than the rest.
                return t.insert(t.find('\n', at), "0");
            },
            VLinkUpdateInvalid },
        // Each header's section would be checked over the same lines again: headers times lines.
        { "a section's header repeated",
            [&] { return sectionsWith([](auto& s) { s.insert(s.begin() + 1, s.front()); }); }, VLinkUpdateInvalid },
        { "one endless line", [] { return "SA" + std::string(1 << 20, '0'); }, VLinkUpdateInvalid },
        { "binary noise", [] { std::string t(4096, '\0'); for (size_t i = 0; i < t.size(); ++i) t[i] = char(i * 37); return t; },
            VLinkUpdateInvalid },
    };
    for (const Case& c : cases) {
        const std::string text = c.text();
        ASSERT_NE(text, "not found") << c.what;
        EXPECT_EQ(file.open(write(text), false), c.result) << c.what;
        EXPECT_FALSE(file.isOpen()) << c.what;
    }
}

// A file larger than an update file can be is refused before it is read, whatever it holds.
TEST_F(UpdateFile, RefusesAFileLargerThanAnUpdateFileCanBe)
{
    const std::string path = write(updatefile::build(twoSections()));
    // Growing a file this way fills it with zero bytes. The limit itself is still accepted; one
    // byte more is refused.
    fs::resize_file(path, VLinkUpdateFile::MaxFileBytes);
    EXPECT_EQ(file.open(path, true), VLinkUpdateFileOk) << "the records, then zeros never read";
    fs::resize_file(path, VLinkUpdateFile::MaxFileBytes + 1);
    EXPECT_EQ(file.open(path, true), VLinkUpdateInvalid);
}

// The check in steps: each line of the file is read at most twice (the section table is read
// twice, the data lines once more) and each section's checksum line once, so the check is
// linear in the file's size; the result is the one open gives.
TEST_F(UpdateFile, TheCheckInStepsReadsEachLineAtMostTwice)
{
    const auto sections = twoSections();
    const std::string text = updatefile::build(sections);
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    for (const bool damaged : { false, true }) {
        // The damage goes into the last data line of the second section, so both runs have the
        // whole section table and the first section ahead of it.
        std::string t = text;
        if (damaged)
            t[t.rfind("SB42") + 20] ^= 1;
        const std::string path = write(t);
        ASSERT_EQ(file.begin(path, true), VLinkUpdateChecking);
        size_t steps = 0;
        int result = VLinkUpdateChecking;
        // The bound also ends a check that never finishes. The condition allows one step beyond
        // it, so a check that is too slow leaves steps at the bound plus one and fails the
        // EXPECT_LE below. With two sections and L lines the bound is 2L + 4.
        while (result == VLinkUpdateChecking && steps <= 2 * lines + sections.size() + 2) {
            result = file.advance(1);
            ++steps;
        }
        // The stepwise result is already held in result, so the same reader can open the file
        // again for comparison.
        EXPECT_EQ(result, file.open(path, true)) << damaged;
        EXPECT_LE(steps, 2 * lines + sections.size() + 2) << damaged;
    }
}

// The cursor must move by the full width on success, even where a blank ends the digits early: "
// 7" gives 0 and still consumes 2. For a failed parse just the return value is checked.
TEST(ParseHex, FixedWidthFields)
{
    struct Case {
        const char* text;
        int width;
        bool ok;
        uint32_t value;
        int consumed;
    };
    const Case cases[] = {
        { "1 ", 2, true, 0x10, 2 },  // a blank ends the field but keeps its place
        { "ff", 2, true, 0xFF, 2 },
        { "A0b1C2d3", 8, true, 0xA0B1C2D3, 8 },
        { "FFFFFFFF", 8, true, 0xFFFFFFFF, 8 },
        { " 7", 2, true, 0, 2 },
        { "g1", 2, false, 0, 0 },
        { "1", 2, false, 0, 0 },  // the field would run past the end
        { "", 0, true, 0, 0 },
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const char* cursor = text.data();
        // The start value 99 is not an expected result, so a success that forgets to write shows
        // up, even for the field of width 0.
        uint32_t out = 99;
        EXPECT_EQ(parseHex(cursor, text.data() + text.size(), c.width, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
            EXPECT_EQ(cursor - text.data(), c.consumed) << c.text;
        }
    }
}

} // namespace
