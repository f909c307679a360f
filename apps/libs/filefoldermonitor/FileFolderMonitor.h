#pragma once

// Watches a folder tree through inotify inside the program's one event loop and calls its
// owner back for every change, so that files written by other programs appear without a
// manual refresh. Watches follow the sub-folders that are created, moved or deleted.

#include "EventPoll.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/inotify.h>

class FileFolderMonitor final : public EventPoll::Callback {
public:
    using ChangeCallback = std::function<void(const inotify_event&)>;

    FileFolderMonitor(EventPoll& poll, ChangeCallback callback);
    ~FileFolderMonitor();
    FileFolderMonitor(const FileFolderMonitor&) = delete;
    FileFolderMonitor& operator=(const FileFolderMonitor&) = delete;

    // Opens the inotify descriptor, watches path (and with recursive every folder below it)
    // for the events of mask and registers with the loop. Throws when inotify cannot start.
    void init(const char* path, uint32_t mask, bool recursive);
    void watchTree(bool recursive);
    // Returns whether the folder is watched now.
    bool addWatch(const std::string& folder, bool watchSelf);
    void removeWatch(int wd);
    void removeAllWatches();
    void close();

    void handleFdEvent(uint32_t kind) override;

    // Watch descriptor to the watched folder's path.
    const std::map<int, std::string>& watches() const { return m_watches; }

private:
    void handleRecord(const inotify_event& event);
    // Watches of folders that came, went or were lost track of.
    void followFolders(const inotify_event& event, const std::string& folder);
    void watchBelow(const std::string& folder);
    // How many folders below the root path lies.
    size_t levelOf(const std::string& path) const;
    void forgetFolder(const std::string& folder);

    EventPoll& m_poll;
    ChangeCallback m_callback;
    bool m_recursive { false };
    int m_fd { -1 };
    EventPoll::Watch m_registration;
    std::map<int, std::string> m_watches;
    std::string m_root;
    uint32_t m_mask { 0 };
};
