#pragma once

// Values a peer sends again and again, each watched on its own: one that stays away longer than
// its time-out goes back to the form of a value nobody reported, while the others keep theirs.
// A value is watched from the first time it is heard until it goes unknown or is unwatched
// (its link gone: the link's loss clears the values as a whole). Its silences are repeated
// failures: a value that comes and goes is a few lines a minute.

#include "RepeatedFailure.h"
#include "SharedMemProtocolAccess.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

class StreamedValues {
public:
    using Clock = std::chrono::steady_clock;

    struct Row {
        const char* name;
        // Stores the value's unknown form.
        void (*forget)(SharedMemProtocolAccess& access);
    };

    // rows: a table that outlives the watch; peer: how the log names who sends them; clock:
    // what the values' silences are counted by (the steady clock by default).
    template <size_t N>
    StreamedValues(const Row (&rows)[N], const char* peer, Clock::duration timeout, RepeatedFailure::Clock clock = {})
        : m_rows(rows)
        , m_count(N)
        , m_peer(peer)
        , m_timeout(timeout)
    {
        static_assert(N <= capacity);
        m_silences.fill(RepeatedFailure(std::move(clock)));
    }

    void heard(size_t value, Clock::time_point now);
    void unwatch(size_t value) { m_heard[value].reset(); }
    void unwatchAll() { m_heard.fill(std::nullopt); }
    // Every watched value the peer left out for longer than the time-out while it went on
    // talking goes unknown, once. alive: when the peer was last heard at all; a peer that falls
    // silent as a whole leaves its values to the loss of its link.
    void forgetSilent(Clock::time_point alive, SharedMemProtocolAccess& access);

private:
    static constexpr size_t capacity = 8;

    const Row* m_rows;
    size_t m_count;
    const char* m_peer;
    Clock::duration m_timeout;
    std::array<std::optional<Clock::time_point>, capacity> m_heard {};
    std::array<RepeatedFailure, capacity> m_silences;
    // Said once what the peer streams: a value back after its silence says so as the end of
    // that failure, one back with its link says nothing of its own.
    std::array<bool, capacity> m_announced {};
};
