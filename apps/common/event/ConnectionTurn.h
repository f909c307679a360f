#pragma once

// The broker's connection turn. The broker makes it, held, before it listens and lets go of it
// once it listens; each client takes it around its connect, so clients connect one at a time and
// never before the broker listens. The device's turn is a named semaphore (SemaphoreTurn); under
// a host root it is a lock file (LockFileTurn), since glibc's sem_t differs between 32 and 64
// bits and a host run may mix both (armhf programs under an emulator beside native ones).

#include <memory>

class ConnectionTurn {
public:
    virtual ~ConnectionTurn() = default;

    // A client's first step: opens the broker's turn, trying `attempts` times with a yield
    // between (the broker makes it as its first step, so there is no sleep). The number of
    // failed attempts; after the last, raises with the system's error (no broker there).
    int open(int attempts);
    // One attempt: false, with errno set, when there is no turn to open.
    virtual bool tryOpen() = 0;
    // Blocks until the turn is this process's; raises when the wait fails (a signal).
    virtual void take() = 0;
    // Takes the turn when it is free at this moment; false when someone holds it.
    virtual bool tryTake() = 0;
    // Gives the turn back; the broker's first call lets the first client in. Raises when it
    // cannot.
    virtual void release() = 0;

    // The broker's start: a fresh turn, held by the caller, in place of whatever a broker
    // that crashed left behind (a count or a holder that would let a client in too early).
    virtual void create() = 0;
    // The broker's end: removes the turn's name, so that a client that starts later finds no
    // broker. Never raises.
    virtual void remove() noexcept = 0;

protected:
    // The call that tryOpen failed in, as the error names it.
    virtual const char* openCall() const = 0;
};

// The turn of this process's broker: the semaphore "/event-hub-ready" (with the IPC prefix) on
// the device, the lock file "/var/volatile/event-hub.lock" under a host root. Nothing is opened.
std::unique_ptr<ConnectionTurn> makeConnectionTurn();
