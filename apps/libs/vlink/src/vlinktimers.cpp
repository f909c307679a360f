#include "vlinktimers.h"

#include "vlinkcmd.h"
#include "vlinkcore.h"
#include "vlinktransfer.h"

#include <chrono>

int64_t VLinkTimers::steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VLinkTimers::VLinkTimers(Clock clock)
    : transferStep([] { vlink_transfer_step(); })
    , m_clock(std::move(clock))
{
    reset();
}

void VLinkTimers::reset()
{
    const int64_t now = m_clock();
    m_announce.last = m_resend.last = m_transfer.last = now;
}

bool VLinkTimers::due(Step& step, int64_t now)
{
    if (now - step.last <= step.period)
        return false;
    step.last = now;
    return true;
}

void VLinkTimers::run()
{
    const int64_t now = m_clock();
    if (due(m_announce, now))
        vlink_cycle(0);
    if (due(m_resend, now))
        vlink_cmd_resend();
    if (due(m_transfer, now) && transferStep)
        transferStep();
}
