#pragma once

// The real can-hub under this test process's temporary root. The root and the log files are
// fixed before anything reads the environment.

#include "ChildProgram.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cantest {

struct TestRoot {
    std::string root;
    std::string clientLog; // this process's own log lines
    std::string hubLog;

    static const TestRoot& get();

private:
    TestRoot();
    ~TestRoot();
};

using testsupport::readFile;

// Polls `condition` every 5 ms for up to 20 s (a failure bound, not a timing claim).
bool eventually(const std::function<bool()>& condition);

class HubProcess : public testsupport::ChildProgram {
public:
    // Starts `can-hub args...` and returns once its frame socket accepts clients.
    explicit HubProcess(const std::vector<std::string>& args = {});
};

} // namespace cantest
