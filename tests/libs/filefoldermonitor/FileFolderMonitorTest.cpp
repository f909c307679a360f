#include "FileFolderMonitor.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t browserMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

struct Change {
    uint32_t what; // the mask without IN_ISDIR
    std::string name;
    bool folder;

    bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Change& change)
{
    return out << "{" << std::hex << change.what << std::dec << " " << change.name << (change.folder ? " dir" : "") << "}";
}

using Command = std::vector<std::string>;

// The changes are made by other processes, as the web service or a save would make them.
void elsewhere(std::initializer_list<Command> commands)
{
    for (const Command& command : commands) {
        const int status = sandbox::run(command.front(), command);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command.front() << " failed: " << status;
    }
}

Command makeFile(const fs::path& path)
{
    return { "/bin/touch", path.string() };
}

Command makeFolder(const fs::path& path)
{
    return { "/bin/mkdir", "-p", path.string() };
}

Command move(const fs::path& from, const fs::path& to)
{
    return { "/bin/mv", from.string(), to.string() };
}

Command removeAll(const fs::path& path)
{
    return { "/bin/rm", "-r", path.string() };
}

class FolderMonitorTest : public ::testing::Test {
protected:
    const fs::path root = sandbox::device("/home/root/DIOPTERS");
    EventPoll poll;
    std::vector<Change> changes;
    FileFolderMonitor monitor { poll, [this](const inotify_event& event) {
                                   changes.push_back(Change { event.mask & ~uint32_t(IN_ISDIR),
                                                              event.len ? event.name : "",
                                                              (event.mask & IN_ISDIR) != 0 });
                               } };

    void SetUp() override
    {
        sandbox::clear();
        fs::create_directories(root / "existing" / "inner");
    }

    void TearDown() override { sandbox::clear(); }

    // Runs the loop until nothing is pending; the kernel has queued every record of a change
    // by the time the changing process has ended.
    std::vector<Change> collect()
    {
        for (int turn = 0; turn < 100 && poll.wait(0) != EventPoll::Timeout; ++turn) {
        }
        return std::exchange(changes, {});
    }

    bool watches(const fs::path& folder) const
    {
        for (const auto& [wd, path] : monitor.watches()) {
            if (fs::path(path) == folder)
                return true;
        }
        return false;
    }
};

TEST_F(FolderMonitorTest, FilesCreatedRemovedAndRenamedElsewhere)
{
    monitor.init(root.c_str(), browserMask, true);

    elsewhere({ makeFile(root / "a.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "a.dpt", false } }));

    elsewhere({ move(root / "a.dpt", root / "b.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_MOVED_FROM, "a.dpt", false }, { IN_MOVED_TO, "b.dpt", false } }));

    elsewhere({ removeAll(root / "b.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_DELETE, "b.dpt", false } }));

    // Sub-folders that were there at the start are watched too.
    elsewhere({ makeFile(root / "existing" / "inner" / "c.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "c.dpt", false } }));
}

TEST_F(FolderMonitorTest, SubFolderMadeAfterTheStartIsWatched)
{
    // The folder's text as the file browser joins it, double slash and all.
    const std::string text = sandbox::device("/home/root/").string() + "/DIOPTERS/";
    monitor.init(text.c_str(), browserMask, true);

    elsewhere({ makeFolder(root / "sub") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "sub", true } }));
    EXPECT_TRUE(watches(root / "sub"));

    elsewhere({
        makeFile(root / "sub" / "new.dpt"),
        move(root / "sub" / "new.dpt", root / "sub" / "renamed.dpt"),
        removeAll(root / "sub" / "renamed.dpt"),
    });
    EXPECT_EQ(collect(), (std::vector<Change> {
                             { IN_CREATE, "new.dpt", false },
                             { IN_MOVED_FROM, "new.dpt", false },
                             { IN_MOVED_TO, "renamed.dpt", false },
                             { IN_DELETE, "renamed.dpt", false },
                         }));
}

// Another program fills a new folder while the owner is told of the folder: the owner's
// look at it happens with the folder already watched, so what comes later is reported too.
TEST_F(FolderMonitorTest, ANewFolderIsWatchedBeforeItsOwnerHearsOfIt)
{
    bool watchedWhenTold = false;
    FileFolderMonitor racing { poll, [&](const inotify_event& event) {
                                  changes.push_back(Change { event.mask & ~uint32_t(IN_ISDIR),
                                                             event.len ? event.name : "",
                                                             (event.mask & IN_ISDIR) != 0 });
                                  if ((event.mask & IN_ISDIR) && std::string(event.name) == "import") {
                                      for (const auto& [wd, path] : racing.watches())
                                          watchedWhenTold = watchedWhenTold || fs::path(path) == root / "import";
                                      elsewhere({ makeFile(root / "import" / "e.dpt") });
                                  }
                              } };
    racing.init(root.c_str(), browserMask, true);

    elsewhere({ makeFolder(root / "import") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "import", true }, { IN_CREATE, "e.dpt", false } }));
    EXPECT_TRUE(watchedWhenTold);
}

// A folder made with its parents at once, or moved in with its contents, brings sub-folders
// that no record announces one by one.
TEST_F(FolderMonitorTest, FoldersArrivingWithSubFoldersAreWatchedThroughout)
{
    const fs::path upload = sandbox::device("/home/root/upload");
    fs::create_directories(upload / "set" / "deep");
    monitor.init(root.c_str(), browserMask, true);

    elsewhere({ makeFolder(root / "made" / "at" / "once"), move(upload / "set", root / "set") });
    collect();
    EXPECT_TRUE(watches(root / "made" / "at" / "once"));
    EXPECT_TRUE(watches(root / "set" / "deep"));

    elsewhere({ makeFile(root / "made" / "at" / "once" / "x.dpt"), makeFile(root / "set" / "deep" / "y.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "x.dpt", false }, { IN_CREATE, "y.dpt", false } }));
}

// A tree far deeper than any copy walks, there at the start or moved in later: the watches
// stop at the depth a copy takes, however deep it goes, and the monitor says so once.
TEST_F(FolderMonitorTest, ATreeDeeperThanACopyWalksIsWatchedToItsBoundOnly)
{
    // 2,000 levels: the whole path is longer than a path may be.
    const auto chain = [](const fs::path& top) { ::close(sandbox::makeChain(top, 2000)); };
    chain(root / "deep");
    const sandbox::LogMark mark;
    monitor.init(root.c_str(), browserMask, true);
    // The root, "existing" and "inner", and 64 levels of the chain.
    EXPECT_EQ(monitor.watches().size(), 3u + 64u);
    EXPECT_EQ(mark.count("deeper than 64 levels"), 1);

    const fs::path upload = sandbox::device("/home/root/upload");
    chain(upload / "moved");
    elsewhere({ move(upload / "moved", root / "existing" / "moved") });
    collect();
    EXPECT_EQ(monitor.watches().size(), 3u + 64u + 63u);
    EXPECT_EQ(mark.count("deeper than 64 levels"), 2);
}

TEST_F(FolderMonitorTest, WatchesFollowFoldersMovedAndDeleted)
{
    monitor.init(root.c_str(), browserMask, true);

    elsewhere({ move(root / "existing", root / "moved") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_MOVED_FROM, "existing", true }, { IN_MOVED_TO, "moved", true } }));
    EXPECT_FALSE(watches(root / "existing"));
    EXPECT_FALSE(watches(root / "existing" / "inner"));
    EXPECT_TRUE(watches(root / "moved" / "inner"));

    // A folder made inside the moved one is found under its new path.
    elsewhere({ makeFolder(root / "moved" / "inner" / "later") });
    collect();
    EXPECT_TRUE(watches(root / "moved" / "inner" / "later"));

    // A folder moved out of the tree is no longer watched.
    const fs::path away = sandbox::device("/home/root/away");
    elsewhere({ move(root / "moved" / "inner", away) });
    collect();
    elsewhere({ makeFile(away / "later" / "outside.dpt") });
    EXPECT_TRUE(collect().empty());
    EXPECT_FALSE(watches(root / "moved" / "inner" / "later"));

    elsewhere({ removeAll(root / "moved") });
    collect();
    EXPECT_EQ(monitor.watches().size(), 1u); // the root alone

    // The containing folder still reports.
    elsewhere({ makeFile(root / "after.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "after.dpt", false } }));
}

TEST_F(FolderMonitorTest, DeletedRootIsWatchedAgainWithoutReportingItsDeletion)
{
    monitor.init(root.c_str(), browserMask, false);
    fs::remove_all(root / "existing");
    collect();

    const sandbox::LogMark log;
    elsewhere({ removeAll(root) });
    EXPECT_TRUE(collect().empty());
    EXPECT_TRUE(log.contains("Watch folder " + root.string() + " has been deleted, rewatching...")) << log.text();
    EXPECT_TRUE(log.contains("Could not add watch for folder " + root.string())) << log.text();
    EXPECT_TRUE(monitor.watches().empty());
}

TEST_F(FolderMonitorTest, WithoutRecursionOnlyTheRootIsWatched)
{
    monitor.init(root.c_str(), browserMask, false);
    elsewhere({
        makeFile(root / "existing" / "ignored.dpt"),
        makeFolder(root / "sub"),
        makeFile(root / "sub" / "ignored.dpt"),
    });
    elsewhere({ makeFile(root / "sub" / "ignored too.dpt") });
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "sub", true } }));
}

TEST_F(FolderMonitorTest, MissingFolderIsReportedAndLeftUnwatched)
{
    const sandbox::LogMark log;
    const fs::path missing = root / "not-there";
    monitor.init(missing.c_str(), browserMask, true);
    EXPECT_TRUE(monitor.watches().empty());
    EXPECT_TRUE(log.contains("Could not add watch for folder " + missing.string())) << log.text();
}

TEST_F(FolderMonitorTest, ClosedMonitorLeavesTheLoop)
{
    monitor.init(root.c_str(), browserMask, true);
    monitor.close();
    monitor.close();
    sandbox::writeFile(root / "a.dpt");
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);
    EXPECT_TRUE(changes.empty());

    // Opened again, it works as before.
    monitor.init(root.c_str(), browserMask, true);
    sandbox::writeFile(root / "b.dpt");
    EXPECT_EQ(collect(), (std::vector<Change> { { IN_CREATE, "b.dpt", false } }));
}

// Destruction unregisters: the loop never calls a monitor that is gone.
TEST_F(FolderMonitorTest, DestroyedMonitorLeavesTheLoop)
{
    {
        FileFolderMonitor shortLived(poll, [](const inotify_event&) { ADD_FAILURE() << "called after destruction"; });
        shortLived.init(root.c_str(), browserMask, true);
    }
    sandbox::writeFile(root / "a.dpt");
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);
}

} // namespace
