#include "HubProcess.h"

#include "TestProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cantest {

TestRoot::TestRoot()
{
    char pattern[] = "/tmp/hu-can-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    clientLog = root + "/client.log";
    hubLog = root + "/can-hub.log";
    setenv("HU_ROOT", root.c_str(), 1);
    setenv("HU_IPC_PREFIX", ("cantest" + std::to_string(getpid()) + ".").c_str(), 1);
    setenv("HU_LOG", clientLog.c_str(), 1);
}

TestRoot::~TestRoot()
{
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

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HubProcess::HubProcess(const std::vector<std::string>& args)
    : ChildProgram(CAN_HUB_BINARY, args, TestRoot::get().hubLog)
{
    waitForLog("Ready.", "can-hub", 20);
}

} // namespace cantest
