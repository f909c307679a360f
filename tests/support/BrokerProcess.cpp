#include "BrokerProcess.h"

#include "LockFileTurn.h"
#include "TestRoot.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// Generous for an emulated run; a broker that never starts fails the test instead of hanging it.
constexpr auto startBound = std::chrono::seconds(60);

// The connection turn of a host root: its lock file.
std::string turnLock()
{
    return TestRoot::process().path("/var/volatile/event-hub.lock");
}

} // namespace

BrokerPlace::BrokerPlace()
{
    std::filesystem::create_directories(TestRoot::process().path("/var/volatile"));
    std::filesystem::remove(turnLock());
}

BrokerProcess::BrokerProcess()
    : ChildProgram(EVENT_HUB_BINARY, {}, TestRoot::process().path("/event-hub.log"))
{
    LockFileTurn turn(turnLock());
    const auto deadline = std::chrono::steady_clock::now() + startBound;
    for (;;) {
        if (!running())
            throw std::runtime_error("event-hub ended before it was ready:\n" + log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("event-hub never got ready:\n" + log());
        // Taken and given back, as every client does around its connect.
        if (turn.tryOpen() && turn.tryTake()) {
            turn.release();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace testsupport
