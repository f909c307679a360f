/*
 * Runs the retry state machine around the derived class's openDevice(). tryOpen makes an attempt
 * and moves the state to Open, Retrying or Failed, while waitOpen repeats it with pauses. Elapsed
 * time comes from the Clock passed in, and state changes go through setState so that the hook sees
 * them.
 */
#include "DelayedOpen.h"

#include "Log.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr int64_t retryInterval = 100'000'000; // ns

class SteadyClock final : public DelayedOpen::Clock {
public:
    int64_t now() override
    {
        timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    void sleep(int64_t nanoseconds) override
    {
        timespec left { time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000) };
        // The loop's periodic SIGALRM cuts sleeps short; the rest is slept after it.
        while (nanosleep(&left, &left) < 0 && errno == EINTR) {
        }
    }
};

} // namespace

DelayedOpen::Clock& DelayedOpen::systemClock()
{
    static SteadyClock clock;
    return clock;
}

DelayedOpen::DelayedOpen(const char* device, Clock& clock)
    : DelayedOpen(std::string(device), clock)
{
}

// The clock is held by reference and must outlive this object. The window starts here, not at the
// first attempt: if the first tryOpen comes after the window has passed, a single failure is
// final.
DelayedOpen::DelayedOpen(const std::string& device, Clock& clock)
    : m_device(device)
    , m_clock(clock)
    , m_start(clock.now())
{
}

DelayedOpen::~DelayedOpen() = default;

void DelayedOpen::setRetryDuration(float seconds)
{
    m_retryDuration = seconds;
}

void DelayedOpen::setState(int state)
{
    // While the hook runs, state() still returns the old state.
    if (state != m_state && stateHook)
        stateHook(state);
    m_state = State(state);
}

void DelayedOpen::restart()
{
    // Resetting to Idle makes tryOpen call openDevice() again, even if the device was open;
    // nothing is closed here.
    setState(Idle);
    m_start = m_clock.now();
    m_tries = 0;
}

bool DelayedOpen::tryOpen()
{
    if (m_state == Failed)
        return false;
    if (m_state == Open)
        return true;

    if (openDevice()) {
        if (m_tries != 0)
            LOG(LogLight, "Open of device %s suceeded after %.3fs and %i tries", m_device.c_str(),
                double(float(m_clock.now() - m_start) / 1e9f), m_tries);
        setState(Open);
        return true;
    }

    // Logged for the first failure only, so that repeated polling does not fill the log.
    if (m_tries == 0)
        LOG(LogLight, "Open of device %s failed, trying for up to %.3fs", m_device.c_str(), double(m_retryDuration));
    ++m_tries;

    const int64_t elapsed = m_clock.now() - m_start;
    // The time is checked after the attempt, so even a retry duration of 0 gets one try.
    if (!(float(elapsed) > m_retryDuration * 1e9f)) {
        setState(Retrying);
        return false;
    }
    setState(Failed);
    LOG(Warn, "Open of device %s permanently failed after %.3fs and %i tries", m_device.c_str(),
        double(float(elapsed) / 1e9f), m_tries);
    return false;
}

bool DelayedOpen::waitOpen()
{
    // Failed has to end the loop separately, since tryOpen returns false both while retrying and
    // after giving up.
    while (!tryOpen() && m_state != Failed)
        m_clock.sleep(retryInterval);
    return m_state == Open;
}

bool DelayedOpen::isFailed()
{
    return m_state == Failed;
}
