// The mount monitor of the real program, in a mount namespace of the test's own (the program
// shares it): a tmpfs mounted on the root's /data and taken away again, and one below it.
// Where no namespace can be made (no privilege for it) the test is skipped and says so.

#include "HubWorld.h"

#include "gen/EventIds.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>

namespace phtest {
namespace {

using namespace gen;
namespace fs = std::filesystem;

class MountTest : public HubWorld {
protected:
    void SetUp() override
    {
        // Private all the way down: nothing mounted here reaches the machine's own tree.
        if (::unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "cannot make a mount namespace (" << std::strerror(errno) << "); the mount monitor is not tested";
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        ownNamespace = true;
        fs::create_directories(data);
    }
    void TearDown() override
    {
        if (!ownNamespace)
            return;
        ::umount2((data + "/below").c_str(), MNT_DETACH);
        ::umount2(data.c_str(), MNT_DETACH);
    }
    void mountTmpfs(const std::string& where)
    {
        ASSERT_EQ(::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k"), 0) << where << ": " << std::strerror(errno);
    }
    // The records of DataMounted posted so far.
    int changes() { return countPublished(VarDataMountedChanged); }

    const std::string data { root().path("/data") };
    bool ownNamespace { false };
    MemHwControl& hwControl { mem<MemHwControl>() };
};

TEST_F(MountTest, MountingAndUnmountingDataGiveOneEventAndOneLineEach)
{
    startProgram();
    testsupport::LogMark log(program->logFile());
    published();
    mountTmpfs(data);
    ASSERT_TRUE(eventually([&] { return hwControl.DataMounted == 1; }));
    fs::create_directories(data + "/below");
    mountTmpfs(data + "/below");
    ASSERT_EQ(::umount2((data + "/below").c_str(), 0), 0);
    ASSERT_EQ(::umount2(data.c_str(), 0), 0);
    ASSERT_TRUE(eventually([&] { return hwControl.DataMounted == 0; }));
    // A mount below /data alone is not the data partition.
    fs::create_directories(data + "/below");
    mountTmpfs(data + "/below");
    settle();
    EXPECT_EQ(hwControl.DataMounted, 0);
    EXPECT_EQ(log.count("Data partition is mounted"), 1) << log.text();
    EXPECT_EQ(log.count("Data partition is NOT mounted"), 1) << log.text();
    EXPECT_EQ(changes(), 2);
}

TEST_F(MountTest, APartitionMountedBeforeTheStartIsSeen)
{
    mountTmpfs(data);
    startProgram();
    EXPECT_TRUE(eventually([&] { return hwControl.DataMounted == 1; }));
    EXPECT_NE(program->log().find("Data partition is mounted"), std::string::npos) << program->log();
}

} // namespace
} // namespace phtest
