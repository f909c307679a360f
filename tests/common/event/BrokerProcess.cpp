#include "BrokerProcess.h"

#include "TestProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <semaphore.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brokertest {

TestRoot::TestRoot()
{
    char pattern[] = "/tmp/hu-event-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    clientLog = root + "/client.log";
    brokerLog = root + "/event-hub.log";
    fs::create_directories(root + "/var/volatile");
    const std::string prefix = "evtest" + std::to_string(getpid()) + ".";
    semaphore = "/" + prefix + "event-hub-ready";
    setenv("HU_ROOT", root.c_str(), 1);
    setenv("HU_IPC_PREFIX", prefix.c_str(), 1);
    setenv("HU_LOG", clientLog.c_str(), 1);
}

TestRoot::~TestRoot()
{
    sem_unlink(semaphore.c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

const TestRoot& TestRoot::get()
{
    static const TestRoot testRoot;
    return testRoot;
}

// Fixed before main, so that no reader of the environment runs first.
[[maybe_unused]] const TestRoot& earlyRoot = TestRoot::get();

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

BrokerProcess::BrokerProcess()
{
    const TestRoot& root = TestRoot::get();
    std::ofstream(root.brokerLog, std::ios::trunc).close();
    testsupport::ProgramCommand command = testsupport::programCommand(EVENT_HUB_BINARY, {});
    std::vector<char*> argv = command.execArgv();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("HU_LOG", root.brokerLog.c_str(), 1);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(command.file.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log().find("Ready.") == std::string::npos) {
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("event-hub ended before it was ready:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("event-hub never got ready:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

BrokerProcess::~BrokerProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void BrokerProcess::terminate()
{
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
}

int BrokerProcess::wait()
{
    if (m_pid > 0) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    return WIFSIGNALED(m_status) ? 128 + WTERMSIG(m_status) : -1;
}

} // namespace brokertest
