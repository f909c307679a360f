/*
 * Starts programs as child processes with their output sent to files, and watches them through
 * waitpid, /proc and files they write. Keeper and StubbedKeeper each wrap such a process around
 * the config-keeper command, and their constructors return only once a ready file or a first noted
 * signal shows that it is up. Client then attaches this test process to the blocks, so it has to
 * be created after a keeper. The processes share one log file, which the fixture empties before
 * each test.
 */
#include "KeeperHarness.h"

#include "BrokerProcess.h"
#include "TestRoot.h"
#include "Host.h"
#include "ServerConnection.h"
#include "SharedMemory.h"
#include "StartupContext.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace keepertest {

namespace {

constexpr auto pollStep = std::chrono::milliseconds(5);
// How long a process may take to end after SIGTERM before its destructor sends SIGKILL.
constexpr auto stopGrace = std::chrono::seconds(10);

// Numbers the output files, so that processes started by one test program do not overwrite each
// other's output.
int outputCounter = 0;

// Written by a signal handler, hence the type that may be accessed there and volatile, so that a
// polling loop sees the change.
volatile sig_atomic_t sigusr1Count = 0;

void countSigusr1(int)
{
    sigusr1Count = sigusr1Count + 1;
}

// Turns a waitpid status into one number the way a shell does: exit code 3 stays 3, an end by
// SIGKILL (9) becomes 137.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

// A process can vanish between the listing of /proc and this read; the file then does not open,
// the loop does not run and the result is -1.
pid_t parentOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0)
            return pid_t(std::stol(line.substr(5)));
    }
    return -1;
}

// The memory and variable index of a variable of any block.
std::pair<unsigned, unsigned> find(const std::string& name)
{
    for (unsigned memory = 0; memory < Introspection::getMemoryCount(); ++memory) {
        for (unsigned variable = 0; variable < Introspection::getVariableCount(memory); ++variable) {
            if (name == Introspection::getVariableName(memory, variable))
                return { memory, variable };
        }
    }
    // Throwing makes a misspelt name fail the test at once instead of reading some other variable.
    throw std::runtime_error("no variable " + name);
}

} // namespace

const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

std::string rooted(const std::string& fixedPath)
{
    return root() + fixedPath;
}

std::string readFile(const std::string& path)
{
    return testsupport::readFile(path);
}

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string keeperLog()
{
    return readFile(rooted("/config-keeper.log"));
}

bool inLog(const std::string& text)
{
    return keeperLog().find(text) != std::string::npos;
}

// Compares the names and the root that the host layer hands out with those of the test root, and
// also asks a real SharedMemory object for its name. An empty prefix fails first, as it would mean
// the system-wide names.
bool isolated()
{
    return !host::ipcPrefix().empty() && host::ipcName("/event-hub-ready") == testsupport::TestRoot::process().ipcName("/event-hub-ready")
        && host::root() == root()
        && SharedMemory("MemPersistent", gen::BlockTraits<gen::MemPersistent>::dataSize).name()
               == host::ipcName("/MemPersistent");
}

std::vector<std::string> sharedMemoryNames()
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(host::ipcPrefix(), 0) == 0)
            names.push_back(name.substr(host::ipcPrefix().size()));
    }
    return names;
}

// Missing folders are no error for remove_all, so this also works on a fresh root. The log is
// emptied, not deleted, and /proc and /product.info stay absent until a test writes them.
void resetRoot()
{
    for (const char* folder : { "/home", "/dev", "/proc", "/product.info" })
        fs::remove_all(rooted(folder));
    fs::create_directories(rooted("/home/root"));
    fs::create_directories(rooted("/dev"));
    writeFile(rooted("/config-keeper.log"), "");
}

pid_t childOf(pid_t parent)
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // The digit check comes first because stol would throw on entries such as "self".
        if (name.find_first_not_of("0123456789") == std::string::npos && parentOf(pid_t(std::stol(name))) == parent)
            return pid_t(std::stol(name));
    }
    return -1;
}

// The condition is tested before the clock, so it is evaluated at least once even with a limit of
// zero.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollStep);
    }
    return true;
}

Process::Process(testsupport::ProgramCommand command)
{
    const std::string number = std::to_string(++outputCounter);
    const std::string output = rooted("/stdout." + number);
    m_errors = rooted("/stderr." + number);
    const std::string log = rooted("/config-keeper.log");
    std::vector<char*> argv = command.execArgv();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The kernel kills the child if the test program dies early, so a crashed test leaves no
        // direct child running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("HU_LOG", log.c_str(), 1);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        sigset_t none;
        // A blocked-signal mask survives execv; clearing it makes sure that SIGTERM can reach the
        // new program.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(command.file.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the test program.
        _exit(127);
    }
}

Process::~Process()
{
    if (!running())
        return;
    signal(SIGTERM);
    if (!waitUntil([this] { return !running(); }, stopGrace))
        signal(SIGKILL);
    wait();
}

// Not a pure query: it reaps an ended child, stores its status and sets the pid to -1, after which
// pid() returns -1 too.
bool Process::running()
{
    if (m_pid < 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    m_status = statusOf(status);
    m_pid = -1;
    return false;
}

void Process::signal(int number)
{
    // The check matters because kill with pid -1 would signal every process the user may reach.
    if (m_pid > 0)
        kill(m_pid, number);
}

int Process::wait()
{
    if (m_pid > 0) {
        int status = 0;
        // The SIGUSR1 handler is installed without SA_RESTART, so a signal can interrupt the wait,
        // which then has to be repeated.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = statusOf(status);
        m_pid = -1;
    }
    return m_status;
}

std::string Process::errors() const
{
    return readFile(m_errors);
}

testsupport::ProgramCommand keeperCommand(const std::vector<std::string>& args)
{
    return testsupport::programCommand(CONFIG_KEEPER_PATH, args);
}

namespace {

testsupport::ProgramCommand underSupervisor(const std::string& ready, const std::vector<std::string>& args)
{
    std::vector<std::string> supervisorArgs { "--ready-file", ready, "--timeout", "60", "--" };
    const testsupport::ProgramCommand keeper = keeperCommand(args);
    supervisorArgs.insert(supervisorArgs.end(), keeper.argv.begin(), keeper.argv.end());
    return testsupport::programCommand(SUPERVISOR_PATH, supervisorArgs);
}

testsupport::ProgramCommand underParentStub(const std::string& record, const std::vector<std::string>& args)
{
    std::vector<std::string> stubArgs { record, "--" };
    const testsupport::ProgramCommand keeper = keeperCommand(args);
    stubArgs.insert(stubArgs.end(), keeper.argv.begin(), keeper.argv.end());
    return testsupport::programCommand(PARENT_STUB_PATH, stubArgs);
}

// Used in the initialisers so that a file from an earlier keeper is gone before the new process
// starts. That relies on the path member being declared before the process member.
std::string removed(const std::string& path)
{
    fs::remove(path);
    return path;
}

} // namespace

Keeper::Keeper(const std::vector<std::string>& args)
    : m_ready(removed(rooted("/keeper.ready")))
    , m_supervisor(underSupervisor(m_ready, args))
{
    // Also stops waiting when the supervisor ends early; the second look at the file tells success
    // from failure. On a throw the supervisor member is still destroyed, which stops the process.
    if (!waitUntil([this] { return fs::exists(m_ready) || !m_supervisor.running(); }) || !fs::exists(m_ready))
        throw std::runtime_error("config-keeper did not get ready:\n" + m_supervisor.errors() + keeperLog());
}

pid_t Keeper::pid() const
{
    return childOf(m_supervisor.pid());
}

int Keeper::stop()
{
    m_supervisor.signal(SIGTERM);
    return m_supervisor.wait();
}

StubbedKeeper::StubbedKeeper(const std::vector<std::string>& args)
    : m_record(removed(rooted("/parent-signals")))
    , m_parent(underParentStub(m_record, args))
{
    // The stub creates an empty record before it starts the keeper, so a first line is awaited,
    // not just the file.
    if (!waitUntil([this] { return !signals().empty() || !m_parent.running(); }) || signals().empty())
        throw std::runtime_error("config-keeper sent its parent nothing:\n" + m_parent.errors() + keeperLog());
}

std::vector<std::string> StubbedKeeper::signals() const
{
    std::vector<std::string> lines;
    std::istringstream text(readFile(m_record));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

int StubbedKeeper::stop()
{
    m_parent.signal(SIGTERM);
    return m_parent.wait();
}

Client::Client()
{
    StartupPlan plan;
    plan.blocks = gen::blocksInMemoryOrder;
    runStartup(plan);
}

Client::~Client()
{
    closeServerConnection();
    closeStartupBlocks();
}

std::string Client::text(const std::string& variable, unsigned element) const
{
    const auto [memory, index] = find(variable);
    return Introspection::getValueAsText(memory, index, element);
}

void* Client::data(unsigned memoryIndex)
{
    return startupBlocks().data(memoryIndex);
}

int sigusr1Received()
{
    return sigusr1Count;
}

// The broker member already exists when this body runs. The handler replaces the default action of
// SIGUSR1, which would end the test program.
KeeperTest::KeeperTest()
{
    struct sigaction counting {};
    counting.sa_handler = countSigusr1;
    sigaction(SIGUSR1, &counting, nullptr);
    sigusr1Count = 0;
    resetRoot();
}

} // namespace keepertest
