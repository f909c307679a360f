// How rows read.

#include "EntryRowText.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EntryRowText, TreeLinesAndFolderMarks)
{
    struct Case {
        const char* name;
        int kind;
        bool recentItem;
        bool empty;
        const char* text;
    };
    const Case cases[] = {
        { "Internal", Heading, false, false, "▸Internal" },
        { "Recent", Heading, true, true, "▹Recent" },
        { "a.dpt", File, false, false, "┣a.dpt" },
        { "x/y", Folder, false, false, "┃┣▸y" },
        { "x/y", Folder, false, true, "┃┣▹y" },
        { "x/y/z/deep.dpt", File, false, false, "┃┃┃┣deep.dpt" },
        { "/home/root/DIOPTERS/b.dpt", Item, true, false, "┣b.dpt" },
        // A recent text without a folder, and one whose folders the recent list never shows.
        { "plain.dpt", Item, true, false, "┣plain.dpt" },
        { "sub/c.dpt", Item, true, false, "┣c.dpt" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(entryrow::text(c.name, c.kind, c.recentItem, c.empty), c.text) << c.name;
}

} // namespace
