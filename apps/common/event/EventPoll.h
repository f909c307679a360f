#pragma once

// The one loop of a program: an epoll set of descriptors with their handlers, one periodic
// timer delivered as SIGALRM, and SIGINT/SIGTERM turned into a quit request.

#include <cstdint>
#include <functional>
#include <vector>

#include <time.h>

class EventPoll {
public:
    class Callback {
    public:
        // kind: 0 urgent data, 1 readable, 2 hang-up
        virtual void handleFdEvent(uint32_t kind) = 0;

    protected:
        ~Callback() = default;
    };

    class CallbackFunction final : public Callback {
    public:
        explicit CallbackFunction(std::function<void(uint32_t)> function)
            : m_function(std::move(function))
        {
        }
        void handleFdEvent(uint32_t kind) override { m_function(kind); }

    private:
        std::function<void(uint32_t)> m_function;
    };

    enum Result : int { Interrupted = 0, TimerExpired = 1, Timeout = 2, Handled = 3, Quit = 4 };

    EventPoll();
    ~EventPoll();
    EventPoll(const EventPoll&) = delete;
    EventPoll& operator=(const EventPoll&) = delete;

    void add(int fd, Callback* callback, uint32_t events);
    void remove(int fd);
    // ms > 0: period; 0: disarm and keep the timer; -1: delete it.
    void setTimer(int milliseconds);
    int wait(int timeoutMs, bool ignoreQuit = false);
    void close();

    static bool isQuitRequested();

private:
    // What the kernel hands back for a descriptor. A registration removed while events are
    // being dispatched stays allocated (and silent) until the dispatch ends, so a snapshot
    // entry never reaches an object that its owner has already destroyed.
    struct Registration {
        int fd;
        Callback* callback;
        bool removed { false };
    };

    static void onSignal(int signal);
    static void drainWakePipe();
    bool dispatch(const void* events, int count);

    int m_epoll { -1 };
    timer_t m_timer {};
    bool m_hasTimer { false };
    bool m_dispatching { false };
    Registration m_wake { -1, nullptr };
    std::vector<Registration*> m_registrations;
    std::vector<Registration*> m_retired;
};
