// Start-up and shut-down of the settings manager as its supervisor and the other programs
// see them: options, identification, the signals to the supervisor, a second instance, a
// restart after kill -9 and the names left (none) after SIGTERM.

#include "KeeperHarness.h"

#include "SetAndPost.h"
#include "boardinfo.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace keepertest;

namespace {

// Matches the whole name against a list taken anew at each call, so it tells what exists at that
// moment; a longer name that merely contains this one does not count.
bool hasName(const std::string& name)
{
    const std::vector<std::string> names = sharedMemoryNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A variable of a block the settings files do not hold: only the defaults set it at start.
void setRadioChannel(Client& client, int channel)
{
    // The tests set 7 because the default is 4: a block that still holds the old value can then be
    // told from one set up anew.
    setAndPost(client.block<gen::MemDynamic>().RadioChannel, { gen::VarRadioChannelChanged, 0, 0 }, channel);
}

// The stand-ins of /dev/mem and the eMMC, large enough for the flag word and the record.
void makeHardwareInformation(const std::string& board, const std::string& serial, const std::string& revision)
{
    for (const auto& [file, size] : { std::pair { "/dev/mem", 0x020CD000 }, std::pair { "/dev/mmcblk1", 0x110000 } }) {
        const int fd = ::open(rooted(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    BoardInfo info;
    info.load();
    ASSERT_TRUE(info.setString("board", board));
    ASSERT_TRUE(info.setString("serial", serial));
    ASSERT_TRUE(info.setString("revision", revision));
}

} // namespace

TEST_F(KeeperTest, AnyOtherOptionPrintsTheUsageAndCreatesNothing)
{
    // A bare Process will do, as this run is expected to end by itself instead of serving clients.
    Process keeper(keeperCommand({ "-x" }));
    ASSERT_TRUE(waitUntil([&] { return !keeper.running(); }));
    EXPECT_EQ(keeper.wait(), 1);
    const std::string name = CONFIG_KEEPER_PATH;
    // The second line repeats the command with a blank after each argument, hence the blank before
    // the line end. The comparison is exact, so any further error output fails the test.
    EXPECT_EQ(keeper.errors(), "Usage: " + name + " [-r]\n" + name + " -x \n");
    EXPECT_TRUE(sharedMemoryNames().empty());
    EXPECT_EQ(sigusr1Received(), 0);
}

TEST_F(KeeperTest, IdentificationComesFromTheHardwareInformationAndTheProductFile)
{
    // Both sources have to be in place before the keeper starts. In the product file the first
    // line is the version and the second the commit.
    makeHardwareInformation("Jq-6 Bench", "SN4711", "2.3");
    writeFile(rooted("/product.info"), "5.2.1\nabcdef0\n");
    Keeper keeper;
    Client client;
    EXPECT_EQ(client.text("ProductName"), "Jq-6 Bench");
    EXPECT_EQ(client.text("ProductVersion"), "5.2.1");
    EXPECT_EQ(client.text("ProductSerial"), "SN4711");
    EXPECT_EQ(client.text("ProductRevision"), "2.3");
    EXPECT_EQ(client.text("ProductLastCommit"), "abcdef0");
    EXPECT_TRUE(inLog("HW: Jq-6 Bench SN4711 2.3")) << keeperLog();
    EXPECT_TRUE(inLog("SW: 5.2.1 abcdef0")) << keeperLog();
}

TEST_F(KeeperTest, MissingIdentificationIsUnknown)
{
    Keeper keeper;
    Client client;
    for (const char* variable : { "ProductName", "ProductVersion", "ProductSerial", "ProductRevision" })
        EXPECT_EQ(client.text(variable), "Unknown") << variable;
    // Unlike the other four, the commit stays empty when there is no product file.
    EXPECT_EQ(client.text("ProductLastCommit"), "");
    for (const char* line : { "Could not read product name.", "Could not read product revision.",
                              "Could not read product info." })
        EXPECT_TRUE(inLog(line)) << line << "\n" << keeperLog();
}

TEST_F(KeeperTest, ResetOptionMarksTheFactoryResetAsFinished)
{
    // The run without the option shows that true in the second run comes from -r and is not the
    // default. Each keeper ends with its pass of the loop, before the next one starts.
    const struct {
        std::vector<std::string> args;
        const char* finished;
    } cases[] = { { {}, "false" }, { { "-r" }, "true" } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.finished);
        Keeper keeper(row.args);
        Client client;
        EXPECT_EQ(client.text("FactoryResetFinished"), row.finished);
    }
}

TEST_F(KeeperTest, TheParentGetsSigusr1OnceTheBlocksAreReady)
{
    StubbedKeeper keeper;
    // The stub's record names the sender of each signal, so the keeper's own pid, found as the
    // stub's child, is needed for the comparison. Comparing the whole list also rules out a second
    // signal.
    const pid_t keeperPid = childOf(keeper.parent().pid());
    EXPECT_EQ(keeper.signals(), std::vector<std::string> { "USR1 " + std::to_string(keeperPid) });
    EXPECT_TRUE(hasName("MemApp"));
    EXPECT_EQ(keeper.stop(), 0);
}

TEST_F(KeeperTest, AFactoryResetRequestSendsSigusr2)
{
    StubbedKeeper keeper;
    const std::string fromKeeper = std::to_string(childOf(keeper.parent().pid()));
    Client client;
    uint8_t& request = client.block<gen::MemGuiLocal>().FactoryReset;
    // An event with the flag still false asks for nothing; records arrive in order, so once
    // the change after it is seen, it has been handled.
    post(gen::VarFactoryResetChanged, 0, 0);
    setAndPost(client.block<gen::MemPersistent>().KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, 3);
    ASSERT_TRUE(waitUntil([] { return inLog("KnobBrightness changed to 3"); })) << keeperLog();
    setAndPost(request, { gen::VarFactoryResetChanged, 0, 0 }, uint8_t(1));
    // Two entries are expected because the USR1 of the start is already in the record.
    ASSERT_TRUE(waitUntil([&] { return keeper.signals().size() == 2; })) << keeperLog();
    EXPECT_EQ(keeper.signals(), (std::vector<std::string> { "USR1 " + fromKeeper, "USR2 " + fromKeeper }));
    EXPECT_TRUE(inLog("Factory reset triggered"));
}

// Under a debugger the parent is the debugger; the one to tell is the supervisor that started
// it. The test is the debugger here: its stand-in under /proc says so.
TEST_F(KeeperTest, UnderADebuggerOnlyTheSupervisorAboveItIsTold)
{
    const struct {
        const char* aboveExecutable;
        bool told;
    } cases[] = { { "/sbin/super", true }, { "/bin/bash", false } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.aboveExecutable);
        resetRoot();
        const std::string record = rooted("/above-signals");
        std::filesystem::remove(record);
        Process above(testsupport::programCommand(PARENT_STUB_PATH, { record }));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }));
        const std::string me = rooted("/proc/" + std::to_string(getpid()));
        const std::string aboveProc = rooted("/proc/" + std::to_string(above.pid()));
        std::filesystem::create_directories(me);
        std::filesystem::create_directories(aboveProc);
        std::filesystem::create_symlink("/usr/bin/gdb", me + "/exe");
        // The chain to follow: the keeper's parent is this test, whose exe link names gdb; PPid in
        // its status leads to the stub, whose exe link is /sbin/super in the first case and
        // /bin/bash in the second. Only the first is a supervisor to be told.
        writeFile(me + "/status", "Name:\tgdb\nPPid:\t" + std::to_string(above.pid()) + "\n");
        std::filesystem::create_symlink(row.aboveExecutable, aboveProc + "/exe");

        Process keeper(keeperCommand());
        if (row.told) {
            ASSERT_TRUE(waitUntil([&] { return !readFile(record).empty(); })) << keeperLog();
            EXPECT_EQ(readFile(record), "USR1 " + std::to_string(keeper.pid()) + "\n");
        } else {
            // With no signal to wait for, the log line shows that the keeper has made its
            // decision; an empty record means something only after that.
            ASSERT_TRUE(waitUntil([] { return inLog("No supervisor to send SIGUSR1 to"); })) << keeperLog();
            EXPECT_EQ(readFile(record), "");
        }
        EXPECT_EQ(sigusr1Received(), 0);
        // The keeper has to be gone before the next pass, since a second one refuses to start
        // beside it.
        keeper.signal(SIGTERM);
        EXPECT_EQ(keeper.wait(), 0);
    }
}

TEST_F(KeeperTest, ASecondKeeperRefusesToStartWhileOneRuns)
{
    Keeper first;
    {
        Client client;
        setRadioChannel(client, 7);
        Process second(keeperCommand());
        ASSERT_TRUE(waitUntil([&] { return !second.running(); })) << keeperLog();
        EXPECT_EQ(second.wait(), 1);
        EXPECT_TRUE(inLog("Another config-keeper (pid ")) << keeperLog();
        EXPECT_EQ(sigusr1Received(), 0);
        // The blocks under the running programs are the same objects, untouched.
        EXPECT_EQ(client.text("RadioChannel"), "7");
        EXPECT_EQ(client.text("KnobAssignment"), "Focus");
        // The first client was attached before the second keeper ran; a new one opens the names
        // afresh and so shows that they still lead to the same blocks.
        Client another;
        EXPECT_EQ(another.text("RadioChannel"), "7");
    }
    EXPECT_EQ(first.stop(), 0);
    EXPECT_TRUE(sharedMemoryNames().empty());
}

TEST_F(KeeperTest, AfterKill9TheNextStartBeginsFromTheDefaults)
{
    {
        Keeper crashing;
        {
            Client client;
            setRadioChannel(client, 7);
        }
        ASSERT_EQ(kill(crashing.pid(), SIGKILL), 0);
        // A program ended by a signal is reported as 128 plus the signal number, here 128 + 9 =
        // 137.
        EXPECT_EQ(crashing.supervisor().wait(), 128 + SIGKILL);
    }
    // SIGKILL cannot be caught, so nothing was cleaned up and the names outlive the process. The
    // next start has to succeed although the lock's name is still there.
    EXPECT_TRUE(hasName("MemPersistent"));
    EXPECT_TRUE(hasName("config-keeper.lock"));

    Keeper next;
    {
        Client client;
        // 4 is the default; 7 here would mean that the block left behind was taken over with its
        // content.
        EXPECT_EQ(client.text("RadioChannel"), "4");
    }
    EXPECT_EQ(next.stop(), 0);
    EXPECT_TRUE(sharedMemoryNames().empty());
}

TEST_F(KeeperTest, SigtermEndsTheKeeperAndRemovesEveryName)
{
    Keeper keeper;
    EXPECT_EQ(sharedMemoryNames().size(), 24u); // the 23 blocks and the instance lock
    EXPECT_EQ(keeper.stop(), 0);
    // Compared with an empty list instead of asking empty(), so that a failure prints the names
    // left over.
    EXPECT_EQ(sharedMemoryNames(), std::vector<std::string> {});
    EXPECT_FALSE(inLog("SharedMemory.cpp")) << keeperLog();
}
