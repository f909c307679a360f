#pragma once

// The host's stand-in for a CAN interface: a client of the can-hub (see CanHub.h), which
// relays frames between its clients and keeps the interface's bit rate and error counters.
// The hub going away looks like an interface that has gone: reads and writes fail, the
// counters cannot be read and the interface cannot be started.

#include "CanSocketBase.h"

class HostCan final : public CanSocketBase {
public:
    HostCan(const char* name, unsigned samplePoint);

    void start(unsigned bitRate) override;
    void getBusErrorCounters(unsigned& tx, unsigned& rx) override;

private:
    int openSocket() override;

    unsigned m_samplePoint;
};
