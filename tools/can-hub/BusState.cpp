#include "BusState.h"

#include "CanErrorFrame.h"

#include <algorithm>

namespace {

// The controller thresholds of the CAN standard.
constexpr unsigned warningLevel = 96;
constexpr unsigned passiveAbove = 127;
constexpr unsigned busOffAbove = 255;

uint8_t counterByte(unsigned counter)
{
    return uint8_t(std::min(counter, 255u));
}

CanWireFrame reportOf(BusState::Controller state, unsigned tx, unsigned rx)
{
    CanWireFrame frame;
    frame.id = CanWireFrame::ErrorFlag | canerror::Counters;
    frame.length = 8;
    frame.data[6] = counterByte(tx);
    frame.data[7] = counterByte(rx);
    switch (state) {
    case BusState::Controller::BusOff:
        frame.id |= canerror::BusOff;
        break;
    case BusState::Controller::Passive:
        frame.id |= canerror::Controller;
        frame.data[1] = (tx > passiveAbove ? canerror::TxPassive : 0) | (rx > passiveAbove ? canerror::RxPassive : 0);
        break;
    case BusState::Controller::Warning:
        frame.id |= canerror::Controller;
        frame.data[1] = (tx >= warningLevel ? canerror::TxWarning : 0) | (rx >= warningLevel ? canerror::RxWarning : 0);
        break;
    case BusState::Controller::Active:
        frame.id |= canerror::Controller;
        frame.data[1] = canerror::Active;
        break;
    }
    return frame;
}

} // namespace

BusState::Controller BusState::controllerOf(unsigned tx, unsigned rx)
{
    if (tx > busOffAbove)
        return Controller::BusOff;
    if (tx > passiveAbove || rx > passiveAbove)
        return Controller::Passive;
    if (tx >= warningLevel || rx >= warningLevel)
        return Controller::Warning;
    return Controller::Active;
}

std::optional<CanWireFrame> BusState::setCounters(unsigned tx, unsigned rx)
{
    const Controller before = controllerOf(m_tx, m_rx);
    m_tx = tx;
    m_rx = rx;
    const Controller after = controllerOf(tx, rx);
    if (after == before)
        return std::nullopt;
    return reportOf(after, tx, rx);
}

void BusState::restart(unsigned bitRate, unsigned samplePoint)
{
    m_tx = 0;
    m_rx = 0;
    m_bitRate = bitRate;
    m_samplePoint = samplePoint;
    ++m_restarts;
}
