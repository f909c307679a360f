#pragma once

// The system update driver: stops the updater service, starts the outside updater on the
// update file (or checks the data file system when there is none), follows the updater's
// progress socket, shows the progress and the result in the update page's variables, keeps
// or deletes the update file and restarts the unit after a success.

#include "DelayedOpen.h"
#include "EventPoll.h"

#include <string>
#include <sys/types.h>

class SwUpdate : public DelayedOpen, public EventPoll::Callback {
public:
    explicit SwUpdate(EventPoll& poll);
    ~SwUpdate() override;

    // Throws std::runtime_error when the progress socket cannot be created.
    void start(const std::string& board, const std::string& revision);
    // Acts once until a new update is reported running.
    void finish(bool success);
    // Reaps the updater once it has ended; the frame loop calls it on every pass.
    void reap();

    bool running { false };

protected:
    bool openDevice() override;
    void handleFdEvent(uint32_t kind) override;

private:
    // false when no whole record was there.
    bool readProgress(bool quiet);
    void close();
    void launchUpdater(const std::string& board, const std::string& revision);

    EventPoll& m_poll;
    EventPoll::Watch m_watch;
    int m_fd { -1 };
    bool m_finished { false };
    pid_t m_updater { -1 };
};
