#include "LockFileTurn.h"

#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

LockFileTurn::LockFileTurn(std::string path)
    : m_path(std::move(path))
    , m_openCall("open " + m_path)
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
    for (;;) {
        if (::flock(m_fd, LOCK_EX) < 0)
            THROW_SYSTEM_ERROR("flock");
        if (current())
            return;
        // A new broker replaced the file meanwhile (or the broker has gone): its turn, if any.
        if (!tryOpen())
            THROW_SYSTEM_ERROR(m_openCall.c_str());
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
    if (::fchmod(fd, 0644) < 0)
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
