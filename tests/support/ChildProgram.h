#pragma once

// One of our programs started as a child of the test, writing its log lines to a file of its
// own. It dies with the test process (and is killed when the object goes), so a failed
// assertion never leaves a program running.

#include "TestProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ChildProgram {
public:
    // Starts `program args...` with HU_LOG set to `logFile` (emptied first).
    ChildProgram(const std::string& program, const std::vector<std::string>& args, std::string logFile)
        : m_logFile(std::move(logFile))
    {
        std::ofstream(m_logFile, std::ios::trunc).close();
        ProgramCommand command = programCommand(program, args);
        std::vector<char*> argv = command.execArgv();
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("HU_LOG", m_logFile.c_str(), 1);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(command.file.c_str(), argv.data());
            _exit(127);
        }
    }

    ~ChildProgram()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Returns once the log holds `text`; throws with the log when the program ends first or
    // the bound runs out (a failure bound, not a timing claim). The program is gone then.
    void waitForLog(const std::string& text, const std::string& name, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (log().find(text) == std::string::npos) {
            if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error(name + " ended before it was ready:\n" + log());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                throw std::runtime_error(name + " never got ready:\n" + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void signal(int number)
    {
        if (m_pid > 0)
            kill(m_pid, number);
    }

    // Exit status (128 + n for signal n).
    int wait()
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

    std::string log() const { return readFile(m_logFile); }

private:
    std::string m_logFile;
    pid_t m_pid { -1 };
    int m_status { -1 };
};

} // namespace testsupport
