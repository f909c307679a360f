// Writing a file in place and reading an outside one, in the process's test root: what an
// outsider placed beside the file is never written, and what is no regular file or too large
// is never read, nor waited for.

#include "AtomicFile.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    const fs::path folder = fs::path(testsupport::TestRoot::process().folder()) / "atomic";

    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A read that waits for a FIFO's writer ends the test here instead of never.
        alarm(30);
    }
    void TearDown() override
    {
        alarm(0);
        fs::remove_all(folder);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(AtomicFileTest, OnlyARegularFileWithinTheBoundIsRead)
{
    writeFile((folder / "small").string(), "0123456789");
    writeFile((folder / "large").string(), std::string(11, 'x'));
    fs::create_directory(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    fs::create_symlink(folder / "fifo", folder / "to-fifo");
    fs::create_symlink(folder / "small", folder / "to-small");
    struct Case {
        const char* name;
        int error;
        const char* text;
    };
    const Case cases[] = {
        { "small", 0, "0123456789" },
        { "to-small", 0, "0123456789" },
        { "large", EFBIG, "" },
        { "folder", EISDIR, "" },
        { "fifo", ENOTSUP, "" },
        { "to-fifo", ENOTSUP, "" },
        { "missing", ENOENT, "" },
        { "/dev/null", ENOTSUP, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "stale";
        const std::string path = c.name[0] == '/' ? std::string(c.name) : (folder / c.name).string();
        EXPECT_EQ(readRegularFile(path, 10, text), c.error);
        EXPECT_EQ(text, c.text);
    }
    // Cut instead of refused, a longer file gives what fits and says so.
    std::string text;
    EXPECT_EQ(readRegularFile((folder / "large").string(), 4, text, Oversize::Cut), EFBIG);
    EXPECT_EQ(text, "xxxx");
    EXPECT_EQ(readRegularFile((folder / "fifo").string(), 4, text, Oversize::Cut), ENOTSUP);
}

// Whatever stands under the temporary's name (a partial file a power cut left, a link placed
// by an outsider) is taken away and never written through; the name stays within 255 bytes
// and whole characters.
TEST_F(AtomicFileTest, TheTemporaryIsMadeAfreshBesideTheFileWithinTheNameLimit)
{
    writeFile((folder / "settings").string(), "unit's own");
    const std::string target = (folder / "a.stp").string();
    fs::create_symlink(folder / "settings", folder / ".a.stp.part");
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.opened()) << std::strerror(errno);
    EXPECT_EQ(writer.temporaryPath(), (folder / ".a.stp.part").string());
    EXPECT_FALSE(fs::is_symlink(writer.temporaryPath()));
    ASSERT_TRUE(writer.write("new") && writer.commit());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile((folder / "settings").string()), "unit's own");

    writeFile((folder / ".a.stp.part").string(), "half of what a power cut left");
    EXPECT_TRUE(writeFileAtomically(target, "newer"));
    EXPECT_EQ(readFile(target), "newer");
    EXPECT_EQ(names(), (std::vector<std::string> { "a.stp", "settings" }));

    // A name of 255 bytes with an é across the cut.
    const std::string longName = std::string(248, 'x') + "\xc3\xa9" + std::string(1, 'y') + ".stp";
    AtomicFileWriter cut((folder / longName).string());
    ASSERT_TRUE(cut.opened()) << std::strerror(errno);
    const std::string name = fs::path(cut.temporaryPath()).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find('\xc3'), std::string::npos);
    EXPECT_TRUE(cut.write("long") && cut.commit());
    EXPECT_EQ(readFile((folder / longName).string()), "long");
}

// Once written, the temporary is renamed only while its name still stands for what was
// written: a link put in its place meanwhile is neither followed nor given the file's name.
TEST_F(AtomicFileTest, ATemporarySwappedForALinkIsNotRenamed)
{
    writeFile((folder / "settings").string(), "unit's own");
    writeFile((folder / "a.stp").string(), "old");
    AtomicFileWriter writer((folder / "a.stp").string());
    ASSERT_TRUE(writer.write("new"));
    fs::remove(writer.temporaryPath());
    fs::create_symlink(folder / "settings", writer.temporaryPath());

    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(readFile((folder / "a.stp").string()), "old");
    EXPECT_EQ(readFile((folder / "settings").string()), "unit's own");
    EXPECT_TRUE(fs::is_symlink(writer.temporaryPath())) << "somebody else's entry is left alone";
}

TEST_F(AtomicFileTest, AFileIsReplacedWholeOrNotAtAll)
{
    const std::string target = (folder / "a.stp").string();
    EXPECT_TRUE(writeFileAtomically(target, "first"));
    EXPECT_TRUE(writeFileAtomically(target, "second"));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(names(), std::vector<std::string> { "a.stp" });

    // A writer that is not committed leaves the old file and no trace.
    {
        AtomicFileWriter abandoned(target);
        ASSERT_TRUE(abandoned.write("half"));
    }
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(names(), std::vector<std::string> { "a.stp" });

    EXPECT_FALSE(writeFileAtomically((folder / "missing" / "a.stp").string(), "x"));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
