#pragma once

// A device that may appear some time after the program starts. The derived class opens it
// once per openDevice() call; DelayedOpen repeats that whenever its owner asks, for a bounded
// window from construction or restart(), and then reports the device as failed.

#include <cstdint>
#include <functional>
#include <string>

class DelayedOpen {
public:
    enum State : int { Idle = 0, Retrying = 1, Open = 2, Failed = 3 };

    // Where the retry window takes its time from; tests hand in one of their own.
    class Clock {
    public:
        // Monotonic time in nanoseconds.
        virtual int64_t now() = 0;
        // Waits the given time, also through signals that interrupt the wait.
        virtual void sleep(int64_t nanoseconds) = 0;

    protected:
        ~Clock() = default;
    };
    // The steady clock and nanosleep.
    static Clock& systemClock();

    explicit DelayedOpen(const char* device, Clock& clock = systemClock());
    explicit DelayedOpen(const std::string& device, Clock& clock = systemClock());
    virtual ~DelayedOpen();
    DelayedOpen(const DelayedOpen&) = delete;
    DelayedOpen& operator=(const DelayedOpen&) = delete;

    virtual void setRetryDuration(float seconds);
    // A new window from now, with the failed attempts counted from 0 again.
    virtual void restart();
    // At most one attempt; true when the device is open. Open and Failed are kept until
    // restart(): no further attempt is made in either.
    virtual bool tryOpen();
    // Tries every 100 ms until the device is open or has failed; true when open.
    virtual bool waitOpen();
    virtual bool isFailed();

    State state() const { return m_state; }
    int tries() const { return m_tries; }
    float retryDuration() const { return m_retryDuration; }
    const std::string& device() const { return m_device; }

    // Called with the new state before it is stored, on every change.
    std::function<void(int)> stateHook;

protected:
    // One attempt to open the device; true on success.
    virtual bool openDevice() = 0;
    void setState(int state);

private:
    std::string m_device;
    float m_retryDuration { 5.0f };
    State m_state { Idle };
    Clock& m_clock;
    int64_t m_start { 0 };
    int m_tries { 0 };
};
