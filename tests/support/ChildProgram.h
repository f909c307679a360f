#pragma once

// One of our programs started as a child of the test, writing its log lines to a file of its
// own. It dies with the test process (and is killed when the object goes), so a failed
// assertion never leaves a program running. Each one leads a session of its own, as the
// device's supervisor and the host run start them.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Polls every 5 ms for up to 30 s (a failure bound, not a timing claim).
bool eventually(const std::function<bool()>& condition);

class ChildProgram {
public:
    // Starts `program args...` with HU_LOG set to `logFile` (emptied first).
    ChildProgram(const std::string& program, const std::vector<std::string>& args, std::string logFile);
    // The same, with standard output and standard error into files (emptied first).
    ChildProgram(const std::string& program, const std::vector<std::string>& args, std::string logFile,
                 const std::string& outputFile, const std::string& errorFile);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Returns once the log holds `text`; throws with the log when the program ends first or
    // the bound runs out (a failure bound, not a timing claim). The program is gone then.
    void waitForLog(const std::string& text, const std::string& name, int seconds = 30);
    // Whether it still runs; an ended program is reaped and its status kept for wait().
    bool running();
    void signal(int number);
    // Exit status (128 + n for signal n).
    int wait();

    pid_t pid() const { return m_pid; }
    const std::string& logFile() const { return m_logFile; }
    std::string log() const;

private:
    std::string m_logFile;
    pid_t m_pid { -1 };
    int m_status { -1 };
};

} // namespace testsupport
