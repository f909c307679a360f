#pragma once

// The countdown timer and stopwatch the GUI shows: started, stopped and reset through
// request variables, counting whole seconds into TimerCurrentValue from the time of the
// start, raising TimerAlertActive when a countdown reaches 0 and, while the alert is on,
// giving three short pulses at 0, 0.2 and 0.4 s of every second. Time comes from the clock
// it is given, so tests drive it without waiting.

#include "DelayedOpen.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <functional>

class CountdownTimer {
public:
    using Clock = DelayedOpen::Clock;

    CountdownTimer(const gen::BlockSet& blocks, Clock& clock);

    // The request handlers; each acts only while its request is set, and takes it back.
    void onStart();
    void onStop();
    void onReset();
    // One loop round while TimerActive is set.
    void step();

    // The alert's pulses: a 0.1 s tone (when TimerAudio is set) and a 0.1 s vibration (when
    // TimerVibrate is set).
    std::function<void()> beep;
    std::function<void()> buzz;

private:
    gen::MemDynamic& m_dynamic;
    const gen::MemPersistent& m_persistent;
    Clock& m_clock;
    int64_t m_start { 0 };
    int32_t m_startValue { 0 };
    int64_t m_phase { 0 };
};
