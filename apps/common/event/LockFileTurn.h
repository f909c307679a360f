#pragma once

// The host's connection turn: an exclusive flock on a lock file. The broker makes the file
// under a temporary name, locks it and renames it into place, so a client never finds it
// unlocked before the broker listens; it unlocks once it listens. A client that locked a file
// that a new broker has since replaced opens the new one and waits again. The kernel keeps the
// lock the same for programs of either word size.

#include "ConnectionTurn.h"

#include <chrono>
#include <string>

class LockFileTurn final : public ConnectionTurn {
public:
    // take waits at most `wait` for the turn: a process that holds it longer (one that only
    // reads the file, or a client stopped inside its turn) would hold every new client.
    explicit LockFileTurn(std::string path, std::chrono::milliseconds wait = std::chrono::seconds(30));
    ~LockFileTurn() override;
    LockFileTurn(const LockFileTurn&) = delete;
    LockFileTurn& operator=(const LockFileTurn&) = delete;

    bool tryOpen() override;
    void take() override;
    bool tryTake() override;
    void release() override;
    void create() override;
    void remove() noexcept override;

protected:
    const char* openCall() const override { return m_openCall.c_str(); }

private:
    // Whether the open file is still the one the path names.
    bool current() const;
    void close() noexcept;

    std::string m_path;
    std::string m_openCall;
    std::chrono::milliseconds m_wait;
    int m_fd { -1 };
};
