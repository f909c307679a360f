#include "LockFileTurn.h"

#include "EventPoll.h"
#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

LockFileTurn::LockFileTurn(std::string path, std::chrono::milliseconds wait)
    : m_path(std::move(path))
    , m_openCall("open " + m_path)
    , m_wait(wait)
{
}

LockFileTurn::~LockFileTurn()
{
    close();
}

bool LockFileTurn::tryOpen()
{
    close();
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

void LockFileTurn::take()
{
    const auto deadline = std::chrono::steady_clock::now() + m_wait;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            if (current())
                return;
            // A new broker replaced the file meanwhile (or the broker has gone): its turn, if any.
            if (!tryOpen())
                THROW_SYSTEM_ERROR(m_openCall.c_str());
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            THROW_SYSTEM_ERROR("flock");
        if (EventPoll::isQuitRequested()) {
            // A plain stop during the start-up, not a failure.
            errno = EINTR;
            THROW_SYSTEM_ERROR_QUIET("stopped while waiting for the broker's connection turn");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            const std::string what = "the broker's connection turn " + m_path + " was not free within " +
                                     std::to_string(m_wait.count()) + " ms (another process holds it)";
            THROW_SYSTEM_ERROR(what.c_str());
        }
        const timespec pause { 0, 2'000'000 };
        ::nanosleep(&pause, nullptr);
    }
}

bool LockFileTurn::tryTake()
{
    if (::flock(m_fd, LOCK_EX | LOCK_NB) < 0)
        return false;
    if (current())
        return true;
    ::flock(m_fd, LOCK_UN);
    return false;
}

void LockFileTurn::release()
{
    if (::flock(m_fd, LOCK_UN) < 0)
        THROW_SYSTEM_ERROR("flock");
}

void LockFileTurn::create()
{
    close();
    std::string temporary = m_path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        THROW_SYSTEM_ERROR(("mkostemp " + temporary).c_str());
    // Locked before it has its name: the file a client finds is held until the broker listens.
    // It replaces a file left by a broker that crashed, which anyone might hold.
    const char* failed = nullptr;
    // Only the system's own programs may hold it: a reader of the file could hold every client.
    if (::fchmod(fd, 0600) < 0)
        failed = "fchmod";
    else if (::flock(fd, LOCK_EX) < 0)
        failed = "flock";
    else if (::rename(temporary.c_str(), m_path.c_str()) < 0)
        failed = "rename";
    if (failed) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        THROW_SYSTEM_ERROR((std::string(failed) + " " + m_path).c_str());
    }
    m_fd = fd;
}

void LockFileTurn::remove() noexcept
{
    // Only our own file: a broker started since has put its own in its place.
    if (m_fd >= 0 && current())
        ::unlink(m_path.c_str());
    close();
}

bool LockFileTurn::current() const
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(m_fd, &opened) == 0 && ::stat(m_path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

void LockFileTurn::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
