#pragma once

// Folders reached through descriptors: each step below an opened folder is taken from the
// folder itself, never through a link, so that a racing process that renames or swaps a
// folder on the way cannot turn the step elsewhere.

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace folderat {

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(-1); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd);

private:
    int m_fd { -1 };
};

// The folder name in at, opened without following a link; -1 with errno set otherwise.
int openFolder(int at, const char* name);

// An entry opened for reading by openChecked: its descriptor, its status, and whether its
// name was a link.
struct Opened {
    Descriptor file;
    struct stat status {};
    bool link { false };
};

// Whether a link may be followed to what it leads to, given with every link resolved.
using FollowPolicy = std::function<bool(const std::filesystem::path& target)>;

// Every read of a file or folder that comes from outside (a stick's lens files, folders,
// setups, rings, slides, images): the entry name of the folder at, looked up once and opened
// for reading (without waiting, never as a controlling terminal), only a regular file or a
// folder. A link is followed only where mayFollow takes the real path of what the descriptor
// opened through it is, so what is checked is what is read, whatever the link comes to name
// meanwhile. Throws filesystem_error, naming shown.
Opened openChecked(int at, const std::string& name, const FollowPolicy& mayFollow, const std::filesystem::path& shown);

// The same for path, its folder opened first.
Opened openChecked(const std::filesystem::path& path, const FollowPolicy& mayFollow);

// The real path of what the descriptor is, every link resolved; throws filesystem_error,
// naming shown.
std::filesystem::path realPathOf(int fd, const std::filesystem::path& shown);

// The names in the opened folder but "." and ".."; throws filesystem_error, naming shown.
std::vector<std::string> namesIn(int folder, const std::filesystem::path& shown);

// Removes name in at and, for a folder, all below it, never following a link on the way (a
// link goes itself), at any depth in bounded memory: a few descriptors and no path. Nothing
// there is no failure. Throws filesystem_error, naming shown.
void removeAll(int at, const std::string& name, const std::filesystem::path& shown);

// The same for path, reached from its parent folder.
void removeAll(const std::filesystem::path& path);

} // namespace folderat
