#include "AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr size_t maxNameBytes = 255;
constexpr std::string_view temporarySuffix = ".part";
constexpr int creationAttempts = 3;

// errno as a failing step left it, kept across the clean-up that follows.
class SavedErrno {
public:
    SavedErrno()
        : m_value(errno)
    {
    }
    ~SavedErrno() { errno = m_value; }

private:
    int m_value;
};

// The name cut to fit beside the marks of a temporary, never inside a UTF-8 character, so the
// stick's file system takes it.
std::string fittingStem(std::string name)
{
    const size_t room = maxNameBytes - 1 - temporarySuffix.size();
    if (name.size() <= room)
        return name;
    name.resize(room);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80))
        name.pop_back();
    return name;
}

// Whether the name still stands for the open file (nobody renamed or replaced it meanwhile).
bool nameStandsFor(const std::string& path, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(named.st_mode)
        && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

AtomicFileWriter::AtomicFileWriter(const std::string& path)
    : m_path(path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    m_temporary = folder + "." + fittingStem(path.substr(slash == std::string::npos ? 0 : slash + 1))
        + std::string(temporarySuffix);
    // One name per file, so a cut leaves at most one partial file, which the next write takes
    // away. Whatever stands under it (such a partial, or a link an outsider placed there) is
    // removed, never followed, and the temporary made afresh.
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (m_fd >= 0 || errno != EEXIST || ::unlink(m_temporary.c_str()) != 0)
            break;
    }
    if (m_fd < 0) {
        const SavedErrno saved;
        m_temporary.clear();
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard() noexcept
{
    if (m_fd < 0)
        return;
    const SavedErrno saved;
    // Only our own file goes: what stands under the name now may be somebody else's.
    if (nameStandsFor(m_temporary, m_fd))
        ::unlink(m_temporary.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool AtomicFileWriter::write(std::string_view bytes)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return writeAll(m_fd, bytes);
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (::fsync(m_fd) != 0) {
        discard();
        return false;
    }
    if (!nameStandsFor(m_temporary, m_fd)) {
        errno = ESTALE;
        discard();
        return false;
    }
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        discard();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    // A file system may report a failed write only here.
    const bool closed = ::close(fd) == 0;
    syncFolderOf(m_path);
    return closed;
}

bool writeFileAtomically(const std::string& path, std::string_view text)
{
    AtomicFileWriter writer(path);
    return writer.opened() && writer.write(text) && writer.commit();
}

// The rename itself only lasts once the folder's entry is on the medium too.
void syncFolderOf(const std::string& path)
{
    const SavedErrno saved;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int readRegularFile(const std::string& path, std::size_t maxBytes, std::string& text, Oversize oversize)
{
    text.clear();
    // Opening a FIFO for reading would wait for a writer: without blocking it opens at once
    // and is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = readRegularFile(fd, maxBytes, text, oversize);
    ::close(fd);
    return error;
}

int readRegularFile(int fd, std::size_t maxBytes, std::string& text, Oversize oversize)
{
    text.clear();
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = ENOTSUP;
    else if (oversize == Oversize::Refuse && (status.st_size < 0 || uintmax_t(status.st_size) > maxBytes))
        error = EFBIG;
    if (error == 0) {
        // One byte beyond the bound tells a longer file, also one that grew while it was read.
        text.resize(size_t(std::min<uintmax_t>(uintmax_t(std::max<off_t>(status.st_size, 0)), maxBytes)) + 1);
        size_t got = 0;
        for (;;) {
            if (got == text.size()) {
                if (got > maxBytes)
                    break;
                text.resize(std::min(text.size() * 2, maxBytes + 1));
            }
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (error == 0 && got > maxBytes) {
            error = EFBIG;
            got = oversize == Oversize::Cut ? maxBytes : 0;
        }
        text.resize(error == 0 || error == EFBIG ? got : 0);
    }
    return error;
}

bool keepsReserve(const std::string& path, std::uint64_t bytes, std::uint64_t reserve)
{
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0)
        return true; // the write itself will tell
    const std::uint64_t available = std::uint64_t(space.f_bavail) * std::uint64_t(space.f_frsize);
    return available >= reserve && available - reserve >= bytes;
}
