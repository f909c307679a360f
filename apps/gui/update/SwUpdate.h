#pragma once

// The system update driver: stops the updater service, starts the outside updater on the
// update file (or checks the data file system when there is none), follows the updater's
// progress socket and output, shows the progress and the result in the update page's
// variables, and acts on the result: only a success record makes the update file the last
// applied one and restarts the unit; an image the updater refused is deleted, any other end
// keeps it for the next start, a few times at most. The result of an updater this program
// started is taken when the updater has ended, with all it said, and a success only from one
// that ended well. One updater at a time: a program started while one runs follows it, and no
// image is settled while one runs.

#include "CallbackFunction.h"
#include "DelayedOpen.h"
#include "EventPoll.h"
#include "UpdateReport.h"

#include <optional>
#include <string>
#include <sys/types.h>

class SwUpdate : public DelayedOpen, public EventPoll::Callback {
public:
    using Result = UpdateReport::Result;

    explicit SwUpdate(EventPoll& poll);
    ~SwUpdate() override;

    // Throws std::runtime_error when the progress socket cannot be created.
    void start(const std::string& board, const std::string& revision);
    // Acts once until a new update is reported running. While the updater this program started
    // runs, a result waits for its end; so does NoUpdater, when the retry span has passed,
    // once that updater has told anything.
    void finish(Result result);
    // Reaps the updater once it has ended and settles its result; the frame loop calls it on
    // every pass.
    void reap();

    bool running() const { return m_report.running(); }

protected:
    bool openDevice() override;
    void handleFdEvent(uint32_t kind) override;

private:
    // false when no whole record was there.
    bool readProgress(bool quiet);
    // true when the output may hold more than was read.
    bool readOutput();
    void closeOutput();
    void close();
    void launchUpdater(const std::string& board, const std::string& revision, int lock);
    void reapUpdater();
    // Settles the result of an updater followed once it has ended.
    void endFollowed();
    // Settles the image and restarts after a success, once no updater runs any more.
    void act();
    // unconfirmed: a failure that followed a success record, or one that no record told.
    void conclude(Result result, bool unconfirmed = false);

    EventPoll& m_poll;
    UpdateReport m_report;
    EventPoll::Watch m_watch;
    int m_fd { -1 };
    EventPoll::CallbackFunction m_outputEvents { [this](uint32_t) { readOutput(); } };
    EventPoll::Watch m_outputWatch;
    int m_output { -1 };
    // The output is the file beside the lock, read on every pass, not a pipe.
    bool m_outputIsFile { false };
    // An updater that another program started runs; its lock tells when it has ended.
    bool m_following { false };
    pid_t m_updater { -1 };
    // What the records and the connection of the updater this program started told, until it
    // ends.
    Result m_told { Result::None };
    struct Settle {
        Result result;
        bool refused;
    };
    std::optional<Settle> m_settle;
    bool m_settleHeld { false };
    bool m_foreignPeerLogged { false };
};
