/*
 * Runs the introspect tool and a Python peer as real child processes against one broker and one
 * set of shared memory blocks. A global test environment creates both before the first test and
 * drops them after the last. Program starts a child, sends its output to a file or a pipe and
 * reports its exit status; the helpers build on it to run the tool to its end, keep it in the
 * background or post events through the peer. A watching peer is read up to its ready line first
 * and collected with recordsSeenBy at the end.
 */
#include "IntrospectHarness.h"

#include "BrokerProcess.h"
#include "TestRoot.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace introspecttest {

namespace {

class SystemUnderTest final : public testing::Environment {
public:
    void SetUp() override
    {
        // The peers import the broker's wire peer; the tool ignores this.
        setenv("PYTHONPATH", PEERS_DIR, 1);
        m_broker = std::make_unique<testsupport::BrokerProcess>();
        m_blocks = std::make_unique<TestBlocks>();
    }
    void TearDown() override
    {
        m_blocks.reset();
        m_broker.reset();
    }
    TestBlocks& blocks() { return *m_blocks; }

private:
    std::unique_ptr<testsupport::BrokerProcess> m_broker;
    std::unique_ptr<TestBlocks> m_blocks;
};

// GoogleTest owns and deletes the environment; this pointer is just for reaching the blocks, which
// exist between SetUp and TearDown.
SystemUnderTest* const systemUnderTest = static_cast<SystemUnderTest*>(testing::AddGlobalTestEnvironment(new SystemUnderTest));

int childNumber = 0;

int statusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A killed child counts as in a shell: 128 plus the signal number, so 137 for SIGKILL.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Columns 0 to 19 hold the name, 20 the colon, 21 to 24 the number and 25 the blank, 26 in total.
// A number above 9999 puts a digit in column 25, and the line is not taken for a header.
bool isLocationHeader(const std::string& line)
{
    // "%20s:%4i ": a right-aligned base name, a colon, a right-aligned number, a blank.
    if (line.size() < 26 || line[19] == ' ' || line[20] != ':' || line[25] != ' ')
        return false;
    for (size_t i = 21; i < 25; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])) && line[i] != ' ')
            return false;
    }
    return std::isdigit(static_cast<unsigned char>(line[24]));
}

} // namespace

const std::string memoryNames = "MemPersistent\nMemSemiPersistent\nMemDynamic\nMemDistanceMeasure\nMemCamera\n"
                                "MemStatic\nMemLens\nMemLensMarkers\nMemExternalDevices\nMemMotors\n"
                                "MemHwControl\nMemBluetooth\nMemGuiLocal\nMemServiceMode\nMemDeviceState\n"
                                "MemMedia\nMemUserSetups\nMemLensProgramming\nMemTestautomation\nMemDebug\n"
                                "MemScalePlanner\nMemDiopter\nMemApp\n";

TestBlocks::TestBlocks()
{
    // Kept in this order so that a position in m_blocks is the memory index data() is asked for.
    for (const gen::BlockInfo& info : gen::blocksInMemoryOrder) {
        auto block = std::make_unique<SharedMemory>(info.name, info.dataSize);
        block->create();
        block->address();
        m_blocks.push_back(std::move(block));
    }
}

TestBlocks::~TestBlocks() = default;

void* TestBlocks::data(unsigned memoryIndex)
{
    return m_blocks.at(memoryIndex)->address();
}

// Writes straight into the shared memory and posts no event, so a running watcher is not told.
void TestBlocks::clear()
{
    for (auto& block : m_blocks)
        std::memset(block->address(), 0, block->size());
}

TestBlocks& blocks()
{
    return systemUnderTest->blocks();
}

const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

std::string readFile(const std::string& path)
{
    return testsupport::readFile(path);
}

Program::Program(testsupport::ProgramCommand command, bool pipeOutput, const Environment& environment)
{
    const std::string base = root() + "/child" + std::to_string(++childNumber);
    m_outPath = base + ".out";
    m_errPath = base + ".err";
    const std::string logPath = root() + "/programs.log";
    int pipeFds[2] = { -1, -1 };
    // Close-on-exec keeps later children from inheriting the pipe ends, which would hold back the
    // end of output; dup2 clears the flag on the copy the child uses.
    if (pipeOutput && pipe2(pipeFds, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv = command.execArgv();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The kernel kills the child if the test process dies, so a crashed run leaves no watcher
        // behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = pipeOutput ? pipeFds[1] : ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        const int in = ::open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        setenv("HU_LOG", logPath.c_str(), 1);
        // Set after HU_LOG, so a test can replace that too.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives execv; emptied here, it lets SIGTERM and SIGINT from the tests
        // through.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(command.file.c_str(), argv.data());
        // Reached if execv fails. _exit skips the exit handlers and stdio buffers copied from the
        // parent, which belong to the test.
        _exit(127);
    }
    // With the parent's copy of the write end left open, the reader would not see the end of
    // output after the child is gone.
    if (pipeOutput) {
        ::close(pipeFds[1]);
        m_pipe = fdopen(pipeFds[0], "r");
    }
}

Program::~Program()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe)
        fclose(m_pipe);
}

std::string Program::readLine()
{
    std::string line;
    for (int c; (c = m_pipe ? std::fgetc(m_pipe) : EOF) != '\n';) {
        if (c == EOF)
            throw std::runtime_error("output ended after \"" + line + "\"; errors: " + errors());
        line += char(c);
    }
    return line;
}

// Blocks until the child's end of the pipe is closed. Text after the last line break is not
// returned.
std::vector<std::string> Program::remainingLines()
{
    std::vector<std::string> lines;
    std::string line;
    for (int c; m_pipe && (c = std::fgetc(m_pipe)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

std::string Program::output() const
{
    return readFile(m_outPath);
}

std::string Program::errors() const
{
    return readFile(m_errPath);
}

// Collects the child if it has ended and keeps its status for a later wait(). A process can be
// waited for once, so m_pid becomes -1 and signal() cannot hit a reused number.
bool Program::running()
{
    if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void Program::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

int Program::wait()
{
    if (m_pid > 0) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    return statusOf(m_status);
}

Result introspect(const std::vector<std::string>& args, const Environment& environment)
{
    Program program(testsupport::programCommand(INTROSPECT_BINARY, args, "introspect"), false, environment);
    const int status = program.wait();
    return Result { program.output(), program.errors(), status };
}

std::unique_ptr<Program> startIntrospect(const std::vector<std::string>& args)
{
    return std::make_unique<Program>(testsupport::programCommand(INTROSPECT_BINARY, args, "introspect"), false);
}

bool peersAvailable()
{
    return std::string(HU_TEST_EMULATOR).empty();
}

std::unique_ptr<Program> startPeer(const std::vector<std::string>& args)
{
    testsupport::ProgramCommand command { PYTHON3, { PYTHON3, "-B", PEER_SCRIPT } };
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return std::make_unique<Program>(std::move(command), true);
}

void postWithPeer(uint32_t id, int32_t a, int32_t b)
{
    auto peer = startPeer({ "post", std::to_string(id), std::to_string(a), std::to_string(b) });
    peer->remainingLines();
    if (peer->wait() != 0)
        throw std::runtime_error("the posting peer failed: " + peer->errors());
}

std::vector<std::string> recordsSeenBy(Program& peer)
{
    // Event 5 makes the watching peer finish and is not among the records the tests expect. It is
    // posted after everything the test did; without it the read below would go on waiting.
    postWithPeer(5, 0, 0);
    std::vector<std::string> records = peer.remainingLines();
    if (peer.wait() != 0)
        throw std::runtime_error("the watching peer failed: " + peer.errors());
    return records;
}

// done is asked before the first step, so a state already reached costs no step. The limit is
// looked at between steps and does not break off one that hangs.
void repeatUntil(const std::function<bool()>& done, const std::function<void()>& step)
{
    // Only a bound against hanging for ever: no timing is checked.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            throw std::runtime_error("the awaited state never came");
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string located(const std::string& text)
{
    std::istringstream lines(text);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        result += isLocationHeader(line) ? "@ " + line.substr(26) : line;
        // getline meets the end of the text when the last line has no line break, so the result
        // ends as the text did.
        if (!lines.eof())
            result += '\n';
    }
    return result;
}

std::string peerRecord(uint32_t id, int a, int b)
{
    return std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b);
}

// With a name of up to 30 characters the line takes 36 besides the value. A value beyond 475 is
// cut off by the buffer, line break included.
std::string valueLine(const char* name, const std::string& value)
{
    char text[512];
    std::snprintf(text, sizeof text, "  %30s = %s\n", name, value.c_str());
    return text;
}

} // namespace introspecttest
