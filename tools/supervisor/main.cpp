// supervisor: stands in for the device's outside supervisor. It starts one program, waits for
// the program's SIGUSR1 (its "I am ready"), reports readiness, then stays until the program
// ends, passing SIGTERM and SIGINT on to it, and exits with the program's status. The
// program's SIGUSR2 asks for a factory reset: the device's supervisor restarts the system for
// it; this one creates the file given with --reset-file (scripts/run restarts the run on it).
//
//   supervisor [--ready-fd N | --ready-file PATH] [--reset-file PATH] [--timeout SECONDS] -- PROG ARGS...
//
// Readiness goes to one place: a byte written to fd N (which is then closed), an empty file
// created at PATH, or the line "ready" on standard output (the default). When the program is
// not ready within the timeout (30 s unless set), it is stopped and the exit status is 1.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int NotReadyStatus = 1;
constexpr int UsageStatus = 2;
constexpr int CannotStartStatus = 127;
// Time a program that missed its readiness gets between SIGTERM and SIGKILL.
constexpr double StopGraceSeconds = 5;
constexpr int HandledSignals[] { SIGUSR1, SIGUSR2, SIGCHLD, SIGTERM, SIGINT };

struct Options {
    int readyFd { -1 };
    const char* readyFile { nullptr };
    const char* resetFile { nullptr };
    double timeoutSeconds { 30 };
    char** program { nullptr }; // null-terminated argv of the child
};

void usage()
{
    std::fputs("usage: supervisor [--ready-fd N | --ready-file PATH] [--reset-file PATH] [--timeout SECONDS]"
               " -- PROG ARGS...\n",
               stderr);
}

bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

bool parseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc && std::string_view(argv[i]) != "--"; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[i + 1];
        double number = 0;
        if (option == "--ready-fd" && parseNumber(value, number) && number >= 0
            && number == static_cast<int>(number))
            options.readyFd = static_cast<int>(number);
        else if (option == "--ready-file" && *value != '\0')
            options.readyFile = value;
        else if (option == "--reset-file" && *value != '\0')
            options.resetFile = value;
        else if (option == "--timeout" && parseNumber(value, number) && number > 0)
            options.timeoutSeconds = number;
        else
            return false;
    }
    if (i + 1 >= argc || (options.readyFd >= 0 && options.readyFile))
        return false;
    options.program = argv + i + 1;
    // The child must not hold the readiness pipe open, or a reader would never see its end.
    return options.readyFd < 0 || fcntl(options.readyFd, F_SETFD, FD_CLOEXEC) == 0;
}

void reportReady(const Options& options)
{
    bool ok = true;
    if (options.readyFd >= 0) {
        ok = write(options.readyFd, "1", 1) == 1;
        close(options.readyFd);
    } else if (options.readyFile) {
        const int fd = open(options.readyFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0 && close(fd) == 0;
    } else {
        ok = std::fputs("ready\n", stdout) >= 0 && std::fflush(stdout) == 0;
    }
    if (!ok)
        std::fprintf(stderr, "supervisor: cannot report readiness: %s\n", std::strerror(errno));
}

double now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

timespec toTimespec(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    timespec ts {};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
}

int exitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    return 128 + WTERMSIG(waitStatus);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage();
        return UsageStatus;
    }

    // Dispositions survive exec: whatever we were started with (a shell's background job
    // ignores SIGINT) must not reach the child, and an ignored SIGCHLD would reap it for us.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : HandledSignals) {
        std::signal(sig, SIG_DFL);
        sigaddset(&handled, sig);
    }
    // A reader that went away must not kill us through SIGPIPE while the child runs.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &handled, &previous);

    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "supervisor: fork: %s\n", std::strerror(errno));
        return CannotStartStatus;
    }
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execvp(options.program[0], options.program);
        std::fprintf(stderr, "supervisor: cannot start %s: %s\n", options.program[0],
                     std::strerror(errno));
        _exit(CannotStartStatus);
    }

    bool ready = false;
    bool timedOut = false;
    bool killed = false;
    double deadline = now() + options.timeoutSeconds;
    for (;;) {
        siginfo_t info {};
        int sig;
        if (ready || killed) {
            sig = sigwaitinfo(&handled, &info);
        } else {
            const timespec wait = toTimespec(deadline - now());
            sig = sigtimedwait(&handled, &info, &wait);
        }
        if (sig < 0 && errno == EAGAIN) {
            if (!timedOut) {
                std::fprintf(stderr, "supervisor: %s not ready within %g s, stopping it\n",
                             options.program[0], options.timeoutSeconds);
                timedOut = true;
                kill(child, SIGTERM);
                deadline = now() + StopGraceSeconds;
            } else {
                killed = true;
                kill(child, SIGKILL);
            }
            continue;
        }
        if (sig < 0)
            continue; // EINTR
        switch (sig) {
        case SIGUSR1:
            // Only the child's own signal counts: that is the program saying it is ready.
            if (info.si_pid == child && !ready && !timedOut) {
                ready = true;
                reportReady(options);
            }
            break;
        case SIGUSR2:
            // The settings manager's factory-reset request: the device's supervisor answers it
            // by restarting the system; here whoever started the run does, told by the file.
            if (info.si_pid == child) {
                std::fprintf(stderr, "supervisor: %s asks for a factory reset\n", options.program[0]);
                if (options.resetFile) {
                    const int fd = open(options.resetFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || close(fd) != 0)
                        std::fprintf(stderr, "supervisor: cannot tell the factory reset: %s\n", std::strerror(errno));
                }
            }
            break;
        case SIGTERM:
        case SIGINT:
            kill(child, sig);
            break;
        case SIGCHLD: {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) != child)
                break;
            if (timedOut)
                return NotReadyStatus;
            if (!ready)
                std::fprintf(stderr, "supervisor: %s ended before it was ready\n",
                             options.program[0]);
            return exitStatusOf(status);
        }
        }
    }
}
