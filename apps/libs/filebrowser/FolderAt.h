#pragma once

// Folders reached through descriptors: each step below an opened folder is taken from the
// folder itself, never through a link, so that a racing process that renames or swaps a
// folder on the way cannot turn the step elsewhere.

#include <filesystem>
#include <string>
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

// The names in the opened folder but "." and ".."; throws filesystem_error, naming shown.
std::vector<std::string> namesIn(int folder, const std::filesystem::path& shown);

// Removes name in at and, for a folder, all below it, never following a link on the way (a
// link goes itself), at any depth in bounded memory: a few descriptors and no path. Nothing
// there is no failure. Throws filesystem_error, naming shown.
void removeAll(int at, const std::string& name, const std::filesystem::path& shown);

// The same for path, reached from its parent folder.
void removeAll(const std::filesystem::path& path);

} // namespace folderat
