#pragma once

// The real event-hub in this test process's temporary root. The root, the IPC prefix and the
// log file of the process are fixed before anything reads the environment.

#include <string>
#include <sys/types.h>

namespace brokertest {

// Removed again, with the semaphore, when the process ends.
struct TestRoot {
    std::string root;
    std::string clientLog; // this process's own log lines
    std::string brokerLog;
    std::string semaphore;

    static const TestRoot& get();

private:
    TestRoot();
    ~TestRoot();
};

std::string readFile(const std::string& path);

class BrokerProcess {
public:
    // Starts the broker and returns once it has logged "Ready.".
    BrokerProcess();
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    void terminate();
    // Exit status (128 + n for signal n).
    int wait();
    std::string log() const { return readFile(TestRoot::get().brokerLog); }

private:
    pid_t m_pid { -1 };
    int m_status { -1 };
};

} // namespace brokertest
