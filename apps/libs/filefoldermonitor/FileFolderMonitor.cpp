#include "FileFolderMonitor.h"

#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One read takes at most ten records with the longest names.
constexpr size_t readSize = 2720;

// So many folder levels below the root are watched, as deep as a copy walks: each watch keeps
// its folder's whole path, so a deeper tree would cost memory with the square of its depth.
constexpr size_t maxWatchedDepth = 64;

std::string joined(const std::string& folder, const char* name)
{
    return (fs::path(folder) / name).string();
}

} // namespace

FileFolderMonitor::FileFolderMonitor(EventPoll& poll, ChangeCallback callback)
    : m_poll(poll)
    , m_callback(std::move(callback))
{
}

FileFolderMonitor::~FileFolderMonitor()
{
    close();
}

void FileFolderMonitor::init(const char* path, uint32_t mask, bool recursive)
{
    close();
    m_root = path;
    m_mask = mask;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("Could not initialize inotify");
    watchTree(recursive);
    m_registration = m_poll.add(m_fd, this, EPOLLIN);
}

void FileFolderMonitor::watchTree(bool recursive)
{
    m_recursive = recursive;
    // Only the root is watched for its own deletion.
    if (addWatch(m_root, true) && recursive)
        watchBelow(m_root);
}

void FileFolderMonitor::watchBelow(const std::string& folder)
{
    const size_t level = levelOf(folder);
    bool cut = false;
    try {
        for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
             ++entry) {
            // A link is not followed: a folder it names inside the tree is watched under its
            // own path, and one outside the tree is none of the monitor's business.
            if (entry->is_symlink() || !entry->is_directory())
                continue;
            const std::string& path = entry->path().native();
            if (level + size_t(entry.depth()) + 1 > maxWatchedDepth || path.size() >= PATH_MAX) {
                entry.disable_recursion_pending();
                cut = true;
                continue;
            }
            addWatch(path, false);
        }
    } catch (const fs::filesystem_error& error) {
        LOG(Error, "%s", error.what());
    }
    if (cut)
        LOG(Warn, "Folders below %s deeper than %zu levels, or of a longer path than a path may be, are not watched",
            folder.c_str(), maxWatchedDepth);
}

size_t FileFolderMonitor::levelOf(const std::string& path) const
{
    if (path.size() <= m_root.size())
        return 0;
    return size_t(std::count(path.begin() + std::ptrdiff_t(m_root.size()), path.end(), '/'))
        + (m_root.ends_with('/') ? 1 : 0);
}

bool FileFolderMonitor::addWatch(const std::string& folder, bool watchSelf)
{
    const uint32_t mask = m_mask | (watchSelf ? IN_DELETE_SELF : IN_ONLYDIR | IN_DONT_FOLLOW);
    const int wd = inotify_add_watch(m_fd, folder.c_str(), mask);
    if (wd < 0) {
        LOG(Warn, "Could not add watch for folder %s", folder.c_str());
        return false;
    }
    m_watches[wd] = folder;
    return true;
}

void FileFolderMonitor::removeWatch(int wd)
{
    const auto found = m_watches.find(wd);
    if (found == m_watches.end()) {
        LOG(Warn, "Trying to remove unknown fd");
        return;
    }
    // Fails harmlessly when the kernel has already ended the watch of a deleted folder.
    inotify_rm_watch(m_fd, wd);
    m_watches.erase(found);
}

void FileFolderMonitor::removeAllWatches()
{
    for (const auto& [wd, folder] : m_watches)
        inotify_rm_watch(m_fd, wd);
    m_watches.clear();
}

void FileFolderMonitor::close()
{
    if (m_fd < 0)
        return;
    removeAllWatches();
    m_registration.reset();
    ::close(std::exchange(m_fd, -1));
}

// Drops the watches of a folder that vanished from its place and of every folder below it.
void FileFolderMonitor::forgetFolder(const std::string& folder)
{
    const std::string below = folder + "/";
    std::vector<int> gone;
    for (const auto& [wd, path] : m_watches) {
        if (path == folder || path.compare(0, below.size(), below) == 0)
            gone.push_back(wd);
    }
    for (const int wd : gone)
        removeWatch(wd);
}

void FileFolderMonitor::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp)
        return;
    alignas(inotify_event) char buffer[readSize];
    const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
    if (length == 0) {
        LOG(Warn, "read() from inotify fd returned 0!");
        return;
    }
    if (length < 0) {
        if (errno != EINTR && errno != EAGAIN)
            LOG(Error, "Error in read from inotify fd");
        return;
    }
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size_t(length) && m_fd >= 0) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += sizeof(inotify_event) + event->len;
        if (offset > size_t(length))
            break;
        handleRecord(*event);
    }
}

void FileFolderMonitor::handleRecord(const inotify_event& event)
{
    if (event.mask & IN_IGNORED) {
        // The kernel has ended this watch (its folder is gone, or it was removed).
        m_watches.erase(event.wd);
        return;
    }
    const auto watched = m_watches.find(event.wd);
    const std::string folder = watched != m_watches.end() ? watched->second : std::string();
    if ((event.mask & IN_DELETE_SELF) && folder == m_root) {
        LOG(LogLight, "Watch folder %s has been deleted, rewatching...", m_root.c_str());
        removeAllWatches();
        watchTree(false);
        return;
    }

    followFolders(event, folder);
    // The owner hears of a change once the watches follow it: whatever lands in a new folder
    // before its watch was added is in the folder when the owner looks, and later arrivals
    // are reported.
    if (m_callback)
        m_callback(event);
}

void FileFolderMonitor::followFolders(const inotify_event& event, const std::string& folder)
{
    if (event.mask & IN_Q_OVERFLOW) {
        // Records were lost, among them perhaps new sub-folders: watch the tree afresh.
        removeAllWatches();
        watchTree(m_recursive);
        return;
    }
    if (!(event.mask & IN_ISDIR))
        return;
    const char* name = event.len ? event.name : "";
    LOG(DebugLight, "%08x %5i %s: %s ", event.mask, event.wd, folder.c_str(), name);
    if (folder.empty() || !*name)
        return;
    const std::string path = joined(folder, name);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        forgetFolder(path);
    } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && m_recursive) {
        // A folder made with its parents at once, or moved in with its contents, brings
        // sub-folders of its own.
        if (levelOf(path) <= maxWatchedDepth && path.size() < PATH_MAX && addWatch(path, false))
            watchBelow(path);
    }
}
