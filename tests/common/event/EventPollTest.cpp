#include "CallbackFunction.h"
#include "EventPoll.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Pipe {
    int fd[2] { -1, -1 };
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void fill() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
    void drain()
    {
        char b[16];
        while (::read(fd[0], b, sizeof b) > 0) {
        }
    }
};

struct Recorder final : EventPoll::Callback {
    std::vector<uint32_t> kinds;
    std::function<void()> onEvent;
    void handleFdEvent(uint32_t kind) override
    {
        kinds.push_back(kind);
        if (onEvent)
            onEvent();
    }
};

// Sleeps through signals: nanosleep returns early on each SIGALRM.
void sleepMs(int ms)
{
    timespec left { ms / 1000, long(ms % 1000) * 1000000L };
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// Runs body in a child process (quit requests stay set for the life of a process) and
// returns its exit status.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(EventPoll, TimeoutAndReadyDescriptors)
{
    EventPoll poll;
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);

    Pipe pipe;
    Recorder recorder;
    EventPoll::Watch watch = poll.add(pipe.fd[0], &recorder, EPOLLIN);
    pipe.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(recorder.kinds, std::vector<uint32_t>({ EventPoll::Readable }));

    watch.reset();
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);
}

TEST(EventPoll, HangUpWinsOverReadable)
{
    EventPoll poll;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Recorder recorder;
    EventPoll::Watch watch = poll.add(pair[0], &recorder, EPOLLIN);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    ::close(pair[1]);
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(recorder.kinds, std::vector<uint32_t>({ EventPoll::HangUp }));
    watch.reset();
    ::close(pair[0]);
}

TEST(EventPoll, TimerExpiriesAreReportedAfterHandledDescriptors)
{
    EventPoll poll;
    poll.setTimer(16);
    int expiries = 0;
    for (int i = 0; i < 200 && expiries < 3; ++i) {
        const int result = poll.wait(-1);
        ASSERT_TRUE(result == EventPoll::TimerExpired || result == EventPoll::Interrupted) << result;
        expiries += result == EventPoll::TimerExpired;
    }
    EXPECT_EQ(expiries, 3);

    // A descriptor ready in the same call as an expiry is handled first, and the call still
    // reports the timer.
    Pipe pipe;
    Recorder recorder;
    const EventPoll::Watch watch = poll.add(pipe.fd[0], &recorder, EPOLLIN);
    recorder.onEvent = [&] { pipe.drain(); };
    sleepMs(40);
    pipe.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::TimerExpired);
    EXPECT_EQ(recorder.kinds.size(), 1u);
    poll.setTimer(-1);
}

TEST(EventPoll, ExpiriesOutsideWaitCoalesceAndSurviveATimeout)
{
    EventPoll poll;
    poll.setTimer(5);
    sleepMs(50); // several expiries while not waiting
    poll.setTimer(0); // disarmed, timer kept
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);

    Pipe pipe;
    Recorder recorder;
    EventPoll::Watch watch = poll.add(pipe.fd[0], &recorder, EPOLLIN);
    pipe.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::TimerExpired); // reported once ...
    pipe.drain();
    pipe.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::Handled); // ... and only once
    sleepMs(30);
    EXPECT_EQ(poll.wait(0), EventPoll::Handled); // disarmed: no more expiries
    watch.reset();
    poll.setTimer(-1);
    poll.setTimer(-1); // no timer: nothing to do
}

TEST(EventPoll, CallbackMayRemoveAndDestroyAnotherDuringDispatch)
{
    EventPoll poll;
    Pipe first, second;
    auto* victim = new Recorder;
    EventPoll::Watch victimWatch;
    Recorder killer;
    killer.onEvent = [&] {
        if (victim) {
            victimWatch.reset();
            delete victim;
            victim = nullptr;
        }
    };
    // Both are ready in the same call; whichever the kernel reports first, the victim must
    // never be called once the killer has run.
    const EventPoll::Watch killerWatch = poll.add(first.fd[0], &killer, EPOLLIN);
    victimWatch = poll.add(second.fd[0], victim, EPOLLIN);
    first.fill();
    second.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(killer.kinds.size(), 1u);
}

namespace {

struct Owned;

// Three handlers ready in one round, and how many of them were called.
struct Round {
    std::unique_ptr<Owned> owned[3];
    int handled { 0 };
};

// A handler that owns its watch, as every owner of a descriptor does: destroying it takes its
// descriptor out of the loop. The first one called destroys itself and the others.
struct Owned final : EventPoll::Callback {
    Round* round { nullptr };
    EventPoll::Watch watch;
    void handleFdEvent(uint32_t) override
    {
        Round& r = *round; // this object is gone after the first reset
        ++r.handled;
        for (auto& o : r.owned)
            o.reset();
    }
};

} // namespace

TEST(EventPoll, WatchDestroyedInsideTheDispatchRoundThatReportsIt)
{
    // Whichever handler the kernel calls first destroys its own watch and those of the two
    // others that wait in the same snapshot: none may be called afterwards, now or later.
    EventPoll poll;
    Pipe pipes[3];
    Round round;
    for (int i = 0; i < 3; ++i) {
        round.owned[i] = std::make_unique<Owned>();
        round.owned[i]->round = &round;
        round.owned[i]->watch = poll.add(pipes[i].fd[0], round.owned[i].get(), EPOLLIN);
        pipes[i].fill();
    }
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(round.handled, 1);
    for (const auto& o : round.owned)
        EXPECT_EQ(o, nullptr);
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout) << "the destroyed watches left the loop";
}

TEST(EventPoll, WatchMovesAndAssignmentReleaseTheRightRegistration)
{
    EventPoll poll;
    Pipe first, second;
    Recorder a, b;
    EventPoll::Watch watch = poll.add(first.fd[0], &a, EPOLLIN);
    EventPoll::Watch moved = std::move(watch);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(moved);
    watch.reset(); // empty: nothing happens
    first.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(a.kinds.size(), 1u) << "the moved watch still holds the registration";

    // Assigning over a live watch gives up the descriptor it held.
    moved = poll.add(second.fd[0], &b, EPOLLIN);
    second.fill();
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(a.kinds.size(), 1u);
    EXPECT_EQ(b.kinds.size(), 1u);
    moved.reset();
    EXPECT_EQ(poll.wait(0), EventPoll::Timeout);
}

TEST(EventPoll, WatchOfADescriptorClosedFirstLeavesItsSuccessorAlone)
{
    // The descriptor is closed before its watch goes and its number is taken by a new one,
    // registered anew: the old watch must neither throw nor take the new one out.
    EventPoll poll;
    int stale[2];
    ASSERT_EQ(pipe2(stale, O_CLOEXEC | O_NONBLOCK), 0);
    ::close(stale[1]);
    Recorder old, current;
    EventPoll::Watch oldWatch = poll.add(stale[0], &old, EPOLLIN);
    ::close(stale[0]);
    int fresh[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fresh), 0);
    ASSERT_EQ(fresh[0], stale[0]) << "the lowest free number is taken again";
    const EventPoll::Watch currentWatch = poll.add(fresh[0], &current, EPOLLIN);
    EXPECT_NO_THROW(oldWatch.reset());
    ASSERT_EQ(::write(fresh[1], "x", 1), 1);
    EXPECT_EQ(poll.wait(0), EventPoll::Handled);
    EXPECT_EQ(current.kinds, std::vector<uint32_t>({ EventPoll::Readable }));
    EXPECT_TRUE(old.kinds.empty());
    ::close(fresh[0]);
    ::close(fresh[1]);
}

TEST(EventPoll, ClosedLoop)
{
    EventPoll poll;
    Pipe pipe;
    Recorder recorder;
    EventPoll::Watch watch = poll.add(pipe.fd[0], &recorder, EPOLLIN);
    poll.close();
    EXPECT_NO_THROW(watch.reset());
    EXPECT_THROW((void)poll.add(pipe.fd[0], &recorder, EPOLLIN), std::runtime_error);
    EXPECT_THROW(poll.wait(0), std::runtime_error);
}

TEST(EventPoll, CallbackFunctionWithoutFunctionThrows)
{
    EventPoll::CallbackFunction empty(nullptr);
    EXPECT_THROW(empty.handleFdEvent(1), std::bad_function_call);
    uint32_t seen = 9;
    EventPoll::CallbackFunction call([&](uint32_t kind) { seen = kind; });
    call.handleFdEvent(0);
    EXPECT_EQ(seen, 0u);
}

TEST(EventPoll, TimerRejectsNegativePeriod)
{
    EventPoll poll;
    EXPECT_THROW(poll.setTimer(-5), std::runtime_error);
    poll.setTimer(-1);
}

TEST(EventPoll, SigtermInterruptsThenQuits)
{
    const int status = inChild([] {
        EventPoll poll;
        const pid_t self = getpid();
        // Another process sends the signal while this one is blocked in wait.
        if (fork() == 0) {
            sleepMs(50);
            kill(self, SIGTERM);
            _exit(0);
        }
        const int first = poll.wait(-1);
        const int second = poll.wait(-1);
        wait(nullptr);
        return first * 10 + second;
    });
    EXPECT_EQ(status, EventPoll::Interrupted * 10 + EventPoll::Quit);
}

TEST(EventPoll, QuitIgnoredWhenAsked)
{
    const int status = inChild([] {
        EventPoll poll;
        raise(SIGINT); // arrives before the wait: the loop must still notice it
        if (!EventPoll::isQuitRequested())
            return 1;
        if (poll.wait(0, true) != EventPoll::Interrupted) // the pending wake-up is consumed
            return 2;
        if (poll.wait(0, true) != EventPoll::Timeout)
            return 3;
        return poll.wait(-1) == EventPoll::Quit ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(EventPoll, SignalJustBeforeBlockingWaitIsNotLost)
{
    const int status = inChild([] {
        EventPoll poll;
        raise(SIGTERM);
        // The flag is set before the call; a blocking wait must return at once.
        return poll.wait(-1, true) == EventPoll::Interrupted ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
