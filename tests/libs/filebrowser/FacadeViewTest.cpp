// The published view: rows as the GUI draws them, the selection count, the highlighted row's
// flags, and refreshes that follow changes made outside.

#include "FacadeWorld.h"

#include "SharedText.h"

#include <chrono>
#include <cstring>

namespace facadetest {
namespace {

using F = FileBrowserFunction;

class ViewTest : public FacadeTest {
protected:
    // A small diopter tree: two files and two folders on top, one level more below "sub",
    // files the filter hides, and one factory file.
    void makeTree()
    {
        writeFile(internal / "a.dpt");
        writeFile(internal / "b.dpt");
        writeFile(internal / "notes.txt");
        writeFile(internal / ".hidden.dpt");
        writeFile(internal / "sub/c.dpt");
        writeFile(internal / "sub/deeper/d.dpt");
        fs::create_directories(internal / "empty");
        writeFile(defaults / "factory.dpt");
    }

    // Flags of the highlighted row, in the order of the table below.
    std::vector<int> flags() const
    {
        const gen::MemGuiLocal& g = gui;
        return { g.FileBrowserExpandActive, g.FileBrowserCollapseActive, g.FileBrowserSelectActive,
                 g.FileBrowserIsFile,       g.FileBrowserIsInternal,     g.FileBrowserIsRoot,
                 g.FileBrowserIsReadOnly,   g.FileBrowserFavouriteActive };
    }

    // Runs the poll until the rows hold the text (or no longer do); the change comes from the
    // folder monitor, whenever the kernel reports it.
    bool waitForRow(std::string_view text, bool present = true)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((rowOf(text) >= 0) != present) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            poll.wait(50);
        }
        settle();
        return true;
    }
};

TEST_F(ViewTest, RowsOfASmallTreeByteForByte)
{
    makeTree();
    start();
    std::vector<Notify> records = show();
    EXPECT_EQ(rows(), (std::vector<Row> { { "▹Recent", "" }, { "▸Default", "" }, { "▸Internal", "" } }));
    EXPECT_EQ(count(records, gen::VarFileBrowserEntryListChanged), 1u);
    EXPECT_EQ(count(records, gen::VarFileBrowserEntryListSizeChanged), 1u);

    on(2, F::ExpandToggleCurrent);
    EXPECT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▸Default", "▸Internal", "┣▹empty", "┣▸sub",
                                                   "┣a.dpt", "┣b.dpt" }));
    EXPECT_EQ(gui.FileBrowserHighlightIndex, 2);
    EXPECT_EQ(gui.FileBrowserFunction, F::NoFunction) << "the request is reset";

    on(4, F::ExpandToggleCurrent);
    on(5, F::ExpandToggleCurrent);
    on(1, F::ExpandToggleCurrent);
    const std::vector<std::string> expanded { "▹Recent",       "▸Default", "┣factory.dpt", "▸Internal",
                                              "┣▹empty",       "┣▸sub",    "┃┣▸deeper",    "┃┃┣d.dpt",
                                              "┃┣c.dpt",       "┣a.dpt",   "┣b.dpt" };
    EXPECT_EQ(texts(), expanded);

    // The record itself: the text, its zero, and zeros up to the marker.
    const gen::FileBrowserEntryStruct& deep = gui.FileBrowserEntryList[7];
    char expected[40] {};
    std::memcpy(expected, "┃┃┣d.dpt", std::strlen("┃┃┣d.dpt"));
    EXPECT_EQ(std::memcmp(deep.FileBrowserName, expected, sizeof expected), 0);
    EXPECT_EQ(deep.FileBrowserInfo[0], '\0');

    // A file's own folder closes, and the highlight moves to that folder's row.
    on(8, F::ExpandToggleCurrent);
    EXPECT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▸Default", "┣factory.dpt", "▸Internal", "┣▹empty",
                                                   "┣▸sub", "┣a.dpt", "┣b.dpt" }));
    EXPECT_EQ(gui.FileBrowserHighlightIndex, 5);

    // Collapsing a row inside a folder closes that folder, its inner folders staying open.
    on(5, F::ExpandCurrent);
    EXPECT_EQ(texts().at(7), "┃┃┣d.dpt");
    on(8, F::CollapseCurrent);
    EXPECT_EQ(rowOf("┃┣c.dpt"), -1);
    EXPECT_EQ(gui.FileBrowserHighlightIndex, 5);
    on(1, F::CollapseCurrent);
    EXPECT_EQ(rowOf("┣factory.dpt"), -1);
}

TEST_F(ViewTest, LongNamesAreCutWithoutSplittingACharacter)
{
    // "┣x" and then two-byte characters: byte 39 falls inside one of them.
    std::string name = "x";
    for (int i = 0; i < 25; ++i)
        name += "Ä";
    writeFile(internal / (name + ".dpt"));
    writeFile(internal / "€€€€€€€€€€€€€€€€.dpt");
    start();
    show();
    on(2, F::ExpandCurrent);

    std::string cut = "┣x";
    for (int i = 0; i < 17; ++i)
        cut += "Ä";
    EXPECT_EQ(cut.size(), 38u);
    EXPECT_EQ(texts().at(3), cut);
    // 3 + 12 three-byte characters make 39 bytes exactly.
    EXPECT_EQ(texts().at(4), "┣€€€€€€€€€€€€");
}

TEST_F(ViewTest, SelectionMarkersAndCount)
{
    makeTree();
    start();
    show();
    on(2, F::ExpandCurrent);
    set(gui.FileBrowserSelectionVisible, gen::VarFileBrowserSelectionVisibleChanged, uint8_t(1));
    for (const Row& row : rows())
        EXPECT_EQ(row.marker, "☐") << row.text;

    on(rowOf("┣a.dpt"), F::SelectToggleCurrent);
    on(rowOf("▸Default"), F::SelectToggleCurrent);
    on(rowOf("┣▸sub"), F::SelectToggleCurrent);
    EXPECT_EQ(rows().at(rowOf("┣a.dpt")).marker, "☑");
    EXPECT_EQ(rows().at(rowOf("▸Default")).marker, "☑");
    EXPECT_EQ(rows().at(rowOf("┣b.dpt")).marker, "☐");
    EXPECT_EQ(gui.FileBrowserSelectionCount, 3);
    EXPECT_EQ(gui.FileBrowserSelectActive, 0) << "the highlighted row is selected";

    on(rowOf("┣a.dpt"), F::SelectToggleCurrent);
    EXPECT_EQ(gui.FileBrowserSelectionCount, 2);
    EXPECT_EQ(gui.FileBrowserSelectActive, 1);

    // Folders only: no recent or Default rows, no check boxes, and the Default selection
    // is no longer counted.
    set(gui.FileBrowserFilter, gen::VarFileBrowserFilterChanged, gen::FileBrowserFilter::DirectoriesOnly);
    EXPECT_EQ(rows(), (std::vector<Row> { { "▸Internal", "" }, { "┣▹empty", "" }, { "┣▸sub", "" } }));
    EXPECT_EQ(gui.FileBrowserSelectionCount, 1);

    set(gui.FileBrowserFilter, gen::VarFileBrowserFilterChanged, gen::FileBrowserFilter::None);
    function(F::UnselectAll);
    EXPECT_EQ(gui.FileBrowserSelectionCount, 0);
    for (const Row& row : rows())
        EXPECT_EQ(row.marker, "☐") << row.text;
}

TEST_F(ViewTest, FlagsOfTheHighlightedRow)
{
    makeTree();
    writeFile(external / "e.dpt");
    start();
    show();
    connectUsb();
    on(2, F::ExpandCurrent);
    on(rowOf("▸External"), F::ExpandCurrent);
    ASSERT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▸Default", "▸Internal", "┣▹empty", "┣▸sub", "┣a.dpt",
                                                   "┣b.dpt", "▸External", "┣e.dpt" }));

    struct Case {
        const char* row;
        std::vector<int> flags; // expand, collapse, select, file, internal, root, read-only, favourite
    };
    const Case cases[] = {
        { "▹Recent", { 0, 0, 1, 0, 1, 1, 1, 1 } },
        { "▸Default", { 1, 0, 1, 0, 1, 1, 1, 1 } },
        { "▸Internal", { 0, 1, 1, 0, 1, 1, 0, 1 } },
        { "┣▹empty", { 0, 1, 1, 0, 1, 0, 0, 1 } },
        { "┣▸sub", { 1, 1, 1, 0, 1, 0, 0, 1 } },
        { "┣a.dpt", { 0, 1, 1, 1, 1, 0, 0, 0 } },
        { "▸External", { 0, 1, 1, 0, 0, 1, 0, 0 } },
        { "┣e.dpt", { 0, 1, 1, 1, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        highlight(rowOf(c.row));
        EXPECT_EQ(flags(), c.flags) << c.row;
    }

    // Beyond the rows, or before them, the highlight goes back to the first row.
    for (const int outside : { 9, 300, -4 }) {
        highlight(outside);
        EXPECT_EQ(gui.FileBrowserHighlightIndex, 0) << outside;
        EXPECT_EQ(flags(), cases[0].flags) << outside;
    }

    // Without the stick its rows go, and a highlight where they were stands for no row.
    connectUsb(false);
    EXPECT_EQ(rowOf("▸External"), -1);
    highlight(7);
    EXPECT_EQ(gui.FileBrowserHighlightIndex, 0);
}

TEST_F(ViewTest, ChangesMadeOutsideRefreshTheRows)
{
    makeTree();
    start();
    show();
    on(2, F::ExpandCurrent);
    on(rowOf("┣▸sub"), F::ExpandCurrent);

    writeFile(internal / "new.dpt");
    EXPECT_TRUE(waitForRow("┣new.dpt"));
    fs::rename(internal / "sub/c.dpt", internal / "sub/moved.dpt");
    EXPECT_TRUE(waitForRow("┃┣moved.dpt"));
    EXPECT_EQ(rowOf("┃┣c.dpt"), -1);
    // A folder made outside is watched too: a file made in it shows up.
    fs::create_directories(internal / "later");
    EXPECT_TRUE(waitForRow("┣▹later"));
    writeFile(internal / "later/inside.dpt");
    EXPECT_TRUE(waitForRow("┣▸later"));
    fs::remove(internal / "a.dpt");
    EXPECT_TRUE(waitForRow("┣a.dpt", false));
}

} // namespace
} // namespace facadetest
