#include "BrokerProcess.h"

#include "TestRoot.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// Generous for an emulated run; a broker that never starts fails the test instead of hanging it.
constexpr auto startBound = std::chrono::seconds(60);

std::string readySemaphore()
{
    return TestRoot::process().ipcName("/event-hub-ready");
}

} // namespace

BrokerPlace::BrokerPlace()
{
    std::filesystem::create_directories(TestRoot::process().path("/var/volatile"));
    sem_unlink(readySemaphore().c_str());
}

BrokerProcess::BrokerProcess()
    : ChildProgram(EVENT_HUB_BINARY, {}, TestRoot::process().path("/event-hub.log"))
{
    const std::string name = readySemaphore();
    const auto deadline = std::chrono::steady_clock::now() + startBound;
    for (;;) {
        if (!running())
            throw std::runtime_error("event-hub ended before it was ready:\n" + log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("event-hub never got ready:\n" + log());
        sem_t* ready = sem_open(name.c_str(), 0);
        if (ready == SEM_FAILED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Taken and given back, as every client does around its connect.
        timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1'000'000'000;
        }
        const bool taken = sem_timedwait(ready, &until) == 0;
        if (taken)
            sem_post(ready);
        sem_close(ready);
        if (taken)
            return;
    }
}

} // namespace testsupport
