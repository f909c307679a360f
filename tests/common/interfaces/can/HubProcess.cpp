#include "HubProcess.h"

#include "TestProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cantest {

TestRoot::TestRoot()
{
    char pattern[] = "/tmp/hu-can-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    clientLog = root + "/client.log";
    hubLog = root + "/can-hub.log";
    setenv("HU_ROOT", root.c_str(), 1);
    setenv("HU_IPC_PREFIX", ("cantest" + std::to_string(getpid()) + ".").c_str(), 1);
    setenv("HU_LOG", clientLog.c_str(), 1);
}

TestRoot::~TestRoot()
{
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

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HubProcess::HubProcess(const std::vector<std::string>& args)
{
    const TestRoot& root = TestRoot::get();
    std::ofstream(root.hubLog, std::ios::trunc).close();
    testsupport::ProgramCommand command = testsupport::programCommand(CAN_HUB_BINARY, args);
    std::vector<char*> argv = command.execArgv();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("HU_LOG", root.hubLog.c_str(), 1);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(command.file.c_str(), argv.data());
        _exit(127);
    }
    bool ended = false;
    eventually([this, &ended] {
        ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return ended || log().find("Ready.") != std::string::npos;
    });
    if (ended || log().find("Ready.") == std::string::npos) {
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        throw std::runtime_error("can-hub did not get ready:\n" + log());
    }
}

HubProcess::~HubProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void HubProcess::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

int HubProcess::wait()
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

} // namespace cantest
