/*
 * Starts the real can-hub and blocks until its log says it is ready, and offers a polling loop
 * with a deadline for conditions that another process brings about.
 */
#include "HubProcess.h"

#include <chrono>
#include <thread>

namespace cantest {

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Checked before the deadline, so a condition that already holds succeeds without a sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HubProcess::HubProcess(const std::vector<std::string>& args)
    : ChildProgram(CAN_HUB_BINARY, args, TestRoot::process().path("/can-hub.log"))
{
    waitForLog("Ready.", "can-hub", 20);
}

} // namespace cantest
