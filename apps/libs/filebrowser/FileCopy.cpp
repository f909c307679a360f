#include "FileCopy.h"

#include "ConfinedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace filecopy {
namespace {

constexpr size_t maxNameBytes = 255;
constexpr std::string_view temporaryPrefix = ".";
constexpr std::string_view temporarySuffix = ".part";

[[noreturn]] void fail(const char* what, const fs::path& source, const fs::path& destination, std::errc code)
{
    throw fs::filesystem_error(what, source, destination, std::make_error_code(code));
}

// The written bytes reach the disk before the file takes its real name.
void flushToDisk(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) < 0) {
        const std::error_code error(errno, std::generic_category());
        if (fd >= 0)
            ::close(fd);
        throw fs::filesystem_error("Could not flush the copy", file, error);
    }
    ::close(fd);
}

// Writes the copy under the temporary name, then gives it the real one.
void writeInPlace(const fs::path& source, const fs::path& destination)
{
    const fs::path temporary = temporaryName(destination);
    try {
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
        flushToDisk(temporary);
        fs::rename(temporary, destination);
    } catch (const fs::filesystem_error&) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

class Copier {
public:
    explicit Copier(const LinkPolicy& mayFollow)
        : m_mayFollow(mayFollow)
    {
    }

    void copy(const fs::path& source, const fs::path& destination)
    {
        fs::file_status status = fs::symlink_status(source);
        if (fs::is_symlink(status)) {
            const fs::path target = confined::resolved(source);
            if (!m_mayFollow || !m_mayFollow(target))
                fail("Symbolic link leads out of the folder", source, target, std::errc::operation_not_permitted);
            status = fs::status(source);
        }
        if (fs::is_directory(status))
            copyFolder(source, destination);
        else if (fs::is_regular_file(status))
            copyFile(source, destination);
        else if (!fs::exists(status))
            fail("Source does not exist", source, destination, std::errc::no_such_file_or_directory);
        else // a device, FIFO or socket: reading one could block the program for ever
            fail("Not a regular file or folder", source, destination, std::errc::not_supported);
    }

private:
    void copyFolder(const fs::path& source, const fs::path& destination)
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
            fs::create_directory(destination);
        else if (!fs::is_directory(existing))
            fail("A file is in the way of the folder", source, destination, std::errc::file_exists);

        m_folders.push_back(real);
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            copy(entry.path(), destination / entry.path().filename());
        m_folders.pop_back();
    }

    void copyFile(const fs::path& source, const fs::path& destination)
    {
        const fs::file_status existing = fs::symlink_status(destination);
        if (fs::exists(existing)) {
            if (!fs::is_regular_file(existing))
                fail("Destination is not a regular file", source, destination, std::errc::file_exists);
            if (fs::equivalent(source, destination))
                fail("Source and destination are the same file", source, destination, std::errc::file_exists);
            if (fs::last_write_time(source) <= fs::last_write_time(destination))
                return;
        }
        writeInPlace(source, destination);
    }

    const LinkPolicy& m_mayFollow;
    std::vector<fs::path> m_folders; // real paths of the source folders being copied
};

} // namespace

fs::path temporaryName(const fs::path& destination)
{
    std::string name = destination.filename().string();
    const size_t room = maxNameBytes - temporaryPrefix.size() - temporarySuffix.size();
    if (name.size() > room) {
        name.resize(room);
        // Cut before a UTF-8 continuation byte, so the name stays valid for the stick's file system.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80))
            name.pop_back();
    }
    return destination.parent_path() / (std::string(temporaryPrefix) + name + std::string(temporarySuffix));
}

void copyFileReplacing(const fs::path& source, const fs::path& destination)
{
    if (!fs::is_regular_file(fs::status(source)))
        fail("Not a regular file", source, destination, std::errc::not_supported);
    const fs::file_status existing = fs::symlink_status(destination);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        fail("Destination is not a regular file", source, destination, std::errc::file_exists);
    writeInPlace(source, destination);
}

void copyReplacingOlder(const fs::path& source, const fs::path& destination, const LinkPolicy& mayFollow)
{
    Copier(mayFollow).copy(source, destination);
}

} // namespace filecopy
