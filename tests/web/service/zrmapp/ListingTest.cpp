// Folder listings: the flat list of files (version 1) and the tree (later versions), with
// links, odd names and folders that lead back up.

#include "AppHarness.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using apptest::root;
using apptest::writeFile;

// The path is built anew from root() at each call, and the folder itself is not made here. Each
// test makes what it needs, so a test that makes nothing sees a missing folder.
std::string setups() { return root() + "/home/root/SETUPS"; }

class ZrmAppListing : public apptest::AppTest {
protected:
    // Only the body is returned, so these tests say nothing about the status or the headers of a
    // listing.
    std::string list(int version) { return call("GET", "/setups/list", {}, version).body(); }
};

TEST_F(ZrmAppListing, MissingAndEmptyFolders)
{
    // A missing folder gives a bare pair of brackets. An empty one, further down, has a line break
    // inside them, so the two cases stay apart in the answer.
    EXPECT_EQ(list(1), "[]");
    EXPECT_EQ(list(2), "{}");
    writeFile(root() + "/home/root/SETUPS", "a file where the folder should be");
    EXPECT_EQ(list(1), "[]");
    EXPECT_EQ(list(2), "{}");
    // The file has to go first, because a folder cannot be made where a file of that name stands.
    fs::remove(setups());
    fs::create_directories(setups());
    EXPECT_EQ(list(1), "[\r\n]");
    // An empty tree keeps its frame: the blank line in "content" is where the entries would be.
    // The top folder has the empty name.
    EXPECT_EQ(list(2), "{\r\n\t\"name\": \"\",\r\n\t\"content\": [\r\n\r\n\t]\r\n}");
    EXPECT_EQ(list(7), list(2));
}

TEST_F(ZrmAppListing, VersionOneListsRegularFilesOnly)
{
    fs::create_directories(setups() + "/sub");
    fs::create_directories(root() + "/home/root/elsewhere");
    writeFile(setups() + "/.hidden", "h");
    // The target lies inside the listed folder, which is why version 1 counts this link as a file.
    // A link to a file outside is left out, as LinksOutOfTheFolderAreListedButNotFollowed checks.
    fs::create_symlink(setups() + "/.hidden", setups() + "/link-to-file");
    fs::create_directory_symlink(root() + "/home/root/elsewhere", setups() + "/link-to-folder");
    fs::create_symlink(setups() + "/nowhere", setups() + "/dangling");
    // A pipe is neither a regular file nor a folder, and opening it to read would wait for a
    // writer. mkfifo reports failure by its return value, so it is asserted: without the pipe the
    // test would pass and prove less.
    ASSERT_EQ(::mkfifo((setups() + "/pipe").c_str(), 0644), 0);
    const std::string answer = list(1);
    // The order is the folder's own; both files are there, each once, and nothing else.
    EXPECT_TRUE(answer == "[\r\n\".hidden\",\r\n\"link-to-file\"\r\n]" || answer == "[\r\n\"link-to-file\",\r\n\".hidden\"\r\n]")
        << answer;
}

TEST_F(ZrmAppListing, VersionTwoNestsFoldersWithTheirNamesAndIndents)
{
    writeFile(setups() + "/old/deeper/third/b.stp", "b");
    const std::string answer = list(2);
    // Each folder level adds two tabs: the name of "old" stands behind three, "deeper" behind
    // five, "third" behind seven. A file takes one line, one tab deeper than the name of its
    // folder, so b.stp has eight.
    EXPECT_EQ(answer, "{\r\n"
                      "\t\"name\": \"\",\r\n"
                      "\t\"content\": [\r\n"
                      "\t\t{\r\n"
                      "\t\t\t\"name\": \"old\",\r\n"
                      "\t\t\t\"content\": [\r\n"
                      "\t\t\t\t{\r\n"
                      "\t\t\t\t\t\"name\": \"deeper\",\r\n"
                      "\t\t\t\t\t\"content\": [\r\n"
                      "\t\t\t\t\t\t{\r\n"
                      "\t\t\t\t\t\t\t\"name\": \"third\",\r\n"
                      "\t\t\t\t\t\t\t\"content\": [\r\n"
                      "\t\t\t\t\t\t\t\t{ \"name\": \"b.stp\" }\r\n"
                      "\t\t\t\t\t\t\t]\r\n"
                      "\t\t\t\t\t\t}\r\n"
                      "\t\t\t\t\t]\r\n"
                      "\t\t\t\t}\r\n"
                      "\t\t\t]\r\n"
                      "\t\t}\r\n"
                      "\t]\r\n"
                      "}");
}

TEST_F(ZrmAppListing, NamesAreQuotedWithTheirQuotesAndBackslashesEscaped)
{
    writeFile(setups() + "/a\"b\\c", "x");
    EXPECT_EQ(list(1), "[\r\n\"a\\\"b\\\\c\"\r\n]");
    EXPECT_EQ(list(2), "{\r\n\t\"name\": \"\",\r\n\t\"content\": [\r\n\t\t{ \"name\": \"a\\\"b\\\\c\" }\r\n\t]\r\n}");
}

TEST_F(ZrmAppListing, LinksToFoldersAreFollowedButALinkBackUpEndsItsBranch)
{
    fs::create_directories(setups() + "/real");
    writeFile(setups() + "/real/f", "f");
    // Entering this link would come to "real" again, then to "up" again, and so on without end.
    fs::create_directory_symlink(setups(), setups() + "/real/up");
    fs::create_symlink(setups() + "/nowhere", setups() + "/real/dangling");
    // Lines are looked up one by one, since the order within "real" is the file system's.
    const std::string answer = list(2);
    // real holds f, the link up (listed as an entry, not entered) and the dangling link.
    for (const char* line : { "\t\t\t\"name\": \"real\",\r\n", "\t\t\t\t{ \"name\": \"f\" }", "\t\t\t\t{ \"name\": \"up\" }",
                              "\t\t\t\t{ \"name\": \"dangling\" }" })
        EXPECT_NE(answer.find(line), std::string::npos) << line << "\n" << answer;
    // A folder that is entered has a comma after its name, because "content" follows. A plain
    // entry closes with a brace instead.
    EXPECT_EQ(answer.find("\"name\": \"up\",\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\t\t}\r\n\t]\r\n}")) << answer;
}

TEST_F(ZrmAppListing, LinksOutOfTheFolderAreListedButNotFollowed)
{
    fs::create_directories(setups());
    writeFile(root() + "/home/root/elsewhere/secret", "s");
    fs::create_directory_symlink(root() + "/home/root/elsewhere", setups() + "/out");
    // Following this one would walk the whole file system of the machine that runs the tests.
    fs::create_directory_symlink("/", setups() + "/machine");
    fs::create_symlink(root() + "/home/root/elsewhere/secret", setups() + "/secret-file");
    EXPECT_EQ(list(1), "[\r\n]");
    const std::string tree = list(2);
    for (const char* line : { "\t\t{ \"name\": \"out\" }", "\t\t{ \"name\": \"machine\" }", "\t\t{ \"name\": \"secret-file\" }" })
        EXPECT_NE(tree.find(line), std::string::npos) << line << "\n" << tree;
    // The closing quote matters: "secret-file" does not match, so a hit could come only from the
    // file behind the "out" link.
    EXPECT_EQ(tree.find("secret\""), std::string::npos) << tree;
}

TEST_F(ZrmAppListing, AFolderOfTooManyEntriesIsListedSoFarAndStaysWhole)
{
    fs::create_directories(setups() + "/many");
    for (int i = 0; i < 10050; ++i)
        writeFile(setups() + "/many/" + std::to_string(i), "");
    const std::string tree = list(2);
    size_t names = 0;
    // Brace and name stand on one line for plain entries alone, so neither "many" nor the top
    // folder is counted. Of 10000 entries walked "many" takes one, which leaves 9999 of the 10050
    // files.
    for (size_t at = 0; (at = tree.find("{ \"name\": ", at)) != std::string::npos; ++at)
        ++names;
    // The folder itself is one of the entries walked.
    EXPECT_EQ(names, 9999u);
    EXPECT_TRUE(tree.ends_with("\t\t}\r\n\t]\r\n}")) << tree.substr(tree.size() - 200);
}

TEST_F(ZrmAppListing, ALongListingLeavesInPiecesAndStaysWhole)
{
    fs::create_directories(setups());
    // Each name takes 35 to 37 bytes with its quotes, comma and line break, so the answer comes to
    // about 22000 bytes, well over the 8192 asked for below.
    for (int i = 0; i < 600; ++i)
        writeFile(setups() + "/setup-with-a-longer-name-" + std::to_string(i) + ".stp", "");
    const std::string v1 = list(1);
    EXPECT_GT(v1.size(), 8192u);
    EXPECT_TRUE(v1.starts_with("[\r\n\"setup") && v1.ends_with(".stp\"\r\n]"));
    size_t names = 0;
    // The closing quote is part of the search, so a name torn or lost between two pieces would
    // change the count.
    for (size_t at = 0; (at = v1.find(".stp\"", at)) != std::string::npos; ++at)
        ++names;
    EXPECT_EQ(names, 600u);
}

} // namespace
