#pragma once

// An outside program started in the background: in a session of its own and not waited
// for, but reaped the moment it ends (its process descriptor is watched by the loop), so it
// never stays behind as a zombie. One run at a time.

#include "CommandRunner.h"
#include "EventPoll.h"

#include <functional>
#include <string>
#include <sys/types.h>

class DetachedProgram final : public EventPoll::Callback {
public:
    explicit DetachedProgram(EventPoll& poll);
    ~DetachedProgram();
    DetachedProgram(const DetachedProgram&) = delete;
    DetachedProgram& operator=(const DetachedProgram&) = delete;

    // False with the reason when it could not be started or one is still running.
    bool start(host::Command command, std::string& error);
    bool running() const { return m_pid > 0; }
    // Reaps a program that has ended; the loop calls it where the kernel gives no process
    // descriptor to watch.
    void reap();
    void handleFdEvent(uint32_t kind) override;

    // Called with the decoded status (exit status, or 128 + signal) once it was reaped.
    std::function<void(int status)> ended;

private:
    void forget();

    EventPoll& m_poll;
    pid_t m_pid { -1 };
    int m_pidFd { -1 };
    EventPoll::Watch m_watch;
};
