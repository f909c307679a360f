#include "TabPeerRun.h"

#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace tabpeer {

// Spawned, not forked: a forked child of an emulated test (the armhf build) does not survive.
void run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { PYTHON3, "-B", TABFILE_PEER };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, PYTHON3, nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start the peer");
    int status = -1;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the peer failed: tabfile.py " + arguments.front());
}

} // namespace tabpeer
