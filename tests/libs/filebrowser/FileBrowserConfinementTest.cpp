/*
 * Runs the file browser lists against a sandbox of real folders and checks that hostile names,
 * symbolic links and recent texts cannot make them read or write beyond their roots. The tests lay
 * out files and links first, then mostly list and select rows, run one operation and compare the
 * outcome. Refusals arrive through the failures recorded by the fixture, while the disk itself is
 * inspected to show what was or was not touched.
 */
#include "BrowserFixture.h"

#include "FileBrowserStaticList.h"

using sandbox::readFile;
using sandbox::writeFile;

namespace {

// Every path below the sandbox root but the log, with link targets, so that a test sees any
// change anywhere.
std::vector<std::string> everything()
{
    std::vector<std::string> found;
    // The iterator does not descend into directory links by default, so a link to its own folder
    // cannot make this walk endless.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sandbox::root())) {
        std::string text = entry.path().lexically_relative(sandbox::root()).string();
        if (text == "test.log")
            continue;
        if (entry.is_symlink())
            text += " -> " + fs::read_symlink(entry.path()).string();
        found.push_back(text);
    }
    // Directory order is unspecified; without sorting, two snapshots of the same tree could
    // differ.
    std::sort(found.begin(), found.end());
    return found;
}

// Sorted because the tests do not rely on the order in which failures are reported. Duplicates
// stay, so an entry reported twice breaks the comparison.
std::vector<fs::path> failedPaths(const std::vector<Failure>& failures)
{
    std::vector<fs::path> paths;
    for (const Failure& failure : failures)
        paths.push_back(failure.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Gives the internal list one file and one empty folder, so that operations can be tried on a row
// of either kind.
class ConfinementTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        writeFile(internalRoot / "a.dpt", "a");
        fs::create_directories(internalRoot / "folder");
    }
};

// Names typed into a shared variable (a new folder's name, a new file name): one plain
// component, or nothing happens anywhere.
TEST_F(ConfinementTest, HostileNamesAreRefused)
{
    // The length 3 keeps the zero byte inside the last name. Built from the literal alone, the
    // string would end there and become "a", a plain name that is no test of refusal.
    const std::string hostile[] = {
        "", ".", "..", "../escape", "folder/../../escape", "/abs", "a/b", "x/", "/", std::string("a\0b", 3),
    };
    // Listed once for all names: the row numbers stay valid because no operation below may change
    // the tree.
    const std::vector<Row> rows = expandAndList(internal);
    const std::vector<std::string> before = everything();
    for (const std::string& name : hostile) {
        SCOPED_TRACE("name \"" + name + "\"");
        // Leaves just this name's failures, so the positions used below are fixed: 0 and 1 from
        // makeDirectory, 2 and 3 from rename.
        failures.clear();
        EXPECT_FALSE(internal.makeDirectory(0, name));
        EXPECT_FALSE(internal.makeDirectory(rowIndex(rows, "folder"), name));
        EXPECT_FALSE(internal.rename(rowIndex(rows, "a.dpt"), name));
        EXPECT_FALSE(internal.rename(rowIndex(rows, "folder"), name));
        // ASSERT rather than EXPECT, since failures[2] and failures[3] would read past the end of
        // a shorter vector.
        ASSERT_EQ(failures.size(), 4u);
        for (const Failure& failure : failures)
            EXPECT_EQ(failure.code, std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(failures[2].path, "a.dpt");
        EXPECT_EQ(failures[3].path, "folder");
    }
    EXPECT_EQ(everything(), before);
}

// A USB stick may carry links to anywhere on the unit.
class StickLinksTest : public ConfinementTest {
protected:
    // Two links lead to the outside folder and "up" to the parent of the root. "self" stays inside
    // but names the root again, so following it would repeat the same content without end.
    // "inside.dpt" and "alias" are the harmless pair, with relative targets resolved from the
    // link's own folder.
    void SetUp() override
    {
        ConfinementTest::SetUp();
        writeFile(externalRoot / "real.dpt", "real");
        writeFile(externalRoot / "real" / "in.dpt", "in");
        fs::create_symlink(outside / "secret.dpt", externalRoot / "evil.dpt");
        fs::create_symlink(outside, externalRoot / "evilDir");
        fs::create_symlink("..", externalRoot / "up");
        fs::create_symlink(".", externalRoot / "self");
        fs::create_symlink("real.dpt", externalRoot / "inside.dpt");
        fs::create_symlink("real", externalRoot / "alias");
    }
};

TEST_F(StickLinksTest, LinksOutOfTheRootAreNotListed)
{
    const sandbox::LogMark log;
    // The harmless links appear as the file or folder they name, and "alias" can even be expanded.
    // The other four have no row at all, and the last flag falls on the final remaining entry of a
    // level.
    EXPECT_EQ(expandAndList(external, { "alias" }), (std::vector<Row> {
                                                        { "External", 0, Heading, false },
                                                        { "alias", 1, Folder, false },
                                                        { "alias/in.dpt", 2, File, true },
                                                        { "real", 3, Folder, false },
                                                        { "inside.dpt", 4, File, false },
                                                        { "real.dpt", 5, File, true },
                                                    }));
    EXPECT_TRUE(log.contains("Skipping " + (externalRoot / "evilDir").string())) << log.text();
}

TEST_F(StickLinksTest, CopyFollowsNoLinkOutOfTheRoot)
{
    external.toggleSelect(0); // everything directly below the root, links included

    // False means that at least one entry failed, not that nothing was copied: the entries that
    // are allowed still arrive, as checked below.
    EXPECT_FALSE(external.execute(FileBrowserBase::Copy, internalRoot / "import"));

    EXPECT_EQ(failedPaths(failures), (std::vector<fs::path> { "evil.dpt", "evilDir", "self", "up" }));
    for (const Failure& failure : failures)
        EXPECT_EQ(failure.code, std::make_error_code(std::errc::operation_not_permitted)) << failure.path;
    // Links within the root are copied as what they name.
    EXPECT_EQ(readFile(internalRoot / "import" / "inside.dpt"), "real");
    EXPECT_FALSE(fs::is_symlink(internalRoot / "import" / "inside.dpt"));
    EXPECT_EQ(readFile(internalRoot / "import" / "alias" / "in.dpt"), "in");
    EXPECT_FALSE(fs::exists(internalRoot / "import" / "evil.dpt"));
    EXPECT_FALSE(fs::exists(internalRoot / "import" / "evilDir"));
}

TEST_F(StickLinksTest, DeletingALinkRemovesTheLinkOnly)
{
    external.toggleSelect(0);
    // Links that a copy refuses can still be deleted, so the result is true here. The root folder
    // itself must survive, as is_empty throws for a missing path.
    EXPECT_TRUE(external.remove());
    EXPECT_TRUE(fs::is_empty(externalRoot));
    EXPECT_EQ(readFile(outside / "secret.dpt"), "secret");
    EXPECT_TRUE(fs::exists(internalRoot / "a.dpt"));
}

TEST_F(ConfinementTest, LinkInsideACopiedFolderFailsThatFolder)
{
    writeFile(internalRoot / "pack" / "ok.dpt", "ok");
    fs::create_symlink(outside / "secret.dpt", internalRoot / "pack" / "leak.dpt");
    fs::create_directories(internalRoot / "loop");
    // Names the folder it lies in, so loop/again/again/... resolves at any depth.
    fs::create_symlink(".", internalRoot / "loop" / "again");
    expandAndList(internal);
    select(internal, { "pack", "loop" });

    EXPECT_FALSE(internal.execute(FileBrowserBase::Move, externalRoot));

    // A bad link deep in a folder is reported under the selected folder, "pack", not as
    // "pack/leak.dpt".
    EXPECT_EQ(failedPaths(failures), (std::vector<fs::path> { "loop", "pack" }));
    EXPECT_FALSE(fs::exists(externalRoot / "pack" / "leak.dpt"));
    EXPECT_TRUE(fs::exists(internalRoot / "pack" / "ok.dpt")); // a failed move keeps its source
    // This path would exist if the link had been copied as a link, or if it had been followed more
    // than once.
    EXPECT_FALSE(fs::exists(externalRoot / "loop" / "again" / "again"));
}

// Links already on the stick are never written through.
TEST_F(ConfinementTest, LinksAtTheDestinationAreNotFollowed)
{
    writeFile(internalRoot / "pack" / "x.dpt", "x");
    // Following this link would create x.dpt in the outside folder; following the next one would
    // overwrite secret.dpt.
    fs::create_symlink(outside, externalRoot / "pack");
    fs::create_symlink(outside / "secret.dpt", externalRoot / "a.dpt");
    expandAndList(internal);
    select(internal, { "pack", "a.dpt" });
    const std::vector<std::string> before = everything();

    EXPECT_FALSE(internal.execute(FileBrowserBase::Copy, externalRoot));

    EXPECT_EQ(failedPaths(failures), (std::vector<fs::path> { "a.dpt", "pack" }));
    // The snapshot records link targets too, so replacing either link with a real file or folder
    // would also show, as would a leftover temporary file.
    EXPECT_EQ(everything(), before);
}

// A link placed on the stick under the name of a copy's temporary file: it is taken away, never
// written through.
TEST_F(ConfinementTest, ALinkPlacedUnderATemporaryNameIsNotWrittenThrough)
{
    // The temporary name for a.dpt is ".a.dpt.part". Unlike a link under the final name, which
    // makes the copy fail, one found here is replaced and the copy succeeds.
    fs::create_symlink(outside / "secret.dpt", externalRoot / ".a.dpt.part");
    expandAndList(internal);
    select(internal, { "a.dpt" });

    EXPECT_TRUE(internal.execute(FileBrowserBase::Copy, externalRoot));

    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(readFile(outside / "secret.dpt"), "secret");
    // Had the link been kept and renamed into place, a.dpt would now be a link.
    EXPECT_FALSE(fs::is_symlink(externalRoot / "a.dpt"));
    EXPECT_EQ(readFile(externalRoot / "a.dpt"), "a");
    // symlink_status looks at the link itself, whereas exists() on the path would call a dangling
    // link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(externalRoot / ".a.dpt.part")));
}

// Recent texts live in shared memory, where any program (or a web client) may write them.
class RecentTextsTest : public ConfinementTest {
protected:
    std::vector<std::string> items;
    // The callbacks read items at the time of the call, so a test may fill the vector after SetUp.
    // The third one, which removes a text, does nothing here.
    FileBrowserStaticList recent {
        [this] { return unsigned(items.size()); },
        [this](unsigned k) { return items.at(k); },
        [](const std::string&) {},
    };

    void SetUp() override
    {
        ConfinementTest::SetUp();
        writeFile(defaultRoot / "factory.dpt", "factory");
        writeFile(internalRoot / "relative.dpt", "relative");
        configure(recent, "Recent", internalText);
        // A second folder from which files may be copied, though the root stays the internal one.
        recent.allowFolder(defaultText);
        recent.setCallbacks(recordProgress(), recordError());
        // Expanding an empty list still counts: the rows appear as soon as a test fills items.
        recent.expand(0);
    }

    void selectAll()
    {
        // Starts at 1 because row 0 is the heading, whose selection would stand for the whole
        // list.
        for (unsigned i = 1; i < recent.entryCount(); ++i)
            recent.toggleSelect(i);
    }
};

TEST_F(RecentTextsTest, OnlyFilesOfTheUnitsFoldersAreCopied)
{
    items = {
        (internalRoot / "a.dpt").string(),
        "relative.dpt",
        (defaultRoot / "factory.dpt").string(),
        (outside / "secret.dpt").string(),
        "../../../etc/private/secret.dpt",
        internalRoot.string(),
        ".",
        "",
    };
    selectAll();

    EXPECT_FALSE(recent.execute(FileBrowserBase::Copy, externalRoot));

    // Of the eight texts three name files in the root or the allowed folder, one of them relative
    // to the root. The other five fail: two point outside and the rest name no file.
    EXPECT_EQ(failures.size(), 5u);
    for (const Failure& failure : failures)
        EXPECT_EQ(failure.code, std::make_error_code(std::errc::operation_not_permitted)) << failure.path;
    std::vector<std::string> copied;
    for (const fs::directory_entry& entry : fs::directory_iterator(externalRoot))
        copied.push_back(entry.path().filename().string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string> { "a.dpt", "factory.dpt", "relative.dpt" }));
}

TEST_F(RecentTextsTest, FilesOfAnAllowedFolderAreNeverChanged)
{
    items = { (defaultRoot / "factory.dpt").string() };
    selectAll();
    // The copying half of the move succeeds but the original is kept, so the call reports false
    // with one failure.
    EXPECT_FALSE(recent.execute(FileBrowserBase::Move, internalRoot));
    EXPECT_EQ(readFile(internalRoot / "factory.dpt"), "factory");
    EXPECT_EQ(readFile(defaultRoot / "factory.dpt"), "factory");
    ASSERT_EQ(failures.size(), 1u);
}

TEST_F(RecentTextsTest, RowsOutsideTheRootOfferNoFolder)
{
    fs::create_directories(outside / "sub");
    // Row k + 1 shows items[k]: row 1 is the file and row 2 the folder.
    items = { (outside / "secret.dpt").string(), (outside / "sub").string() };
    EXPECT_EQ(recent.entryFolder(1), fs::path());
    EXPECT_EQ(recent.entryFolder(2), fs::path());
    EXPECT_FALSE(recent.execute(FileBrowserBase::Copy, recent.entryFolder(1)));
    EXPECT_FALSE(recent.makeDirectory(1, "planted"));
    EXPECT_FALSE(recent.makeDirectory(2, "planted"));
    EXPECT_FALSE(recent.rename(1, "renamed"));
    // A folder made for a file's row would land beside the file, one made for a folder's row
    // inside it, hence the two places checked.
    EXPECT_FALSE(fs::exists(outside / "planted"));
    EXPECT_FALSE(fs::exists(outside / "sub" / "planted"));
    EXPECT_EQ(readFile(outside / "secret.dpt"), "secret");
}

} // namespace
