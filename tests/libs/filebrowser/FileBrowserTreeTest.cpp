#include "BrowserFixture.h"

using sandbox::writeFile;

namespace {

class TreeTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        fs::create_directories(internalRoot / "b");
        writeFile(internalRoot / "a" / "x.dpt");
        writeFile(internalRoot / "z.dpt");
        writeFile(internalRoot / "c.dpt");
        // Never listed: hidden names and other extensions.
        writeFile(internalRoot / ".hidden.dpt");
        writeFile(internalRoot / ".cache" / "y.dpt");
        writeFile(internalRoot / "notes.txt");
    }
};

TEST_F(TreeTest, CollapsedHeadingIsTheOnlyRow)
{
    EXPECT_EQ(rowsOf(internal), (std::vector<Row> { { "Internal", 0, Heading, false } }));
    EXPECT_EQ(internal.entryCount(), 1u);
    EXPECT_TRUE(internal.canExpand(0));
    EXPECT_FALSE(internal.canCollapse(0));
}

TEST_F(TreeTest, FoldersBeforeFilesEachSortedAndExpandedContentsFollowTheirFolder)
{
    EXPECT_EQ(expandAndList(internal), (std::vector<Row> {
                                           { "Internal", 0, Heading, false },
                                           { "a", 1, Folder, false },
                                           { "b", 2, Folder, false },
                                           { "c.dpt", 3, File, false },
                                           { "z.dpt", 4, File, true },
                                       }));

    internal.expand(1);
    EXPECT_EQ(rowsOf(internal), (std::vector<Row> {
                                    { "Internal", 0, Heading, false },
                                    { "a", 1, Folder, false },
                                    { "a/x.dpt", 2, File, true },
                                    { "b", 3, Folder, false },
                                    { "c.dpt", 4, File, false },
                                    { "z.dpt", 5, File, true },
                                }));
    EXPECT_EQ(internal.entryCount(), 6u);
    EXPECT_EQ(internal.entryName(2), "a/x.dpt");
    EXPECT_EQ(internal.entryFolder(2), internalRoot / "a");
    EXPECT_EQ(internal.entryFolder(0), internalRoot);
}

// A FAT stick shows 8.3 names in capitals: the filter takes the extension in any case.
TEST_F(TreeTest, TheExtensionFilterTakesAnyCase)
{
    writeFile(externalRoot / "LENS.DPT");
    writeFile(externalRoot / "Mixed.Dpt");
    writeFile(externalRoot / "SUB" / "DEEP.DPT");
    writeFile(externalRoot / "LENS.DPT.TXT");
    EXPECT_EQ(expandAndList(external), (std::vector<Row> {
                                           { "External", 0, Heading, false },
                                           { "SUB", 1, Folder, false },
                                           { "LENS.DPT", 2, File, false },
                                           { "Mixed.Dpt", 3, File, true },
                                       }));
    EXPECT_FALSE(external.isEmpty(1)) << "SUB holds a file of the type";
}

TEST_F(TreeTest, DirectoriesOnlyLeavesFilesOut)
{
    internal.setDirectoriesOnly(true);
    EXPECT_EQ(expandAndList(internal, { "a" }), (std::vector<Row> {
                                                    { "Internal", 0, Heading, false },
                                                    { "a", 1, Folder, false },
                                                    { "b", 2, Folder, true },
                                                }));
    // Only folders count: a holds a file only.
    EXPECT_TRUE(internal.isEmpty(1));
}

TEST_F(TreeTest, ExpandAndCollapseFlags)
{
    expandAndList(internal);
    EXPECT_TRUE(internal.canExpand(1));  // a holds x.dpt
    EXPECT_FALSE(internal.canExpand(2)); // b is empty
    EXPECT_FALSE(internal.canExpand(3)); // a file
    EXPECT_FALSE(internal.canExpand(9)); // beyond the listing
    for (unsigned i = 1; i <= 4; ++i)
        EXPECT_TRUE(internal.canCollapse(i)) << i;
    EXPECT_TRUE(internal.canCollapse(0));
    EXPECT_FALSE(internal.canExpand(0));

    internal.expand(2); // an empty folder does not expand
    EXPECT_TRUE(internal.expandedFolders().empty());
    internal.expand(1);
    rowsOf(internal);
    EXPECT_FALSE(internal.canExpand(1)); // already expanded
}

TEST_F(TreeTest, CollapseAndToggleNameTheRowToHighlight)
{
    expandAndList(internal, { "a" }); // a, a/x.dpt, b, c.dpt, z.dpt

    // A row inside a folder closes that folder.
    EXPECT_EQ(internal.collapse(2), "a");
    EXPECT_TRUE(internal.expandedFolders().empty());
    EXPECT_TRUE(internal.rootExpanded());

    // A file directly below the root folds the heading.
    rowsOf(internal); // a, b, c.dpt, z.dpt
    EXPECT_EQ(internal.toggleExpand(3), "Internal");
    EXPECT_FALSE(internal.rootExpanded());

    internal.expand(0);
    rowsOf(internal);
    EXPECT_EQ(internal.toggleExpand(1), "a");
    EXPECT_EQ(internal.expandedFolders(), std::vector<fs::path> { "a" });
    rowsOf(internal);
    EXPECT_EQ(internal.toggleExpand(2), "a"); // the file a/x.dpt toggles its folder
    EXPECT_TRUE(internal.expandedFolders().empty());

    // An empty folder directly below the root also folds the heading.
    rowsOf(internal);
    EXPECT_EQ(internal.toggleExpand(2), "Internal");
    EXPECT_FALSE(internal.rootExpanded());

    EXPECT_EQ(internal.collapse(0), "Internal");
    EXPECT_EQ(internal.collapse(40), "");
    EXPECT_EQ(internal.toggleExpand(40), "");
}

TEST_F(TreeTest, RowBeyondTheListingHasNoName)
{
    expandAndList(internal);
    const sandbox::LogMark log;
    EXPECT_EQ(internal.entryName(5), "");
    EXPECT_TRUE(log.contains("Requesting item with index 5, but I have only 5")) << log.text();
}

TEST_F(TreeTest, FolderThatVanishedListsNoRows)
{
    expandAndList(internal, { "a" });
    fs::remove_all(internalRoot / "a");
    const sandbox::LogMark log;
    EXPECT_EQ(rowsOf(internal), (std::vector<Row> {
                                    { "Internal", 0, Heading, false },
                                    { "b", 1, Folder, false },
                                    { "c.dpt", 2, File, false },
                                    { "z.dpt", 3, File, true },
                                }));

    fs::remove_all(internalRoot);
    EXPECT_EQ(rowsOf(internal), (std::vector<Row> { { "Internal", 0, Heading, false } }));
    EXPECT_TRUE(log.contains("Could not tree directory " + internalRoot.string())) << log.text();
}

TEST_F(TreeTest, RootTextIsNormalised)
{
    EXPECT_EQ(internal.root(), internalRoot);
    FileBrowserTree usb { nullptr, nullptr };
    usb.setRootPath(externalText + "not-mounted-yet/");
    EXPECT_EQ(usb.root(), externalRoot / "not-mounted-yet");
}

// Emptiness honours the filter: hidden and foreign files do not count, folders always do.
TEST_F(TreeTest, EmptinessFollowsTheFilter)
{
    const fs::path folder = internalRoot / "d";
    writeFile(folder / ".hidden.dpt");
    writeFile(folder / "notes.txt");
    expandAndList(internal);
    const int row = rowIndex(rowsOf(internal), "d");
    EXPECT_TRUE(internal.isEmpty(row));
    internal.setExtension("");
    EXPECT_FALSE(internal.isEmpty(row));
    internal.setExtension(".dpt");
    fs::create_directories(folder / "sub");
    EXPECT_FALSE(internal.isEmpty(row));
    EXPECT_TRUE(FileBrowserTree(nullptr, nullptr).isEmpty(0)); // no root at all
}

} // namespace
