#pragma once

// The device's CAN interface: a raw SocketCAN socket on a network interface such as "can0",
// with bit rate, sample point, start and stop through libsocketcan.

#include "CanSocketBase.h"

class SocketCan final : public CanSocketBase {
public:
    // samplePoint in tenths of a percent (800 is 80.0 %). Opens nothing.
    SocketCan(const char* name, unsigned samplePoint);

    void start(unsigned bitRate) override;
    void getBusErrorCounters(unsigned& tx, unsigned& rx) override;

private:
    int openSocket() override;

    unsigned m_samplePoint;
};
