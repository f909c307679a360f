// Requests of the GUI: which facade answers, the file operations with their result, the
// choice of a file for use (with the import from the USB stick), and emptying the folder.

#include "FacadeWorld.h"

#include "SharedText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

namespace facadetest {
namespace {

using F = FileBrowserFunction;
using O = FileBrowserOperation;
using gen::CommandResult;

class RequestsTest : public FacadeTest {
protected:
    void SetUp() override
    {
        FacadeTest::SetUp();
        writeFile(internal / "a.dpt", "a");
        writeFile(internal / "b.dpt", "b");
        writeFile(internal / "sub/c.dpt", "c");
        writeFile(defaults / "factory.dpt", "factory");
        writeFile(external / "e.dpt", "external");
    }

    // The diopter browser shown with Internal, Default and the stick expanded.
    void showExpanded()
    {
        start();
        show();
        connectUsb();
        on(rowOf("▸Internal"), F::ExpandCurrent);
        on(rowOf("▸Default"), F::ExpandCurrent);
        on(rowOf("▸External"), F::ExpandCurrent);
    }

    void select(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts) {
            const int row = rowOf(text);
            ASSERT_GE(row, 0) << text;
            on(row, F::SelectToggleCurrent);
        }
    }

    CommandResult result() const { return gui.LastCommandResult; }

    // Chooses the row for use; the host uses the file at path.
    void use(Host& host, const char* row, const fs::path& path)
    {
        waitForImportRow();
        highlight(rowOf(row));
        guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
        EXPECT_EQ(host.line(), "use " + shared(path)) << resultText();
    }

    // The import folder's row may come with a later listing than the folder: rows counted
    // before it would be off by one.
    void waitForImportRow()
    {
        settle();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::exists(internal / "import") && rowOf("┣▸import") < 0 && std::chrono::steady_clock::now() < giveUp)
            settle();
    }

    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RequestsTest, OnlyTheFacadeOfTheShownTypeActs)
{
    start(FileBrowserType::DiopterFiles);
    start(FileBrowserType::LensFiles);
    writeFile(folder / "home/root/MVR/lens.tab");
    show(FileBrowserType::LensFiles);
    EXPECT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▹Default", "▸Internal" }));
    on(2, F::ExpandCurrent);
    EXPECT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▹Default", "▸Internal", "┣lens.tab" }));

    // A type nobody here owns: the request stays, nothing is published.
    show(FileBrowserType::CustomRingFiles);
    const std::vector<Notify> records = function(F::Refresh);
    EXPECT_EQ(gui.FileBrowserFunction, F::Refresh);
    EXPECT_EQ(count(records, gen::VarFileBrowserEntryListChanged), 0u);
    EXPECT_EQ(texts(), (std::vector<std::string> { "▹Recent", "▹Default", "▸Internal", "┣lens.tab" }));

    // A factory reset for another type leaves this type's files; for its own it empties the
    // folder, and the change back to false is no second request.
    set(gui.FactoryReset, gen::VarFactoryResetChanged, uint8_t(1));
    EXPECT_TRUE(fs::exists(internal / "a.dpt"));
    EXPECT_TRUE(fs::exists(folder / "home/root/MVR/lens.tab"));
    set(gui.FactoryReset, gen::VarFactoryResetChanged, uint8_t(0));
    show(FileBrowserType::DiopterFiles);
    set(gui.FactoryReset, gen::VarFactoryResetChanged, uint8_t(1));
    EXPECT_TRUE(fs::is_empty(internal));
    EXPECT_TRUE(fs::exists(folder / "home/root/MVR/lens.tab"));
    writeFile(internal / "after.dpt");
    set(gui.FactoryReset, gen::VarFactoryResetChanged, uint8_t(0));
    EXPECT_TRUE(fs::exists(internal / "after.dpt"));
}

TEST_F(RequestsTest, CopyAndMoveIntoTheHighlightedFolder)
{
    showExpanded();
    select({ "┣a.dpt", "┣factory.dpt" });
    highlight(rowOf("┣▸sub"));
    std::vector<Notify> records = operation(O::Copy);
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_EQ(count(records, gen::VarLastCommandResultChanged), 2u) << "in progress, then success";
    EXPECT_EQ(gui.LastCommandProgress, 100.0f);
    EXPECT_EQ(gui.FileBrowserOperationStart, 0) << "the request is reset";
    EXPECT_EQ(readFile(internal / "sub/a.dpt"), "a");
    EXPECT_EQ(readFile(internal / "sub/factory.dpt"), "factory");
    EXPECT_EQ(gui.FileBrowserSelectionCount, 0) << "done paths leave the selection";

    // The factory file is copied, never moved.
    select({ "┣b.dpt", "┣factory.dpt" });
    highlight(rowOf("▸External"));
    operation(O::Move);
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_EQ(readFile(external / "b.dpt"), "b");
    EXPECT_FALSE(fs::exists(internal / "b.dpt"));
    EXPECT_EQ(readFile(external / "factory.dpt"), "factory");
    EXPECT_EQ(readFile(defaults / "factory.dpt"), "factory");
    EXPECT_GE(rowOf("┣factory.dpt"), 0);
    EXPECT_EQ(rowOf("┣b.dpt"), int(texts().size()) - 3) << "listed on the stick, before e.dpt and factory.dpt";
}

TEST_F(RequestsTest, DeleteNeverTouchesTheFactoryFolder)
{
    showExpanded();
    select({ "┣factory.dpt" });
    operation(O::Delete);
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_TRUE(fs::exists(defaults / "factory.dpt"));

    select({ "┣a.dpt", "┣e.dpt" });
    operation(O::Delete);
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_FALSE(fs::exists(internal / "a.dpt"));
    EXPECT_FALSE(fs::exists(external / "e.dpt"));
    EXPECT_EQ(rowOf("┣a.dpt"), -1);
}

// The factory folder is read-only: no folder is made in it, nothing in it is renamed and no
// file is copied or moved into it; each refusal fails the request with its text.
TEST_F(RequestsTest, TheReadOnlyFolderRefusesEveryChange)
{
    showExpanded();
    const auto defaultsHold = [this] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(defaults))
            names.push_back(entry.path().filename().string());
        return names;
    };
    struct Case {
        const char* row;
        FileBrowserOperation operation;
        const char* argument;
    };
    const Case cases[] = {
        { "┣factory.dpt", O::MakeDirectory, "made" },
        { "▸Default", O::MakeDirectory, "made" },
        { "┣factory.dpt", O::Rename, "renamed" },
        { "┣factory.dpt", O::Copy, "" },
        { "▸Default", O::Move, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.argument);
        if (c.operation == O::Copy || c.operation == O::Move)
            select({ "┣a.dpt" });
        const int row = rowOf(c.row);
        ASSERT_GE(row, 0);
        highlight(row);
        operation(c.operation, c.argument);
        EXPECT_EQ(result(), CommandResult::Failure);
        EXPECT_NE(resultText().find("Write protected"), std::string::npos) << resultText();
        EXPECT_EQ(defaultsHold(), std::vector<std::string> { "factory.dpt" });
        EXPECT_EQ(readFile(internal / "a.dpt"), "a") << "a refused move leaves the file where it was";
        if (c.operation == O::Copy || c.operation == O::Move) {
            EXPECT_EQ(gui.FileBrowserSelectionCount, 1) << "the refused file stays selected";
            select({ "┣a.dpt" });
        }
    }

    // The writable folder beside it takes the same requests.
    highlight(rowOf("┣a.dpt"));
    operation(O::MakeDirectory, "made");
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_TRUE(fs::is_directory(internal / "made"));
}

TEST_F(RequestsTest, AStartWithoutOperationSucceedsAndRefreshes)
{
    start();
    show();
    const std::vector<Notify> records = operation(O::NoOperation);
    EXPECT_EQ(result(), CommandResult::Success);
    EXPECT_EQ(count(records, gen::VarFileBrowserEntryListSizeChanged), 1u);
    EXPECT_EQ(gui.FileBrowserOperationStart, 0);

    // Clearing the start request is no request.
    gui.LastCommandResult = CommandResult::NoResult;
    announce(gen::VarFileBrowserOperationStartChanged);
    EXPECT_EQ(result(), CommandResult::NoResult);
}

TEST_F(RequestsTest, FailuresGatherTheirTextsAndTheRestGoesOn)
{
    showExpanded();
    // A folder into itself fails; the file beside it is copied all the same.
    select({ "┣▸sub", "┣b.dpt" });
    highlight(rowOf("┣▸sub"));
    on(rowOf("┣▸sub"), F::ExpandCurrent);
    const std::vector<Notify> records = operation(O::Copy);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText(), "sub:\n  Not allowed\n");
    EXPECT_EQ(count(records, gen::VarLastCommandResultTextChanged), 2u) << "cleared, then complete";
    EXPECT_EQ(readFile(internal / "sub/b.dpt"), "b");
    EXPECT_EQ(gui.FileBrowserSelectionCount, 1) << "the failed folder stays selected";

    // The next operation starts with an empty text.
    function(F::UnselectAll);
    operation(O::NoOperation);
    EXPECT_EQ(resultText(), "");
}

// A request that copies, moves or erases nothing fails with the reason the user reads, never
// as a success: nothing selected, a highlight that stands for no row when the start comes (as
// a stale one in a race with the GUI), a newer differing file kept at the target.
TEST_F(RequestsTest, ACopyThatCopiesNothingIsNoSuccess)
{
    writeFile(external / "a.dpt", "newer on the stick");
    fs::last_write_time(internal / "a.dpt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    showExpanded();
    struct Case {
        O operation;
        const char* selected; // nothing when null
        int row;              // the highlighted row; -1: External's heading
        const char* text;
    };
    const Case cases[] = {
        { O::Copy, nullptr, -1, "Nothing copied: nothing selected\n" },
        { O::Move, nullptr, -1, "Nothing moved: nothing selected\n" },
        { O::Delete, nullptr, -1, "Nothing erased: nothing selected\n" },
        { O::Copy, "┣b.dpt", 999, "Nothing copied: no target folder\n" },
        { O::Move, "┣b.dpt", 999, "Nothing moved: no target folder\n" },
        { O::Copy, "┣a.dpt", -1, "a.dpt:\n  Not replaced: the file there is as new or newer\n" },
        { O::Move, "┣a.dpt", -1, "a.dpt:\n  Not replaced: the file there is as new or newer\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.selected)
            select({ c.selected });
        if (c.row < 0)
            highlight(rowOf("▸External"));
        else
            gui.FileBrowserHighlightIndex = c.row; // no event: the start finds it so
        operation(c.operation);
        EXPECT_EQ(result(), CommandResult::Failure);
        EXPECT_EQ(resultText(), c.text);
        EXPECT_EQ(readFile(internal / "a.dpt"), "a");
        EXPECT_EQ(readFile(internal / "b.dpt"), "b");
        EXPECT_EQ(readFile(external / "a.dpt"), "newer on the stick");
        EXPECT_FALSE(fs::exists(external / "b.dpt"));
        EXPECT_EQ(gui.FileBrowserSelectionCount, c.selected ? 1 : 0) << "what was not copied stays selected";
        function(F::UnselectAll);
    }
}

// What copies cut off by a power cut left (their hidden staging folders, here and in a folder
// below) is gone once the program has started; other hidden entries stay.
TEST_F(RequestsTest, StagingFoldersOfCutOffCopiesAreRemovedAtTheStart)
{
    writeFile(internal / ".set.part-Ab12Cd/f.dpt", "half");
    writeFile(internal / "sub/.deep.part-QWErt9/g.dpt", "half");
    writeFile(internal / ".notes/n.dpt", "kept");
    writeFile(internal / ".x.part-short/k.dpt", "kept");
    start();
    show();
    EXPECT_FALSE(fs::exists(internal / ".set.part-Ab12Cd"));
    EXPECT_FALSE(fs::exists(internal / "sub/.deep.part-QWErt9"));
    EXPECT_EQ(readFile(internal / ".notes/n.dpt"), "kept");
    EXPECT_EQ(readFile(internal / ".x.part-short/k.dpt"), "kept");
    EXPECT_EQ(readFile(internal / "sub/c.dpt"), "c");
}

// What a stick may hold that no copy takes is refused, with a reason that tells the user
// which: a folder nested deeper than any copy walks (at once, before anything is written, and
// the program answers the next request), a FIFO or device file among the files.
TEST_F(RequestsTest, WhatNoCopyTakesIsRefusedWithItsReason)
{
    // 1,000 levels, each made in the one above it: the whole path is longer than a path may be.
    fs::create_directory(external / "deep");
    int level = ::open((external / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < 1000 && level >= 0; ++depth) {
        ASSERT_EQ(::mkdirat(level, "d", 0755), 0);
        const int below = ::openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(level);
        level = below;
    }
    ASSERT_GE(level, 0);
    const int bottom = ::openat(level, "bottom.dpt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(bottom, 0);
    ::close(bottom);
    ::close(level);
    ASSERT_EQ(::mkfifo((external / "pipe.dpt").c_str(), 0644), 0);
    showExpanded();
    const std::vector<std::string> before = namesIn(internal);
    const struct {
        const char* selected;
        const char* text;
    } cases[] = {
        { "┣▸deep", "deep:\n  Folder too deep\n" },
        { "┣pipe.dpt", "pipe.dpt:\n  Not a regular file or folder\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        select({ c.selected });
        highlight(rowOf("▸Internal"));
        operation(O::Copy);
        EXPECT_EQ(result(), CommandResult::Failure);
        EXPECT_EQ(resultText(), c.text);
        EXPECT_EQ(namesIn(internal), before) << "nothing of it arrived, no staging folder stays";
        function(F::UnselectAll);
    }
}

// A stick whose type folder is a link to the unit's own, there when the program starts: the
// External tree shows nothing of it, and erasing "on the stick" or copying there changes no
// file of the unit.
TEST_F(RequestsTest, AStickFolderThatLeadsToTheUnitsOwnIsNoExternalTree)
{
    fs::remove_all(external);
    fs::create_symlink(internal, external);
    start();
    show();
    connectUsb();
    on(rowOf("▸Internal"), F::ExpandCurrent);
    on(rowOf("▹External"), F::ExpandCurrent);
    const std::vector<std::string> listed = texts();
    EXPECT_EQ(listed.back(), "▹External");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "┣a.dpt"), 1);

    // The heading selected and erased: refused and told, the unit's files kept.
    on(rowOf("▹External"), F::SelectToggleCurrent);
    operation(O::Delete);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText(), "External:\n  Not allowed\n");
    // Copied "to the stick": no folder there to take it.
    function(F::UnselectAll);
    select({ "┣a.dpt" });
    highlight(rowOf("▹External"));
    operation(O::Copy);
    EXPECT_EQ(result(), CommandResult::Failure);
    for (const char* name : { "a.dpt", "b.dpt", "sub/c.dpt" })
        EXPECT_TRUE(fs::exists(internal / name)) << name;
}

TEST_F(RequestsTest, NamesFromTheArgumentStayInTheirFolder)
{
    showExpanded();
    struct Case {
        const char* row;
        O operation;
        const char* argument;
        CommandResult result;
        const char* made; // relative to the Internal folder; null: nothing to look for
    };
    const Case cases[] = {
        { "┣a.dpt", O::MakeDirectory, "beside", CommandResult::Success, "beside" },
        { "┣▸sub", O::MakeDirectory, "within", CommandResult::Success, "sub/within" },
        { "┣a.dpt", O::MakeDirectory, "../escaped", CommandResult::Failure, nullptr },
        { "┣a.dpt", O::MakeDirectory, "..", CommandResult::Failure, nullptr },
        { "┣a.dpt", O::Rename, "renamed", CommandResult::Success, "renamed.dpt" },
        { "┣renamed.dpt", O::Rename, "../../a", CommandResult::Failure, "renamed.dpt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.argument);
        highlight(rowOf(c.row));
        operation(c.operation, c.argument);
        EXPECT_EQ(result(), c.result);
        if (c.made) {
            EXPECT_TRUE(fs::exists(internal / c.made));
        }
    }
    EXPECT_FALSE(fs::exists(folder / "home/root/escaped"));
    EXPECT_FALSE(fs::exists(folder / "home/a.dpt"));

    // The name to edit for a rename: the stem alone.
    highlight(rowOf("┣renamed.dpt"));
    const std::vector<Notify> records = operation(O::PrepareForRename);
    EXPECT_EQ(sharedtext::read(gui.FileBrowserOperationArgument), "renamed");
    EXPECT_EQ(count(records, gen::VarFileBrowserOperationArgumentChanged), 2u) << "ours, then the facade's";
    EXPECT_EQ(result(), CommandResult::Success);
}

TEST_F(RequestsTest, AFileOnTheStickIsUsedFromItsImportedCopy)
{
    showExpanded();
    Host& host = *hosts.front();
    // An older import of the same name is replaced, whatever its age.
    writeFile(internal / "import/e.dpt", "stale");
    fs::last_write_time(internal / "import/e.dpt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    // The new folder's row is listed before rows are counted. A host can answer a settle
    // round before it reads the folder monitor's record that woke it together with the round,
    // so one round does not prove the row is there. Rounds go on until it is, for as long as
    // a slow emulated host may need.
    settle();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rowOf("┣▸import") < 0 && std::chrono::steady_clock::now() < giveUp)
        settle();
    ASSERT_GE(rowOf("┣▸import"), 0);

    highlight(rowOf("┣e.dpt"));
    guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(host.line(), "use " + shared(internal / "import/e.dpt")) << resultText();
    EXPECT_EQ(readFile(internal / "import/e.dpt"), "external");
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionPath), shared(internal));
    EXPECT_EQ(recentList(), (std::vector<std::string> { shared(internal / "import/e.dpt") }));
    EXPECT_EQ(gui.FileBrowserGuiFunction, FileBrowserGuiFunction::NoFunction);
    EXPECT_FALSE(fs::exists(external / "import")) << "nothing written on the stick";

    // A file on the unit is used where it is.
    highlight(rowOf("┣a.dpt"));
    guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(host.line(), "use " + shared(internal / "a.dpt"));
}

// A stick's file is imported only up to its type's largest (a diopter file: 64 KiB), checked
// before a byte is copied, and "import/" keeps only what is in use: what the recent list names
// (and the program's own file, which the host here has none of).
TEST_F(RequestsTest, ImportsAreBoundedAndKeepOnlyWhatIsInUse)
{
    writeFile(external / "big.dpt");
    fs::resize_file(external / "big.dpt", 200u << 20); // sparse: no disk is used
    writeFile(external / "f.dpt", "f");
    showExpanded();
    Host& host = *hosts.front();
    const fs::path imports = internal / "import";

    highlight(rowOf("┣big.dpt"));
    guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText(), "Could not copy file to internal folder:\nbig.dpt: File too large (at most 64 KiB)");
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionName), "");
    EXPECT_FALSE(fs::exists(imports / "big.dpt"));

    // e.dpt used, then gone from the recent list: the next import takes it away, and a partial
    // copy that a power cut left; a folder made there stays.
    use(host, "┣e.dpt", imports / "e.dpt");
    EXPECT_EQ(host.ask("remove " + shared(imports / "e.dpt")), "ok");
    writeFile(imports / ".x.dpt.0badf00d.part", "half");
    fs::create_directory(imports / "mine");
    use(host, "┣f.dpt", imports / "f.dpt");
    EXPECT_EQ(namesIn(imports), (std::vector<std::string> { "f.dpt", "mine" }));
    // What the recent list names stays.
    use(host, "┣e.dpt", imports / "e.dpt");
    EXPECT_EQ(namesIn(imports), (std::vector<std::string> { "e.dpt", "f.dpt", "mine" }));
}

// The programs keep a chosen file as its whole path in texts of 256 bytes: a stick's name that
// the import folder's path would push beyond them is imported under a shortened one that no
// other name gives; an Internal file whose path is too long is refused with a message.
TEST_F(RequestsTest, NamesTooLongToBeUsedAreShortenedOnImportOrRefused)
{
    const std::string first = std::string(246, 'n') + ".dpt"; // 250 bytes
    const std::string second = std::string(245, 'n') + "m.dpt";
    writeFile(external / first, "one");
    writeFile(external / second, "two");
    writeFile(internal / "sub" / first, "inside");
    showExpanded();
    Host& host = *hosts.front();

    std::vector<std::string> used;
    for (const std::string content : { "one", "two" }) {
        // Both rows show the same start; the stick's come last, in name order ("...m.dpt" first).
        waitForImportRow();
        highlight(int(texts().size()) - (content == "one" ? 1 : 2));
        guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
        const std::string line = host.line();
        ASSERT_EQ(line.rfind("use " + shared(internal / "import") + "/", 0), 0u) << line << resultText();
        const fs::path file = line.substr(4);
        EXPECT_EQ(readFile(folder.string() + file.string()), content);
        EXPECT_LE(file.string().size(), 255u);
        EXPECT_EQ(recentList().front(), file.string()) << "the recent list names it whole";
        EXPECT_EQ(file.extension(), ".dpt");
        used.push_back(file.filename().string());
    }
    EXPECT_NE(used[0], used[1]);

    on(rowOf("┣▸sub"), F::ExpandCurrent);
    const std::vector<std::string> listed = texts();
    const auto inSub
        = std::find_if(listed.begin(), listed.end(), [](const std::string& t) { return t.rfind("┃┣n", 0) == 0; });
    ASSERT_NE(inSub, listed.end());
    highlight(int(inSub - listed.begin()));
    guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText().rfind("File name too long to be used:\n", 0), 0u) << resultText();
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionName), "");
}

// A stick's names that shorten alike never share an import: two long names whose hashes are
// equal (the first such pair of the names below, found once by trying: a million names, which
// took the emulator a minute), and a name that is itself the shortened form of one of them.
// Each import holds its own file's content after all of them, re-imported or not.
TEST_F(RequestsTest, StickNamesThatShortenAlikeAreImportedUnderNamesOfTheirOwn)
{
    const auto hashOf = [](const std::string& name) {
        uint32_t hash = 2166136261u;
        for (const unsigned char c : name)
            hash = (hash ^ c) * 16777619u;
        return hash;
    };
    // 250 bytes, told apart after the start that a shortened name keeps.
    const auto longName = [](unsigned n) {
        std::string middle;
        for (int i = 0; i < 5; ++i, n /= 64)
            middle += char('0' + n % 64);
        return std::string(220, 'n') + middle + std::string(21, 'n') + ".dpt";
    };
    const std::string first = longName(804183);
    const std::string second = longName(1048755);
    ASSERT_EQ(hashOf(first), hashOf(second));
    // The first's import name as the stick's names are shortened, given to a third.
    const size_t room = 255 - shared(internal / "import").size() - 1;
    ASSERT_LT(room - 4 - 9, 220u);
    char tag[10];
    std::snprintf(tag, sizeof tag, "~%08x", unsigned(hashOf(first)));
    const std::string third = first.substr(0, room - 4 - 9) + tag + ".dpt";
    const std::map<std::string, std::string> contents { { first, "first" }, { second, "second" }, { third, "third" } };
    for (const auto& [name, content] : contents)
        writeFile(external / name, content);
    const std::string probe = (external / first).string();
    const bool keepsAttributes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    showExpanded();
    Host& host = *hosts.front();

    std::map<std::string, std::string> imports;
    for (const std::string& name : { first, second, third, first, third }) {
        // The stick's rows come last, in name order.
        waitForImportRow();
        const auto at = contents.find(name);
        highlight(int(texts().size()) - 3 + int(std::distance(contents.begin(), at)));
        guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
        const std::string line = host.line();
        ASSERT_EQ(line.rfind("use " + shared(internal / "import") + "/", 0), 0u) << line << resultText();
        const std::string file = line.substr(4);
        // Where the file system keeps no user attributes (a tmpfs of an older kernel), an
        // import cannot tell where it came from and the same file again takes another name.
        if (imports.count(name) != 0 && keepsAttributes) {
            EXPECT_EQ(imports[name], file) << "the same stick file again is imported where it was";
        }
        if (imports.count(name) == 0 || keepsAttributes)
            imports[name] = file;
        for (const auto& [imported, path] : imports)
            EXPECT_EQ(readFile(folder.string() + path), contents.at(imported)) << path;
    }
    EXPECT_EQ(imports.size(), 3u);
    EXPECT_EQ(std::set<std::string>({ imports[first], imports[second], imports[third] }).size(), 3u);
}

// A failure reads in the user's language, the unit's own words for what went wrong; the
// system's words go to the log.
TEST_F(RequestsTest, FailuresReadInTheUsersLanguageAndTheLogKeepsTheSystemsWords)
{
    writeFile(external / "big.dpt");
    fs::resize_file(external / "big.dpt", 200u << 20); // sparse: no disk is used
    showExpanded();
    persistent.Language = gen::Language::German;
    const testsupport::LogMark log;

    operation(O::Copy);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText(), "Nichts kopiert: nichts ausgewählt\n");

    // A folder into itself.
    select({ "┣▸sub" });
    highlight(rowOf("┣▸sub"));
    on(rowOf("┣▸sub"), F::ExpandCurrent);
    operation(O::Copy);
    EXPECT_EQ(resultText(), "sub:\n  Nicht erlaubt\n");
    function(F::UnselectAll);

    highlight(rowOf("┣big.dpt"));
    guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText(), "Datei konnte nicht in den internen Ordner kopiert werden:\nbig.dpt: Datei zu groß (höchstens 64 KiB)");
    EXPECT_TRUE(log.contains("File too large")) << log.text();
    EXPECT_TRUE(log.contains("Operation not permitted")) << log.text();

    persistent.Language = gen::Language::Spanish;
    operation(O::Delete);
    EXPECT_EQ(resultText(), "Nada borrado: nada seleccionado\n");
}

TEST_F(RequestsTest, AFailedImportChoosesNothing)
{
    // A file where the import folder should be.
    writeFile(internal / "import", "in the way");
    showExpanded();
    sharedtext::write(gui.FileBrowserSelectionPath, "stale");
    highlight(rowOf("┣e.dpt"));
    const std::vector<Notify> records = guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_EQ(resultText().rfind("Could not copy file to internal folder:\n", 0), 0u) << resultText();
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionName), "");
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionPath), "");
    EXPECT_EQ(count(records, gen::VarFileBrowserSelectionNameChanged), 1u);
    EXPECT_EQ(readFile(internal / "import"), "in the way");
    EXPECT_TRUE(recentList().empty());
}

// A heading is no file: chosen for use it chooses nothing, not even a file that bears its name
// where its label joined to its folder would lead, and nothing is imported from the stick.
TEST_F(RequestsTest, AHeadingChosenForUseChoosesNothing)
{
    writeFile(internal / "Recent");
    writeFile(internal / "Internal");
    writeFile(defaults / "Default");
    writeFile(external / "External");
    showExpanded();
    for (const char* heading : { "▹Recent", "▸Default", "▸Internal", "▸External" }) {
        SCOPED_TRACE(heading);
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, CommandResult::NoResult);
        ASSERT_GE(rowOf(heading), 0) << ::testing::PrintToString(texts());
        highlight(rowOf(heading));
        const std::vector<Notify> records = guiFunction(FileBrowserGuiFunction::SetBrowserFileName);
        EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionName), "");
        EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionPath), "");
        EXPECT_EQ(count(records, gen::VarFileBrowserSelectionNameChanged), 1u);
        EXPECT_EQ(result(), CommandResult::NoResult) << resultText();
        EXPECT_TRUE(recentList().empty()) << recentList().front();
    }
    EXPECT_FALSE(fs::exists(internal / "import"));
}

TEST_F(RequestsTest, AProductNameThatIsNoFolderNameKeepsTheStickAway)
{
    sharedtext::write(persistent.ProductName, "../../../etc");
    writeFile(folder / "etc/DIOPTERS/secret.dpt");
    const testsupport::LogMark mark;
    start();
    EXPECT_NE(mark.text().find("is not a folder name"), std::string::npos);
    show();
    connectUsb();
    on(rowOf("▹External"), F::ExpandCurrent);
    on(rowOf("▸Internal"), F::ExpandCurrent);
    EXPECT_EQ(rowOf("┣secret.dpt"), -1);
    // Nothing can be copied there either.
    select({ "┣a.dpt" });
    highlight(rowOf("▹External"));
    operation(O::Copy);
    EXPECT_EQ(result(), CommandResult::Failure);
    EXPECT_FALSE(fs::exists(folder / "etc/DIOPTERS/a.dpt"));
    EXPECT_TRUE(fs::exists(internal / "a.dpt"));
}

TEST_F(RequestsTest, RemoveContentAtStartEmptiesTheInternalFolderOnly)
{
    writeFile(internal / ".hidden");
    start(FileBrowserType::DiopterFiles, { "-r" });
    EXPECT_TRUE(fs::is_directory(internal));
    EXPECT_TRUE(fs::is_empty(internal));
    EXPECT_TRUE(fs::exists(defaults / "factory.dpt"));
    EXPECT_TRUE(fs::exists(external / "e.dpt"));
}

} // namespace
} // namespace facadetest
