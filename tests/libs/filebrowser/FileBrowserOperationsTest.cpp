#include "BrowserFixture.h"

#include "FileCopy.h"
#include "TestProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using sandbox::readFile;
using sandbox::setAge;
using sandbox::writeFile;

namespace {

// Everything below folder, as sorted relative paths.
std::vector<std::string> contentsOf(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        found.push_back(entry.path().lexically_relative(folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

using Names = std::vector<std::string>;

class OperationsTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        writeFile(internalRoot / "a.dpt", "a");
        writeFile(internalRoot / "lens" / "b.dpt", "b");
        writeFile(internalRoot / "lens" / "deep" / "c.dpt", "c");
        writeFile(internalRoot / ".hidden.dpt", "h");
    }
};

TEST_F(OperationsTest, CopyTakesFilesAndFoldersAndReportsProgress)
{
    expandAndList(internal);
    select(internal, { "a.dpt", "lens" });

    EXPECT_TRUE(internal.execute(FileBrowserBase::Copy, externalRoot / "import"));

    EXPECT_EQ(contentsOf(externalRoot / "import"),
              (Names { "a.dpt", "lens", "lens/b.dpt", "lens/deep", "lens/deep/c.dpt" }));
    EXPECT_EQ(readFile(externalRoot / "import" / "lens" / "deep" / "c.dpt"), "c");
    EXPECT_EQ(progress, (std::vector<float> { 50.0f, 100.0f }));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(internal.selection().empty());
    EXPECT_TRUE(fs::exists(internalRoot / "lens" / "b.dpt")); // a copy keeps the source
}

TEST_F(OperationsTest, FolderIntoItselfFailsAloneAndStaysSelected)
{
    expandAndList(internal, { "lens" });
    select(internal, { "lens", "a.dpt" });

    EXPECT_FALSE(internal.execute(FileBrowserBase::Copy, internalRoot / "lens" / "deep"));

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "lens");
    EXPECT_EQ(failures[0].code, std::error_code(EPERM, std::generic_category()));
    EXPECT_NE(failures[0].what.find("Recursive copy/move"), std::string::npos);
    EXPECT_EQ(internal.selection(), std::vector<fs::path> { internalRoot / "lens" });
    EXPECT_EQ(readFile(internalRoot / "lens" / "deep" / "a.dpt"), "a");
    EXPECT_FALSE(fs::exists(internalRoot / "lens" / "deep" / "lens"));
    EXPECT_EQ(progress.back(), 100.0f);
}

// Only a real sub-folder counts as "into itself", not a sibling whose name starts alike.
TEST_F(OperationsTest, FolderIntoSiblingWithLongerName)
{
    fs::create_directories(internalRoot / "lens2");
    expandAndList(internal);
    select(internal, { "lens" });
    EXPECT_TRUE(internal.execute(FileBrowserBase::Move, internalRoot / "lens2"));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(readFile(internalRoot / "lens2" / "lens" / "b.dpt"), "b");
    EXPECT_FALSE(fs::exists(internalRoot / "lens"));
}

TEST_F(OperationsTest, ExistingFileIsReplacedOnlyByANewerOne)
{
    writeFile(externalRoot / "a.dpt", "newer on the stick");
    setAge(internalRoot / "a.dpt", -100s);
    writeFile(externalRoot / "lens" / "b.dpt", "older on the stick");
    setAge(externalRoot / "lens" / "b.dpt", -100s);
    expandAndList(internal);
    select(internal, { "a.dpt", "lens" });

    // The newer file kept is told: nothing of a.dpt was copied.
    EXPECT_FALSE(internal.execute(FileBrowserBase::Copy, externalRoot));

    EXPECT_EQ(readFile(externalRoot / "a.dpt"), "newer on the stick");
    EXPECT_EQ(readFile(externalRoot / "lens" / "b.dpt"), "b");
    EXPECT_EQ(readFile(externalRoot / "lens" / "deep" / "c.dpt"), "c");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "a.dpt");
}

// Neither a copy nor a move claims success for a file whose content did not reach the
// destination, and a move takes a source away only where its content is there: a differing
// file kept at the destination because it is as new or newer (equal times are common with a
// FAT stick's 2 s steps) keeps its source too, and the failure says why.
TEST_F(OperationsTest, OnlyWhatArrivedCountsAndLeavesItsSource)
{
    using Clock = fs::file_time_type::clock;
    const auto then = Clock::now() - 100s;
    struct Case {
        const char* name;
        const char* there;
        std::chrono::seconds sourceLater;
        bool arrives;
    };
    const Case cases[] = {
        { "newer.dpt", "older there", 10s, true },
        { "equal.dpt", "as old there", 0s, false },
        { "older.dpt", "newer there", -10s, false },
        { "same.dpt", "same.dpt", -10s, true }, // the same bytes are there already
    };
    for (const FileBrowserBase::Operation operation : { FileBrowserBase::Copy, FileBrowserBase::Move }) {
        SCOPED_TRACE(operation == FileBrowserBase::Move ? "move" : "copy");
        failures.clear();
        std::vector<std::string> names;
        for (const Case& c : cases) {
            writeFile(internalRoot / c.name, c.name);
            writeFile(externalRoot / c.name, c.there);
            fs::last_write_time(externalRoot / c.name, then);
            fs::last_write_time(internalRoot / c.name, then + c.sourceLater);
            names.push_back(c.name);
        }
        expandAndList(internal);
        select(internal, names);

        EXPECT_FALSE(internal.execute(operation, externalRoot));

        std::vector<fs::path> failed;
        for (const Failure& f : failures) {
            failed.push_back(f.path);
            EXPECT_EQ(f.code, filecopy::keptNewerCode());
            EXPECT_EQ(f.code.message(), "Not replaced: the file there is as new or newer");
        }
        EXPECT_EQ(failed, (std::vector<fs::path> { "equal.dpt", "older.dpt" }));
        EXPECT_EQ(internal.selection().size(), 2u) << "what did not arrive stays selected";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(readFile(externalRoot / c.name), c.arrives ? c.name : c.there);
            EXPECT_EQ(fs::exists(internalRoot / c.name), operation == FileBrowserBase::Copy || !c.arrives);
        }
        internal.clearSelection();
        for (const Case& c : cases) {
            fs::remove(internalRoot / c.name);
            fs::remove(externalRoot / c.name);
        }
    }

    // Within a moved folder, the kept file's source and its folder stay; the rest moves.
    writeFile(externalRoot / "lens" / "b.dpt", "newer on the stick");
    setAge(internalRoot / "lens" / "b.dpt", -100s);
    failures.clear();
    expandAndList(internal);
    select(internal, { "lens" });
    EXPECT_FALSE(internal.execute(FileBrowserBase::Move, externalRoot));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "lens");
    EXPECT_EQ(readFile(externalRoot / "lens" / "b.dpt"), "newer on the stick");
    EXPECT_EQ(readFile(externalRoot / "lens" / "deep" / "c.dpt"), "c");
    EXPECT_EQ(contentsOf(internalRoot), (Names { ".hidden.dpt", "a.dpt", "lens", "lens/b.dpt" }));
}

// Moving a file into the folder it is in must not lose it.
TEST_F(OperationsTest, MoveOntoItselfKeepsTheFile)
{
    expandAndList(internal);
    select(internal, { "a.dpt" });
    EXPECT_FALSE(internal.execute(FileBrowserBase::Move, internalRoot));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(readFile(internalRoot / "a.dpt"), "a");
}

TEST_F(OperationsTest, DefaultFilesCanBeCopiedButNotChanged)
{
    writeFile(defaultRoot / "factory.dpt", "factory");
    expandAndList(defaults);
    select(defaults, { "factory.dpt" });
    EXPECT_TRUE(defaults.execute(FileBrowserBase::Copy, internalRoot));
    EXPECT_EQ(readFile(internalRoot / "factory.dpt"), "factory");
    EXPECT_TRUE(fs::exists(defaultRoot / "factory.dpt"));

    // Every change of the read-only folder is refused and told, the file and folder kept.
    writeFile(defaultRoot / "kit" / "k.dpt", "k");
    const int row = rowIndex(expandAndList(defaults), "factory.dpt");
    select(defaults, { "factory.dpt", "kit" });
    EXPECT_FALSE(defaults.makeDirectory(row, "made"));
    EXPECT_FALSE(defaults.rename(row, "renamed"));
    EXPECT_FALSE(defaults.remove());
    EXPECT_EQ(contentsOf(defaultRoot), (Names { "factory.dpt", "kit", "kit/k.dpt" }));
    EXPECT_EQ(defaults.selection().size(), 2u) << "refused paths stay selected";
    ASSERT_EQ(failures.size(), 4u);
    for (const Failure& f : failures)
        EXPECT_EQ(f.code, std::make_error_code(std::errc::read_only_file_system)) << f.path;
    EXPECT_EQ(failures[0].path, "made");
    EXPECT_EQ(failures[1].path, "factory.dpt");
    EXPECT_TRUE(defaults.refusesChange("x"));
    EXPECT_FALSE(internal.refusesChange("x"));
}

TEST_F(OperationsTest, SelectedHeadingDeletesEveryVisibleEntryBelowTheRoot)
{
    internal.toggleSelect(0);
    EXPECT_TRUE(internal.isSelected(0));

    EXPECT_TRUE(internal.remove());

    EXPECT_EQ(contentsOf(internalRoot), Names { ".hidden.dpt" });
    EXPECT_EQ(progress, (std::vector<float> { 50.0f, 100.0f }));
}

TEST_F(OperationsTest, EmptySelectionSucceedsAtOnceAfterMakingTheTarget)
{
    EXPECT_TRUE(internal.execute(FileBrowserBase::Copy, externalRoot / "new" / "folder"));
    EXPECT_TRUE(fs::is_directory(externalRoot / "new" / "folder"));
    EXPECT_TRUE(internal.remove());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(OperationsTest, TargetThatIsAFileFails)
{
    expandAndList(internal);
    select(internal, { "lens" });
    EXPECT_FALSE(internal.execute(FileBrowserBase::Copy, internalRoot / "a.dpt"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, internalRoot / "a.dpt");
    EXPECT_EQ(internal.selection().size(), 1u); // nothing was tried
}

TEST_F(OperationsTest, DeletingARowThatIsAlreadyGoneIsNoFailure)
{
    expandAndList(internal, { "lens" });
    select(internal, { "a.dpt", "lens/b.dpt" });
    fs::remove(internalRoot / "a.dpt"); // gone already: removing nothing is no failure
    EXPECT_TRUE(internal.remove());
    EXPECT_EQ(contentsOf(internalRoot), (Names { ".hidden.dpt", "lens", "lens/deep", "lens/deep/c.dpt" }));
}

TEST_F(OperationsTest, MakeDirectoryBesideOrInsideTheHighlightedRow)
{
    const std::vector<Row> rows = expandAndList(internal, { "lens" });
    EXPECT_TRUE(internal.makeDirectory(0, "top"));
    EXPECT_TRUE(internal.makeDirectory(rowIndex(rows, "lens/b.dpt"), "besideFile"));
    EXPECT_TRUE(internal.makeDirectory(rowIndex(rows, "lens/deep"), "inFolder"));
    EXPECT_TRUE(internal.makeDirectory(0, "top")); // already there
    EXPECT_TRUE(fs::is_directory(internalRoot / "top"));
    EXPECT_TRUE(fs::is_directory(internalRoot / "lens" / "besideFile"));
    EXPECT_TRUE(fs::is_directory(internalRoot / "lens" / "deep" / "inFolder"));
    EXPECT_TRUE(failures.empty());

    fs::remove_all(internalRoot / "lens");
    EXPECT_FALSE(internal.makeDirectory(rowIndex(rows, "lens/deep"), "lost"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "lost");
}

TEST_F(OperationsTest, RenameAddsTheExtensionToFilesOnly)
{
    const std::vector<Row> rows = expandAndList(internal);
    EXPECT_TRUE(internal.rename(rowIndex(rows, "a.dpt"), "renamed"));
    EXPECT_TRUE(internal.rename(rowIndex(rows, "lens"), "optics"));
    EXPECT_EQ(contentsOf(internalRoot), (Names { ".hidden.dpt", "optics", "optics/b.dpt", "optics/deep",
                                                 "optics/deep/c.dpt", "renamed.dpt" }));
    EXPECT_FALSE(internal.rename(0, "heading"));
    EXPECT_TRUE(failures.empty());
}

// A rename must not destroy another file of the same name.
TEST_F(OperationsTest, RenameOntoAnExistingNameIsRefused)
{
    writeFile(internalRoot / "taken.dpt", "keep me");
    const std::vector<Row> rows = expandAndList(internal);
    EXPECT_FALSE(internal.rename(rowIndex(rows, "a.dpt"), "taken"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "a.dpt");
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(readFile(internalRoot / "taken.dpt"), "keep me");
    EXPECT_EQ(readFile(internalRoot / "a.dpt"), "a");
    EXPECT_TRUE(internal.rename(rowIndex(rows, "a.dpt"), "a")); // its own name
}

TEST_F(OperationsTest, EmptyRootRemovesHiddenEntriesTooAndKeepsTheRoot)
{
    internal.emptyRoot();
    EXPECT_TRUE(fs::is_directory(internalRoot));
    EXPECT_TRUE(fs::is_empty(internalRoot));
    fs::remove(internalRoot);
    internal.emptyRoot(); // nothing to do
}

// A FIFO on the stick would block the program for ever if it were read like a file.
TEST_F(OperationsTest, SpecialFilesAreNotCopied)
{
    ASSERT_EQ(mkfifo((externalRoot / "pipe.dpt").c_str(), 0644), 0);
    writeFile(externalRoot / "plain.dpt", "plain");
    expandAndList(external);
    select(external, { "pipe.dpt", "plain.dpt" });
    EXPECT_FALSE(external.execute(FileBrowserBase::Copy, internalRoot));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "pipe.dpt");
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::not_supported));
    EXPECT_EQ(readFile(internalRoot / "plain.dpt"), "plain");
    EXPECT_FALSE(fs::exists(internalRoot / "pipe.dpt"));
}

// A folder copy that fails on one entry (here a FIFO among files) brings none of them.
TEST_F(OperationsTest, AFolderCopyThatFailsBringsNothingOfIt)
{
    for (int i = 0; i < 20; ++i)
        writeFile(externalRoot / "set" / ("f" + std::to_string(i) + ".dpt"), "f");
    ASSERT_EQ(mkfifo((externalRoot / "set" / "pipe.dpt").c_str(), 0644), 0);
    const Names before = contentsOf(internalRoot);
    expandAndList(external);
    select(external, { "set" });
    EXPECT_FALSE(external.execute(FileBrowserBase::Copy, internalRoot));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::not_supported));
    EXPECT_EQ(contentsOf(internalRoot), before);
}

// A copy cut off half-way (here by the file-size limit, as a full stick or a pulled one would)
// leaves the old file under its name and never a half one.
class InterruptedCopyTest : public OperationsTest {
protected:
    // The limit holds for every file of the process, its log included, which stays writable.
    const rlim_t sizeLimit = rlim_t(sandbox::logSize()) + 256 * 1024;
    const std::string big = std::string(sizeLimit + 64 * 1024, 'n');
    const fs::path destination = externalRoot / "a.dpt";

    void SetUp() override
    {
        OperationsTest::SetUp();
        // Beyond a diopter file's largest: a browser of no file type takes it.
        internal.setExtension("");
        writeFile(internalRoot / "a.dpt", big);
        writeFile(destination, "old");
        setAge(destination, -100s);
    }
};

TEST_F(InterruptedCopyTest, KilledMidwayLeavesTheOldFile)
{
    testsupport::ProgramCommand probe = testsupport::programCommand(
        COPY_PROBE_BINARY, { internalRoot.string(), "a.dpt", externalRoot.string(), std::to_string(sizeLimit) });
    const int status = sandbox::run(probe.file, probe.argv);

    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(readFile(destination), "old");
    // What was written lies under a hidden name that no listing shows.
    EXPECT_EQ(contentsOf(externalRoot), (Names { ".a.dpt.part", "a.dpt" }));
    const std::uintmax_t written = fs::file_size(externalRoot / ".a.dpt.part");
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    expandAndList(external);
    EXPECT_EQ(external.entries(), Names { "a.dpt" });
}

TEST_F(InterruptedCopyTest, FailedMidwayLeavesTheOldFileAndNoTrace)
{
    expandAndList(internal);
    select(internal, { "a.dpt" });
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limit { sizeLimit, saved.rlim_max };
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool copied = internal.execute(FileBrowserBase::Copy, externalRoot);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(copied);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "a.dpt");
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(contentsOf(externalRoot), Names { "a.dpt" });

    // Once the copy can go through, the new content arrives complete.
    EXPECT_TRUE(internal.execute(FileBrowserBase::Copy, externalRoot));
    EXPECT_EQ(readFile(destination), big);
}

} // namespace

// The unit's storage a small tmpfs of the test's own (a user and mount namespace made for the
// test process; where the system allows none the tests are skipped, saying so): a folder copy
// from the stick keeps the storage's reserve, and one that fails leaves nothing of itself.
class FullStorageTest : public BrowserTest {
protected:
    static constexpr std::uintmax_t storage = 10 * 1024 * 1024;
    static constexpr std::uintmax_t reserve = 8 * 1024 * 1024;
    // A little less than a diopter file's largest.
    const std::string piece = std::string(60 * 1024, 'p');
    const fs::path data = sandbox::device("/home/root");
    bool mounted { false };

    void SetUp() override
    {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            GTEST_SKIP() << "cannot make a user and mount namespace (" << std::strerror(errno) << ")";
        writeProc("/proc/self/setgroups", "deny");
        writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        // Private all the way down: nothing mounted here reaches the machine's own tree.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        BrowserTest::SetUp();
        ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, ("size=" + std::to_string(storage)).c_str()), 0)
            << std::strerror(errno);
        mounted = true;
        fs::create_directories(internalRoot);
    }

    void TearDown() override
    {
        if (mounted)
            ::umount2(data.c_str(), MNT_DETACH);
        BrowserTest::TearDown();
    }

    static void writeProc(const char* path, const std::string& text)
    {
        std::FILE* file = std::fopen(path, "w");
        ASSERT_TRUE(file) << path;
        std::fputs(text.c_str(), file);
        ASSERT_EQ(std::fclose(file), 0) << path;
    }

    static std::uintmax_t freeBytes(const fs::path& path)
    {
        struct statvfs space {};
        EXPECT_EQ(::statvfs(path.c_str(), &space), 0);
        return std::uintmax_t(space.f_bavail) * space.f_frsize;
    }

    void fillStickFolder(int files, std::chrono::seconds age, char content = 'p')
    {
        for (int i = 0; i < files; ++i) {
            writeFile(externalRoot / "set" / ("f" + std::to_string(i) + ".dpt"), std::string(piece.size(), content));
            setAge(externalRoot / "set" / ("f" + std::to_string(i) + ".dpt"), age);
        }
    }

    bool copySet()
    {
        expandAndList(external);
        select(external, { "set" });
        return external.execute(FileBrowserBase::Copy, internalRoot);
    }
};

TEST_F(FullStorageTest, AFolderCopyThatWouldTakeTheReserveFailsAndLeavesNothing)
{
    // 3 MiB, of which the storage takes 2 above its reserve.
    fillStickFolder(50, -100s);
    EXPECT_FALSE(copySet());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::no_space_on_device)) << failures[0].what;
    EXPECT_EQ(contentsOf(internalRoot), Names {});
    EXPECT_GE(freeBytes(internalRoot), reserve);
}

TEST_F(FullStorageTest, AFolderCopyOverAnOlderOneThatFailsReplacesNothing)
{
    // 1.5 MiB arrive; the newer 1.5 MiB would have to lie beside them before they replace them.
    fillStickFolder(25, -100s);
    ASSERT_TRUE(copySet()) << (failures.empty() ? "" : failures[0].what);
    fillStickFolder(25, 100s, 'q');
    failures.clear();
    EXPECT_FALSE(copySet());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, std::make_error_code(std::errc::no_space_on_device)) << failures[0].what;
    Names expected;
    for (int i = 0; i < 25; ++i)
        expected.push_back("set/f" + std::to_string(i) + ".dpt");
    expected.push_back("set");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentsOf(internalRoot), expected);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(readFile(internalRoot / "set" / ("f" + std::to_string(i) + ".dpt")), piece) << i;
    EXPECT_GE(freeBytes(internalRoot), reserve);
}

// The resident memory the process has held at most since the last reset of its peak, in KiB.
long peakKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A chain of depth folders named "d" below folder/name, each with a file beside the next
// one, made through descriptors: its paths are longer than a path may be.
void makeChain(const fs::path& folder, const std::string& name, int depth)
{
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    for (int level = 0; level < depth; ++level) {
        const char* step = level == 0 ? name.c_str() : "d";
        ASSERT_EQ(::mkdirat(at, step, 0777), 0) << level;
        const int below = ::openat(at, step, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        ASSERT_GE(below, 0) << level;
        at = below;
        const int file = ::openat(at, "f.dpt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << level;
        ASSERT_EQ(::write(file, "f", 1), 1);
        ::close(file);
    }
    ::close(at);
}

// Deep folders deleted on the stick (through its opened root) and on the unit: whatever the
// depth, all of it goes within a few MiB of memory.
TEST_F(OperationsTest, DeepFoldersAreDeletedInBoundedMemory)
{
    external.keepRootWithin(sandbox::device("/media/usb").string());
    const struct {
        const char* where;
        FileBrowserTree& browser;
        fs::path root;
        int depth;
    } cases[] = { { "stick", external, externalRoot, 1000 }, { "stick", external, externalRoot, 5000 },
                  { "unit", internal, internalRoot, 1000 }, { "unit", internal, internalRoot, 5000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + ", " + std::to_string(c.depth) + " levels");
        ASSERT_NO_FATAL_FAILURE(makeChain(c.root, "chain", c.depth));
        expandAndList(c.browser);
        select(c.browser, { "chain" });
        failures.clear();
        resetPeak();
        const long before = peakKib();
        ASSERT_GT(before, 0);
        EXPECT_TRUE(c.browser.remove());
        const long grown = peakKib() - before;
        EXPECT_TRUE(failures.empty()) << failures.front().what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.root / "chain")));
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer keeps freed memory aside for a while: only a plain build
        // shows what the removal holds.
        EXPECT_LT(grown, 16 * 1024) << "KiB more at the peak";
#else
        (void)grown;
#endif
    }
}

// The stick's folder swapped for a link to one of the unit's folders, again and again by a
// process of its own while the browser works: neither an erase on the stick nor a copy to it
// ever reaches the unit's folder; what the stick's folder was when it was opened is what the
// operation acts in, or it fails and says so.
class SwappedStickTest : public OperationsTest {
protected:
    static constexpr int files = 200;
    const fs::path link = externalRoot.string() + ".swap";
    const fs::path unitFolder = sandbox::device("/home/root/RINGS");
    pid_t swapper { -1 };

    void SetUp() override
    {
        OperationsTest::SetUp();
        external.keepRootWithin(sandbox::device("/media/usb").string());
        fs::create_directories(unitFolder);
    }

    void TearDown() override
    {
        stopSwapping();
        OperationsTest::TearDown();
    }

    // Exchanges the folder and a link to target for as long as the test runs (RENAME_EXCHANGE).
    void startSwapping(const fs::path& target)
    {
        fs::create_directory_symlink(target, link);
        const std::string program = "import ctypes, sys\n"
                                    "libc = ctypes.CDLL(None)\n"
                                    "a, b = sys.argv[1].encode(), sys.argv[2].encode()\n"
                                    "while True:\n"
                                    "    libc.renameat2(-100, a, -100, b, 2)\n";
        ASSERT_NO_FATAL_FAILURE(spawnSwapper(program, externalRoot, link));
        // Swapping has begun once the folder's name has stood for the link.
        // (Seen once: the next look may find it swapped back.)
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        bool swapped = false;
        while (!(swapped = fs::is_symlink(externalRoot)) && std::chrono::steady_clock::now() < giveUp) { }
        ASSERT_TRUE(swapped) << "the swapper never swapped";
    }

    // The swapper: a Python program given two paths.
    void spawnSwapper(const std::string& program, const fs::path& a, const fs::path& b)
    {
        const std::string first = a.string();
        const std::string second = b.string();
        std::vector<char*> argv { const_cast<char*>("python3"), const_cast<char*>("-c"),
                                  const_cast<char*>(program.c_str()), const_cast<char*>(first.c_str()),
                                  const_cast<char*>(second.c_str()), nullptr };
        ASSERT_EQ(::posix_spawnp(&swapper, "python3", nullptr, nullptr, argv.data(), environ), 0);
    }

    void stopSwapping()
    {
        if (swapper < 0)
            return;
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        swapper = -1;
        if (fs::is_symlink(externalRoot))
            ::renameat2(AT_FDCWD, externalRoot.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        fs::remove(link);
    }
};

TEST_F(SwappedStickTest, AnEraseOnTheStickNeverRemovesTheUnitsFiles)
{
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back("e" + std::to_string(i) + ".dpt");
        writeFile(externalRoot / names.back(), "stick");
        writeFile(unitFolder / names.back(), "unit");
    }
    expandAndList(external);
    select(external, names);
    startSwapping(unitFolder);
    const bool removed = external.remove();
    stopSwapping();
    for (const std::string& name : names)
        EXPECT_EQ(readFile(unitFolder / name), "unit") << name;
    // A success removed everything; what stays was told as a failure.
    const bool anyLeft = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return fs::exists(externalRoot / name);
    });
    EXPECT_EQ(removed, !anyLeft);
    EXPECT_EQ(failures.empty(), !anyLeft);
}

TEST_F(SwappedStickTest, ACopyToTheStickNeverWritesIntoTheUnitsFolder)
{
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back("c" + std::to_string(i) + ".dpt");
        writeFile(internalRoot / names.back(), "copied");
    }
    expandAndList(internal);
    select(internal, names);
    startSwapping(unitFolder);
    internal.execute(FileBrowserBase::Copy, externalRoot, &external);
    stopSwapping();
    EXPECT_EQ(contentsOf(unitFolder), Names {});
}

// A process of its own that can write the stick exchanges a link on it between a target on
// the stick and one of the unit's (RENAME_EXCHANGE with a hidden second link) while the unit
// copies it, copy after copy: no copy ever holds a byte of the unit's, whether the link
// stands for a file or a folder.
TEST_F(SwappedStickTest, ALinkExchangedDuringCopiesNeverBringsInTheUnitsFiles)
{
    writeFile(externalRoot / "in.dpt", "inside");
    writeFile(externalRoot / "infolder" / "a.dpt", "inside");
    writeFile(unitFolder / "secret.dpt", "outside");
    writeFile(unitFolder / "secretfolder" / "a.dpt", "outside");
    // The browser's copies, of the link or of a file in the folder it stands for, and the
    // import a file chosen on the stick goes through.
    const struct {
        const char* link;
        fs::path inside;
        fs::path outside;
        bool import;
        const char* below;
    } cases[] = { { "lnk.dpt", externalRoot / "in.dpt", unitFolder / "secret.dpt", false, nullptr },
                  { "lnkdir", externalRoot / "infolder", unitFolder / "secretfolder", false, nullptr },
                  { "lnkdir", externalRoot / "infolder", unitFolder / "secretfolder", false, "a.dpt" },
                  { "lnk.dpt", externalRoot / "in.dpt", unitFolder / "secret.dpt", true, nullptr },
                  { "lnkdir", externalRoot / "infolder", unitFolder / "secretfolder", true, "a.dpt" } };
    const folderat::Places onTheStick = external.readPlaces();
    for (const auto& c : cases) {
        const std::string chosen = c.below ? std::string(c.link) + "/" + c.below : std::string(c.link);
        SCOPED_TRACE(chosen + (c.import ? ", imported" : ""));
        const fs::path link = externalRoot / c.link;
        const fs::path spare = externalRoot / (std::string(".spare-") + c.link);
        fs::create_symlink(c.inside, link);
        fs::create_symlink(c.outside, spare);
        expandAndList(external, c.below ? std::vector<std::string> { c.link } : std::vector<std::string> {});
        // Bounded in time: it ends itself should the test not stop it.
        const std::string program = "import ctypes, sys, time\n"
                                    "libc = ctypes.CDLL(None)\n"
                                    "a, b = sys.argv[1].encode(), sys.argv[2].encode()\n"
                                    "end = time.monotonic() + 120\n"
                                    "while time.monotonic() < end:\n"
                                    "    for _ in range(1000):\n"
                                    "        libc.renameat2(-100, a, -100, b, 2)\n";
        ASSERT_NO_FATAL_FAILURE(spawnSwapper(program, link, spare));
        int copied = 0;
        for (int copy = 0; copy < 200; ++copy) {
            const fs::path target = internalRoot / "got" / std::to_string(copy);
            if (c.import) {
                fs::create_directories(target);
                try {
                    filecopy::copyFileReplacing(externalRoot / chosen, target / "copy.dpt", 1 << 20, onTheStick);
                } catch (const fs::filesystem_error&) {
                }
            } else {
                if (external.selection().empty()) {
                    ASSERT_NO_FATAL_FAILURE(select(external, { chosen }));
                }
                external.execute(FileBrowserBase::Copy, target);
            }
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
                if (!entry.is_regular_file())
                    continue;
                EXPECT_EQ(readFile(entry.path()), "inside") << entry.path();
                ++copied;
            }
        }
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        swapper = -1;
        // The copies that were refused were told; some went through.
        EXPECT_GT(copied, 0);
        fs::remove(link);
        fs::remove(spare);
        fs::remove_all(internalRoot / "got");
        external.clearSelection();
    }
}

// A process of its own that swaps a folder copy's staging folder on the stick for a link to
// one of the unit's folders as soon as it appears, copy after copy: no file of the copy is
// ever written there, and a copy that is told as done stands whole on the stick.
TEST_F(SwappedStickTest, ACopyWhoseStagingFolderIsSwappedNeverWritesIntoTheUnitsFolder)
{
    for (int i = 0; i < 40; ++i)
        writeFile(internalRoot / "set" / ("f" + std::to_string(i) + ".dpt"), "copied");
    writeFile(unitFolder / "f0.dpt", "unit");
    // Bounded in time: it ends itself should the test not stop it.
    const std::string program = "import os, sys, time\n"
                                "stick, unit = sys.argv[1], sys.argv[2]\n"
                                "end = time.monotonic() + 60\n"
                                "while time.monotonic() < end:\n"
                                "    for name in os.listdir(stick):\n"
                                "        path = os.path.join(stick, name)\n"
                                "        if name.startswith('.set.part-') and name[-1] != '~' and not os.path.islink(path):\n"
                                "            try:\n"
                                "                os.rename(path, path + '~')\n"
                                "                os.symlink(unit, path)\n"
                                "            except OSError:\n"
                                "                pass\n";
    ASSERT_NO_FATAL_FAILURE(spawnSwapper(program, externalRoot, unitFolder));
    expandAndList(internal);
    for (int copy = 0; copy < 5; ++copy) {
        SCOPED_TRACE(copy);
        // A copy that failed keeps its folder selected.
        if (internal.selection().empty())
            select(internal, { "set" });
        failures.clear();
        const bool copied = internal.execute(FileBrowserBase::Copy, externalRoot, &external);
        EXPECT_EQ(contentsOf(unitFolder), Names { "f0.dpt" });
        EXPECT_EQ(readFile(unitFolder / "f0.dpt"), "unit");
        EXPECT_EQ(copied, failures.empty());
        if (copied) {
            EXPECT_FALSE(fs::is_symlink(externalRoot / "set"));
            EXPECT_EQ(contentsOf(externalRoot / "set").size(), 40u);
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(externalRoot))
            fs::remove_all(entry.path());
    }
}
