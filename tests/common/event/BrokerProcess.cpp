#include "BrokerProcess.h"

#include "TestProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <semaphore.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brokertest {

TestRoot::TestRoot()
{
    char pattern[] = "/tmp/hu-event-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    clientLog = root + "/client.log";
    brokerLog = root + "/event-hub.log";
    fs::create_directories(root + "/var/volatile");
    const std::string prefix = "evtest" + std::to_string(getpid()) + ".";
    semaphore = "/" + prefix + "event-hub-ready";
    setenv("HU_ROOT", root.c_str(), 1);
    setenv("HU_IPC_PREFIX", prefix.c_str(), 1);
    setenv("HU_LOG", clientLog.c_str(), 1);
}

TestRoot::~TestRoot()
{
    sem_unlink(semaphore.c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

const TestRoot& TestRoot::get()
{
    static const TestRoot testRoot;
    return testRoot;
}

// Fixed before main, so that no reader of the environment runs first.
[[maybe_unused]] const TestRoot& earlyRoot = TestRoot::get();

BrokerProcess::BrokerProcess()
    : ChildProgram(EVENT_HUB_BINARY, {}, TestRoot::get().brokerLog)
{
    waitForLog("Ready.", "event-hub");
}

std::vector<Notify> recordsBefore(const Notify& mark, std::vector<Notify>& received, EventPoll& poll)
{
    post(int(mark.id), mark.a, mark.b);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto at = std::find(received.begin(), received.end(), mark);
        if (at != received.end()) {
            std::vector<Notify> records(received.begin(), at);
            received.erase(received.begin(), at + 1);
            return records;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the broker did not pass the mark back";
            return {};
        }
        poll.wait(100);
    }
}

} // namespace brokertest
