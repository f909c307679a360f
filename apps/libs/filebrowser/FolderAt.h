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

// The folders a read may reach. What is opened lies in one of them only when its real path,
// every link resolved, lies within the folder's real path and it is on the folder's device.
using Places = std::vector<std::filesystem::path>;

// Which entries openChecked holds to the places: a link's target only (an entry of a folder
// that was itself opened below them), or whatever the entry is.
enum class Check { Links, Always };

// Every read of a file or folder that comes from outside (a stick's lens files, folders,
// setups, rings, slides, images, update files): the entry name of the folder at, looked up
// once and opened for reading (without waiting, never as a controlling terminal), only a
// regular file or a folder. A link is followed only by path, never through a link of /proc
// that leads to an open file or another process's root, and only where what the descriptor
// opened through it lies in places; with Check::Always so must what was opened without a
// link. What is checked is what is read, whatever the name comes to stand for meanwhile.
// Throws filesystem_error, naming shown; a refusal for the place has operation_not_permitted.
Opened openChecked(int at, const std::string& name, const Places& places, const std::filesystem::path& shown,
                   Check check = Check::Links);

// The same for path, its folder opened first (never through a link of /proc), and what is
// opened always held to places.
Opened openChecked(const std::filesystem::path& path, const Places& places);

// The real path of what the descriptor is, every link resolved; throws filesystem_error,
// naming shown.
std::filesystem::path realPathOf(int fd, const std::filesystem::path& shown);

// The folders of relative below the opened folder at, each made where it is missing and opened
// from the one above it, never through a link, each on at's device: what is written through
// the folder returned lies below at, whatever a step's name comes to stand for meanwhile.
// Throws filesystem_error, naming shown; a step that is a link, no folder or on another device
// has operation_not_permitted.
Descriptor makeFolders(int at, const std::filesystem::path& relative, const std::filesystem::path& shown);

// The path through which another program (a command the caller waits for) reaches the
// caller's opened folder: its own descriptor's entry in /proc.
std::string pathOf(const Descriptor& folder);

// The names in the opened folder but "." and ".."; throws filesystem_error, naming shown.
std::vector<std::string> namesIn(int folder, const std::filesystem::path& shown);

// Removes name in at and, for a folder, all below it, never following a link on the way (a
// link goes itself), at any depth in bounded memory: a few descriptors and no path. Nothing
// there is no failure. Throws filesystem_error, naming shown.
void removeAll(int at, const std::string& name, const std::filesystem::path& shown);

// The same for path, reached from its parent folder.
void removeAll(const std::filesystem::path& path);

} // namespace folderat
