// keeper_parent_stub: a parent that notes the signals it is sent, for the tests of how the
// settings manager tells its supervisor. Unlike the supervisor stand-in it takes SIGUSR2 too
// and signals from any sender.
//
//   keeper_parent_stub RECORD [-- PROG ARGS...]
//
// RECORD is created once the stub is ready for signals; every SIGUSR1 and SIGUSR2 then
// appends "USR1 <sender pid>" or "USR2 <sender pid>" to it.
// With a program it starts it, passes SIGTERM and SIGINT on and ends with the program's
// status; without one it waits for SIGTERM or SIGINT and ends with status 0.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] { SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGCHLD };

void note(const char* record, const char* what, pid_t sender)
{
    if (std::FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%s %d\n", what, int(sender));
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc > 2 && (std::string_view(argv[2]) != "--" || argc < 4))) {
        std::fputs("usage: keeper_parent_stub RECORD [-- PROG ARGS...]\n", stderr);
        return 2;
    }
    const char* record = argv[1];

    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : handledSignals) {
        std::signal(sig, SIG_DFL);
        sigaddset(&handled, sig);
    }
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &handled, &previous);
    // The record exists from the moment a signal can no longer end the stub.
    if (std::FILE* file = std::fopen(record, "a"))
        std::fclose(file);

    pid_t child = -1;
    if (argc > 2) {
        child = fork();
        if (child < 0)
            return 127;
        if (child == 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            execv(argv[3], argv + 3);
            std::fprintf(stderr, "keeper_parent_stub: cannot start %s: %s\n", argv[3], std::strerror(errno));
            _exit(127);
        }
    }

    for (;;) {
        siginfo_t info {};
        const int sig = sigwaitinfo(&handled, &info);
        switch (sig) {
        case SIGUSR1: note(record, "USR1", info.si_pid); break;
        case SIGUSR2: note(record, "USR2", info.si_pid); break;
        case SIGTERM:
        case SIGINT:
            if (child < 0)
                return 0;
            kill(child, sig);
            break;
        case SIGCHLD: {
            int status = 0;
            if (child > 0 && waitpid(child, &status, WNOHANG) == child)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        default: break;
        }
    }
}
