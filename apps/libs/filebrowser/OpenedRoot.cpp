/*
 * Holds on to one folder by descriptor, so that work below it starts from what was opened and not
 * from a path looked up again. The constructor walks down from the boundary and keeps the last
 * descriptor in m_fd. The other methods build on it: at() turns it into a path, removeAll() opens
 * further steps from a copy.
 */
#include "OpenedRoot.h"

#include "FolderAt.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using folderat::Descriptor;

namespace {

[[noreturn]] void failWithErrno(const char* what, const fs::path& path, int error = errno)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

OpenedRoot::OpenedRoot(const fs::path& root, const fs::path& boundary)
    : m_root(root)
{
    // Compared by text alone: boundary /m/a gives "b" for /m/a/b, "../x" for /m/x and "." for
    // itself, which the loop skips.
    const fs::path below = root.lexically_relative(boundary);
    if (below.empty() || *below.begin() == "..")
        failWithErrno("Folder leads off its medium", root, EPERM);
    Descriptor folder(::open(boundary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        failWithErrno("Could not open the medium", boundary);
    struct stat medium {};
    if (::fstat(folder.fd(), &medium) != 0)
        failWithErrno("Could not open the medium", boundary);
    for (const fs::path& step : below) {
        if (step == ".")
            continue;
        Descriptor next(folderat::openFolder(folder.fd(), step.c_str()));
        // A link or a plain file on the way counts as a refusal and is reported as EPERM; other
        // failures keep their errno.
        if (next.fd() < 0)
            failWithErrno(errno == ELOOP || errno == ENOTDIR ? "Folder leads off its medium" : "Could not open the folder",
                          root, errno == ELOOP || errno == ENOTDIR ? EPERM : errno);
        struct stat status {};
        if (::fstat(next.fd(), &status) != 0)
            failWithErrno("Could not open the folder", root);
        if (status.st_dev != medium.st_dev)
            failWithErrno("Folder leads off its medium", root, EPERM);
        folder.reset(next.release());
    }
    // Handed over last: a constructor that throws runs no destructor, so until here the local
    // Descriptor does the closing.
    m_fd = folder.release();
}

OpenedRoot::~OpenedRoot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

fs::path OpenedRoot::at(const fs::path& relative) const
{
    // Only what lies below the opened folder: a ".." would leave it again.
    if (relative.is_absolute() || std::find(relative.begin(), relative.end(), "..") != relative.end())
        failWithErrno("Path leads out of the folder", m_root / relative, EPERM);
    // Holds only in this process and while this object keeps the descriptor open.
    const fs::path self = "/proc/self/fd/" + std::to_string(m_fd);
    return relative.empty() || relative == "." ? self : self / relative;
}

void OpenedRoot::removeAll(const fs::path& relative) const
{
    // A duplicate, since the walk closes each folder it leaves and m_fd must stay open.
    Descriptor folder(::dup(m_fd));
    for (const fs::path& step : relative.parent_path()) {
        if (folder.fd() < 0)
            break;
        const int next = folderat::openFolder(folder.fd(), step.c_str());
        // Closing the previous folder may change errno, which the test below still needs.
        const int error = errno;
        folder.reset(next);
        errno = error;
    }
    if (folder.fd() < 0) {
        if (errno == ENOENT)
            return;
        failWithErrno("Could not remove", m_root / relative);
    }
    folderat::removeAll(folder.fd(), relative.filename().string(), m_root / relative);
}
