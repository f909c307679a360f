#pragma once

// The settings manager as it runs in the system: the real event-hub, the real config-keeper
// under the supervisor stand-in (or under a parent stub that notes signals), all in this test
// program's temporary root and IPC namespace. The test itself plays another program: it opens
// the blocks the settings manager created, reads them through the schema and writes them with
// set-and-post.

#include "BrokerProcess.h"
#include "TestProgram.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace keepertest {

const std::string& root();
// Folders and files the system sees under the root ("/home/root" ...).
std::string rooted(const std::string& fixedPath);
// The settings file of the current settings, as the system sees it.
inline const std::string currentFile = "/home/root/.current.stp";
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::string keeperLog();
// Whether the settings manager's log holds the text.
bool inLog(const std::string& text);
// Whether this process sees only its own root and IPC namespace; nothing may run otherwise.
bool isolated();
// Shared-memory names of this run (the broker's semaphore aside).
std::vector<std::string> sharedMemoryNames();
// Empties the settings manager's log and the root's data, device and proc stand-ins.
void resetRoot();

// A running process whose parent is the given one, or -1.
pid_t childOf(pid_t parent);

// Polls until the condition holds; false when it still does not after the limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A child process of the test; killed at the end of the test if it still runs.
class Process {
public:
    // Standard output and error go to files of the root; HU_LOG to the settings manager's log.
    explicit Process(testsupport::ProgramCommand command);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    void signal(int number);
    // Exit status, 128 + n for signal n.
    int wait();
    std::string errors() const;

private:
    pid_t m_pid { -1 };
    int m_status { -1 };
    std::string m_errors;
};

testsupport::ProgramCommand keeperCommand(const std::vector<std::string>& args = {});

// config-keeper under the supervisor stand-in; returns once the supervisor reports it ready.
class Keeper {
public:
    explicit Keeper(const std::vector<std::string>& args = {});

    Process& supervisor() { return m_supervisor; }
    // The settings manager itself, the supervisor's child.
    pid_t pid() const;
    // SIGTERM through the supervisor; the exit status of the settings manager.
    int stop();

private:
    std::string m_ready;
    Process m_supervisor;
};

// config-keeper under the parent stub, which notes every SIGUSR1 and SIGUSR2 it is sent.
class StubbedKeeper {
public:
    explicit StubbedKeeper(const std::vector<std::string>& args = {});

    Process& parent() { return m_parent; }
    // The lines the stub noted ("USR1 <pid>").
    std::vector<std::string> signals() const;
    int stop();

private:
    std::string m_record;
    Process m_parent;
};

// The test as a program among the others: all 23 blocks opened and a broker connection.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    template <typename Block>
    Block& block()
    {
        return *static_cast<Block*>(data(gen::BlockTraits<Block>::memoryIndex));
    }
    // The variable's value as the schema writes it.
    std::string text(const std::string& variable, unsigned element = 0) const;

private:
    void* data(unsigned memoryIndex);
};

// SIGUSR1 that reached this test process since the test began. A settings manager that the
// test starts itself has the test for its parent; the signal must not end the test.
int sigusr1Received();

// Every test starts from an emptied root next to a broker of its own.
class KeeperTest : public ::testing::Test {
protected:
    KeeperTest();
    void SetUp() override { ASSERT_TRUE(isolated()) << "the test would reach outside its root"; }

    testsupport::BrokerProcess broker;
};

} // namespace keepertest
