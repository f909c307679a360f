// folderat::openChecked against what a local process that writes the stick can plant: links
// of /proc that lead into another mount namespace or to an open file, a file system mounted
// below the folder, and a folder swapped for a link out while the open runs.

#include "FolderAt.h"
#include "NameSwapper.h"
#include "Sandbox.h"

#include <functional>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string contentOf(int fd)
{
    std::string bytes;
    char buffer[256];
    ssize_t got;
    while ((got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()))) > 0)
        bytes.append(buffer, size_t(got));
    return bytes;
}

// What an open came to: the bytes read, or the error it was refused with.
struct OpenOutcome {
    std::string read;
    std::error_code refused;
};

OpenOutcome attempt(const std::function<folderat::Opened()>& open)
{
    try {
        const folderat::Opened opened = open();
        return { contentOf(opened.file.fd()), {} };
    } catch (const fs::filesystem_error& failure) {
        return { {}, failure.code() };
    }
}

// A forked child that ends with the test process, whatever ends it.
pid_t forkEndingWithTest()
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(3);
    }
    return pid;
}

// A mount namespace of its own, its mounts kept from the test's; false where the test may not.
bool ownMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class OpenCheckedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox::clear();
        folder = sandbox::root() / "stick";
        outside = sandbox::root() / "unit";
        fs::create_directories(folder / "inner");
        fs::create_directories(outside);
        sandbox::writeFile(folder / "inner" / "a", "inside");
        sandbox::writeFile(outside / "a", "outside");
    }

    void TearDown() override
    {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The three ways into openChecked: by path, and by name in the opened folder holding it
    // with either check.
    std::vector<std::pair<const char*, std::function<folderat::Opened()>>> opens(const fs::path& path)
    {
        return { { "by path", [this, path] { return folderat::openChecked(path, { folder }); } },
                 { "by name, links checked",
                   [this, path] {
                       const folderat::Descriptor at(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
                       return folderat::openChecked(at.fd(), path.filename(), { folder }, path);
                   } },
                 { "by name, all checked", [this, path] {
                      const folderat::Descriptor at(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
                      return folderat::openChecked(at.fd(), path.filename(), { folder }, path, folderat::Check::Always);
                  } } };
    }

    fs::path folder;
    fs::path outside;
    std::vector<pid_t> children;
};

// A process in a mount namespace of its own with a file system over the stick's very path,
// holding a root-only file there: every link of /proc that leads to it is refused, however the
// file's path reads from here, and a plain link on the stick still opens.
TEST_F(OpenCheckedTest, ALinkIntoAnotherNamespaceOrAnOpenFileIsRefused)
{
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t other = forkEndingWithTest();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        char status = 'n';
        if (ownMountNamespace() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0700") == 0) {
            const int secret = ::open((folder / "secret").c_str(), O_CREAT | O_WRONLY, 0600);
            if (secret >= 0 && ::write(secret, "secret", 6) == 6 && ::dup2(secret, 100) == 100
                && ::chdir(folder.c_str()) == 0)
                status = 'y';
        }
        if (::write(ready[1], &status, 1) != 1)
            ::_exit(1);
        char end;
        while (::read(hold[0], &end, 1) > 0) { }
        ::_exit(0);
    }
    children.push_back(other);
    ::close(ready[1]);
    ::close(hold[0]);
    char status = 'n';
    const bool told = ::read(ready[0], &status, 1) == 1;
    ::close(ready[0]);
    if (!told || status != 'y') {
        ::close(hold[1]);
        GTEST_SKIP() << "no mount namespace of its own here";
    }
    const std::string proc = "/proc/" + std::to_string(other);
    const folderat::Descriptor unitFile(::open((outside / "a").c_str(), O_RDONLY));
    const struct {
        const char* name;
        std::string target;
        std::string opened; // below the link; empty: the link itself
    } links[] = {
        { "root", proc + "/root" + folder.string() + "/secret", "" },
        { "cwd", proc + "/cwd/secret", "" },
        { "its fd", proc + "/fd/100", "" },
        { "own fd", "/proc/self/fd/" + std::to_string(unitFile.fd()), "" },
        { "root folder", proc + "/root" + folder.string(), "secret" },
        { "cwd folder", proc + "/cwd", "secret" },
    };
    for (const auto& link : links) {
        const fs::path made = folder / link.name;
        fs::create_symlink(link.target, made);
        const fs::path path = link.opened.empty() ? made : made / link.opened;
        for (const auto& [how, open] : opens(path)) {
            if (!link.opened.empty() && std::string(how) != "by path")
                continue; // a folder on the way is reached by path only
            SCOPED_TRACE(std::string(link.name) + ", " + how);
            const OpenOutcome outcome = attempt(open);
            EXPECT_EQ(outcome.read, "");
            EXPECT_EQ(outcome.refused, std::errc::operation_not_permitted);
        }
    }
    fs::create_symlink("inner/a", folder / "plain");
    for (const auto& [how, open] : opens(folder / "plain")) {
        SCOPED_TRACE(how);
        EXPECT_EQ(attempt(open).read, "inside");
    }
    ::close(hold[1]);
}

// A file system mounted below the folder lies within its path but is none of its medium: what
// is opened on it, by a link or by path, is refused; the folder's own files open.
TEST_F(OpenCheckedTest, AFileOnAnotherDeviceBelowTheFolderIsRefused)
{
    const fs::path mounted = folder / "mnt";
    fs::create_directories(mounted);
    fs::create_symlink("mnt/x", folder / "tomnt");
    const pid_t child = forkEndingWithTest();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!ownMountNamespace() || ::mount("tmpfs", mounted.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        sandbox::writeFile(mounted / "x", "other");
        // A bit per case: refused as out of place.
        int code = 0;
        int bit = 1;
        for (const fs::path& path : { mounted / "x", folder / "tomnt" }) {
            for (const auto& [how, open] : opens(path)) {
                const OpenOutcome outcome = attempt(open);
                const bool checked = std::string(how) != "by name, links checked" || path == folder / "tomnt";
                if (checked && outcome.refused != std::errc::operation_not_permitted)
                    code |= bit;
                bit <<= 1;
            }
        }
        if (attempt(opens(folder / "inner" / "a").front().second).read != "inside")
            code |= bit;
        ::_exit(code);
    }
    children.push_back(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    children.clear();
    // A forked child of an emulated test may not run at all.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the forked child did not run here (" << status << ")";
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the cases that were not refused";
}

// A process of its own exchanges a folder of the stick with a link to one of the unit's,
// again and again, while the folder's file is opened: what opens is always the stick's.
TEST_F(OpenCheckedTest, AFolderSwappedDuringTheOpenNeverLetsTheUnitsFileIn)
{
    const fs::path swapped = folder / "inner";
    const fs::path spare = folder / ".spare";
    fs::create_symlink(outside, spare);
    const testsupport::NameSwapper swapper(swapped, spare);
    int opened = 0;
    int refused = 0;
    // Until both sides of the race were met a few times, bounded in count.
    for (int round = 0; round < 200'000 && (opened < 500 || refused < 500); ++round) {
        const OpenOutcome outcome = attempt(opens(swapped / "a").front().second);
        if (outcome.refused) {
            // Out of place, or not there at the moment of the swap.
            EXPECT_TRUE(outcome.refused == std::errc::operation_not_permitted
                        || outcome.refused == std::errc::no_such_file_or_directory)
                << outcome.refused.message();
            ++refused;
        } else {
            ASSERT_EQ(outcome.read, "inside") << "round " << round;
            ++opened;
        }
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
