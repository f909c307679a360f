#pragma once

// The real event-hub in this test process's temporary root. The root, the IPC prefix and the
// log file of the process are fixed before anything reads the environment.

#include "ChildProgram.h"

#include <csignal>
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

using testsupport::readFile;

class BrokerProcess : public testsupport::ChildProgram {
public:
    // Starts the broker and returns once it has logged "Ready.".
    BrokerProcess();
    void terminate() { signal(SIGTERM); }
};

} // namespace brokertest
