#include "TestRoot.h"

#include <cerrno>
#include <string>

namespace testsupport {

TestRoot& TestRoot::process()
{
    // Named after the test program, so a root left by a killed run says whose it was.
    static TestRoot root(std::string("hu-") + program_invocation_short_name);
    static const bool exported = (root.exportEnvironment(), true);
    (void)exported;
    return root;
}

namespace {

// Made before main, so that no reader of the host contract runs first.
[[maybe_unused]] const TestRoot& earlyRoot = TestRoot::process();

} // namespace

} // namespace testsupport
