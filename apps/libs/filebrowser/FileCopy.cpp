#include "FileCopy.h"

#include "AtomicFile.h"
#include "ConfinedPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace filecopy {
namespace {

constexpr size_t pieceBytes = 64 * 1024;

class KeptNewerCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "filecopy"; }
    std::string message(int) const override { return "Not replaced: the file there is as new or newer"; }
};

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
        : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags))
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
    int m_fd;
};

// The source opened without waiting (a FIFO would block for ever), known to be a regular file
// no larger than the bound.
struct Source {
    Source(const fs::path& path, const fs::path& destination, std::uintmax_t maxBytes)
        : file(path, 0)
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

    OpenFile file;
    struct stat status {};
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

// Writes the source's bytes under a fresh temporary name, then gives it the real one.
void writeInPlace(Source& source, const fs::path& sourcePath, const fs::path& destination, std::uintmax_t maxBytes,
                  std::uint64_t reserve = 0)
{
    if (::lseek(source.file.fd(), 0, SEEK_SET) != 0)
        failWithErrno("Could not read the source", sourcePath, destination);
    AtomicFileWriter writer(destination.string());
    if (!writer.opened())
        failWithErrno("Could not create the copy", sourcePath, destination);
    std::string piece(pieceBytes, '\0');
    std::uintmax_t total = 0;
    while (const size_t got = source.file.read(piece.data(), piece.size(), sourcePath)) {
        total += got;
        // The file grew while it was copied.
        if (total > maxBytes)
            fail("Larger than a file of its type", sourcePath, destination, std::errc::file_too_large);
        if (reserve != 0 && !keepsReserve(writer.temporaryPath(), got, reserve))
            fail("The storage keeps its reserve", sourcePath, destination, std::errc::no_space_on_device);
        if (!writer.write(std::string_view(piece.data(), got)))
            failWithErrno("Could not write the copy", sourcePath, destination);
    }
    if (!writer.commit())
        failWithErrno("Could not complete the copy", sourcePath, destination);
}

// The hidden folder beside a folder copy's destination that the copy is written into, removed
// with what it holds unless the copy was placed.
class Staging {
public:
    explicit Staging(const fs::path& destination)
    {
        const std::string name = destination.filename().string();
        std::string pattern = (destination.parent_path() / ("." + name.substr(0, NAME_MAX - 16) + ".part-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            failWithErrno("Could not create the copy", destination, destination);
        m_path = pattern;
        // As a folder made in one step would be.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(m_path.c_str(), 0777 & ~mask);
    }
    ~Staging()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return m_path; }

    // Moves what was written into place: the whole folder where there was none, else each new
    // entry, merged into the folders that are there.
    void place(const fs::path& destination)
    {
        if (!fs::exists(fs::symlink_status(destination))) {
            fs::rename(m_path, destination);
        } else {
            merge(m_path, destination);
            fs::remove(m_path);
        }
        m_path.clear();
    }

private:
    static void merge(const fs::path& staged, const fs::path& destination)
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(staged)) {
            const fs::path there = destination / entry.path().filename();
            if (entry.is_directory() && fs::is_directory(fs::symlink_status(there))) {
                merge(entry.path(), there);
                fs::remove(entry.path());
            } else {
                fs::rename(entry.path(), there);
            }
        }
    }

    fs::path m_path;
};

class Copier {
public:
    // Writes what a folder copy to destination brings into staged instead.
    Copier(const Rules& rules, const fs::path& destination = {}, const fs::path& staged = {})
        : m_rules(rules)
        , m_destination(destination)
        , m_staged(staged)
    {
    }

    // Whether everything source stands for arrived.
    bool copy(const fs::path& source, const fs::path& destination)
    {
        fs::file_status status = fs::symlink_status(source);
        const bool link = fs::is_symlink(status);
        if (link) {
            const fs::path target = confined::resolved(source);
            if (!m_rules.mayFollow || !m_rules.mayFollow(target))
                fail("Symbolic link leads out of the folder", source, target, std::errc::operation_not_permitted);
            status = fs::status(source);
        }
        bool whole = false;
        // A link is told as one entry: moving it takes the link, never what it leads to.
        m_throughLinks += link ? 1 : 0;
        if (fs::is_directory(status))
            whole = copyFolder(source, destination);
        else if (fs::is_regular_file(status))
            whole = copyFile(source, destination);
        else if (!fs::exists(status))
            fail("Source does not exist", source, destination, std::errc::no_such_file_or_directory);
        else // a device, FIFO or socket: reading one could block the program for ever
            fail("Not a regular file or folder", source, destination, std::errc::not_supported);
        m_throughLinks -= link ? 1 : 0;
        if (whole && m_throughLinks == 0)
            m_outcome.arrived.push_back(source);
        return whole;
    }

    Outcome outcome() { return std::move(m_outcome); }

private:
    bool copyFolder(const fs::path& source, const fs::path& destination)
    {
        // Through links a folder can reach one of its own ancestors or the destination;
        // copying it would then never end.
        const fs::path real = fs::canonical(source);
        for (const fs::path& ancestor : m_folders) {
            if (confined::isWithin(ancestor, real))
                fail("Recursive copy/move", source, destination, std::errc::operation_not_permitted);
        }
        if (confined::isWithin(confined::resolved(destination), real))
            fail("Recursive copy/move", source, destination, std::errc::operation_not_permitted);

        const fs::file_status existing = fs::symlink_status(destination);
        if (fs::is_symlink(existing))
            fail("Symbolic link in the way", source, destination, std::errc::file_exists);
        if (!fs::exists(existing))
            fs::create_directory(written(destination));
        else if (!fs::is_directory(existing))
            fail("A file is in the way of the folder", source, destination, std::errc::file_exists);
        else if (destination != m_destination)
            fs::create_directory(written(destination));

        m_folders.push_back(real);
        bool whole = true;
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            whole = copy(entry.path(), destination / entry.path().filename()) && whole;
        m_folders.pop_back();
        return whole;
    }

    bool copyFile(const fs::path& source, const fs::path& destination)
    {
        Source opened(source, destination, m_rules.maxFileBytes);
        const fs::file_status existing = fs::symlink_status(destination);
        if (fs::exists(existing)) {
            if (!fs::is_regular_file(existing))
                fail("Destination is not a regular file", source, destination, std::errc::file_exists);
            if (fs::equivalent(source, destination))
                fail("Source and destination are the same file", source, destination, std::errc::file_exists);
            struct stat there {};
            if (::lstat(destination.c_str(), &there) != 0)
                failWithErrno("Could not read the destination", source, destination);
            if (!newer(opened.status, there)) {
                if (sameContent(opened, source, destination))
                    return true;
                m_outcome.kept.push_back(destination);
                return false;
            }
        }
        writeInPlace(opened, source, written(destination), m_rules.maxFileBytes, m_rules.reserve);
        return true;
    }

    // Where the bytes for destination go.
    fs::path written(const fs::path& destination) const
    {
        if (m_staged.empty())
            return destination;
        return destination == m_destination ? m_staged : m_staged / destination.lexically_relative(m_destination);
    }

    const Rules& m_rules;
    fs::path m_destination;
    fs::path m_staged;
    Outcome m_outcome;
    int m_throughLinks { 0 };
    std::vector<fs::path> m_folders; // real paths of the source folders being copied
};

} // namespace

std::error_code keptNewerCode()
{
    static const KeptNewerCategory category;
    return std::error_code(1, category);
}

void copyFileReplacing(const fs::path& source, const fs::path& destination, std::uintmax_t maxFileBytes)
{
    Source opened(source, destination, maxFileBytes);
    const fs::file_status existing = fs::symlink_status(destination);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        fail("Destination is not a regular file", source, destination, std::errc::file_exists);
    writeInPlace(opened, source, destination, maxFileBytes);
}

Outcome copyReplacingOlder(const fs::path& source, const fs::path& destination, const Rules& rules)
{
    std::error_code error;
    if (!fs::is_directory(fs::status(source, error))) {
        Copier copier(rules);
        copier.copy(source, destination);
        return copier.outcome();
    }
    Staging staging(destination);
    Copier copier(rules, destination, staging.path());
    copier.copy(source, destination);
    staging.place(destination);
    return copier.outcome();
}

} // namespace filecopy
