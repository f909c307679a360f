#pragma once

// The one loop of a program: an epoll set of descriptors with their handlers, one periodic
// timer delivered as SIGALRM, and SIGINT/SIGTERM turned into a quit request.

#include <cstdint>
#include <memory>
#include <vector>

#include <time.h>

class EventPoll {
public:
    // What handleFdEvent is told about its descriptor.
    enum Kind : uint32_t { Urgent = 0, Readable = 1, HangUp = 2 };

    class Callback {
    public:
        // kind: one of Kind
        virtual void handleFdEvent(uint32_t kind) = 0;

    protected:
        ~Callback() = default;
    };

    // A function object as a Callback (CallbackFunction.h).
    class CallbackFunction;

    // Work a handler leaves for the end of the current turn, when every event of one wait has
    // been handled (batched writes).
    class TurnEnd {
    public:
        virtual void turnEnded() = 0;

    protected:
        ~TurnEnd() = default;
    };

private:
    struct Registration;

public:
    // A descriptor's place in the loop, handed out by add and given up when the watch is
    // destroyed, reset or assigned over; the loop must outlive every watch made on it.
    // Reset it before closing the descriptor: a closed number may already name another one.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch() { reset(); }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // Unregisters the descriptor; never throws. An empty watch does nothing.
        void reset() noexcept;
        explicit operator bool() const { return m_registration != nullptr; }

    private:
        friend class EventPoll;
        Watch(EventPoll& poll, Registration& registration)
            : m_poll(&poll)
            , m_registration(&registration)
        {
        }

        EventPoll* m_poll { nullptr };
        Registration* m_registration { nullptr };
    };

    enum Result : int { Interrupted = 0, TimerExpired = 1, Timeout = 2, Handled = 3, Quit = 4 };

    EventPoll();
    ~EventPoll();
    EventPoll(const EventPoll&) = delete;
    EventPoll& operator=(const EventPoll&) = delete;

    // The callback is called for the descriptor until the returned watch lets it go.
    [[nodiscard]] Watch add(int fd, Callback* callback, uint32_t events);
    // ms > 0: period; 0: disarm and keep the timer; -1: delete it.
    void setTimer(int milliseconds);
    int wait(int timeoutMs, bool ignoreQuit = false);
    void close();

    static bool isQuitRequested();

    // True while the events of one wait are handed to their callbacks.
    bool isDispatching() const { return m_dispatching; }
    // Calls the hook once when the current dispatch ends (at once when there is none); a hook
    // asked for twice in one turn is called once. Its owner cancels it before it goes away.
    void atTurnEnd(TurnEnd& hook);
    void cancelTurnEnd(TurnEnd& hook) noexcept;

private:
    // What the kernel hands back for a descriptor. A registration removed while events are
    // being dispatched stays (marked, silent) until the dispatch ends, so a snapshot entry
    // never reaches an object that its owner has already destroyed.
    struct Registration {
        int fd;
        Callback* callback;
        bool removed { false };
    };

    static void onSignal(int signal);
    static void drainWakePipe();
    bool dispatch(const void* events, int count);
    void endTurn();
    void release(Registration& registration) noexcept;

    int m_epoll { -1 };
    timer_t m_timer {};
    bool m_hasTimer { false };
    bool m_dispatching { false };
    Registration m_wake { -1, nullptr };
    std::vector<std::unique_ptr<Registration>> m_registrations;
    std::vector<TurnEnd*> m_turnEnds;
};
