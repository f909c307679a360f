#pragma once

// Whether the data partition is mounted: the process's mount table is watched for changes
// (the kernel flags the open table as urgent on each one) and after each change scanned for
// a mount on "/data", published as DataMounted. Under a root the mount point is "/data"
// joined with it; the table is always the process's own.

#include "EventPoll.h"

#include "gen/Blocks.h"

#include <string>

class MountMonitor final : public EventPoll::Callback {
public:
    MountMonitor(EventPoll& poll, const gen::BlockSet& blocks);
    ~MountMonitor();
    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

    // Opens and watches the table, and scans it once; throws "Can not watch mounts" when it
    // cannot be opened.
    void start();
    void handleFdEvent(uint32_t kind) override;
    // Reads the table and publishes the result when it changed.
    void scan();

private:
    EventPoll& m_poll;
    gen::MemHwControl& m_hw;
    std::string m_mountPoint;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
};
