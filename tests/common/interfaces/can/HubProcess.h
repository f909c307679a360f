#pragma once

// The real can-hub in the test root (TestRoot.h), logging to "<root>/can-hub.log".

#include "ChildProgram.h"
#include "TestRoot.h"

#include <functional>
#include <string>
#include <vector>

namespace cantest {

using testsupport::readFile;
using testsupport::TestRoot;

// Polls `condition` every 5 ms for up to 20 s (a failure bound, not a timing claim).
bool eventually(const std::function<bool()>& condition);

class HubProcess : public testsupport::ChildProgram {
public:
    // Starts `can-hub args...` and returns once its frame socket accepts clients.
    explicit HubProcess(const std::vector<std::string>& args = {});
};

} // namespace cantest
