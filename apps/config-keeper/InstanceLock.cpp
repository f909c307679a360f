#include "InstanceLock.h"

#include "Host.h"
#include "Log.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A holder that removes the name as it ends can make a waiting process lock an object
// nobody can find any more; each such race costs one more round.
constexpr int lockAttempts = 100;

std::string holderOf(int fd)
{
    char text[16] {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::string(text, size_t(got)) : std::string("unknown");
}

} // namespace

InstanceLock::InstanceLock()
    : m_name(host::ipcName("/config-keeper.lock"))
{
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            THROW_SYSTEM_ERROR(m_name.c_str());
        if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
            const int error = errno;
            const std::string holder = holderOf(fd);
            ::close(fd);
            if (error == EWOULDBLOCK)
                RAISE_ERROR("Another config-keeper (pid %s) is running; its blocks stay as they are", holder.c_str());
            errno = error;
            THROW_SYSTEM_ERROR(m_name.c_str());
        }
        if (takeOver(fd))
            return;
        ::close(fd);
    }
    RAISE_ERROR("Could not take the lock %s", m_name.c_str());
}

// The lock counts only when the name still leads to the object we locked; otherwise its
// holder removed it meanwhile and the lock protects nothing.
bool InstanceLock::takeOver(int fd)
{
    const int current = shm_open(m_name.c_str(), O_RDONLY | O_CLOEXEC, 0600);
    if (current < 0)
        return false;
    struct stat named {};
    struct stat locked {};
    const bool same = ::fstat(current, &named) == 0 && ::fstat(fd, &locked) == 0 && named.st_dev == locked.st_dev
        && named.st_ino == locked.st_ino;
    ::close(current);
    if (!same)
        return false;
    m_fd = fd;
    // Who holds it, for the message of the next one that tries.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(m_fd, 0) < 0 || ::pwrite(m_fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        LOG(Warn, "Could not note the pid in %s", m_name.c_str());
    return true;
}

InstanceLock::~InstanceLock()
{
    if (m_fd < 0)
        return;
    shm_unlink(m_name.c_str());
    ::close(m_fd);
}
