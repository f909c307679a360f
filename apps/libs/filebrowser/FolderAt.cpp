#include "FolderAt.h"

#include "ConfinedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

namespace {

[[noreturn]] void refuse(const char* what, const fs::path& path, const fs::path& other, std::errc code)
{
    throw fs::filesystem_error(what, path, other, std::make_error_code(code));
}

std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

fs::path realPathOf(int fd, const fs::path& shown)
{
    std::error_code error;
    const fs::path real = fs::read_symlink(selfPath(fd), error);
    if (error)
        throw fs::filesystem_error("Could not read the source", shown, error);
    return real;
}

namespace {

// The entry opened as an O_PATH handle by path alone: a link of /proc that is no path (an
// open file's, another process's root or working folder) ends the lookup with ELOOP. Where
// the kernel lacks the call, the place's device check still stands.
int openByPath(int at, const char* name, int flags, bool followLast)
{
    open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, at, name, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    return ::openat(at, name, flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
}

// Whether what fd opened lies within one of places, on that folder's device.
bool inPlaces(int fd, const struct stat& status, const Places& places, const fs::path& shown)
{
    if (places.empty())
        return false;
    const fs::path real = realPathOf(fd, shown);
    return std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
        std::error_code error;
        const fs::path base = fs::canonical(place, error);
        struct stat folder {};
        return !error && ::stat(base.c_str(), &folder) == 0 && folder.st_dev == status.st_dev
            && confined::isWithin(real, base);
    });
}

} // namespace

Opened openChecked(int at, const std::string& name, const Places& places, const fs::path& shown, Check check)
{
    Opened opened;
    // A handle that opens nothing for reading yet: the entry itself, a link as a link.
    Descriptor handle(openByPath(at, name.c_str(), O_PATH, false));
    if (handle.fd() < 0 || ::fstat(handle.fd(), &opened.status) != 0)
        failWithErrno("Source does not exist", shown);
    if (S_ISLNK(opened.status.st_mode)) {
        opened.link = true;
        if (places.empty())
            refuse("Symbolic link leads out of the folder", shown, shown, std::errc::operation_not_permitted);
        handle.reset(openByPath(at, name.c_str(), O_PATH, true));
        if (handle.fd() < 0 && errno == ELOOP)
            refuse("Symbolic link leads out of the folder", shown, shown, std::errc::operation_not_permitted);
        if (handle.fd() < 0 || ::fstat(handle.fd(), &opened.status) != 0)
            failWithErrno("Source does not exist", shown);
    }
    // What the handle opened, not what the name stands for now.
    if ((opened.link || check == Check::Always) && !inPlaces(handle.fd(), opened.status, places, shown))
        refuse("Path leads out of the folder", shown, realPathOf(handle.fd(), shown), std::errc::operation_not_permitted);
    // A device or FIFO could block the program for ever.
    const bool folder = S_ISDIR(opened.status.st_mode);
    if (!folder && !S_ISREG(opened.status.st_mode))
        refuse("Not a regular file or folder", shown, shown, std::errc::not_supported);
    // Opened again through the handle itself: the same file, however its name changed.
    opened.file.reset(::open(selfPath(handle.fd()).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    struct stat status {};
    if (opened.file.fd() < 0 || ::fstat(opened.file.fd(), &status) != 0)
        failWithErrno("Could not open the source", shown);
    if (status.st_dev != opened.status.st_dev || status.st_ino != opened.status.st_ino)
        refuse("The file changed while it was copied", shown, shown, std::errc::device_or_resource_busy);
    return opened;
}

Opened openChecked(const fs::path& path, const Places& places)
{
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const Descriptor folder(openByPath(AT_FDCWD, parent.c_str(), O_PATH | O_DIRECTORY, true));
    if (folder.fd() < 0 && errno == ELOOP)
        refuse("Path leads out of the folder", path, path, std::errc::operation_not_permitted);
    if (folder.fd() < 0)
        failWithErrno("Source does not exist", path);
    return openChecked(folder.fd(), path.filename().string(), places, path, Check::Always);
}

Descriptor makeFolders(int at, const fs::path& relative, const fs::path& shown)
{
    struct stat medium {};
    if (::fstat(at, &medium) != 0)
        failWithErrno("Could not open the folder", shown);
    Descriptor folder(::dup(at));
    if (folder.fd() < 0)
        failWithErrno("Could not open the folder", shown);
    for (const fs::path& step : relative) {
        const std::string name = step.string();
        if (name.empty() || name == "." || name == "/")
            continue;
        if (name == ".." || name.find('/') != std::string::npos)
            refuse("Path leads out of the folder", shown, shown, std::errc::operation_not_permitted);
        if (::mkdirat(folder.fd(), name.c_str(), 0755) != 0 && errno != EEXIST)
            failWithErrno("Could not create the folder", shown);
        Descriptor next(openFolder(folder.fd(), name.c_str()));
        if (next.fd() < 0 && (errno == ELOOP || errno == ENOTDIR))
            refuse("Folder leads off its medium", shown, shown, std::errc::operation_not_permitted);
        struct stat status {};
        if (next.fd() < 0 || ::fstat(next.fd(), &status) != 0)
            failWithErrno("Could not open the folder", shown);
        if (status.st_dev != medium.st_dev)
            refuse("Folder leads off its medium", shown, shown, std::errc::operation_not_permitted);
        folder = std::move(next);
    }
    return folder;
}

std::string pathOf(const Descriptor& folder)
{
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(folder.fd());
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

namespace {

// A folder on the way down of a removal: its identity, and its descriptor while it is among
// the deepest held open.
struct Level {
    Descriptor folder;
    dev_t device;
    ino_t inode;
};

// So many levels keep their descriptors; above them a level is reached again through ".." of
// the one below, checked to be the folder it was.
constexpr size_t heldLevels = 16;

enum class Step { Emptied, Descended };

// Removes what it can of the entries of folder; the first folder that is not empty is opened
// as below instead (Descended), ending the step.
Step removeEntriesOf(int folder, Descriptor& below, const fs::path& shown)
{
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        failWithErrno("Could not read the folder", shown);
    // The copy shares its offset with folder: from the start, whoever read it before.
    ::rewinddir(listing);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM)
            break;
        if (::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            continue;
        if (errno != ENOTEMPTY && errno != EEXIST)
            break;
        below.reset(openFolder(folder, name));
        if (below.fd() < 0)
            break;
        ::closedir(listing);
        return Step::Descended;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        errno = error;
        failWithErrno("Could not remove", shown);
    }
    return Step::Emptied;
}

} // namespace

void removeAll(int at, const std::string& name, const fs::path& shown)
{
    if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        failWithErrno("Could not remove", shown);
    // Depth first without a recursion: a descriptor for each of the deepest levels, an
    // identity for the others, whatever the depth; each folder is read again from its start
    // once the folder below it is gone, its removed entries then no longer there.
    std::vector<Level> levels;
    const auto enter = [&](Descriptor folder) {
        struct stat status {};
        if (folder.fd() < 0 || ::fstat(folder.fd(), &status) != 0)
            failWithErrno("Could not remove", shown);
        if (levels.size() >= heldLevels)
            levels[levels.size() - heldLevels].folder.reset(-1);
        levels.push_back({ std::move(folder), status.st_dev, status.st_ino });
    };
    enter(Descriptor(openFolder(at, name.c_str())));
    while (!levels.empty()) {
        Descriptor below;
        if (removeEntriesOf(levels.back().folder.fd(), below, shown) == Step::Descended) {
            enter(std::move(below));
            continue;
        }
        Descriptor emptied = std::move(levels.back().folder);
        levels.pop_back();
        if (levels.empty())
            break;
        Level& parent = levels.back();
        if (parent.folder.fd() < 0) {
            Descriptor up(::openat(emptied.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat status {};
            if (up.fd() < 0 || ::fstat(up.fd(), &status) != 0)
                failWithErrno("Could not remove", shown);
            // Moved meanwhile: what its ".." is now is none of the removal's.
            if (status.st_dev != parent.device || status.st_ino != parent.inode) {
                errno = EBUSY;
                failWithErrno("The folder was moved while it was removed", shown);
            }
            parent.folder = std::move(up);
        }
    }
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failWithErrno("Could not remove", shown);
}

void removeAll(const fs::path& path)
{
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0) {
        if (errno == ENOENT)
            return;
        failWithErrno("Could not remove", path);
    }
    removeAll(folder.fd(), path.filename().string(), path);
}

} // namespace folderat
