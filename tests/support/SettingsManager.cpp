/*
 * Starts config-keeper under the supervisor in the process's test root and returns once its ready
 * file exists. When it does not, the constructor raises with the supervisor's log.
 */
#include "SettingsManager.h"

#include "TestProgram.h"
#include "TestRoot.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {

SettingsManager::SettingsManager()
{
    const TestRoot& root = TestRoot::process();
    const std::string ready = root.path("/config-keeper.ready");
    // A file left by an earlier instance in the same root would end the wait at once.
    std::filesystem::remove(ready);
    std::vector<std::string> args { "--ready-file", ready, "--timeout", "60", "--" };
    const ProgramCommand keeper = programCommand(CONFIG_KEEPER_BINARY, {});
    args.insert(args.end(), keeper.argv.begin(), keeper.argv.end());
    m_supervisor = std::make_unique<ChildProgram>(SUPERVISOR_BINARY, args, root.path("/config-keeper.log"));
    // The wait also ends when the supervisor does, so the file is checked again afterwards.
    if (!eventually([&] { return std::filesystem::exists(ready) || !m_supervisor->running(); })
        || !std::filesystem::exists(ready))
        throw std::runtime_error("config-keeper did not get ready:\n" + m_supervisor->log());
}

SettingsManager::~SettingsManager()
{
    m_supervisor->signal(SIGTERM);
    m_supervisor->wait();
}

} // namespace testsupport
