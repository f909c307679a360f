#pragma once

// The real event-hub as a child of the test, in the process's test root (TestRoot.h), logging
// to "<root>/event-hub.log".

#include "ChildProgram.h"

#include <csignal>

namespace testsupport {

// Made ready before the broker starts: its socket's folder exists, and the connection turn a
// broker of an earlier test left free is gone, so it cannot be mistaken for the new one's.
struct BrokerPlace {
    BrokerPlace();
};

class BrokerProcess : private BrokerPlace, public ChildProgram {
public:
    // Starts the broker and returns once its connection turn says that it listens; raises
    // with its log when it ends first or never gets there.
    BrokerProcess();
    void terminate() { signal(SIGTERM); }
};

} // namespace testsupport
