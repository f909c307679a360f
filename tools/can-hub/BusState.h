#pragma once

// The interface state that the hub keeps for its clients: bit rate, sample point and the
// controller's error counters, with the error frame a controller sends when the counters
// move it into another state.

#include "CanWireFrame.h"

#include <optional>

class BusState {
public:
    enum class Controller { Active, Warning, Passive, BusOff };

    static constexpr unsigned MaxCounter = 0xFFFF; // the kernel's counters are 16 bits

    static Controller controllerOf(unsigned tx, unsigned rx);

    // The error frame to hand to every client when the controller's state changed.
    std::optional<CanWireFrame> setCounters(unsigned tx, unsigned rx);
    // The interface stopped and started: a fresh controller.
    void restart(unsigned bitRate, unsigned samplePoint);

    unsigned tx() const { return m_tx; }
    unsigned rx() const { return m_rx; }
    unsigned bitRate() const { return m_bitRate; }
    unsigned samplePoint() const { return m_samplePoint; }
    unsigned restarts() const { return m_restarts; }

private:
    unsigned m_tx { 0 };
    unsigned m_rx { 0 };
    unsigned m_bitRate { 0 }; // 0 until a client starts the interface
    unsigned m_samplePoint { 0 };
    unsigned m_restarts { 0 };
};
