/*
 * Checks two kinds of list: one that shows texts held by an owner and reaches them through
 * callbacks, and one that shows a single level of a folder on disk. For the first, the tests
 * change or inspect the owner's vector and confirm that removal touches the texts while copying
 * touches the files they name. For the second, they change the folder and list it again.
 */
#include "BrowserFixture.h"

#include "FileBrowserNavigator.h"
#include "FileBrowserStaticList.h"

using sandbox::readFile;
using sandbox::writeFile;

namespace {

// The recent list as its owner keeps it: texts, newest first.
class StaticListTest : public BrowserTest {
protected:
    std::vector<std::string> items;
    std::vector<std::string> removed;
    // Count, text by index, and removal. The list has no storage of its own in this setup, so
    // removing a text shortens items while remove() may still be at work.
    FileBrowserStaticList recent {
        [this] { return unsigned(items.size()); },
        [this](unsigned k) { return items.at(k); },
        [this](const std::string& text) {
            removed.push_back(text);
            // Drops all equal texts at once, so a duplicate would go with its twin.
            items.erase(std::remove(items.begin(), items.end(), text), items.end());
        },
    };

    void SetUp() override
    {
        BrowserTest::SetUp();
        configure(recent, "Recent", internalText);
        recent.setCallbacks(recordProgress(), recordError());
        writeFile(internalRoot / "one.dpt", "1");
        writeFile(internalRoot / "sub" / "two.dpt", "2");
        writeFile(internalRoot / "three.dpt", "3");
        // Full paths as the diopter service stores them, and a text relative to the root.
        items = { (internalRoot / "one.dpt").string(), (internalRoot / "sub" / "two.dpt").string(), "three.dpt" };
    }
};

TEST_F(StaticListTest, RowsFollowTheHeading)
{
    EXPECT_TRUE(recent.readOnly());
    // A collapsed list is its heading alone; expanded it has 1 + 3 = 4 rows, numbered 0 to 3.
    EXPECT_EQ(recent.entryCount(), 1u);
    EXPECT_TRUE(recent.canExpand(0));
    EXPECT_FALSE(recent.canCollapse(0));
    EXPECT_EQ(rowsOf(recent), (std::vector<Row> { { "Recent", 0, Heading, false } }));

    recent.expand(0);
    EXPECT_EQ(recent.entryCount(), 4u);
    EXPECT_FALSE(recent.canExpand(0));
    // An item's row can collapse the list too, not just the heading.
    EXPECT_TRUE(recent.canCollapse(2));
    // Texts are shown exactly as stored; an absolute path is not shortened to one relative to the
    // root.
    EXPECT_EQ(rowsOf(recent), (std::vector<Row> {
                                  { "Recent", 0, Heading, false },
                                  { items[0], 1, Item, false },
                                  { items[1], 2, Item, false },
                                  { "three.dpt", 3, Item, true },
                              }));
    EXPECT_TRUE(recent.isEmpty(1));
    EXPECT_FALSE(recent.isEmpty(0));
    EXPECT_EQ(recent.entryFolder(2), internalRoot / "sub");

    const sandbox::LogMark log;
    // Index 4 is one past the last row. It yields an empty name and a log line instead of an
    // exception.
    EXPECT_EQ(recent.entryName(4), "");
    EXPECT_TRUE(log.contains("Requesting item with index 4, but I have only 4")) << log.text();

    EXPECT_EQ(recent.collapse(0), "Recent");
    EXPECT_EQ(recent.entryCount(), 1u);
}

TEST_F(StaticListTest, NoItemsAndDirectoriesOnly)
{
    items.clear();
    EXPECT_TRUE(recent.isEmpty(0));
    EXPECT_FALSE(recent.canExpand(0));
    // Expanding without items is harmless and leaves the heading as the sole row.
    recent.expand(0);
    EXPECT_EQ(rowsOf(recent), (std::vector<Row> { { "Recent", 0, Heading, false } }));

    recent.setDirectoriesOnly(true);
    // The list holds no folders, so in this mode even the heading disappears.
    EXPECT_EQ(recent.entryCount(), 0u);
    EXPECT_TRUE(rowsOf(recent).empty());
}

TEST_F(StaticListTest, RemovingTakesItemsOffTheListNeverFiles)
{
    recent.expand(0);
    recent.toggleSelect(1);
    // Rows 1 and 3 are items[0] and items[2]. Once the first is erased, "three.dpt" has moved to
    // index 1, so removal must not go by the old row numbers.
    recent.toggleSelect(3);
    EXPECT_TRUE(recent.isSelected(3));

    EXPECT_TRUE(recent.remove());

    // The owner is handed the very texts it holds, absolute or relative.
    EXPECT_EQ(removed, (std::vector<std::string> { (internalRoot / "one.dpt").string(), "three.dpt" }));
    EXPECT_EQ(items, std::vector<std::string> { (internalRoot / "sub" / "two.dpt").string() });
    EXPECT_TRUE(recent.selection().empty());
    EXPECT_TRUE(fs::exists(internalRoot / "one.dpt"));
    EXPECT_TRUE(fs::exists(internalRoot / "three.dpt"));
    // Progress and failures belong to work on files, and none is done here.
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(StaticListTest, RemovingWithTheHeadingSelectedEmptiesTheListFromTheFront)
{
    const std::vector<std::string> all = items;
    recent.toggleSelect(0);
    EXPECT_TRUE(recent.remove());
    // Removing by rising index would skip texts as the vector shrinks: after index 0 goes, index 1
    // is the former third text. Taking the front one three times yields the original order.
    EXPECT_EQ(removed, all);
    EXPECT_TRUE(items.empty());

    // Built with a null removal callback and with nothing selected; remove() must answer false.
    FileBrowserStaticList unbound { [] { return 1u; }, [](unsigned) { return std::string("x"); }, nullptr };
    EXPECT_FALSE(unbound.remove());
}

TEST_F(StaticListTest, CopyTakesTheFilesTheItemsName)
{
    recent.expand(0);
    recent.toggleSelect(2);
    EXPECT_TRUE(recent.execute(FileBrowserBase::Copy, externalRoot));
    // Only the file name is carried over: sub/two.dpt arrives without its "sub" folder.
    EXPECT_EQ(readFile(externalRoot / "two.dpt"), "2");
    EXPECT_EQ(progress, std::vector<float> { 100.0f });
}

// The selected heading stands for the list's items, not for the whole folder below it.
TEST_F(StaticListTest, CopyWithTheHeadingSelectedTakesTheItems)
{
    // Lies in the root but not in the list, so a copy of the whole folder would give itself away.
    writeFile(internalRoot / "unlisted.dpt");
    recent.toggleSelect(0);
    EXPECT_TRUE(recent.execute(FileBrowserBase::Copy, externalRoot));
    std::vector<std::string> copied;
    for (const fs::directory_entry& entry : fs::directory_iterator(externalRoot))
        copied.push_back(entry.path().filename().string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string> { "one.dpt", "three.dpt", "two.dpt" }));
}

class NavigatorTest : public BrowserTest {
protected:
    FileBrowserNavigator favourites;

    void SetUp() override
    {
        BrowserTest::SetUp();
        // The folder is not created here. Tests that need it do so by writing files into it, and
        // MissingFolderListsNothing depends on its absence.
        configure(favourites, "", (internalRoot / "favourites").string());
    }
};

TEST_F(NavigatorTest, ListsOneLevelFoldersFirst)
{
    const fs::path folder = internalRoot / "favourites";
    writeFile(folder / "b.dpt");
    writeFile(folder / "a.dpt");
    writeFile(folder / ".x.dpt");
    writeFile(folder / "n.txt");
    writeFile(folder / "sub" / "deeper.dpt");
    // The dot file, the file with another extension and the content of "sub" are left out.
    EXPECT_EQ(rowsOf(favourites), (std::vector<Row> {
                                      { "sub", 0, Folder, false },
                                      { "a.dpt", 1, File, false },
                                      { "b.dpt", 2, File, true },
                                  }));
    // Although three rows were just listed, entryCount() stays 0 and selecting has no effect, so
    // neither can be used to walk this list.
    EXPECT_EQ(favourites.entryCount(), 0u);
    favourites.toggleSelect(1);
    EXPECT_TRUE(favourites.selection().empty());

    fs::remove(folder / "a.dpt");
    fs::remove(folder / "b.dpt");
    // The second listing reflects the deletions, and the last flag moves to "sub".
    EXPECT_EQ(rowsOf(favourites), (std::vector<Row> { { "sub", 0, Folder, true } }));
}

TEST_F(NavigatorTest, MissingFolderListsNothing)
{
    const sandbox::LogMark log;
    EXPECT_TRUE(rowsOf(favourites).empty());
    EXPECT_TRUE(log.contains("Could not ls directory " + (internalRoot / "favourites").string())) << log.text();
}

} // namespace
