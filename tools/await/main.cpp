// await: waits for one ready signal of a program that scripts/run started: until a path
// exists (a socket, a pid file, a ready file), or with a pattern until the file at the path
// holds a line that matches it (ECMAScript). It sleeps in poll on inotify and, with --pid, on
// the program's pidfd, so it returns the moment the signal comes or the program ends.
//
//   await [--pid PID] [--timeout SECONDS] [--from BYTES] PATH [PATTERN]
//
// With --from, a pattern is looked for only in what the file holds from that byte on: the
// lines a program wrote before it was started again are no signal of its new start.
// Status: 0 ready, 1 the program ended first, 2 usage, 3 timed out.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int ReadyStatus = 0;
constexpr int EndedStatus = 1;
constexpr int UsageStatus = 2;
constexpr int TimeoutStatus = 3;

struct Options {
    pid_t pid { -1 };
    double timeoutSeconds { 60 };
    off_t from { 0 };
    std::string path;
    std::optional<std::regex> pattern;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--pid") == 0) {
            options.pid = pid_t(std::strtol(argv[i + 1], &end, 10));
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            options.timeoutSeconds = std::strtod(argv[i + 1], &end);
        } else if (std::strcmp(argv[i], "--from") == 0) {
            options.from = off_t(std::strtoll(argv[i + 1], &end, 10));
            if (options.from < 0)
                return false;
        } else {
            return false;
        }
        if (end == argv[i + 1] || *end != '\0')
            return false;
    }
    if (i >= argc || i + 2 < argc)
        return false;
    options.path = argv[i];
    try {
        if (i + 1 < argc)
            options.pattern.emplace(argv[i + 1]);
    } catch (const std::regex_error&) {
        return false;
    }
    return !options.path.empty();
}

double now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Follows the file from its start and tells when a whole line matches.
class LineMatcher {
public:
    LineMatcher(const std::regex& pattern, off_t from) : m_pattern(pattern), m_from(from) {}
    ~LineMatcher()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const std::string& path)
    {
        if (m_fd < 0) {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_fd >= 0 && m_from > 0)
                ::lseek(m_fd, m_from, SEEK_SET);
        }
        return m_fd >= 0;
    }

    bool matched()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            m_pending.append(buffer, size_t(n));
            size_t end;
            while ((end = m_pending.find('\n')) != std::string::npos) {
                const bool match = std::regex_search(m_pending.begin(), m_pending.begin() + long(end), m_pattern);
                m_pending.erase(0, end + 1);
                if (match)
                    return true;
            }
        }
        return false;
    }

private:
    const std::regex& m_pattern;
    const off_t m_from;
    int m_fd { -1 };
    std::string m_pending;
};

// The deepest folder on the way to the path that exists: where the next step appears.
std::string deepestFolder(const std::string& path)
{
    std::string folder = path;
    do {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    } while (folder != "." && folder != "/" && !exists(folder));
    return folder;
}

int run(const Options& options)
{
    const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) {
        std::perror("await: inotify_init1");
        return UsageStatus;
    }
    int pidFd = -1;
    if (options.pid > 0) {
        pidFd = int(syscall(SYS_pidfd_open, options.pid, 0));
        if (pidFd < 0)
            return EndedStatus;
    }
    std::optional<LineMatcher> lines;
    if (options.pattern)
        lines.emplace(*options.pattern, options.from);
    const double deadline = now() + options.timeoutSeconds;
    for (;;) {
        // Watch first, look after: whatever happens once the watch is there wakes the poll,
        // and what happened before it is seen by the second look.
        if (!exists(options.path)) {
            const std::string folder = deepestFolder(options.path);
            inotify_add_watch(notify, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
            if (exists(options.path) || deepestFolder(options.path) != folder)
                continue;
        } else if (!lines) {
            return ReadyStatus;
        } else {
            inotify_add_watch(notify, options.path.c_str(), IN_MODIFY);
            if (lines->open(options.path) && lines->matched())
                return ReadyStatus;
        }
        pollfd fds[2] = { { notify, POLLIN, 0 }, { pidFd, POLLIN, 0 } };
        const double left = deadline - now();
        if (left <= 0)
            return TimeoutStatus;
        const int ready = ::poll(fds, pidFd >= 0 ? 2 : 1, int(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) {
            std::perror("await: poll");
            return UsageStatus;
        }
        char events[4096];
        while (::read(notify, events, sizeof events) > 0) {
        }
        // A last look: the program may have given its signal just before it ended.
        if (pidFd >= 0 && (fds[1].revents & POLLIN)) {
            const bool ready = exists(options.path) && (!lines || (lines->open(options.path) && lines->matched()));
            return ready ? ReadyStatus : EndedStatus;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs("usage: await [--pid PID] [--timeout SECONDS] [--from BYTES] PATH [PATTERN]\n", stderr);
        return UsageStatus;
    }
    return run(options);
}
