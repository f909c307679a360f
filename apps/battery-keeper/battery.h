#pragma once

// The battery monitor: keeps voltage, temperature and current of an inserted pack in
// MemDynamic, finds out once per insertion whether the pack is genuine (smart) through the
// gauge's challenge and response, with one retry, and then also keeps its state of charge.
// One polling step per call of cyclic(); the register reads finish in the link's callbacks.

#include "RepeatedFailure.h"
#include "hdq.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class Battery {
public:
    enum State : int { Start = 0, Challenging = 1, Challenged = 2, Computing = 3, ReadResponse = 4, AwaitResult = 5, Known = 6 };

    // Monotonic time in nanoseconds; tests hand in one of their own.
    using Clock = std::function<int64_t()>;
    static int64_t monotonicNow();

    // device: the gauge's UART as opened (already joined to the root). Without a key no
    // exchange runs and every pack counts as not smart.
    Battery(EventPoll* poll, const gen::BlockSet& blocks, std::optional<Hdq::Key> key, std::string device,
            Clock clock = monotonicNow);
    ~Battery();
    Battery(const Battery&) = delete;
    Battery& operator=(const Battery&) = delete;

    void open();
    void cyclic();
    void removed();
    bool isSmart() const { return smart; }
    bool hasRecentValues() const;
    int authenticationDependentStuff();
    void authenticationResult(bool genuine);

    Hdq& link() { return hdq; }
    int pollingStep() const { return step; }
    int authState() const { return state; }

private:
    // The values read, each watched for its own silence.
    enum Value : unsigned { Voltage, Temperature, Current, Charge, valueCount };
    static constexpr unsigned allValues = (1u << valueCount) - 1;
    struct Watch {
        // The last answer, or the start of the watch when none came since.
        int64_t lastAnswer { 0 };
        bool unknown { false };
    };
    // The monitor's clock as the repeated-failure accounts read it.
    RepeatedFailure::Clock failureClock() const;

    void readRegister(uint8_t reg, Value value, std::function<void(unsigned short)> store);
    // The values of the mask start a new watch from now.
    void watchAgain(unsigned values);
    void storePercent(unsigned short value);
    // A value the gauge has not given for a while is unknown, whatever the others do.
    void markUnknownWhenSilent();

    int state { Start };
    int64_t stateTime { 0 };
    bool smart { false };
    int failedAttempts { 0 };
    Hdq hdq;
    int step { 0 };
    int64_t lastRead { 0 };

    gen::MemDynamic& dynamic;
    bool m_hasKey;
    Clock m_clock;
    std::array<Watch, valueCount> m_watches {};
    // Each value's silences, and the charge's refusals: a contact that comes and goes is
    // counted, not a line each time.
    std::array<RepeatedFailure, valueCount> m_silences;
    RepeatedFailure m_percentRefusals;
    bool m_percentRefused { false };
};

// The authentication key from its file: exactly 16 printable ASCII characters (one newline
// after them allowed), in a file that only its owner may read or write. Anything else is
// logged once, without the key, and gives no key.
std::optional<Hdq::Key> readAuthKey(const std::string& path);
