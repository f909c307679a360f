#include "EventPoll.h"

#include "Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<bool> timerExpired { false };
std::atomic<uint32_t> pendingSignals { 0 };
std::atomic<bool> quitRequested { false };

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "signal handler needs lock-free flags");

constexpr int maxEvents = 8;

// A quit signal that lands between the quit test in wait() and epoll_wait would otherwise
// leave the loop blocked until some descriptor happens to become ready; the handler also
// writes a byte here, and every loop watches the read end.
int wakePipe[2] { -1, -1 };

void installHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: each signal must end a blocking epoll_wait
    sigaction(signal, &action, nullptr);
}

} // namespace

EventPoll::EventPoll()
{
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) < 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    installHandler(SIGINT, &EventPoll::onSignal);
    installHandler(SIGTERM, &EventPoll::onSignal);
    installHandler(SIGALRM, &EventPoll::onSignal);
    installHandler(SIGPIPE, SIG_IGN);
    m_epoll = epoll_create(1);
    if (m_epoll < 0)
        throw std::runtime_error(std::string("epoll_create: ") + std::strerror(errno));
    fcntl(m_epoll, F_SETFD, FD_CLOEXEC);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.ptr = &m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, wakePipe[0], &event);
}

EventPoll::~EventPoll()
{
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_hasTimer)
        timer_delete(m_timer);
}

void EventPoll::onSignal(int signal)
{
    if (signal == SIGALRM) {
        timerExpired.store(true, std::memory_order_seq_cst);
        return;
    }
    if (signal >= 0 && signal < 32)
        pendingSignals.fetch_or(1u << signal, std::memory_order_seq_cst);
    quitRequested.store(true, std::memory_order_seq_cst);
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void EventPoll::drainWakePipe()
{
    char bytes[64];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool EventPoll::isQuitRequested()
{
    return quitRequested.load(std::memory_order_seq_cst);
}

EventPoll::Watch EventPoll::add(int fd, Callback* callback, uint32_t events)
{
    if (m_epoll < 0)
        RAISE_ERROR("add called on an already closed handle");
    auto registration = std::make_unique<Registration>(Registration { fd, callback });
    epoll_event event {};
    event.events = events;
    event.data.ptr = registration.get();
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) < 0)
        THROW_SYSTEM_ERROR("epoll_ctl");
    m_registrations.push_back(std::move(registration));
    LOG(DebugMost, "Add new client %i/%p", fd, static_cast<void*>(callback));
    return Watch(*this, *m_registrations.back());
}

void EventPoll::release(Registration& registration) noexcept
{
    const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [&registration](const auto& r) { return r.get() == &registration; });
    if (it == m_registrations.end())
        return;
    const int fd = registration.fd;
    // A live registration of the same number means ours was closed first and the kernel
    // has already dropped it: a DEL now would take the new one out.
    const bool reused = std::any_of(m_registrations.begin(), m_registrations.end(), [&](const auto& r) {
        return r.get() != &registration && !r->removed && r->fd == fd;
    });
    if (m_epoll >= 0 && !reused) {
        if (epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) < 0)
            LOG(Warn, "Remove  client %i: %s", fd, std::strerror(errno));
        else
            LOG(DebugMost, "Remove  client %i", fd);
    }
    if (m_dispatching)
        registration.removed = true; // swept when the dispatch ends
    else
        m_registrations.erase(it);
}

EventPoll::Watch::Watch(Watch&& other) noexcept
    : m_poll(std::exchange(other.m_poll, nullptr))
    , m_registration(std::exchange(other.m_registration, nullptr))
{
}

EventPoll::Watch& EventPoll::Watch::operator=(Watch&& other) noexcept
{
    if (this != &other) {
        reset();
        m_poll = std::exchange(other.m_poll, nullptr);
        m_registration = std::exchange(other.m_registration, nullptr);
    }
    return *this;
}

void EventPoll::Watch::reset() noexcept
{
    if (m_registration)
        m_poll->release(*m_registration);
    m_poll = nullptr;
    m_registration = nullptr;
}

void EventPoll::setTimer(int milliseconds)
{
    if (milliseconds == -1) {
        if (m_hasTimer) {
            timer_delete(m_timer);
            m_hasTimer = false;
        }
        return;
    }
    if (!m_hasTimer) {
        sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        if (timer_create(CLOCK_MONOTONIC, &event, &m_timer) < 0)
            THROW_SYSTEM_ERROR("timer create");
        m_hasTimer = true;
    }
    itimerspec period {};
    period.it_value.tv_sec = milliseconds / 1000;
    period.it_value.tv_nsec = long(milliseconds % 1000) * 1000000L;
    period.it_interval = period.it_value;
    if (timer_settime(m_timer, 0, &period, nullptr) < 0)
        THROW_SYSTEM_ERROR("timer set");
}

int EventPoll::wait(int timeoutMs, bool ignoreQuit)
{
    const uint32_t signals = pendingSignals.exchange(0, std::memory_order_seq_cst);
    for (int n = 0; n < 32; ++n) {
        if (signals & (1u << n))
            LOG(LogLight, "SIG %i: %s", n, strsignal(n));
    }
    if (!ignoreQuit && isQuitRequested())
        return Quit;
    if (m_epoll < 0)
        RAISE_ERROR("wait called on an already closed handle");

    epoll_event events[maxEvents];
    const int count = epoll_wait(m_epoll, events, maxEvents, timeoutMs);
    if (count < 0) {
        if (errno != EINTR)
            THROW_SYSTEM_ERROR("epoll_wait");
        drainWakePipe();
        return timerExpired.exchange(false, std::memory_order_seq_cst) ? TimerExpired : Interrupted;
    }
    if (count == 0)
        return Timeout;
    const bool handled = dispatch(events, count);
    endTurn();
    if (timerExpired.exchange(false, std::memory_order_seq_cst))
        return TimerExpired;
    return handled ? Handled : Interrupted;
}

bool EventPoll::dispatch(const void* snapshot, int count)
{
    bool handled = false;
    const auto* events = static_cast<const epoll_event*>(snapshot);
    struct Guard {
        EventPoll& poll;
        explicit Guard(EventPoll& p)
            : poll(p)
        {
            poll.m_dispatching = true;
        }
        ~Guard()
        {
            poll.m_dispatching = false;
            std::erase_if(poll.m_registrations, [](const auto& r) { return r->removed; });
        }
    } guard(*this);

    for (int i = 0; i < count; ++i) {
        const auto* registration = static_cast<const Registration*>(events[i].data.ptr);
        const uint32_t flags = events[i].events;
        if (registration == &m_wake) {
            drainWakePipe();
            continue;
        }
        handled = true;
        if (registration->removed)
            continue;
        if (!registration->callback) {
            LOG(Warn, "Unhandled event: %08x", flags);
            continue;
        }
        LOG(DebugAll, "Call    client %p for events %08x", static_cast<void*>(registration->callback), flags);
        if (flags & EPOLLHUP)
            registration->callback->handleFdEvent(HangUp);
        else if (flags & EPOLLPRI)
            registration->callback->handleFdEvent(Urgent);
        else if (flags & EPOLLIN)
            registration->callback->handleFdEvent(Readable);
    }
    return handled;
}

void EventPoll::atTurnEnd(TurnEnd& hook)
{
    if (!m_dispatching) {
        hook.turnEnded();
        return;
    }
    if (std::find(m_turnEnds.begin(), m_turnEnds.end(), &hook) == m_turnEnds.end())
        m_turnEnds.push_back(&hook);
}

void EventPoll::cancelTurnEnd(TurnEnd& hook) noexcept
{
    std::replace(m_turnEnds.begin(), m_turnEnds.end(), &hook, static_cast<TurnEnd*>(nullptr));
}

void EventPoll::endTurn()
{
    // A hook may cancel the ones after it; each leaves the list before it is called, so one
    // that raises is not called again.
    for (size_t i = 0; i < m_turnEnds.size(); ++i) {
        TurnEnd* hook = std::exchange(m_turnEnds[i], nullptr);
        if (hook)
            hook->turnEnded();
    }
    m_turnEnds.clear();
}

void EventPoll::close()
{
    if (m_epoll >= 0)
        ::close(m_epoll);
    m_epoll = -1;
}
