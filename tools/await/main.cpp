// await: waits for one ready signal of a program that scripts/run started: until a path
// exists (a socket, a pid file, a ready file), or with a pattern until the file at the path
// holds a line that matches it (POSIX extended). It sleeps in poll on inotify and, with --pid,
// on the program's pidfd, so it returns the moment the signal comes or the program ends.
//
//   await [--pid PID] [--timeout SECONDS] [--from BYTES] PATH [PATTERN]
//
// With --from, a pattern is looked for only in what the file holds from that byte on: the
// lines a program wrote before it was started again are no signal of its new start.
// Status: 0 ready, 1 the program ended first, 2 usage, 3 timed out.
//
// A host run starts one await for each program it waits on, one after the other: the tool uses
// the C library only (no libstdc++ to load and relocate), so each run costs about an exec.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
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
    const char* path { nullptr };
    off_t from { 0 };
    bool hasPattern { false };
    regex_t pattern {};

    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options()
    {
        if (hasPattern)
            regfree(&pattern);
    }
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
    if (i >= argc || i + 2 < argc || argv[i][0] == '\0')
        return false;
    options.path = argv[i];
    if (i + 1 < argc) {
        if (regcomp(&options.pattern, argv[i + 1], REG_EXTENDED | REG_NOSUB) != 0)
            return false;
        options.hasPattern = true;
    }
    return true;
}

double now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool exists(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// Follows the file from its start and tells when a whole line matches.
class LineMatcher {
public:
    LineMatcher(const regex_t& pattern, off_t from) : m_pattern(pattern), m_from(from) {}
    ~LineMatcher()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        std::free(m_pending);
    }
    LineMatcher(const LineMatcher&) = delete;
    LineMatcher& operator=(const LineMatcher&) = delete;

    bool open(const char* path)
    {
        if (m_fd < 0) {
            m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (m_fd >= 0 && m_from > 0)
                ::lseek(m_fd, m_from, SEEK_SET);
        }
        return m_fd >= 0;
    }

    bool matched()
    {
        for (;;) {
            if (m_size + ReadSize + 1 > m_capacity && !grow())
                return false;
            const ssize_t n = ::read(m_fd, m_pending + m_size, ReadSize);
            if (n <= 0)
                return false;
            m_size += size_t(n);
            // Whole lines are matched and dropped; a part line waits for its end.
            size_t start = 0;
            for (char* end; (end = static_cast<char*>(std::memchr(m_pending + start, '\n', m_size - start)));) {
                *end = '\0';
                const bool match = regexec(&m_pattern, m_pending + start, 0, nullptr, 0) == 0;
                start = size_t(end - m_pending) + 1;
                if (match)
                    return true;
            }
            std::memmove(m_pending, m_pending + start, m_size - start);
            m_size -= start;
        }
    }

private:
    static constexpr size_t ReadSize = 4096;

    bool grow()
    {
        const size_t capacity = m_capacity * 2 + ReadSize + 1;
        char* pending = static_cast<char*>(std::realloc(m_pending, capacity));
        if (!pending)
            return false;
        m_pending = pending;
        m_capacity = capacity;
        return true;
    }

    const regex_t& m_pattern;
    const off_t m_from;
    int m_fd { -1 };
    char* m_pending { nullptr };
    size_t m_size { 0 };
    size_t m_capacity { 0 };
};

// The deepest folder on the way to the path that exists: where the next step appears.
void deepestFolder(const char* path, char* folder, size_t size)
{
    std::snprintf(folder, size, "%s", path);
    for (;;) {
        char* slash = std::strrchr(folder, '/');
        if (!slash) {
            std::snprintf(folder, size, ".");
            return;
        }
        if (slash == folder) {
            folder[1] = '\0';
            return;
        }
        *slash = '\0';
        if (exists(folder))
            return;
    }
}

int run(const Options& options)
{
    LineMatcher lines(options.pattern, options.from);
    const auto signalled = [&] {
        return exists(options.path) && (!options.hasPattern || (lines.open(options.path) && lines.matched()));
    };
    // Most waits of a host run find their signal given already: a look before the watch spares
    // them the inotify instance, whose teardown at exit waits for the kernel's grace period.
    if (signalled())
        return ReadyStatus;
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
    const size_t folderSize = std::strlen(options.path) + 2;
    struct Owned {
        char* text;
        ~Owned() { std::free(text); }
    };
    const Owned folderBuffer { static_cast<char*>(std::malloc(folderSize)) };
    const Owned againBuffer { static_cast<char*>(std::malloc(folderSize)) };
    char* const folder = folderBuffer.text;
    char* const again = againBuffer.text;
    if (!folder || !again)
        return UsageStatus;
    const double deadline = now() + options.timeoutSeconds;
    for (;;) {
        // Watch first, look after: whatever happens once the watch is there wakes the poll,
        // and what happened before it is seen by the second look.
        if (!exists(options.path)) {
            deepestFolder(options.path, folder, folderSize);
            inotify_add_watch(notify, folder, IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
            deepestFolder(options.path, again, folderSize);
            if (exists(options.path) || std::strcmp(again, folder) != 0)
                continue;
        } else if (!options.hasPattern) {
            return ReadyStatus;
        } else {
            inotify_add_watch(notify, options.path, IN_MODIFY);
            if (lines.open(options.path) && lines.matched())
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
        if (pidFd >= 0 && (fds[1].revents & POLLIN))
            return signalled() ? ReadyStatus : EndedStatus;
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
