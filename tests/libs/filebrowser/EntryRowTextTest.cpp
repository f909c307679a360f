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
        // What a row cannot show: a control character (a newline would leave a blank row) and a
        // byte that stands for nothing as "?"; a name that is no UTF-8 read as Latin-1.
        { "a\nb.dpt", File, false, false, "┣a?b.dpt" },
        { "\n", File, false, false, "┣?" },
        { "x/\tz\x7f.dpt", File, false, false, "┃┣?z?.dpt" },
        { "caf\xe9.dpt", File, false, false, "┣café.dpt" },
        { "\xc2\x85\x85.dpt", File, false, false, "┣??.dpt" },
        { "日本.dpt", File, false, false, "┣日本.dpt" },
        { "/media/usb/caf\xe9\n.dpt", Item, true, false, "┣café?.dpt" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(entryrow::text(c.name, c.kind, c.recentItem, c.empty), c.text) << c.name;
}

} // namespace
