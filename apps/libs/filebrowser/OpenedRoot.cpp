#include "OpenedRoot.h"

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

namespace {

[[noreturn]] void failWithErrno(const char* what, const fs::path& path, int error = errno)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

int openFolderAt(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes name in the folder at, depth first, each folder opened without following a link.
void removeAt(int at, const std::string& name, const fs::path& shown)
{
    if (::unlinkat(at, name.c_str(), 0) == 0)
        return;
    if (errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        failWithErrno("Could not remove", shown);
    Descriptor folder(openFolderAt(at, name.c_str()));
    if (folder.fd() < 0)
        failWithErrno("Could not remove", shown);
    std::vector<std::string> names;
    {
        DIR* listing = ::fdopendir(::dup(folder.fd()));
        if (!listing)
            failWithErrno("Could not remove", shown);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        ::closedir(listing);
    }
    for (const std::string& entryName : names)
        removeAt(folder.fd(), entryName, shown / entryName);
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failWithErrno("Could not remove", shown);
}

} // namespace

OpenedRoot::OpenedRoot(const fs::path& root, const fs::path& boundary)
    : m_root(root)
{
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
        Descriptor next(openFolderAt(folder.fd(), step.c_str()));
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
    const fs::path self = "/proc/self/fd/" + std::to_string(m_fd);
    return relative.empty() || relative == "." ? self : self / relative;
}

void OpenedRoot::removeAll(const fs::path& relative) const
{
    Descriptor folder(::dup(m_fd));
    for (const fs::path& step : relative.parent_path()) {
        if (folder.fd() < 0)
            break;
        const int next = openFolderAt(folder.fd(), step.c_str());
        const int error = errno;
        folder.reset(next);
        errno = error;
    }
    if (folder.fd() < 0) {
        if (errno == ENOENT)
            return;
        failWithErrno("Could not remove", m_root / relative);
    }
    removeAt(folder.fd(), relative.filename().string(), m_root / relative);
}
