#include "CountdownTimer.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <algorithm>

using namespace gen;

namespace {

constexpr int32_t longest = 5940; // 99 minutes
constexpr int64_t second = 1'000'000'000;
constexpr int64_t tenth = 100'000'000;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

} // namespace

CountdownTimer::CountdownTimer(const BlockSet& blocks, Clock& clock)
    : m_dynamic(blocks.get<MemDynamic>())
    , m_persistent(blocks.get<MemPersistent>())
    , m_clock(clock)
{
}

void CountdownTimer::onStart()
{
    if (!m_dynamic.TimerStart)
        return;
    m_start = m_clock.now();
    m_startValue = m_dynamic.TimerCurrentValue;
    postValue(m_dynamic.TimerActive, VarTimerActiveChanged, uint8_t(1));
    postValue(m_dynamic.TimerStart, VarTimerStartChanged, uint8_t(0));
}

void CountdownTimer::onStop()
{
    if (!m_dynamic.TimerStop)
        return;
    postValue(m_dynamic.TimerActive, VarTimerActiveChanged, uint8_t(0));
    postValue(m_dynamic.TimerStop, VarTimerStopChanged, uint8_t(0));
}

void CountdownTimer::onReset()
{
    if (!m_dynamic.TimerReset)
        return;
    const int32_t value
        = m_persistent.TimerFunction == TimerFunction::Timer ? 60 * m_persistent.TimerMinSet + m_persistent.TimerSecSet : 0;
    postValue(m_dynamic.TimerCurrentValue, VarTimerCurrentValueChanged, value);
    postValue(m_dynamic.TimerReset, VarTimerResetChanged, uint8_t(0));
    postValue(m_dynamic.TimerActive, VarTimerActiveChanged, uint8_t(0));
}

void CountdownTimer::step()
{
    const int64_t elapsed = m_clock.now() - m_start;
    if (m_dynamic.TimerAlertActive) {
        const int64_t phase = (elapsed / tenth) % 10;
        if (phase == m_phase)
            return;
        m_phase = phase;
        if (phase != 0 && phase != 2 && phase != 4)
            return;
        if (m_persistent.TimerAudio && beep)
            beep();
        if (m_persistent.TimerVibrate && buzz)
            buzz();
        return;
    }
    const int64_t seconds = elapsed / second;
    const bool counting = m_persistent.TimerFunction == TimerFunction::Timer;
    const int64_t value = std::clamp<int64_t>(counting ? m_startValue - seconds : m_startValue + seconds, 0, longest);
    postValue(m_dynamic.TimerCurrentValue, VarTimerCurrentValueChanged, int32_t(value));
    if (value == 0 && counting)
        postValue(m_dynamic.TimerAlertActive, VarTimerAlertActiveChanged, uint8_t(1));
}
