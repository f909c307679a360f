#pragma once

// Starting one of our own programs from a test. In the armhf build the tests run under qemu
// user emulation, which cannot exec another ARM program by itself (the host has no binfmt
// hook for it), so the emulator named by HU_TEST_EMULATOR goes in front; natively it is empty.
// Host programs (/bin/sh, stubs, python3) are exec'd directly in both builds.

#include <sstream>
#include <string>
#include <vector>

#ifndef HU_TEST_EMULATOR
#define HU_TEST_EMULATOR ""
#endif

namespace testsupport {

struct ProgramCommand {
    std::string file;              // what to pass to execv
    std::vector<std::string> argv; // its argument vector

    // Pointers into argv for execv; valid while this object lives unchanged.
    std::vector<char*> execArgv()
    {
        std::vector<char*> result;
        for (std::string& arg : argv)
            result.push_back(arg.data());
        result.push_back(nullptr);
        return result;
    }
};

// The command that runs `program` with `args`; argv[0] is `argv0` (the program path when empty).
inline ProgramCommand programCommand(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& argv0 = {})
{
    ProgramCommand command;
    std::istringstream emulator(HU_TEST_EMULATOR);
    for (std::string word; emulator >> word;)
        command.argv.push_back(word);
    const std::string name = argv0.empty() ? program : argv0;
    if (command.argv.empty()) {
        command.file = program;
        command.argv.push_back(name);
    } else {
        // qemu's -0 sets the guest's argv[0], which programs use as their name.
        command.file = command.argv.front();
        command.argv.insert(command.argv.end(), { "-0", name, program });
    }
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return command;
}

} // namespace testsupport
