// The start-up context with the real broker: the test plays the settings manager (it creates
// the 23 blocks), starts event-hub and then a program that starts like the GUI program.

#include "GuiContext.h"
#include "LockFileTurn.h"
#include "LogRecord.h"
#include "SharedMemory.h"
#include "TestProgram.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Subscriptions.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process's test root, with the broker's folder in it.
const testsupport::TestRoot& testRoot = testsupport::TestRoot::process();
const fs::path root = testRoot.folder();
const std::string prefix = testRoot.ipcPrefix();
const fs::path logFile = testRoot.logFile();

struct Environment {
    Environment() { fs::create_directories(root / "var/volatile"); }
} environment;

// The broker's connection turn under a host root.
const std::string turnLock = (root / "var/volatile/event-hub.lock").string();

void sleepMs(int ms)
{
    timespec t { 0, long(ms) * 1'000'000L };
    nanosleep(&t, nullptr);
}

// Waits for a condition that another process brings about; gives up after a generous while
// so that a broken program fails the test instead of hanging it.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        sleepMs(10);
    }
    return condition();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The messages one program wrote to the log, behind their level and location.
std::vector<std::string> logOf(const std::string& program)
{
    std::istringstream in(readFile(logFile));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
        line = testsupport::logRecord(line);
        if (line.size() > 22 + 12 + 26 && line.compare(0, 20, std::string(20 - program.size(), ' ') + program) == 0)
            result.push_back(line.substr(22 + 12 + 26));
    }
    return result;
}

bool logged(const std::string& program, const std::string& text)
{
    for (const std::string& line : logOf(program)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Whether a client could take the broker's turn now (taken and given back at once).
bool turnFree()
{
    LockFileTurn turn(turnLock);
    if (!turn.tryOpen() || !turn.tryTake())
        return false;
    turn.release();
    return true;
}

// A program of ours, with pipes to its standard input and output.
class Process {
public:
    Process(const std::string& path, const std::string& name)
    {
        int in[2];
        int out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        testsupport::ProgramCommand command = testsupport::programCommand(path, {}, name);
        std::vector<char*> argv = command.execArgv();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(command.file.c_str(), argv.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Process()
    {
        ::close(m_in);
        ::close(m_out);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // The next line of its output; empty when none came.
    std::string line()
    {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string result = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return result;
            }
            pollfd ready { m_out, POLLIN, 0 };
            if (::poll(&ready, 1, 30000) <= 0)
                return {};
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            m_buffer.append(chunk, size_t(n));
        }
    }

    std::string ask(const std::string& command)
    {
        const std::string text = command + "\n";
        EXPECT_EQ(::write(m_in, text.data(), text.size()), ssize_t(text.size()));
        return line();
    }

    // Exit status once it has ended by itself; -1 when it had to be killed.
    int exitStatus()
    {
        int status = 0;
        if (!eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }))
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void stop()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    std::string m_buffer;
};

// What the settings manager would have made: all 23 blocks, created by their creator's API.
class Blocks {
public:
    explicit Blocks(const char* wrongBlock = nullptr, uint32_t wrongSize = 0, const char* missing = nullptr)
    {
        for (const gen::BlockInfo& info : gen::blocksInGuiOrder) {
            if (missing && std::strcmp(info.name, missing) == 0)
                continue;
            const bool wrong = wrongBlock && std::strcmp(info.name, wrongBlock) == 0;
            auto block = std::make_unique<SharedMemory>(info.name, wrong ? wrongSize : info.dataSize);
            block->create();
            m_data[info.name] = block->address();
            m_blocks.push_back(std::move(block));
        }
    }
    template <typename Block>
    Block& get()
    {
        return *static_cast<Block*>(m_data.at(gen::BlockTraits<Block>::name));
    }

private:
    std::vector<std::unique_ptr<SharedMemory>> m_blocks;
    std::map<std::string, void*> m_data;
};

class StartupTest : public ::testing::Test {
protected:
    // The programs of every case write to the one log: each case reads only its own lines.
    void SetUp() override { std::ofstream(logFile, std::ios::trunc).close(); }
    void TearDown() override
    {
        probe.reset();
        broker.reset();
        fs::remove(turnLock);
    }

    void startBroker()
    {
        broker = std::make_unique<Process>(EVENT_HUB_PATH, "event-hub");
        ASSERT_TRUE(eventually(turnFree)) << "the broker never became ready";
    }

    void startProbe() { probe = std::make_unique<Process>(STARTUP_PROBE_PATH, "startup_probe"); }

    std::unique_ptr<Process> broker;
    std::unique_ptr<Process> probe;
};

// The blocks this process maps, as /proc shows them.
int mappedBlocks(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/dev/shm/" + prefix + "Mem") != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace

TEST_F(StartupTest, OpensEveryBlockBeforeItConnectsThenFollowsItsLogLevelVariable)
{
    Blocks blocks;
    blocks.get<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::Error;
    startBroker();

    // Holding the broker's turn keeps the program before its connect.
    LockFileTurn held(turnLock);
    ASSERT_TRUE(held.tryOpen());
    held.take();
    startProbe();
    ASSERT_TRUE(eventually([] { return logged("startup_probe", "Waiting for server"); }));
    EXPECT_EQ(mappedBlocks(probe->pid()), 23) << "every block mapped before connecting";
    EXPECT_FALSE(logged("startup_probe", "Connected after"));

    held.release();
    ASSERT_EQ(probe->line(), "started");
    EXPECT_TRUE(turnFree()) << "given back for the next program";

    // Every line is written until the threshold is taken over, then the shared one rules.
    EXPECT_TRUE(logged("startup_probe", "probe: before start-up"));
    EXPECT_FALSE(logged("startup_probe", "probe: after start-up"));
    EXPECT_TRUE(logged("startup_probe", "probe: started"));

    // A change of the shared variable counts from the next line on, without any event.
    blocks.get<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::DebugAll;
    EXPECT_EQ(probe->ask("log 0 probe: now at DebugAll"), "ok");
    EXPECT_TRUE(logged("startup_probe", "probe: now at DebugAll"));
    blocks.get<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::Warn;
    EXPECT_EQ(probe->ask("log 5 probe: LogLight below Warn"), "ok");
    EXPECT_EQ(probe->ask("log 6 probe: Warn itself"), "ok");
    EXPECT_FALSE(logged("startup_probe", "probe: LogLight below Warn"));
    EXPECT_TRUE(logged("startup_probe", "probe: Warn itself"));
}

TEST_F(StartupTest, SubscribesExactlyTheEventsTheGuiHandles)
{
    Blocks blocks;
    startBroker();
    startProbe();
    ASSERT_EQ(probe->line(), "started");

    // The probe posts every id in ascending order and lists those that come back.
    std::set<uint32_t> subscribed;
    size_t count = 0;
    for (const gen::EventRange& range : gen::guiSubscriptionRanges) {
        for (uint32_t id = range.first; id <= range.last; ++id, ++count)
            subscribed.insert(id);
    }
    EXPECT_EQ(count, 1264u);
    EXPECT_EQ(subscribed.size(), count);
    std::ostringstream expected;
    expected << "received";
    for (uint32_t id : subscribed)
        expected << ' ' << id;
    EXPECT_EQ(probe->ask("echo"), expected.str());
}

TEST_F(StartupTest, ConnectionCanBeClosedOnceAndThenPostsFail)
{
    Blocks blocks;
    startBroker();
    startProbe();
    ASSERT_EQ(probe->line(), "started");
    EXPECT_EQ(probe->ask("close"), "no connection");
    const std::string error = probe->line();
    EXPECT_NE(error.find("Trying to post event without server connection"), std::string::npos) << error;
}

TEST_F(StartupTest, WithoutBrokerItFailsAfterOpeningAllBlocks)
{
    Blocks blocks;
    startProbe();
    EXPECT_NE(probe->exitStatus(), 0);
    EXPECT_TRUE(logged("startup_probe", "Waiting for server")) << "the blocks were all opened";
    EXPECT_TRUE(logged("startup_probe", "open " + turnLock + ": No such file or directory"));
}

TEST_F(StartupTest, BlockProblemsEndTheStartUpBeforeConnecting)
{
    struct Case {
        const char* what;
        const char* wrongBlock;
        uint32_t wrongSize;
        const char* missing;
        std::string error;
    };
    const Case cases[] = {
        { "MemApp of another size, the last block opened", "MemApp", 76, nullptr,
          "Memory size missmatch for /" + prefix + "MemApp, requested 72, is 76." },
        { "a block never created", nullptr, 0, "MemMotors", "/" + prefix + "MemMotors: No such file or directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(logFile);
        {
            Blocks blocks(c.wrongBlock, c.wrongSize, c.missing);
            startBroker();
            startProbe();
            EXPECT_NE(probe->exitStatus(), 0);
            EXPECT_TRUE(logged("startup_probe", c.error)) << readFile(logFile);
            EXPECT_FALSE(logged("startup_probe", "Waiting for server"));
            probe.reset();
            broker.reset();
        }
        fs::remove(turnLock);
    }
}

TEST_F(StartupTest, WriterPostsOnlyRealChangesAndReadersSeeTheStoredValue)
{
    Blocks blocks;
    startBroker();
    startProbe();
    ASSERT_EQ(probe->line(), "started");

    // This process reads like any other program: its own connection, its own mapping, and
    // the value read when the event arrives.
    struct Reader final : ServerConnection::EventHandler {
        std::vector<std::array<int64_t, 3>> records;
        std::vector<float> focusSeen;
        gen::MemDynamic* dynamic { nullptr };
        int64_t mark { 0 };
        void handleEvent(const Notify& record) override
        {
            if (record.id == gen::CalibAllMotor) {
                mark = record.a;
                return;
            }
            records.push_back({ record.id, record.a, record.b });
            if (record.id == gen::VarFocusTargetValueChanged)
                focusSeen.push_back(dynamic->FocusTargetValue);
        }
    } reader;
    reader.dynamic = &blocks.get<gen::MemDynamic>();
    EventPoll poll;
    ServerConnection connection(poll);
    connection.handler = &reader;
    for (uint32_t id : { gen::CalibAllMotor, gen::VarFocusTargetValueChanged, gen::VarRadioModuleListChanged,
                         gen::VarProductNameChanged })
        connection.subscribe(Notify { id, 0, 0 });
    // The subscriptions travel on a connection of their own: the broker may read the probe's
    // records first, so mark until a marker comes back.
    for (int i = 1; reader.mark == 0; ++i) {
        ASSERT_LE(i, 300) << "the broker never took the subscriptions";
        EXPECT_EQ(probe->ask("mark " + std::to_string(i)), "ok");
        poll.wait(100);
    }

    using Records = std::vector<std::array<int64_t, 3>>;
    const Records focus { { gen::VarFocusTargetValueChanged, 0, 0 } };
    const Records name { { gen::VarProductNameChanged, 0, 0 } };
    struct Step {
        const char* command;
        Records posted;
    };
    const Step steps[] = {
        { "focus 1.5", focus },
        { "focus 1.5", {} },
        { "focus 2.25", focus },
        { "module 2 17", { { gen::VarRadioModuleListChanged, 1, 2 } } },
        { "module 2 17", {} },
        { "module 0 17", { { gen::VarRadioModuleListChanged, 1, 0 } } },
        { "name lens unit", name },
        { "name lens unit", {} },
        { "name a name longer than twenty", name },
        { "name a name longer than twenty", {} },
    };
    int64_t mark = 1000;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        // Markers of the loop above may still be on their way: wait for this step's own.
        ++mark;
        reader.records.clear();
        EXPECT_EQ(probe->ask(step.command), "ok");
        // The marker follows the step's records through the broker.
        EXPECT_EQ(probe->ask("mark " + std::to_string(mark)), "ok");
        while (reader.mark != mark)
            ASSERT_NE(poll.wait(30000), EventPoll::Timeout) << "the marker never came";
        EXPECT_EQ(reader.records, step.posted);
    }
    EXPECT_EQ(reader.focusSeen, (std::vector<float> { 1.5f, 2.25f })) << "stored before posted";
    EXPECT_EQ(blocks.get<gen::MemPersistent>().RadioModuleList[2].Channel, 17);
    EXPECT_EQ(blocks.get<gen::MemPersistent>().RadioModuleList[1].Channel, 0);
    EXPECT_STREQ(blocks.get<gen::MemPersistent>().ProductName, "a name longer than ");
}
