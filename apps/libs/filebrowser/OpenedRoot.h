#pragma once

// A browser's root folder opened once for an operation, so that the operation acts in the
// folder that was checked, whatever the root's path comes to name meanwhile (a stick's folder
// swapped for a link to one of the unit's). Opened from the folder it must lie in (the stick's
// mount point) one component at a time, never through a link, and only on that folder's
// device. What the operation names below it is reached through the opened folder itself.

#include <filesystem>

class OpenedRoot {
public:
    // Throws std::filesystem::filesystem_error when root does not lie below boundary, a step
    // on the way is a link or no folder, or the root is on another device than boundary.
    OpenedRoot(const std::filesystem::path& root, const std::filesystem::path& boundary);
    ~OpenedRoot();
    OpenedRoot(const OpenedRoot&) = delete;
    OpenedRoot& operator=(const OpenedRoot&) = delete;

    // The path of relative (below the root) that goes through the opened folder, for the
    // operations that take paths; throws filesystem_error for one that would leave it.
    std::filesystem::path at(const std::filesystem::path& relative) const;

    // Removes relative and, for a folder, all below it, never following a link on the way
    // (a link goes itself). Nothing there is no failure. Throws filesystem_error.
    void removeAll(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_root;
    int m_fd { -1 };
};
