#pragma once

// The real event-hub in this test process's temporary root. The root, the IPC prefix and the
// log file of the process are fixed before anything reads the environment.

#include "ChildProgram.h"
#include "Event.h"
#include "EventPoll.h"

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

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

// Posts `mark` and waits on `poll` until the broker passes it back into `received`; returns
// the records that came before it and takes them and the mark out of `received`. A mark that
// never comes back fails the test.
std::vector<Notify> recordsBefore(const Notify& mark, std::vector<Notify>& received, EventPoll& poll);

} // namespace brokertest
