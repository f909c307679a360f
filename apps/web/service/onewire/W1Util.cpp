#include "W1Util.h"

#include "CommandRunner.h"
#include "Host.h"

namespace onewire {
namespace {

// The input goes into the pipe while the tool runs; beyond this the request is refused
// rather than fed to a tool that may stop reading.
constexpr size_t maxInput = 4096;

std::string describeEnd(const host::CommandResult& result)
{
    if (result.signal != 0)
        return "w1-util was ended by signal " + std::to_string(result.signal);
    if (result.status == 127)
        return "w1-util could not be executed (exit status 127)";
    return "w1-util exited with status " + std::to_string(result.status);
}

} // namespace

ToolRun runW1Util(const std::string& input, std::chrono::milliseconds limit)
{
    if (input.size() > maxInput)
        return { false, "w1-util input of " + std::to_string(input.size()) + " bytes is too long" };
    const std::string program = host::findOnSearchPath(host::oneWireTool);
    if (program.empty())
        return { false, "w1-util.py is not on the search path" };

    host::Command command;
    command.argv = { program, "-e", "-m", "knob" };
    command.input = input;
    command.output = host::Command::Output::File;
    command.outputFile = "/dev/kmsg";
    command.appendOutput = true;
    command.timeLimit = limit;
    const host::CommandResult result = host::runCommand(command);
    if (result.timedOut)
        return { false, "w1-util did not end within " + std::to_string(limit.count()) + " ms and was killed" };
    if (result.status < 0)
        return { false, "w1-util could not be started: " + result.error };
    if (result.status == 0)
        return { true, {} };
    return { false, describeEnd(result) };
}

} // namespace onewire
