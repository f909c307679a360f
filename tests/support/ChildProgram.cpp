/*
 * Starts a program by fork and exec, follows it through its log file and reaps it. The constructor
 * empties the files and forks; the parent returns at once, so a test that needs the program ready
 * calls waitForLog() next. m_pid and m_status carry the state between the methods: m_pid is
 * positive while there is a child to signal or reap, and -1 once it has been reaped. The two
 * polling helpers stand apart from the class and work on whatever condition they are given.
 */
#include "ChildProgram.h"
#include "EventuallyAfter.h"

#include "TestProgram.h"
#include "TestRoot.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so it runs at least once and gets a last try
    // after the final sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool eventuallyAfter(const std::function<void()>& action, const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        action();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return false;
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args, std::string logFile)
    : ChildProgram(program, args, std::move(logFile), {}, {})
{
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args, std::string logFile,
                           const std::string& outputFile, const std::string& errorFile)
    : m_logFile(std::move(logFile))
{
    // Emptied before the fork, so waitForLog() cannot match a line left by an earlier run.
    std::ofstream(m_logFile, std::ios::trunc).close();
    for (const std::string& file : { outputFile, errorFile })
        if (!file.empty())
            std::ofstream(file, std::ios::trunc).close();
    const auto redirect = [](const std::string& file, int target) {
        if (file.empty())
            return;
        // The parent has already created the file, so O_CREAT is not needed. The descriptor made
        // by dup2 does not inherit O_CLOEXEC and so stays open across execv.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::dup2(fd, target) < 0)
            _exit(127);
        ::close(fd);
    };
    ProgramCommand command = programCommand(program, args);
    std::vector<char*> argv = command.execArgv();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A session of its own, as every supervisor starts our programs: a terminal the
        // program opens without O_NOCTTY becomes its controlling one, and its hang-up shows.
        setsid();
        setenv("HU_LOG", m_logFile.c_str(), 1);
        // A blocked signal mask survives both fork and exec; without this reset, a SIGTERM blocked
        // in the test would stay pending in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        redirect(outputFile, STDOUT_FILENO);
        redirect(errorFile, STDERR_FILENO);
        execv(command.file.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
}

ChildProgram::~ChildProgram()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void ChildProgram::waitForLog(const std::string& text, const std::string& name, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (log().find(text) == std::string::npos) {
        if (!running())
            throw std::runtime_error(name + " ended before it was ready:\n" + log());
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            throw std::runtime_error(name + " never got ready:\n" + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProgram::running()
{
    // With WNOHANG, waitpid gives 0 while the child lives. Once it is reaped its number may be
    // reused, so m_pid is cleared to keep a later kill from hitting another process.
    if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void ChildProgram::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

int ChildProgram::wait()
{
    if (m_pid > 0) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    // The status may come from the waitpid above or from an earlier running(). An exit with 3
    // gives 3, and an end by SIGTERM (15) gives 143.
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    return WIFSIGNALED(m_status) ? 128 + WTERMSIG(m_status) : -1;
}

std::string ChildProgram::log() const
{
    return readFile(m_logFile);
}

} // namespace testsupport
