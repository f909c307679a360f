/*
 * Keeps a Python child exchanging two paths while a test goes on. The constructor spawns it and
 * blocks on a pipe until the child reports its first exchange, and raises if that report never
 * comes. The destructor kills and reaps the child before it looks at the names, since they could
 * still change under a living one.
 */
#include "NameSwapper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <stdio.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

NameSwapper::NameSwapper(const std::filesystem::path& a, const std::filesystem::path& b)
    : m_a(a)
    , m_b(b)
{
    int ready[2];
    // The child keeps only the copy made as descriptor 1. With the parent's write end closed as
    // well, a child that dies early shows up as end of file on the read.
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the swapper");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // nameswapper.py writes its byte to its standard output once the names were exchanged.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    const std::string first = a.string();
    const std::string second = b.string();
    std::vector<char*> argv { const_cast<char*>("python3"), const_cast<char*>(NAME_SWAPPER),
                              const_cast<char*>(first.c_str()), const_cast<char*>(second.c_str()), nullptr };
    const int spawned = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char byte = 0;
    ssize_t got;
    while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) { }
    ::close(ready[0]);
    // posix_spawnp returns its error instead of setting errno. Only a spawn that worked leaves a
    // child to reap here.
    if (spawned != 0 || got != 1) {
        if (spawned == 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error("the swapper did not start swapping " + first + " and " + second);
    }
}

NameSwapper::~NameSwapper()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Stopped after an odd number of exchanges: put back.
    std::error_code error;
    // A link at the first name and none at the second is taken as the exchanged state;
    // RENAME_EXCHANGE swaps both in one step.
    if (std::filesystem::is_symlink(m_a, error) && !std::filesystem::is_symlink(m_b, error))
        ::renameat2(AT_FDCWD, m_a.c_str(), AT_FDCWD, m_b.c_str(), RENAME_EXCHANGE);
}

} // namespace testsupport
