// The root and the world themselves: what every test stands on must hold before anything else.

#include "World.h"

#include "Host.h"
#include "Log.h"
#include "ServerConnection.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

TEST(TestRoot, TheProcessRootIsTheHostContractOfThisProcess)
{
    const TestRoot& root = TestRoot::process();
    EXPECT_TRUE(fs::is_directory(root.folder()));
    EXPECT_EQ(host::root(), root.folder());
    EXPECT_EQ(host::path("/dev/mem"), root.path("/dev/mem"));
    EXPECT_EQ(host::ipcName("/MemDynamic"), root.ipcName("/MemDynamic"));
    EXPECT_EQ(host::logTarget(), root.logFile());

    LogMark mark;
    LOG(Warn, "a line of the test process");
    EXPECT_EQ(mark.count("a line of the test process"), 1);
    EXPECT_TRUE(mark.advance().find("a line of the test process") != std::string::npos);
    EXPECT_EQ(mark.text(), "");
}

TEST(TestRoot, RootsOfOneProcessNeverShareAFolderOrAPrefix)
{
    TestRoot first("hu-world-test");
    TestRoot second("hu-world-test");
    EXPECT_NE(first.folder(), second.folder());
    EXPECT_NE(first.ipcPrefix(), second.ipcPrefix());
    EXPECT_NE(first.ipcPrefix(), TestRoot::process().ipcPrefix());
    // No prefix starts another one, or one root's removal would take the other's names.
    for (const TestRoot* a : { &first, &second, &TestRoot::process() }) {
        for (const TestRoot* b : { &first, &second, &TestRoot::process() }) {
            if (a != b) {
                EXPECT_NE(b->ipcPrefix().rfind(a->ipcPrefix(), 0), 0u) << a->ipcPrefix() << " " << b->ipcPrefix();
            }
        }
    }
}

// What a root leaves behind in a process: a file, a shared-memory object and a semaphore.
void populate(const TestRoot& root)
{
    writeFile(root.path("/home/root/file"), "data");
    const int fd = shm_open(root.ipcName("/MemProbe").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0)
        throw std::runtime_error("shm_open failed");
    ::close(fd);
    sem_t* semaphore = sem_open(root.ipcName("/probe-ready").c_str(), O_CREAT, 0600, 0);
    if (semaphore == SEM_FAILED)
        throw std::runtime_error("sem_open failed");
    sem_close(semaphore);
}

TEST(TestRoot, ARootTakesItsFolderAndItsNamesAlong)
{
    std::string folder;
    std::string prefix;
    {
        TestRoot root("hu-world-test");
        folder = root.folder();
        prefix = root.ipcPrefix();
        populate(root);
        EXPECT_EQ(root.ipcNames(), (std::vector<std::string> { "MemProbe", "sem.probe-ready" }));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists("/dev/shm/" + prefix + "MemProbe"));
    EXPECT_FALSE(fs::exists("/dev/shm/sem." + prefix + "probe-ready"));
}

TEST(TestRoot, ARootGoesAlsoWhenItsProcessAbortsOrTerminates)
{
    // An assertion of the code under test aborts; an exception nobody catches terminates.
    enum class End { Abort, Terminate };
    for (const End end : { End::Abort, End::Terminate }) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            TestRoot root("hu-world-test");
            populate(root);
            const std::string line = root.folder() + "\n" + root.ipcPrefix() + "\n";
            if (::write(report[1], line.data(), line.size()) != ssize_t(line.size()))
                _exit(3);
            ::close(report[1]);
            if (end == End::Abort)
                std::abort();
            std::terminate();
        }
        ::close(report[1]);
        std::string text;
        char chunk[256];
        for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, size_t(n));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        const size_t split = text.find('\n');
        ASSERT_NE(split, std::string::npos) << text;
        const std::string folder = text.substr(0, split);
        const std::string prefix = text.substr(split + 1, text.size() - split - 2);
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_FALSE(fs::exists("/dev/shm/" + prefix + "MemProbe"));
        EXPECT_FALSE(fs::exists("/dev/shm/sem." + prefix + "probe-ready"));
    }
}

TEST(TestRoot, AForkedChildLeavesItsParentsRootAlone)
{
    TestRoot root("hu-world-test");
    populate(root);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(0); // static destructors run, the process root's among them
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::exists(root.path("/home/root/file")));
    EXPECT_TRUE(fs::exists(TestRoot::process().folder()));
    EXPECT_EQ(root.ipcNames(), (std::vector<std::string> { "MemProbe", "sem.probe-ready" }));
}

using WorldItself = WorldTest;

TEST_F(WorldItself, TheBlocksAreTheSettingsManagersZeroedOnesSeenThroughASecondMapping)
{
    for (const gen::BlockInfo& info : gen::blocksInMemoryOrder) {
        const SharedBlock& shared = block(info.memoryIndex);
        EXPECT_EQ(blocks().data(info.memoryIndex), shared.data()) << info.name;
        EXPECT_EQ(shared.size(), info.dataSize) << info.name;
        const std::vector<uint8_t> bytes = shared.snapshot();
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), ptrdiff_t(bytes.size())) << info.name;
        // A program that opens the block by its name finds it.
        SharedMemory other(info.name, info.dataSize);
        other.open();
        EXPECT_NE(other.address(), nullptr) << info.name;
    }
    EXPECT_EQ(root().ipcNames().size(), size_t(gen::blockCount)) << "the blocks (the broker's turn is a file)";

    mem<gen::MemDynamic>().FocusTargetValue = 0.25f;
    EXPECT_FLOAT_EQ(blocks().get<gen::MemDynamic>().FocusTargetValue, 0.25f);
    EXPECT_FLOAT_EQ(block<gen::MemDynamic>().read<float>(offsetof(gen::MemDynamic, FocusTargetValue)), 0.25f);
    clearBlocks();
    EXPECT_FLOAT_EQ(block<gen::MemDynamic>().read<float>(offsetof(gen::MemDynamic, FocusTargetValue)), 0.0f);
}

TEST_F(WorldItself, DefaultsAreTheSettingsManagersImages)
{
    writeDefaults();
    const SharedBlock& camera = block<gen::MemCamera>();
    EXPECT_EQ(camera.read<int32_t>(offsetof(gen::MemCamera, CamTStopPrecision)), 10);
    EXPECT_EQ(camera.text(offsetof(gen::MemCamera, CamIndex), sizeof gen::MemCamera::CamIndex), "-");
    EXPECT_EQ(mem<gen::MemApp>().AppMotorHubLogLevel, gen::LogLevel::LogAll);
}

TEST_F(WorldItself, WhatAnyonePostsReachesTheRecorderInOrder)
{
    ASSERT_NE(getServerConnection(), nullptr);
    EXPECT_TRUE(published().empty());
    post(gen::VarFocusMotorChanged, 1, 2);
    post(gen::VarIrisMotorChanged, 3, 4);
    post(gen::VarFocusMotorChanged, 5, 6);
    const std::vector<Notify> records = published();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Notify { gen::VarFocusMotorChanged, 1, 2 }));
    EXPECT_EQ(records[1], (Notify { gen::VarIrisMotorChanged, 3, 4 }));
    EXPECT_EQ(records[2], (Notify { gen::VarFocusMotorChanged, 5, 6 }));
    EXPECT_TRUE(published().empty());

    post(gen::VarFocusMotorChanged, 0, 0);
    post(gen::VarIrisMotorChanged, 0, 0);
    post(gen::VarFocusMotorChanged, 0, 0);
    EXPECT_EQ(countPublished(gen::VarFocusMotorChanged), 2);
    post(gen::VarIrisMotorChanged, 0, 0);
    EXPECT_EQ(publishedIds(), std::vector<uint32_t> { gen::VarIrisMotorChanged });

    // Another connection's records come in their own time; the recorder waits for them.
    recorderConnection().send(Notify { gen::VarZoomMotorChanged, 7, 8 });
    ASSERT_TRUE(awaitRecords([](const std::vector<Notify>& received) { return !received.empty(); }));
    EXPECT_EQ(takeRecords(), std::vector<Notify> { (Notify { gen::VarZoomMotorChanged, 7, 8 }) });
}

TEST_F(WorldItself, TheLogIsThisProcesssOwnSinceTheLastCall)
{
    EXPECT_EQ(newLog(), "");
    LOG(Warn, "first line");
    const std::string first = newLog();
    EXPECT_NE(first.find("first line"), std::string::npos);
    LOG(Warn, "second line");
    const std::string second = newLog();
    EXPECT_EQ(second.find("first line"), std::string::npos);
    EXPECT_NE(second.find("second line"), std::string::npos);
}

class WorldWithoutConnection : public WorldTest {
protected:
    WorldWithoutConnection()
        : WorldTest(Connection::None)
    {
    }
};

TEST_F(WorldWithoutConnection, LeavesTheConnectionToTheObjectUnderTestAndStillRecords)
{
    EXPECT_EQ(getServerConnection(), nullptr);
    EXPECT_TRUE(published().empty());
    EventPoll poll;
    setServerConnection(std::make_unique<ServerConnection>(poll));
    post(gen::VarFocusMotorChanged, 1, 2);
    EXPECT_EQ(published(), std::vector<Notify> { (Notify { gen::VarFocusMotorChanged, 1, 2 }) });
    closeServerConnection();
}

TEST(World, GoesWithAllItMade)
{
    std::vector<std::string> names;
    {
        World world;
        names = world.root().ipcNames();
        EXPECT_FALSE(names.empty());
    }
    EXPECT_EQ(getServerConnection(), nullptr);
    // The broker's turn is a file in the root: no IPC name stays.
    EXPECT_EQ(TestRoot::process().ipcNames(), std::vector<std::string> {});
    // A second world in the same process starts from fresh blocks and a fresh broker.
    World again;
    EXPECT_EQ(again.mem<gen::MemDynamic>().FocusTargetValue, 0.0f);
    EXPECT_TRUE(again.published().empty());
}

TEST(World, StartsInARootEmptiedOfWhatAnEarlierCaseLeft)
{
    const TestRoot& root = TestRoot::process();
    LOG(Warn, "a line before the world");
    populate(root);
    writeFile(root.path("/home/root/.current.stp"), "left by an earlier case");
    World world;
    EXPECT_FALSE(fs::exists(root.path("/home/root")));
    // The blocks are the only names, the log is still this process's whole log.
    EXPECT_EQ(root.ipcNames().size(), size_t(gen::blockCount));
    EXPECT_NE(readFile(root.logFile()).find("a line before the world"), std::string::npos);
}

} // namespace
} // namespace testsupport
