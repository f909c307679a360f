#include "FolderAt.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace folderat {
namespace {

[[noreturn]] void failWithErrno(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int openFolder(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::vector<std::string> namesIn(int folder, const fs::path& shown)
{
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        failWithErrno("Could not read the folder", shown);
    // The copy shares its offset with folder: from the start, whoever read it before.
    ::rewinddir(listing);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        errno = error;
        failWithErrno("Could not read the folder", shown);
    }
    return names;
}

void removeAll(int at, const std::string& name, const fs::path& shown)
{
    if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        failWithErrno("Could not remove", shown);
    Descriptor folder(openFolder(at, name.c_str()));
    if (folder.fd() < 0)
        failWithErrno("Could not remove", shown);
    for (const std::string& entryName : namesIn(folder.fd(), shown))
        removeAll(folder.fd(), entryName, shown / entryName);
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failWithErrno("Could not remove", shown);
}

} // namespace folderat
