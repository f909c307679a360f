#include "FileCopy.h"

#include "AtomicFile.h"
#include "FolderAt.h"
#include "Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using folderat::Descriptor;
using Entry = folderat::Opened;

namespace filecopy {
namespace {

constexpr size_t pieceBytes = 64 * 1024;

enum class Refusal { KeptNewer = 1, FolderTooDeep, TooManyEntries };

class RefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "filecopy"; }
    std::string message(int code) const override
    {
        switch (Refusal(code)) {
        case Refusal::FolderTooDeep:
            return "Folder too deep";
        case Refusal::TooManyEntries:
            return "Too many entries in the folder";
        default:
            return "Not replaced: the file there is as new or newer";
        }
    }
};

std::error_code refusal(Refusal code)
{
    static const RefusalCategory category;
    return std::error_code(int(code), category);
}

[[noreturn]] void fail(const char* what, const fs::path& source, const fs::path& destination, std::errc code)
{
    throw fs::filesystem_error(what, source, destination, std::make_error_code(code));
}

[[noreturn]] void failWithErrno(const char* what, const fs::path& source, const fs::path& destination)
{
    throw fs::filesystem_error(what, source, destination, std::error_code(errno, std::generic_category()));
}

// An open file, closed when it goes.
class OpenFile {
public:
    OpenFile(const fs::path& path, int flags)
        : m_fd(::open(path.c_str(), readFlags | flags))
    {
    }
    // A descriptor opened for reading already, closed with it.
    explicit OpenFile(folderat::Descriptor opened)
        : m_fd(opened.release())
    {
    }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return m_fd; }

    // Up to size bytes; 0 at the end; throws on a read error.
    size_t read(char* buffer, size_t size, const fs::path& path)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, size);
            if (got >= 0)
                return size_t(got);
            if (errno != EINTR)
                failWithErrno("Could not read", path, path);
        }
    }

private:
    static constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int m_fd;
};

// The source opened without waiting (a FIFO would block for ever), known to be a regular file
// no larger than the bound.
struct Source {
    // An entry opened by folderat::openChecked.
    Source(Descriptor opened, const fs::path& path, const fs::path& destination, std::uintmax_t maxBytes)
        : file(std::move(opened))
    {
        check(path, destination, maxBytes);
    }

    OpenFile file;
    struct stat status {};

private:
    void check(const fs::path& path, const fs::path& destination, std::uintmax_t maxBytes)
    {
        if (file.fd() < 0)
            failWithErrno("Could not open the source", path, destination);
        if (::fstat(file.fd(), &status) != 0)
            failWithErrno("Could not read the source", path, destination);
        if (!S_ISREG(status.st_mode))
            fail("Not a regular file", path, destination, std::errc::not_supported);
        if (std::uintmax_t(status.st_size) > maxBytes)
            fail("Larger than a file of its type", path, destination, std::errc::file_too_large);
    }
};

bool newer(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Whether the destination already holds exactly the source's bytes (a copy made before, or
// the same file on a stick whose times step by 2 s).
bool sameContent(Source& source, const fs::path& sourcePath, const fs::path& destination)
{
    OpenFile other(destination, O_NOFOLLOW);
    struct stat status {};
    if (other.fd() < 0 || ::fstat(other.fd(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size != source.status.st_size)
        return false;
    std::string a(pieceBytes, '\0');
    std::string b(pieceBytes, '\0');
    for (;;) {
        const size_t got = source.file.read(a.data(), a.size(), sourcePath);
        size_t matched = 0;
        while (matched < got) {
            const size_t more = other.read(b.data() + matched, got - matched, destination);
            if (more == 0)
                return false;
            matched += more;
        }
        if (got == 0)
            return other.read(b.data(), 1, destination) == 0;
        if (a.compare(0, got, b, 0, got) != 0)
            return false;
    }
}

// Copies the source's bytes through write, bounded as a file of its type and by the reserve of
// the storage that spacePath lies on.
template <typename Write>
void copyBytes(Source& source, const fs::path& sourcePath, const fs::path& destination, std::uintmax_t maxBytes,
               std::uint64_t reserve, const std::string& spacePath, Write write)
{
    if (::lseek(source.file.fd(), 0, SEEK_SET) != 0)
        failWithErrno("Could not read the source", sourcePath, destination);
    std::string piece(pieceBytes, '\0');
    std::uintmax_t total = 0;
    while (const size_t got = source.file.read(piece.data(), piece.size(), sourcePath)) {
        total += got;
        // The file grew while it was copied.
        if (total > maxBytes)
            fail("Larger than a file of its type", sourcePath, destination, std::errc::file_too_large);
        if (reserve != 0 && !keepsReserve(spacePath, got, reserve))
            fail("The storage keeps its reserve", sourcePath, destination, std::errc::no_space_on_device);
        if (!write(std::string_view(piece.data(), got)))
            failWithErrno("Could not write the copy", sourcePath, destination);
    }
}

// Writes the source's bytes under a fresh temporary name, then gives it the real one.
void writeInPlace(Source& source, const fs::path& sourcePath, const fs::path& destination, std::uintmax_t maxBytes,
                  std::uint64_t reserve = 0)
{
    AtomicFileWriter writer(destination.string());
    if (!writer.opened())
        failWithErrno("Could not create the copy", sourcePath, destination);
    copyBytes(source, sourcePath, destination, maxBytes, reserve, writer.temporaryPath(),
              [&writer](std::string_view bytes) { return writer.write(bytes); });
    if (!writer.commit())
        failWithErrno("Could not complete the copy", sourcePath, destination);
}

// Writes the source's bytes as the new file name of a staging folder (opened as into): the
// folder is placed whole, so the file needs no name of its own first, and one sync of the
// whole staging folder before it is placed puts every file on the medium (syncStaged).
void writeStaged(Source& source, const fs::path& sourcePath, int into, const std::string& name,
                 const fs::path& destination, std::uintmax_t maxBytes, std::uint64_t reserve)
{
    Descriptor file(::openat(into, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
    if (file.fd() < 0)
        failWithErrno("Could not create the copy", sourcePath, destination);
    copyBytes(source, sourcePath, destination, maxBytes, reserve, "/proc/self/fd/" + std::to_string(into),
              [fd = file.fd()](std::string_view bytes) { return writeAll(fd, bytes); });
    // A file system may report a failed write only here.
    if (::close(file.release()) != 0)
        failWithErrno("Could not write the copy", sourcePath, destination);
}

// What a folder copy wrote below the opened folder goes to the medium before anything of it is
// placed, in one sync of its file system rather than one of every file and folder; a failure
// there (a stick pulled, a full medium) places nothing.
void syncStaged(int folder, const fs::path& destination)
{
    if (::syncfs(folder) != 0)
        failWithErrno("Could not complete the copy", destination, destination);
}

// A folder copy walks at most this deep below the folder and this many entries in all: what
// the walk holds grows with the depth, and a copy's time with its entries. One beyond either
// is refused before anything is written.
constexpr size_t maxDepth = 64;
constexpr size_t maxEntries = 20000;

// A staging folder's name: "." NAME stagingMark and six letters or digits.
constexpr std::string_view stagingMark = ".part-";
constexpr size_t stagingTail = 6;

bool isStagingName(std::string_view name)
{
    if (name.size() < 1 + stagingMark.size() + stagingTail || name.front() != '.')
        return false;
    const std::string_view tail = name.substr(name.size() - stagingTail);
    return name.substr(name.size() - stagingTail - stagingMark.size(), stagingMark.size()) == stagingMark
        && std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The leftovers below the opened folder, depth levels below the one a removal began in.
void removeLeftoversIn(int folder, const fs::path& shown, size_t depth)
{
    for (const std::string& name : folderat::namesIn(folder, shown)) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            continue;
        if (isStagingName(name)) {
            LOG(LogLight, "Removing %s, left by a copy that was cut off", (shown / name).c_str());
            folderat::removeAll(folder, name, shown / name);
        } else if (depth < maxDepth) {
            const Descriptor below(folderat::openFolder(folder, name.c_str()));
            if (below.fd() >= 0)
                removeLeftoversIn(below.fd(), shown / name, depth + 1);
        }
    }
}

// The path that reaches name through the opened folder itself, whatever its path names now.
fs::path through(int folder, const std::string& name = {})
{
    const fs::path self = "/proc/self/fd/" + std::to_string(folder);
    return name.empty() ? self : self / name;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies below opened folders only: each source entry is looked at and opened from the folder
// that holds it, each destination entry made, compared and written in the folder opened for
// it, so that a racing process that renames or swaps a folder on either side cannot turn a
// step elsewhere. Each step costs the same at any depth.
class Copier {
public:
    explicit Copier(const Rules& rules)
        : m_rules(rules)
    {
    }

    // The entry name of the folder `from`, opened once as a copy takes it: a link only where
    // the rules allow what it led to, only a regular file or a folder.
    Entry open(int from, const std::string& name, const fs::path& path) const
    {
        return folderat::openChecked(from, name, m_rules.linkPlaces, path);
    }

    // Refuses a walk of the folder below `from` deeper or larger than a copy takes, or that
    // reaches one of its own ancestors.
    void measure(int folder, const struct stat& status, const fs::path& path, size_t depth)
    {
        refuseDeeper(depth, path);
        enter(status, path, path);
        for (const std::string& name : folderat::namesIn(folder, path)) {
            countEntry(m_entries, path);
            const Entry entry = open(folder, name, path / name);
            if (S_ISDIR(entry.status.st_mode))
                measure(entry.file.fd(), entry.status, path / name, depth + 1);
        }
        m_ancestors.pop_back();
    }

    // Whether everything of the source folder arrived in staged (its place in the staging
    // folder); there is the destination folder the copy is merged into, -1 where there is
    // none.
    // Counted again as the walk goes: what was renamed into the source after the measure is
    // held to the same bounds, and the copy then fails (its staging folder removed).
    bool copyFolder(int source, const struct stat& status, const fs::path& path, int staged, int there,
                    const fs::path& destination)
    {
        refuseDeeper(m_ancestors.size(), path);
        enter(status, path, destination);
        bool whole = true;
        for (const std::string& name : folderat::namesIn(source, path)) {
            countEntry(m_copied, path);
            whole = copyEntry(source, name, path / name, staged, there, name, destination / name) && whole;
        }
        m_ancestors.pop_back();
        return whole;
    }

    // Whether everything the entry name of `from` stands for arrived as target in `into`.
    bool copyEntry(int from, const std::string& name, const fs::path& path, int into, int there,
                   const std::string& target, const fs::path& destination)
    {
        return copyOpened(open(from, name, path), path, into, there, target, destination);
    }

    // The same for an entry opened already.
    bool copyOpened(Entry entry, const fs::path& path, int into, int there, const std::string& target,
                    const fs::path& destination)
    {
        // A link is told as one entry: moving it takes the link, never what it leads to.
        const int link = entry.link ? 1 : 0;
        m_throughLinks += link;
        const bool whole = S_ISDIR(entry.status.st_mode)
            ? copySubfolder(entry.file.fd(), entry.status, path, into, there, target, destination)
            : copyFile(std::move(entry), path, into, there, target, destination);
        m_throughLinks -= link;
        if (whole && m_throughLinks == 0)
            m_outcome.arrived.push_back(path);
        return whole;
    }

    // The entries that stand where a folder copy must not reach (its staging and destination
    // folders): a source folder that is one of them would copy into itself.
    void avoid(int folder)
    {
        struct stat status {};
        if (::fstat(folder, &status) == 0)
            m_avoided.push_back(status);
    }

    void addArrived(const fs::path& path) { m_outcome.arrived.push_back(path); }
    // Files go into a staging folder that is synced and placed whole (a folder copy).
    void writeIntoStaging() { m_staging = true; }
    Outcome outcome() { return std::move(m_outcome); }

private:
    static void refuseDeeper(size_t depth, const fs::path& path)
    {
        if (depth > maxDepth) {
            LOG(Warn, "Not copying %s: deeper than %zu folders", path.c_str(), maxDepth);
            throw fs::filesystem_error("Folder too deep", path, refusal(Refusal::FolderTooDeep));
        }
    }

    static void countEntry(size_t& entries, const fs::path& path)
    {
        if (++entries > maxEntries) {
            LOG(Warn, "Not copying %s: more than %zu entries", path.c_str(), maxEntries);
            throw fs::filesystem_error("Too many entries in the folder", path, refusal(Refusal::TooManyEntries));
        }
    }

    void enter(const struct stat& folder, const fs::path& path, const fs::path& destination)
    {
        // Through links a folder can reach one of its own ancestors or the destination;
        // copying it would then never end.
        for (const std::vector<struct stat>* list : { &m_ancestors, &m_avoided })
            for (const struct stat& other : *list)
                if (sameFile(other, folder))
                    fail("Recursive copy/move", path, destination, std::errc::operation_not_permitted);
        m_ancestors.push_back(folder);
    }

    bool copySubfolder(int source, const struct stat& status, const fs::path& path, int into, int there,
                       const std::string& target, const fs::path& destination)
    {
        Descriptor existing;
        if (there >= 0) {
            struct stat standing {};
            if (::fstatat(there, target.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(standing.st_mode))
                    fail("Symbolic link in the way", path, destination, std::errc::file_exists);
                if (!S_ISDIR(standing.st_mode))
                    fail("A file is in the way of the folder", path, destination, std::errc::file_exists);
                existing.reset(folderat::openFolder(there, target.c_str()));
                if (existing.fd() < 0)
                    failWithErrno("Could not open the folder", path, destination);
            } else if (errno != ENOENT) {
                failWithErrno("Could not read the destination", path, destination);
            }
        }
        if (::mkdirat(into, target.c_str(), 0777) != 0)
            failWithErrno("Could not create the copy", path, destination);
        const Descriptor staged(folderat::openFolder(into, target.c_str()));
        if (staged.fd() < 0)
            failWithErrno("Could not create the copy", path, destination);
        return copyFolder(source, status, path, staged.fd(), existing.fd(), destination);
    }

    bool copyFile(Entry entry, const fs::path& path, int into, int there, const std::string& target,
                  const fs::path& destination)
    {
        Source opened(std::move(entry.file), path, destination, m_rules.maxFileBytes);
        struct stat standing {};
        if (there >= 0 && ::fstatat(there, target.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(standing.st_mode))
                fail("Destination is not a regular file", path, destination, std::errc::file_exists);
            if (sameFile(standing, opened.status))
                fail("Source and destination are the same file", path, destination, std::errc::file_exists);
            if (!newer(opened.status, standing)) {
                if (sameContent(opened, path, through(there, target)))
                    return true;
                m_outcome.kept.push_back(destination);
                return false;
            }
        }
        if (m_staging)
            writeStaged(opened, path, into, target, destination, m_rules.maxFileBytes, m_rules.reserve);
        else
            writeInPlace(opened, path, through(into, target), m_rules.maxFileBytes, m_rules.reserve);
        return true;
    }

    const Rules& m_rules;
    Outcome m_outcome;
    int m_throughLinks { 0 };
    bool m_staging { false };
    size_t m_entries { 0 };
    size_t m_copied { 0 };
    std::vector<struct stat> m_ancestors; // the source folders being copied
    std::vector<struct stat> m_avoided;
};

// The hidden folder beside a folder copy's destination that the copy is written into, made in
// the destination's opened parent folder and reached through its own descriptor, removed with
// what it holds unless the copy was placed.
class Staging {
public:
    Staging(int parent, const std::string& name, const fs::path& destination)
        : m_parent(parent)
        , m_destination(destination)
    {
        const std::string stem = "." + name.substr(0, NAME_MAX - 16) + std::string(stagingMark);
        for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
            std::string candidate = stem + randomSuffix();
            if (::mkdirat(parent, candidate.c_str(), 0777) == 0)
                m_name = std::move(candidate);
            else if (errno != EEXIST)
                break;
        }
        if (m_name.empty())
            failWithErrno("Could not create the copy", destination, destination);
        m_folder.reset(folderat::openFolder(parent, m_name.c_str()));
        if (m_folder.fd() < 0 || ::fstat(m_folder.fd(), &m_status) != 0) {
            const int error = errno;
            ::unlinkat(parent, m_name.c_str(), AT_REMOVEDIR);
            errno = error;
            failWithErrno("Could not create the copy", destination, destination);
        }
    }
    ~Staging()
    {
        if (m_name.empty())
            return;
        // Only while the name still stands for the folder made: whatever a racing process put
        // in its place is left alone.
        struct stat status {};
        if (::fstatat(m_parent, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(status, m_status)) {
            try {
                folderat::removeAll(m_parent, m_name, m_destination);
            } catch (const fs::filesystem_error& error) {
                LOG(Warn, "%s", error.what());
            }
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    int fd() const { return m_folder.fd(); }

    // Moves what was written into place: the whole folder where there was none, else each new
    // entry, merged into the folder that is there (opened as there).
    void place(const std::string& name, int there)
    {
        if (there < 0) {
            struct stat status {};
            if (::fstatat(m_parent, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(status, m_status))
                fail("The copy was moved while it was made", m_destination, m_destination, std::errc::device_or_resource_busy);
            if (::renameat2(m_parent, m_name.c_str(), m_parent, name.c_str(), RENAME_NOREPLACE) != 0)
                failWithErrno("Could not complete the copy", m_destination, m_destination);
        } else {
            merge(m_folder.fd(), there, m_destination);
            if (::unlinkat(m_parent, m_name.c_str(), AT_REMOVEDIR) != 0)
                failWithErrno("Could not complete the copy", m_destination, m_destination);
        }
        m_name.clear();
    }

private:
    static std::string randomSuffix()
    {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        std::string suffix(6, 'a');
        for (char& c : suffix)
            c = letters[random() % (sizeof letters - 1)];
        return suffix;
    }

    static void merge(int staged, int there, const fs::path& shown)
    {
        for (const std::string& name : folderat::namesIn(staged, shown)) {
            struct stat mine {};
            struct stat standing {};
            if (::fstatat(staged, name.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(mine.st_mode)
                && ::fstatat(there, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(standing.st_mode)) {
                const Descriptor from(folderat::openFolder(staged, name.c_str()));
                const Descriptor into(folderat::openFolder(there, name.c_str()));
                if (from.fd() < 0 || into.fd() < 0)
                    failWithErrno("Could not complete the copy", shown / name, shown / name);
                merge(from.fd(), into.fd(), shown / name);
                if (::unlinkat(staged, name.c_str(), AT_REMOVEDIR) != 0)
                    failWithErrno("Could not complete the copy", shown / name, shown / name);
            } else if (::renameat(staged, name.c_str(), there, name.c_str()) != 0) {
                failWithErrno("Could not complete the copy", shown / name, shown / name);
            }
        }
    }

    int m_parent;
    fs::path m_destination;
    std::string m_name;
    Descriptor m_folder;
    struct stat m_status {};
};

// The folder that holds path, opened; path's last component is then reached from it.
Descriptor openParent(const fs::path& path, const fs::path& source, const fs::path& destination)
{
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        failWithErrno("Could not open the folder", source, destination);
    return folder;
}
// The source a copy begins with, opened once: reached through its folder's path, whose links
// (a folder of the stick exchanged for a link meanwhile) could lead anywhere, so what was
// opened must lie where the rules allow too, link or not.
Entry openSource(int from, const std::string& name, const folderat::Places& places, const fs::path& source)
{
    return folderat::openChecked(from, name, places, source,
                                 places.empty() ? folderat::Check::Links : folderat::Check::Always);
}

} // namespace

void removeStagingLeftovers(const fs::path& folder)
{
    const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.fd() < 0)
        return;
    try {
        removeLeftoversIn(opened.fd(), folder, 0);
    } catch (const fs::filesystem_error& error) {
        LOG(Warn, "Could not remove what cut-off copies left in %s: %s", folder.c_str(), error.what());
    }
}

std::error_code keptNewerCode() { return refusal(Refusal::KeptNewer); }
std::error_code folderTooDeepCode() { return refusal(Refusal::FolderTooDeep); }
std::error_code tooManyEntriesCode() { return refusal(Refusal::TooManyEntries); }

void copyFileReplacing(const fs::path& source, const fs::path& destination, std::uintmax_t maxFileBytes,
                       const folderat::Places& places)
{
    const Descriptor parent = openParent(source, source, destination);
    Source opened(openSource(parent.fd(), source.filename().string(), places, source).file, source, destination,
                  maxFileBytes);
    const fs::file_status existing = fs::symlink_status(destination);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        fail("Destination is not a regular file", source, destination, std::errc::file_exists);
    writeInPlace(opened, source, destination, maxFileBytes);
}

Outcome copyReplacingOlder(const fs::path& source, const fs::path& destination, const Rules& rules)
{
    const Descriptor from = openParent(source, source, destination);
    const Descriptor into = openParent(destination, source, destination);
    const std::string name = source.filename().string();
    const std::string target = destination.filename().string();
    if (name.empty() || target.empty() || name == "." || name == ".." || target == "." || target == "..")
        fail("Not a file or folder name", source, destination, std::errc::invalid_argument);
    Copier copier(rules);
    Entry entry = openSource(from.fd(), name, rules.linkPlaces, source);
    if (!S_ISDIR(entry.status.st_mode)) {
        copier.copyOpened(std::move(entry), source, into.fd(), into.fd(), target, destination);
        return copier.outcome();
    }
    const Descriptor folder = std::move(entry.file);
    const struct stat status = entry.status;
    copier.measure(folder.fd(), status, source, 0);

    Descriptor there;
    struct stat standing {};
    if (::fstatat(into.fd(), target.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(standing.st_mode))
            fail("Symbolic link in the way", source, destination, std::errc::file_exists);
        if (!S_ISDIR(standing.st_mode))
            fail("A file is in the way of the folder", source, destination, std::errc::file_exists);
        there.reset(folderat::openFolder(into.fd(), target.c_str()));
        if (there.fd() < 0)
            failWithErrno("Could not open the folder", source, destination);
        copier.avoid(there.fd());
    }
    Staging staging(into.fd(), target, destination);
    copier.avoid(staging.fd());
    copier.writeIntoStaging();
    const bool whole = copier.copyFolder(folder.fd(), status, source, staging.fd(), there.fd(), destination);
    syncStaged(staging.fd(), destination);
    staging.place(target, there.fd());
    // The renames that placed it last too.
    syncStaged(into.fd(), destination);
    if (whole && !entry.link)
        copier.addArrived(source);
    return copier.outcome();
}

} // namespace filecopy
